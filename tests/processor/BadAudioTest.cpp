// Samples that are not finite numbers, huge samples and denormals on their
// way through the whole processor: nothing that is not a finite number ever
// leaves it, and none of it is carried on into later audio.

#include "processor/Processor.h"
#include "tests/support/BufferCompare.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace bad_audio_test
{

using BufferCompare::largestDifference;

namespace
{
    enum Param { Power, Focus, Fat, Doubler, Reverb, Delay, Clarity, DeEss, Gender, InputGain, OutputGain };

    constexpr double rate = 22050.0;
    constexpr int blockSize = 512;
    constexpr int poisonBlock = 10;
    // The plate lasts 1.4 s and feeds the echo, whose last tap comes at
    // 0.875 s.
    constexpr double longestTail = 2.6;
    // Compressors whose history was cleared take longer to settle exactly
    // where they would have been.
    constexpr double settledCompressors = 4.5;
    constexpr int comparedBlocks = 20;

    struct Setting
    {
        const char* name;
        std::function<void (Processor&)> apply;
    };

    void setHost (Processor& p, Param i, float normalised) { p.getParameters()[(int) i]->setValue (normalised); }

    const Setting settings[] = {
        { "defaults", [] (Processor&) {} },
        { "every macro at 1", [] (Processor& p) { for (int i = Power; i <= DeEss; ++i) setHost (p, (Param) i, 1.0f); } },
        { "reverb and delay at 1", [] (Processor& p) { setHost (p, Reverb, 1.0f); setHost (p, Delay, 1.0f); } },
    };

    enum class Shape { OneSample, OneChannel, WholeBlock };
    const std::pair<Shape, const char*> shapes[] = {
        { Shape::OneSample, "one sample" }, { Shape::OneChannel, "one channel" }, { Shape::WholeBlock, "whole block" } };

    // Ordinary input: a voice-like tone with a little noise, the same on
    // every run.
    void fillOrdinary (juce::AudioBuffer<float>& b, int block)
    {
        juce::Random noise (block);
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = (double) (block * blockSize + i) / rate;
            const float s = 0.2f * (float) (std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t)
                                            + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 1260.0 * t))
                          + 0.01f * (noise.nextFloat() - 0.5f);
            for (int c = 0; c < b.getNumChannels(); ++c)
                b.setSample (c, i, s);
        }
    }

    void poison (juce::AudioBuffer<float>& b, Shape shape, float value)
    {
        if (shape == Shape::OneSample)
            b.setSample (1, blockSize / 3, value);
        else
            for (int c = 0; c < (shape == Shape::OneChannel ? 1 : 2); ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), value, blockSize);
    }

    struct Run
    {
        juce::AudioBuffer<float> compared { 2, comparedBlocks * blockSize };
        bool allFinite = true;
        int firstBadBlock = -1;
        int silentBlocks = 0; // from the changed block on
    };

    // Ordinary input with one block changed by alter, through a prepared
    // processor; keeps the last blocks, once every tail has passed.
    Run render (const Setting& setting, const std::function<void (juce::AudioBuffer<float>&)>& alter,
                const std::function<void (Processor&)>& beforePoison = {}, double tailSeconds = longestTail)
    {
        const int totalBlocks = poisonBlock + 1 + (int) (tailSeconds * rate) / blockSize + comparedBlocks;
        Processor p;
        p.setPlayConfigDetails (2, 2, rate, blockSize);
        p.prepareToPlay (rate, blockSize);
        setting.apply (p);

        Run run;
        juce::AudioBuffer<float> b (2, blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < totalBlocks; ++block)
        {
            fillOrdinary (b, block);
            if (block == poisonBlock)
            {
                if (beforePoison)
                    beforePoison (p);
                alter (b);
            }
            p.processBlock (b, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (b.getSample (c, i)) && run.allFinite)
                    {
                        run.allFinite = false;
                        run.firstBadBlock = block;
                    }
            if (block >= poisonBlock && b.getMagnitude (0, blockSize) == 0.0f)
                ++run.silentBlocks;
            const int kept = block - (totalBlocks - comparedBlocks);
            if (kept >= 0)
                for (int c = 0; c < 2; ++c)
                    run.compared.copyFrom (c, kept * blockSize, b, c, 0, blockSize);
        }
        return run;
    }

    double rmsDb (const juce::AudioBuffer<float>& b)
    {
        double s = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                s += (double) b.getSample (c, i) * b.getSample (c, i);
        return 10.0 * std::log10 (s / (2.0 * b.getNumSamples()) + 1e-30);
    }
}

