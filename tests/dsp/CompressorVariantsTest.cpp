/*
 * Tests three compressor variants through the shared helpers prepareStage, processWithMix and
 * processNonReplacingWithMix. The variants are a look-ahead stage with separate lower and upper
 * terms, the up/down compressor and the upward compressor. The Audio helper holds channel vectors
 * and hands out block views, so long signals can be cut into blocks of any size and compared
 * sample by sample. Look-ahead tests cover the delay line across block sizes, bypass, feeding,
 * latency and re-prepare, then the two-threshold curve, detectors, time scale and parameter
 * indices. The other two get their curves checked against worked decibel values and, for the upper
 * term, against RTCompressor.
 */
#include "dsp/CompressorVariants.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace compressor_variants_test
{

namespace
{
    constexpr float rate = 48000.0f;

    // Decibels to linear amplitude: -20 dB gives 0.1.
    double gainOf (double db) { return std::pow (10.0, db / 20.0); }

    // Multichannel audio held as vectors, viewed as one block or a slice of it.
    struct Audio
    {
        Audio (int channels, size_t length, float value = 0.0f)
            : data ((size_t) channels, std::vector<float> (length, value))
        {
            // The pointer table is built once the vectors have their final size, so its pointers
            // stay valid.
            point();
        }
        // A copy re-points at its own vectors; copied pointers would make the copy write into the
        // source's samples.
        Audio (const Audio& other) : data (other.data) { point(); }
        void point()
        {
            for (auto& ch : data)
                pointers.push_back (ch.data());
        }

        // A view of length samples from start across all channels; callers keep start + length
        // within the data.
        juce::dsp::AudioBlock<float> slice (size_t start, size_t length)
        {
            return { pointers.data(), pointers.size(), start, length };
        }
        juce::dsp::AudioBlock<float> block() { return slice (0, data[0].size()); }

        std::vector<std::vector<float>> data;
        std::vector<float*> pointers;
    };

    // Every channel +a, -a, +a, ...: its RMS, peak, mean absolute value and
    // channel average all read a, whatever the detector.
    Audio squareAt (double levelDb, size_t length, int channels = 2)
    {
        Audio a (channels, length);
        const auto amplitude = (float) gainOf (levelDb);
        for (auto& ch : a.data)
            for (size_t i = 0; i < length; ++i)
                ch[i] = (i % 2 == 0) ? amplitude : -amplitude;
        return a;
    }

    Audio ramp (size_t length, int channels = 2)
    {
        Audio a (channels, length);
        for (size_t c = 0; c < a.data.size(); ++c)
            for (size_t i = 0; i < length; ++i)
                a.data[c][i] = 0.001f * (float) (i + 1) * (c == 0 ? 1.0f : -0.5f);
        return a;
    }

    // Runs the audio through a stage in place, in blocks of blockSize.
    void runInBlocks (FX& stage, Audio& audio, size_t blockSize)
    {
        const size_t length = audio.data[0].size();
        // The last block is shorter when blockSize does not divide the length: 1000 in blocks of
        // 16 ends with 8.
        for (size_t start = 0; start < length; start += blockSize)
        {
            auto block = audio.slice (start, std::min (blockSize, length - start));
            RTContext context (block, nullptr);
            processWithMix (stage, context);
        }
    }

    void prepare (FX& stage, int channels = 2)
    {
        // A maximum block of 512 covers every block size used here.
        prepareStage (stage, { rate, 512, (juce::uint32) channels });
    }

    // The stage passes a ramp scaled by gainDb alone, copied to an output or in place.
    void expectGainsOnly (FX& stage, double gainDb)
    {
        // The first pass writes to a separate output; the second runs in place and must give the
        // very same samples.
        Audio input = ramp (100);
        Audio output (2, 100);
        auto out = output.block();
        processNonReplacingWithMix (stage, input.block(), out, nullptr);
        Audio inPlace = ramp (100);
        runInBlocks (stage, inPlace, 100);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < 100; ++i)
            {
                EXPECT_NEAR (output.data[c][i], input.data[c][i] * gainOf (gainDb), 1e-6);
                EXPECT_EQ (inPlace.data[c][i], output.data[c][i]);
            }
    }

    // Look-ahead stage with both terms off and no gains: a pure delay of L samples.
    void makeDelay (UpDownLookahead& stage)
    {
        // Lower threshold -60 and upper -10 dB, both at inverse ratio 1, with knees and times 0:
        // neither term changes the level.
        stage.set (-60.0f, 1.0f, 0.0f, -10.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        // Indices 10 and 11 are the input and output gains, zeroed here.
        stage.setParameter (10, 0.0f);
        stage.setParameter (11, 0.0f);
        prepare (stage);
    }
}

//==============================================================================
TEST (LookaheadDelay, ExactDelayAcrossBlockSizesInPlaceAndNonReplacing)
{
    const Audio source = ramp (1000);
    // Sizes from one sample to the whole signal; 16 leaves a short last block.
    for (size_t blockSize : { 1u, 16u, 100u, 200u, 1000u })
    {
        UpDownLookahead stage (64);
        makeDelay (stage);
        Audio audio = source;
        runInBlocks (stage, audio, blockSize);

        UpDownLookahead other (64);
        makeDelay (other);
        Audio input = source;
        // 99 marks any output sample that is never written.
        Audio output (2, 1000, 99.0f);
        for (size_t start = 0; start < 1000; start += blockSize)
        {
            const size_t n = std::min (blockSize, (size_t) 1000 - start);
            auto out = output.slice (start, n);
            processNonReplacingWithMix (other, input.slice (start, n), out, nullptr);
        }

        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < 1000; ++i)
            {
                // The first 64 samples come from the line's initial zeros.
                const float expected = i < 64 ? 0.0f : source.data[c][i - 64];
                ASSERT_EQ (audio.data[c][i], expected) << "block " << blockSize << " sample " << i;
                ASSERT_EQ (output.data[c][i], expected) << "block " << blockSize << " sample " << i;
            }
    }
}

