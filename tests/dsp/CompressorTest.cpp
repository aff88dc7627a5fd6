/*
 * Tests the real-time compressor: its static curve against an independent soft-knee formula in all
 * four detector modes, the knee helper and the block detectors. It also covers attack and release
 * timing, the silence and unity-ratio shortcuts, parameter indexing, non-finite and out-of-range
 * input, and the bounds of non-replacing output. Sidechain detection, concurrent parameter writes
 * and the block gain glide are checked as well. Most tests use square waves because every detector
 * reads their amplitude. That lets the reduction measured on one sample be set against a formula.
 * Modes 0 to 3 are chosen through the mode field, with mode 0 the per-sample path and 1 to 3 the
 * block detectors.
 */
#include "dsp/Compressor.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace compressor_test
{

namespace
{
    // Every test runs at 48 kHz, so a time of t seconds spans 48000 t samples: 0.01 s is 480.
    constexpr float rate = 48000.0f;

    // Static gain reduction of the soft-knee curve as published by Giannoulis,
    // Massberg and Reiss (2012): the output level is x below the knee, a
    // quadratic inside it and T + (x - T)/R above; the reduction is x - y.
    double referenceReduction (double x, double threshold, double ratio, double knee)
    {
        // The region is chosen by the overshoot x - T against the knee width W: below when 2(x -
        // T) < -W, the quadratic when |2(x - T)| <= W, else the straight line. Requiring W > 0
        // keeps a hard knee off the quadratic and its division by 2W. Example: T = -20, R = 4, W =
        // 10, x = -20 gives y = -20 - 0.75 * 25 / 20 = -20.9375, a reduction of 0.9375 dB.
        double y;
        if (2.0 * (x - threshold) < -knee)
            y = x;
        else if (2.0 * std::abs (x - threshold) <= knee && knee > 0.0)
            y = x + (1.0 / ratio - 1.0) * std::pow (x - threshold + knee / 2.0, 2.0) / (2.0 * knee);
        else
            y = threshold + (x - threshold) / ratio;
        return x - y;
    }

    // A stereo square wave of amplitude a: RMS, peak, mean absolute value and
    // the channel average all read a.
    juce::AudioBuffer<float> square (float a, int samples, int channels = 2)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, (i % 2 == 0) ? a : -a);
        return b;
    }

    void runBlock (RTCompressor& comp, juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        // The compressor runs with no scratch pool here.
        RTContext ctx (block, nullptr);
        comp.process (ctx);
    }

    // Instant attack and release, no gains.
    void configure (RTCompressor& comp, int mode, float threshold, float inverseRatio, float knee)
    {
        // sampleRate is set by hand because these tests never prepare the compressor, whose
        // default sampleRate is 0.
        comp.sampleRate = rate;
        comp.mode = mode;
        comp.set (threshold, inverseRatio, 0.0f, 0.0f, knee, 0.0f, 0.0f);
    }
}

TEST (CompressorCurve, StaticCurveMatchesSoftKneeLawInEveryMode)
{
    struct Curve { float threshold, ratio, knee; };
    // The second curve has a hard knee, so the reference takes only its outer two branches there.
    const Curve curves[] = { { -20.0f, 4.0f, 10.0f }, { -10.0f, 2.0f, 0.0f }, { -30.0f, 10.0f, 6.0f } };

    // Levels run from -45 to +6 dB in 1.5 dB steps, landing below, inside and above each knee.
    for (int mode = 0; mode <= 3; ++mode)
        for (const auto& curve : curves)
            for (float levelDb = -45.0f; levelDb <= 6.0f; levelDb += 1.5f)
            {
                RTCompressor comp (curve.threshold, 1.0f / curve.ratio, 0.0f, 0.0f, curve.knee, 0.0f, 0.0f);
                comp.sampleRate = rate;
                comp.mode = mode;
                const auto a = (float) std::pow (10.0, levelDb / 20.0);
                auto buffer = square (a, 64);
                runBlock (comp, buffer);

                const double expectedDb = referenceReduction (levelDb, curve.threshold, curve.ratio, curve.knee);
                // The input magnitude was a, so -20 log10(|y| / a) on the last sample of channel 0
                // is the dB removed.
                const double measuredDb = -20.0 * std::log10 (std::abs (buffer.getSample (0, 63)) / a);
                EXPECT_NEAR (measuredDb, expectedDb, 2e-3)
                    << "mode " << mode << " level " << levelDb << " threshold " << curve.threshold;
                // envelope holds the current reduction in dB; with instant times it equals the
                // static value.
                EXPECT_NEAR (comp.envelope, expectedDb, 2e-3);
                // With instant times the reduction holds from the first sample.
                EXPECT_FLOAT_EQ (std::abs (buffer.getSample (1, 0)), std::abs (buffer.getSample (0, 63)));
            }
}

