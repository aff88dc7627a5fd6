#pragma once

#include "tests/dsp/ButterworthTestSupport.h"
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

// Helpers shared by the tests of the second-order stages: the analog
// prototypes their designs come from, and stereo signals run in place or
// from an input block into an output block.
namespace BiquadTest
{
    using FilterTest::pi;

    enum class Shape { LowPass, HighPass, AllPass, BandPass, Notch, LowShelf, HighShelf };

    // The analog prototype of a shape as numerator and denominator
    // coefficients of s^2, s and 1 (shelves after the cookbook, A = sqrt (gain)).
    struct Prototype
    {
        double n2, n1, n0, d2, d1, d0;
    };

    inline Prototype prototypeOf (Shape shape, double q, double gain = 1.0)
    {
        const double a = std::sqrt (gain), r = std::sqrt (a);
        switch (shape)
        {
            case Shape::LowPass: return { 0.0, 0.0, 1.0, 1.0, 1.0 / q, 1.0 };
            case Shape::HighPass: return { 1.0, 0.0, 0.0, 1.0, 1.0 / q, 1.0 };
            case Shape::AllPass: return { 1.0, -1.0 / q, 1.0, 1.0, 1.0 / q, 1.0 };
            case Shape::BandPass: return { 0.0, 1.0 / q, 0.0, 1.0, 1.0 / q, 1.0 };
            case Shape::Notch: return { 1.0, 0.0, 1.0, 1.0, 1.0 / q, 1.0 };
            case Shape::LowShelf: return { a, a * r / q, a * a, a, r / q, 1.0 };
            case Shape::HighShelf: return { a * a, a * r / q, a, 1.0, r / q, a };
        }
        return {};
    }

    // The digital filter the bilinear transform (corner prewarped) makes of
    // the prototype, evaluated in double precision: at f its response is the
    // prototype's at s = jW, W = tan (pi f / fs) / tan (pi fc / fs).
    inline std::complex<double> designedResponse (const Prototype& p, double f, double fc, double fs)
    {
        const std::complex<double> s (0.0, std::tan (pi * f / fs) / std::tan (pi * fc / fs));
        return (p.n2 * s * s + p.n1 * s + p.n0) / (p.d2 * s * s + p.d1 * s + p.d0);
    }

    inline double designedMagnitude (Shape shape, double q, double f, double fc, double fs, double gain = 1.0)
    {
        return std::abs (designedResponse (prototypeOf (shape, q, gain), f, fc, fs));
    }

    // A stereo signal of two different noises, and the block that views it.
    struct Stereo
    {
        explicit Stereo (size_t length) : data { FilterTest::noise (length, 7), FilterTest::noise (length, 99) } { point(); }
        Stereo (const Stereo& other) : data (other.data) { point(); }
        void point()
        {
            for (auto& ch : data)
                pointers.push_back (ch.data());
        }
        juce::dsp::AudioBlock<float> block() { return { pointers.data(), pointers.size(), data[0].size() }; }

        std::vector<std::vector<float>> data;
        std::vector<float*> pointers;
    };

    // Output of the stage on `input`, processed in place in blocks.
    inline Stereo runInPlace (FX& stage, const Stereo& input, size_t blockSize)
    {
        Stereo audio = input;
        FilterTest::runInBlocks (stage, audio.data, blockSize);
        return audio;
    }

    // Output of the stage on `input`, through the non-replacing path in blocks.
    inline Stereo runNonReplacing (FX& stage, Stereo& input, size_t blockSize)
    {
        Stereo output (input.data[0].size());
        const size_t length = input.data[0].size();
        for (size_t start = 0; start < length; start += blockSize)
        {
            const size_t n = std::min (blockSize, length - start);
            auto out = output.block().getSubBlock (start, n);
            processNonReplacingWithMix (stage, input.block().getSubBlock (start, n), out, nullptr);
        }
        return output;
    }

    inline std::vector<float> impulseResponse (FX& stage) { return FilterTest::runMono (stage, FilterTest::impulse (16384)); }

    inline double magnitudeAt (const std::vector<float>& h, double f, double fs)
    {
        return std::abs (FilterTest::dft (h, f, fs));
    }
}
