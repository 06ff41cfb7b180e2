# JUCE as Debian ships it: the module sources without their bundled codecs, so
# the image, compression and FLAC libraries come from the system through pkg-config.
find_package (JUCE 7.0.5 CONFIG REQUIRED)
find_package (PkgConfig REQUIRED)

pkg_check_modules (KOR_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules (KOR_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules (KOR_ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules (KOR_JACK REQUIRED IMPORTED_TARGET jack)
pkg_check_modules (KOR_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules (KOR_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules (KOR_FLAC REQUIRED IMPORTED_TARGET flac)
find_package (JPEG REQUIRED)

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
    JUCE_USE_FLAC=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
target_link_libraries (kor_juce_settings INTERFACE
    PkgConfig::KOR_PNG PkgConfig::KOR_ZLIB PkgConfig::KOR_FLAC JPEG::JPEG)
