#pragma once

// The test tone and its level meter, shared by the JACK tone client and the
// offline reference so both measure in exactly the same way: the meter waits
// for the tone to come back (the first sample above -80 dBFS on any
// channel), lets the program settle, then takes the RMS level of each
// channel over a fixed window. Plain C++, no framework: the JACK client links
// nothing but libjack.

#include <cmath>

namespace sv_test
{
    constexpr int toneChannels = 2;
    constexpr double twoPi = 2.0 * 3.14159265358979323846;

    // A sine on both channels, continuous across blocks.
    class ToneSource
    {
    public:
        ToneSource (double rate, double frequency, double amplitude)
            : step (twoPi * frequency / rate), gain (amplitude)
        {
        }

        void render (float* const* channels, int numSamples)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const float s = (float) (gain * std::sin (phase));
                for (int c = 0; c < toneChannels; ++c)
                    channels[c][i] = s;
                phase += step;
                if (phase > twoPi)
                    phase -= twoPi;
            }
        }

    private:
        double phase = 0.0, step, gain;
    };

    class ToneLevelMeter
    {
    public:
        ToneLevelMeter (double rate, double settleSeconds, double measureSeconds)
            : settleSamples ((long) (rate * settleSeconds)), measureSamples ((long) (rate * measureSeconds))
        {
        }

        // Real-time safe: no allocation, no lock.
        void add (const float* const* channels, int numSamples)
        {
            for (int i = 0; i < numSamples && ! isDone(); ++i)
            {
                if (! arrived)
                {
                    for (int c = 0; c < toneChannels; ++c)
                        arrived = arrived || std::abs (channels[c][i]) > arrivalThreshold;
                    if (! arrived)
                        continue;
                }
                if (sinceArrival++ < settleSamples)
                    continue;
                for (int c = 0; c < toneChannels; ++c)
                    sumOfSquares[c] += (double) channels[c][i] * channels[c][i];
                ++measured;
            }
        }

        bool hasArrived() const noexcept { return arrived; }
        bool isDone() const noexcept { return measured >= measureSamples; }

        double levelDb (int channel) const
        {
            const double meanSquare = sumOfSquares[channel] / (double) (measured > 0 ? measured : 1);
            return 10.0 * std::log10 (meanSquare + 1e-30);
        }

    private:
        static constexpr float arrivalThreshold = 1.0e-4f;
        long settleSamples, measureSamples;
        bool arrived = false;
        long sinceArrival = 0, measured = 0;
        double sumOfSquares[toneChannels] = {};
    };
}
