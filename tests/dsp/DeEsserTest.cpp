/*
 * Tests AirWindowsDeEsser through the processing helpers. Audio passes through unchanged while the
 * stage only analyses it. The per-channel ratio and lowpass state must match hand-worked values
 * and a fixed relaxation towards 1, and a low ratio is printed only when reportLowRatio is called.
 * Each test prepares the stage with a rate and channel count, sets its three parameters, runs one
 * or more blocks in place, then reads the public ratio, lowpass, history and differences vectors
 * directly. State carries from one call to the next, so tests that feed samples call by call
 * depend on that order.
 */
#include "dsp/DeEsser.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace de_esser_test
{

namespace
{
    // A block of channel vectors that a test can run through the stage.
    struct Audio
    {
        // Every channel starts as a copy of the same samples. The body fills pointers only after
        // data has its final size, so the stored addresses stay valid while data is not resized.
        Audio (int channels, const std::vector<float>& samples) : data ((size_t) channels, samples)
        {
            for (auto& ch : data)
                pointers.push_back (ch.data());
        }
        // One row per channel, with the length of the first channel. data[0] is read unchecked, so
        // at least one channel is needed; every channel has the same length because all are copies
        // of one vector.
        juce::dsp::AudioBlock<float> block() { return { pointers.data(), pointers.size(), data[0].size() }; }

        std::vector<std::vector<float>> data;
        std::vector<float*> pointers;
    };

    // The maximum block size is fixed at 512. Rates such as 44100 or 88200 arrive as float and
    // convert exactly to double.
    void prepare (AirWindowsDeEsser& stage, float rate, int channels)
    {
        prepareStage (stage, { (double) rate, 512, (juce::uint32) channels });
    }

    // Processes the block in place, so whatever the stage does to the samples shows in audio.data
    // afterwards.
    void runInPlace (AirWindowsDeEsser& stage, Audio& audio)
    {
        auto block = audio.block();
        RTContext context (block, nullptr);
        processWithMix (stage, context);
    }

    // Each call is one block with the same samples on every channel. The stage keeps its state
    // from earlier calls.
    void runSamplesInPlace (AirWindowsDeEsser& stage, const std::vector<float>& samples, int channels = 1)
    {
        Audio audio (channels, samples);
        runInPlace (stage, audio);
    }

    // Expected ratio and lowpass of each channel after one sample of the sequence has been
    // processed.
    struct Row
    {
        double ratio, lowpass;
    };
}

// With every parameter at its top setting, the output must equal the input sample for sample. This
// is checked in place, and also when processNonReplacingWithMix writes to a separate block
// prefilled with 123, so any sample left unwritten would show.
TEST (DeEsserAudio, PassesUnchangedInPlaceAndCopiesToAnOutput)
{
    AirWindowsDeEsser stage;
    prepare (stage, 48000.0f, 2);
    stage.set (1.0f, 24.0f, 0.9f);  // as much analysis as it will do

    std::vector<float> signal (700);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.8f * (float) std::sin (0.9 * (double) i) * (i % 3 == 0 ? 1.0f : -0.3f);

    Audio inPlace (2, signal);
    runInPlace (stage, inPlace);
    EXPECT_EQ (inPlace.data[0], signal);
    EXPECT_EQ (inPlace.data[1], signal);

    Audio input (2, signal);
    Audio output (2, std::vector<float> (signal.size(), 123.0f));
    auto in = input.block();
    auto out = output.block();
    processNonReplacingWithMix (stage, in, out, nullptr);
    EXPECT_EQ (output.data[0], signal);
    EXPECT_EQ (output.data[1], signal);
}

// Only indices 0 to 2 exist. Index 3 or -1 in setParameter leaves the stored values as they were,
// and getParameter returns 0 for them.
TEST (DeEsserParameters, ThreeParametersAndOthersIgnored)
{
    AirWindowsDeEsser stage;
    EXPECT_EQ (stage.getNumParameters(), 3);
    stage.set (0.25f, 9.0f, 0.75f);
    stage.setParameter (3, 5.0f);
    stage.setParameter (-1, 5.0f);
    EXPECT_FLOAT_EQ (stage.getParameter (0), 0.25f);
    EXPECT_FLOAT_EQ (stage.getParameter (1), 9.0f);
    EXPECT_FLOAT_EQ (stage.getParameter (2), 0.75f);
    EXPECT_EQ (stage.getParameter (3), 0.0f);
    EXPECT_EQ (stage.getParameter (-1), 0.0f);
}

// Worked through by hand, sample by sample (tests/dsp/reference/make_deesser_reference.py).
TEST (DeEsserAnalysis, RatioAndLowPassFollowTheHandWorkedSequence)
{
    // The last two samples are silent, so the final rows show ratio and lowpass falling with no
    // new input.
    const std::vector<float> sequence { 0.2f, -0.1f, 0.05f, 0.05f, 0.0f, 0.0f };
    struct Case
    {
        float rate, intensity, maxDeEss, filterAmount;
        std::vector<Row> rows;
    };
    // Intensity is 0.3 in both cases, while rate, maximum de-ess and filter amount differ. At
    // 88200 with -3 the ratios stay much closer to 1.
    const Case cases[] = {
        { 44100.0f, 0.3f, -12.0f, 0.5f,
          { { 1.0329978607796828, 0.040000000447034834 },
            { 1.0785968860678372, 0.0085000000633299357 },
            { 1.1520103898952356, 0.018356250217510389 },
            { 1.1506301234771201, 0.025871640961908852 },
            { 1.1491403988669384, 0.019403730721431638 },
            { 1.1476654075608459, 0.014552798041073728 } } },
        { 88200.0f, 0.3f, -3.0f, 0.8f,
          { { 1.0082494651949208, 0.051200002098083522 },
            { 1.0196492215169592, 0.0076543998390197557 },
            { 1.0380025974738087, 0.020527462888006588 },
            { 1.0376346504589742, 0.029487114656541857 },
            { 1.0372621341031112, 0.020051237685237422 },
            { 1.0368933049991209, 0.013634841434737942 } } },
    };

    for (const auto& c : cases)
    {
        AirWindowsDeEsser stage;
        prepare (stage, c.rate, 2);
        stage.set (c.intensity, c.maxDeEss, c.filterAmount);
        for (size_t i = 0; i < sequence.size(); ++i)
        {
            // One sample per block: the state carries across blocks.
            runSamplesInPlace (stage, { sequence[i] }, 2);
            // Both channels receive the same sample, so each must match the same row.
            for (size_t ch = 0; ch < 2; ++ch)
            {
                // A tolerance of 1e-12 allows only rounding-level differences from the hand-worked
                // doubles.
                EXPECT_NEAR (stage.ratio[ch], c.rows[i].ratio, 1e-12) << "rate " << c.rate << " sample " << i;
                EXPECT_NEAR (stage.lowpass[ch], c.rows[i].lowpass, 1e-12) << "rate " << c.rate << " sample " << i;
            }
        }
    }
}

// Once history holds only a constant value, each further sample divides the distance from 1 by
// 1.01. For example, a ratio of 1.5 becomes 1 + 0.5 / 1.01, about 1.495.
TEST (DeEsserAnalysis, ConstantInputRelaxesTheRatioTowardsOne)
{
    AirWindowsDeEsser stage;
    prepare (stage, 44100.0f, 1);
    stage.set (1.0f, -12.0f, 0.5f);  // sense limit 8192: a constant signal targets exactly 1

    // Alternating, changing samples first raise the ratio above 1.5, so the relaxation is measured
    // from a clearly raised value.
    runSamplesInPlace (stage, { 0.3f, -0.3f, 0.4f, -0.2f, 0.5f });
    ASSERT_GT (stage.ratio[0], 1.5);

    // Three constant samples flush the sibilance out of the history.
    runSamplesInPlace (stage, { 0.1f, 0.1f, 0.1f });
    for (int i = 0; i < 20; ++i)
    {
        const double before = stage.ratio[0];
        runSamplesInPlace (stage, { 0.1f });
        EXPECT_NEAR (stage.ratio[0], (before - 1.0) / 1.01 + 1.0, 1e-12) << "sample " << i;
    }
}

// A positive maxDeEss of 6 dB caps the ratio below 1. Processing must print nothing, and
// reportLowRatio with no stream argument prints a line to standard output once, then returns false
// until something new happens.
TEST (DeEsserReport, LowRatioIsReportedOffTheAudioThreadOnly)
{
    AirWindowsDeEsser stage;
    prepare (stage, 48000.0f, 2);
    stage.set (0.5f, 6.0f, 0.5f);
    // The ratios must land exactly on this value, the inverse linear gain of 6 dB.
    const double ceiling = 1.0 / std::pow (10.0, 6.0 / 20.0);

    std::vector<float> speech (512);
    for (size_t i = 0; i < speech.size(); ++i)
        speech[i] = 0.5f * (float) std::sin (0.3 * (double) i);

    // Capturing stdout across the processing blocks shows that nothing is written from the
    // processing path.
    testing::internal::CaptureStdout();
    for (int block = 0; block < 4; ++block)
        runSamplesInPlace (stage, speech, 2);
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "");

    // The ceiling holds every ratio at about 0.501.
    EXPECT_NEAR (stage.ratio[0], 0.501, 1e-3);
    EXPECT_DOUBLE_EQ (stage.ratio[0], ceiling);
    EXPECT_DOUBLE_EQ (stage.ratio[1], ceiling);

    std::ostringstream expected;
    // The double is formatted with the stream's default precision, so the text matches only if the
    // report formats it the same way.
    expected << "ratio < 1 : " << ceiling << "\n";
    testing::internal::CaptureStdout();
    EXPECT_TRUE (stage.reportLowRatio());
    EXPECT_FALSE (stage.reportLowRatio());  // nothing new since
    EXPECT_EQ (testing::internal::GetCapturedStdout(), expected.str());
}

