#include "dsp/IIRFilter.h"
#include "dsp/RBJFilter.h"
#include "tests/dsp/BiquadChecks.h"
#include "tests/dsp/BiquadTestSupport.h"
#include "tests/dsp/reference/BiquadFaultLines.h"
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

// The second-order stages near 0 Hz and near half the rate: inside one range
// of corners a stage plays its design in single precision; beyond it the same
// design in double precision, so that every corner between 0 Hz and half the
// rate plays as designed. A corner, Q or gain that moves the setting across a
// limit hands the filter's state over, and the output stays on the design.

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
    using A = Biquad::Arithmetic;
    using B = Biquad::Shape;

    // A library stage as these tests see it.
    struct Variant
    {
        const char* name;
        B shape;
        A arithmetic;
        float amount;  // the stage's third setting: a shelf's linear gain, -1 for the notch, 1 otherwise
    };

    const Variant variants[] = {
        { "low-pass", B::lowPass, A::transposedForm, 1.0f },
        { "high-pass", B::highPass, A::transposedForm, 1.0f },
        { "all-pass", B::allPass, A::transposedForm, 1.0f },
        { "band-pass", B::bandPass, A::transposedForm, 1.0f },
        { "notch", B::notch, A::transposedForm, -1.0f },
        { "low shelf -12 dB", B::lowShelf, A::transposedForm, 0.25f },
        { "low shelf +12 dB", B::lowShelf, A::transposedForm, 4.0f },
        { "high shelf -12 dB", B::highShelf, A::transposedForm, 0.25f },
        { "high shelf +12 dB", B::highShelf, A::transposedForm, 4.0f },
        { "RBJ low-pass", B::lowPass, A::directForm, 1.0f },
        { "RBJ high-pass", B::highPass, A::directForm, 1.0f },
    };

    const Variant& variantNamed (const std::string& name)
    {
        for (const auto& v : variants)
            if (name == v.name)
                return v;
        ADD_FAILURE() << "no variant " << name;
        return variants[0];
    }

    bool isShelf (B shape) { return shape == B::lowShelf || shape == B::highShelf; }

    // A shelf's gain from the stage's amount; 1 for every other shape.
    float gainOf (B shape, float amount) { return isShelf (shape) ? amount : 1.0f; }

    BiquadChecks::Setting settingOf (const Variant& v, float q, float corner, double fs, float amount)
    {
        return { v.shape, v.arithmetic, q, gainOf (v.shape, amount), corner, fs };
    }

    Biquad::Limits limitsOf (const Variant& v, double q, double fs, float amount)
    {
        return Biquad::cornerLimits (v.shape, v.arithmetic, q, gainOf (v.shape, amount), 1.0, fs);
    }

    Biquad::Limits limitsOf (const Variant& v, double q, double fs) { return limitsOf (v, q, fs, v.amount); }

    // Sets a stage's corner, Q and amount together (the RBJ stage has no amount).
    void setUp (FX& stage, A arithmetic, float hz, float q, float amount)
    {
        if (arithmetic == A::directForm)
            static_cast<RTRBJ&> (stage).set (hz, q);
        else
            stage.set (hz, q, amount);
    }

    BiquadTest::Shape prototypeShapeOf (B shape)
    {
        switch (shape)
        {
            case B::lowPass: return Shape::LowPass;
            case B::highPass: return Shape::HighPass;
            case B::bandPass: return Shape::BandPass;
            case B::notch: return Shape::Notch;
            case B::allPass: return Shape::AllPass;
            case B::lowShelf: return Shape::LowShelf;
            case B::highShelf: return Shape::HighShelf;
        }
        return Shape::LowPass;
    }

    // The analog prototype's magnitude at hz, as the bilinear transform
    // (corner prewarped) makes it: the design every arithmetic plays.
    double designedMagnitude (const BiquadChecks::Setting& s, double hz)
    {
        return BiquadTest::designedMagnitude (prototypeShapeOf (s.shape), s.q, hz, s.corner, s.sampleRate, s.gain);
    }

    std::string describe (const BiquadChecks::Setting& s, float amount)
    {
        auto text = s.describe();
        if (! isShelf (s.shape) && amount != 1.0f)
            text += ", amount " + std::to_string (amount);
        return text;
    }

    // The voiced program of the checks with a DC offset of -40 dBFS,
    // repeated to 'length' samples.
    std::vector<float> voiceWithDc (double fs, size_t length)
    {
        const auto& voice = BiquadChecks::voiceAt (fs);
        std::vector<float> x (length);
        for (size_t n = 0; n < length; ++n)
            x[n] = voice[n % voice.size()] + 0.01f;
        return x;
    }

    // The amplitude of a tone of 0.25 at hz after the stage, played from
    // silence, measured over whole periods after a second of settling.
    double playedTone (FX& stage, double hz, double fs)
    {
        const auto period = fs / hz;
        const auto periods = std::ceil (0.5 * fs / period);
        const auto window = (size_t) std::lround (periods * period);
        const auto settle = (size_t) fs;
        stage.reset();
        const auto out = runMono (stage, sine (settle + window, hz, fs, 0.25));
        return toneAmplitude (out, settle, settle + window, hz, fs) / 0.25;
    }

    // A glide: every 256-sample block sets a new corner, Q and amount.
    struct Glide
    {
        float hz, q, amount;
    };

    struct GlideResult
    {
        double worst = 0.0;       // the largest block error after the first half second, re the program
        bool startedInDouble = false, endedInDouble = false;
        int switches = 0;         // changes of arithmetic
    };

    // Glides a stage over 5 s under the voice with DC, 'at' giving the
    // settings at each point from 0 to 1, and measures each block's error
    // against the same glide in double precision.
    GlideResult glide (const Variant& v, double fs, const std::function<Glide (double)>& at)
    {
        constexpr size_t blockSize = 256;
        const auto blocks = (size_t) (5.0 * fs) / blockSize;
        const auto first = at (0.0);
        const auto stage = BiquadChecks::stageOf (settingOf (v, first.q, first.hz, fs, first.amount), first.amount);
        prepare (*stage, fs, 1, (int) blockSize);
        const auto x = voiceWithDc (fs, blocks * blockSize);
        std::vector<float> y = x;
        std::vector<double> exact (x.size());
        // The same glide in double precision, each block's design with the
        // state carried.
        BiquadChecks::DoublePrecisionForm reference { v.arithmetic };
        GlideResult result;
        bool last = false;
        for (size_t b = 0; b < blocks; ++b)
        {
            const auto g = at ((double) b / (double) (blocks - 1));
            setUp (*stage, v.arithmetic, g.hz, g.q, g.amount);
            float* channels[] = { y.data() + b * blockSize };
            juce::dsp::AudioBlock<float> view (channels, 1, blockSize);
            RTContext context (view, nullptr);
            processWithMix (*stage, context);

            const auto design = Biquad::designOf (v.shape, v.arithmetic, fs, g.hz, g.q, gainOf (v.shape, g.amount));
            for (size_t i = b * blockSize; i < (b + 1) * blockSize; ++i)
                exact[i] = reference.step (design, x[i]);

            const bool inDouble = BiquadChecks::playsInDouble (*stage, v.arithmetic);
            if (b == 0)
                result.startedInDouble = inDouble;
            else if (inDouble != last)
                ++result.switches;
            last = inDouble;
            if ((double) (b * blockSize) < 0.5 * fs)
                continue;
            double squares = 0.0;
            for (size_t i = b * blockSize; i < (b + 1) * blockSize; ++i)
                squares += (y[i] - exact[i]) * (y[i] - exact[i]);
            result.worst = std::max (result.worst, std::sqrt (squares / blockSize) / BiquadChecks::voiceRms);
        }
        result.endedInDouble = last;
        return result;
    }

    // A variant at one corner, Q and rate.
    struct VariantAt
    {
        const char* variant;
        float q, corner;
        double fs;
    };

    // Checks 1-4 on a stage as it plays a setting: nothing when it passes,
    // else which check failed and how.
    std::string failureOf (const BiquadChecks::Setting& s, FX& stage)
    {
        const auto verdict = BiquadChecks::judgeStage (s, stage);
        if (verdict.passes())
            return {};
        return std::string ("check ") + BiquadChecks::nameOf (verdict.failed) + ", " + verdict.detail;
    }

    // From 'from' to 'to' exponentially.
    float along (double from, double to, double t) { return (float) (from * std::pow (to / from, t)); }
}

