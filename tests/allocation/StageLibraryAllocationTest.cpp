// The library's further stages never allocate while processing, on any path.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>
#include "allocation/AllocationCounter.h"
#include "dsp/CompressorVariants.h"
#include "dsp/DeEsser.h"
#include "dsp/IIRFilter.h"
#include "dsp/RBJFilter.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace stage_library_allocation_test
{

using allocation_counter::Counting;

namespace
{
    // One stage under test: a name that labels failures, a factory, and a settings change applied
    // before each counted block.
    struct StageCase
    {
        const char* name;
        // Called before the counting scope opens, so building the stage may allocate freely.
        std::function<std::unique_ptr<FX>()> make;
        // A settings change between blocks, as automation would make it.
        std::function<void (FX&, int block)> tweak;
    };

    std::vector<StageCase> stageCases()
    {
        return {
            { "look-ahead", [] { return std::make_unique<UpDownLookahead> (256); },
              [] (FX& s, int b) { s.setParameter (3, b % 2 == 0 ? -30.0f : -10.0f); s.setParameter (1, 0.5f); } },
            { "look-ahead, no line", [] { return std::make_unique<UpDownLookahead> (0, false); },
              [] (FX& s, int b) { s.setParameter (4, b % 3 == 0 ? 1.0f : 0.2f); } },
            { "two-threshold", [] { return std::make_unique<UpDownCompressor>(); },
              [] (FX& s, int b) { s.setParameter (0, b % 2 == 0 ? -20.0f : -60.0f); s.setParameter (1, 0.5f); } },
            { "upward", [] { return std::make_unique<RTUpwardCompressor>(); },
              [] (FX& s, int b) { s.setParameter (0, b % 2 == 0 ? -20.0f : -40.0f); } },
            { "de-esser", [] { return std::make_unique<AirWindowsDeEsser>(); },
              [] (FX& s, int b) { s.set (0.8f, b % 2 == 0 ? 6.0f : -6.0f, 0.5f); } },
            { "low-pass blended", [] { return std::make_unique<RT_IIRLowPass> (800.0f, 0.7071f, 0.4f); },
              [] (FX& s, int b) { s.set (400.0f + 10.0f * (float) b, 0.9f); } },
            { "band boost/cut", [] { return std::make_unique<RT_IIRBandBoostCut> (1000.0f, 2.0f, 0.5f); },
              [] (FX& s, int b) { s.setParameter (2, b % 2 == 0 ? 0.5f : -0.5f); } },
            // Corners crossing into double precision and back.
            { "high-pass crossing", [] { return std::make_unique<RT_IIRHighPass> (500.0f); },
              [] (FX& s, int b) { s.setParameter (0, b % 3 == 1 ? 2.0f + 0.1f * (float) b : 500.0f - (float) b); } },
            { "high shelf", [] { return std::make_unique<RT_IIRHighShelf> (3000.0f, 0.7071f, 2.0f); },
              [] (FX& s, int b) { s.setParameter (2, 1.0f + 0.1f * (float) (b % 5)); } },
            { "RBJ", [] { return std::make_unique<RTRBJ> (RTRBJ::HighPass, 500.0f); },
              [] (FX& s, int b) {
                  // The cast holds only because this case's factory builds an RTRBJ.
                  auto& rbj = static_cast<RTRBJ&> (s);
                  // Over b % 4, 1 gives 3 Hz, 3 gives 30 kHz (above half the 48 kHz rate used
                  // below), and 0 or 2 give 500 + b Hz. For example, b = 5 gives 3 Hz, b = 7 gives
                  // 30 kHz and b = 8 gives 508 Hz. A Q of 0 every seventh block pushes the setter
                  // to the edge of its range as well.
                  rbj.setFrequency (b % 4 == 3 ? 30000.0f : b % 4 == 1 ? 3.0f : 500.0f + (float) b);
                  rbj.setQ (b % 7 == 6 ? 0.0f : 1.2f);
              } },
        };
    }
}

TEST (StageLibraryAllocations, ProcessingNeverAllocates)
{
    // Buffers are sized once, before counting. Each counted block is a sub-block of them, so no
    // block needs new memory.
    constexpr int maxBlock = 512;
    juce::AudioBuffer<float> input (2, maxBlock), output (2, maxBlock);
    // A sine differing in phase per channel, doubled on every 97th sample (i = 0, 97, 194, ...) to
    // give occasional peaks.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < maxBlock; ++i)
            input.setSample (c, i, 0.4f * std::sin (0.05f * (float) i + (float) c) * (i % 97 == 0 ? 2.0f : 1.0f));

    // Shared by every call in the loop. After each stage, every buffer must be back in the pool.
    ScratchBufferPool pool;
    pool.setSize (2, maxBlock);
    // Sixty blocks cycle through these lengths ten times each. The cycle includes single-sample
    // and empty blocks.
    const int lengths[] = { 512, 100, 1, 0, 333, 64 };

    for (const auto& c : stageCases())
    {
        auto stage = c.make();
        prepareStage (*stage, { 48000.0, (juce::uint32) maxBlock, 2 });
        juce::dsp::AudioBlock<float> warm (output);
        // One uncounted block after preparing, so any work a stage does on its first block falls
        // outside the count.
        processBlockWithMix (*stage, warm, &pool);

        long seen = 0;
        {
            // The count is read inside this scope, before the counter is destroyed.
            Counting counting;
            for (int block = 0; block < 60; ++block)
            {
                c.tweak (*stage, block);
                // Bypassed on blocks 9, 19, 29 and so on, so bypass is switched on and off while
                // counting.
                stage->setBypassed (block % 10 == 9);
                // The length cycles with block % 6, so block 3 gets 0 samples and block 4 gets
                // 333.
                const auto n = (size_t) lengths[block % 6];
                juce::dsp::AudioBlock<float> in = juce::dsp::AudioBlock<float> (input).getSubBlock (0, n);
                juce::dsp::AudioBlock<float> out = juce::dsp::AudioBlock<float> (output).getSubBlock (0, n);
                // Empty blocks go the in-place way, the only one the product sends.
                if (block % 2 == 0 || n == 0)
                {
                    // Nothing is copied into an empty block. Block 3, which is odd, still takes
                    // this branch because its length is 0.
                    if (n > 0)
                        out.copyFrom (in);
                    processBlockWithMix (*stage, out, &pool);
                }
                else
                {
                    // Odd, non-empty blocks read the input buffer and write the output buffer
                    // separately.
                    processNonReplacingWithMix (*stage, in, out, &pool);
                }
                // Blocks 5, 15 and so on also feed the stage while it is bypassed, a path that
                // also must not allocate.
                if (block % 10 == 5)
                {
                    RTContext feed (out, &pool);
                    stage->feedBypassed (feed);
                }
            }
            seen = allocation_counter::count();
        }
        EXPECT_EQ (seen, 0) << c.name;
        // Every scratch buffer taken during processing must have been returned.
        EXPECT_EQ (pool.countFree(), pool.getNumBuffers()) << c.name;
    }
}

} // namespace stage_library_allocation_test
} // namespace
