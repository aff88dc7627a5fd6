#pragma once

#include <cmath>
#include <complex>
#include <utility>
#include <vector>
#include "dsp/FX.h"

// Helpers shared by the filter tests: running a stage over a long signal in
// blocks, and measuring what comes out.
namespace FilterTest
{
    constexpr double pi = 3.14159265358979323846;

    // Runs `signal` (one vector per channel) through the stage in place, in
    // blocks of `blockSize`.
    inline void runInBlocks (FX& stage, std::vector<std::vector<float>>& signal, size_t blockSize,
                             ScratchBufferPool* pool = nullptr)
    {
        const size_t length = signal.empty() ? 0 : signal[0].size();
        std::vector<float*> ptrs;
        for (auto& ch : signal)
            ptrs.push_back (ch.data());
        for (size_t start = 0; start < length; start += blockSize)
        {
            const size_t n = std::min (blockSize, length - start);
            juce::dsp::AudioBlock<float> block (ptrs.data(), ptrs.size(), start, n);
            RTContext context (block, pool);
            processWithMix (stage, context);
        }
    }

    inline std::vector<float> runMono (FX& stage, std::vector<float> signal, size_t blockSize = 512)
    {
        std::vector<std::vector<float>> channels { std::move (signal) };
        runInBlocks (stage, channels, blockSize);
        return channels[0];
    }

    inline std::vector<float> impulse (size_t length)
    {
        std::vector<float> v (length, 0.0f);
        if (length > 0)
            v[0] = 1.0f;
        return v;
    }

    inline std::vector<float> sine (size_t length, double hz, double sampleRate, double amplitude = 1.0)
    {
        std::vector<float> v (length);
        for (size_t i = 0; i < length; ++i)
            v[i] = (float) (amplitude * std::sin (2.0 * pi * hz * (double) i / sampleRate));
        return v;
    }

    // Deterministic white noise in [-1, 1).
    inline std::vector<float> noise (size_t length, uint32_t seed = 12345)
    {
        std::vector<float> v (length);
        for (auto& x : v)
        {
            seed = seed * 1664525u + 1013904223u;
            x = (float) ((double) (seed >> 8) / (double) (1u << 23) - 1.0);
        }
        return v;
    }

    // Spectrum value of a (decayed) impulse response at `hz`.
    inline std::complex<double> dft (const std::vector<float>& h, double hz, double sampleRate)
    {
        const double w = 2.0 * pi * hz / sampleRate;
        std::complex<double> acc (0.0, 0.0);
        // Phasor recurrence, renormalised now and then.
        const std::complex<double> stepPhasor (std::cos (-w), std::sin (-w));
        std::complex<double> phasor (1.0, 0.0);
        for (size_t n = 0; n < h.size(); ++n)
        {
            acc += (double) h[n] * phasor;
            phasor *= stepPhasor;
            if ((n & 1023) == 1023)
                phasor = std::polar (1.0, -w * (double) (n + 1));
        }
        return acc;
    }

    inline double db (double magnitude) { return 20.0 * std::log10 (std::max (magnitude, 1e-30)); }

    // Cosine and sine weights of the `hz` tone that best fits x[start, end)
    // (least squares over whole-ish periods).
    inline std::pair<double, double> fitTone (const std::vector<float>& x, size_t start, size_t end, double hz,
                                              double sampleRate)
    {
        double c = 0.0, s = 0.0;
        for (size_t i = start; i < end; ++i)
        {
            const double ph = 2.0 * pi * hz * (double) i / sampleRate;
            c += x[i] * std::cos (ph);
            s += x[i] * std::sin (ph);
        }
        const double n = (double) (end - start);
        return { c * 2.0 / n, s * 2.0 / n };
    }

    // Amplitude of the `hz` component of x[start, end).
    inline double toneAmplitude (const std::vector<float>& x, size_t start, size_t end, double hz, double sampleRate)
    {
        const auto [c, s] = fitTone (x, start, end, hz, sampleRate);
        return std::sqrt (c * c + s * s);
    }

    // Largest deviation of x[start, end) from its best-fitting tone at `hz`.
    inline double residualAfterTone (const std::vector<float>& x, size_t start, size_t end, double hz, double sampleRate)
    {
        const auto [c, s] = fitTone (x, start, end, hz, sampleRate);
        double worst = 0.0;
        for (size_t i = start; i < end; ++i)
        {
            const double ph = 2.0 * pi * hz * (double) i / sampleRate;
            worst = std::max (worst, std::abs (x[i] - (c * std::cos (ph) + s * std::sin (ph))));
        }
        return worst;
    }

    inline void prepare (FX& stage, double sampleRate, int channels, int blockSize = 512)
    {
        prepareStage (stage, { sampleRate, (juce::uint32) blockSize, (juce::uint32) channels });
    }
}