// With a negative maxDeEss the ratio stays at or above 1, so reportLowRatio into a given stream
// returns false and writes nothing.
TEST (DeEsserReport, NothingToReportWhileTheRatioStaysAtOrAboveOne)
{
    AirWindowsDeEsser stage;
    prepare (stage, 48000.0f, 1);
    stage.set (0.5f, -6.0f, 0.5f);
    runSamplesInPlace (stage, { 0.5f, -0.5f, 0.5f, -0.1f, 0.7f });
    std::ostringstream out;
    EXPECT_FALSE (stage.reportLowRatio (out));
    EXPECT_EQ (out.str(), "");
}

// Re-preparing with the same channel count but a new rate keeps ratio, lowpass and history. A
// different count resizes every per-channel vector and resets it: ratio 1, lowpass 0, and zero
// history and differences.
TEST (DeEsserState, PrepareResetsOnlyForANewChannelCount)
{
    AirWindowsDeEsser stage;
    prepare (stage, 44100.0f, 2);
    stage.set (0.3f, -12.0f, 0.5f);
    runSamplesInPlace (stage, { 0.2f, -0.1f, 0.05f }, 2);
    const double ratio = stage.ratio[1];
    const double lowpass = stage.lowpass[1];
    ASSERT_NE (ratio, 1.0);
    ASSERT_NE (lowpass, 0.0);

    prepare (stage, 48000.0f, 2);
    EXPECT_EQ (stage.ratio[1], ratio);
    EXPECT_EQ (stage.lowpass[1], lowpass);
    // history[ch][0] holds the newest analysed sample, here the last input 0.05f widened to
    // double.
    EXPECT_EQ (stage.history[1][0], (double) 0.05f);

    prepare (stage, 48000.0f, 3);
    ASSERT_EQ (stage.ratio.size(), 3u);
    for (size_t c = 0; c < 3; ++c)
    {
        EXPECT_EQ (stage.ratio[c], 1.0);
        EXPECT_EQ (stage.lowpass[c], 0.0);
        for (double h : stage.history[c])
            EXPECT_EQ (h, 0.0);
        for (double d : stage.differences[c])
            EXPECT_EQ (d, 0.0);
    }
}

