#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's background: one flat colour under every other control. */
class BgImage : public juce::Component
{
public:
    BgImage();
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BgImage)
};

/** The maker mark: a thin circle with a short text in it. */
class Logo : public juce::Component
{
public:
    explicit Logo (const juce::String& text);
    void paint (juce::Graphics&) override;

    /** "Helvetica Neue" at 23, else "Helvetica", else the default sans-serif face. */
    static juce::Font chooseFont();

    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Logo)
};
