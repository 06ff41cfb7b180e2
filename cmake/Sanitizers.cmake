# KOR_SANITIZER: "" (none), "address" (AddressSanitizer with UndefinedBehaviorSanitizer) or
# "thread" (ThreadSanitizer). KOR_FUZZ adds libFuzzer's coverage instrumentation (clang only)
# and builds the fuzz targets. Applied to every target, JUCE's modules included, so the
# sanitizers see the whole program.
set (KOR_SANITIZER "" CACHE STRING "Sanitizer for the whole build: address, thread or empty")
option (KOR_FUZZ "Build the libFuzzer targets (needs clang and KOR_SANITIZER=address)" OFF)

if (KOR_SANITIZER STREQUAL "address")
    # Checks stay recoverable so the suppressions file applies; UBSAN_OPTIONS=halt_on_error=1
    # still turns every other report into a failure.
    add_compile_options (-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options (-fsanitize=address,undefined)
    add_compile_definitions (KOR_SANITIZED_BUILD=1)
elseif (KOR_SANITIZER STREQUAL "thread")
    add_compile_options (-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options (-fsanitize=thread)
    add_compile_definitions (KOR_SANITIZED_BUILD=1)
elseif (NOT KOR_SANITIZER STREQUAL "")
    message (FATAL_ERROR "KOR_SANITIZER must be address, thread or empty, not '${KOR_SANITIZER}'")
endif()

if (KOR_FUZZ)
    if (NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT KOR_SANITIZER STREQUAL "address")
        message (FATAL_ERROR "KOR_FUZZ needs clang (CXX=clang++) and KOR_SANITIZER=address")
    endif()
    add_compile_options (-fsanitize=fuzzer-no-link)
endif()
