#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

// Short stereo phrases to play through the product, each cut off at full
// level: every filter rings when such a sound stops, and whatever a stage
// holds at that moment is as loud as it gets.
namespace TestPhrases
{
    // A sung syllable cut off at full voice: a 150 Hz voice (the lowest mud
    // cut's centre) with harmonics up to 5 kHz and breath noise, a 10 ms rise
    // and no fall; the right channel a little different.
    inline juce::AudioBuffer<float> cutOffSyllable (double rate, double seconds)
    {
        constexpr double pi = juce::MathConstants<double>::pi;
        const int n = (int) (rate * seconds);
        juce::AudioBuffer<float> b (2, n);
        uint32_t seed = 1;
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            double v = 0.0;
            for (int h = 1; h * 150.0 < 5000.0; ++h)
                v += std::sin (2.0 * pi * 150.0 * h * t + h) / h;
            seed = seed * 1664525u + 1013904223u;
            const double breath = 0.05 * ((double) (seed >> 8) / (double) (1u << 23) - 1.0);
            const double rise = std::min (1.0, t / 0.01);
            b.setSample (0, i, (float) (rise * (0.25 * v + breath)));
            b.setSample (1, i, (float) (rise * (0.2 * v - breath)));
        }
        return b;
    }

    // A low tone of `hz` at `amplitude` on both channels, with a 10 ms rise.
    inline juce::AudioBuffer<float> cutOffTone (double hz, double amplitude, double rate, double seconds)
    {
        constexpr double pi = juce::MathConstants<double>::pi;
        const int n = (int) (rate * seconds);
        juce::AudioBuffer<float> b (2, n);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const auto s = (float) (std::min (1.0, t / 0.01) * amplitude * std::sin (2.0 * pi * hz * t));
            b.setSample (0, i, s);
            b.setSample (1, i, s);
        }
        return b;
    }
}
