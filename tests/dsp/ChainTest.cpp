/*
 * Tests a three-step chain whose middle step is itself a two-stage chain. It checks prepare and
 * process order, the per-step check callback, reset, stage and whole-chain bypass, and the nested
 * section's dry/wet mixer with its use of the scratch pool. The fixture wires the four leaf stages
 * to one shared log with ids 0 to 3 in run order. It sets their gains to 2, 3, 5 and 1, so the
 * full path scales by 30, and keeps an untouched copy of the sine input for expected values. Tests
 * that need a drained pool or fresh chains build them per case and release the held handles after
 * each one.
 */
#include <gtest/gtest.h>
#include "dsp/Chain.h"
#include "dsp/TestStages.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace chain_test
{

namespace
{
using Inner = Chain<RecordingStage, RecordingStage>;
using Outer = Chain<RecordingStage, Inner, RecordingStage>;

struct ChainFixture : ::testing::Test
{
    void SetUp() override
    {
        // The pool's buffers are sized for the two-channel, 64-sample blocks the tests run; the
        // tests below expect three buffers in it.
        pool.setSize (2, 64);
        pool.setNumSamples (64);
        // Ids follow the order of stages(), which is run order, so a log of 0, 1, 2, 3 means each
        // leaf ran once in template order.
        int id = 0;
        for (auto* s : stages())
        {
            s->id = id++;
            s->log = &log;
        }
        // Gains 2, 3, 5 and 1 make the whole path a factor of 30 and the nested section alone a
        // factor of 15.
        chain.get<0>().gain = 2.0f;
        inner().get<0>().gain = 3.0f;
        inner().get<1>().gain = 5.0f;
        chain.get<2>().gain = 1.0f;
        // Channel 1 is offset by one radian so the two channels differ and a channel mix-up would
        // show in the comparisons.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (c, i, std::sin (0.1f * (float) i + (float) c));
        // original keeps the input for expected values, because the chain overwrites buffer in
        // place.
        original.makeCopyOf (buffer);
    }

    Inner& inner() { return chain.get<1>(); }
    // The four leaf stages in run order: outer first, the two nested ones, outer last.
    std::vector<RecordingStage*> stages()
    {
        return { &chain.get<0>(), &inner().get<0>(), &inner().get<1>(), &chain.get<2>() };
    }

    // Processes the first numSamples samples of buffer in place through the whole chain with the
    // fixture's pool; run (0) hands it an empty block.
    void run (int numSamples = 64)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto part = block.getSubBlock (0, (size_t) numSamples);
        RTContext ctx (part, &pool);
        chain.process (ctx);
    }

    // Drains the pool, so that any dry copy would have to create a fourth buffer.
    void drainPool()
    {
        // Each of the three handles takes a buffer from the pool; callers release them afterwards
        // so the next case starts from the same drained state.
        for (auto& h : held)
            h.acquireFor (&pool);
    }

    ScratchBufferPool pool;
    Outer chain;
    std::vector<int> log;
    juce::AudioBuffer<float> buffer { 2, 64 }, original;
    ScratchBufferHandle held[3];
};
} // namespace

TEST_F (ChainFixture, PreparesAndRunsStagesInTemplateOrderWithNestedChainsInPlace)
{
    // Prepare must reach the nested stages too, in the same order as processing.
    chain.prepare ({ 48000.0, 64, 2 });
    EXPECT_EQ (log, (std::vector<int> { 0, 1, 2, 3 }));
    for (auto* s : stages())
    {
        EXPECT_EQ (s->rateSeenAtPrepare, 48000.0f);
        EXPECT_EQ (s->lastSpec.maximumBlockSize, 64u);
    }

    log.clear();
    run();
    EXPECT_EQ (log, (std::vector<int> { 0, 1, 2, 3 }));
    // 2 x 3 x 5 x 1 = 30 at every sample; sample 10 of channel 1 stands for the block.
    EXPECT_NEAR (buffer.getSample (1, 10), 30.0f * original.getSample (1, 10), 1e-5f);
}

// The processor's guard: a check after every step of the top-level chain (a
// nested chain is one step); the first failed check ends the run.
TEST_F (ChainFixture, CheckedRunEndsAtTheFirstFailedCheckAndResetReachesEveryStage)
{
    juce::dsp::AudioBlock<float> block (buffer);
    RTContext ctx (block, &pool);
    int checks = 0;
    // The first check passes and the second, made after the nested chain, fails, so process
    // returns false before the last stage runs.
    EXPECT_FALSE (chain.process (ctx, [&checks] (const RTContext&) { return ++checks < 2; }));
    EXPECT_EQ (checks, 2);
    EXPECT_EQ (log, (std::vector<int> { 0, 1, 2 })) << "the last stage never ran";

    log.clear();
    checks = 0;
    // Three checks: one per top-level step, with the nested chain counting once.
    EXPECT_TRUE (chain.process (ctx, [&checks] (const RTContext&) { ++checks; return true; }));
    EXPECT_EQ (checks, 3);
    EXPECT_EQ (log, (std::vector<int> { 0, 1, 2, 3 }));

    // reset must pass through the nested chain to both of its stages.
    chain.reset();
    for (auto* s : stages())
        EXPECT_EQ (s->resetCalls, 1) << s->id;
}

