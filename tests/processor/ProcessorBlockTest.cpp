/*
 * Drives a test processor through processBlock and prepareToPlay. It checks the audio path (input
 * gain, the chain of stages, level meters, bypass, empty and oversized blocks, double precision,
 * extra output channels) and rebuilds on format change. It also checks the framework queries and
 * the bus layouts the processor accepts or keeps. LockHolder takes chainLock on its own thread, as
 * a rebuild would, so a block processed meanwhile takes the path that skips the chain. Processed
 * samples are compared with the input times defaultChainGain, the chain's gain with every
 * parameter at its default.
 */
#include <gtest/gtest.h>
#include "TestProcessor.h"
#include <condition_variable>
#include <thread>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace processor_block_test
{

namespace
{
// Each channel's sine is phase-shifted by 0.7 rad, so the channels differ and a swapped or dropped
// channel would show.
void fill (juce::AudioBuffer<float>& b, float amplitude = 0.5f)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, amplitude * std::sin (0.05f * (float) i + 0.7f * (float) c));
}

// Mean of the per-channel RMS values, the measure the processor's meters are compared with.
float rms (const juce::AudioBuffer<float>& b)
{
    float total = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        total += b.getRMSLevel (c, 0, b.getNumSamples());
    return total / (float) b.getNumChannels();
}

// Holds the processor's chain lock from another thread, as a rebuild does.
struct LockHolder
{
    // The constructor blocks until the worker holds m, so the caller's next processBlock is sure
    // to find the lock busy.
    explicit LockHolder (std::mutex& m)
        : thread ([&] {
              std::unique_lock<std::mutex> held (m);
              {
                  std::lock_guard<std::mutex> g (sync);
                  locked = true;
              }
              cv.notify_all();
              // Waiting on sync keeps m held until the destructor sets release.
              std::unique_lock<std::mutex> g (sync);
              cv.wait (g, [this] { return release; });
          })
    {
        std::unique_lock<std::mutex> g (sync);
        cv.wait (g, [this] { return locked; });
    }
    // Releases and joins, so the chain lock is free again when the scope ends.
    ~LockHolder()
    {
        {
            std::lock_guard<std::mutex> g (sync);
            release = true;
        }
        cv.notify_all();
        thread.join();
    }
    std::mutex sync;
    std::condition_variable cv;
    bool locked = false, release = false;
    std::thread thread;
};

// The chain's gain with every parameter at its default: stage 0 at 1.15, the
// section (3 * 0.5) blended at the Doubler's 0.15, stage 2 at 0 dB.
constexpr float defaultChainGain = 1.15f * (0.15f * 1.5f + 0.85f);
} // namespace

TEST (ProcessorBlock, RunsTheChainWithInputGainAndLevels)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 256);
    // −6 dB gives g ≈ 0.501187, so each output sample is input × g × defaultChainGain (≈ 1.23625).
    p.preset->get<9>()->setValueFromGui (-6.0f);
    const float g = std::pow (10.0f, -6.0f / 20.0f);

    juce::AudioBuffer<float> b (2, 256), in;
    fill (b);
    in.makeCopyOf (b);
    juce::MidiBuffer m;
    p.processBlock (b, m);
    for (int i = 0; i < 256; i += 17)
        EXPECT_NEAR (b.getSample (1, i), in.getSample (1, i) * g * defaultChainGain, 1e-5f);
    // The input meter reads after the input gain; the output meter reads the processed block.
    EXPECT_NEAR (p.inputLevel.load(), rms (in) * g, 1e-5f);
    EXPECT_NEAR (p.outputLevel.load(), rms (b), 1e-5f);
    EXPECT_EQ (p.chain->get<0>().processCalls.load(), 1);
}