//==============================================================================
// Settings beyond the single-precision range, the three that single
// precision plainly fails (once refused as faults) and a hum notch once
// refused among them: each plays its design in double precision. Tones at
// an eighth, a half, one, two and eight times the corner are within 1 dB of
// the design where it is at or above -20 dB of its highest gain (every tone
// for a shelf), and at or below -20 dB where it is below; a voiced program
// with a DC offset of -40 dBFS comes out within -40 dB of the design; and
// release builds run every check of a plain failure on the stage.
TEST (BiquadCorners, PlaysItsDesignWhereSinglePrecisionFails)
{
    const VariantAt rows[] = {
        { "notch", 10.0f, 60.0f, 48000.0 },
        { "high-pass", 2.0f, 10.0f, 192000.0 },
        { "high-pass", 0.7071f, 20.0f, 192000.0 },
        { "low-pass", 0.7071f, 20.0f, 192000.0 },
        { "low shelf +12 dB", 0.7071f, 30.0f, 192000.0 },
        { "RBJ high-pass", 0.636f, 11.6f, 192000.0 },
    };
    for (const auto& row : rows)
    {
        const auto& v = variantNamed (row.variant);
        const auto s = settingOf (v, row.q, row.corner, row.fs, v.amount);
        const auto where = describe (s, v.amount);
        const auto stage = BiquadChecks::stageOf (s, v.amount);
        EXPECT_TRUE (BiquadChecks::playsInDouble (*stage, s.arithmetic)) << where;

        const double highest = Biquad::highestGain (BiquadChecks::designOf (s));
        for (const double times : { 0.125, 0.5, 1.0, 2.0, 8.0 })
        {
            const double hz = times * row.corner;
            const double designed = designedMagnitude (s, hz), played = playedTone (*stage, hz, row.fs);
            if (isShelf (s.shape) || designed >= 0.1 * highest)
                EXPECT_NEAR (db (played), db (designed), 1.0) << where << ", a tone at " << hz << " Hz";
            else
                EXPECT_LE (played, 0.1 * highest) << where << ", a tone at " << hz << " Hz (designed " << db (designed) << " dB)";
        }

        const auto x = voiceWithDc (row.fs, (size_t) (2.0 * row.fs));
        stage->reset();
        const auto y = runMono (*stage, x);
        const auto exact = BiquadChecks::playExact (BiquadChecks::designOf (s), x);
        double squares = 0.0;
        for (size_t n = x.size() / 2; n < x.size(); ++n)
            squares += (y[n] - exact[n]) * (y[n] - exact[n]);
        EXPECT_LE (std::sqrt (squares / (double) (x.size() / 2)), 0.01 * BiquadChecks::voiceRms) << where << ": the voice";
#ifdef NDEBUG  // the checks play seconds of sound: release builds only
        EXPECT_EQ (failureOf (s, *stage), "") << where;
#endif
    }
}

