#include "dsp/IIRFilter.h"
#include "tests/dsp/ButterworthTestSupport.h"
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

// Every second-order stage moved from a 1 kHz corner to corners between
// 0.01 Hz and just above half the rate: what it plays is the filter asked for
// wherever the single-precision coefficients it is given play that filter,
// the flat rule of the nearer band edge where they would play something else,
// and never the 1 kHz filter it had before.

// This file's own names, apart from the other files of its test program.
namespace
{
namespace iir_filter_corner_test
{

using namespace FilterTest;
using Complex = std::complex<double>;

namespace
{
    enum class Shape { LowPass, HighPass, AllPass, BandPass, Notch, LowShelf, HighShelf };

    // The analog prototype of a shape as numerator and denominator
    // coefficients of s^2, s and 1 (shelves after the cookbook, A = sqrt (gain)).
    struct Prototype
    {
        double n2, n1, n0, d2, d1, d0;
    };

    Prototype prototypeOf (Shape shape, double q, double gain)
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
    Complex designedResponse (const Prototype& p, double f, double fc, double fs)
    {
        const Complex s (0.0, std::tan (pi * f / fs) / std::tan (pi * fc / fs));
        return (p.n2 * s * s + p.n1 * s + p.n0) / (p.d2 * s * s + p.d1 * s + p.d0);
    }

    constexpr double floatStep = std::numeric_limits<float>::epsilon();

    // Single-precision coefficients b0, b1, b2, a1, a2 (a0 = 1).
    using Floats = std::array<float, 5>;

    Floats floatsOf (const juce::IIRCoefficients& c)
    {
        return { c.coefficients[0], c.coefficients[1], c.coefficients[2], c.coefficients[3], c.coefficients[4] };
    }

    // The response of single-precision coefficients at f, worked out in
    // double precision.
    Complex floatResponse (const Floats& k, double f, double fs)
    {
        const Complex z1 = std::polar (1.0, -2.0 * pi * f / fs);
        return ((double) k[0] + (double) k[1] * z1 + (double) k[2] * z1 * z1)
               / (1.0 + (double) k[3] * z1 + (double) k[4] * z1 * z1);
    }

    // The gain of their denominator alone at f.
    double denominatorGain (const Floats& k, double f, double fs)
    {
        const Complex z1 = std::polar (1.0, -2.0 * pi * f / fs);
        return std::abs (1.0 + (double) k[3] * z1 + (double) k[4] * z1 * z1);
    }

    // How far single-precision coefficients come from the designed filter.
    struct Judgement
    {
        bool stable = false;
        double passBand = 0.0;  // dB off the design at the corner and where it passes (-6 dB or more)
        double excess = 0.0;    // dB above the design's highest gain
        double phase = 0.0;     // degrees off the design at the corner, where it passes there (an all-pass
                                // shows its corner in nothing else)
        double stateGrowth = 0.0;  // the largest gain of 1/A times float epsilon: a direct-form state's rounding
    };

    // passLevel: from where the design counts as passing the signal (half of
    // 1, or of a cutting shelf's own level).
    Judgement judge (const Floats& k, const Prototype& p, double fc, double fs, double passLevel)
    {
        Judgement j;
        const double a1 = k[3], a2 = k[4];
        j.stable = std::isfinite (a1) && std::isfinite (a2) && std::abs (a2) < 1.0 && 1.0 + a1 + a2 > 0.0
                   && 1.0 - a1 + a2 > 0.0;
        if (! j.stable)
            return j;
        // A dense logarithmic grid from well below the corner to half the rate.
        std::vector<double> grid { 0.0, fc, fs / 2.0 };
        const double lowest = std::max (fc / 64.0, fs * 1.0e-9), ratio = std::pow (fs / 2.0 / lowest, 1.0 / 600.0);
        for (double f = lowest; f < fs / 2.0; f *= ratio)
            grid.push_back (f);
        double designPeak = 0.0, playedPeak = 0.0, smallestDenominator = 1.0e9;
        for (double f : grid)
        {
            const Complex designed = designedResponse (p, f, fc, fs), played = floatResponse (k, f, fs);
            designPeak = std::max (designPeak, std::abs (designed));
            playedPeak = std::max (playedPeak, std::abs (played));
            smallestDenominator = std::min (smallestDenominator, denominatorGain (k, f, fs));
            if (std::abs (designed) >= passLevel || (f == fc && std::abs (designed) >= 1.0e-3))
                j.passBand = std::max (j.passBand, std::abs (db (std::abs (played)) - db (std::abs (designed))));
            if (f == fc && std::abs (designed) >= passLevel)
                j.phase = std::abs (std::arg (played / designed)) * 180.0 / pi;
        }
        j.excess = std::max (0.0, db (playedPeak) - db (designPeak));
        j.stateGrowth = floatStep / smallestDenominator;
        return j;
    }

