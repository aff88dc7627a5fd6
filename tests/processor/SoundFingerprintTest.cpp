// The product's sound, pinned: fixed inputs rendered through the whole
// processor at fixed settings must keep matching the renders stored in
// data/sound-fingerprints.bin. Only float reordering is allowed: every stored
// sample within -90 dB of full scale, every 100 ms RMS and peak within a
// hundredth of a decibel.
//
// To record the fingerprints again (only when the sound is meant to change),
// run scripts/make-sound-fingerprints.sh.

#include "processor/Processor.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace sound_fingerprint_test
{

namespace
{
    constexpr double rate = 48000.0;
    constexpr int channels = 2;
    constexpr double pi = juce::MathConstants<double>::pi;

   #ifdef NDEBUG
    constexpr double renderSeconds = 10.0;
   #else
    // Unoptimised (sanitizer) builds compare the first second only.
    constexpr double renderSeconds = 1.0;
   #endif
    constexpr int storedSeconds = 10;
    constexpr int totalSamples = (int) rate * storedSeconds;
    constexpr int window = (int) rate / 10;
    constexpr int windows = totalSamples / window;

    // Stored sample excerpts: the start, and a stretch at 5 s where the
    // echoes, the plate tail and the doubler's fades are all under way.
    struct Excerpt { int start, length; };
    constexpr Excerpt excerpts[] = { { 0, 4096 }, { 240000, 2048 } };

    constexpr float sampleTolerance = 3.1622777e-5f;   // -90 dB of full scale
    constexpr double levelTolerance = 0.00115;          // 0.01 dB, relative

    enum Param { Power, Focus, Fat, Doubler, Reverb, Delay, Clarity, DeEss, Gender, InputGain, OutputGain };

    //==========================================================================
    // Inputs, all made here.

    // A gliding harmonic tone with syllable-like movement and breath noise,
    // slightly different on the right.
    juce::AudioBuffer<float> voice()
    {
        juce::AudioBuffer<float> b (channels, totalSamples);
        uint32_t seed = 12345;
        double phase = 0.0;
        for (int i = 0; i < totalSamples; ++i)
        {
            const double t = i / rate;
            const double f0 = 140.0 + 70.0 * std::sin (2.0 * pi * 0.3 * t) + 20.0 * std::sin (2.0 * pi * 5.5 * t);
            phase += f0 / rate;
            double v = 0.0;
            for (int h = 1; h <= 24; ++h)
                v += std::sin (2.0 * pi * phase * h) / (h * h * 0.4 + 0.6) * (h % 5 == 3 ? 2.0 : 1.0);
            const double syllable = std::max (0.0, std::sin (2.0 * pi * 2.2 * t)) * (0.6 + 0.4 * std::sin (2.0 * pi * 0.17 * t));
            seed = seed * 1664525u + 1013904223u;
            const double breath = 0.03 * ((double) (seed >> 8) / (double) (1u << 23) - 1.0);
            // An "s" every 1.3 s: bright noise for the de-esser.
            const double sibilant = std::fmod (t, 1.3) > 1.15 ? 6.0 : 1.0;
            const float s = (float) (0.3 * v * syllable + breath * sibilant);
            b.setSample (0, i, s);
            b.setSample (1, i, s * 0.85f + (float) (0.2 * breath));
        }
        return b;
    }

    // Full-scale impulses: one at the start on both channels, one on the left
    // alone at 4 s.
    juce::AudioBuffer<float> impulse()
    {
        juce::AudioBuffer<float> b (channels, totalSamples);
        b.clear();
        b.setSample (0, 0, 1.0f);
        b.setSample (1, 0, 1.0f);
        b.setSample (0, (int) rate * 4, 1.0f);
        return b;
    }

    // A logarithmic sweep from 20 Hz to 20 kHz, the right channel a little
    // quieter and a quarter turn behind.
    juce::AudioBuffer<float> sweep()
    {
        juce::AudioBuffer<float> b (channels, totalSamples);
        const double f1 = 20.0, f2 = 20000.0, duration = storedSeconds;
        const double k = std::log (f2 / f1);
        for (int i = 0; i < totalSamples; ++i)
        {
            const double t = i / rate;
            const double phase = 2.0 * pi * f1 * duration / k * (std::exp (t / duration * k) - 1.0);
            b.setSample (0, i, (float) (0.5 * std::sin (phase)));
            b.setSample (1, i, (float) (0.4 * std::sin (phase - pi / 2.0)));
        }
        return b;
    }

    //==========================================================================
    // Settings: normalised host values of the eleven parameters, the host's
    // block size, and changes made while the audio runs.

    struct Change
    {
        double atSeconds;
        Param param;
        float value;
    };

    struct Setting
    {
        const char* name;
        int blockSize;
        std::vector<std::pair<Param, float>> values;
        std::vector<Change> changes;
    };

    float gainValue (float dB) { return (dB + 20.0f) / 40.0f; }

    std::vector<Setting> settings()
    {
        std::vector<std::pair<Param, float>> allOne;
        for (int p = Power; p <= DeEss; ++p)
            allOne.emplace_back ((Param) p, 1.0f);

        return {
            { "defaults", 512, {}, {} },
            { "macros-at-1", 512, allOne, {} },
            { "mixed-a", 64,
              { { Power, 0.7f }, { Focus, 0.3f }, { Fat, 0.9f }, { Doubler, 0.5f }, { Reverb, 0.6f },
                { Delay, 0.2f }, { Clarity, 0.8f }, { DeEss, 0.4f }, { Gender, 1.0f },
                { InputGain, gainValue (6.0f) }, { OutputGain, gainValue (-3.0f) } },
              {} },
            { "mixed-b", 128,
              { { Power, 0.2f }, { Focus, 1.0f }, { Fat, 0.0f }, { Doubler, 1.0f }, { Reverb, 0.0f },
                { Delay, 0.8f }, { Clarity, 0.1f }, { DeEss, 1.0f }, { Gender, 0.0f },
                { InputGain, gainValue (-6.0f) }, { OutputGain, gainValue (4.0f) } },
              {} },
            // Automation: the ramped filters glide, sections switch in and out.
            { "mixed-automated", 100,
              { { Power, 0.5f }, { Focus, 0.1f }, { Fat, 0.3f }, { Doubler, 0.3f }, { Reverb, 0.4f },
                { Delay, 0.5f }, { Clarity, 0.2f }, { DeEss, 0.6f } },
              { { 1.5, Clarity, 0.95f }, { 1.5, Focus, 0.9f }, { 2.5, Gender, 1.0f }, { 3.0, Fat, 1.0f },
                { 3.0, Reverb, 0.0f }, { 4.2, Power, 1.0f }, { 5.0, Reverb, 0.8f }, { 5.5, Clarity, 0.0f },
                { 6.0, Gender, 0.0f }, { 6.5, Focus, 0.4f }, { 7.0, Doubler, 0.0f }, { 8.0, Doubler, 0.9f } } },
        };
    }

    struct Input
    {
        const char* name;
        juce::AudioBuffer<float> (*make)();
    };

    const Input inputs[] = { { "voice", voice }, { "impulse", impulse }, { "sweep", sweep } };

    //==========================================================================
    void setParameter (Processor& p, Param param, float value)
    {
        p.getParameters()[(int) param]->setValue (value);
    }

    std::unique_ptr<Processor> makeProcessor (const Setting& s)
    {
        auto p = std::make_unique<Processor>();
        p->setPlayConfigDetails (channels, channels, rate, s.blockSize);
        p->prepareToPlay (rate, s.blockSize);
        for (const auto& [param, value] : s.values)
            setParameter (*p, param, value);
        return p;
    }

    // Runs the input through in host-sized blocks, making the setting's
    // changes at the first block boundary at or after their time.
    juce::AudioBuffer<float> render (Processor& p, const Setting& s, const juce::AudioBuffer<float>& input, int length)
    {
        juce::AudioBuffer<float> out (channels, length);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, 0, input, c, 0, length);
        juce::MidiBuffer midi;
        size_t nextChange = 0;
        for (int start = 0; start < length; start += s.blockSize)
        {
            while (nextChange < s.changes.size() && s.changes[nextChange].atSeconds * rate <= start)
            {
                setParameter (p, s.changes[nextChange].param, s.changes[nextChange].value);
                ++nextChange;
            }
            const int n = std::min (s.blockSize, length - start);
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), channels, start, n);
            p.processBlock (view, midi);
        }
        return out;
    }

    //==========================================================================
    // Fingerprint of one render: RMS and peak of every 100 ms window and
    // channel, and the samples of the excerpts.
    struct Fingerprint
    {
        std::vector<float> rms, peak;   // [window * channels + channel]
        std::vector<float> samples;     // excerpts in order, channel after channel
    };

    Fingerprint fingerprintOf (const juce::AudioBuffer<float>& b)
    {
        Fingerprint f;
        const int available = b.getNumSamples() / window;
        for (int w = 0; w < available; ++w)
            for (int c = 0; c < channels; ++c)
            {
                f.rms.push_back (b.getRMSLevel (c, w * window, window));
                f.peak.push_back (b.getMagnitude (c, w * window, window));
            }
        for (const auto& e : excerpts)
            for (int c = 0; c < channels; ++c)
                for (int i = e.start; i < e.start + e.length; ++i)
                    f.samples.push_back (i < b.getNumSamples() ? b.getSample (c, i) : 0.0f);
        return f;
    }

    size_t excerptValues()
    {
        size_t n = 0;
        for (const auto& e : excerpts)
            n += (size_t) e.length * channels;
        return n;
    }

    // Stored form: for every input and setting in table order, the RMS values,
    // the peaks and the excerpt samples, as little-endian 32-bit floats.
    std::string dataPath() { return std::string (SV_SOURCE_DIR) + "/tests/processor/data/sound-fingerprints.bin"; }

    size_t storedValuesPerRender() { return (size_t) windows * channels * 2 + excerptValues(); }

    struct Job
    {
        std::string name;
        const Input* input;
        Setting setting;
        Fingerprint result;
    };

    std::vector<Job> renderAll (int length)
    {
        std::vector<Job> jobs;
        for (const auto& in : inputs)
            for (const auto& s : settings())
                jobs.push_back ({ std::string (in.name) + "/" + s.name, &in, s, {} });

        std::vector<juce::AudioBuffer<float>> signals;
        for (const auto& in : inputs)
            signals.push_back (in.make());

        // Processors are built and set here; renders with no changes run on
        // worker threads, the automated ones on this thread.
        std::vector<std::unique_ptr<Processor>> processors;
        for (auto& job : jobs)
            processors.push_back (makeProcessor (job.setting));

        auto run = [&] (size_t j) {
            const auto& signal = signals[(size_t) (jobs[j].input - inputs)];
            jobs[j].result = fingerprintOf (render (*processors[j], jobs[j].setting, signal, length));
        };

        const unsigned workers = std::max (1u, std::min (4u, std::thread::hardware_concurrency()));
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> threads;
        for (unsigned w = 0; w < workers; ++w)
            threads.emplace_back ([&] {
                for (size_t j; (j = next.fetch_add (1)) < jobs.size();)
                    if (jobs[j].setting.changes.empty())
                        run (j);
            });
        for (size_t j = 0; j < jobs.size(); ++j)
            if (! jobs[j].setting.changes.empty())
                run (j);
        for (auto& t : threads)
            t.join();
        return jobs;
    }

    void appendFloats (std::vector<float>& to, const std::vector<float>& from) { to.insert (to.end(), from.begin(), from.end()); }
}