TEST (LookaheadDelay, GainsScaleTheDelayedSignal)
{
    UpDownLookahead stage (64);
    makeDelay (stage);
    stage.setParameter (10, 6.0f);
    stage.setParameter (11, -2.5f);
    const Audio source = ramp (300);
    Audio audio = source;
    runInBlocks (stage, audio, 100);
    // Input gain 6 dB and output gain -2.5 dB act as one +3.5 dB.
    const double g = gainOf (6.0 - 2.5);
    for (size_t i = 64; i < 300; ++i)
        ASSERT_NEAR (audio.data[0][i], source.data[0][i - 64] * g, 1e-6) << i;
}

TEST (LookaheadDelay, BypassAndFeedingKeepTheLineRunning)
{
    const Audio source = ramp (640);
    constexpr size_t blockSize = 32;

    // Bypassed blocks leave delayed: the ramp goes on without a step.
    for (bool nonReplacing : { false, true })
    {
        UpDownLookahead stage (64);
        makeDelay (stage);
        stage.setParameter (10, 6.0f);  // gains apply only while processing
        Audio audio = source;
        Audio output (2, 640);
        for (size_t start = 0, block = 0; start < 640; start += blockSize, ++block)
        {
            // Blocks 5 to 11 (samples 160 to 383) run bypassed; their samples still leave 64
            // samples late, at unity gain.
            stage.setBypassed (block >= 5 && block < 12);
            auto in = audio.slice (start, blockSize);
            auto out = output.slice (start, blockSize);
            if (nonReplacing)
                processNonReplacingWithMix (stage, in, out, nullptr);
            else
            {
                // In place, the processed block is copied to output so both variants are read from
                // the same buffer.
                processBlockWithMix (stage, in, nullptr);
                out.copyFrom (in);
            }
        }
        // Samples before 64 are the line's initial zeros and are not checked.
        for (size_t i = 64; i < 640; ++i)
        {
            const bool bypassed = i >= 5 * blockSize && i < 12 * blockSize;
            const double g = bypassed ? 1.0 : gainOf (6.0);
            ASSERT_NEAR (output.data[0][i], source.data[0][i - 64] * g, 1e-6) << "sample " << i;
        }
    }

    // Fed blocks write nothing, yet the line keeps the signal they carried.
    UpDownLookahead stage (64);
    makeDelay (stage);
    Audio audio = source;
    for (size_t start = 0, block = 0; start < 640; start += blockSize, ++block)
    {
        auto in = audio.slice (start, blockSize);
        RTContext context (in, nullptr);
        // feedBypassed leaves the block as it came in, but the line still takes its samples, so
        // the processed blocks after the fed stretch continue from them.
        if (block >= 5 && block < 12)
            stage.feedBypassed (context);
        else
            stage.process (context);
    }
    for (size_t i = 64; i < 640; ++i)
    {
        const bool fed = i >= 5 * blockSize && i < 12 * blockSize;
        // Fed blocks keep their own undelayed samples; processed blocks, including those right
        // after, hold the sample from 64 earlier.
        ASSERT_EQ (audio.data[1][i], fed ? source.data[1][i] : source.data[1][i - 64]) << "sample " << i;
    }
}