    // Whether a stage must play the design of these coefficients, must take
    // the edge rule, or may do either: 1 dB is the line, with a margin either
    // side of it. A stage running a direct form in single precision also
    // needs a state whose rounding stays below its input.
    enum class Expect { Design, EdgeRule, Either };

    Expect expectation (const Judgement& j, bool directForm)
    {
        if (! j.stable || j.passBand >= 1.2 || j.excess >= 1.2 || j.phase >= 60.0
            || (directForm && j.stateGrowth >= 2.0))
            return Expect::EdgeRule;
        if (j.passBand <= 0.8 && j.excess <= 0.8 && j.phase <= 30.0 && (! directForm || j.stateGrowth <= 0.5))
            return Expect::Design;
        return Expect::Either;
    }

    struct Variant
    {
        const char* name;
        Shape shape;
        double q;
        double gain;       // the shelf's gain
        double bandShare;  // a band boost: 1 + share x band-pass
        double atZero;     // flat gain of the edge rule at 0 Hz and below
        double atNyquist;  // flat gain of the edge rule at half the rate and above
        std::function<std::unique_ptr<FX>()> make;     // at 1 kHz
        std::function<void (FX&, float)> setCorner;
        // The single-precision coefficients the stage is given for a corner.
        std::function<Floats (float corner, double fs)> floats;
        bool directForm = false;  // runs its state in direct form
    };

    template <typename Stage>
    std::function<std::unique_ptr<FX>()> makeIIR (float q, float amount)
    {
        return [q, amount] { return std::make_unique<Stage> (1000.0f, q, amount); };
    }

    std::function<std::unique_ptr<FX>()> makeRBJ (int type, float q)
    {
        return [type, q] { return std::make_unique<RTRBJ> (type, 1000.0f, q); };
    }

    void setIIRCorner (FX& stage, float hz) { stage.setParameter (0, hz); }
    void setRBJCorner (FX& stage, float hz) { static_cast<RTRBJ&> (stage).setFrequency (hz); }

    // The framework's maker of a variant.
    using Maker = juce::IIRCoefficients (*) (double, double, double);
    std::function<Floats (float, double)> framework (Maker make, float q)
    {
        return [make, q] (float corner, double fs) { return floatsOf (make (fs, corner, q)); };
    }

    std::function<Floats (float, double)> frameworkShelf (bool low, float q, float gain)
    {
        return [low, q, gain] (float corner, double fs) {
            return floatsOf (low ? juce::IIRCoefficients::makeLowShelf (fs, corner, q, gain)
                                 : juce::IIRCoefficients::makeHighShelf (fs, corner, q, gain));
        };
    }