TEST (CompressorCurve, KneeEdgeCases)
{
    // The expected values fit: third argument times x above the knee; third argument times (x +
    // W/2)^2 / (2W) inside it; 0 below. So (6, 0, 0.75) gives 4.5 and (0, 4, 0.5) gives 0.5 * 4 /
    // 8 = 0.25, and at the edges -2 and 2 the pieces meet at 0 and 1.
    EXPECT_FLOAT_EQ (Compressors::softKneeGain (0.0f, 0.0f, 0.75f), 0.0f);
    EXPECT_FLOAT_EQ (Compressors::softKneeGain (6.0f, 0.0f, 0.75f), 4.5f);
    EXPECT_FLOAT_EQ (Compressors::softKneeGain (-6.0f, 0.0f, 0.75f), 0.0f);
    EXPECT_FLOAT_EQ (Compressors::softKneeGain (0.0f, 4.0f, 0.5f), 0.25f);
    EXPECT_FLOAT_EQ (Compressors::softKneeGain (-2.0f, 4.0f, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ (Compressors::softKneeGain (2.0f, 4.0f, 0.5f), 1.0f);
}

TEST (CompressorDetectors, ReadTheirOwnMeasure)
{
    // Left alternates +0.5 and -0.5; right is silent but for a single 1 at the last sample.
    juce::AudioBuffer<float> b (2, 4);
    const float left[] = { 0.5f, -0.5f, 0.5f, -0.5f };
    const float right[] = { 0.0f, 0.0f, 0.0f, 1.0f };
    for (int i = 0; i < 4; ++i)
    {
        b.setSample (0, i, left[i]);
        b.setSample (1, i, right[i]);
    }
    juce::dsp::AudioBlock<float> block (b);
    // RMS: mean of 0.5 and 0.5 = 0.5; peak 1; mean absolute 3/8.
    EXPECT_NEAR (Compressors::blockRms (block), 20.0 * std::log10 (0.5), 1e-4);
    EXPECT_NEAR (Compressors::blockPeakDb (block), 0.0, 1e-4);
    EXPECT_NEAR (Compressors::blockMeanAbsDb (block), 20.0 * std::log10 (0.375), 1e-4);

    // Non-finite samples are skipped but counted.
    b.setSample (1, 3, std::numeric_limits<float>::infinity());
    // With the 1 gone, the peak is the left channel's 0.5, and the mean absolute value is 2 over
    // eight samples: the skipped sample still counts in the divisor.
    EXPECT_NEAR (Compressors::blockPeakDb (block), 20.0 * std::log10 (0.5), 1e-4);
    EXPECT_NEAR (Compressors::blockMeanAbsDb (block), 20.0 * std::log10 (2.0 / 8.0), 1e-4);
    // Only modes 1 to 3 have a block detector; mode 0 and the out-of-range 4 give null.
    EXPECT_EQ (Compressors::Common::detectorFor (0), nullptr);
    EXPECT_EQ (Compressors::Common::detectorFor (4), nullptr);
}

TEST (CompressorTiming, AttackAndReleaseReach63PercentAfterTheirTimeConstant)
{
    // Infinite ratio and a hard knee: the target reduction is the overshoot.
    for (int mode : { 0, 1, 2, 3 })
    {
        // Threshold -40 dB, inverse ratio 0, attack 10 ms (480 samples), release 50 ms (2400
        // samples), hard knee, no gains.
        RTCompressor comp (-40.0f, 0.0f, 0.01f, 0.05f, 0.0f, 0.0f, 0.0f);
        comp.sampleRate = rate;
        comp.mode = mode;
        const float a = (float) std::pow (10.0, -10.0 / 20.0);  // 30 dB over
        const int attackSamples = 480, releaseSamples = 2400;

        auto loud = square (a, attackSamples);
        runBlock (comp, loud);
        // One attack time towards a 30 dB target: 30 (1 - 1/e), about 18.96 dB.
        EXPECT_NEAR (comp.envelope, 30.0 * (1.0 - std::exp (-1.0)), 0.05) << "mode " << mode;
        // The last sample carries that reduction.
        EXPECT_NEAR (-20.0 * std::log10 (std::abs (loud.getSample (0, attackSamples - 1)) / a), comp.envelope, 0.1);

        // Settle fully, then release towards 0 dB with a signal under the threshold.
        for (int i = 0; i < 20; ++i)
        {
            auto more = square (a, attackSamples);
            runBlock (comp, more);
        }
        // Twenty-one attack times in all leave the envelope within a negligible fraction of the 30
        // dB target.
        ASSERT_NEAR (comp.envelope, 30.0f, 0.01f);
        // 0.001 is -60 dB, under the threshold, so the target drops to 0 and one release time
        // leaves 30/e, about 11.04 dB.
        auto quiet = square (0.001f, releaseSamples);
        runBlock (comp, quiet);
        EXPECT_NEAR (comp.envelope, 30.0 * std::exp (-1.0), 0.05) << "mode " << mode;
    }
}

TEST (CompressorSilence, ZeroBlockTakesTheSilencePathAndReleases)
{
    for (int mode : { 1, 2, 3 })
    {
        // Release 10 ms is 480 samples; the 20 dB output gain would show on any sample not left at
        // zero.
        RTCompressor comp (-20.0f, 0.25f, 0.0f, 0.01f, 0.0f, 0.0f, 20.0f);
        comp.sampleRate = rate;
        comp.mode = mode;
        // A reduction is seeded so the silence path has something to release.
        comp.envelope = 12.0f;

        juce::AudioBuffer<float> zeros (2, 256);
        zeros.clear();
        runBlock (comp, zeros);
        EXPECT_EQ (zeros.getMagnitude (0, 256), 0.0f);
        // The release steps once per sample: 256 multiplications by exp(-1/480) starting from 12
        // dB.
        EXPECT_NEAR (comp.envelope, 12.0 * std::pow (std::exp (-1.0 / 480.0), 256.0), 1e-4);

        // A signal whose level plus input gain lies below -400 dB passes unscaled,
        // output gain or not.
        auto tiny = square (1e-21f, 64);  // -420 dB
        runBlock (comp, tiny);
        EXPECT_EQ (tiny.getSample (0, 0), 1e-21f);
    }
}

TEST (CompressorSilence, PerSampleUnityRatioAppliesOnlyTheGains)
{
    // Threshold -60 dB but inverse ratio 1, so nothing is compressed; input and output gains of 3
    // dB each add up to 6 dB.
    RTCompressor comp (-60.0f, 1.0f, 0.0f, 0.0f, 0.0f, 3.0f, 3.0f);
    comp.sampleRate = rate;
    comp.mode = LevelPerSample;
    comp.envelope = 5.0f;
    auto b = square (0.5f, 16);
    runBlock (comp, b);
    EXPECT_NEAR (b.getSample (0, 0), 0.5 * std::pow (10.0, 6.0 / 20.0), 1e-6);
    // The unity-ratio path leaves the envelope where it was.
    EXPECT_EQ (comp.envelope, 5.0f);
}

TEST (CompressorParameters, IndicesAndDefaults)
{
    RTCompressor comp;
    EXPECT_EQ (comp.getNumParameters(), 7);
    // Defaults by index: threshold 0, inverse ratio 0.2, attack 0.003, release 0.1, knee 0.2,
    // input gain 0, output gain 0.
    const float defaults[] = { 0.0f, 0.2f, 0.003f, 0.1f, 0.2f, 0.0f, 0.0f };
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ (comp.getParameter (i), defaults[i]) << i;
    EXPECT_EQ (comp.mode, 1);
    EXPECT_EQ (comp.envelope, 0.0f);
    EXPECT_FALSE (comp.isBypassed());
    EXPECT_EQ (comp.sampleRate, 0.0f);
    EXPECT_EQ (comp.mixer, nullptr);

    comp.set (-35.0f, 0.2f, 0.1f, 0.2f, 10.0f, 1.0f, 2.0f);
    const float set[] = { -35.0f, 0.2f, 0.1f, 0.2f, 10.0f, 1.0f, 2.0f };
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ (comp.getParameter (i), set[i]) << i;

    // Indices 7 and -1 are out of range: writes are dropped, reads return 0, and the seven real
    // values stay as set.
    comp.setParameter (7, 99.0f);
    comp.setParameter (-1, 99.0f);
    EXPECT_EQ (comp.getParameter (7), 0.0f);
    EXPECT_EQ (comp.getParameter (-1), 0.0f);
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ (comp.getParameter (i), set[i]) << i;

    // The seven-argument constructor keeps the default mode 1.
    RTCompressor band (0.0f, 0.3f, 0.001f, 0.003f, 2.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (band.getParameter (1), 0.3f);
    EXPECT_EQ (band.mode, 1);

    // Deleting through either base destroys the whole object (checked by the sanitizers).
    FX* asFx = new RTCompressor();
    delete asFx;
    Compressors::Common* asCommon = new RTCompressor();
    delete asCommon;
}

TEST (CompressorParameters, UnknownModeLeavesTheBlockAlone)
{
    RTCompressor comp;
    configure (comp, 4, -40.0f, 0.1f, 0.0f);
    comp.envelope = 3.0f;
    auto b = square (0.5f, 32);
    runBlock (comp, b);
    // Sample 7 of the square is -0.5 and stays so: no detection, no gain and no envelope change.
    EXPECT_EQ (b.getSample (0, 7), -0.5f);
    EXPECT_EQ (comp.envelope, 3.0f);
}

TEST (CompressorRobustness, NonFiniteSamplesOnTheBlockPath)
{
    RTCompressor comp;
    // Threshold 0 dB at 5:1 with instant times; the one finite sample, 0.1 (-20 dB), lies under
    // it.
    configure (comp, 1, 0.0f, 0.2f, 0.0f);
    juce::AudioBuffer<float> b (1, 4);
    b.setSample (0, 0, std::numeric_limits<float>::infinity());
    b.setSample (0, 1, -std::numeric_limits<float>::infinity());
    b.setSample (0, 2, std::numeric_limits<float>::quiet_NaN());
    b.setSample (0, 3, 0.1f);
    runBlock (comp, b);
    // The infinities are expected to leave as +10 and -10 and the NaN as 0, while the finite
    // sample passes unchanged, so the bad samples caused no reduction.
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 10.0f);
    EXPECT_FLOAT_EQ (b.getSample (0, 1), -10.0f);
    EXPECT_EQ (b.getSample (0, 2), 0.0f);
    EXPECT_FLOAT_EQ (b.getSample (0, 3), 0.1f);
}

TEST (CompressorRobustness, OneBadValueDoesNotLatchTheEnvelope)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { const char* name; int mode; float sample; bool badThreshold; };
    // Each case corrupts one sample of a -6 dB square; 3e38 is finite but near the float maximum.
    // The last case instead makes the threshold NaN for one block.
    const Case cases[] = {
        { "per-sample NaN", 0, nan, false },
        { "per-sample +inf", 0, inf, false },
        { "per-sample -inf", 0, -inf, false },
        { "per-sample huge", 0, 3e38f, false },
        { "rms huge", 1, 3e38f, false },
        { "peak huge", 2, 3e38f, false },
        { "mean huge", 3, 3e38f, false },
        { "rms NaN threshold", 1, 0.5f, true },
    };

    for (const auto& c : cases)
    {
        // Release 10 ms: the forty 480-sample blocks below span forty release times.
        RTCompressor comp (-20.0f, 0.25f, 0.001f, 0.01f, 0.0f, 0.0f, 0.0f);
        comp.sampleRate = rate;
        comp.mode = c.mode;

        auto bad = square (0.5f, 64);
        bad.setSample (0, 10, c.sample);
        if (c.badThreshold)
            comp.setParameter (0, nan);
        runBlock (comp, bad);
        if (c.badThreshold)
            comp.setParameter (0, -20.0f);

        EXPECT_TRUE (std::isfinite (comp.envelope)) << c.name;

        // Well after the release time the output is the ordinary compressed signal.
        for (int i = 0; i < 40; ++i)
        {
            auto normal = square (0.1f, 480);  // -20 dB: at the threshold, no reduction
            runBlock (comp, normal);
            if (i == 39)
            {
                EXPECT_NEAR (std::abs (normal.getSample (0, 479)), 0.1f, 1e-4) << c.name;
                EXPECT_NEAR (std::abs (normal.getSample (1, 479)), 0.1f, 1e-4) << c.name;
            }
        }
        // The envelope is back at 0 dB, so nothing from the bad block stuck.
        EXPECT_NEAR (comp.envelope, 0.0f, 1e-3) << c.name;
    }
}

TEST (CompressorRobustness, SmallerNonReplacingOutputIsNeverOverrun)
{
    // The eight combinations reach the per-sample and RMS paths, the unity-ratio shortcut and
    // silence.
    for (int mode : { 0, 1 })
        for (float inverseRatio : { 0.2f, 1.0f })
            for (float level : { 0.5f, 0.0f })
            {
                RTCompressor comp (-20.0f, inverseRatio, 0.0f, 0.0f, 0.0f, 0.0f, 6.0f);
                comp.sampleRate = rate;
                comp.mode = mode;
                auto input = square (level, 64, 2);
                juce::AudioBuffer<float> out (2, 64);
                out.clear();
                // Guard value 7 fills samples 48 to 63 of channel 0 and sample 0 of channel 1, all
                // outside the output view.
                const float guard = 7.0f;
                for (int i = 48; i < 64; ++i)
                {
                    out.setSample (0, i, guard);
                    out.setSample (1, i, guard);
                }
                out.setSample (1, 0, guard);

                juce::dsp::AudioBlock<float> in (input);
                juce::dsp::AudioBlock<float> fullOut (out);
                // The output view is one channel of 48 samples, while the input has two channels
                // of 64.
                auto smaller = fullOut.getSubsetChannelBlock (0, 1).getSubBlock (0, 48);
                RTContextNonReplacing ctx (in, smaller, nullptr);
                comp.process (ctx);

                for (int i = 48; i < 64; ++i)
                    ASSERT_EQ (out.getSample (0, i), guard) << mode << " " << inverseRatio << " " << level;
                EXPECT_EQ (out.getSample (1, 0), guard);
                if (level > 0.0f)
                {
                    // A nonzero sample 47 shows the view was written up to its end.
                    EXPECT_NE (out.getSample (0, 47), 0.0f);
                }
                // The input is untouched.
                EXPECT_EQ (input.getSample (0, 0), level);
            }
}

TEST (CompressorSidechain, DetectsOnTheSidechainBlock)
{
    RTCompressor comp;
    // Inverse ratio 0 at -20 dB: every dB the level rises above the threshold is removed.
    configure (comp, 1, -20.0f, 0.0f, 0.0f);
    auto key = square (1.0f, 32);        // 0 dB: 20 dB over
    auto signal = square (0.01f, 32);    // far below the threshold itself
    juce::dsp::AudioBlock<float> keyBlock (key);
    juce::dsp::AudioBlock<float> io (signal);
    RTContext ctx (io, nullptr);
    comp.processSidechained (keyBlock, ctx);
    // The key is 20 dB over, so 20 dB comes off the quiet signal: 0.01 x 0.1 = 0.001.
    EXPECT_NEAR (signal.getSample (0, 0), 0.001f, 1e-6);
}

// Parameter listeners write the settings from their own threads while the
// audio thread compresses; every block must stay finite and the last
// settings must hold once the writer stops.
TEST (ConcurrentCompressorParameters, WritesDuringProcessingStayFinite)
{
    RTCompressor comp (-20.0f, 0.25f, 0.001f, 0.01f, 6.0f, 0.0f, 0.0f);
    comp.sampleRate = rate;
    std::atomic<bool> stop { false };
    // The writer cycles the threshold over -40 to -1 dB, inverse ratio 0.1 to 0.59, input gain -3
    // to 3 and output gain 0 to 4 until told to stop.
    std::thread writer ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            comp.setParameter (0, -40.0f + (float) (i % 40));
            comp.setParameter (1, 0.1f + 0.01f * (float) (i % 50));
            comp.setParameter (5, (float) (i % 7) - 3.0f);
            comp.setParameter (6, (float) (i % 5));
        }
    });

    bool finite = true;
    for (int block = 0; block < 2000; ++block)
    {
        auto b = square (0.5f, 64);
        runBlock (comp, b);
        // Only finiteness is checked during the race, since the settings a given block sees depend
        // on timing.
        finite = finite && std::isfinite (b.getSample (0, 63)) && std::isfinite (comp.envelope);
    }
    stop = true;
    writer.join();
    EXPECT_TRUE (finite);

    // After the join, set gives known settings with instant times and 0 dB gains.
    comp.set (-20.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    auto b = square (1.0f, 64);  // 20 dB over: 15 dB of reduction
    runBlock (comp, b);
    EXPECT_NEAR (std::abs (b.getSample (0, 63)), std::pow (10.0, -15.0 / 20.0), 1e-4);
}