// A corner, a Q or a shelf's gain gliding over 5 s in 256-sample blocks under
// the voice with DC: after the first half second, every block is within
// -40 dB of the program of the same glide played in double precision with
// its state carried, in single precision, in double precision and through
// every change from one to the other, either way.
TEST (BiquadCorners, GlidesStayOnTheDesign)
{
    struct Row
    {
        std::string name;
        const Variant* variant;
        double fs;
        std::function<Glide (double)> at;
        int switches;  // changes of arithmetic on the way
    };
    // Out from 0 to 1 over the first half of the glide, and back.
    const auto outAndBack = [] (double t) { return 1.0 - std::abs (2.0 * t - 1.0); };
    std::vector<Row> rows = {
        { "high-pass, Q 0.7071, 60 Hz to 3 Hz", &variantNamed ("high-pass"), 192000.0,
          [] (double t) { return Glide { along (60.0, 3.0, t), 0.7071f, 1.0f }; }, 0 },
        { "notch, Q 10, 200 Hz to 30 Hz", &variantNamed ("notch"), 48000.0,
          [] (double t) { return Glide { along (200.0, 30.0, t), 10.0f, -1.0f }; }, 1 },
    };
    // A Q gliding from 0.7071 to 4 and back at a corner between the lowest
    // limits of the two, and a low shelf's gain from -6 dB to +18 dB and back
    // likewise.
    {
        const auto& highPass = variantNamed ("high-pass");
        const double fs = 192000.0;
        const auto corner = (float) (std::sqrt (limitsOf (highPass, 0.7071, fs).lowest * limitsOf (highPass, 4.0, fs).lowest) * fs);
        rows.push_back ({ "high-pass at " + std::to_string (corner) + " Hz, Q 0.7071 to 4 and back", &highPass, fs,
                          [=] (double t) { return Glide { corner, along (0.7071, 4.0, outAndBack (t)), 1.0f }; }, 2 });
        const auto& shelf = variantNamed ("low shelf +12 dB");
        const auto shelfCorner = (float) (std::sqrt (limitsOf (shelf, 0.7071, fs, 0.5f).lowest
                                                     * limitsOf (shelf, 0.7071, fs, 7.943f).lowest) * fs);
        rows.push_back ({ "low shelf at " + std::to_string (shelfCorner) + " Hz, Q 0.7071, -6 dB to +18 dB and back", &shelf,
                          fs, [=] (double t) { return Glide { shelfCorner, 0.7071f, along (0.5, 7.943, outAndBack (t)) }; }, 2 });
    }
    // Every stage across its lowest limit and back, from four times the
    // corner to a quarter of it, at Q 0.7071 and 192 kHz; and some across the
    // highest, at Q 2 and 48 kHz, the same in distances from half the rate.
    for (const auto& v : variants)
    {
        const double fs = 192000.0, lowest = limitsOf (v, 0.7071, fs).lowest * fs;
        rows.push_back ({ std::string (v.name) + " across its lowest limit and back", &v, fs,
                          [=, &v] (double t) {
                              return Glide { along (4.0 * lowest, lowest / 4.0, outAndBack (t)), 0.7071f, v.amount };
                          },
                          2 });
    }
    for (const char* name : { "low-pass", "band-pass", "high shelf +12 dB", "RBJ high-pass" })
    {
        const auto& v = variantNamed (name);
        const double fs = 48000.0, distance = (0.5 - limitsOf (v, 2.0, fs).highest) * fs;
        rows.push_back ({ std::string (name) + " across its highest limit and back", &v, fs,
                          [=, &v] (double t) {
                              return Glide { (float) (fs / 2.0 - along (4.0 * distance, distance / 4.0, outAndBack (t))), 2.0f,
                                             v.amount };
                          },
                          2 });
    }

    for (const auto& row : rows)
    {
        const auto result = glide (*row.variant, row.fs, row.at);
        EXPECT_LE (db (result.worst), -40.0) << row.name << " at " << row.fs << " Hz";
        EXPECT_EQ (result.switches, row.switches) << row.name;
        if (row.switches == 2)
        {
            EXPECT_FALSE (result.startedInDouble) << row.name;
            EXPECT_FALSE (result.endedInDouble) << row.name;
        }
    }
}

