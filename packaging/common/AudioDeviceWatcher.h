#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "ZoomingEditor.h"

#include <map>
#include <memory>

/** Keeps a standalone application's audio device running. When the device stops (a JACK
    server that dies, a USB interface pulled) or none could be opened at start, it says so on
    the window, with the way to the audio settings, and tries again every few seconds: the
    device the user chose in the settings (or JUCE's default when none was chosen). On JACK it
    remembers the connections of the application's ports as the server reports them and makes
    them again after reconnecting.

    Message thread only: the audio thread never sees any of this.
*/
class AudioDeviceWatcher : private juce::Timer
{
public:
    /** The banner across the top of the window while no device runs; the editor makes room
        for it. */
    class Notice : public juce::Component
    {
    public:
        static constexpr int height = 36;   // two lines of text

        explicit Notice (std::function<void()> openAudioSettings);

        void setReason (const juce::String& reason);

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        juce::Label message;
        juce::TextButton settingsButton { "Audio Settings..." };
    };

    /** Opens the device set-up in the XML (as AudioDeviceManager::createStateXml writes it), or
        JUCE's default device for none, with the application's channel counts; returns JUCE's
        error, empty on success. */
    using Reopen = std::function<juce::String (const juce::XmlElement* wanted)>;

    /** getEditor finds the window's editor (a new one after the options menu's reset);
        openAudioSettings shows the device dialog. */
    AudioDeviceWatcher (juce::AudioDeviceManager& deviceManager,
                        std::function<ZoomingEditor*()> getEditor,
                        std::function<void()> openAudioSettings,
                        Reopen reopen);
    ~AudioDeviceWatcher() override;

    /** True while the current device is open and calling back. */
    bool isDeviceRunning() const;

    static constexpr int checkIntervalMilliseconds = 250;
    static constexpr int retryIntervalMilliseconds = 2000;
    /** How long after reconnecting the ports keep waiting for peers that are not back yet. */
    static constexpr int waitForPeersMilliseconds = 30000;

private:
    class JackConnections;

    void timerCallback() override;
    void showNotice (const juce::String& reason);
    void hideNotice();
    juce::String tryToReopen();
    juce::String reasonForNoDevice() const;
    void preferJackWhileNothingIsChosen();

    juce::AudioDeviceManager& deviceManager;
    std::function<ZoomingEditor*()> getEditor;
    Reopen reopen;
    Notice notice;
    std::unique_ptr<JackConnections> jackConnections;
    bool wasRunning = false;
    juce::String stopReason;
    juce::uint32 lastAttemptAt = 0;
    juce::uint32 restoredAt = 0;
    bool restorePending = false;

    JUCE_DECLARE_NON_COPYABLE (AudioDeviceWatcher)
};