TEST (ProcessorBlock, BusyLockPassesTheBlockWithOnlyTheInputGain)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 256);
    p.preset->get<9>()->setValueFromGui (6.0f);
    const float g = std::pow (10.0f, 6.0f / 20.0f);
    juce::AudioBuffer<float> b (2, 256), in;
    fill (b);
    in.makeCopyOf (b);
    juce::MidiBuffer m;
    {
        // With the lock held, processBlock doesn't wait. It applies the +6 dB input gain (g ≈
        // 1.995) and passes the block on without the chain, so both meters read the same.
        LockHolder rebuilding (p.chainLock);
        p.processBlock (b, m);
    }
    for (int i = 0; i < 256; i += 13)
        EXPECT_NEAR (b.getSample (0, i), in.getSample (0, i) * g, 1e-5f);
    EXPECT_EQ (p.chain->get<0>().processCalls.load(), 0);
    EXPECT_GT (p.inputLevel.load(), 0.0f);
    EXPECT_EQ (p.inputLevel.load(), p.outputLevel.load());
}

TEST (ProcessorBlock, BypassRunsEveryBypassPathWithoutGain)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 256);
    p.preset->get<9>()->setValueFromGui (6.0f);
    // Bypass skips even the input gain. It calls each stage's bypass path once, including both
    // members of the section, and leaves the output meter at 0.
    p.bypassed = true;
    juce::AudioBuffer<float> b (2, 256), in;
    fill (b);
    in.makeCopyOf (b);
    juce::MidiBuffer m;
    p.processBlock (b, m);
    for (int i = 0; i < 256; i += 11)
        EXPECT_EQ (b.getSample (1, i), in.getSample (1, i));
    auto& c = *p.chain;
    EXPECT_EQ (c.get<0>().bypassCalls.load(), 1);
    EXPECT_EQ (c.get<1>().get<0>().bypassCalls.load(), 1);
    EXPECT_EQ (c.get<1>().get<1>().bypassCalls.load(), 1);
    EXPECT_EQ (c.get<2>().bypassCalls.load(), 1);
    EXPECT_EQ (c.get<0>().processCalls.load(), 0);
    EXPECT_NEAR (p.inputLevel.load(), rms (in), 1e-6f);
    EXPECT_EQ (p.outputLevel.load(), 0.0f);

    // The same bypass paths when the lock is busy: none run, output level 0.
    {
        // With the lock busy as well, no bypass path runs: the count stays 1 and the output meter
        // stays 0.
        LockHolder rebuilding (p.chainLock);
        p.processBlock (b, m);
    }
    EXPECT_EQ (c.get<0>().bypassCalls.load(), 1);
    EXPECT_EQ (p.outputLevel.load(), 0.0f);
}

TEST (ProcessorBlock, EmptyBlockRunsNoStageAndLeavesLevelsAtZero)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> b (2, 256);
    fill (b);
    juce::MidiBuffer m;
    p.processBlock (b, m);
    ASSERT_GT (p.outputLevel.load(), 0.0f);

    // A zero-length block, bypassed or not, calls neither the process path nor a bypass path. It
    // resets both meters from the earlier non-zero values.
    for (bool bypass : { false, true })
    {
        p.bypassed = bypass;
        juce::AudioBuffer<float> empty (2, 0);
        p.processBlock (empty, m);
        auto& c = *p.chain;
        EXPECT_EQ (c.get<0>().processCalls.load(), 1);
        EXPECT_EQ (c.get<0>().bypassCalls.load(), 0) << "a bypass path would clear delay and reverb tails";
        EXPECT_EQ (c.get<1>().get<0>().bypassCalls.load(), 0);
        EXPECT_EQ (p.inputLevel.load(), 0.0f);
        EXPECT_EQ (p.outputLevel.load(), 0.0f);
    }
}

