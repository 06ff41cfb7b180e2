// The products' desktop application (Gostrel's and Velmora's, built once per product): JUCE's
// standalone window and plug-in holder, with one way out for every orderly exit (close button,
// the system's quit, SIGINT, SIGTERM, SIGHUP) that writes the processor state and the audio
// set-up before quitting, a debounced save after changes so that a crash loses at most the last
// second, and a watch on the audio device that says when none runs and reconnects by itself.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "AudioDeviceWatcher.h"
#include "StateBlob.h"

#include <atomic>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
   #if JUCE_LINUX || JUCE_BSD
    //==============================================================================
    /** Turns SIGINT, SIGTERM and SIGHUP into a call on the message thread. The handler only
        writes the signal number into a pipe (async-signal-safe); the message loop watches the
        pipe's other end.
    */
    class QuitSignals
    {
    public:
        explicit QuitSignals (std::function<void()> onSignal) : callback (std::move (onSignal))
        {
            if (::pipe (pipeEnds) != 0)
                return;

            for (auto fd : pipeEnds)
                ::fcntl (fd, F_SETFD, FD_CLOEXEC);

            // A full pipe must never block the handler: one pending byte is as good as many.
            ::fcntl (pipeEnds[1], F_SETFL, O_NONBLOCK | ::fcntl (pipeEnds[1], F_GETFL));
            ::fcntl (pipeEnds[0], F_SETFL, O_NONBLOCK | ::fcntl (pipeEnds[0], F_GETFL));
            writeEnd.store (pipeEnds[1]);

            juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int fd)
            {
                char drained[16];
                while (::read (fd, drained, sizeof (drained)) > 0) {}
                callback();
            });

            // Replaces JUCE's own SIGINT handler, which quits without saving.
            struct sigaction action {};
            action.sa_handler = forwardSignal;
            sigemptyset (&action.sa_mask);
            action.sa_flags = SA_RESTART;

            for (auto signalNumber : handledSignals)
                ::sigaction (signalNumber, &action, nullptr);
        }

        ~QuitSignals()
        {
            if (writeEnd.load() < 0)
                return;

            // Back to the default actions: a signal after this point ends the process as usual.
            for (auto signalNumber : handledSignals)
                ::signal (signalNumber, SIG_DFL);

            juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
            writeEnd.store (-1);
            ::close (pipeEnds[0]);
            ::close (pipeEnds[1]);
        }

    private:
        static void forwardSignal (int signalNumber)
        {
            const auto savedErrno = errno;
            const auto byte = (char) signalNumber;
            [[maybe_unused]] const auto written = ::write (writeEnd.load(), &byte, 1);
            errno = savedErrno;
        }

        static constexpr int handledSignals[] { SIGINT, SIGTERM, SIGHUP };
        static inline std::atomic<int> writeEnd { -1 };

        std::function<void()> callback;
        int pipeEnds[2] { -1, -1 };

        JUCE_DECLARE_NON_COPYABLE (QuitSignals)
    };
   #else
    // Elsewhere JUCE turns the system's quit requests into systemRequestedQuit() itself.
    struct QuitSignals
    {
        explicit QuitSignals (std::function<void()>) {}
    };
   #endif

    //==============================================================================
    /** Saves the settings about a second after the last change of a parameter or of the
        audio set-up. Parameter changes may arrive on the audio thread, so the listener only
        bumps a counter; a message-thread timer notices it and does the saving.
    */
    class DebouncedSettingsSave : private juce::AudioProcessorListener,
                                  private juce::ChangeListener,
                                  private juce::Timer
    {
    public:
        static constexpr int quietMillisecondsBeforeSaving = 1000;

        DebouncedSettingsSave (juce::StandalonePluginHolder& holderToWatch, std::function<void()> saveSettings)
            : holder (holderToWatch), save (std::move (saveSettings))
        {
            watchProcessor();
            holder.deviceManager.addChangeListener (this);
            startTimer (pollIntervalMilliseconds);
        }

        ~DebouncedSettingsSave() override
        {
            stopTimer();
            holder.deviceManager.removeChangeListener (this);

            if (watched != nullptr && watched == holder.processor.get())
                watched->removeListener (this);
        }

    private:
        static constexpr int pollIntervalMilliseconds = 200;

        void watchProcessor()
        {
            watched = holder.processor.get();

            if (watched != nullptr)
                watched->addListener (this);
        }

        // Any thread, the audio thread included: no locks, no allocation.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            changeCount.fetch_add (1, std::memory_order_relaxed);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            changeCount.fetch_add (1, std::memory_order_relaxed);
        }

        void timerCallback() override
        {
            // The options menu's reset replaces the processor: watch the new one and save it.
            if (holder.processor.get() != watched)
            {
                watchProcessor();
                changeCount.fetch_add (1, std::memory_order_relaxed);
            }

            const auto count = changeCount.load (std::memory_order_relaxed);
            const auto now = juce::Time::getMillisecondCounter();

            if (count != lastSeenCount)
            {
                lastSeenCount = count;
                lastChangeSeenAt = now;
                pending = true;
                return;
            }

            if (pending && now - lastChangeSeenAt >= (juce::uint32) quietMillisecondsBeforeSaving)
            {
                pending = false;
                save();
            }
        }

        juce::StandalonePluginHolder& holder;
        std::function<void()> save;
        juce::AudioProcessor* watched = nullptr;
        std::atomic<juce::uint32> changeCount { 0 };
        juce::uint32 lastSeenCount = 0;
        juce::uint32 lastChangeSeenAt = 0;
        bool pending = false;
    };

    //==============================================================================
    /** JUCE's standalone window, whose close button takes the application's quit path. */
    class ProductWindow : public juce::StandaloneFilterWindow
    {
    public:
        using StandaloneFilterWindow::StandaloneFilterWindow;

        void closeButtonPressed() override
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }
    };

    //==============================================================================
    class ProductApplication : public juce::JUCEApplication
    {
    public:
        ProductApplication()
        {
            juce::PropertiesFile::Options options;
            options.applicationName = getApplicationName();
            options.filenameSuffix = ".settings";
            options.osxLibrarySubFolder = "Application Support";
           #if JUCE_LINUX || JUCE_BSD
            options.folderName = "~/.config";
           #endif
            appProperties.setStorageParameters (options);
        }

        const juce::String getApplicationName() override          { return JucePlugin_Name; }
        const juce::String getApplicationVersion() override       { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override                 { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            setAsideUnreadableSettings();

            mainWindow = std::make_unique<ProductWindow> (getApplicationName(),
                                                          juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                          appProperties.getUserSettings(), false);

            quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });
            debouncedSave = std::make_unique<DebouncedSettingsSave> (*mainWindow->getPluginHolder(), [this] { saveSettings(); });

            auto& holder = *mainWindow->getPluginHolder();
            deviceWatcher = std::make_unique<AudioDeviceWatcher> (
                holder.deviceManager,
                [this] { return mainWindow != nullptr ? mainWindow->getContentComponent() : nullptr; },
                [&holder] { holder.showAudioSettingsDialog(); },
                [&holder] (const juce::XmlElement* wanted)
                {
                    // A dead device of the same name would be reused as it is: drop it first.
                    // The chosen device only (no fallback), so a JACK user is not moved to ALSA.
                    holder.deviceManager.closeAudioDevice();
                    return holder.deviceManager.initialise (holder.getNumInputChannels(), holder.getNumOutputChannels(),
                                                            wanted, wanted == nullptr);
                });

            mainWindow->setVisible (true);
        }

        void shutdown() override
        {
            deviceWatcher = nullptr;
            debouncedSave = nullptr;
            quitSignals = nullptr;
            mainWindow = nullptr;
            appProperties.saveIfNeeded();
        }

        // Every orderly exit comes here: the close button, the system's quit and the signals.
        void systemRequestedQuit() override
        {
            saveSettings();

            if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            {
                juce::Timer::callAfterDelay (100, []
                {
                    if (auto* app = juce::JUCEApplicationBase::getInstance())
                        app->systemRequestedQuit();
                });
            }
            else
            {
                quit();
            }
        }

    private:
        // JUCE's XML reader recurses per level and would overflow the stack on a settings file
        // damaged into deep nesting, at every start, and can hang on other damage. A file it
        // cannot be trusted with, or an absurdly large one, is moved aside (kept for the user)
        // and the application starts from its defaults.
        void setAsideUnreadableSettings()
        {
            constexpr juce::int64 largestSettingsFile = 16 << 20;
            const auto file = appProperties.getStorageParameters().getDefaultFile();

            if (! file.existsAsFile())
                return;

            juce::MemoryBlock content;
            const auto readable = file.getSize() <= largestSettingsFile && file.loadFileAsData (content)
                               && StateBlob::parseXmlSafely (static_cast<const char*> (content.getData()), content.getSize()) != nullptr;

            if (! readable)
                file.moveFileTo (file.withFileExtension ("settings.damaged"));
        }

        // Message thread. The properties file writes a temporary file and renames it over the
        // old one, so an exit during the write leaves the previous file whole.
        void saveSettings()
        {
            if (mainWindow == nullptr)
                return;

            if (auto* holder = mainWindow->getPluginHolder())
            {
                holder->savePluginState();
                holder->saveAudioDeviceState();
            }

            if (auto* settings = appProperties.getUserSettings())
                settings->saveIfNeeded();
        }

        juce::ApplicationProperties appProperties;
        std::unique_ptr<ProductWindow> mainWindow;
        std::unique_ptr<QuitSignals> quitSignals;
        std::unique_ptr<DebouncedSettingsSave> debouncedSave;
        std::unique_ptr<AudioDeviceWatcher> deviceWatcher;
    };
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new ProductApplication();
}
