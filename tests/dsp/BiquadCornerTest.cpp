#include "dsp/IIRFilter.h"
#include "dsp/RBJFilter.h"
#include "tests/dsp/BiquadChecks.h"
#include "tests/dsp/BiquadTestSupport.h"
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

// The second-order stages near 0 Hz and near half the rate: the corners
// where a stage plays its design form one range, inside which it plays the
// design and adds little noise of its own, and outside which it plays the
// flat rule of the nearer band edge; a corner gliding one way crosses each
// limit of the range once, never flickering between the two.

// This file's own names, apart from the other files of its test program.
namespace
{
namespace biquad_corner_test
{

using namespace FilterTest;
using BiquadTest::Shape;
using Coefficients = std::array<float, 5>;  // b0, b1, b2, a1, a2 as the stage plays them

namespace
{
    // A library stage as these tests see it.
    struct Variant
    {
        const char* name;
        Shape shape;
        Biquad::Shape designShape;
        Biquad::Arithmetic arithmetic;
        double gain;       // a shelf's linear gain
        double atZero;     // flat gain of the rule at 0 Hz and below
        double atNyquist;  // flat gain of the rule at half the rate and above
        std::function<std::unique_ptr<FX> (float q)> make;  // at 1 kHz
        std::function<void (FX&, float)> setCorner;
        std::function<Coefficients (FX&)> coefficients;
    };

    template <typename Stage>
    std::function<std::unique_ptr<FX> (float)> iir (float amount = 1.0f)
    {
        return [amount] (float q) { return std::make_unique<Stage> (1000.0f, q, amount); };
    }

    std::function<std::unique_ptr<FX> (float)> rbj (int type)
    {
        return [type] (float q) { return std::make_unique<RTRBJ> (type, 1000.0f, q); };
    }

    void setIIRCorner (FX& stage, float hz) { stage.setParameter (0, hz); }
    void setRBJCorner (FX& stage, float hz) { static_cast<RTRBJ&> (stage).setFrequency (hz); }

    Coefficients iirCoefficients (FX& stage) { return BiquadChecks::coefficientsOf (stage, Biquad::Arithmetic::transposedForm); }
    Coefficients rbjCoefficients (FX& stage) { return BiquadChecks::coefficientsOf (stage, Biquad::Arithmetic::directForm); }

    std::vector<Variant> variants()
    {
        using B = Biquad::Shape;
        constexpr auto framework = Biquad::Arithmetic::transposedForm;
        constexpr auto direct = Biquad::Arithmetic::directForm;
        return {
            { "low-pass", Shape::LowPass, B::lowPass, framework, 1.0, 0.0, 1.0, iir<RT_IIRLowPass>(), setIIRCorner, iirCoefficients },
            { "high-pass", Shape::HighPass, B::highPass, framework, 1.0, 1.0, 0.0, iir<RT_IIRHighPass>(), setIIRCorner, iirCoefficients },
            { "all-pass", Shape::AllPass, B::allPass, framework, 1.0, 1.0, 1.0, iir<RT_IIRAllPass>(), setIIRCorner, iirCoefficients },
            { "band-pass", Shape::BandPass, B::bandPass, framework, 1.0, 0.0, 0.0, iir<RT_IIRBand>(), setIIRCorner, iirCoefficients },
            { "notch", Shape::Notch, B::notch, framework, 1.0, 1.0, 1.0, iir<RT_IIRBandBoostCut> (-1.0f), setIIRCorner,
              iirCoefficients },
            { "low shelf -12 dB", Shape::LowShelf, B::lowShelf, framework, 0.25, 1.0, 0.25, iir<RT_IIRLowShelf> (0.25f),
              setIIRCorner, iirCoefficients },
            { "low shelf +12 dB", Shape::LowShelf, B::lowShelf, framework, 4.0, 1.0, 4.0, iir<RT_IIRLowShelf> (4.0f),
              setIIRCorner, iirCoefficients },
            { "high shelf -12 dB", Shape::HighShelf, B::highShelf, framework, 0.25, 0.25, 1.0, iir<RT_IIRHighShelf> (0.25f),
              setIIRCorner, iirCoefficients },
            { "high shelf +12 dB", Shape::HighShelf, B::highShelf, framework, 4.0, 4.0, 1.0, iir<RT_IIRHighShelf> (4.0f),
              setIIRCorner, iirCoefficients },
            { "RBJ low-pass", Shape::LowPass, B::lowPass, direct, 1.0, 0.0, 1.0, rbj (RTRBJ::LowPass), setRBJCorner, rbjCoefficients },
            { "RBJ high-pass", Shape::HighPass, B::highPass, direct, 1.0, 1.0, 0.0, rbj (RTRBJ::HighPass), setRBJCorner,
              rbjCoefficients },
        };
    }

