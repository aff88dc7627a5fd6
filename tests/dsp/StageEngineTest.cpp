/*
 * Drives the stage engine's free functions with RecordingStage and checks which path each call
 * takes, what samples come out, and that pool buffers come back. Fixture tests use a pool of 2
 * channels by 64 samples. Signal fills a ramp, so a second Signal of the same size serves as the
 * untouched reference. Expected blends follow wet * gain * x + (1 - wet) * x.
 */
#include <gtest/gtest.h>
#include "dsp/FX.h"
#include "TestStages.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace stage_engine_test
{

namespace
{
struct Signal
{
    // Sample (c, i) is (c + 1) * 0.01 * (i + 1). For example, channel 1, sample 4 is 2 * 0.01 * 5
    // = 0.1, so no two samples of a channel match.
    Signal (int channels, int samples) : buffer (channels, samples)
    {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, (float) (c + 1) * 0.01f * (float) (i + 1));
        // The block views this object's own buffer, so at() reads what processing wrote through
        // the block.
        block = juce::dsp::AudioBlock<float> (buffer);
    }
    float at (int c, int i) const { return buffer.getSample (c, i); }
    juce::AudioBuffer<float> buffer;
    juce::dsp::AudioBlock<float> block;
};

struct PoolFixture : ::testing::Test
{
    void SetUp() override
    {
        // Two channels of 64 samples match the Signal (2, 64) these tests process, so a dry copy
        // covers every channel.
        pool.setSize (2, 64);
        pool.setNumSamples (64);
    }
    ScratchBufferPool pool;
};
} // namespace

TEST_F (PoolFixture, MixerBlendsProcessedAndDryAndReturnsItsBuffer)
{
    struct Case { float target; bool expectProcess; float wetWeight; };
    // A target at or below 0 takes the bypass path and leaves x as it was. A target at or above 1
    // weighs the wet signal fully, as 1.5 shows. With gain 3, a target of 0.25 gives 0.25 * 3x +
    // 0.75x = 1.5x.
    const Case cases[] = {
        { 0.0f, false, 0.0f },   // dry: bypass path, samples untouched
        { -0.5f, false, 0.0f },
        { 0.25f, true, 0.25f },
        { 1.0f, true, 1.0f },    // wet only: no dry copy
        { 1.5f, true, 1.0f },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.target);
        RecordingStage stage (3.0f);
        stage.mixer = new Mixer();
        stage.setMix (tc.target);
        Signal in (2, 64), ref (2, 64);
        const int freeBefore = pool.countFree();
        RTContext ctx (in.block, &pool);
        processWithMix (stage, ctx);

        EXPECT_EQ (stage.processCalls, tc.expectProcess ? 1 : 0);
        EXPECT_EQ (stage.bypassCalls, tc.expectProcess ? 0 : 1);
        // Equal free counts show that the dry copy taken for the blend went back to the pool
        // within the call.
        EXPECT_EQ (pool.countFree(), freeBefore);
        EXPECT_FALSE (stage.mixer->dryBuffer.held);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
            {
                const float x = ref.at (c, i);
                EXPECT_NEAR (in.at (c, i), tc.wetWeight * 3.0f * x + (1.0f - tc.wetWeight) * x, 1e-6f);
            }
    }
}

TEST_F (PoolFixture, WetOnlyMixTakesNoPoolBuffer)
{
    RecordingStage stage;
    stage.mixer = new Mixer();
    stage.setMix (1.0f);
    Signal in (2, 64);
    // Drain the pool: a dry copy would now have to allocate a fourth buffer.
    ScratchBufferHandle a, b, c;
    a.acquireFor (&pool); b.acquireFor (&pool); c.acquireFor (&pool);
    RTContext ctx (in.block, &pool);
    processWithMix (stage, ctx);
    EXPECT_EQ (pool.getNumBuffers(), 3);
}

TEST_F (PoolFixture, NewMixerUsesItsTargetOnFirstBlock)
{
    Mixer m;
    EXPECT_EQ (m.mix, -1.0f);
    RecordingStage stage;
    stage.mixer = new Mixer();
    stage.mixer->setTarget (0.5f);
    Signal in (2, 64);
    RTContext ctx (in.block, &pool);
    processWithMix (stage, ctx);
    // A new mixer's mix starts at -1. After one block it equals the target, so the first block
    // does not start from -1.
    EXPECT_EQ (stage.mixer->mix, 0.5f);
    EXPECT_EQ (stage.processCalls, 1);
}

