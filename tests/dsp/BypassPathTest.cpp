// A stage's bypass path and what the stage holds across it. Whatever a filter,
// crossover or delay tap held when it took the path never comes out after it:
// its next processed block starts from silence, as after preparation. A block
// of no samples (hosts send them to pass parameter changes in the middle of a
// sound) clears nothing.

#include "dsp/Butterworth.h"
#include "dsp/Delay.h"
#include "dsp/IIRFilter.h"
#include "dsp/LinkwitzRiley.h"
#include "dsp/MultibandCompressor.h"
#include "dsp/RBJFilter.h"
#include "dsp/Reverb.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace bypass_path_test
{

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    // Every stage here is prepared for stereo blocks of blockSize at 48 kHz.
    struct Stage
    {
        const char* name;
        std::function<std::unique_ptr<FX>()> make;
    };

    template <typename T>
    std::unique_ptr<FX> prepared (std::unique_ptr<T> stage)
    {
        prepareStage (*stage, { rate, (juce::uint32) blockSize, 2 });
        return stage;
    }

    std::unique_ptr<FX> crossover (bool highPass)
    {
        auto f = std::make_unique<LinkwitzRiley4th>();
        f->isHighPass = highPass;
        f->applyFilterType();
        f->set (2000.0f);
        return prepared (std::move (f));
    }

    // A tap 2 ms late (so what it holds comes out within a block), low-passed
    // at 1 kHz; or, with a shift, unfiltered and half a semitone down (a
    // lowering shifter plays from its first sample on).
    SingleTapDelay* shortTap (bool shifted)
    {
        return new SingleTapDelay (0.002f, shifted ? -0.5f : 0.0f, 1.0f, shifted ? -1.0f : 1000.0f, 0.0f);
    }

    const Stage highPass { "high_pass_immediate", [] {
        auto s = std::make_unique<RTButterHighPass_<0>>();
        s->set (70.0f, 6.0f);
        return prepared (std::move (s));
    } };

    const Stage bandShelf { "band_shelf_ramped", [] {
        auto s = std::make_unique<RTButterBandShelf_<1>>();
        s->set (180.0f, 15.0f, 0.2f, -4.0f);
        return prepared (std::move (s));
    } };

    const Stage highCrossover { "crossover_high_pass", [] { return crossover (true); } };
    const Stage lowCrossover { "crossover_low_pass", [] { return crossover (false); } };

    // The product's de-esser: its crossovers take their bypass path with it.
    const Stage deEsser { "de_esser", [] {
        auto mb = std::make_unique<MultibandCompressor>();
        mb->setupBands();
        mb->setBandCompressor (1, -35.0f, 0.2f, 0.1f, 0.2f, 10.0f, 0.0f, 0.0f);
        auto stage = prepared (std::move (mb));
        auto& m = static_cast<MultibandCompressor&> (*stage);
        m.setCrossover (2000.0f);
        m.setBandCompressorBypassed (0, true);
        return stage;
    } };

    const Stage taps { "taps", [] {
        auto d = std::make_unique<SuperTapDelay>();
        d->setMaxDelays (2);
        d->addDelay (shortTap (false));
        d->addDelay (shortTap (true));
        return prepared (std::move (d));
    } };

    const Stage loneTap { "lone_tap", [] { return prepared (std::unique_ptr<SingleTapDelay> (shortTap (false))); } };
    const Stage loneShiftedTap { "lone_shifted_tap", [] { return prepared (std::unique_ptr<SingleTapDelay> (shortTap (true))); } };

    // The library's second-order stages.
    const Stage iirHighPass { "iir_high_pass", [] { return prepared (std::make_unique<RT_IIRHighPass> (100.0f, 2.0f)); } };
    const Stage rbjLowPass { "rbj_low_pass", [] { return prepared (std::make_unique<RTRBJ> (RTRBJ::LowPass, 1000.0f, 2.0f)); } };
    // The same stages at corners they play in double precision.
    const Stage iirHighPassInDouble { "iir_high_pass_in_double",
                                      [] { return prepared (std::make_unique<RT_IIRHighPass> (3.0f, 2.0f)); } };
    const Stage rbjHighPassInDouble { "rbj_high_pass_in_double",
                                      [] { return prepared (std::make_unique<RTRBJ> (RTRBJ::HighPass, 5.0f, 0.7071f)); } };

    const Stage plate { "plate", [] {
        auto r = std::make_unique<RTSingleReverb<1>>();
        auto stage = prepared (std::move (r));
        static_cast<RTSingleReverb<1>&> (*stage).loadEmbeddedImpulseResponse();
        return stage;
    } };

    juce::AudioBuffer<float> noise (uint32_t seed)
    {
        juce::AudioBuffer<float> b (2, blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                b.setSample (c, i, 0.5f * (float) ((double) (seed >> 8) / (double) (1u << 23) - 1.0));
            }
        return b;
    }

    juce::AudioBuffer<float> zeros()
    {
        juce::AudioBuffer<float> b (2, blockSize);
        b.clear();
        return b;
    }

    struct Runner
    {
        Runner()
        {
            pool.setSize (2, blockSize);
            pool.setNumSamples (blockSize);
        }

        // One block through the stage as a chain drives it; returns the output.
        juce::AudioBuffer<float> run (FX& stage, juce::AudioBuffer<float> buffer)
        {
            juce::dsp::AudioBlock<float> block (buffer);
            RTContext context (block, &pool);
            processWithMix (stage, context);
            return buffer;
        }

        // One block handed straight to the stage in a bypassed context.
        void runInBypassedContext (FX& stage, juce::AudioBuffer<float> buffer)
        {
            juce::dsp::AudioBlock<float> block (buffer);
            RTContext context (block, &pool, true);
            stage.process (context);
        }

        // A block of no samples through the stage's bypass path.
        void runEmpty (FX& stage)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, 0, 0);
            RTContext context (block, &pool);
            stage.setBypassed (true);
            processWithMix (stage, context);
            stage.setBypassed (false);
        }

        ScratchBufferPool pool;
    };

    // How the bypassed blocks reach the stage.
    enum class Route
    {
        stageFlag,       // the stage's own bypass flag, through processWithMix
        bypassedContext  // a bypassed context handed to the stage's process
    };

    struct ResumeCase
    {
        const Stage& stage;
        Route route;
    };

    const ResumeCase resumeCases[] = {
        { highPass, Route::stageFlag },      { bandShelf, Route::bypassedContext }, { highCrossover, Route::stageFlag },
        { lowCrossover, Route::bypassedContext }, { deEsser, Route::stageFlag },  { taps, Route::stageFlag },
        { loneTap, Route::stageFlag },       { loneShiftedTap, Route::stageFlag },  { iirHighPass, Route::stageFlag },
        { iirHighPass, Route::bypassedContext }, { rbjLowPass, Route::stageFlag }, { rbjLowPass, Route::bypassedContext },
        { iirHighPassInDouble, Route::stageFlag }, { rbjHighPassInDouble, Route::bypassedContext },
    };
}