TEST (ProcessorBlock, BlockLongerThanPreparedRunsInSlices)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 128);
    // 434 samples with a prepared size of 128 run as slices of 128, 128, 128 and 50, hence four
    // process calls. The pool keeps its three buffers, all free again and none longer than 128.
    const int n = 3 * 128 + 50;
    juce::AudioBuffer<float> b (2, n), in;
    fill (b);
    in.makeCopyOf (b);
    juce::MidiBuffer m;
    p.processBlock (b, m);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (b.getSample (c, i), in.getSample (c, i) * defaultChainGain, 1e-5f) << i;
    EXPECT_EQ (p.chain->get<0>().processCalls.load(), 4);
    EXPECT_EQ (p.bufferPool.getNumBuffers(), 3);
    EXPECT_EQ (p.bufferPool.countFree(), 3);
    for (auto* buf : p.bufferPool.buffers)
        EXPECT_LE (buf->view.getNumSamples(), 128u);
}

TEST (ProcessorBlock, DoublePrecisionIsConvertedAndBack)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<double> b (2, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            b.setSample (c, i, 0.25 * std::sin (0.03 * i + c));
    juce::AudioBuffer<double> in;
    in.makeCopyOf (b);
    juce::MidiBuffer m;
    // The double buffer goes through the float chain and back, so the tolerance allows for float
    // rounding.
    p.processBlock (b, m);
    for (int i = 0; i < 256; i += 7)
        EXPECT_NEAR (b.getSample (1, i), in.getSample (1, i) * defaultChainGain, 1e-6);

    juce::AudioBuffer<double> untouched;
    untouched.makeCopyOf (in);
    p.processBlockBypassed (untouched, m);
    EXPECT_EQ (untouched.getSample (0, 9), in.getSample (0, 9));
}

TEST (ProcessorBlock, OutputChannelsBeyondTheInputsAreSilent)
{
    struct MonoInProcessor : TestProcessor
    {
        // The override accepts the mono-in, stereo-out layout that AnswersTheFramework shows the
        // processor refusing.
        bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    };
    MonoInProcessor p;
    BasicFXProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> b (2, 64);
    fill (b);
    juce::MidiBuffer m;
    // The output channel with no input is cleared, while channel 0 carries processed audio.
    p.processBlock (b, m);
    EXPECT_EQ (b.getMagnitude (1, 0, 64), 0.0f);
    EXPECT_GT (b.getMagnitude (0, 0, 64), 0.0f);
}

TEST (ProcessorPrepare, RebuildsOnlyWhenTheFormatChanges)
{
    struct Step { double rate; int block; bool rebuild; };
    struct Case { const char* what; std::vector<Step> steps; };
    // Rate changes under 1 Hz don't rebuild, and each is measured from the previous call. Four 0.9
    // Hz steps move 3.6 Hz in all without a rebuild, while sampleRate follows each step.
    const Case cases[] = {
        { "same format twice", { { 44100.0, 512, false } } },
        { "rate within 1 Hz", { { 44100.9, 512, false } } },
        { "rate changed", { { 48000.0, 512, true } } },
        { "block size changed", { { 44100.0, 1024, true } } },
        { "rate creeping by 0.9 Hz", { { 44100.9, 512, false }, { 44101.8, 512, false },
                                       { 44102.7, 512, false }, { 44103.6, 512, false } } },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.what);
        TestProcessor p;
        // The first prepare builds a chain, recorded as one false entry in chainPreparedCalls. The
        // values set next must survive any rebuild.
        p.prepareToPlay (44100.0, 512);
        EXPECT_EQ (p.chainPreparedCalls, std::vector<bool> { false });
        p.preset->get<0>()->setValueFromGui (0.7f);
        // 0.25 is −20 + 40 × 0.25 = −10 dB, an input gain of 10^(−10/20) ≈ 0.316228.
        p.preset->get<9>()->setValue (0.25f); // -10 dB from the host
        for (const auto& s : tc.steps)
        {
            // constructed counts chains built, so the difference is 1 exactly when a step rebuilt.
            const int chainsBefore = TestChain::constructed.load();
            p.prepareToPlay (s.rate, s.block);
            EXPECT_EQ (p.sampleRate, (float) s.rate);
            EXPECT_EQ (p.blockSize, s.block);
            EXPECT_EQ (TestChain::constructed.load() - chainsBefore, s.rebuild ? 1 : 0);
            EXPECT_EQ (p.bufferPool.bufferLength, s.block);
            for (auto* buf : p.bufferPool.buffers)
                EXPECT_EQ (buf->view.getNumSamples(), (size_t) s.block);
            EXPECT_EQ (p.bufferPool.getNumBuffers(), 3);
        }
        const bool rebuilt = tc.steps.back().rebuild;
        EXPECT_EQ (p.chainPreparedCalls.size(), rebuilt ? 2u : 1u);
        EXPECT_EQ (p.releasingCalls, rebuilt ? 1 : 0);
        // Values carried to whichever chain runs now.
        EXPECT_EQ (p.chain->received[0].load(), 0.7f);
        // Stage 0's gain is 1.7 at 0.7, as it is 1.15 at the default 0.15.
        EXPECT_EQ (p.chain->get<0>().gain.load(), 1.7f);
        EXPECT_NEAR (p.inputGain.load(), 0.316228f, 1e-5f);
        EXPECT_EQ (p.preset->getPresetType(), p.chain->presetType);
        // After a rebuild the spec holds the rate after a round trip through float, hence the
        // cast; without one the chain keeps 44100.
        EXPECT_EQ (p.chain->preparedSpec.sampleRate, rebuilt ? (double) (float) tc.steps.back().rate : 44100.0);
    }
}

