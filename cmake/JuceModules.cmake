# JUCE's modules, compiled once into one static library that every target links.
# The settings here are the whole program's: later work adds code, not JUCE options.

pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(GTK_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.0 gtk+-x11-3.0)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
# Debian's JUCE uses the system's image libraries instead of its embedded copies.
pkg_check_modules(IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)

add_library(juce_modules STATIC)

target_link_libraries(juce_modules
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::CURL
        PkgConfig::GTK_WEBKIT
        PkgConfig::ALSA
        PkgConfig::IMAGE_LIBS)

target_compile_definitions(juce_modules
    PRIVATE
        JUCE_USE_CURL=1
        JUCE_WEB_BROWSER=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        # Only WAV is read; no FLAC or Ogg libraries are needed.
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
    INTERFACE
        $<TARGET_PROPERTY:juce_modules,COMPILE_DEFINITIONS>)

# Consumers include module headers (<juce_core/juce_core.h>, ...) directly.
target_include_directories(juce_modules SYSTEM INTERFACE
    $<TARGET_PROPERTY:juce_modules,INCLUDE_DIRECTORIES>)

# JUCE is not our code: no warnings and no sanitizers for it.
target_compile_options(juce_modules PRIVATE -w)

include(${CMAKE_CURRENT_LIST_DIR}/JucePatched.cmake)
