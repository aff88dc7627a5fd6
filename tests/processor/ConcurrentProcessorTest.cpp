#include <gtest/gtest.h>
#include "TestProcessor.h"
#include <random>
#include <thread>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace concurrent_processor_test
{

// Host parameter changes, state loads and format changes arrive on their own
// threads while the audio thread processes and this thread runs the message
// loop (posted editor-side calls, released parameter sets).
TEST (ConcurrentProcessor, ParameterChangesStateLoadsAndRebuildsWhileAudioRuns)
{
    juce::MessageManager::getInstance();
    std::vector<juce::MemoryBlock> states;
    for (int k = 0; k < 3; ++k)
    {
        TestProcessor source;
        source.preset->forEachValue ([k] (auto& v) { v.setValue (0.2f * (float) (k + 1)); });
        juce::MemoryBlock m;
        source.getStateInformation (m);
        states.push_back (m);
    }

    TestProcessor p;
    p.prepareToPlay (48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 700);
        juce::MidiBuffer midi;
        const int lengths[] = { 256, 64, 0, 700, 512 };
        for (int i = 0; ! stop.load(); ++i)
        {
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < 700; ++s)
                    buffer.setSample (c, s, 0.1f * std::sin (0.02f * (float) s));
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, lengths[i % 5]);
            p.processBlock (view, midi);
            blocks.fetch_add (1);
        }
    });
    std::thread host ([&] {
        std::mt19937 rng (1);
        auto& params = p.getParameters();
        for (int i = 1; ! stop.load(); ++i)
        {
            params[(int) (rng() % 11)]->setValue ((float) (rng() % 1000) / 999.0f);
            if (i % 20 == 0) // each change also posts an editor-side call: keep the queue small
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    std::thread stateThread ([&] {
        for (int i = 0; ! stop.load(); ++i)
        {
            const auto& s = states[(size_t) i % states.size()];
            p.setStateInformation (s.getData(), (int) s.getSize());
            juce::MemoryBlock out;
            p.getStateInformation (out);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    std::thread formats ([&] {
        const std::pair<double, int> fs[] = { { 44100.0, 256 }, { 48000.0, 512 }, { 48000.0, 128 }, { 96000.0, 128 } };
        for (int i = 0; i < 60; ++i)
        {
            p.prepareToPlay (fs[i % 4].first, fs[i % 4].second);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        stop = true;
    });

    while (! stop.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    formats.join();
    audio.join();
    host.join();
    stateThread.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (p.preset->getPresetType(), p.chain->presetType);
    // Every value reaches the current chain.
    p.preset->get<0>()->setValueFromGui (0.33f);
    EXPECT_EQ (p.chain->received[0].load(), 0.33f);
    juce::MessageManager::deleteInstance();
}

// A host change that races a rebuild: once the changes stop, every audio
// callback of the new chain has received its parameter's final value. Many
// short rounds, each ending with a rebuild while the host is still busy.
TEST (ConcurrentProcessor, RebuildRacingHostChangesLeavesNoStageBehind)
{
    TestProcessor p;
    p.prepareToPlay (48000.0, 256);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (1000);
    for (int round = 0; round < 2000 && std::chrono::steady_clock::now() < end; ++round)
    {
        std::atomic<bool> changing { true };
        std::atomic<int> changes { 0 };
        std::thread host ([&p, &changing, &changes, round] {
            std::mt19937 rng ((unsigned) round);
            auto& params = p.getParameters();
            while (changing.load())
            {
                params[(int) (rng() % 11)]->setValue ((float) (rng() % 1000) / 999.0f);
                changes.fetch_add (1);
            }
        });
        while (changes.load() < 20)
            std::this_thread::yield();
        p.prepareToPlay (round % 2 ? 44100.0 : 48000.0, 256);
        changing = false;
        host.join();

        // The input gain's callback is the processor's own (no recorder).
        std::vector<float> values;
        p.preset->forEachValue ([&values] (auto& v) { values.push_back ((float) v.value.load()); });
        for (size_t i = 0; i < values.size(); ++i)
        {
            if (i == 9)
                continue;
            ASSERT_EQ (p.chain->received[i].load(), values[i]) << "parameter " << i << ", round " << round;
        }
        ASSERT_EQ (p.inputGain.load(), std::pow (10.0f, values[9] / 20.0f)) << "round " << round;
    }
}

} // namespace concurrent_processor_test
} // namespace