TEST (SoundFingerprint, RendersMatchTheStoredSound)
{
    if (const char* out = std::getenv ("SV_WRITE_SOUND_FINGERPRINTS"))
    {
        // Recording mode (scripts/make-sound-fingerprints.sh).
        const auto jobs = renderAll (totalSamples);
        std::vector<float> all;
        for (const auto& job : jobs)
        {
            appendFloats (all, job.result.rms);
            appendFloats (all, job.result.peak);
            appendFloats (all, job.result.samples);
        }
        std::ofstream file (out, std::ios::binary);
        file.write (reinterpret_cast<const char*> (all.data()), (std::streamsize) (all.size() * sizeof (float)));
        ASSERT_TRUE (file.good()) << out;
        GTEST_SKIP() << "fingerprints written to " << out;
    }

    std::ifstream file (dataPath(), std::ios::binary);
    ASSERT_TRUE (file.good()) << dataPath();
    const size_t perRender = storedValuesPerRender();
    const size_t renders = std::size (inputs) * settings().size();
    std::vector<float> stored (perRender * renders);
    file.read (reinterpret_cast<char*> (stored.data()), (std::streamsize) (stored.size() * sizeof (float)));
    ASSERT_EQ ((size_t) file.gcount(), stored.size() * sizeof (float)) << "stored fingerprints have another layout";

    const int length = (int) (rate * renderSeconds);
    const auto jobs = renderAll (length);
    const int comparedWindows = length / window;

    for (size_t j = 0; j < jobs.size(); ++j)
    {
        const auto& job = jobs[j];
        const float* base = stored.data() + j * perRender;
        const float* rms = base;
        const float* peak = rms + windows * channels;
        const float* samples = peak + windows * channels;

        int levelFaults = 0;
        for (int k = 0; k < comparedWindows * channels; ++k)
        {
            for (auto [now, then, what] : { std::tuple { job.result.rms[(size_t) k], rms[k], "RMS" },
                                            std::tuple { job.result.peak[(size_t) k], peak[k], "peak" } })
            {
                const double allowed = sampleTolerance + levelTolerance * std::abs (then);
                if (! (std::abs ((double) now - (double) then) <= allowed) && ++levelFaults <= 3)
                    ADD_FAILURE() << job.name << ": " << what << " of window " << k / channels << " channel " << k % channels
                                  << " is " << now << ", stored " << then;
            }
        }

        int sampleFaults = 0;
        size_t offset = 0;
        for (const auto& e : excerpts)
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < e.length; ++i, ++offset)
                {
                    if (e.start + i >= length)
                        continue;
                    const float now = job.result.samples[offset], then = samples[offset];
                    if (! (std::abs (now - then) <= sampleTolerance) && ++sampleFaults <= 3)
                        ADD_FAILURE() << job.name << ": sample " << e.start + i << " channel " << c << " is " << now
                                      << ", stored " << then;
                }
        }
        EXPECT_EQ (levelFaults + sampleFaults, 0) << job.name;
    }
}

} // namespace sound_fingerprint_test
} // namespace
