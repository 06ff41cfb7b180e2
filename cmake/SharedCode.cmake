# Links a tool, test or benchmark against a deliverable's shared code (its own sources plus the
# JUCE modules, compiled once) with the same definitions and include paths, so it exercises
# exactly what ships.
function (kor_use_shared_code target shared_code)
    target_link_libraries (${target} PRIVATE ${shared_code} ${KOR_PLATFORM_LIBRARIES})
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

# The plug-in formats each product adds to the one it has always shipped. The sanitizer trees
# run the engines' tests and fuzzers only, so they skip these wrappers (and their JUCE build).
# Windows hosts load VST3 (and VST2), not LV2.
if (WIN32)
    set (KOR_HOST_FORMATS VST3)
elseif (KOR_SANITIZER STREQUAL "")
    set (KOR_HOST_FORMATS VST3 LV2)
else()
    set (KOR_HOST_FORMATS)
endif()

# Where the LV2 plug-ins live on the web of URIs: one vendor prefix, never to change.
set (KOR_LV2_URI_PREFIX "https://korvane.com/plugins")

# The vendor's contact, which VST3 and LV2 hosts show beside the plug-in (an LV2 without one
# shows its own file's path as the author's address).
if (KOR_HOST_FORMATS)
    set (KOR_VENDOR_WEBSITE "https://korvane.com")
    set (KOR_VENDOR_EMAIL "support@korvane.com")
else()
    set (KOR_VENDOR_WEBSITE "")
    set (KOR_VENDOR_EMAIL "")
endif()

# Debian's JUCE reads its fallback LV2 URI (the bare product name) before the generated LV2
# defines, so the URI is defined here, on the shared code, for every format of the product.
function (kor_set_lv2_uri target uri)
    if (KOR_HOST_FORMATS)
        target_compile_definitions (${target} PUBLIC "JucePlugin_LV2URI=\"${uri}\"")
    endif()
endfunction()

# Whether a product's VST3 declares itself the successor of its VST2 (JUCE's default is yes).
function (kor_vst3_replaces_vst2 target replaces)
    if (KOR_HOST_FORMATS)
        target_compile_definitions (${target} PUBLIC JUCE_VST3_CAN_REPLACE_VST2=${replaces})
    endif()
endfunction()

# Hosts reach JUCE's LV2 and VST3 clients only through guarded entry points of ours
# (packaging/common/Lv2StateGuard.cpp, Vst3StateGuard.cpp), which check a host's state before
# JUCE reads it: JUCE's entry function is renamed in its client, ours wraps it.
function (kor_guard_plugin_entry product format client_source entry guard_source)
    if (TARGET ${product}_${format})
        set_property (SOURCE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/${client_source}"
            TARGET_DIRECTORY ${product}_${format} APPEND PROPERTY COMPILE_DEFINITIONS ${entry})
        target_sources (${product}_${format} PRIVATE "${PROJECT_SOURCE_DIR}/packaging/common/${guard_source}")
    endif()
endfunction()

function (kor_guard_host_states product)
    kor_guard_plugin_entry (${product} LV2 juce_audio_plugin_client_LV2.cpp lv2_descriptor=juceLv2Descriptor Lv2StateGuard.cpp)
    kor_guard_plugin_entry (${product} VST3 juce_audio_plugin_client_VST3.cpp GetPluginFactory=juceVst3GetPluginFactory Vst3StateGuard.cpp)
endfunction()
