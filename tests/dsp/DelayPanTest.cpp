/*
 * Tests RTPan: the balanced pan law applied from preparation, the glide to a new pan over 50 ms,
 * pass-through for channel layouts it cannot pan, and a NaN pan treated as centre. The local
 * balanced helper gives the expected left and right gains. Each test prepares a stereo spec, fills
 * a buffer with a constant, and runs one block through processBlockWithMix or through process with
 * a non-replacing context.
 */
#include "dsp/Delay.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace delay_pan_test
{

namespace
{
    // Maximum block 512. The rate defaults to 48 kHz, so 50 ms is 2400 samples.
    juce::dsp::ProcessSpec stereoSpec (double rate = 48000.0) { return { rate, 512, 2 }; }

    // Left and right gains of the balanced law for a pan in [-1, 1].
    std::pair<float, float> balanced (float pan)
    {
        // n maps the pan onto [0, 1], and each side's gain is twice the smaller of 0.5 and its
        // share, so the near side stays at 1 and only the far side falls. For pan -0.14, n is
        // 0.43: left is 2 * min(0.5, 0.57) = 1 and right is 2 * 0.43 = 0.86.
        const float n = (pan + 1.0f) / 2.0f;
        return { 2.0f * juce::jmin (0.5f, 1.0f - n), 2.0f * juce::jmin (0.5f, n) };
    }
}

// A pan set before prepareStage applies with no glide, since the very first sample already has the
// target gain. Pan 3 is checked against the law for the clamped value, yet getParameter returns
// the raw 3.
TEST (PanStage, BalancedLawAtPreparation)
{
    for (float pan : { 0.0f, -0.14f, 0.157f, -1.0f, 1.0f, 3.0f })
    {
        RTPan p;
        p.setParameter (0, pan);
        prepareStage (p, stereoSpec());
        juce::AudioBuffer<float> b (2, 64);
        for (int i = 0; i < 64; ++i)
        {
            b.setSample (0, i, 0.5f);
            b.setSample (1, i, 0.5f);
        }
        juce::dsp::AudioBlock<float> block (b);
        processBlockWithMix (p, block, nullptr);
        const auto [l, r] = balanced (juce::jlimit (-1.0f, 1.0f, pan));
        EXPECT_NEAR (b.getSample (0, 0), 0.5f * l, 1e-6) << pan;
        EXPECT_NEAR (b.getSample (1, 63), 0.5f * r, 1e-6) << pan;
        EXPECT_EQ (p.getParameter (5), pan);  // unclamped, any index
    }
    const auto [l, r] = balanced (-0.14f);
    EXPECT_FLOAT_EQ (l, 1.0f);
    EXPECT_NEAR (r, 0.86f, 1e-6);
}

// Starting from centre, a pan to full right takes the left gain from 1 to about 0.5 at sample 1200
// and to 0 by sample 2400, where it stays. The right gain stays 1 throughout.
TEST (PanStage, NewPanGlidesOver50Milliseconds)
{
    RTPan p;
    prepareStage (p, stereoSpec());
    p.setParameter (0, 1.0f);  // right: left gain 1 -> 0
    juce::AudioBuffer<float> b (2, 4800);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4800; ++i)
            b.setSample (c, i, 1.0f);
    juce::dsp::AudioBlock<float> block (b);
    processBlockWithMix (p, block, nullptr);
    EXPECT_GT (b.getSample (0, 0), 0.99f);
    EXPECT_NEAR (b.getSample (0, 1200), 0.5f, 0.01f);  // half way after 25 ms
    EXPECT_NEAR (b.getSample (0, 2400), 0.0f, 1e-3);
    EXPECT_EQ (b.getSample (0, 4000), 0.0f);
    EXPECT_EQ (b.getSample (1, 100), 1.0f);
}

// Mono in place and three channels are left untouched. Mono in with stereo out is processed: the
// input is copied to both outputs, then the full-right gains zero the left.
TEST (PanStage, LayoutsItCannotPanPassUnchanged)
{
    RTPan p;
    p.setParameter (0, 1.0f);
    prepareStage (p, stereoSpec());

    juce::AudioBuffer<float> mono (1, 16);
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 0.5f, 16);
    juce::dsp::AudioBlock<float> monoBlock (mono);
    processBlockWithMix (p, monoBlock, nullptr);
    EXPECT_EQ (mono.getSample (0, 3), 0.5f);

    // Mono input, stereo output: both channels get the input, then the gains.
    juce::AudioBuffer<float> out (2, 16);
    out.clear();
    juce::dsp::AudioBlock<float> outBlock (out);
    RTContextNonReplacing ctx (monoBlock, outBlock, nullptr);
    p.process (ctx);
    EXPECT_EQ (out.getSample (0, 3), 0.0f);
    EXPECT_EQ (out.getSample (1, 3), 0.5f);

    // Three channels: nothing happens.
    juce::AudioBuffer<float> three (3, 16);
    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill (three.getWritePointer (c), 0.5f, 16);
    juce::dsp::AudioBlock<float> threeBlock (three);
    processBlockWithMix (p, threeBlock, nullptr);
    EXPECT_EQ (three.getSample (0, 3), 0.5f);
}

TEST (PanStage, NaNPanIsCentred)
{
    RTPan p;
    // A NaN pan must give centre gains of 1 on both sides, so the output equals the input.
    p.setParameter (0, std::numeric_limits<float>::quiet_NaN());
    prepareStage (p, stereoSpec());
    juce::AudioBuffer<float> b (2, 8);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.5f, 8);
    juce::dsp::AudioBlock<float> block (b);
    processBlockWithMix (p, block, nullptr);
    EXPECT_EQ (b.getSample (0, 7), 0.5f);
    EXPECT_EQ (b.getSample (1, 7), 0.5f);
}

} // namespace delay_pan_test
} // namespace
