#include "AudioDeviceWatcher.h"

#if JUCE_LINUX || JUCE_BSD
 #include <jack/jack.h>
 #include <unistd.h>
#endif

//==============================================================================
#if JUCE_LINUX || JUCE_BSD
/** A port-less JACK client of our own that reads the connections of the application's ports
    while the server runs and makes them again on a new server. JUCE opens libjack at run time
    (the application must start on a machine without it), and so does this.
*/
class AudioDeviceWatcher::JackConnections
{
public:
    explicit JackConnections (juce::String applicationClientName) : ourName (std::move (applicationClientName))
    {
        if (library.open ("libjack.so.0") || library.open ("libjack.so"))
        {
            loadAll();
        }
    }

    ~JackConnections() { closeClient(); }

    /** Reads the connections of our ports now; kept until the next successful reading. */
    void remember()
    {
        if (! ensureClient())
            return;

        std::map<juce::String, juce::StringArray> reading;
        const auto client = findOurClient();

        if (client.isEmpty())
            return;

        forEachPortOf (client, [&] (const juce::String& portName, jack_port_t*)
        {
            reading[portName.fromFirstOccurrenceOf (":", false, false)] = connectionsOf (portName);
        });

        // Between the server's end and our client's shutdown notice a reading can come back
        // empty; it must not replace what the ports had.
        if (! serverGone.load() && ! reading.empty())
        {
            remembered = std::move (reading);
            haveRemembered = true;
        }
    }

    /** Makes our ports' connections what they were when last read: connects what is missing
        and, the first time after reconnecting, undoes what JUCE's device connected by itself on
        opening. True once every remembered connection is made (peers that are not back yet
        are tried again at the next call). */
    bool restore (bool undoOthers)
    {
        if (! haveRemembered)
            return true;

        if (! ensureClient())
            return false;

        const auto client = findOurClient();

        if (client.isEmpty())
            return false;

        auto complete = true;

        forEachPortOf (client, [&] (const juce::String& portName, jack_port_t* port)
        {
            const auto found = remembered.find (portName.fromFirstOccurrenceOf (":", false, false));

            if (found == remembered.end())
                return;

            const auto isOutput = (fn.portFlags (port) & JackPortIsOutput) != 0;
            const auto& wanted = found->second;
            const auto now = connectionsOf (portName);

            if (undoOthers)
                for (const auto& other : now)
                    if (! wanted.contains (other))
                        fn.disconnect (client_, isOutput ? portName.toRawUTF8() : other.toRawUTF8(),
                                                isOutput ? other.toRawUTF8() : portName.toRawUTF8());

            for (const auto& other : wanted)
                if (! now.contains (other)
                    && fn.connect (client_, isOutput ? portName.toRawUTF8() : other.toRawUTF8(),
                                            isOutput ? other.toRawUTF8() : portName.toRawUTF8()) != 0)
                    complete = false;
        });

        return complete;
    }

    /** After the server has gone, our client is dead: close it so that the next call opens a
        new one on the next server. */
    void dropClientIfServerGone()
    {
        if (serverGone.load())
            closeClient();
    }

private:
    struct Functions
    {
        jack_client_t* (*clientOpen) (const char*, jack_options_t, jack_status_t*, ...) = nullptr;
        int (*clientClose) (jack_client_t*) = nullptr;
        void (*onShutdown) (jack_client_t*, JackShutdownCallback, void*) = nullptr;
        const char** (*getPorts) (jack_client_t*, const char*, const char*, unsigned long) = nullptr;
        jack_port_t* (*portByName) (jack_client_t*, const char*) = nullptr;
        int (*portFlags) (const jack_port_t*) = nullptr;
        const char** (*allConnections) (const jack_client_t*, const jack_port_t*) = nullptr;
        int (*connect) (jack_client_t*, const char*, const char*) = nullptr;
        int (*disconnect) (jack_client_t*, const char*, const char*) = nullptr;
        void (*free) (void*) = nullptr;
        int (*clientPid) (const char*) = nullptr;   // optional: not in every libjack
    };