// The block glide skips the exponential while the gain in dB repeats and the
// envelope step once the envelope has settled: the samples must still be those
// of the plain per-sample formula, bit for bit, through attacks, releases,
// settled stretches, blocks of every length and a gain change.
TEST (CompressorGlide, EqualsThePerSampleFormulaExactly)
{
    // Times of 0.2 ms and 0.5 ms let the envelope settle within held stretches; the nonzero gains,
    // 1.5 and -0.5 dB, keep the gain term in play.
    RTCompressor comp (-20.0f, 0.25f, 0.0002f, 0.0005f, 2.0f, 1.5f, -0.5f);
    comp.sampleRate = rate;
    comp.mode = LevelBlockRms;
    // The test's own envelope, stepped by the plain per-sample formula alongside the compressor's.
    float envelope = 0.0f;
    juce::Random random (7);
    // The same coefficients go to glideTowards and into the reference recursion below.
    const float cA = Compressors::Common::coefficient (comp.getAttack(), rate);
    const float cR = Compressors::Common::coefficient (comp.getRelease(), rate);

    for (int block = 0; block < 60; ++block)
    {
        const int n = 1 + random.nextInt (300);
        // A new target every other block, then held for five blocks: the envelope settles.
        const float target = block % 10 < 5 ? 12.0f * random.nextFloat() : 3.0f + 4.0f * (float) ((block / 10) % 3);
        if (block == 30)
            comp.setParameter (5, 4.0f); // input gain

        juce::AudioBuffer<float> in (2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                in.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
        juce::AudioBuffer<float> out (2, n);
        juce::dsp::AudioBlock<float> inBlock (in), outBlock (out);
        // glideTowards reads in and writes the gained samples to out, stepping the compressor's
        // envelope once per sample.
        comp.glideTowards (target, cA, cR, inBlock, outBlock);

        for (int i = 0; i < n; ++i)
        {
            // The attack coefficient applies when the target lies above the envelope; release
            // applies otherwise, including when they are equal.
            const float c = target > envelope ? cA : cR;
            envelope = (1.0f - c) * target + c * envelope;
            // Gain in dB: input gain plus output gain minus the reduction.
            const double db = (double) comp.getInputGain() + (double) comp.getOutputGain() - (double) envelope;
            const auto gain = (float) std::exp (db * 0.11512925464970228420);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i) * gain) << "block " << block << ", sample " << i;
        }
        ASSERT_EQ (comp.envelope, envelope);
    }
}

} // namespace compressor_test
} // namespace