TEST (DeEsserEdges, NoRateNonFiniteSamplesAndExtraChannels)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    // Never prepared with a rate: nothing is computed, nothing divides by zero.
    AirWindowsDeEsser unrated;
    // Calls prepare directly with rate 0 instead of going through prepareStage.
    unrated.prepare ({ 0.0, 512, 1 });
    runSamplesInPlace (unrated, { 0.5f, -0.5f, 0.5f });
    EXPECT_EQ (unrated.ratio[0], 1.0);
    EXPECT_EQ (unrated.lowpass[0], 0.0);

    // Non-finite samples enter the analysis as 0 and pass untouched.
    AirWindowsDeEsser stage;
    prepare (stage, 48000.0f, 1);
    Audio audio (3, { 0.25f, inf, -inf, nan, 0.5f });
    runInPlace (stage, audio);  // three channels into a stage prepared for one
    EXPECT_TRUE (std::isinf (audio.data[0][1]));
    EXPECT_TRUE (std::isnan (audio.data[2][3]));
    // History runs newest first: 0.5 is the last sample, and the NaN and the -inf before it are
    // each stored as 0.
    EXPECT_EQ (stage.history[0][0], 0.5);
    EXPECT_EQ (stage.history[0][1], 0.0);
    EXPECT_EQ (stage.history[0][2], 0.0);
    EXPECT_TRUE (std::isfinite (stage.ratio[0]));
    EXPECT_TRUE (std::isfinite (stage.lowpass[0]));
}

} // namespace de_esser_test
} // namespace
