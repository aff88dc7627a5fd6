/*
 * Tests three stages. `RTGain` scales samples in place, and in a non-replacing context it writes
 * only where the input and output views overlap. `RTClipper` applies its gain first, then clips at
 * a threshold, with a slope for the part above the threshold. `RTBlockMeter` passes the signal
 * through. It measures one block and then skips `updateInterval` blocks, working that interval out
 * from the sample rate, the refresh rate and the first non-empty block. Each test builds its
 * buffers with `filled` and wraps them in `AudioBlock` views.
 */
#include "dsp/Gain.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace gain_test
{

namespace
{
    // Builds a buffer of the given size with every sample of every channel set to `value`, so each
    // expected output is one number.
    juce::AudioBuffer<float> filled (int channels, int samples, float value)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, samples);
        return b;
    }
}

TEST (GainStage, MultipliesInPlaceAndTakesAnyIndex)
{
    RTGain gain;
    // A fresh stage has gain 1 and exactly one parameter.
    EXPECT_EQ (gain.getParameter (0), 1.0f);
    EXPECT_EQ (gain.getNumParameters(), 1);
    gain.set (1.5f);
    auto b = filled (2, 8, 0.5f);
    juce::dsp::AudioBlock<float> block (b);
    processBlockWithMix (gain, block, nullptr);
    // 0.5 × 1.5 = 0.75, checked at the first sample of channel 0 and the last sample of channel 1.
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 0.75f);
    EXPECT_FLOAT_EQ (b.getSample (1, 7), 0.75f);

    // An index past the single parameter still sets the gain, and any index reads it back.
    gain.setParameter (7, 2.0f);
    EXPECT_EQ (gain.getParameter (3), 2.0f);
}

TEST (GainStage, NonReplacingLoopsOverTheCommonChannelsAndSamples)
{
    struct Shape { int inChannels, inSamples, outChannels, outSamples; };
    // Each shape shrinks one dimension: a shorter output, a shorter input, mono into stereo, then
    // stereo into mono.
    const Shape shapes[] = { { 2, 64, 2, 48 }, { 2, 48, 2, 64 }, { 1, 64, 2, 64 }, { 2, 64, 1, 64 } };
    for (const auto& s : shapes)
    {
        RTGain gain;
        gain.set (2.0f);
        auto in = filled (s.inChannels, s.inSamples, 0.25f);
        auto out = filled (2, 64, 9.0f);  // storage beyond the output view keeps 9
        juce::dsp::AudioBlock<float> inBlock (in);
        juce::dsp::AudioBlock<float> outStorage (out);
        // The output view covers only part of `out`, so samples outside it must keep 9 and show
        // any write past the view.
        auto outBlock = outStorage.getSubsetChannelBlock (0, (size_t) s.outChannels).getSubBlock (0, (size_t) s.outSamples);
        RTContextNonReplacing ctx (inBlock, outBlock, nullptr);
        gain.process (ctx);

        // 0.25 × 2 = 0.5 is expected only in min(channels) × min(samples). For 1x64 -> 2x64, only
        // channel 0 changes and channel 1 keeps 9.
        const int channels = juce::jmin (s.inChannels, s.outChannels);
        const int samples = juce::jmin (s.inSamples, s.outSamples);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (out.getSample (c, i), (c < channels && i < samples) ? 0.5f : 9.0f)
                    << s.inChannels << "x" << s.inSamples << " -> " << s.outChannels << "x" << s.outSamples
                    << " at " << c << "," << i;
    }
}

TEST (ClipperStage, SoftAndHardClipping)
{
    struct Case { float slope, in, out; };
    // With threshold 0.5 and slope 0.25, the input 0.9 is 0.4 over the threshold, so it becomes
    // 0.5 + 0.25 × 0.4 = 0.6. Slope 0 clips hard to ±0.5, and inputs up to the threshold pass
    // unchanged.
    const Case cases[] = {
        { 0.25f, 0.9f, 0.6f }, { 0.25f, -0.9f, -0.6f }, { 0.25f, 0.3f, 0.3f }, { 0.25f, -0.3f, -0.3f },
        { 0.0f, 0.9f, 0.5f }, { 0.0f, -0.9f, -0.5f }, { 0.0f, 0.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        RTClipper clipper;
        clipper.set (1.0f, 0.5f, c.slope);
        auto b = filled (2, 4, c.in);
        juce::dsp::AudioBlock<float> block (b);
        RTContext ctx (block, nullptr);
        clipper.process (ctx);
        EXPECT_FLOAT_EQ (b.getSample (1, 3), c.out) << c.slope << " " << c.in;
    }

    // The gain comes before the clipping.
    RTClipper clipper;
    // 0.2 × 2 = 0.4 stays under the 0.5 threshold, so the gain alone shows.
    clipper.set (2.0f, 0.5f, 0.0f);
    auto b = filled (1, 4, 0.2f);
    juce::dsp::AudioBlock<float> block (b);
    RTContext ctx (block, nullptr);
    clipper.process (ctx);
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 0.4f);

    // Bypassed: untouched.
    clipper.setBypassed (true);
    auto loud = filled (1, 4, 3.0f);
    juce::dsp::AudioBlock<float> loudBlock (loud);
    RTContext loudCtx (loudBlock, nullptr);
    clipper.process (loudCtx);
    EXPECT_EQ (loud.getSample (0, 0), 3.0f);
}

