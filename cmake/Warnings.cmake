# High warnings, as errors, on our own sources only: JUCE 7.0.5 warns inside its
# own files on GCC 12, and those are not ours to fix.
function (kor_enable_warnings target)
    get_target_property (sources ${target} SOURCES)
    kor_enable_warnings_on (${target} ${sources})
endfunction()

# The same for some sources of a target only (those added after the rest were set up).
function (kor_enable_warnings_on target)
    set (own_sources)
    foreach (source IN LISTS ARGN)
        get_filename_component (absolute "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        string (FIND "${absolute}" "${PROJECT_SOURCE_DIR}/" position)
        string (FIND "${absolute}" "${PROJECT_BINARY_DIR}/" generated)
        if (position EQUAL 0 AND NOT generated EQUAL 0)
            list (APPEND own_sources "${absolute}")
        endif()
    endforeach()
    set (options -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wunused -Werror)
    if (CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # Sanitizer instrumentation can keep clang from vectorising an `omp simd` loop; that
        # costs speed in those builds only and is no fault of the code.
        list (APPEND options -Wno-pass-failed)
    endif()
    set_source_files_properties (${own_sources} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${options}")
endfunction()

# JUCE's module folder as a system include path, so its headers are not held to our warning level.
function (kor_juce_as_system_headers target)
    target_include_directories (${target} SYSTEM PRIVATE "${JUCE_MODULES_DIR}")
endfunction()