// Mid-band settings play bit for bit as the framework's IIR filter with the
// design rounded to single precision (the IIR stages, on both channels of a
// stereo block), or as the RBJ stage's single-precision direct form.
TEST (BiquadCorners, MidBandPlaysBitForBitInSinglePrecision)
{
    const VariantAt rows[] = {
        { "high-pass", 0.7071f, 40.0f, 48000.0 },
        { "high-pass", 2.0f, 120.0f, 44100.0 },
        { "low-pass", 0.7071f, 1000.0f, 48000.0 },
        { "all-pass", 0.7071f, 500.0f, 96000.0 },
        { "band-pass", 2.0f, 1000.0f, 48000.0 },
        { "notch", 5.0f, 1000.0f, 48000.0 },
        { "low shelf +12 dB", 0.7071f, 300.0f, 48000.0 },
        { "high shelf -12 dB", 0.7071f, 5000.0f, 48000.0 },
        { "RBJ high-pass", 0.7071f, 200.0f, 48000.0 },
        { "RBJ low-pass", 0.7071f, 5000.0f, 44100.0 },
    };
    constexpr size_t blockSize = 256;
    for (const auto& row : rows)
    {
        const auto& v = variantNamed (row.variant);
        const auto s = settingOf (v, row.q, row.corner, row.fs, v.amount);
        const auto stage = BiquadChecks::stageOf (s, v.amount);
        prepare (*stage, row.fs, 2, (int) blockSize);
        BiquadTest::Stereo input (3000);
        const auto played = BiquadTest::runInPlace (*stage, input, blockSize);
        ASSERT_FALSE (BiquadChecks::playsInDouble (*stage, s.arithmetic)) << s.describe();

        const auto k = BiquadChecks::playedOf (s);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto expected = input.data[ch];
            if (s.arithmetic == A::transposedForm)
            {
                juce::IIRFilter filter;
                juce::IIRCoefficients c;
                std::copy (k.begin(), k.end(), c.coefficients);
                filter.setCoefficients (c);
                for (size_t start = 0; start < expected.size(); start += blockSize)
                    filter.processSamples (expected.data() + start, (int) std::min (blockSize, expected.size() - start));
            }
            else
            {
                // w = (x + offset - a2 w2) - a1 w1, y = b0 w + b1 w1 + b2 w2,
                // the offset's sign flipping every sample.
                float w1 = 0.0f, w2 = 0.0f, offset = static_cast<RTRBJ&> (*stage).denormalOffset;
                for (auto& x : expected)
                {
                    const float w = (x + offset - k[4] * w2) - k[3] * w1;
                    x = k[0] * w + k[1] * w1 + k[2] * w2;
                    w2 = w1;
                    w1 = w;
                    offset = -offset;
                }
            }
            EXPECT_EQ (played.data[ch], expected) << s.describe() << ", channel " << ch;
        }
    }
}

