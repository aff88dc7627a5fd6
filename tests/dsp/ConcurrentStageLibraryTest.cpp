// Settings of the library's further stages written from another thread while
// the audio thread processes: no data race (ThreadSanitizer runs these), no
// torn or unusable coefficients, finite audio throughout.
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>
#include "dsp/CompressorVariants.h"
#include "dsp/DeEsser.h"
#include "dsp/IIRFilter.h"
#include "dsp/RBJFilter.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace concurrent_stage_library_test
{

namespace
{
    // Runs blocks on this thread while `writer` changes settings on another,
    // until both have done their share; returns whether every output sample
    // stayed finite.
    bool processWhileWriting (FX& stage, const std::function<void (int step)>& writer)
    {
        constexpr int blockSize = 64;
        constexpr int blocks = 1500;
        prepareStage (stage, { 48000.0, blockSize, 2 });
        juce::AudioBuffer<float> buffer (2, blockSize);
        std::atomic<bool> done { false };

        std::thread other ([&] {
            for (int step = 0; ! done.load(); ++step)
            {
                writer (step);
                std::this_thread::yield();
            }
        });

        bool finite = true;
        uint32_t seed = 3;
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    seed = seed * 1664525u + 1013904223u;
                    buffer.setSample (c, i, 0.5f * ((float) (seed >> 9) / (float) (1u << 23) - 0.5f));
                }
            juce::dsp::AudioBlock<float> block (buffer);
            processBlockWithMix (stage, block, nullptr);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    finite = finite && std::isfinite (buffer.getSample (c, i));
        }
        done.store (true);
        other.join();
        return finite;
    }
}

TEST (ConcurrentStageLibrary, CompressorSettingsWhileProcessing)
{
    UpDownLookahead lookahead (128);
    EXPECT_TRUE (processWhileWriting (lookahead, [&lookahead] (int step) {
        lookahead.set (-50.0f, 0.5f, 3.0f, step % 2 == 0 ? -30.0f : -6.0f, 0.25f, 6.0f, 5.0f, 50.0f, 2.0f, 80.0f);
        lookahead.setParameter (12, step % 3 == 0 ? 0.001f : -0.001f);
        lookahead.rmsDetection.store (step % 5 != 0);
        lookahead.setBypassed (step % 7 == 0);
    }));

    UpDownCompressor upDown;
    EXPECT_TRUE (processWhileWriting (upDown, [&upDown] (int step) {
        upDown.set (-40.0f, 0.5f, 2.0f, (float) (step % 30) - 40.0f, 0.3f, 4.0f, 0.002f, 0.05f, 3.0f, -3.0f);
    }));

    RTUpwardCompressor upward;
    EXPECT_TRUE (processWhileWriting (upward, [&upward] (int step) {
        upward.set ((float) (step % 40) - 50.0f, step % 4 == 0 ? 1.0f : 0.5f, 0.01f, 0.1f, 3.0f, 0.0f, -6.0f);
    }));
}

TEST (ConcurrentStageLibrary, DeEsserSettingsAndReportWhileProcessing)
{
    AirWindowsDeEsser deEsser;
    deEsser.set (0.6f, 6.0f, 0.4f);  // a ceiling below 1 from the first block
    std::ostringstream reports;
    EXPECT_TRUE (processWhileWriting (deEsser, [&deEsser, &reports] (int step) {
        deEsser.set (0.6f, step % 2 == 0 ? 6.0f : -6.0f, 0.4f);
        deEsser.reportLowRatio (reports);
    }));
    // Which ceiling the blocks above met depends on the scheduler; one more
    // block with the low ceiling makes sure there is a ratio to report.
    deEsser.set (0.6f, 6.0f, 0.4f);
    juce::AudioBuffer<float> block (2, 64);
    for (int i = 0; i < 64; ++i)
        for (int c = 0; c < 2; ++c)
            block.setSample (c, i, i % 2 == 0 ? 0.4f : -0.4f);
    juce::dsp::AudioBlock<float> audio (block);
    processBlockWithMix (deEsser, audio, nullptr);
    deEsser.reportLowRatio (reports);
    EXPECT_NE (reports.str().find ("ratio < 1 : "), std::string::npos);
}

TEST (ConcurrentStageLibrary, FilterSettingsWhileProcessing)
{
    const std::function<std::unique_ptr<RT_IIR>()> variants[] = {
        [] { return std::make_unique<RT_IIRLowPass> (1000.0f, 0.7071f, 0.5f); },
        [] { return std::make_unique<RT_IIRBandBoostCut> (1000.0f, 2.0f, 0.5f); },
        [] { return std::make_unique<RT_IIRLowShelf> (1000.0f, 0.7071f, 2.0f); },
    };
    for (const auto& make : variants)
    {
        auto stage = make();
        auto& s = *stage;
        EXPECT_TRUE (processWhileWriting (s, [&s] (int step) {
            // Sweeps, an unusable Q now and then, and the sign of the amount.
            s.setParameter (0, 200.0f + (float) (step % 100) * 150.0f);
            s.setParameter (1, step % 11 == 0 ? 0.0f : 0.5f + (float) (step % 4));
            s.setParameter (2, step % 2 == 0 ? 0.5f : -0.5f);
        }));
    }

    RTRBJ rbj (RTRBJ::LowPass, 1000.0f);
    EXPECT_TRUE (processWhileWriting (rbj, [&rbj] (int step) {
        rbj.set (100.0f + (float) (step % 300) * 100.0f, step % 13 == 0 ? -1.0f : 0.8f, 0.0f);
        rbj.setType (step % 3 == 0 ? RTRBJ::HighPass : RTRBJ::LowPass);
    }));
}

} // namespace concurrent_stage_library_test
} // namespace