    // The cookbook low-pass and high-pass in single precision, w rounded to
    // single precision first.
    std::function<Floats (float, double)> cookbook (bool low, float q)
    {
        return [low, q] (float corner, double fs) {
            const double w = (double) (float) (2.0 * pi * (double) corner / fs);
            const double cosW = std::cos (w), alpha = std::sin (w) / (2.0 * (double) q), n = 1.0 + alpha;
            const double side = low ? 1.0 - cosW : 1.0 + cosW;
            const float outer = (float) (side / 2.0 / n);
            return Floats { outer, (float) ((low ? side : -side) / n), outer, (float) (-2.0 * cosW / n),
                            (float) ((1.0 - alpha) / n) };
        };
    }

    // What the stage plays with these coefficients: the filter, or for the
    // band boost the dry signal plus its share of the band.
    Complex playedResponse (const Variant& v, const Floats& k, double f, double fs)
    {
        const Complex filtered = floatResponse (k, f, fs);
        return v.bandShare > 0.0 ? 1.0 + v.bandShare * filtered : filtered;
    }

    // A probe: a tone on an exact bin of the measuring window, so the tones
    // of one run do not leak into each other.
    struct Probe
    {
        double hz;
        std::vector<double> cosines, sines;  // cos (w n) and sin (w n) over the window
        Complex input;                       // the input's own bin
    };

    // All the probe tones of one corner, played at once after a settling
    // stretch, and the bins that measure them.
    struct ProbeSignal
    {
        ProbeSignal (double fc, double fs)
        {
            window = fs > 100000.0 ? 32768 : 8192;  // bins of about 5.5 Hz
            settle = window / 2;
            const double bin = fs / (double) window;
            std::vector<int> bins;
            const auto add = [&] (double hz) {
                const int k = (int) std::lround (hz / bin);
                if (k < 4 || hz > 0.45 * fs)
                    return;
                for (int other : bins)
                    if (std::abs (other - k) < 2)
                        return;
                bins.push_back (k);
            };
            // Two octaves either side of the corner and the corner itself,
            // then the lowest measurable tone, 1 kHz and the top of the band.
            for (double hz : { fc, fc / 4.0, fc * 4.0, 4.0 * bin, 1000.0, 0.45 * fs })
                add (hz);

            signal.assign (settle + window, 0.0f);
            for (size_t t = 0; t < bins.size(); ++t)
            {
                const double w = 2.0 * pi * bins[t] / (double) window;
                const double phase = 0.7 * (double) t * (double) t;  // keeps the peaks of the sum low
                for (size_t i = 0; i < signal.size(); ++i)
                    signal[i] += (float) (0.1 * std::cos (w * (double) i + phase));
            }
            for (int k : bins)
            {
                Probe p;
                p.hz = k * bin;
                const double w = 2.0 * pi * k / (double) window;
                p.cosines.resize (window);
                p.sines.resize (window);
                for (size_t n = 0; n < window; ++n)
                {
                    p.cosines[n] = std::cos (w * (double) n);
                    p.sines[n] = std::sin (w * (double) n);
                }
                p.input = measure (p, signal);
                probes.push_back (std::move (p));
            }
        }

        Complex measure (const Probe& p, const std::vector<float>& x) const
        {
            double re = 0.0, im = 0.0;
            const float* y = x.data() + settle;
            const double* c = p.cosines.data();
            const double* s = p.sines.data();
            for (size_t n = 0; n < window; ++n)
            {
                re += y[n] * c[n];
                im -= y[n] * s[n];
            }
            return { re, im };
        }

        size_t window = 0, settle = 0;
        std::vector<float> signal;
        std::vector<Probe> probes;
    };

    std::vector<float> cornersFor (double fs)
    {
        const auto nyquist = (float) (fs / 2.0);
        return { 0.01f, 0.5f, 1.0f, 2.0f, 3.0f, 5.0f, 8.0f, 12.0f, 20.0f, 50.0f, 200.0f, 1000.0f, 5000.0f,
                 (float) (fs / 4.0), (float) (0.45 * fs), nyquist - 20.0f, nyquist - 1.0f,
                 std::nextafter (nyquist, 0.0f), nyquist, std::nextafter (nyquist, 2.0f * nyquist) };
    }