    template <typename Pointer>
    bool load (Pointer& pointer, const char* name)
    {
        pointer = reinterpret_cast<Pointer> (library.getFunction (name));
        return pointer != nullptr;
    }

    void loadAll()
    {
        loaded = load (fn.clientOpen, "jack_client_open") && load (fn.clientClose, "jack_client_close")
              && load (fn.onShutdown, "jack_on_shutdown")
              && load (fn.getPorts, "jack_get_ports") && load (fn.portByName, "jack_port_by_name")
              && load (fn.portFlags, "jack_port_flags") && load (fn.allConnections, "jack_port_get_all_connections")
              && load (fn.connect, "jack_connect") && load (fn.disconnect, "jack_disconnect")
              && load (fn.free, "jack_free");
        load (fn.clientPid, "jack_get_client_pid");
    }

    bool ensureClient()
    {
        dropClientIfServerGone();

        if (client_ != nullptr)
            return true;

        if (! loaded)
            return false;

        jack_status_t status {};
        client_ = fn.clientOpen ((ourName + "-ports").toRawUTF8(), JackNoStartServer, &status);

        if (client_ == nullptr)
            return false;

        // Not activated: reading and making connections needs no place in the server's graph.
        serverGone.store (false);
        fn.onShutdown (client_, [] (void* self) { static_cast<JackConnections*> (self)->serverGone.store (true); }, this);
        return true;
    }

    void closeClient()
    {
        // A client whose server has gone is left as it is, as JUCE leaves its own: closing it
        // can hang (on the message thread) after the server was restarted.
        if (client_ != nullptr && ! serverGone.load())
            fn.clientClose (client_);

        client_ = nullptr;
    }

    /** Our application's client: JACK renames a second instance "<name>-01"; the process ID
        tells ours apart where libjack can say it. */
    juce::String findOurClient()
    {
        juce::StringArray candidates;
        forEachPort ("^" + juce::String (ourName).replace (" ", "\\ ") + "(-[0-9]+)?:", [&] (const juce::String& portName, jack_port_t*)
        {
            candidates.addIfNotAlreadyThere (portName.upToFirstOccurrenceOf (":", false, false));
        });

        if (fn.clientPid != nullptr)
            for (const auto& name : candidates)
                if (fn.clientPid (name.toRawUTF8()) == (int) ::getpid())
                    return name;

        // Some libjack builds cannot tell the process ID: with another instance on the server,
        // ours is unknown, and another process's ports must not be rewired.
        return candidates.size() == 1 && candidates[0] == ourName ? ourName : juce::String();
    }

    template <typename Callback>
    void forEachPort (const juce::String& pattern, Callback&& callback)
    {
        if (auto** names = fn.getPorts (client_, pattern.toRawUTF8(), nullptr, 0))
        {
            for (auto** name = names; *name != nullptr; ++name)
                if (auto* port = fn.portByName (client_, *name))
                    callback (juce::String::fromUTF8 (*name), port);

            fn.free (names);
        }
    }

    template <typename Callback>
    void forEachPortOf (const juce::String& client, Callback&& callback)
    {
        // Client names may hold characters a regular expression reads: match by prefix instead.
        forEachPort ({}, [&] (const juce::String& portName, jack_port_t* port)
        {
            if (portName.startsWith (client + ":"))
                callback (portName, port);
        });
    }

    juce::StringArray connectionsOf (const juce::String& portName)
    {
        juce::StringArray result;

        if (auto* port = fn.portByName (client_, portName.toRawUTF8()))
        {
            if (auto** names = fn.allConnections (client_, port))
            {
                for (auto** name = names; *name != nullptr; ++name)
                    result.add (juce::String::fromUTF8 (*name));

                fn.free (names);
            }
        }

        result.sort (false);
        return result;
    }

    juce::String ourName;
    juce::DynamicLibrary library;
    Functions fn;
    bool loaded = false;
    jack_client_t* client_ = nullptr;
    std::atomic<bool> serverGone { false };   // written on JACK's thread
    std::map<juce::String, juce::StringArray> remembered;
    bool haveRemembered = false;
};
#else
class AudioDeviceWatcher::JackConnections
{
public:
    explicit JackConnections (const juce::String&) {}
    void remember() {}
    bool restore (bool) { return true; }
    void dropClientIfServerGone() {}
};
#endif