namespace
{
    // Every kind of bad sample, in every shape: the output is always finite,
    // and for samples that are not numbers (and denormals) the output once
    // the tails have passed is that of a processor that heard silence in
    // their place. Huge finite samples are processed as they are: narrow
    // filters ring with them for seconds, so only their finiteness is
    // checked.
    void checkEveryKindAndShape (const Setting& setting)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const float denormal = std::numeric_limits<float>::denorm_min() * 1000.0f;
        struct Kind { const char* name; float value; bool comparedWithSilence; };
        const Kind kinds[] = {
            { "NaN", nan, true },        { "+Inf", inf, true },          { "-Inf", -inf, true },
            { "+1e30", 1e30f, false },   { "-1e30", -1e30f, false },     { "denormal", denormal, true },
        };

        for (const auto& [shape, shapeName] : shapes)
        {
            const auto reference = render (setting, [shape = shape] (auto& b) { poison (b, shape, 0.0f); });
            ASSERT_TRUE (reference.allFinite);
            for (const auto& kind : kinds)
            {
                SCOPED_TRACE (testing::Message() << kind.name << ", " << shapeName);
                const auto run = render (setting, [&, shape = shape] (auto& b) { poison (b, shape, kind.value); });
                EXPECT_TRUE (run.allFinite) << "first bad block " << run.firstBadBlock;
                if (kind.comparedWithSilence)
                {
                    EXPECT_LT (largestDifference (run.compared, reference.compared), 1e-4f);
                }
            }
        }
    }
}

TEST (BadAudio, AtTheDefaults) { checkEveryKindAndShape (settings[0]); }
TEST (BadAudio, WithEveryMacroAtOne) { checkEveryKindAndShape (settings[1]); }
TEST (BadAudio, WithReverbAndDelayAtOne) { checkEveryKindAndShape (settings[2]); }

// A stage whose state has gone bad anyway is found within the block: that
// block leaves silent, the chain starts again from silence, and once the
// tails have passed the output is that of a processor that never went bad.
TEST (BadAudio, StageStateGoneBadIsClearedWithinTheBlock)
{
    const Setting setting { "reverb and delay at 1, no doubler", [] (Processor& p) {
        settings[2].apply (p);
        setHost (p, Doubler, 0.0f);
    } };
    const auto silence = [] (juce::AudioBuffer<float>& b) { b.clear(); };
    const auto reference = render (setting, silence, {}, settledCompressors);

    const auto nanBlock = [] (Processor& p, auto& stage) {
        juce::AudioBuffer<float> bad (2, blockSize);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (bad.getWritePointer (c), std::numeric_limits<float>::quiet_NaN(), blockSize);
        juce::dsp::AudioBlock<float> block (bad);
        RTContext context (block, &p.bufferPool);
        stage.process (context);
    };
    struct Case { const char* name; std::function<void (Processor&)> spoil; };
    const Case cases[] = {
        { "plate reverb", [&] (Processor& p) { nanBlock (p, p.chain->plate().get<1>()); } },
        { "echo taps", [&] (Processor& p) { nanBlock (p, p.chain->echoDelay()); } },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        const auto run = render (setting, silence, tc.spoil, settledCompressors);
        EXPECT_TRUE (run.allFinite) << "first bad block " << run.firstBadBlock;
        EXPECT_LE (run.silentBlocks, 1) << "only the block in which the bad state shows is lost";
        EXPECT_LT (largestDifference (run.compared, reference.compared), 1e-4f);
    }

    // The doubler's detuned copies come back too. Starting again from
    // silence, their heads are placed as a fresh processor's, at the first
    // sound after the lost block: the same as a processor that a host reset
    // before a silent block.
    const auto withDoubler = [&setting] (Processor& p) { setting.apply (p); setHost (p, Doubler, 1.0f); };
    const auto doublerReference = render ({ "doubler at 1", withDoubler }, silence,
                                          [] (Processor& p) { p.reset(); }, settledCompressors);
    const auto doublerRun = render ({ "doubler at 1", withDoubler }, silence,
                                    [&] (Processor& p) { nanBlock (p, p.chain->doublerDelay()); }, settledCompressors);
    EXPECT_TRUE (doublerRun.allFinite) << "first bad block " << doublerRun.firstBadBlock;
    EXPECT_LE (doublerRun.silentBlocks, 1);
    EXPECT_GT (rmsDb (doublerRun.compared), -40.0);
    EXPECT_LT (largestDifference (doublerRun.compared, doublerReference.compared), 1e-4f);

    // A finite input that the input gain takes beyond the largest float.
    const Setting loud { "+20 dB in", [&setting] (Processor& p) { setting.apply (p); setHost (p, InputGain, 1.0f); } };
    const auto loudReference = render (loud, silence, {}, settledCompressors);
    const auto run = render (loud, [] (juce::AudioBuffer<float>& b) {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), std::numeric_limits<float>::max(), blockSize);
    }, {}, settledCompressors);
    EXPECT_TRUE (run.allFinite) << "first bad block " << run.firstBadBlock;
    EXPECT_LE (run.silentBlocks, 1);
    EXPECT_LT (largestDifference (run.compared, loudReference.compared), 1e-4f);
}

} // namespace bad_audio_test
} // namespace