TEST (ClipperStage, NonReplacingWritesOnlyTheCommonPart)
{
    RTClipper clipper;
    clipper.set (1.0f, 0.5f, 0.0f);
    auto in = filled (2, 64, 0.9f);
    auto out = filled (2, 64, 9.0f);
    juce::dsp::AudioBlock<float> inBlock (in);
    juce::dsp::AudioBlock<float> outStorage (out);
    // Only the first 48 of the 64 samples are in the view.
    auto outBlock = outStorage.getSubBlock (0, 48);
    RTContextNonReplacing ctx (inBlock, outBlock, nullptr);
    clipper.process (ctx);
    EXPECT_FLOAT_EQ (out.getSample (1, 47), 0.5f);
    EXPECT_EQ (out.getSample (1, 48), 9.0f);
    // A non-replacing context leaves its input untouched.
    EXPECT_EQ (in.getSample (0, 0), 0.9f);
}

TEST (BlockMeter, MeasuresEveryFourthBlockAt30HzAnd512Samples)
{
    RTBlockMeter meter;
    meter.sampleRate = 48000.0f;
    // 48000 / 512 = 93.75 blocks a second, and 93.75 / 30 gives an interval of 3. So block 0 is
    // measured, blocks 1 to 3 are skipped, and a level change shows at block 3 and block 7.
    meter.set (2.0f, 30.0f);  // peak, 30 Hz

    std::vector<int> measured;
    for (int block = 0; block < 9; ++block)
    {
        auto b = filled (2, 512, 0.0f);
        // Block 7 has the largest peak, 0.5, so the final level is 0.5 raised by the 6 dB passed
        // to `measure`.
        b.setSample (1, 100, block == 7 ? -0.5f : -0.05f * (float) (block + 1));
        juce::dsp::AudioBlock<float> view (b);
        const float before = meter.level;
        meter.measure (view, 6.0f);
        if (meter.level != before)
            measured.push_back (block);
        if (block == 0)
        {
            EXPECT_EQ (meter.updateInterval, 3);
        }
    }
    EXPECT_EQ (measured, (std::vector<int> { 3, 7 }));
    EXPECT_NEAR (meter.level, 0.5 * std::pow (10.0, 6.0 / 20.0), 1e-6);
    EXPECT_NEAR (meter.level, 0.998, 1e-3);

    meter.reset();
    EXPECT_EQ (meter.level, 0.0f);
}

TEST (BlockMeter, DetectionTypes)
{
    auto b = filled (2, 4, 0.0f);
    const float left[] = { 0.5f, -0.5f, 0.5f, -0.5f };
    for (int i = 0; i < 4; ++i)
        b.setSample (0, i, left[i]);
    b.setSample (1, 0, 1.0f);
    juce::dsp::AudioBlock<float> view (b);

    struct Case { int type; double level; };
    // Over 8 samples, the squares sum to 4 × 0.25 + 1 = 2, so RMS is sqrt(2/8). The absolute
    // values sum to 3, so the mean is 3/8. The peak is 1. An unknown type 5 gives a level of -1.
    const Case cases[] = { { 0, std::sqrt (2.0 / 8.0) }, { 1, 3.0 / 8.0 }, { 2, 1.0 }, { 5, -1.0 } };
    for (const auto& c : cases)
    {
        RTBlockMeter meter;
        meter.sampleRate = 48000.0f;
        meter.set ((float) c.type, 0.0f);  // every block
        meter.measure (view, 0.0f);
        EXPECT_NEAR (meter.level, c.level, 1e-6) << c.type;
    }
}

TEST (BlockMeter, EmptyFirstBlockAndZeroRefreshRateNeverDivideByZero)
{
    RTBlockMeter meter;
    meter.sampleRate = 48000.0f;
    meter.set (2.0f, 30.0f);
    juce::AudioBuffer<float> empty (2, 0);
    juce::dsp::AudioBlock<float> emptyView (empty);
    meter.measure (emptyView, 0.0f);
    // An empty block gives no block length, so the interval stays unset and nothing is divided by
    // zero.
    EXPECT_EQ (meter.updateInterval, -1);  // still to be worked out from a real block

    auto b = filled (1, 512, 0.25f);
    juce::dsp::AudioBlock<float> view (b);
    meter.measure (view, 0.0f);
    EXPECT_EQ (meter.updateInterval, 3);
    for (int i = 0; i < 3; ++i)
        meter.measure (view, 0.0f);
    EXPECT_EQ (meter.level, 0.25f);

    // Zero, negative and NaN refresh rates each give interval 0, so every block is measured.
    for (float refresh : { 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        RTBlockMeter everyBlock;
        everyBlock.sampleRate = 48000.0f;
        everyBlock.set (2.0f, refresh);
        for (int i = 0; i < 3; ++i)
        {
            auto x = filled (1, 64, 0.1f * (float) (i + 1));
            juce::dsp::AudioBlock<float> xv (x);
            everyBlock.measure (xv, 0.0f);
            EXPECT_FLOAT_EQ (everyBlock.level, 0.1f * (float) (i + 1)) << refresh;
        }
        EXPECT_EQ (everyBlock.updateInterval, 0);
    }

    // No sample rate yet: every block.
    RTBlockMeter noRate;
    // Without a sample rate, the interval is 0.
    noRate.measure (view, 0.0f);
    EXPECT_EQ (noRate.updateInterval, 0);
}

TEST (BlockMeter, PassesTheSignal)
{
    RTBlockMeter meter;
    meter.sampleRate = 48000.0f;
    meter.set (0.0f, 0.0f);
    auto in = filled (2, 16, 0.3f);
    auto out = filled (2, 16, 0.0f);
    juce::dsp::AudioBlock<float> inBlock (in), outBlock (out);
    RTContextNonReplacing ctx (inBlock, outBlock, nullptr);
    // The input is copied to the output, and the RMS of a constant 0.3 is 0.3.
    meter.process (ctx);
    EXPECT_EQ (out.getSample (1, 15), 0.3f);
    EXPECT_NEAR (meter.level, 0.3f, 1e-6);
}

} // namespace gain_test
} // namespace