TEST_F (ChainFixture, StageAndWholeChainBypassRunEveryBypassPath)
{
    // expectBypass lists, per leaf in run order, 1 where that leaf's bypass path should run
    // instead of its process.
    struct Case { const char* what; bool wholeChain; int bypassedStage; std::array<int, 4> expectBypass; };
    const Case cases[] = {
        { "first stage", false, 0, { 1, 0, 0, 0 } },
        { "nested chain", false, 1, { 0, 1, 1, 0 } },
        { "last stage", false, 2, { 0, 0, 0, 1 } },
        { "whole chain", true, -1, { 1, 1, 1, 1 } },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.what);
        Outer c;
        // The nested section gets a half mix, so a bypassed section that has a mixer is also
        // checked for pool use.
        c.get<1>().mixer = new Mixer();
        c.get<1>().mixer->setTarget (0.5f);
        if (tc.wholeChain)
            c.setBypassed (true);
        else
            c.setStageBypassed ((size_t) tc.bypassedStage, true);

        // With the pool drained, any buffer the chain took would have to be new and would raise
        // getNumBuffers.
        drainPool();
        const int buffersBefore = pool.getNumBuffers();
        juce::dsp::AudioBlock<float> block (buffer);
        RTContext ctx (block, &pool);
        c.process (ctx);

        RecordingStage* s[] = { &c.get<0>(), &c.get<1>().get<0>(), &c.get<1>().get<1>(), &c.get<2>() };
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (s[i]->bypassCalls, tc.expectBypass[i]) << "stage " << i;
            EXPECT_EQ (s[i]->processCalls, 1 - tc.expectBypass[i]) << "stage " << i;
            if (tc.expectBypass[i] == 1)
            {
                // A bypassed leaf is still told the 64 samples it skipped.
                EXPECT_EQ (s[i]->skipped, 64);
            }
        }
        if (tc.wholeChain || tc.bypassedStage == 1)
        {
            EXPECT_EQ (pool.getNumBuffers(), buffersBefore) << "a bypassed section takes no pool buffer";
        }
        for (auto& h : held)
            h.release();
    }
}

TEST_F (ChainFixture, NestedMixerBlendsSectionOutputWithSectionInput)
{
    // A half mix on the nested section: half its wet output, half its input.
    inner().mixer = new Mixer();
    inner().mixer->setTarget (0.5f);
    const int freeBefore = pool.countFree();
    run();
    // Stage 0 doubles; the section scales by 15; half of each: 0.5*30x + 0.5*2x.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR (buffer.getSample (c, i), 16.0f * original.getSample (c, i), 1e-5f);
    // The dry copy is borrowed for the block and given back, leaving both the free count and the
    // mixer's handle as before.
    EXPECT_EQ (pool.countFree(), freeBefore);
    EXPECT_FALSE (inner().mixer->dryBuffer.held);
}

TEST_F (ChainFixture, DryOrWetOnlySectionTakesNoPoolBuffer)
{
    struct Case { float target; float factor; int sectionProcessCalls; };
    // Targets 0 and -1 leave only the dry path, so the section never processes and the output is
    // stage 0's 2x; target 1 is wet only, the full 30x.
    const Case cases[] = { { 0.0f, 2.0f, 0 }, { -1.0f, 2.0f, 0 }, { 1.0f, 30.0f, 1 } };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.target);
        Outer c;
        c.get<0>().gain = 2.0f;
        c.get<1>().get<0>().gain = 3.0f;
        c.get<1>().get<1>().gain = 5.0f;
        c.get<2>().gain = 1.0f;
        c.get<1>().mixer = new Mixer();
        c.get<1>().mixer->setTarget (tc.target);
        // Each case starts from the same input, since the previous case overwrote buffer.
        buffer.makeCopyOf (original);
        drainPool();
        juce::dsp::AudioBlock<float> block (buffer);
        RTContext ctx (block, &pool);
        c.process (ctx);
        // The drained pool still has its three buffers, so no dry copy was made.
        EXPECT_EQ (pool.getNumBuffers(), 3);
        EXPECT_EQ (c.get<1>().get<0>().processCalls, tc.sectionProcessCalls);
        EXPECT_EQ (c.get<2>().processCalls, 1) << "the outer chain goes on after the section";
        EXPECT_NEAR (buffer.getSample (0, 7), tc.factor * original.getSample (0, 7), 1e-5f);
        for (auto& h : held)
            h.release();
    }
}

TEST_F (ChainFixture, EmptyBlockReachesNoStageProcess)
{
    inner().mixer = new Mixer();
    inner().mixer->setTarget (0.5f);
    // The empty sub-block reaches no stage's process, and every pool buffer stays free.
    run (0);
    for (auto* s : stages())
        EXPECT_EQ (s->processCalls, 0);
    EXPECT_EQ (pool.countFree(), 3);
}

} // namespace chain_test
} // namespace