//==============================================================================
AudioDeviceWatcher::Notice::Notice (std::function<void()> openAudioSettings)
{
    setOpaque (true);
    message.setColour (juce::Label::textColourId, juce::Colours::white);
    message.setFont (juce::Font (13.0f));
    message.setJustificationType (juce::Justification::centredLeft);
    message.setMinimumHorizontalScale (0.8f);
    settingsButton.onClick = std::move (openAudioSettings);
    addAndMakeVisible (message);
    addAndMakeVisible (settingsButton);
}

void AudioDeviceWatcher::Notice::setReason (const juce::String& reason)
{
    message.setText ("No audio device is running: " + reason + ". Trying again every few seconds.",
                     juce::dontSendNotification);
}

void AudioDeviceWatcher::Notice::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();
    g.setColour (juce::Colour (0xff5a1010));
    g.fillRect (area.removeFromBottom (1));
    g.setColour (juce::Colour (0xffa32020));
    g.fillRect (area);
}

void AudioDeviceWatcher::Notice::resized()
{
    auto area = getLocalBounds().reduced (4);
    settingsButton.setBounds (area.removeFromRight (112));
    message.setBounds (area.withTrimmedRight (4));
}

//==============================================================================
AudioDeviceWatcher::AudioDeviceWatcher (juce::AudioDeviceManager& manager,
                                        std::function<ZoomingEditor*()> editorToUse,
                                        std::function<void()> openAudioSettings,
                                        Reopen reopenDevice)
    : deviceManager (manager),
      getEditor (std::move (editorToUse)),
      reopen (std::move (reopenDevice)),
      notice (std::move (openAudioSettings)),
      jackConnections (std::make_unique<JackConnections> (juce::JUCEApplicationBase::getInstance() != nullptr
                                                              ? juce::JUCEApplicationBase::getInstance()->getApplicationName()
                                                              : juce::String (JucePlugin_Name)))
{
    notice.setVisible (false);

    // JUCE's first start opened its default: a running JACK server is taken through JACK instead.
    preferJackWhileNothingIsChosen();

    wasRunning = isDeviceRunning();
    startTimer (checkIntervalMilliseconds);
}

// JUCE's default is the first kind of device that has any device, ALSA before JACK; ALSA's
// JACK plug-in (libasound2-plugins, which Wine and PulseAudio bring) is such a device, and
// takes a running JACK server through ALSA, without JACK's own ports and wiring. While the
// user has chosen nothing, a running JACK server is taken through JACK itself. Reads the
// device lists as last scanned (JUCE's start, or the retry that calls this).
void AudioDeviceWatcher::preferJackWhileNothingIsChosen()
{
    if (deviceManager.createStateXml() != nullptr || deviceManager.getCurrentAudioDeviceType() == "JACK")
        return;

    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK" && ! type->getDeviceNames (false).isEmpty())
            deviceManager.setCurrentAudioDeviceType ("JACK", false);
}

AudioDeviceWatcher::~AudioDeviceWatcher()
{
    stopTimer();

    if (auto* editor = dynamic_cast<ZoomingEditor*> (notice.getParentComponent()))
        editor->hideBanner (notice);
}

bool AudioDeviceWatcher::isDeviceRunning() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->isPlaying();
}