    Biquad::Limits limitsOf (const Variant& v, double q, double fs)
    {
        return Biquad::cornerLimits (v.designShape, v.arithmetic, q, v.gain, 1.0, fs);
    }

    // What a block of the stage's output is next to its input: silent, the
    // input times one gain (an edge rule), or filtered.
    enum class Heard { Silent, Flat, Filtered };

    Heard hear (const float* in, const float* out, size_t n)
    {
        double xy = 0.0, xx = 0.0, largest = 0.0, loudest = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            xy += (double) in[i] * out[i];
            xx += (double) in[i] * in[i];
            largest = std::max (largest, (double) std::abs (in[i]));
            loudest = std::max (loudest, (double) std::abs (out[i]));
        }
        // A stop band 100 dB down sounds as silent as silence.
        if (loudest <= 1.0e-5 * largest)
            return Heard::Silent;
        const double gain = xy / xx;
        for (size_t i = 0; i < n; ++i)
            if (std::abs (out[i] - gain * in[i]) > 1.0e-6 * largest)
                return Heard::Filtered;
        return Heard::Flat;
    }
}

//==============================================================================
namespace
{
    // How often a stage changes between silent, flat and filtered while its
    // corner glides one way from 'from' to 'to' over 5 s in 256-sample blocks,
    // under a 200 Hz + 1 kHz signal and a tone at 'halfway' Hz (0: none).
    int switchesOfGlide (FX& stage, const std::function<void (FX&, float)>& setCorner, double fs, double from,
                         double to, double halfway)
    {
        constexpr size_t blockSize = 256;
        prepare (stage, fs, 1, (int) blockSize);
        const auto blocks = (size_t) (5.0 * fs) / blockSize;
        std::vector<float> signal (blockSize * blocks);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = (float) (0.3 * std::sin (2.0 * pi * 200.0 * (double) i / fs)
                                 + 0.3 * std::sin (2.0 * pi * 1000.0 * (double) i / fs)
                                 + 0.3 * std::sin (2.0 * pi * halfway * (double) i / fs));
        std::vector<float> out = signal;
        int switches = 0;
        Heard last = Heard::Filtered;
        for (size_t b = 0; b < blocks; ++b)
        {
            setCorner (stage, (float) (from * std::pow (to / from, (double) b / (double) (blocks - 1))));
            float* channels[] = { out.data() + b * blockSize };
            juce::dsp::AudioBlock<float> view (channels, 1, blockSize);
            RTContext context (view, nullptr);
            processWithMix (stage, context);
            const Heard heard = hear (signal.data() + b * blockSize, out.data() + b * blockSize, blockSize);
            if (b > 0 && heard != last)
                ++switches;
            last = heard;
        }
        return switches;
    }
}

// A corner glided one way over 5 s in 256-sample blocks under a 200 Hz +
// 1 kHz signal (and, across a limit, a tone where the glide is halfway):
// each block is silent, flat or filtered, and the stage changes between them
// at most once for each limit it crosses.
TEST (BiquadCorners, AGlidingCornerSwitchesOnceAtEachLimitItCrosses)
{
    const auto all = variants();
    const auto named = [&all] (const std::string& name) {
        for (const auto& v : all)
            if (name == v.name)
                return v;
        return all.front();
    };
    struct Row
    {
        std::string variant;
        float q;
        double fs;
        double from, to;  // Hz, or shares of the limit's distance from its edge when 'acrossLimit'
        int switches;     // at most
        bool acrossLimit = false;
        bool nearNyquist = false;
    };
    std::vector<Row> rows = {
        // Glides that used to flicker between the design and the edge rule.
        { "high-pass", 0.7071f, 192000.0, 20.0, 5.0, 1 },
        { "high-pass", 0.7071f, 48000.0, 10.0, 1.0, 1 },
        { "low-pass", 0.7071f, 48000.0, 8.0, 1.5, 1 },
        { "all-pass", 0.7071f, 192000.0, 30.0, 5.0, 1 },
        { "low shelf -12 dB", 0.7071f, 192000.0, 40.0, 2.0, 1 },
        { "RBJ high-pass", 0.7071f, 192000.0, 20.0, 5.0, 1 },
        { "RBJ high-pass", 0.7071f, 48000.0, 40.0, 2.0, 1 },
        // No limit on the way.
        { "high-pass", 0.7071f, 48000.0, 400.0, 100.0, 0 },
    };
    // Every stage across its own lowest limit, and some across the highest:
    // exactly one switch.
    for (const auto& v : all)
        rows.push_back ({ v.name, 0.7071f, v.shape == Shape::LowPass ? 48000.0 : 192000.0, 4.0, 0.25, 1, true });
    for (const char* name : { "low-pass", "band-pass", "RBJ high-pass", "high shelf +12 dB" })
        rows.push_back ({ name, 2.0f, 48000.0, 4.0, 0.25, 1, true, true });

    for (const auto& row : rows)
    {
        const auto v = named (row.variant);
        double from = row.from, to = row.to;
        if (row.acrossLimit)
        {
            const auto limits = limitsOf (v, row.q, row.fs);
            const double distance = row.nearNyquist ? 0.5 - limits.highest : limits.lowest;
            const auto at = [&] (double times) { return (row.nearNyquist ? 0.5 - distance * times : distance * times) * row.fs; };
            from = at (row.from);
            to = at (row.to);
        }
        auto stage = v.make (row.q);
        const int switches = switchesOfGlide (*stage, v.setCorner, row.fs, from, to,
                                              row.acrossLimit ? std::sqrt (from * to) : 0.0);
        EXPECT_LE (switches, row.switches) << v.name << " Q " << row.q << " at " << row.fs << " Hz from " << from
                                           << " Hz to " << to << " Hz";
        if (row.acrossLimit)
        {
            EXPECT_EQ (switches, 1) << v.name << " across its " << (row.nearNyquist ? "highest" : "lowest") << " limit";
        }
    }

    // The band boost/cut of a -0.75 amount, Q 5, from 200 Hz to 20 Hz at 192 kHz.
    RT_IIRBandBoostCut boostCut (200.0f, 5.0f, -0.75f);
    const int switches = switchesOfGlide (boostCut, setIIRCorner, 192000.0, 200.0, 20.0, 0.0);
    EXPECT_LE (switches, 1) << "band boost/cut -0.75, Q 5, 200 Hz to 20 Hz at 192 kHz";
}

//==============================================================================
namespace
{
    // Exact-bin probe tones around a corner (two octaves either side, or the
    // same distances from half the rate near it), played at once.
    struct Probes
    {
        Probes (double share, double fs)
        {
            const double bin = fs / (double) window;
            const double distance = share < 0.25 ? share : 0.5 - share;
            for (const double times : { 0.25, 0.5, 1.0, 2.0, 4.0 })
            {
                const double at = (share < 0.25 ? distance * times : 0.5 - distance * times) * fs;
                const auto k = (size_t) std::lround (at / bin);
                if (k >= 2 && k < window / 2 && std::find (bins.begin(), bins.end(), k) == bins.end())
                    bins.push_back (k);
            }
            signal.assign (settle + window, 0.0f);
            for (size_t t = 0; t < bins.size(); ++t)
                for (size_t n = 0; n < signal.size(); ++n)
                    signal[n] += (float) (0.1 * std::cos (2.0 * pi * (double) bins[t] * (double) n / (double) window
                                                          + 0.7 * (double) (t * t)));
        }

