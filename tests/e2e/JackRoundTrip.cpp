// Plays a stereo signal into another JACK client's inputs and records its outputs, sample-aligned:
//   jack_round_trip INPUT.f32 OUTPUT.f32 CLIENT [INPUT_PORT OUTPUT_PORT [PLAYED_CHANNELS]]
// PLAYED_CHANNELS (2 by default; 4 plays a side-chain key into the third and fourth inputs)
// is the number of interleaved channels INPUT holds; OUTPUT is stereo.
// INPUT and OUTPUT hold interleaved 32-bit floats; CLIENT's ports are INPUT_PORT1/2 and
// OUTPUT_PORT1/2, by default audio_in_ and audio_out_ (the names an LV2 host gives a JUCE
// plug-in's ports; JUCE's own JACK device names them in_ and out_). Exit status 3 says the
// server missed a cycle while playing (an xrun, on a loaded machine): the recording is not
// exact, and the caller runs it again from a fresh CLIENT. The player and the
// recorder are two clients, so JACK runs them before and after CLIENT in the same cycle, and
// both place every frame by the cycle's frame time from the one where playing began.
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr int mostPlayedChannels = 4;
    int playedChannels = 2;
    std::vector<float> input, output;
    std::atomic<bool> play { false };
    std::atomic<jack_nframes_t> startFrame { 0 };
    std::atomic<bool> started { false };
    std::atomic<size_t> framesRecorded { 0 };
    std::atomic<bool> disturbed { false };
    jack_port_t* playerPorts[mostPlayedChannels];
    jack_port_t* recorderPorts[2];
    jack_client_t* player;
    jack_client_t* recorder;

    size_t frames() { return input.size() / (size_t) playedChannels; }

    int playCycle (jack_nframes_t length, void*)
    {
        const auto now = jack_last_frame_time (player);

        if (play && ! started)
        {
            startFrame = now;
            started = true;
        }

        for (int c = 0; c < playedChannels; ++c)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (playerPorts[c], length));

            for (jack_nframes_t n = 0; n < length; ++n)
            {
                const auto position = (size_t) (now - startFrame) + n;
                out[n] = started && position < frames() ? input[position * (size_t) playedChannels + (size_t) c] : 0.0f;
            }
        }

        return 0;
    }

    int recordCycle (jack_nframes_t length, void*)
    {
        if (! started)
            return 0;

        const auto first = (size_t) (jack_last_frame_time (recorder) - startFrame);
        const float* in[2] = { static_cast<const float*> (jack_port_get_buffer (recorderPorts[0], length)),
                               static_cast<const float*> (jack_port_get_buffer (recorderPorts[1], length)) };

        for (jack_nframes_t n = 0; n < length; ++n)
        {
            const auto position = first + n;

            if (position < frames())
            {
                output[position * 2] = in[0][n];
                output[position * 2 + 1] = in[1][n];
                ++framesRecorded;
            }
        }

        return 0;
    }

    jack_client_t* open (const char* name)
    {
        jack_status_t status;
        auto* client = jack_client_open (name, JackNoStartServer, &status);

        if (client == nullptr)
            std::fprintf (stderr, "jack_round_trip: cannot open a JACK client (status 0x%x)\n", (unsigned) status);

        return client;
    }
}

int main (int argc, char** argv)
{
    if (argc != 4 && argc != 6 && argc != 7)
    {
        std::fprintf (stderr, "usage: jack_round_trip INPUT.f32 OUTPUT.f32 CLIENT [INPUT_PORT OUTPUT_PORT [PLAYED_CHANNELS]]\n");
        return 2;
    }

    if (argc == 7)
    {
        playedChannels = std::atoi (argv[6]);

        if (playedChannels < 1 || playedChannels > mostPlayedChannels)
        {
            std::fprintf (stderr, "jack_round_trip: PLAYED_CHANNELS is 1 to %d\n", mostPlayedChannels);
            return 2;
        }
    }

    {
        std::ifstream file (argv[1], std::ios::binary | std::ios::ate);
        const auto bytes = (size_t) file.tellg();
        input.resize (bytes / sizeof (float));
        file.seekg (0);
        file.read (reinterpret_cast<char*> (input.data()), (std::streamsize) (input.size() * sizeof (float)));

        if (! file || input.size() < (size_t) playedChannels)
        {
            std::fprintf (stderr, "jack_round_trip: cannot read %s\n", argv[1]);
            return 1;
        }
    }

    output.assign (frames() * 2, 0.0f);
    player = open ("kor_player");
    recorder = open ("kor_recorder");

    if (player == nullptr || recorder == nullptr)
        return 1;

    const std::string target = argv[3];
    const std::string targetInput = argc >= 6 ? argv[4] : "audio_in_";
    const std::string targetOutput = argc >= 6 ? argv[5] : "audio_out_";

    for (int c = 0; c < playedChannels; ++c)
        playerPorts[c] = jack_port_register (player, ("out_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);

    for (int c = 0; c < 2; ++c)
        recorderPorts[c] = jack_port_register (recorder, ("in_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

    jack_set_process_callback (player, playCycle, nullptr);
    jack_set_process_callback (recorder, recordCycle, nullptr);
    jack_set_xrun_callback (recorder, [] (void*)
    {
        if (started)
            disturbed = true;
        return 0;
    }, nullptr);

    if (jack_activate (player) != 0 || jack_activate (recorder) != 0)
    {
        std::fprintf (stderr, "jack_round_trip: cannot activate the clients\n");
        return 1;
    }

    for (int c = 0; c < playedChannels; ++c)
    {
        if (jack_connect (player, jack_port_name (playerPorts[c]), (target + ":" + targetInput + std::to_string (c + 1)).c_str()) != 0)
        {
            std::fprintf (stderr, "jack_round_trip: cannot connect to %s's input %d\n", target.c_str(), c + 1);
            return 1;
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        if (jack_connect (recorder, (target + ":" + targetOutput + std::to_string (c + 1)).c_str(), jack_port_name (recorderPorts[c])) != 0)
        {
            std::fprintf (stderr, "jack_round_trip: cannot connect to %s's outputs\n", target.c_str());
            return 1;
        }
    }

    // Play once the server reports every connection made, and the new graph has run a few
    // cycles (a recording from an unconnected port would be silence, and the comparison fail).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    auto allConnected = []
    {
        for (int c = 0; c < playedChannels; ++c)
            if (jack_port_connected (playerPorts[c]) == 0)
                return false;
        for (int c = 0; c < 2; ++c)
            if (jack_port_connected (recorderPorts[c]) == 0)
                return false;
        return true;
    };

    while (! allConnected() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    play = true;

    while (framesRecorded < frames() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    jack_deactivate (recorder);
    jack_deactivate (player);
    jack_client_close (recorder);
    jack_client_close (player);

    if (disturbed || framesRecorded != frames())
    {
        std::fprintf (stderr, "jack_round_trip: recorded %zu of %zu frames%s\n", framesRecorded.load(), frames(),
                      disturbed ? ", with an xrun on the way" : "");
        return 3;
    }

    std::ofstream file (argv[2], std::ios::binary);
    file.write (reinterpret_cast<const char*> (output.data()), (std::streamsize) (output.size() * sizeof (float)));
    return file ? 0 : 1;
}