// Two channels in double precision play as each alone: the interleaved pair
// of recursions keeps each channel's own state.
TEST (BiquadCorners, StereoInDoublePrecisionPlaysEachChannelAsAlone)
{
    for (const char* name : { "high-pass", "low shelf +12 dB", "RBJ high-pass" })
    {
        const auto& v = variantNamed (name);
        const auto s = settingOf (v, 0.7071f, 4.0f, 192000.0, v.amount);
        const auto stereo = BiquadChecks::stageOf (s, v.amount), mono = BiquadChecks::stageOf (s, v.amount);
        prepare (*stereo, s.sampleRate, 2, 256);
        ASSERT_TRUE (BiquadChecks::playsInDouble (*stereo, s.arithmetic)) << s.describe();
        BiquadTest::Stereo input (5000);
        const auto played = BiquadTest::runInPlace (*stereo, input, 256);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            mono->reset();
            EXPECT_EQ (played.data[ch], runMono (*mono, input.data[ch], 256)) << s.describe() << ", channel " << ch;
        }
    }
}

//==============================================================================
// A grid of corners on both sides of each single-precision limit, at 48 and
// 192 kHz. Inside: the stage plays the design rounded to single precision;
// beyond: the same design in double precision. Either way it passes every
// check of a plain failure (a tone off the design, an error near a program or
// a constant input). Debug and sanitizer builds play the 48 kHz rows at
// Q 0.7071 only.
TEST (BiquadCorners, SinglePrecisionInsideTheLimitsDoublePrecisionBeyond)
{
#ifdef NDEBUG
    const std::vector<float> qs { 0.7071f, 3.0f };
    const std::vector<double> rates { 48000.0, 192000.0 };
#else
    const std::vector<float> qs { 0.7071f };
    const std::vector<double> rates { 48000.0 };
#endif
    for (const auto& v : variants)
        for (const float q : qs)
            for (const double fs : rates)
            {
                const auto limits = limitsOf (v, q, fs);
                ASSERT_FALSE (limits.empty) << v.name;
                const double low = limits.lowest, high = 0.5 - limits.highest;
                for (const double share : { low * 1.03, low / 1.03, 0.5 - high * 1.03, 0.5 - high / 1.03 })
                {
                    const auto s = settingOf (v, q, (float) (share * fs), fs, v.amount);
                    const bool inside = limits.takes ((double) s.corner / fs);
                    const auto where = (std::ostringstream() << describe (s, v.amount) << " (limits " << limits.lowest * fs
                                                             << " Hz, " << limits.highest * fs << " Hz)")
                                           .str();
                    const auto stage = BiquadChecks::stageOf (s, v.amount);
                    EXPECT_EQ (BiquadChecks::playsInDouble (*stage, s.arithmetic), ! inside) << where;
                    if (inside)
                    {
                        EXPECT_EQ (BiquadChecks::coefficientsOf (*stage, s.arithmetic), BiquadChecks::playedOf (s))
                            << where << ": the stage plays the design in single precision";
                    }
                    EXPECT_EQ (failureOf (s, *stage), "") << where;
                }
            }
}