        // The response at each probe: output over input in its bin.
        std::complex<double> response (const std::vector<float>& out, size_t k) const
        {
            return bin (out, k) / bin (signal, k);
        }

        // The window starts on a whole number of windows, so bin k's phase
        // at sample settle + n is that of k n.
        std::complex<double> bin (const std::vector<float>& x, size_t k) const
        {
            static const auto turns = [] {
                std::vector<std::complex<double>> t (window);
                for (size_t j = 0; j < window; ++j)
                    t[j] = std::polar (1.0, -2.0 * pi * (double) j / (double) window);
                return t;
            }();
            std::complex<double> sum;
            for (size_t n = 0; n < window; ++n)
                sum += (double) x[settle + n] * turns[(k * n) % window];
            return sum;
        }

        static constexpr size_t window = 16384, settle = 49152;
        std::vector<size_t> bins;
        std::vector<float> signal;
    };

    // How far the last 8192 samples of 'out' lie from 'exact', in dB re full
    // scale: the mean of the difference, or its RMS.
    double errorOfTail (const std::vector<float>& out, const std::vector<double>& exact, bool mean)
    {
        double sum = 0.0, squares = 0.0;
        const size_t from = out.size() - 8192;
        for (size_t n = from; n < out.size(); ++n)
        {
            const double e = out[n] - exact[n];
            sum += e;
            squares += e * e;
        }
        const double n = (double) (out.size() - from);
        return db (mean ? std::abs (sum / n) : std::sqrt (squares / n));
    }
}

// A grid of corners on both sides of each limit, at 48 and 192 kHz. Inside:
// the stage plays the design, and its arithmetic passes every check of a
// plain failure (a tone off the design, an error near a program or a
// constant input). Outside: the flat rule of the edge, exactly. Debug and
// sanitizer builds play the 48 kHz rows at Q 0.7071 only.
TEST (BiquadCorners, InsideTheLimitsTheDesignPlaysCleanlyOutsideTheEdgeRule)
{
#ifdef NDEBUG
    const std::vector<float> qs { 0.7071f, 3.0f };
    const std::vector<double> rates { 48000.0, 192000.0 };
#else
    const std::vector<float> qs { 0.7071f };
    const std::vector<double> rates { 48000.0 };
#endif
    size_t inside = 0, outside = 0;
    for (const auto& v : variants())
        for (const float q : qs)
            for (const double fs : rates)
            {
                const auto limits = limitsOf (v, q, fs);
                ASSERT_FALSE (limits.empty) << v.name;
                const double low = limits.lowest, high = 0.5 - limits.highest;
                for (const double share : { low * 1.03, low / 1.03, 0.5 - high * 1.03, 0.5 - high / 1.03 })
                {
                    const auto corner = (float) (share * fs);
                    const double played = (double) corner / fs;
                    const auto where = (std::ostringstream() << v.name << " Q " << q << " at " << corner << " Hz, "
                                                             << fs << " Hz rate (limits " << limits.lowest * fs
                                                             << " Hz, " << limits.highest * fs << " Hz)")
                                           .str();
                    auto stage = v.make (q);
                    prepare (*stage, fs, 1);
                    v.setCorner (*stage, corner);

                    if (! limits.takes (played))
                    {
                        ++outside;
                        const Probes probes (played, fs);
                        const auto out = runMono (*stage, probes.signal);
                        const double gain = limits.isBelow (played) ? v.atZero : v.atNyquist;
                        for (size_t n = 0; n < out.size(); ++n)
                            ASSERT_NEAR (out[n], gain * probes.signal[n], 1.0e-12 + 1.0e-7 * std::abs (probes.signal[n]))
                                << where << ", sample " << n;
                        continue;
                    }

                    ++inside;
                    runMono (*stage, std::vector<float> (16, 0.0f));  // installs the new corner's coefficients
                    const BiquadChecks::Setting setting { v.designShape, v.arithmetic, q, (float) v.gain, corner, fs };
                    const auto k = v.coefficients (*stage);
                    EXPECT_EQ (k, BiquadChecks::playedOf (setting)) << where << ": the stage plays the design";
                    const auto verdict = BiquadChecks::judge (setting, k, BiquadChecks::playerOf (*stage));
                    EXPECT_TRUE (verdict.passes()) << where << ": check " << BiquadChecks::nameOf (verdict.failed) << ", "
                                                   << verdict.detail;
                }
            }
    EXPECT_EQ (inside, outside);
    EXPECT_EQ (inside, variants().size() * qs.size() * rates.size() * 2);
}

// The corners people use, which single precision plays well: each stage
// takes the design and passes every check. And settings where it plainly
// fails: the checks see the fault in the plain arithmetic, and the stage
// plays its edge rule instead (or, if it takes the design, passes them).
// Debug and sanitizer builds see only which settings each stage takes.
TEST (BiquadCorners, TakesWhatSinglePrecisionPlaysWellRefusesWhereItPlainlyFails)
{
    using B = Biquad::Shape;
    constexpr auto framework = Biquad::Arithmetic::transposedForm;
    constexpr auto direct = Biquad::Arithmetic::directForm;
    struct Row
    {
        BiquadChecks::Setting setting;
        float amount;  // the stage's third setting: a shelf's gain, the notch's -1
        bool plainFails;
    };
    const Row rows[] = {
        { { B::highPass, framework, 0.7071f, 1.0f, 20.0f, 44100.0 }, 1.0f, false },
        { { B::highPass, framework, 0.7071f, 1.0f, 20.0f, 48000.0 }, 1.0f, false },
        { { B::highPass, framework, 0.7071f, 1.0f, 80.0f, 192000.0 }, 1.0f, false },
        { { B::highPass, framework, 2.0f, 1.0f, 40.0f, 48000.0 }, 1.0f, false },
        { { B::lowPass, framework, 0.7071f, 1.0f, 40.0f, 48000.0 }, 1.0f, false },
        { { B::lowPass, framework, 0.7071f, 1.0f, 80.0f, 192000.0 }, 1.0f, false },
        { { B::lowShelf, framework, 0.7071f, 0.25f, 30.0f, 48000.0 }, 0.25f, false },
        { { B::lowShelf, framework, 0.7071f, 4.0f, 100.0f, 48000.0 }, 4.0f, false },
        { { B::notch, framework, 0.7071f, 1.0f, 50.0f, 48000.0 }, -1.0f, false },
        { { B::notch, framework, 0.7071f, 1.0f, 60.0f, 96000.0 }, -1.0f, false },
        { { B::highPass, direct, 0.7071f, 1.0f, 25.0f, 48000.0 }, 1.0f, false },
        { { B::lowPass, direct, 0.7071f, 1.0f, 20.0f, 48000.0 }, 1.0f, false },
        // Near half the rate, and the shapes the rows above leave out.
        { { B::lowPass, framework, 0.7071f, 1.0f, 20000.0f, 44100.0 }, 1.0f, false },
        { { B::highPass, framework, 2.0f, 1.0f, 18000.0f, 48000.0 }, 1.0f, false },
        { { B::bandPass, framework, 2.0f, 1.0f, 60.0f, 48000.0 }, 1.0f, false },
        { { B::allPass, framework, 0.7071f, 1.0f, 100.0f, 96000.0 }, 1.0f, false },
        { { B::highShelf, framework, 0.7071f, 2.0f, 10000.0f, 48000.0 }, 2.0f, false },
        { { B::highShelf, framework, 0.7071f, 0.25f, 60.0f, 48000.0 }, 0.25f, false },
        { { B::lowPass, direct, 2.0f, 1.0f, 21000.0f, 44100.0 }, 1.0f, false },
        // Where it plainly fails: 2.6 dB off the design in the pass band; a
        // program's noise 13 dB below it; a DC input turned into noise.
        { { B::highPass, framework, 2.0f, 1.0f, 10.0f, 192000.0 }, 1.0f, true },
        { { B::lowShelf, framework, 0.7071f, 4.0f, 30.0f, 192000.0 }, 4.0f, true },
        { { B::highPass, direct, 0.636f, 1.0f, 11.6f, 192000.0 }, 1.0f, true },
    };
    for (const auto& row : rows)
    {
        const auto& s = row.setting;
        const auto where = s.describe();
        const auto stage = BiquadChecks::stageOf (s, row.amount);
        const auto k = BiquadChecks::coefficientsOf (*stage, s.arithmetic);
        const bool taken = k == BiquadChecks::playedOf (s);

        if (! row.plainFails)
        {
            EXPECT_TRUE (taken) << where << " is taken";
        }
#ifdef NDEBUG  // the checks play seconds of sound: release builds only
        const auto plain = BiquadChecks::judgePlain (s);
        EXPECT_EQ (! plain.passes(), row.plainFails) << where << ": " << plain.detail;
        if (taken)
        {
            const auto verdict = BiquadChecks::judge (s, k, BiquadChecks::playerOf (*stage));
            EXPECT_TRUE (verdict.passes()) << where << ": check " << BiquadChecks::nameOf (verdict.failed) << ", "
                                           << verdict.detail;
        }
#endif
        if (! taken)
        {
            // The edge rule below the range passes each of these faults
            // unchanged (the RBJ stage adds its denormal guard of 1e-20).
            const auto signal = sine (4096, 1000.0, s.sampleRate, 0.5);
            const auto out = runMono (*stage, signal);
            for (size_t n = 0; n < signal.size(); ++n)
                ASSERT_NEAR (out[n], signal[n], 1.0e-12) << where << " plays its edge rule, sample " << n;
        }
    }
}

// Each range ends where plain failure begins, not far beyond it. The table
// holds, from the sweep that set the thresholds (1/24-octave steps), the
// lowest corner from which every corner up to a quarter of the rate passes
// every check in the plain arithmetic, and the smallest distance from half
// the rate from which every one out to a quarter does. The stage takes the
// corner 1.5 times as far from each edge (shelves, whose failures scatter
// with their gain more than one set of thresholds can follow: 1.6 times).
TEST (BiquadCorners, EachRangeReachesWhereFailureEnds)
{
    using B = Biquad::Shape;
    constexpr auto framework = Biquad::Arithmetic::transposedForm;
    constexpr auto direct = Biquad::Arithmetic::directForm;
    struct Row
    {
        B shape;
        Biquad::Arithmetic arithmetic;
        float q, gain;
        double fs, passesFrom, passesToWithin;  // Hz
    };
    const Row rows[] = {
        { B::lowPass, framework, 0.7071f, 1.0f, 48000.0, 10.44, 5.69 },
        { B::lowPass, framework, 0.7071f, 1.0f, 192000.0, 41.76, 22.77 },
        { B::lowPass, framework, 2.0f, 1.0f, 48000.0, 10.44, 6.97 },
        { B::lowPass, framework, 2.0f, 1.0f, 192000.0, 140.47, 27.88 },
        { B::highPass, framework, 0.7071f, 1.0f, 48000.0, 5.69, 5.69 },
        { B::highPass, framework, 0.7071f, 1.0f, 192000.0, 27.87, 22.77 },
        { B::highPass, framework, 2.0f, 1.0f, 48000.0, 6.03, 6.97 },
        { B::highPass, framework, 2.0f, 1.0f, 192000.0, 118.12, 27.88 },
        { B::bandPass, framework, 0.7071f, 1.0f, 48000.0, 5.07, 5.69 },
        { B::bandPass, framework, 0.7071f, 1.0f, 192000.0, 27.87, 22.77 },
        { B::bandPass, framework, 2.0f, 1.0f, 48000.0, 6.03, 6.97 },
        { B::bandPass, framework, 2.0f, 1.0f, 192000.0, 55.74, 27.88 },
        { B::notch, framework, 0.7071f, 1.0f, 48000.0, 18.60, 16.10 },
        { B::notch, framework, 0.7071f, 1.0f, 192000.0, 74.41, 64.41 },
        { B::notch, framework, 2.0f, 1.0f, 48000.0, 27.08, 25.56 },
        { B::notch, framework, 2.0f, 1.0f, 192000.0, 108.31, 102.23 },
        { B::allPass, framework, 0.7071f, 1.0f, 48000.0, 8.05, 2.77 },
        { B::allPass, framework, 0.7071f, 1.0f, 192000.0, 66.29, 11.06 },
        { B::allPass, framework, 2.0f, 1.0f, 48000.0, 6.97, 3.91 },
        { B::allPass, framework, 2.0f, 1.0f, 192000.0, 118.12, 15.64 },
        { B::lowShelf, framework, 0.7071f, 0.25f, 48000.0, 9.30, 9.04 },
        { B::lowShelf, framework, 0.7071f, 0.25f, 192000.0, 46.88, 36.15 },
        { B::lowShelf, framework, 0.7071f, 4.0f, 48000.0, 20.29, 9.04 },
        { B::lowShelf, framework, 0.7071f, 4.0f, 192000.0, 144.58, 36.15 },
        { B::highShelf, framework, 0.7071f, 0.25f, 48000.0, 10.75, 9.04 },
        { B::highShelf, framework, 0.7071f, 0.25f, 192000.0, 44.24, 36.15 },
        { B::highShelf, framework, 0.7071f, 4.0f, 48000.0, 13.54, 9.04 },
        { B::highShelf, framework, 0.7071f, 4.0f, 192000.0, 102.24, 36.15 },
        { B::lowPass, direct, 0.7071f, 1.0f, 48000.0, 6.21, 4.65 },
        { B::lowPass, direct, 0.7071f, 1.0f, 192000.0, 27.87, 18.60 },
        { B::lowPass, direct, 2.0f, 1.0f, 48000.0, 6.58, 6.97 },
        { B::lowPass, direct, 2.0f, 1.0f, 192000.0, 140.47, 27.88 },
        { B::highPass, direct, 0.7071f, 1.0f, 48000.0, 8.29, 4.79 },
        { B::highPass, direct, 0.7071f, 1.0f, 192000.0, 59.06, 19.15 },
        { B::highPass, direct, 2.0f, 1.0f, 48000.0, 8.53, 6.97 },
        { B::highPass, direct, 2.0f, 1.0f, 192000.0, 128.81, 27.88 },
    };
    for (const auto& row : rows)
    {
        const bool shelf = row.shape == B::lowShelf || row.shape == B::highShelf;
        const double times = shelf ? 1.6 : 1.5;
        for (const double corner : { times * row.passesFrom, row.fs / 2.0 - times * row.passesToWithin })
        {
            const BiquadChecks::Setting s { row.shape, row.arithmetic, row.q, row.gain, (float) corner, row.fs };
            const auto stage = BiquadChecks::stageOf (s, row.shape == B::notch ? -1.0f : row.gain);
            EXPECT_EQ (BiquadChecks::coefficientsOf (*stage, s.arithmetic), BiquadChecks::playedOf (s))
                << s.describe() << " is taken";
        }
    }
}

// A band boost raises the band-pass's own noise with the band: the range of
// a boost of 4 or 30 is narrower than the band-pass's, and inside it the
// boosted noise still stays 40 dB below a full-scale input. Between the two
// limits the stage plays the dry signal.
TEST (BiquadCorners, ABoostRaisesItsOwnNoiseAndNarrowsItsRange)
{
    constexpr double fs = 48000.0;
    constexpr float q = 2.0f;
    const auto plain = Biquad::cornerLimits (Biquad::Shape::bandPass, Biquad::Arithmetic::transposedForm, q, 1.0, 1.0, fs);
    for (const float amount : { 4.0f, 30.0f })
    {
        const auto raised = Biquad::cornerLimits (Biquad::Shape::bandPass, Biquad::Arithmetic::transposedForm, q, 1.0, amount, fs);
        ASSERT_GT (raised.lowest, plain.lowest * 1.1) << amount;

        const auto between = (float) (std::sqrt (plain.lowest * raised.lowest) * fs);
        RT_IIRBandBoostCut dry (between, q, amount);
        prepare (dry, fs, 1);
        const auto signal = sine (20000, 3.0 * between, fs, 0.5);
        EXPECT_EQ (runMono (dry, signal), signal) << "boost " << amount << " at " << between << " Hz";

        const auto corner = (float) (raised.lowest * 1.03 * fs);
        RT_IIRBandBoostCut boost (corner, q, amount);
        prepare (boost, fs, 1);
        const auto k = iirCoefficients (boost);
        for (const auto& input : { std::vector<float> (40000, 1.0f), sine (40000, corner, fs) })
        {
            boost.reset();
            auto exact = BiquadChecks::playExact ({ k[0], k[1], k[2], k[3], k[4] }, input);
            for (size_t n = 0; n < input.size(); ++n)
                exact[n] = input[n] + amount * exact[n];
            EXPECT_LE (errorOfTail (runMono (boost, input), exact, false), -40.0)
                << "boost " << amount << " at " << corner << " Hz";
        }
    }
}

//==============================================================================
// High-pass corners near 0 Hz (a DC blocker): below its lowest limit the
// stage passes the signal unchanged; from the limit on it cuts as designed,
// with its own noise well below the tone.
TEST (BiquadCorners, HighPassNearZeroCutsFromItsLimitAndPassesBelowIt)
{
    // The corners that once played through coefficients whose own rounding
    // noise reached -31 dB of the input: now below the limit.
    struct Row
    {
        float corner;
        double fs;
    };
    for (const Row row : { Row { 10.0f, 192000.0 }, Row { 8.0f, 192000.0 }, Row { 5.0f, 96000.0 }, Row { 0.5f, 192000.0 } })
    {
        RT_IIRHighPass stage (row.corner, 0.7071f);
        prepare (stage, row.fs, 1);
        std::vector<float> signal ((size_t) row.fs * 2, 0.25f);  // DC
        for (const double hz : { 0.5 * row.corner, (double) row.corner, 2.0 * row.corner, 1000.0 })
        {
            const auto tone = sine (signal.size(), hz, row.fs, 0.15);
            for (size_t i = 0; i < signal.size(); ++i)
                signal[i] += tone[i];
        }
        EXPECT_EQ (runMono (stage, signal), signal) << row.corner << " Hz at " << row.fs << " Hz";
    }

    for (const double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto limits = Biquad::cornerLimits (Biquad::Shape::highPass, Biquad::Arithmetic::transposedForm, 0.7071, 1.0, 1.0, fs);
        const auto corner = (float) (limits.lowest * fs * 1.05);
        RT_IIRHighPass stage (corner, 0.7071f);
        prepare (stage, fs, 1);
        const auto length = (size_t) (2.0 * fs);
        const auto atCorner = runMono (stage, sine (length, corner, fs));
        EXPECT_NEAR (db (toneAmplitude (atCorner, length / 2, length, corner, fs)), -3.01, 0.2) << corner << " Hz at " << fs;
        EXPECT_LT (residualAfterTone (atCorner, length / 2, length, corner, fs), 0.01) << corner << " Hz at " << fs;
        stage.reset();
        // Two octaves down, -24 dB within the 1 dB a tone may stray.
        const auto below = runMono (stage, sine (length, corner / 4.0, fs));
        EXPECT_NEAR (db (toneAmplitude (below, length / 2, length, corner / 4.0, fs)), db (1.0 / std::sqrt (257.0)), 1.0)
            << corner << " Hz at " << fs;
        stage.reset();
        std::vector<float> dc (length, 1.0f);
        const auto blocked = runMono (stage, dc);
        // What DC is left lies 20 dB or more below it, as for any constant.
        EXPECT_LT (std::abs (blocked.back()), 0.1) << corner << " Hz at " << fs << ": DC is blocked";
    }
}

// Narrow notches whose single-precision coefficients put the null beside the
// corner asked for: the stage passes the signal as the notch's edge rule
// says, and plays no notch in the wrong place.
TEST (BiquadCorners, NotchWhoseNullMissesItsCornerPassesTheSignal)
{
    struct Row
    {
        float corner, q;
        double fs;
    };
    for (const Row row : { Row { 13.7048f, 5.0f, 96000.0 }, Row { 69.5157f, 20.0f, 192000.0 } })
    {
        const auto where = (std::ostringstream() << row.corner << " Hz, Q " << row.q << " at " << row.fs << " Hz").str();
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

} // namespace biquad_corner_test
} // namespace
