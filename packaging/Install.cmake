# Where every artefact goes. Relative folders lie under the install prefix, in the layout
# Debian's own plug-in packages use; scripts/install.sh sets absolute ones for a user's install
# (~/.vst3, ~/.lv2, ~/.vst, ~/.local/...).
set (KOR_INSTALL_VST3_DIR "lib/vst3" CACHE STRING "VST3 bundles")
set (KOR_INSTALL_LV2_DIR "lib/lv2" CACHE STRING "LV2 bundles")
set (KOR_INSTALL_VST2_DIR "lib/lxvst" CACHE STRING "VST2 plug-ins")
set (KOR_INSTALL_CLAP_DIR "lib/clap" CACHE STRING "CLAP plug-ins")
set (KOR_INSTALL_BIN_DIR "bin" CACHE STRING "Programs")
set (KOR_INSTALL_DATA_DIR "share" CACHE STRING "Desktop entries and icons")
set (KOR_INSTALL_VST3_PRESET_DIR "share/vst3/presets" CACHE STRING "VST3 presets (one folder per vendor and product below)")
# Below each product's preset folder: empty for a system place, which users do not write to;
# a folder of the factory presets' own where the folder is the user's (a user's install), so
# that the user's own presets and the factory's never share a name.
set (KOR_INSTALL_FACTORY_PRESET_SUBFOLDER "" CACHE STRING "Subfolder of the factory presets inside each product's preset folder")

# A VST3 bundle: the library in its architecture's folder, where JUCE built it.
function (kor_install_vst3 target bundle_name)
    get_target_property (library_folder ${target} LIBRARY_OUTPUT_DIRECTORY)
    get_filename_component (architecture_folder "${library_folder}" NAME)
    install (TARGETS ${target}
        LIBRARY DESTINATION "${KOR_INSTALL_VST3_DIR}/${bundle_name}.vst3/Contents/${architecture_folder}")
endfunction()

# An LV2 bundle: the library and the Turtle files JUCE's helper wrote beside it.
function (kor_install_lv2 target bundle_name)
    install (TARGETS ${target} LIBRARY DESTINATION "${KOR_INSTALL_LV2_DIR}/${bundle_name}.lv2")
    install (DIRECTORY "$<TARGET_FILE_DIR:${target}>/"
        DESTINATION "${KOR_INSTALL_LV2_DIR}/${bundle_name}.lv2"
        FILES_MATCHING PATTERN "*.ttl")
endfunction()

kor_install_vst3 (Gostrel_VST3 Gostrel)
kor_install_vst3 (Velmora_VST3 Velmora)
kor_install_lv2 (Gostrel_LV2 Gostrel)
kor_install_lv2 (Velmora_LV2 Velmora)
# The LV2 presets lie in the bundles (above); the VST3 ones where hosts look for a vendor's.
foreach (product Gostrel Velmora)
    set (factory_folder "${KOR_INSTALL_VST3_PRESET_DIR}/Korvane/${product}")
    if (KOR_INSTALL_FACTORY_PRESET_SUBFOLDER)
        string (APPEND factory_folder "/${KOR_INSTALL_FACTORY_PRESET_SUBFOLDER}")
    endif()
    install (DIRECTORY "${PROJECT_BINARY_DIR}/presets/${product}/"
        DESTINATION "${factory_folder}"
        FILES_MATCHING PATTERN "*.vstpreset")
endforeach()
install (TARGETS Velmora_VST LIBRARY DESTINATION "${KOR_INSTALL_VST2_DIR}")
install (TARGETS Gostrel_CLAP Velmora_CLAP LIBRARY DESTINATION "${KOR_INSTALL_CLAP_DIR}")

# A product's desktop application under its lower-case program name, with its desktop entry
# and icon.
function (kor_install_application target program desktop_id)
    install (PROGRAMS "$<TARGET_FILE:${target}>" DESTINATION "${KOR_INSTALL_BIN_DIR}" RENAME ${program})
    # A renamed program is not a target to CMake, so a stripping install strips it here.
    if (IS_ABSOLUTE "${KOR_INSTALL_BIN_DIR}")
        set (installed_program "${KOR_INSTALL_BIN_DIR}/${program}")
    else()
        set (installed_program "\${CMAKE_INSTALL_PREFIX}/${KOR_INSTALL_BIN_DIR}/${program}")
    endif()
    install (CODE "if (CMAKE_INSTALL_DO_STRIP)
        execute_process (COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}${installed_program}\" COMMAND_ERROR_IS_FATAL ANY)
    endif()")
    # The desktop entry starts the application by its installed path: a menu hides an entry
    # whose program is not on the session's PATH, and ~/.local/bin or a prefix's bin need not be.
    install (CODE "
        set (bin_dir \"${KOR_INSTALL_BIN_DIR}\")
        if (NOT IS_ABSOLUTE \"\${bin_dir}\")
            set (bin_dir \"\${CMAKE_INSTALL_PREFIX}/\${bin_dir}\")
        endif()
        set (KOR_EXECUTABLE \"\${bin_dir}/${program}\")
        configure_file (\"${CMAKE_CURRENT_SOURCE_DIR}/${program}/${desktop_id}.desktop.in\"
                        \"${CMAKE_CURRENT_BINARY_DIR}/${desktop_id}.desktop\" @ONLY)")
    install (FILES "${CMAKE_CURRENT_BINARY_DIR}/${desktop_id}.desktop"
        DESTINATION "${KOR_INSTALL_DATA_DIR}/applications")
    install (FILES "${CMAKE_CURRENT_SOURCE_DIR}/${program}/${program}.svg"
        DESTINATION "${KOR_INSTALL_DATA_DIR}/icons/hicolor/scalable/apps")
endfunction()

kor_install_application (Gostrel_Standalone gostrel com.korvane.Gostrel)
kor_install_application (Velmora_Standalone velmora com.korvane.Velmora)
install (TARGETS gostrel-render velmora-render RUNTIME DESTINATION "${KOR_INSTALL_BIN_DIR}")

# The Debian package (scripts/package.sh): the same files in the system layout.
set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME "korvane-gostrel-velmora")
set (CPACK_PACKAGE_VENDOR "Korvane")
set (CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set (CPACK_PACKAGE_CONTACT "Korvane <support@korvane.com>")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "Gostrel four-band compressor and Velmora reverb")
set (CPACK_PACKAGE_DESCRIPTION "Gostrel, a four-band compressor, as a desktop application and as VST3, LV2 and CLAP plug-ins; Velmora, a reverb, as a desktop application and as VST2, VST3, LV2 and CLAP plug-ins; and gostrel-render and velmora-render, which process audio files from the command line.")
# Staged through DESTDIR, so the install prefix is /usr itself (the desktop entry names it).
set (CPACK_SET_DESTDIR ON)
set (CPACK_INSTALL_PREFIX "/usr")
set (CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set (CPACK_STRIP_FILES ON)
set (CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/package")
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
# Libraries the programs link come from dpkg-shlibdeps; JUCE opens X11 and JACK at run time,
# so those are named here.
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1, libjack-jackd2-0 | libjack0")
include (CPack)