// The wide sweep stored with the tests (every shape at Q 0.5 to 10, band-
// passes and notches to 30, shelves at -18 to +18 dB, at 44.1, 48, 96 and
// 192 kHz, each with the corners from which its plain single-precision
// arithmetic passes every check, towards 0 Hz and towards half the rate): no
// setting takes a corner in single precision that fails there, and each keeps
// half as far again to spare, which a glide needs. No setting gives single
// precision up either: every range still reaches within 16 times the
// distance from its edge where failure begins.
TEST (BiquadCorners, SinglePrecisionTakesNoCornerThatFails)
{
    size_t ranges = 0;
    for (const auto& row : BiquadFaultLines::rows)
    {
        const BiquadChecks::Setting s { row.shape, row.arithmetic, row.q, row.gain, 0.0f, row.sampleRate };
        const auto limits = Biquad::cornerLimits (row.shape, row.arithmetic, row.q, row.gain, 1.0, row.sampleRate);
        if (limits.empty)
            continue;
        ++ranges;
        const double lowest = limits.lowest * row.sampleRate, nearest = (0.5 - limits.highest) * row.sampleRate;
        EXPECT_GE (lowest, 1.5 * row.passesFrom) << s.describe() << ": fails below " << row.passesFrom << " Hz";
        EXPECT_GE (nearest, 1.5 * row.passesToWithin) << s.describe() << ": fails within " << row.passesToWithin << " Hz";
        EXPECT_LE (lowest, 16.0 * row.passesFrom) << s.describe();
        EXPECT_LE (nearest, 16.0 * row.passesToWithin) << s.describe();
    }
    EXPECT_GT (ranges, std::size (BiquadFaultLines::rows) * 9 / 10);
}

// The corners earlier changes asked to keep and the faults they refused:
// every one plays its design and passes every check, in single precision
// wherever the plain arithmetic passes with room to spare, in double
// precision where it plainly fails. Debug and sanitizer builds see only which
// arithmetic each takes.
TEST (BiquadCorners, EarlierRowsPlayTheirDesign)
{
    constexpr auto framework = A::transposedForm;
    constexpr auto direct = A::directForm;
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
        const auto where = describe (s, row.amount);
        const auto stage = BiquadChecks::stageOf (s, row.amount);
        const bool inDouble = BiquadChecks::playsInDouble (*stage, s.arithmetic);
        if (row.plainFails)
        {
            EXPECT_TRUE (inDouble) << where;
        }
        if (! inDouble)
        {
            EXPECT_EQ (BiquadChecks::coefficientsOf (*stage, s.arithmetic), BiquadChecks::playedOf (s)) << where;
        }
#ifdef NDEBUG  // the checks play seconds of sound: release builds only
        const auto plain = BiquadChecks::judgePlain (s);
        EXPECT_EQ (! plain.passes(), row.plainFails) << where << ": " << plain.detail;
        EXPECT_EQ (failureOf (s, *stage), "") << where << (inDouble ? " in double" : " in single") << " precision";
#endif
    }
}