void AudioDeviceWatcher::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto onJack = deviceManager.getCurrentAudioDeviceType() == "JACK";

    if (isDeviceRunning())
    {
        if (! wasRunning)
        {
            wasRunning = true;
            stopReason.clear();
            hideNotice();

            restoredAt = now;
            restorePending = onJack && ! jackConnections->restore (true);
        }
        else if (restorePending)
        {
            // Peers that come back after us (their own clients restarting) are wired as they
            // appear, for a while; after that the wiring is whatever it is.
            restorePending = now - restoredAt < (juce::uint32) waitForPeersMilliseconds
                          && ! jackConnections->restore (false);
        }

        // The wiring just made takes the server a moment to report; read it after that.
        if (onJack && ! restorePending && now - restoredAt >= (juce::uint32) retryIntervalMilliseconds)
            jackConnections->remember();

        return;
    }

    jackConnections->dropClientIfServerGone();

    if (wasRunning)
    {
        wasRunning = false;
        stopReason = onJack ? juce::String ("the JACK server has stopped")
                            : "the device \"" + deviceManager.getAudioDeviceSetup().outputDeviceName + "\" has stopped";
        // Give a server being restarted a moment before the first try.
        lastAttemptAt = now;
    }

    if (! notice.isVisible() || notice.getParentComponent() != getEditor())
        showNotice (stopReason.isNotEmpty() ? stopReason : reasonForNoDevice());

    if (now - lastAttemptAt >= (juce::uint32) retryIntervalMilliseconds)
    {
        lastAttemptAt = now;
        const auto problem = tryToReopen();

        if (! isDeviceRunning())
            showNotice (stopReason.isNotEmpty() && problem.isEmpty() ? stopReason : problem);
    }
}

juce::String AudioDeviceWatcher::reasonForNoDevice() const
{
    if (auto wanted = deviceManager.createStateXml())
    {
        const auto type = wanted->getStringAttribute ("deviceType");

        if (type == "JACK")
            return "no JACK server is running";

        if (type.isNotEmpty())
            return "the " + type + " device \"" + wanted->getStringAttribute ("audioOutputDeviceName") + "\" cannot be opened";
    }

   #if JUCE_LINUX || JUCE_BSD
    return "no JACK server is running and no sound card was found";
   #else
    return "no audio device was found";
   #endif
}

// Tries the device the user chose (JUCE keeps the last explicit choice), or JUCE's default
// when there was none. Returns why it did not start, or nothing when it did.
juce::String AudioDeviceWatcher::tryToReopen()
{
    auto wanted = deviceManager.createStateXml();

    // The device lists were read once at start; a server or card may have come since.
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        type->scanForDevices();

    if (wanted == nullptr)
        preferJackWhileNothingIsChosen();

    if (wanted != nullptr)
    {
        // The user chose no device in the settings: nothing to retry.
        if (wanted->getStringAttribute ("audioOutputDeviceName").isEmpty() && wanted->getStringAttribute ("audioInputDeviceName").isEmpty())
            return "no device is chosen in the audio settings";

        const auto typeName = wanted->getStringAttribute ("deviceType");
        const juce::AudioIODeviceType* type = nullptr;

        for (auto* candidate : deviceManager.getAvailableDeviceTypes())
            if (candidate->getTypeName() == typeName)
                type = candidate;

        if (type == nullptr)
            return "this build cannot open " + typeName + " devices";

        // Not there yet (no server, card still missing): leave everything as it is until it is.
        for (auto isInput : { false, true })
        {
            const auto name = wanted->getStringAttribute (isInput ? "audioInputDeviceName" : "audioOutputDeviceName");

            if (name.isNotEmpty() && ! type->getDeviceNames (isInput).contains (name))
                return typeName == "JACK" ? juce::String ("no JACK server is running")
                                          : "the " + typeName + " device \"" + name + "\" is not available";
        }
    }

    const auto problem = reopen (wanted.get());

    if (isDeviceRunning())
        return {};

    return problem.isNotEmpty() ? problem.upToFirstOccurrenceOf ("\n", false, false).trimCharactersAtEnd (".!").toLowerCase()
                                : reasonForNoDevice();
}

void AudioDeviceWatcher::showNotice (const juce::String& reason)
{
    auto* editor = getEditor();

    if (editor == nullptr)
        return;

    // Above the editor, which makes room for it at any zoom; the options menu's reset makes a
    // new editor, and the notice follows.
    notice.setReason (reason);
    notice.setVisible (true);
    editor->showBanner (notice, Notice::height);
}

void AudioDeviceWatcher::hideNotice()
{
    notice.setVisible (false);

    if (auto* editor = dynamic_cast<ZoomingEditor*> (notice.getParentComponent()))
        editor->hideBanner (notice);
}