TEST (LookaheadDelay, LengthZeroIsNoDelayAndTheLineIsUsedAsPrepared)
{
    UpDownLookahead none (0);
    makeDelay (none);
    const Audio source = ramp (200);
    Audio audio = source;
    runInBlocks (none, audio, 64);
    EXPECT_EQ (audio.data, source.data);
    // With no line there is no latency to report.
    EXPECT_EQ (none.getLatencySamples(), 0);

    // Without a line the block itself is measured: 10 dB over the threshold at 4:1.
    none.set (-60.0f, 1.0f, 0.0f, -20.0f, 0.25f, 0.0f);
    Audio loud = squareAt (-10.0, 64);
    runInBlocks (none, loud, 64);
    // -10 dB is 10 dB over at 4:1, a 7.5 dB reduction, so each sample leaves at -17.5 dB.
    EXPECT_NEAR (std::abs (loud.data[0][10]), gainOf (-10.0 - 7.5), 1e-6);

    // A new length waits for the next prepare.
    UpDownLookahead stage (64);
    makeDelay (stage);
    // setLookaheadSamples alone leaves the running line as it is: the first run still delays by
    // 64.
    stage.setLookaheadSamples (128);
    Audio first = source;
    runInBlocks (stage, first, 50);
    EXPECT_EQ (first.data[0][64], source.data[0][0]);
    prepare (stage);
    EXPECT_EQ (stage.getLatencySamples(), 128);
    Audio second = source;
    runInBlocks (stage, second, 50);
    // After prepare the delay is 128: sample 127 still comes from the zeroed line and sample 128
    // is the first input.
    EXPECT_EQ (second.data[0][127], 0.0f);
    EXPECT_EQ (second.data[0][128], source.data[0][0]);
}