    // What the probes heard from one stage at one corner.
    struct Hearing
    {
        bool edgeRule = true;  // the flat gain of the nearer edge at every probe
        bool design = true;    // what the coefficients of the design play, at every probe
        std::string levels;
    };

    Hearing listen (const Variant& v, const ProbeSignal& probe, const std::vector<float>& out, const Floats& k,
                    const Judgement& j, double corner, double fs)
    {
        Hearing h;
        const bool outOfBand = corner >= fs / 2.0;
        h.design = ! outOfBand;
        const double edgeGain = corner < fs / 4.0 ? v.atZero : v.atNyquist;
        const auto prototype = prototypeOf (v.shape, v.q, v.gain);
        std::ostringstream levels;
        for (const auto& p : probe.probes)
        {
            const Complex measured = probe.measure (p, out) / p.input;
            h.edgeRule = h.edgeRule && std::abs (measured - edgeGain) < 1.0e-4;
            levels << "\n  " << p.hz << " Hz: " << db (std::abs (measured)) << " dB at "
                   << std::arg (measured) * 180.0 / pi << " degrees; edge rule " << db (edgeGain) << " dB";
            if (outOfBand)
                continue;
            // The probes' bins hold the tone and a little of the filter's own
            // rounding noise: the coefficients' response within 5 %, or
            // within -60 dB of the input where it is that low; a direct form
            // adds a twentieth of its state's rounding step.
            const Complex expected = playedResponse (v, k, p.hz, fs);
            const Complex designed = designedResponse (prototype, p.hz, corner, fs);
            const double noise = 1.0e-3 + (v.directForm ? 0.05 * j.stateGrowth : 0.0);
            h.design = h.design && std::abs (measured - expected) <= 0.05 * std::abs (expected) + noise;
            levels << "; coefficients " << db (std::abs (expected)) << " dB at " << std::arg (expected) * 180.0 / pi
                   << " degrees; filter designed " << db (std::abs (designed)) << " dB";
        }
        h.levels = levels.str();
        return h;
    }
}

//==============================================================================
TEST (IIRCorners, EveryCornerPlaysTheRequestedFilterOrItsEdgeRule)
{
    using J = juce::IIRCoefficients;
    const Variant variants[] = {
        { "low-pass", Shape::LowPass, 0.7071, 1.0, 0.0, 0.0, 1.0, makeIIR<RT_IIRLowPass> (0.7071f, 1.0f), setIIRCorner,
          framework (&J::makeLowPass, 0.7071f) },
        { "high-pass", Shape::HighPass, 2.0, 1.0, 0.0, 1.0, 0.0, makeIIR<RT_IIRHighPass> (2.0f, 1.0f), setIIRCorner,
          framework (&J::makeHighPass, 2.0f) },
        { "high-pass Q 0.7071", Shape::HighPass, 0.7071, 1.0, 0.0, 1.0, 0.0, makeIIR<RT_IIRHighPass> (0.7071f, 1.0f),
          setIIRCorner, framework (&J::makeHighPass, 0.7071f) },
        { "all-pass", Shape::AllPass, 0.7071, 1.0, 0.0, 1.0, 1.0, makeIIR<RT_IIRAllPass> (0.7071f, 1.0f), setIIRCorner,
          framework (&J::makeAllPass, 0.7071f) },
        { "band-pass", Shape::BandPass, 2.0, 1.0, 0.0, 0.0, 0.0, makeIIR<RT_IIRBand> (2.0f, 1.0f), setIIRCorner,
          framework (&J::makeBandPass, 2.0f) },
        { "notch", Shape::Notch, 2.0, 1.0, 0.0, 1.0, 1.0, makeIIR<RT_IIRBandBoostCut> (2.0f, -1.0f), setIIRCorner,
          framework (&J::makeNotchFilter, 2.0f) },
        { "band boost", Shape::BandPass, 1.0, 1.0, 0.5, 1.0, 1.0, makeIIR<RT_IIRBandBoostCut> (1.0f, 0.5f),
          setIIRCorner, framework (&J::makeBandPass, 1.0f) },
        { "low shelf +12 dB", Shape::LowShelf, 0.7071, 4.0, 0.0, 1.0, 4.0, makeIIR<RT_IIRLowShelf> (0.7071f, 4.0f),
          setIIRCorner, frameworkShelf (true, 0.7071f, 4.0f) },
        { "low shelf -12 dB", Shape::LowShelf, 0.7071, 0.25, 0.0, 1.0, 0.25, makeIIR<RT_IIRLowShelf> (0.7071f, 0.25f),
          setIIRCorner, frameworkShelf (true, 0.7071f, 0.25f) },
        { "high shelf -12 dB", Shape::HighShelf, 0.7071, 0.25, 0.0, 0.25, 1.0,
          makeIIR<RT_IIRHighShelf> (0.7071f, 0.25f), setIIRCorner, frameworkShelf (false, 0.7071f, 0.25f) },
        { "RBJ low-pass", Shape::LowPass, 2.0, 1.0, 0.0, 0.0, 1.0, makeRBJ (RTRBJ::LowPass, 2.0f), setRBJCorner,
          cookbook (true, 2.0f), true },
        { "RBJ high-pass", Shape::HighPass, 0.7071, 1.0, 0.0, 1.0, 0.0, makeRBJ (RTRBJ::HighPass, 0.7071f),
          setRBJCorner, cookbook (false, 0.7071f), true },
    };

    int designs = 0, edgeRules = 0, either = 0;
    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (float corner : cornersFor (fs))
        {
            const ProbeSignal probe (corner, fs);
            for (const auto& v : variants)
            {
                auto stage = v.make();
                prepare (*stage, fs, 1);
                v.setCorner (*stage, corner);
                const bool inBand = (double) corner < fs / 2.0;
                const Floats k = inBand ? v.floats (corner, fs) : Floats {};
                // Judged against the filter designed for the corner, in double
                // precision: where the coefficients play it, the stage must
                // play them; where they play something else, the edge rule.
                const auto j = inBand ? judge (k, prototypeOf (v.shape, v.q, v.gain), corner, fs, 0.5 * std::min (1.0, v.gain))
                                      : Judgement {};
                const auto heard = listen (v, probe, runMono (*stage, probe.signal), k, j, corner, fs);
                const Expect expect = inBand ? expectation (j, v.directForm) : Expect::EdgeRule;
                (expect == Expect::Design ? designs : expect == Expect::EdgeRule ? edgeRules : either)++;
                EXPECT_TRUE (expect == Expect::Design     ? heard.design
                             : expect == Expect::EdgeRule ? heard.edgeRule
                                                          : heard.design || heard.edgeRule)
                    << v.name << " at " << corner << " Hz, " << fs << " Hz rate"
                    << (expect == Expect::Design     ? " (design)"
                        : expect == Expect::EdgeRule ? " (edge rule)"
                                                     : " (design or edge rule)")
                    << "; coefficients " << j.passBand << " dB off the design, " << j.excess << " dB above it, "
                    << j.phase << " degrees at the corner, state rounding " << j.stateGrowth << heard.levels;
            }
        }
    std::cout << designs << " corners must play the design, " << edgeRules << " the edge rule, " << either
              << " may play either" << std::endl;
}

namespace
{
    // Peak level, in dB, of what the stage plays from a full-scale sine
    // starting at rest, over seconds 4 to 8, and the level of the tone itself
    // there (the rest is the filter's own rounding noise).
    struct SineLevels
    {
        double peak, tone;
    };