TEST (ProcessorPrepare, RebuildMovesValuesToTheNewParameterSet)
{
    TestProcessor p;
    p.prepareToPlay (44100.0, 256);
    auto oldSet = p.preset->getPresetType();
    int oldAudio = 0;
    oldSet->get<3>().audioCallback = [&] (float) { ++oldAudio; };
    p.preset->get<3>()->setValue (0.4f);
    EXPECT_EQ (oldAudio, 1);

    p.prepareToPlay (96000.0, 256);
    auto newSet = p.preset->getPresetType();
    EXPECT_NE (newSet, oldSet);
    // The value now points at the new set's member, so later changes reach only the new chain.
    EXPECT_EQ (p.preset->get<3>()->parameter.load(), &newSet->get<3>());
    p.preset->get<3>()->setValue (0.6f);
    EXPECT_EQ (oldAudio, 1) << "the old set's callbacks are unreachable";
    // Parameter 3's value becomes the section mixer's target on the new chain.
    EXPECT_EQ (p.chain->get<1>().mixer->getTarget(), 0.6f);
    EXPECT_EQ (p.chain->preparedSpec.sampleRate, 96000.0);
}

TEST (ProcessorIdentity, AnswersTheFramework)
{
    TestProcessor p;
    EXPECT_EQ (p.getName(), "Silk Varnish");
    EXPECT_EQ (p.getStateTagName(), "SilkVarnish");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Silk Varnish");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasPreset());
    EXPECT_EQ (p.inputLevel.load(), 0.0f);
    EXPECT_EQ (p.inputGain.load(), 1.0f);
    EXPECT_EQ (p.getParameters().size(), 11);
    EXPECT_EQ (p.getParameters()[0]->getName (100), "Power");
    EXPECT_EQ (p.getParameters()[10]->getName (100), "Output_Gain");
    EXPECT_EQ (p.getParameters()[8]->isBoolean(), true);

    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool ok; };
    // Only matching mono or stereo pairs are accepted; mixed sets and 5.1 are refused.
    const Case cases[] = { { Set::mono(), Set::stereo(), false }, { Set::mono(), Set::mono(), true },
                           { Set::stereo(), Set::stereo(), true }, { Set::create5point1(), Set::create5point1(), false },
                           { Set::stereo(), Set::mono(), false } };
    for (const auto& tc : cases)
    {
        BasicFXProcessor::BusesLayout l;
        l.inputBuses.add (tc.in);
        l.outputBuses.add (tc.out);
        EXPECT_EQ (p.isBusesLayoutSupported (l), tc.ok) << tc.in.getDescription() << " -> " << tc.out.getDescription();
    }

    // Tag names drop spaces and characters such as '+'. A leading digit gains an underscore before
    // it, and a leading space becomes one.
    EXPECT_EQ (makeXmlTagName ("Silk Varnish"), "SilkVarnish");
    EXPECT_EQ (makeXmlTagName ("9 Lives"), "_9Lives");
    EXPECT_EQ (makeXmlTagName (" Lead"), "_Lead");
    EXPECT_EQ (makeXmlTagName ("Plain"), "Plain");
    EXPECT_EQ (makeXmlTagName ("a+b.c-d"), "ab.c-d");
}