// Far beyond every corner in use, where even double precision would fail,
// the stage plays the flat rule of the nearer edge; just inside that range it
// plays its design in double precision and passes every check against the
// design played in extended precision.
TEST (BiquadCorners, DoublePrecisionReachesFarAndEndsInTheEdgeRule)
{
    struct Row
    {
        const char* variant;
        float q;
        double fs;
        double atZero;  // the stage's flat gain below its double-precision range
    };
    const Row rows[] = {
        { "high-pass", 0.7071f, 48000.0, 1.0 },
        { "low shelf +12 dB", 0.7071f, 192000.0, 1.0 },
        { "RBJ low-pass", 2.0f, 192000.0, 0.0 },
        { "high-pass", 20.0f, 48000.0, 1.0 },
        { "band-pass", 20.0f, 48000.0, 0.0 },
        { "notch", 30.0f, 192000.0, 1.0 },
    };
    for (const auto& row : rows)
    {
        const auto& v = variantNamed (row.variant);
        const auto limits = Biquad::doublePrecisionLimits (v.shape, v.arithmetic, row.q, gainOf (v.shape, v.amount), 1.0, row.fs);
        ASSERT_FALSE (limits.empty) << v.name;
        EXPECT_LT (limits.lowest * row.fs, 0.5) << v.name << ": far below any corner in use";
        EXPECT_LT (limits.lowest * row.fs * 100.0, limitsOf (v, row.q, row.fs).lowest * row.fs) << v.name;

        const auto beyond = settingOf (v, row.q, (float) (limits.lowest / 1.03 * row.fs), row.fs, v.amount);
        const auto rule = BiquadChecks::stageOf (beyond, v.amount);
        const auto signal = sine (4096, 1000.0, row.fs, 0.5);
        const auto out = runMono (*rule, signal);
        for (size_t n = 0; n < signal.size(); ++n)
            ASSERT_NEAR (out[n], row.atZero * signal[n], 1.0e-12) << beyond.describe() << " plays its edge rule, sample " << n;

#ifdef NDEBUG  // the checks play seconds of sound: release builds only
        const auto inside = settingOf (v, row.q, (float) (limits.lowest * 1.03 * row.fs), row.fs, v.amount);
        const auto stage = BiquadChecks::stageOf (inside, v.amount);
        EXPECT_TRUE (BiquadChecks::playsInDouble (*stage, v.arithmetic)) << inside.describe();
        EXPECT_EQ (failureOf (inside, *stage), "") << inside.describe();
#endif
    }
}

//==============================================================================
namespace
{
    // How far the last 8192 samples of 'out' lie from 'exact', in dB re full
    // scale: the RMS of the difference.
    double errorOfTail (const std::vector<float>& out, const std::vector<double>& exact)
    {
        double squares = 0.0;
        const size_t from = out.size() - 8192;
        for (size_t n = from; n < out.size(); ++n)
            squares += (out[n] - exact[n]) * (out[n] - exact[n]);
        return db (std::sqrt (squares / (double) (out.size() - from)));
    }
}

// A band boost raises the band-pass's own noise with the band: the single-
// precision range of a boost of 4 or 30 is narrower than the band-pass's.
// Inside it and between the two limits (now in double precision) the boosted
// noise stays 40 dB below a full-scale input.
TEST (BiquadCorners, ABoostRaisesItsOwnNoiseAndNarrowsItsRange)
{
    constexpr double fs = 48000.0;
    constexpr float q = 2.0f;
    const auto plain = Biquad::cornerLimits (B::bandPass, A::transposedForm, q, 1.0, 1.0, fs);
    for (const float amount : { 4.0f, 30.0f })
    {
        const auto raised = Biquad::cornerLimits (B::bandPass, A::transposedForm, q, 1.0, amount, fs);
        ASSERT_GT (raised.lowest, plain.lowest * 1.1) << amount;
        for (const auto corner : { (float) (std::sqrt (plain.lowest * raised.lowest) * fs), (float) (raised.lowest * 1.03 * fs) })
        {
            RT_IIRBandBoostCut boost (corner, q, amount);
            prepare (boost, fs, 1);
            EXPECT_EQ (boost.playsInDouble(), ! raised.takes (corner / fs)) << "boost " << amount << " at " << corner << " Hz";
            // The noise of the arithmetic: against the coefficients it plays.
            const auto design = BiquadChecks::playingOf (boost, A::transposedForm);
            for (const auto& input : { std::vector<float> (40000, 1.0f), sine (40000, corner, fs) })
            {
                boost.reset();
                auto exact = BiquadChecks::playExact (design, input);
                for (size_t n = 0; n < input.size(); ++n)
                    exact[n] = input[n] + amount * exact[n];
                EXPECT_LE (errorOfTail (runMono (boost, input), exact), -40.0) << "boost " << amount << " at " << corner << " Hz";
            }
        }
    }
}

