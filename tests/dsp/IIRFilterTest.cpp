/*
 * Checks the RT_IIR family of biquad stages against designed magnitudes, against the framework's
 * own juce::IIRFilter and against the untouched input. Each test builds a stage, prepares it at 48
 * kHz through the shared support, then feeds an impulse, a tone, noise or a stereo buffer and
 * compares the output. Settings given to setParameter or set are only read back at once; the tests
 * that look at coefficients run a block first, because the new coefficients are installed then.
 * The mix tests treat the third setting as an amount that blends filtered and dry signal, or swaps
 * band-pass for notch by its sign.
 */
#include "dsp/IIRFilter.h"
#include "tests/dsp/BiquadTestSupport.h"
#include <gtest/gtest.h>
#include <functional>
#include <limits>
#include <memory>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace iir_filter_test
{

using namespace FilterTest;

namespace
{
    constexpr double fs = 48000.0;
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    using BiquadTest::Shape;
    using BiquadTest::Stereo;
    using BiquadTest::runInPlace;
    using BiquadTest::runNonReplacing;
    using BiquadTest::impulseResponse;

    // Fixes the rate at fs, so every response in this file is read at 48 kHz.
    double magnitudeAt (const std::vector<float>& h, double f) { return BiquadTest::magnitudeAt (h, f, fs); }

    // The signal through one framework filter with the given coefficients.
    std::vector<float> frameworkFiltered (std::vector<float> x, const juce::IIRCoefficients& c)
    {
        juce::IIRFilter filter;
        filter.setCoefficients (c);
        // x arrives by value, so filtering it in place leaves the caller's vector as it was.
        filter.processSamples (x.data(), (int) x.size());
        return x;
    }

    // Steady level of a tone at `hz` after the stage, measured on the tail.
    double toneGain (FX& stage, double hz)
    {
        // 24000 samples is half a second at 48 kHz; the level is read on the second half, from
        // sample 12000, after the filter's start-up transient has died away.
        const auto out = runMono (stage, sine (24000, hz, fs));
        return toneAmplitude (out, 12000, 24000, hz, fs);
    }
}

//==============================================================================
TEST (IIRResponse, MatchesTheAnalogPrototypeAtEveryFrequency)
{
    struct Case
    {
        Shape shape;
        std::function<std::unique_ptr<RT_IIR> (float q)> make;
    };
    // The notch is built as a boost/cut stage with amount -1, which plays the notched signal alone
    // (BandBoostAndCut gives -amount times the notch at -1 and below).
    const Case cases[] = {
        { Shape::LowPass, [] (float q) { return std::make_unique<RT_IIRLowPass> (1000.0f, q); } },
        { Shape::HighPass, [] (float q) { return std::make_unique<RT_IIRHighPass> (1000.0f, q); } },
        { Shape::BandPass, [] (float q) { return std::make_unique<RT_IIRBand> (1000.0f, q, 1.0f); } },
        { Shape::Notch, [] (float q) { return std::make_unique<RT_IIRBandBoostCut> (1000.0f, q, -1.0f); } },
        { Shape::AllPass, [] (float q) { return std::make_unique<RT_IIRAllPass> (1000.0f, q); } },
    };
    // Each shape is tried at the Butterworth Q of 0.7071, at a resonant 2 and at a broad 0.3.
    for (const auto& c : cases)
        for (float q : { 0.7071f, 2.0f, 0.3f })
        {
            auto stage = c.make (q);
            prepare (*stage, fs, 1);
            const auto h = impulseResponse (*stage);
            // Frequencies run from 20 Hz to 22 kHz, just under half the rate, and gather round the
            // 1 kHz corner, where the shapes differ most.
            for (double f : { 20.0, 100.0, 400.0, 800.0, 1000.0, 1250.0, 3000.0, 8000.0, 15000.0, 22000.0 })
            {
                const double expected = BiquadTest::designedMagnitude (c.shape, q, f, 1000.0, fs);
                const double measured = magnitudeAt (h, f);
                // The absolute bound also holds in the stop band, where a figure in dB would swing
                // widely.
                EXPECT_NEAR (measured, expected, 2e-4) << "shape " << (int) c.shape << " q " << q << " at " << f;
                // The dB check is made only above -40 dB: at an expected 1e-3, the 2e-4 allowed
                // above is already about 1.6 dB.
                if (expected > 1e-2)
                {
                    EXPECT_NEAR (db (measured), db (expected), 0.01) << "shape " << (int) c.shape << " at " << f;
                }
            }
        }
}

TEST (IIRResponse, ReferencePoints)
{
    RT_IIRLowPass lowPass (1000.0f, 0.7071f);
    RT_IIRHighPass highPass (1000.0f, 0.7071f);
    RT_IIRBand bandPass (1000.0f, 2.0f, 1.0f);
    RT_IIRBand notch (1000.0f, 2.0f, -1.0f);  // a negative amount selects the notch
    RT_IIRBandBoostCut notchOnly (1000.0f, 2.0f, -1.0f);
    RT_IIRAllPass allPass (1000.0f, 0.7071f);
    for (FX* stage : std::initializer_list<FX*> { &lowPass, &highPass, &bandPass, &notch, &notchOnly, &allPass })
        prepare (*stage, fs, 1);

    // -3.01 dB is a magnitude of 1/sqrt(2), the corner of a Q 0.7071 low- or high-pass.
    EXPECT_NEAR (db (magnitudeAt (impulseResponse (lowPass), 1000.0)), -3.01, 0.01);
    EXPECT_NEAR (db (magnitudeAt (impulseResponse (highPass), 1000.0)), -3.01, 0.01);
    // The band-pass peaks at unit gain, 0 dB, at its centre.
    EXPECT_NEAR (db (magnitudeAt (impulseResponse (bandPass), 1000.0)), 0.0, 0.01);
    // The notch's zero at the centre leaves less than -80 dB in float arithmetic.
    EXPECT_LT (db (magnitudeAt (impulseResponse (notchOnly), 1000.0)), -80.0);
    // Through the wet/dry blend of the band stage, amount -1 gives 2 dry - notched: 6 dB up at the centre.
    EXPECT_NEAR (magnitudeAt (impulseResponse (notch), 1000.0), 2.0, 1e-3);

    // Starting at 10 Hz and rising by 1.2 each step gives 43 points up to about 24 kHz, all of
    // which must be flat within 0.01 dB.
    const auto h = impulseResponse (allPass);
    for (double f = 10.0; f < 24000.0; f *= 1.2)
        EXPECT_NEAR (db (magnitudeAt (h, f)), 0.0, 0.01) << f;
}

TEST (IIRResponse, ShelvesReachTheirAmount)
{
    struct Case
    {
        bool low;
        float amount;
    };
    // The amount is a linear gain: the low shelf is tried at 2 (+6 dB) and 0.25 (-12 dB), the high
    // shelf at 4 (+12 dB) and 0.5 (-6 dB).
    for (const Case c : { Case { true, 2.0f }, Case { true, 0.25f }, Case { false, 4.0f }, Case { false, 0.5f } })
    {
        std::unique_ptr<RT_IIR> stage;
        if (c.low)
            stage = std::make_unique<RT_IIRLowShelf> (1000.0f, 0.7071f, c.amount);
        else
            stage = std::make_unique<RT_IIRHighShelf> (1000.0f, 0.7071f, c.amount);
        prepare (*stage, fs, 1);
        const auto h = impulseResponse (*stage);
        // The shelf reaches its full amount at DC for the low shelf and at half the rate for the
        // high shelf; the other end stays at 1.
        const double atDc = magnitudeAt (h, 0.0);
        const double atNyquist = magnitudeAt (h, fs / 2.0);
        EXPECT_NEAR (c.low ? atDc : atNyquist, c.amount, 1e-3) << (c.low ? "low " : "high ") << c.amount;
        EXPECT_NEAR (c.low ? atNyquist : atDc, 1.0, 1e-3) << (c.low ? "low " : "high ") << c.amount;
    }
}

//==============================================================================
TEST (IIREdges, FrequenciesAtZeroAndBeyondHalfTheRate)
{
    using Make = std::function<std::unique_ptr<RT_IIR> (float f)>;
    const Make lowPass = [] (float f) { return std::make_unique<RT_IIRLowPass> (f); };
    const Make highPass = [] (float f) { return std::make_unique<RT_IIRHighPass> (f); };
    const Make lowShelf = [] (float f) { return std::make_unique<RT_IIRLowShelf> (f, 0.7071f, 0.5f); };
    const Make highShelf = [] (float f) { return std::make_unique<RT_IIRHighShelf> (f, 0.7071f, 0.5f); };
    const Make allPass = [] (float f) { return std::make_unique<RT_IIRAllPass> (f); };
    const Make band = [] (float f) { return std::make_unique<RT_IIRBand> (f); };
    const Make notch = [] (float f) { return std::make_unique<RT_IIRBand> (f, 0.7071f, -1.0f); };
    const Make boost = [] (float f) { return std::make_unique<RT_IIRBandBoostCut> (f, 0.7071f, 0.5f); };
    struct Case
    {
        const char* name;
        Make make;
        float frequency;
        float gain;  // the stage's flat gain at that frequency
    };
    // gain 0 means silence and gain 1 means the input unchanged, so every case is checked sample
    // for sample rather than by spectrum.
    const Case cases[] = {
        { "low-pass at 0 Hz", lowPass, 0.0f, 0.0f },
        { "low-pass below 0 Hz", lowPass, -5.0f, 0.0f },
        { "low-pass beyond half the rate", lowPass, 30000.0f, 1.0f },
        { "low-pass at half the rate", lowPass, 24000.0f, 1.0f },
        { "high-pass at 0 Hz", highPass, 0.0f, 1.0f },
        { "high-pass beyond half the rate", highPass, 30000.0f, 0.0f },
        // A shelf covering the whole band is its gain throughout.
        { "low shelf at 0 Hz", lowShelf, 0.0f, 1.0f },
        { "low shelf beyond half the rate", lowShelf, 30000.0f, 0.5f },
        { "high shelf at 0 Hz", highShelf, 0.0f, 0.5f },
        { "high shelf beyond half the rate", highShelf, 30000.0f, 1.0f },
        // An all-pass there passes; a band there holds nothing of the signal:
        // the band-pass is silent, the notch (2 dry - notched at amount -1)
        // and the band boost (dry + half the band) play the dry signal.
        { "all-pass at 0 Hz", allPass, 0.0f, 1.0f },
        { "all-pass at half the rate", allPass, 24000.0f, 1.0f },
        { "all-pass beyond half the rate", allPass, 30000.0f, 1.0f },
        { "band at 0 Hz", band, 0.0f, 0.0f },
        { "band beyond half the rate", band, 30000.0f, 0.0f },
        { "notch at half the rate", notch, 24000.0f, 1.0f },
        { "band boost at 0 Hz", boost, 0.0f, 1.0f },
        { "band boost beyond half the rate", boost, 30000.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        auto stage = c.make (c.frequency);
        // Prepared for two channels, so the edge handling is checked on both of them.
        prepare (*stage, fs, 2);
        Stereo input (1000);
        // 1000 samples in 256-sample blocks gives three full blocks and a last one of 232.
        const Stereo audio = runInPlace (*stage, input, 256);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < 1000; ++i)
                ASSERT_NEAR (audio.data[ch][i], input.data[ch][i] * c.gain, 1e-6) << c.name << " sample " << i;
    }
}

TEST (IIREdges, UnusableSettingsAreNeverInstalled)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<RT_IIR>()> make;
        int index;
        float value;
    };
    const auto lowPass = [] { return std::make_unique<RT_IIRLowPass> (1000.0f); };
    const auto allPass = [] { return std::make_unique<RT_IIRAllPass> (1000.0f); };
    const auto band = [] { return std::make_unique<RT_IIRBand> (1000.0f); };
    const auto shelf = [] { return std::make_unique<RT_IIRLowShelf> (1000.0f, 0.7071f, 2.0f); };
    // Indices follow getParameter: 0 is the frequency, 1 the Q, 2 the amount.
    const Case cases[] = {
        { "Q 0", lowPass, 1, 0.0f },
        { "negative Q", lowPass, 1, -0.5f },
        { "Q NaN", lowPass, 1, notANumber },
        { "Q infinite", lowPass, 1, inf },
        { "frequency NaN", lowPass, 0, notANumber },
        { "all-pass Q 0", allPass, 1, 0.0f },
        { "band Q NaN", band, 1, notANumber },
        { "infinite shelf gain", shelf, 2, inf },
        { "shelf gain NaN", shelf, 2, notANumber },
    };
    for (const auto& c : cases)
    {
        auto stage = c.make();
        prepare (*stage, fs, 1);
        // The response before the change is the reference that the refused value must leave alone.
        const auto before = impulseResponse (*stage);
        const float reported = stage->getParameter (c.index);
        stage->setParameter (c.index, c.value);
        // The reset makes the second impulse response start from rest, as the first did after
        // prepare.
        stage->reset();
        EXPECT_EQ (impulseResponse (*stage), before) << c.name;
        // What the stage reports is what it plays: the value was not taken.
        EXPECT_EQ (stage->getParameter (c.index), reported) << c.name;

        // The same value among usable ones in one call: only it is left out.
        float values[3] = { 500.0f, 2.0f, 0.5f };
        // Example: for "Q NaN" the call is set(500, NaN, 0.5); afterwards the frequency reads 500,
        // the amount 0.5, and the Q still reads the value recorded before.
        values[c.index] = c.value;
        stage->set (values[0], values[1], values[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (stage->getParameter (i), i == c.index ? reported : values[i]) << c.name << ", index " << i;
    }
}

// Nor does the constructor take such a value: it puts 1 kHz, Q 0.7071 and
// an amount of 1 in its place, and the stage plays with them from the start.
TEST (IIREdges, ConstructorTakesNoValueThatIsNoSetting)
{
    struct Case
    {
        const char* name;
        float frequency, q, amount;
        float expected[3];
    };
    const Case cases[] = {
        { "Q 0", 2000.0f, 0.0f, 1.0f, { 2000.0f, 0.7071f, 1.0f } },
        { "negative Q", 2000.0f, -1.0f, 1.0f, { 2000.0f, 0.7071f, 1.0f } },
        { "Q NaN", 2000.0f, notANumber, 1.0f, { 2000.0f, 0.7071f, 1.0f } },
        { "frequency NaN", notANumber, 2.0f, 1.0f, { 1000.0f, 2.0f, 1.0f } },
        { "amount infinite", 2000.0f, 2.0f, inf, { 2000.0f, 2.0f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        // The stage gets the unusable values and the reference gets the values the stage is
        // expected to put in their place; both must report and play alike.
        RT_IIRLowPass stage (c.frequency, c.q, c.amount);
        RT_IIRLowPass reference (c.expected[0], c.expected[1], c.expected[2]);
        prepare (stage, fs, 1);
        prepare (reference, fs, 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (stage.getParameter (i), c.expected[i]) << c.name << ", index " << i;
        const auto h = impulseResponse (stage);
        EXPECT_EQ (h, impulseResponse (reference)) << c.name;
        // Under 0.1 at 15 kHz shows that a real low-pass is running, not a bypass.
        EXPECT_LT (magnitudeAt (h, 15000.0), 0.1) << c.name << ": the low-pass filters";
    }
}

// A shelf gain of 0 or less makes no shelf: the stage passes the signal
// unchanged wherever the corner lies, in the band or out of it, and neither
// keeps the shelf it had nor turns the signal over.
TEST (IIREdges, ShelfGainOfZeroOrLessPassesTheSignal)
{
    // Both shelves start at amount 4 (+12 dB), so any shelf left over would show in the output.
    const std::function<std::unique_ptr<RT_IIR>()> shelves[] = {
        [] { return std::make_unique<RT_IIRLowShelf> (1000.0f, 0.7071f, 4.0f); },
        [] { return std::make_unique<RT_IIRHighShelf> (1000.0f, 0.7071f, 4.0f); },
    };
    const auto signal = noise (1200);
    for (const auto& make : shelves)
        for (float amount : { -2.0f, -0.5f, 0.0f })
            for (float corner : { 1000.0f, 0.5f, 24000.0f, 30000.0f })
            {
                auto stage = make();
                prepare (*stage, fs, 1);
                runMono (*stage, signal);  // the +12 dB shelf at work
                stage->set (corner, 0.7071f, amount);
                // Unlike the values refused above, an amount of 0 or less is stored exactly as
                // given.
                EXPECT_EQ (stage->getParameter (2), amount);
                const auto out = runMono (*stage, signal);
                // The first two samples still carry the old shelf's state.
                for (size_t i = 2; i < signal.size(); ++i)
                    ASSERT_EQ (out[i], signal[i]) << "amount " << amount << " at " << corner << " Hz, sample " << i;
            }
}

TEST (IIRSettings, ZeroFrequencyBypassesAndALaterOneKeepsTheBypass)
{
    RT_IIRLowPass stage (500.0f);
    prepare (stage, fs, 1);
    // A frequency of 0 sets the bypass flag itself.
    stage.setParameter (0, 0.0f);
    EXPECT_TRUE (stage.isBypassed());
    const auto signal = noise (600);
    EXPECT_EQ (runMono (stage, signal), signal);

    stage.setParameter (0, 1000.0f);
    // A later usable frequency does not clear the bypass.
    EXPECT_TRUE (stage.isBypassed());
    EXPECT_EQ (runMono (stage, signal), signal);

    // The new frequency was taken in: once the bypass is lifted it is 1 kHz.
    stage.setBypassed (false);
    // The reset clears the state left by the noise, so the impulse response starts from rest.
    stage.reset();
    EXPECT_NEAR (db (magnitudeAt (impulseResponse (stage), 1000.0)), -3.01, 0.01);

    // The three-value setter bypasses the same way.
    RT_IIRHighPass other (500.0f);
    prepare (other, fs, 1);
    // A negative frequency in the three-value setter also bypasses.
    other.set (-1.0f, 0.7071f, 1.0f);
    EXPECT_TRUE (other.isBypassed());
}

TEST (IIRSettings, NewCoefficientsWaitForTheNextBlock)
{
    RT_IIRLowPass stage (1000.0f);
    prepare (stage, fs, 1);
    // A copy of the coefficients installed at prepare time.
    const auto installed = stage.filters[0].getCoefficients();
    stage.set (2000.0f, 1.0f);
    // Right after set, the first coefficient is still the one installed before.
    EXPECT_EQ (stage.filters[0].getCoefficients().coefficients[0], installed.coefficients[0]);
    // Any block, even a silent one of 16 samples, installs the pending coefficients.
    runMono (stage, std::vector<float> (16, 0.0f));
    // The stage's coefficients must equal the framework's low-pass design exactly, not only
    // closely.
    const auto expected = juce::IIRCoefficients::makeLowPass (fs, 2000.0, 1.0);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (stage.filters[0].getCoefficients().coefficients[k], expected.coefficients[k]);
    EXPECT_EQ (stage.getNumParameters(), 3);
    EXPECT_EQ (stage.getParameter (0), 2000.0f);
    EXPECT_EQ (stage.getParameter (1), 1.0f);
    EXPECT_EQ (stage.getParameter (2), 1.0f);
    // Index 3 lies past the three settings and reads 0.
    EXPECT_EQ (stage.getParameter (3), 0.0f);
}

//==============================================================================
TEST (IIRMix, AmountZeroTakesTheBypassPath)
{
    RT_IIRLowPass stage (300.0f, 0.7071f, 0.0f);
    prepare (stage, fs, 2);
    Stereo input (800);
    // Amount 0 leaves the stereo input bit for bit unchanged, both in place and non-replacing.
    const Stereo audio = runInPlace (stage, input, 256);
    EXPECT_EQ (audio.data, input.data);
    EXPECT_EQ (runNonReplacing (stage, input, 256).data, input.data);
}

TEST (IIRMix, WetShareBlendsFilteredAndDryAlike)
{
    Stereo input (1500);
    RT_IIRLowPass wetOnly (700.0f);
    prepare (wetOnly, fs, 2);
    // wetOnly is built without an amount and serves as the fully filtered reference for the blend.
    const Stereo wet = runInPlace (wetOnly, input, 700);

    RT_IIRLowPass inPlace (700.0f, 0.7071f, 0.25f);
    RT_IIRLowPass copying (700.0f, 0.7071f, 0.25f);
    prepare (inPlace, fs, 2);
    prepare (copying, fs, 2);
    const Stereo blended = runInPlace (inPlace, input, 700);  // longer than the stage's dry slices
    const Stereo copied = runNonReplacing (copying, input, 700);

    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < 1500; ++i)
        {
            // Example: with a wet sample of 0.4 and a dry one of 0.8, the blend is 0.1 + 0.6 =
            // 0.7.
            const float expected = 0.25f * wet.data[ch][i] + 0.75f * input.data[ch][i];
            ASSERT_NEAR (blended.data[ch][i], expected, 1e-6) << i;
            ASSERT_NEAR (copied.data[ch][i], expected, 1e-6) << i;
        }
}

TEST (IIRMix, BandBoostAndCut)
{
    Stereo input (2000);
    // The framework references filter channel 0 only, so only channel 0 of the stage's output is
    // compared.
    const auto bandPassed = frameworkFiltered (input.data[0], juce::IIRCoefficients::makeBandPass (fs, 1000.0, 2.0));
    const auto notched = frameworkFiltered (input.data[0], juce::IIRCoefficients::makeNotchFilter (fs, 1000.0, 2.0));
    for (float amount : { 0.5f, -0.5f, -3.0f })
    {
        RT_IIRBandBoostCut inPlace (1000.0f, 2.0f, amount);
        RT_IIRBandBoostCut copying (1000.0f, 2.0f, amount);
        prepare (inPlace, fs, 2);
        prepare (copying, fs, 2);
        const Stereo audio = runInPlace (inPlace, input, 512);
        const Stereo copied = runNonReplacing (copying, input, 512);
        for (size_t i = 0; i < 2000; ++i)
        {
            // Boost: the dry signal plus half the band; cut: half notched, half
            // dry; beyond -1, the notched signal alone, raised: the same in
            // place as from an input block into an output block.
            const float expected = amount > 0.0f    ? input.data[0][i] + 0.5f * bandPassed[i]
                                   : amount > -1.0f ? 0.5f * notched[i] + 0.5f * input.data[0][i]
                                                    : 3.0f * notched[i];
            // The bound is looser here than in the blend test, as the expected value itself is
            // built from a separately run framework filter.
            ASSERT_NEAR (audio.data[0][i], expected, 1e-5) << "amount " << amount << " sample " << i;
            ASSERT_NEAR (copied.data[0][i], expected, 1e-5) << "amount " << amount << " sample " << i;
        }
    }

    // Moving the amount across 0 swaps band-pass for notch: the centre goes
    // from 1.5 to 0.5.
    RT_IIRBandBoostCut stage (1000.0f, 2.0f, 0.5f);
    prepare (stage, fs, 1);
    // The band-pass has unit gain at 1 kHz, so amount 0.5 gives 1 + 0.5 = 1.5; at -0.5 the notch's
    // zero leaves 0.5 × 0 + 0.5 × 1 = 0.5.
    EXPECT_NEAR (toneGain (stage, 1000.0), 1.5, 1e-3);
    stage.setParameter (2, -0.5f);
    EXPECT_NEAR (toneGain (stage, 1000.0), 0.5, 1e-3);
    // At 100 Hz the notch passes almost everything, so the half-and-half mix stays near 1.
    EXPECT_NEAR (toneGain (stage, 100.0), 1.0, 1e-2);
}

TEST (IIRMix, BandFollowsTheSignOfItsAmount)
{
    RT_IIRBand stage (1000.0f, 2.0f, 1.0f);
    prepare (stage, fs, 1);
    const auto check = [&stage] (const juce::IIRCoefficients& expected, const char* what) {
        // An 8-sample silent block installs the pending coefficients before they are compared
        // exactly.
        runMono (stage, std::vector<float> (8, 0.0f));
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (stage.filters[0].getCoefficients().coefficients[k], expected.coefficients[k]) << what;
    };
    const auto bandPass = juce::IIRCoefficients::makeBandPass (fs, 1000.0, 2.0);
    const auto notch = juce::IIRCoefficients::makeNotchFilter (fs, 1000.0, 2.0);
    check (bandPass, "positive");
    stage.setParameter (2, -0.5f);
    check (notch, "negative");
    // Staying on the negative side keeps the notch.
    stage.setParameter (2, -0.25f);
    check (notch, "still negative");
    stage.set (1000.0f, 2.0f, 0.75f);
    check (bandPass, "positive again");
}

TEST (IIRMix, DryCopyWheneverThePostMixReadsTheDrySignal)
{
    RT_IIRLowPass wetDry;
    RT_IIRBandBoostCut boostCut;
    RT_IIRLowShelf shelf;
    struct Case
    {
        RT_IIR* stage;
        float amount;
        bool dry;
    };
    // Per this table, the wet/dry low-pass needs the dry copy at 0.5 and -0.5 but not at 1 or 1.5;
    // the boost/cut needs it above -1 and not at -1 or below, where its output is the notch alone;
    // the shelf needs it at neither amount tried.
    const Case cases[] = {
        { &wetDry, 0.5f, true }, { &wetDry, 1.0f, false }, { &wetDry, 1.5f, false }, { &wetDry, -0.5f, true },
        { &boostCut, 0.5f, true }, { &boostCut, 1.0f, true }, { &boostCut, -0.5f, true },
        { &boostCut, -1.0f, false }, { &boostCut, -2.0f, false },
        { &shelf, 0.5f, false }, { &shelf, 2.0f, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.stage->needsDryCopy (c.amount), c.dry) << c.amount;
}

TEST (IIRChannels, ChannelsBeyondThePreparedFiltersPass)
{
    // One prepared channel against a stereo input: channel 1 has no filter and must pass
    // unchanged, while channel 0 is mixed at half.
    RT_IIRLowPass stage (500.0f, 0.7071f, 0.5f);
    prepare (stage, fs, 1);
    Stereo input (600);
    const Stereo audio = runInPlace (stage, input, 300);
    EXPECT_EQ (audio.data[1], input.data[1]);
    EXPECT_NE (audio.data[0], input.data[0]);
    EXPECT_EQ (runNonReplacing (stage, input, 300).data[1], input.data[1]);
}

} // namespace iir_filter_test
} // namespace