    SineLevels sineThrough (FX& stage, double hz, double fs)
    {
        const auto start = (size_t) (4.0 * fs), end = (size_t) (8.0 * fs);
        const auto out = runMono (stage, sine (end, hz, fs));
        double peak = 0.0;
        for (size_t i = start; i < end; ++i)
            peak = std::max (peak, (double) std::abs (out[i]));
        return { db (peak), db (toneAmplitude (out, start, end, hz, fs)) };
    }
}

// High-pass corners near 0 Hz (a DC blocker): where the single-precision
// coefficients play the design, the stage cuts as they do; where they cannot,
// it passes the signal unchanged and never rings.
TEST (IIRCorners, LowHighPassCornersCutWhereTheirCoefficientsCan)
{
    struct Row
    {
        float corner;
        double fs;
        double atOneHz, atCorner;  // peak levels the coefficients play, dB
    };
    for (const Row row : { Row { 10.0f, 192000.0, -34.0, -2.4 }, Row { 8.0f, 192000.0, -31.0, -2.5 },
                           Row { 5.0f, 96000.0, -23.4, -3.0 } })
    {
        RT_IIRHighPass stage (row.corner, 0.7071f);
        prepare (stage, row.fs, 1);
        const auto low = sineThrough (stage, 1.0, row.fs);
        stage.reset();
        const auto atCorner = sineThrough (stage, row.corner, row.fs);
        const auto where = (std::ostringstream() << row.corner << " Hz at " << row.fs << " Hz").str();
        EXPECT_NEAR (low.peak, row.atOneHz, 1.0) << where << ", 1 Hz";
        EXPECT_NEAR (atCorner.peak, row.atCorner, 1.0) << where << ", at the corner";
        // The tone at the corner is the design's -3 dB within 1 dB; 1 Hz is
        // well down in the stop band.
        EXPECT_NEAR (atCorner.tone, -3.01, 1.0) << where;
        EXPECT_LT (low.tone, -20.0) << where;
    }

    // 0.5 Hz at 192 kHz: the single-precision coefficients would put a pole
    // on z = 1, so the stage takes the edge rule.
    RT_IIRHighPass stage (0.5f, 0.7071f);
    prepare (stage, 192000.0, 1);
    std::vector<float> signal (192000 * 4, 0.0f);
    for (double hz : { 0.25, 0.5, 1.0, 2.0, 10.0 })
    {
        const auto tone = sine (signal.size(), hz, 192000.0, 0.2);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] += tone[i];
    }
    EXPECT_EQ (runMono (stage, signal), signal);
}

// Narrow notches whose single-precision coefficients put the null beside the
// corner asked for (the corner itself cut by a few dB only): the stage passes
// the signal as the notch's edge rule says, and plays no notch in the wrong
// place.
TEST (IIRCorners, NotchWhoseNullMissesItsCornerPassesTheSignal)
{
    struct Row
    {
        float corner, q;
        double fs;
    };
    for (const Row row : { Row { 13.7048f, 5.0f, 96000.0 }, Row { 69.5157f, 20.0f, 192000.0 } })
    {
        const auto where = (std::ostringstream() << row.corner << " Hz, Q " << row.q << " at " << row.fs << " Hz").str();
        const auto k = floatsOf (juce::IIRCoefficients::makeNotchFilter (row.fs, row.corner, row.q));
        const auto j = judge (k, prototypeOf (Shape::Notch, row.q, 1.0), row.corner, row.fs, 0.5);
        ASSERT_GE (j.passBand, 3.0) << where << ": the coefficients themselves are that far off the design";

        RT_IIRBandBoostCut stage (row.corner, row.q, -1.0f);
        prepare (stage, row.fs, 1);
        std::vector<float> signal ((size_t) row.fs, 0.0f);
        for (double hz : { 0.5 * row.corner, 0.94 * row.corner, (double) row.corner, 2.0 * row.corner, 1000.0 })
        {
            const auto tone = sine (signal.size(), hz, row.fs, 0.2);
            for (size_t i = 0; i < signal.size(); ++i)
                signal[i] += tone[i];
        }
        EXPECT_EQ (runMono (stage, signal), signal) << where;
    }
}

} // namespace iir_filter_corner_test
} // namespace