// High-pass corners near 0 Hz (a DC blocker), down to half a hertz: each cuts
// as designed, DC and the tones about its corner. The corners that once
// played through single-precision coefficients whose rounding noise reached
// -31 dB of the input play in double precision, their error against the
// design 100 dB below the signal and their tones within a hundredth of a
// decibel; corners in single precision stay within 50 dB and half a decibel.
TEST (BiquadCorners, HighPassNearZeroCutsAsDesigned)
{
    struct Row
    {
        float corner;
        double fs;
    };
    for (const Row row : { Row { 10.0f, 192000.0 }, Row { 8.0f, 192000.0 }, Row { 5.0f, 96000.0 }, Row { 0.5f, 192000.0 },
                           Row { 20.0f, 48000.0 }, Row { 60.0f, 192000.0 } })
    {
        RT_IIRHighPass stage (row.corner, 0.7071f);
        prepare (stage, row.fs, 1);
        const bool inDouble = stage.playsInDouble();
        const auto length = (size_t) (row.fs * 4.0 / std::min (1.0f, row.corner));
        std::vector<float> signal (length, 0.25f);  // DC
        for (const double hz : { 0.5 * row.corner, (double) row.corner, 2.0 * row.corner, 1000.0 })
        {
            const auto tone = sine (signal.size(), hz, row.fs, 0.15);
            for (size_t i = 0; i < signal.size(); ++i)
                signal[i] += tone[i];
        }
        const auto where = (std::ostringstream() << row.corner << " Hz at " << row.fs << " Hz in "
                                                 << (inDouble ? "double" : "single") << " precision")
                               .str();
        const auto out = runMono (stage, signal);
        const auto exact = BiquadChecks::playExact (Biquad::highPass (row.fs, row.corner, 0.7071), signal);
        const double signalDb = db (std::sqrt (0.25 * 0.25 + 4.0 * 0.15 * 0.15 / 2.0));
        EXPECT_LE (errorOfTail (out, exact), signalDb + (inDouble ? -100.0 : -50.0)) << where;
        const auto window = (size_t) std::lround (row.fs / (double) row.corner) * 2;
        for (const double times : { 0.5, 1.0, 2.0 })
        {
            const double hz = times * row.corner;
            const double gain = BiquadTest::designedMagnitude (Shape::HighPass, 0.7071, hz, row.corner, row.fs);
            stage.reset();
            const auto alone = runMono (stage, sine (length, hz, row.fs, 0.15));
            EXPECT_NEAR (db (toneAmplitude (alone, length - window, length, hz, row.fs) / 0.15), db (gain),
                         inDouble ? 0.01 : 0.5)
                << where << ", a tone at " << hz << " Hz";
        }
    }
    // The first four corners lie beyond the single-precision range.
    for (const Row row : { Row { 10.0f, 192000.0 }, Row { 8.0f, 192000.0 }, Row { 5.0f, 96000.0 }, Row { 0.5f, 192000.0 } })
    {
        RT_IIRHighPass stage (row.corner, 0.7071f);
        prepare (stage, row.fs, 1);
        EXPECT_TRUE (stage.playsInDouble()) << row.corner << " Hz at " << row.fs << " Hz";
    }
}

// Narrow notches whose single-precision coefficients would put the null
// beside the corner asked for: the stage plays them in double precision, the
// null where it was asked for, the tones about it as designed.
TEST (BiquadCorners, NarrowNotchNullsItsOwnCorner)
{
    struct Row
    {
        float corner, q;
        double fs;
    };
    for (const Row row : { Row { 13.7048f, 5.0f, 96000.0 }, Row { 69.5157f, 20.0f, 192000.0 }, Row { 60.0f, 30.0f, 48000.0 } })
    {
        const auto where = (std::ostringstream() << row.corner << " Hz, Q " << row.q << " at " << row.fs << " Hz").str();
        RT_IIRBandBoostCut stage (row.corner, row.q, -1.0f);
        prepare (stage, row.fs, 1);
        EXPECT_TRUE (stage.playsInDouble()) << where;
        const BiquadChecks::Setting s { B::notch, A::transposedForm, row.q, 1.0f, row.corner, row.fs };
        EXPECT_LT (db (playedTone (stage, row.corner, row.fs)), -60.0) << where << ": the null";
        for (const double times : { 0.5, 0.94, 1.06, 2.0 })
            EXPECT_NEAR (db (playedTone (stage, times * row.corner, row.fs)), db (designedMagnitude (s, times * row.corner)), 0.1)
                << where << ", a tone at " << times * row.corner << " Hz";
    }
}

} // namespace biquad_corner_test
} // namespace
