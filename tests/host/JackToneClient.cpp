// A tiny JACK client for the standalone program's end-to-end test: it plays a
// sine on its two outputs ("out_1", "out_2") and measures what comes back on
// its two inputs ("in_1", "in_2"), the way ToneLevel.h describes. It never
// connects anything itself: the test does that with JACK's own tools.
//
//   sv_jack_tone CLIENT_NAME FREQUENCY AMPLITUDE SETTLE_SECONDS MEASURE_SECONDS TIMEOUT_SECONDS
//
// The server is the one JACK_DEFAULT_SERVER names; the client never starts
// one. Prints "ready" once its ports exist, then "level L R" (dBFS) once it
// has measured, and keeps playing until it is told to stop (SIGTERM, SIGINT)
// or the server goes away. Exit codes: 0 stopped after measuring, 1 no tone
// came back in time, 2 usage or no server, 3 the server went away.

#include "tests/host/ToneLevel.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> serverGone { false };

    void requestStop (int) { stopRequested.store (true); }

    struct Client
    {
        jack_port_t* outputs[sv_test::toneChannels] {};
        jack_port_t* inputs[sv_test::toneChannels] {};
        sv_test::ToneSource* tone = nullptr;
        sv_test::ToneLevelMeter* meter = nullptr;
        std::atomic<bool> arrived { false }, measured { false };
    };

    int process (jack_nframes_t frames, void* arg)
    {
        auto& client = *static_cast<Client*> (arg);
        float* out[sv_test::toneChannels];
        const float* in[sv_test::toneChannels];
        for (int c = 0; c < sv_test::toneChannels; ++c)
        {
            out[c] = static_cast<float*> (jack_port_get_buffer (client.outputs[c], frames));
            in[c] = static_cast<const float*> (jack_port_get_buffer (client.inputs[c], frames));
        }
        client.tone->render (out, (int) frames);
        if (! client.measured.load (std::memory_order_relaxed))
        {
            client.meter->add (in, (int) frames);
            client.arrived.store (client.meter->hasArrived(), std::memory_order_relaxed);
            if (client.meter->isDone())
                client.measured.store (true, std::memory_order_release);
        }
        return 0;
    }

    void shutdown (void*) { serverGone.store (true); }
}

int main (int argc, char** argv)
{
    if (argc != 7)
    {
        std::fprintf (stderr, "usage: %s CLIENT_NAME FREQUENCY AMPLITUDE SETTLE MEASURE TIMEOUT\n", argv[0]);
        return 2;
    }
    std::signal (SIGTERM, requestStop);
    std::signal (SIGINT, requestStop);

    jack_status_t status {};
    jack_client_t* jack = jack_client_open (argv[1], JackNoStartServer, &status);
    if (jack == nullptr)
    {
        std::fprintf (stderr, "no JACK server (status 0x%x)\n", (unsigned) status);
        return 2;
    }

    const double rate = jack_get_sample_rate (jack);
    sv_test::ToneSource tone (rate, std::atof (argv[2]), std::atof (argv[3]));
    sv_test::ToneLevelMeter meter (rate, std::atof (argv[4]), std::atof (argv[5]));
    Client client;
    client.tone = &tone;
    client.meter = &meter;
    const char* outputNames[] = { "out_1", "out_2" };
    const char* inputNames[] = { "in_1", "in_2" };
    for (int c = 0; c < sv_test::toneChannels; ++c)
    {
        client.outputs[c] = jack_port_register (jack, outputNames[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        client.inputs[c] = jack_port_register (jack, inputNames[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (client.outputs[c] == nullptr || client.inputs[c] == nullptr)
        {
            std::fprintf (stderr, "cannot register the ports\n");
            jack_client_close (jack);
            return 2;
        }
    }
    jack_set_process_callback (jack, process, &client);
    jack_on_shutdown (jack, shutdown, nullptr);
    if (jack_activate (jack) != 0)
    {
        std::fprintf (stderr, "cannot activate the client\n");
        jack_client_close (jack);
        return 2;
    }
    std::printf ("ready\n");
    std::fflush (stdout);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (std::atof (argv[6]));
    bool reported = false;
    while (! stopRequested.load() && ! serverGone.load())
    {
        if (! reported && client.measured.load (std::memory_order_acquire))
        {
            std::printf ("level %.3f %.3f\n", meter.levelDb (0), meter.levelDb (1));
            std::fflush (stdout);
            reported = true;
        }
        if (! reported && std::chrono::steady_clock::now() > deadline)
        {
            std::printf ("%s\n", client.arrived.load() ? "the tone came back but was not measured in time"
                                                     : "no tone came back");
            std::fflush (stdout);
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    if (serverGone.load())
    {
        std::printf ("server went away\n");
        return 3; // the client is dead with its server; closing it would only wait
    }
    jack_deactivate (jack);
    jack_client_close (jack);
    return reported ? 0 : 1;
}
