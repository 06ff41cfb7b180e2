# JUCE as Debian ships it: the module sources without their bundled codecs, so the image,
# compression and FLAC libraries come from the system (through pkg-config on Linux; on
# Windows, cross-built, static libpng and libjpeg from scripts/build-windows-deps.sh and
# MinGW's zlib). Everything that differs between the platforms is set here.
find_package (JUCE 7.0.5 CONFIG REQUIRED)

if (WIN32)
    foreach (library png16 jpeg z)
        find_library (KOR_${library}_LIBRARY NAMES lib${library}.a ${library} REQUIRED)
    endforeach()
    find_path (KOR_WINDOWS_CODEC_INCLUDES png.h REQUIRED)
    add_library (kor_codecs INTERFACE)
    target_include_directories (kor_codecs SYSTEM INTERFACE "${KOR_WINDOWS_CODEC_INCLUDES}")
    target_link_libraries (kor_codecs INTERFACE ${KOR_png16_LIBRARY} ${KOR_jpeg_LIBRARY} ${KOR_z_LIBRARY})

    # WASAPI and DirectSound; no ASIO (its SDK is not ours to ship); no FLAC library for MinGW.
    set (kor_platform_definitions JUCE_ALSA=0 JUCE_JACK=0 JUCE_ASIO=0 JUCE_WASAPI=1 JUCE_DIRECTSOUND=1 JUCE_USE_FLAC=0)
    set (KOR_PLATFORM_LIBRARIES)

    # Only Windows' own DLLs at run time: the C and C++ runtimes and winpthreads go in
    # statically (and Debian's JUCE links plain "z", which must not be the zlib DLL).
    add_link_options (-static -static-libgcc -static-libstdc++)
else()
    find_package (PkgConfig REQUIRED)
    pkg_check_modules (KOR_PNG REQUIRED IMPORTED_TARGET libpng)
    pkg_check_modules (KOR_ZLIB REQUIRED IMPORTED_TARGET zlib)
    pkg_check_modules (KOR_ALSA REQUIRED IMPORTED_TARGET alsa)
    pkg_check_modules (KOR_JACK REQUIRED IMPORTED_TARGET jack)
    pkg_check_modules (KOR_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
    pkg_check_modules (KOR_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
    pkg_check_modules (KOR_FLAC REQUIRED IMPORTED_TARGET flac)
    find_package (JPEG REQUIRED)
    add_library (kor_codecs INTERFACE)
    target_link_libraries (kor_codecs INTERFACE PkgConfig::KOR_PNG PkgConfig::KOR_ZLIB PkgConfig::KOR_FLAC JPEG::JPEG)

    set (kor_platform_definitions JUCE_ALSA=1 JUCE_JACK=1 JUCE_USE_FLAC=1)
    # What a program linking a deliverable's shared code needs beside it.
    set (KOR_PLATFORM_LIBRARIES PkgConfig::KOR_FREETYPE PkgConfig::KOR_FONTCONFIG PkgConfig::KOR_ALSA ${CMAKE_DL_LIBS} pthread rt)
endif()

# One set of JUCE settings for every JUCE target, so both deliverables agree.
add_library (kor_juce_settings INTERFACE)
target_compile_definitions (kor_juce_settings INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    ${kor_platform_definitions})
target_link_libraries (kor_juce_settings INTERFACE kor_codecs)