// After refusing a layout a host asked for, the processor keeps the layout it
// has: the framework's next attempt to adopt another one is refused, once.
// The refusal of a layout with a bus switched off, a refused attempt,
// accepting the current layout again, or a layout adopted by a path that asks
// nothing (setPlayConfigDetails, a bus's setCurrentLayout) leaves nothing
// behind. `ask` is the framework's question, `apply` its attempt to adopt a
// layout.
TEST (ProcessorIdentity, KeepsItsLayoutAfterARefusedRequest)
{
    using Set = juce::AudioChannelSet;
    // playConfig calls setPlayConfigDetails, outputBus a bus's setCurrentLayout, and probeOutput a
    // bus's isNumberOfChannelsSupported.
    enum Action { ask, apply, playConfig, outputBus, probeOutput };
    struct Step { Action action; Set in, out; bool answer; };
    struct Case { const char* what; std::vector<Step> steps; Set kept; };
    const Set mono = Set::mono(), stereo = Set::stereo(), off = Set::disabled(), surround = Set::create5point1();
    // In the first case stereo in, mono out is refused and mono/mono is then accepted when asked.
    // Applying it is still refused once, so stereo is kept. The second case shows the next apply
    // succeeding.
    const Case cases[] = {
        { "the framework's nearest layout after a refusal",
          { { ask, stereo, mono, false }, { ask, mono, mono, true }, { apply, mono, mono, false } }, stereo },
        { "the note is used once",
          { { ask, stereo, mono, false }, { apply, mono, mono, false }, { apply, mono, mono, true } }, mono },
        { "the current layout accepted after the refusal",
          { { ask, stereo, surround, false }, { ask, stereo, stereo, true }, { apply, mono, mono, true } }, mono },
        { "a bus switched off",
          { { ask, stereo, off, false }, { ask, mono, mono, true }, { apply, mono, mono, true } }, mono },
        { "a refused attempt", { { apply, stereo, mono, false }, { apply, mono, mono, true } }, mono },
        { "plain requests", { { ask, mono, mono, true }, { apply, mono, mono, true },
                              { ask, stereo, stereo, true }, { apply, stereo, stereo, true } }, stereo },
        // The framework refuses stereo in, mono out on its way to mono/mono
        // and adopts that without asking canApplyBusesLayout.
        { "play configuration set directly",
          { { playConfig, mono, mono, true }, { apply, stereo, stereo, true } }, stereo },
        { "an output bus set to mono",
          { { outputBus, mono, mono, true }, { apply, stereo, stereo, true } }, stereo },
        { "a refusal, then a layout adopted directly",
          { { ask, stereo, mono, false }, { playConfig, mono, mono, true }, { apply, stereo, stereo, true } }, stereo },
        // A caller's own probe meets the same refusal as a host's request and
        // cannot be told from it: its own change after it is refused once.
        { "a probe, then a direct change",
          { { probeOutput, stereo, mono, true }, { apply, mono, mono, false }, { apply, mono, mono, true } }, mono },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.what);
        TestProcessor p;
        for (const auto& step : tc.steps)
        {
            BasicFXProcessor::BusesLayout l;
            l.inputBuses.add (step.in);
            l.outputBuses.add (step.out);
            bool answer = false;
            const char* name = "";
            switch (step.action)
            {
                case ask: answer = p.isBusesLayoutSupported (l); name = "ask "; break;
                case apply: answer = p.setBusesLayout (l); name = "apply "; break;
                case playConfig:
                    // A play configuration counts as taken when both buses now have the requested
                    // sets.
                    p.setPlayConfigDetails (step.in.size(), step.out.size(), 48000.0, 512);
                    answer = p.getChannelLayoutOfBus (true, 0) == step.in && p.getChannelLayoutOfBus (false, 0) == step.out;
                    name = "play configuration ";
                    break;
                case outputBus: answer = p.getBus (false, 0)->setCurrentLayout (step.out); name = "output bus "; break;
                case probeOutput: answer = p.getBus (false, 0)->isNumberOfChannelsSupported (step.out.size()); name = "probe output "; break;
            }
            EXPECT_EQ (answer, step.answer) << name << step.in.getDescription() << " -> " << step.out.getDescription();
        }
        // Both buses must end on the same kept set.
        EXPECT_EQ (p.getChannelLayoutOfBus (true, 0), tc.kept) << p.getChannelLayoutOfBus (true, 0).getDescription();
        EXPECT_EQ (p.getChannelLayoutOfBus (false, 0), tc.kept) << p.getChannelLayoutOfBus (false, 0).getDescription();
    }
}

