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