// Loud noise, two blocks on the bypass path, then a block of zeros: only zeros
// come out, as from a stage prepared afresh.
TEST (BypassPath, NextProcessedBlockStartsFromSilence)
{
    for (const auto& c : resumeCases)
    {
        Runner r;
        auto stage = c.stage.make();
        r.run (*stage, noise (1));
        r.run (*stage, noise (2));
        for (uint32_t seed : { 3u, 4u })
        {
            if (c.route == Route::stageFlag)
            {
                stage->setBypassed (true);
                r.run (*stage, noise (seed));
                stage->setBypassed (false);
            }
            else
            {
                r.runInBypassedContext (*stage, noise (seed));
            }
        }
        const auto out = r.run (*stage, zeros());
        // The RBJ stage's direct form adds its tiny alternating offset
        // against denormals to every sample, so its silence is that offset.
        const float silence = &c.stage == &rbjLowPass || &c.stage == &rbjHighPassInDouble ? 1.0e-15f : 0.0f;
        EXPECT_LE (out.getMagnitude (0, blockSize), silence)
            << c.stage.name << (c.route == Route::stageFlag ? ", bypassed by its flag" : ", in a bypassed context");
    }
}

// A block of no samples on the bypass path between two blocks: the stage goes
// on as if it had not been there, and what it held plays out.
TEST (BypassPath, EmptyBlockClearsNothing)
{
    for (const auto* s : { &highPass, &bandShelf, &highCrossover, &deEsser, &taps, &loneTap, &plate, &iirHighPass, &rbjLowPass,
                           &iirHighPassInDouble, &rbjHighPassInDouble })
    {
        Runner r;
        auto stage = s->make(), reference = s->make();
        r.run (*stage, noise (1));
        r.run (*reference, noise (1));
        r.runEmpty (*stage);
        const auto out = r.run (*stage, zeros());
        const auto expected = r.run (*reference, zeros());
        EXPECT_GT (expected.getMagnitude (0, blockSize), 1.0e-4f) << s->name << " held nothing to lose";
        float difference = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                difference = std::max (difference, std::abs (out.getSample (c, i) - expected.getSample (c, i)));
        EXPECT_EQ (difference, 0.0f) << s->name;
    }
}

} // namespace bypass_path_test
} // namespace