TEST (ProcessorLevels, MeanRmsLevel)
{
    juce::AudioBuffer<float> b (2, 1000);
    for (int i = 0; i < 1000; ++i)
    {
        // A unit sine with a 100-sample period over ten whole periods has RMS 1/√2 ≈ 0.70711; the
        // silent second channel halves the mean.
        b.setSample (0, i, std::sin (2.0f * juce::MathConstants<float>::pi * (float) i / 100.0f));
        b.setSample (1, i, 0.0f);
    }
    juce::dsp::AudioBlock<float> block (b);
    EXPECT_NEAR (getMeanRmsLevel (block.getSingleChannelBlock (0)), 0.70711f, 1e-4f);
    EXPECT_NEAR (getMeanRmsLevel (block), 0.70711f / 2.0f, 1e-4f);

    juce::AudioBuffer<float> c (1, 4);
    c.setSample (0, 0, 1.0f);
    c.setSample (0, 1, std::nanf (""));
    c.setSample (0, 2, std::numeric_limits<float>::infinity());
    c.setSample (0, 3, 1.0f);
    // NaN and infinity add nothing but still count in the length: √((1 + 1) / 4).
    EXPECT_FLOAT_EQ (getMeanRmsLevel (juce::dsp::AudioBlock<float> (c)), std::sqrt (2.0f / 4.0f));
    // An empty sub-block gives 0.
    EXPECT_EQ (getMeanRmsLevel (juce::dsp::AudioBlock<float> (c).getSubBlock (0, 0)), 0.0f);
}

TEST (ProcessorEditor, ClosingTwiceClearsGuiCallbacksOnly)
{
    TestProcessor p;
    p.prepareToPlay (44100.0, 64);
    auto set = p.preset->getPresetType();
    int gui = 0;
    set->get<0>().guiCallback = [&] (float) { ++gui; };
    // A second call does no harm. On the message thread, onGuiChange would run the callback at
    // once, so gui staying 0 shows the editor callbacks were cleared.
    p.editorClosing();
    p.editorClosing();
    juce::MessageManager::getInstance();
    set->get<0>().onGuiChange (0.3f);
    juce::MessageManager::deleteInstance();
    EXPECT_EQ (gui, 0);
    p.preset->get<0>()->setValueFromGui (0.4f);
    EXPECT_EQ (p.chain->received[0].load(), 0.4f) << "audio callbacks stay";
}

} // namespace processor_block_test
} // namespace