TEST_F (PoolFixture, EmptyOrBypassedBlocksTakeTheBypassPath)
{
    RecordingStage stage;
    Signal in (2, 64);
    // A zero-length sub-block takes the bypass path even though the stage is not bypassed.
    auto empty = in.block.getSubBlock (0, 0);
    RTContext emptyCtx (empty, &pool);
    processWithMix (stage, emptyCtx);
    EXPECT_EQ (stage.processCalls, 0);
    EXPECT_EQ (stage.bypassCalls, 1);

    stage.setBypassed (true);
    RTContext ctx (in.block, &pool);
    processWithMix (stage, ctx);
    EXPECT_EQ (stage.processCalls, 0);
    EXPECT_EQ (stage.skipped, 64); // default bypass path reports the input block's length
}

TEST_F (PoolFixture, NonReplacingPathCopiesInputWhenInactive)
{
    RecordingStage stage (2.0f);
    Signal in (2, 32), out (2, 32);
    out.block.clear();
    stage.setBypassed (true);
    // Bypassed, the non-replacing path copies input to output. The cleared output shows that the
    // copy happened.
    processNonReplacingWithMix (stage, in.block, out.block, &pool);
    EXPECT_EQ (stage.processCalls, 0);
    EXPECT_EQ (out.at (1, 5), in.at (1, 5));

    stage.setBypassed (false);
    stage.mixer = new Mixer();
    stage.setMix (0.5f);
    processNonReplacingWithMix (stage, in.block, out.block, &pool);
    // Half wet at gain 2 gives 0.5 * 2x + 0.5 * x = 1.5x.
    EXPECT_NEAR (out.at (1, 5), 1.5f * in.at (1, 5), 1e-6f);

    RTContextNonReplacing ctx (in.block, out.block, &pool);
    // With the third argument true, it reports a pass-through for this active stage; without it,
    // it reports none.
    EXPECT_TRUE (passThroughIfInactive (stage, ctx, true));
    EXPECT_FALSE (passThroughIfInactive (stage, ctx));
}

TEST (FXSetters, PositionalSettersFillIndicesInOrder)
{
    RecordingStage s;
    // Seven values go to indices 0 to 6 in argument order; a single value goes to index 0 alone.
    s.set (1, 2, 3, 4, 5, 6, 7);
    EXPECT_EQ (s.setOrder, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6 }));
    s.setOrder.clear();
    s.set (9.0f);
    EXPECT_EQ (s.setOrder, (std::vector<int> { 0 }));
    EXPECT_EQ (s.getParameter (0), 9.0f);
    s.setMix (0.3f); // no mixer: nothing happens
    EXPECT_EQ (s.mixer, nullptr);
}

TEST (FXPrepare, PrepareStageStoresRateBeforePrepare)
{
    RecordingStage s;
    // rateSeenAtPrepare copies the stage's stored rate inside prepare, so 48000 there shows the
    // rate was set before prepare ran.
    prepareStage (s, { 48000.0, 256, 2 });
    EXPECT_EQ (s.rateSeenAtPrepare, 48000.0f);
}

TEST (MixerPostMix, BlendsOnlyTheChannelsTheDryCopyHolds)
{
    // The pool was prepared for one channel; a three-channel block arrives.
    ScratchBufferPool pool;
    pool.setSize (1, 32);
    pool.setNumSamples (32);
    RecordingStage stage (3.0f);
    stage.mixer = new Mixer();
    stage.setMix (0.25f);
    Signal in (3, 32), ref (3, 32);
    RTContext ctx (in.block, &pool);
    processWithMix (stage, ctx);
    for (int i = 0; i < 32; ++i)
    {
        // Channel 0 has a dry copy and blends as 0.25 * 3x + 0.75x = 1.5x.
        EXPECT_NEAR (in.at (0, i), 0.25f * 3.0f * ref.at (0, i) + 0.75f * ref.at (0, i), 1e-6f);
        // No dry copy for these: they keep the stage's output, neither scaled nor mixed.
        EXPECT_NEAR (in.at (1, i), 3.0f * ref.at (1, i), 1e-6f);
        EXPECT_NEAR (in.at (2, i), 3.0f * ref.at (2, i), 1e-6f);
    }
    // The one-channel dry copy went back to the pool even though the block had three channels.
    EXPECT_EQ (pool.countFree(), 3);
}

TEST (StageEngineOwnership, OwnersOfPoolBuffersCannotBeCopied)
{
    // A copy would return a buffer or delete a mixer twice.
    static_assert (! std::is_copy_constructible_v<Mixer> && ! std::is_copy_assignable_v<Mixer>);
    static_assert (! std::is_copy_constructible_v<ScratchBufferHandle> && ! std::is_copy_assignable_v<ScratchBufferHandle>);
    static_assert (! std::is_copy_constructible_v<RecordingStage> && ! std::is_copy_assignable_v<RecordingStage>);
    // The pool is checked for copy construction only.
    static_assert (! std::is_copy_constructible_v<ScratchBufferPool>);
    SUCCEED();
}

} // namespace stage_engine_test
} // namespace
