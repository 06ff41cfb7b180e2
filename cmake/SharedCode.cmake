# Links a tool, test or benchmark against a deliverable's shared code (its own sources plus the
# JUCE modules, compiled once) with the same definitions and include paths, so it exercises
# exactly what ships.
function (kor_use_shared_code target shared_code)
    target_link_libraries (${target} PRIVATE ${shared_code}
        PkgConfig::KOR_FREETYPE PkgConfig::KOR_FONTCONFIG PkgConfig::KOR_ALSA ${CMAKE_DL_LIBS} pthread rt)
    target_compile_definitions (${target} PRIVATE $<TARGET_PROPERTY:${shared_code},COMPILE_DEFINITIONS>)
    target_include_directories (${target} PRIVATE $<TARGET_PROPERTY:${shared_code},INCLUDE_DIRECTORIES>)
    target_include_directories (${target} SYSTEM PRIVATE "${JUCE_MODULES_DIR}")
endfunction()

# What both deliverables' shared code needs after its sources are added: the JUCE modules and
# our JUCE settings, JUCE's headers as system headers, and our warning level on our own files.
function (kor_configure_deliverable target)
    target_link_libraries (${target}
        PRIVATE
            juce::juce_audio_utils
            juce::juce_dsp
        PUBLIC
            kor_juce_settings
            juce::juce_recommended_config_flags)
    kor_juce_as_system_headers (${target})
    kor_enable_warnings (${target})
endfunction()
