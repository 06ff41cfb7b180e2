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
#include "ProcessorInstances.h"
#include "RegularFile.h"
#include "SettingsFile.h"

#include <atomic>
#include <iostream>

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

            if (watched != nullptr && watched == holder.processor.get() && ProcessorInstances::made.load() == processorsMadeWhenWatched)
                watched->removeListener (this);
        }

    private:
        static constexpr int pollIntervalMilliseconds = 200;

        void watchProcessor()
        {
            processorsMadeWhenWatched = ProcessorInstances::made.load();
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
            // The options menu's reset replaces the processor, often at the same address, so
            // the pointer alone cannot tell: every processor made is counted. Watch the new one
            // and save it.
            const auto made = ProcessorInstances::made.load();

            if (holder.processor.get() != watched || made != processorsMadeWhenWatched)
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
        juce::uint32 processorsMadeWhenWatched = 0;
        std::atomic<juce::uint32> changeCount { 0 };
        juce::uint32 lastSeenCount = 0;
        juce::uint32 lastChangeSeenAt = 0;
        bool pending = false;
    };

    //==============================================================================
    /** A notice across the top of the window, until the user dismisses it. */
    class SettingsNotice : public juce::Component
    {
    public:
        static constexpr int height = 40;   // two lines of text

        explicit SettingsNotice (const juce::String& text)
        {
            message.setText (text, juce::dontSendNotification);
            message.setColour (juce::Label::textColourId, juce::Colours::black);
            message.setFont (juce::Font (13.0f));
            message.setMinimumHorizontalScale (0.6f);
            message.setTooltip (text);
            dismiss.onClick = [this]
            {
                setVisible (false);

                if (auto* editor = dynamic_cast<ZoomingEditor*> (getParentComponent()))
                    editor->hideBanner (*this);
            };
            addAndMakeVisible (message);
            addAndMakeVisible (dismiss);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xfff0c040)); }

        void resized() override
        {
            auto area = getLocalBounds().reduced (4, 3);
            dismiss.setBounds (area.removeFromRight (40).withSizeKeepingCentre (40, 24));
            message.setBounds (area);
        }

    private:
        juce::Label message;
        juce::TextButton dismiss { "OK" };
    };

    //==============================================================================
    // The device inputs the application opens: the main pair, and for a product that takes a
    // side-chain key, the key's pair after it (the device's third and fourth inputs).
   #ifdef KOR_APPLICATION_INPUTS
    const juce::Array<juce::StandalonePluginHolder::PluginInOuts> applicationChannels { juce::StandalonePluginHolder::PluginInOuts { KOR_APPLICATION_INPUTS, 2 } };
   #else
    const juce::Array<juce::StandalonePluginHolder::PluginInOuts> applicationChannels {};
   #endif

    /** JUCE's audio settings, offering every input the application opens (JUCE's own dialog
        offers only as many as the main bus has), with its feedback switch. */
    class AudioSettings : public juce::Component
    {
    public:
        explicit AudioSettings (juce::StandalonePluginHolder& holder)
            : feedbackSwitchShown (holder.getProcessorHasPotentialFeedbackLoop()),
              selector (holder.deviceManager, 0, juce::jmax (2, holder.getNumInputChannels()), 0, juce::jmax (2, holder.getNumOutputChannels()),
                        true, false, true, false)
        {
            setOpaque (true);
            muteInput.setClickingTogglesState (true);
            muteInput.getToggleStateValue().referTo (holder.getMuteInputValue());
            addAndMakeVisible (selector);

            if (feedbackSwitchShown)
            {
                addAndMakeVisible (muteInput);
                muteLabel.attachToComponent (&muteInput, true);
            }

            setSize (500, 550);
            fitToSelector();
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        }

        void resized() override
        {
            const juce::ScopedValueSetter<bool> scope (resizing, true);
            auto area = getLocalBounds();

            if (feedbackSwitchShown)
            {
                const auto line = area.removeFromTop (selector.getItemHeight());
                muteInput.setBounds (line.proportionOfWidth (0.35f), selector.getItemHeight() / 2, line.proportionOfWidth (0.6f), selector.getItemHeight());
                area.removeFromTop (selector.getItemHeight() / 2);
            }

            selector.setBounds (area);
        }

        void childBoundsChanged (juce::Component* child) override
        {
            if (! resizing && child == &selector)
                fitToSelector();
        }

        static void show (juce::StandalonePluginHolder& holder)
        {
            juce::DialogWindow::LaunchOptions options;
            options.content.setOwned (new AudioSettings (holder));
            options.dialogTitle = TRANS ("Audio/MIDI Settings");
            options.dialogBackgroundColour = options.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
            options.escapeKeyTriggersCloseButton = true;
            options.useNativeTitleBar = true;
            options.resizable = false;
            options.launchAsync();
        }

    private:
        void fitToSelector()
        {
            const auto switchHeight = feedbackSwitchShown ? selector.getItemHeight() + selector.getItemHeight() / 2 : 0;
            setSize (getWidth(), selector.getHeight() + switchHeight);
        }

        const bool feedbackSwitchShown;
        juce::AudioDeviceSelectorComponent selector;
        juce::ToggleButton muteInput { TRANS ("Mute audio input") };
        juce::Label muteLabel { {}, TRANS ("Feedback Loop:") };
        bool resizing = false;
    };

    //==============================================================================
    /** JUCE's standalone window, whose close button takes the application's quit path. */
    class ProductWindow : public juce::StandaloneFilterWindow
    {
    public:
        using StandaloneFilterWindow::StandaloneFilterWindow;

        /** The "Settings..." button of JUCE's bar that says the input is muted opens JUCE's own
            dialog, which offers no more inputs than the main bus has: it opens ours instead. */
        void useOurAudioSettingsEverywhere()
        {
            auto* listener = dynamic_cast<juce::Button::Listener*> (getContentComponent());

            std::function<void (juce::Component&)> visit = [&] (juce::Component& parent)
            {
                for (auto* child : parent.getChildren())
                {
                    if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == TRANS ("Settings..."))
                    {
                        if (listener != nullptr)
                            button->removeListener (listener);

                        button->onClick = [this] { AudioSettings::show (*getPluginHolder()); };
                    }

                    visit (*child);
                }
            };

            if (auto* content = getContentComponent())
                visit (*content);
        }

        void closeButtonPressed() override
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }

        /** A window restored where another display scale, zoom or monitor left it may lie partly
            off the displays now: then it is moved (never shrunk) to the middle of the display
            that holds most of it. Asked at the start and while the window settles (the
            desktop's scale and the zoom arrive after it opens); afterwards a window the user
            moves or resizes is left as the user has it. */
        void keepOnScreen()
        {
            auto bounds = getBounds();

            if (auto* peer = getPeer())
                if (const auto frame = peer->getFrameSizeIfPresent())
                    bounds = frame->addedTo (bounds);

            const auto& displays = juce::Desktop::getInstance().getDisplays();
            const juce::Displays::Display* best = nullptr;
            juce::int64 bestArea = -1, shown = 0;

            for (const auto& display : displays.displays)
            {
                const auto shared = display.userArea.getIntersection (bounds);
                const auto area = (juce::int64) shared.getWidth() * shared.getHeight();
                shown += area;

                if (area > bestArea)
                {
                    best = &display;
                    bestArea = area;
                }
            }

            // Whole on the displays (one, or several side by side): where it is.
            if (shown >= (juce::int64) bounds.getWidth() * bounds.getHeight())
                return;

            if (bestArea <= 0)
                best = displays.getDisplayForRect (bounds);

            if (best == nullptr)
                return;

            const auto centred = bounds.withCentre (best->userArea.getCentre());
            // Larger than the display: its top left corner (the title bar) stays in view.
            const auto moved = centred.withPosition (juce::jmax (best->userArea.getX(), centred.getX()),
                                                     juce::jmax (best->userArea.getY(), centred.getY()));
            setTopLeftPosition (getPosition() + moved.getPosition() - bounds.getPosition());
        }

    private:
        void resized() override
        {
            StandaloneFilterWindow::resized();

            if ((getWidth() != lastSize.x || getHeight() != lastSize.y) && juce::Time::getMillisecondCounter() < settledAt)
            {
                lastSize = { getWidth(), getHeight() };
                juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<ProductWindow> (this)]
                {
                    if (safeThis != nullptr && safeThis->isOnDesktop())
                        safeThis->keepOnScreen();
                });
            }
        }

        juce::Point<int> lastSize;
        // The window's size comes in steps at the start (the desktop's scale, the zoom).
        const juce::uint32 settledAt = juce::Time::getMillisecondCounter() + 5000;

        static constexpr int firstEditorItem = 100;

        // JUCE's options menu, as JUCE builds it, and below it the editor's presets and zoom.
        void buttonClicked (juce::Button*) override
        {
            juce::PopupMenu menu;
            menu.addItem (1, TRANS ("Audio/MIDI Settings..."));
            menu.addSeparator();
            menu.addItem (2, TRANS ("Save current state..."));
            menu.addItem (3, TRANS ("Load a saved state..."));
            menu.addSeparator();
            menu.addItem (4, TRANS ("Reset to default state"));

            if (auto* editor = zoomingEditor())
                editor->addMenuItems (menu, firstEditorItem);

            menu.showMenuAsync (juce::PopupMenu::Options(),
                                [safeThis = juce::Component::SafePointer<ProductWindow> (this)] (int result)
                                {
                                    if (safeThis == nullptr || result == 0)
                                        return;

                                    if (result == 1)
                                        AudioSettings::show (*safeThis->getPluginHolder());
                                    else if (result < firstEditorItem)
                                        safeThis->handleMenuResult (result);
                                    else if (auto* editor = safeThis->zoomingEditor())
                                        editor->handleMenuItem (result, firstEditorItem);
                                });
        }

        ZoomingEditor* zoomingEditor()
        {
            auto* processor = getAudioProcessor();
            return processor != nullptr ? dynamic_cast<ZoomingEditor*> (processor->getActiveEditor()) : nullptr;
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
                                                          appProperties.getUserSettings(), false, juce::String(), nullptr,
                                                          applicationChannels);

            mainWindow->useOurAudioSettingsEverywhere();
            quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });
            debouncedSave = std::make_unique<DebouncedSettingsSave> (*mainWindow->getPluginHolder(), [this] { saveSettings(); });

            auto& holder = *mainWindow->getPluginHolder();
            deviceWatcher = std::make_unique<AudioDeviceWatcher> (
                holder.deviceManager,
                [this] { return windowEditor(); },
                [&holder] { AudioSettings::show (holder); },
                [&holder] (const juce::XmlElement* wanted)
                {
                    // A dead device of the same name would be reused as it is: drop it first.
                    // The chosen device only (no fallback), so a JACK user is not moved to ALSA.
                    holder.deviceManager.closeAudioDevice();
                    return holder.deviceManager.initialise (holder.getNumInputChannels(), holder.getNumOutputChannels(),
                                                            wanted, wanted == nullptr);
                });

            mainWindow->setVisible (true);
            mainWindow->keepOnScreen();

            if (settingsProblem.isNotEmpty())
                showSettingsProblem();
        }

        void shutdown() override
        {
            if (auto* editor = windowEditor(); editor != nullptr && settingsNotice != nullptr)
                editor->hideBanner (*settingsNotice);

            settingsNotice = nullptr;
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
        // damaged into deep nesting, at every start, and its base64 reader allocates whatever
        // count it reads. A file any part of which JUCE cannot be trusted with is moved aside
        // (kept for the user, never over an earlier copy) and the application starts from its
        // defaults.
        void setAsideUnreadableSettings()
        {
            const auto file = appProperties.getStorageParameters().getDefaultFile();

            if (! file.exists())
                return;

            juce::String problem;

            if (file.isDirectory())
            {
                problem = "a folder stands in its place";
            }
            else
            {
                const auto content = RegularFile::read (file, SettingsFile::largestFile);
                problem = content.data.has_value() ? SettingsFile::problemWith (*content.data)
                                                   : "it " + content.problem.fromLastOccurrenceOf (file.getFullPathName() + " ", false, false);
            }

            if (problem.isEmpty())
                return;

            auto aside = file.withFileExtension ("settings.damaged");

            for (int number = 2; aside.exists() && number < 10000; ++number)
                aside = file.withFileExtension ("settings.damaged-" + juce::String (number));

            if (aside.exists() || ! file.moveFileTo (aside))
                aside = juce::File();

            // Where the copy went, as the user would type it.
            auto shown = [] (const juce::File& f)
            {
                const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
                return f.isAChildOf (home) ? "~/" + f.getRelativePathFrom (home).replaceCharacter ('\\', '/') : f.getFullPathName();
            };

            settingsProblem = "Settings could not be read: " + problem + ".\n"
                            + (aside != juce::File() ? "Kept as " + shown (aside) : "Left in place: " + shown (file))
                            + "; starting from the defaults.";
            std::cerr << getApplicationName() << ": " << settingsProblem.replace ("\n", " ") << std::endl;

            // Never hand JUCE the damaged file: settings go to a file beside it, kept from one
            // start to the next while the damaged one cannot be moved, and itself checked.
            if (aside == juce::File())
            {
                auto options = appProperties.getStorageParameters();
                options.filenameSuffix = ".settings.new";
                appProperties.setStorageParameters (options);
                const auto fallback = appProperties.getStorageParameters().getDefaultFile();
                const auto fallbackContent = RegularFile::read (fallback, SettingsFile::largestFile);

                if (fallback.exists() && (! fallbackContent.data.has_value() || SettingsFile::problemWith (*fallbackContent.data).isNotEmpty()))
                    fallback.deleteRecursively();
            }
        }

        /** The editor in the window (a new one after the options menu's reset). */
        ZoomingEditor* windowEditor() const
        {
            auto* holder = mainWindow != nullptr ? mainWindow->getPluginHolder() : nullptr;
            auto* processor = holder != nullptr ? holder->processor.get() : nullptr;
            return processor != nullptr ? dynamic_cast<ZoomingEditor*> (processor->getActiveEditor()) : nullptr;
        }

        void showSettingsProblem()
        {
            auto* editor = windowEditor();

            if (editor == nullptr)
                return;

            settingsNotice = std::make_unique<SettingsNotice> (settingsProblem);
            editor->showBanner (*settingsNotice, SettingsNotice::height);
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
        juce::String settingsProblem;
        std::unique_ptr<ProductWindow> mainWindow;
        std::unique_ptr<SettingsNotice> settingsNotice;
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