//==============================================================================
TEST (LookaheadCurve, StaticGainFollowsBothThresholds)
{
    // Instant times: once the line holds the tone, every output sample carries
    // the reduction of the two-threshold law.
    struct Case
    {
        // reduction is the sum of both terms in dB, and the gains are in dB too.
        double level, inputGain, outputGain, reduction;
    };
    const Case cases[] = {
        { -10.0, 0.0, 0.0, 7.5 },   // 10 dB over the upper threshold at 4:1
        { -30.0, 0.0, 0.0, 0.0 },   // between the thresholds
        { -60.0, 0.0, 0.0, 5.0 },   // 10 dB under the lower threshold at inverse ratio 0.5
        { -70.0, 0.0, 0.0, 10.0 },
        { -16.0, 6.0, -3.0, 7.5 },  // the input gain counts in the level
        { -50.0, -6.0, 2.0, 3.0 },
    };
    for (const auto& c : cases)
    {
        UpDownLookahead stage (64);
        // Lower threshold -50 dB at inverse ratio 0.5, upper -20 dB at 0.25, hard knees, instant
        // times.
        stage.set (-50.0f, 0.5f, 0.0f, -20.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        stage.setParameter (10, (float) c.inputGain);
        stage.setParameter (11, (float) c.outputGain);
        prepare (stage);
        Audio audio = squareAt (c.level, 256);
        // The first 64-sample block only fills the line, so sample 200 carries the settled gain.
        runInBlocks (stage, audio, 64);

        // Expected output level: level plus both gains minus the reduction, e.g. -16 + 6 - 3 - 7.5
        // = -20.5 dB.
        const double expected = gainOf (c.level + c.inputGain + c.outputGain - c.reduction);
        EXPECT_NEAR (std::abs (audio.data[1][200]), expected, expected * 1e-5) << "level " << c.level;
        // Each envelope holds its own term, so their sum is the total reduction.
        EXPECT_NEAR (stage.getUpperEnvelope() + stage.getLowerEnvelope(), c.reduction, 1e-4) << "level " << c.level;
    }
}

TEST (LookaheadCurve, PeakAndRmsDetection)
{
    // One full-scale click in a silent line: peak 0 dB, RMS 1/8 (-18.06 dB).
    for (bool rms : { true, false })
    {
        UpDownLookahead stage (64, rms);
        // Upper threshold -30 dB at inverse ratio 0.5; the lower term is off with ratio 1.
        stage.set (-60.0f, 1.0f, 0.0f, -30.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        prepare (stage, 1);
        Audio audio (1, 128);
        audio.data[0][0] = 1.0f;
        runInBlocks (stage, audio, 64);
        // Peak reads 0 dB, 30 dB over, a 15 dB reduction; RMS reads about -18.06 dB, 11.94 dB
        // over, about 5.97 dB.
        const double level = rms ? 20.0 * std::log10 (1.0 / 8.0) : 0.0;
        EXPECT_NEAR (stage.getUpperEnvelope(), (level + 30.0) * 0.5, 1e-4) << (rms ? "rms" : "peak");
        // Sample 64 is the click leaving the line, scaled by that reduction.
        EXPECT_NEAR (audio.data[0][64], gainOf (-(level + 30.0) * 0.5), 1e-5);
    }
}

TEST (LookaheadTimes, TimeScaleSetsTheUnitOfTheAttack)
{
    UpDownLookahead stage (64);
    stage.set (-60.0f, 1.0f, 0.0f, -40.0f, 0.5f, 0.0f, 0.0f, 0.0f, 10.0f, 10.0f);
    // Index 12 is the time scale; 0.001 makes the attack value 10 count as 10 ms, 480 samples.
    stage.setParameter (12, 0.001f);
    EXPECT_FLOAT_EQ (stage.getParameter (12), 0.001f);
    prepare (stage);

    Audio audio = squareAt (-20.0, 64 + 480);
    auto first = audio.slice (0, 64);
    processBlockWithMix (stage, first, nullptr);  // fills the line; nothing to measure yet
    // The first 64 samples only fill the line, so no level has been measured yet.
    ASSERT_EQ (stage.getUpperEnvelope(), 0.0f);
    auto rest = audio.slice (64, 480);
    processBlockWithMix (stage, rest, nullptr);

    // 480 samples of a 10 ms attack at 48 kHz towards 10 dB: 10 (1 - 1/e).
    EXPECT_NEAR (stage.getUpperEnvelope(), 10.0 * (1.0 - std::exp (-1.0)), 2e-3);
}

TEST (LookaheadTimes, NegativeOrZeroTimeScaleIsInstant)
{
    for (float scale : { -0.001f, 0.0f })
    {
        UpDownLookahead stage (64);
        stage.set (-60.0f, 1.0f, 0.0f, -40.0f, 0.5f, 0.0f, 0.0f, 0.0f, 10.0f, 10.0f);
        // A time scale at or below 0 makes the 10 ms times act as instant steps.
        stage.setParameter (12, scale);
        prepare (stage);
        // 65 samples: one sample past the line fill reaches the full target, -20 dB against -40 at
        // inverse ratio 0.5, 10 dB.
        Audio audio = squareAt (-20.0, 65);
        runInBlocks (stage, audio, 64);
        EXPECT_NEAR (stage.getUpperEnvelope(), 10.0f, 1e-4) << "scale " << scale;
    }
}

namespace
{
    // Sets index i to base + i for every parameter, tries the first index past
    // them and -1, and checks what reads back.
    void expectParametersByIndex (FX& stage, int count, float base)
    {
        EXPECT_EQ (stage.getNumParameters(), count);
        for (int i = 0; i < count; ++i)
            stage.setParameter (i, base + (float) i);
        // The out-of-range writes of -1 must not land on any real index.
        stage.setParameter (count, -1.0f);
        stage.setParameter (-1, -1.0f);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ (stage.getParameter (i), base + (float) i) << "index " << i;
        EXPECT_EQ (stage.getParameter (count), 0.0f);
        EXPECT_EQ (stage.getParameter (-1), 0.0f);
    }
}

TEST (LookaheadParameters, ThirteenByIndexOthersIgnored)
{
    UpDownLookahead stage;
    expectParametersByIndex (stage, 13, 100.0f);
    // Index 0 is the lower threshold, 3 the upper one, 6 the lower attack and 9 the upper release.
    EXPECT_EQ (stage.lower.getThreshold(), 100.0f);
    EXPECT_EQ (stage.upper.getThreshold(), 103.0f);
    EXPECT_EQ (stage.lower.getAttack(), 106.0f);
    EXPECT_EQ (stage.upper.getRelease(), 109.0f);
}

//==============================================================================
namespace
{
    // Instant times, RMS detection.
    void configure (UpDownCompressor& stage, float lowerThreshold, float lowerInverse, float lowerKnee,
                    float upperThreshold, float upperInverse, float upperKnee)
    {
        stage.set (lowerThreshold, lowerInverse, lowerKnee, upperThreshold, upperInverse, upperKnee, 0.0f, 0.0f,
                   0.0f, 0.0f);
        prepare (stage);
    }

    double reductionOf (FX& stage, double levelDb)
    {
        Audio audio = squareAt (levelDb, 64);
        runInBlocks (stage, audio, 64);
        // The reduction in dB is read from the last sample of channel 0 of a 64-sample square.
        return -20.0 * std::log10 (std::abs (audio.data[0][63]) / gainOf (levelDb));
    }
}

TEST (UpDownCompressorCurve, LowerTermExpandsBelowItsThreshold)
{
    UpDownCompressor stage;
    // Upper ratio 1 turns the upper term off; the lower term takes half of each dB under -60: -70
    // gives 5, -80 gives 10.
    configure (stage, -60.0f, 0.5f, 0.0f, -10.0f, 1.0f, 0.0f);
    EXPECT_NEAR (reductionOf (stage, -70.0), 5.0, 1e-4);
    EXPECT_NEAR (reductionOf (stage, -60.0), 0.0, 1e-4);
    EXPECT_NEAR (reductionOf (stage, -30.0), 0.0, 1e-4);
    EXPECT_NEAR (reductionOf (stage, -80.0), 10.0, 1e-4);
}

TEST (UpDownCompressorCurve, UpperTermIsTheCompressorCurve)
{
    for (float knee : { 0.0f, 6.0f })
        for (double level = -45.0; level <= 6.0; level += 1.5)
        {
            UpDownCompressor stage;
            // Lower threshold -90 dB at ratio 1 leaves only the upper term, which must match an
            // RTCompressor with the same curve.
            configure (stage, -90.0f, 1.0f, 0.0f, -20.0f, 0.25f, knee);
            RTCompressor reference (-20.0f, 0.25f, 0.0f, 0.0f, knee, 0.0f, 0.0f);
            reference.sampleRate = rate;
            EXPECT_NEAR (reductionOf (stage, level), reductionOf (reference, level), 1e-4)
                << "knee " << knee << " level " << level;
        }
}

TEST (UpDownCompressorCurve, ModesOutsideOneToThreeReadZeroDecibels)
{
    for (int mode : { 1, 2, 3, 0, 4, -1 })
    {
        UpDownCompressor stage;
        configure (stage, -90.0f, 1.0f, 0.0f, -10.0f, 0.5f, 0.0f);
        stage.mode = mode;
        const bool blockMode = mode >= 1 && mode <= 3;
        // 0 dB read against a -10 dB threshold at 2:1 is 5 dB, whatever the signal.
        EXPECT_NEAR (reductionOf (stage, -30.0), blockMode ? 0.0 : 5.0, 1e-4) << "mode " << mode;
    }
}

TEST (UpDownCompressorCurve, SidechainSetsTheLevel)
{
    UpDownCompressor stage;
    configure (stage, -90.0f, 1.0f, 0.0f, -30.0f, 0.5f, 0.0f);
    Audio sidechain = squareAt (-10.0, 64);
    Audio audio = squareAt (-40.0, 64);
    auto block = audio.block();
    RTContext context (block, nullptr);
    // The sidechain block sets the level; the audio block only receives the gain.
    stage.processSidechained (sidechain.block(), context);
    // The sidechain is 20 dB over at 2:1: the quiet block loses 10 dB.
    EXPECT_NEAR (std::abs (audio.data[0][63]), gainOf (-50.0), 1e-6);
}

TEST (UpDownCompressorCurve, NonFiniteSamplesLeaveLimited)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    UpDownCompressor stage;
    configure (stage, -90.0f, 1.0f, 0.0f, -30.0f, 0.5f, 0.0f);
    Audio audio = squareAt (-10.0, 64);
    audio.data[0][3] = inf;
    audio.data[0][5] = -inf;
    audio.data[1][7] = std::numeric_limits<float>::quiet_NaN();
    runInBlocks (stage, audio, 64);
    // About 10 dB of reduction: the detectors skip the bad samples.
    const double gain = std::abs (audio.data[1][8]) / gainOf (-10.0);
    EXPECT_NEAR (gain, gainOf (-10.0), 0.01);
    // The infinities leave as +10 and -10 times that gain and the NaN as 0.
    EXPECT_NEAR (audio.data[0][3], 10.0 * gain, 1e-5);
    EXPECT_NEAR (audio.data[0][5], -10.0 * gain, 1e-5);
    EXPECT_EQ (audio.data[1][7], 0.0f);
}

TEST (UpDownCompressorPass, GainsOnlyAndTheEnvelopeReleases)
{
    // Both ratios 1: the signal passes scaled by the two gains, in place or copied.
    UpDownCompressor stage;
    configure (stage, -60.0f, 1.0f, 0.0f, -10.0f, 1.0f, 0.0f);
    // Index 8 input gain +4, index 9 output gain -1: +3 dB in all.
    stage.setParameter (8, 4.0f);
    stage.setParameter (9, -1.0f);
    expectGainsOnly (stage, 3.0);

    // Silence takes the pass path; the reduction held so far releases over it.
    UpDownCompressor comp;
    configure (comp, -90.0f, 1.0f, 0.0f, -30.0f, 0.5f, 0.0f);
    // Index 7 is the release; 10 ms is 480 samples.
    comp.setParameter (7, 0.01f);  // release 10 ms
    // Only the side effect counts: a -10 dB square at a -30 dB threshold and 2:1 leaves 10 dB in
    // the envelope.
    reductionOf (comp, -10.0);
    ASSERT_NEAR (comp.envelope, 10.0f, 1e-4);
    Audio silence (2, 480);
    runInBlocks (comp, silence, 480);
    EXPECT_EQ (silence.data[0][479], 0.0f);
    // Silence releases the held 10 dB by one release time: 10/e, about 3.68 dB.
    EXPECT_NEAR (comp.envelope, 10.0 * std::exp (-1.0), 1e-3);
}

TEST (UpDownCompressorParameters, ElevenInMemberOrder)
{
    UpDownCompressor stage;
    expectParametersByIndex (stage, 11, 10.0f);
    // Members in index order: the three lower-term values, then threshold, inverse ratio, knee,
    // attack, release, input gain, output gain and time scale.
    const float members[] = { stage.lowerThreshold.load(), stage.lowerInverseRatio.load(), stage.lowerKnee.load(),
                              stage.getThreshold(), stage.getInverseRatio(), stage.getKnee(), stage.getAttack(),
                              stage.getRelease(), stage.getInputGain(), stage.getOutputGain(), stage.timeScale.load() };
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (members[i], 10.0f + (float) i) << "index " << i;
}

//==============================================================================
namespace
{
    void configure (RTUpwardCompressor& stage, float threshold, float inverseRatio, float knee)
    {
        // No attack, release or gains; sampleRate is set by hand because this stage is never
        // prepared here.
        stage.set (threshold, inverseRatio, 0.0f, 0.0f, knee, 0.0f, 0.0f);
        stage.sampleRate = rate;
    }
}

TEST (UpwardCompressorCurve, RaisesLevelsBelowTheThreshold)
{
    struct Case
    {
        double level, knee, boost;
    };
    // -40 dB is 10 dB under -30 at inverse ratio 0.5, a 5 dB boost, and -50 gives 10; at or above
    // the threshold nothing is added, and an infinite knee gives no boost.
    const Case cases[] = {
        { -40.0, 0.0, 5.0 },
        { -50.0, 0.0, 10.0 },
        { -30.0, 0.0, 0.0 },
        { -20.0, 0.0, 0.0 },
        { -30.0, 4.0, 0.25 },  // (0 + 2)^2 * 0.5 / 8 inside the knee
        { -40.0, std::numeric_limits<double>::infinity(), 0.0 },
    };
    for (const auto& c : cases)
    {
        RTUpwardCompressor stage;
        configure (stage, -30.0f, 0.5f, (float) c.knee);
        // reductionOf returns negative dB for a boost, hence the sign; envelope holds the boost as
        // a positive value.
        EXPECT_NEAR (-reductionOf (stage, c.level), c.boost, 1e-4) << "level " << c.level << " knee " << c.knee;
        EXPECT_NEAR (stage.envelope, c.boost, 1e-4);
    }
}

TEST (UpwardCompressorCurve, SilenceBuildsNoBoost)
{
    RTUpwardCompressor stage;
    // Attack 10 ms (480 samples), release 200 ms, threshold -30 dB at inverse ratio 0.5.
    stage.set (-30.0f, 0.5f, 0.01f, 0.2f, 0.0f, 0.0f, 0.0f);
    stage.sampleRate = rate;
    Audio silence (2, 48000);
    runInBlocks (stage, silence, 512);
    // A full second of silence leaves the boost at 0 dB.
    EXPECT_EQ (stage.envelope, 0.0f);
    EXPECT_EQ (silence.data[0][47999], 0.0f);

    // The next sound starts at unity gain and is raised only as the attack allows.
    Audio tone = squareAt (-40.0, 480);
    runInBlocks (stage, tone, 480);
    EXPECT_NEAR (std::abs (tone.data[0][0]) / gainOf (-40.0), 1.0, 0.01);
    // One attack time reaches about 63% of the 5 dB target, near 3.2 dB, so the last sample lies
    // between +2 and +5 dB.
    EXPECT_LT (std::abs (tone.data[0][479]), gainOf (-40.0 + 5.0));
    EXPECT_GT (std::abs (tone.data[0][479]), gainOf (-40.0 + 2.0));
}

TEST (UpwardCompressorPass, RatioOneAppliesBothGains)
{
    RTUpwardCompressor stage;
    configure (stage, -30.0f, 1.0f, 0.0f);
    // Index 5 input gain -6, index 6 output gain +2: -4 dB in all.
    stage.setParameter (5, -6.0f);
    stage.setParameter (6, 2.0f);
    expectGainsOnly (stage, -4.0);
    EXPECT_EQ (stage.getNumParameters(), 7);
}

} // namespace compressor_variants_test
} // namespace
