// The product's processor: its parameters, input gain, meters, editor and
// tempo listeners, and its behaviour under concurrent use.

#include "processor/Processor.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace product_processor_test
{

namespace
{
    enum Param { Power, Focus, Fat, Doubler, Reverb, Delay, Clarity, DeEss, Gender, InputGain, OutputGain };

    // A 440 Hz sine, identical on both channels. Its RMS is amplitude / √2, which is the level the
    // meter test expects.
    juce::AudioBuffer<float> tone (int n, float amplitude, double rate = 48000.0)
    {
        juce::AudioBuffer<float> b (2, n);
        for (int i = 0; i < n; ++i)
        {
            const float s = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate);
            b.setSample (0, i, s);
            b.setSample (1, i, s);
        }
        return b;
    }
}

// Checks each parameter's identifier, name, range and default in list order. The order matters
// because the other tests index parameters by position.
TEST (ProductProcessor, ElevenParametersWithTheirIdentifiersRangesAndDefaults)
{
    Processor p;
    EXPECT_EQ (p.getName(), "Silk Varnish");
    EXPECT_TRUE (p.hasEditor());

    struct Expected { const char* id; const char* name; float min, max, def; bool inPresets; };
    const Expected expected[] = {
        { "PW", "Power", 0, 1, 0.15f, true },      { "FK", "Focus", 0, 1, 0.15f, true },
        { "FT", "Fat", 0, 1, 0.15f, true },        { "DB", "Doubler", 0, 1, 0.15f, true },
        { "RV", "Reverb", 0, 1, 0.15f, true },     { "DL", "Delay", 0, 1, 0.15f, true },
        { "CL", "Clarity", 0, 1, 0.15f, true },    { "DS", "De-Ess", 0, 1, 0.15f, true },
        { "GN", "Gender", 0, 1, 0.0f, true },      { "IG", "Input_Gain", -20, 20, 0.0f, false },
        { "OG", "Output_Gain", -20, 20, 0.0f, false },
    };

    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 11);
    for (int i = 0; i < 11; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), expected[i].id);
        EXPECT_EQ (params[i]->getName (64), expected[i].name);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getNormalisableRange().start, expected[i].min) << expected[i].name;
        EXPECT_EQ (ranged->getNormalisableRange().end, expected[i].max) << expected[i].name;
        // convertFrom0to1 turns the stored normalised value back into plain units, so the default
        // is compared in dB or on 0 to 1.
        EXPECT_EQ (ranged->convertFrom0to1 (ranged->getValue()), expected[i].def) << expected[i].name;
    }
    EXPECT_TRUE (params[8]->isBoolean());

    // Input and output gain are left out of presets, while all nine macros are included.
    auto& set = p.chain->presetType->parameters;
    EXPECT_EQ (p.chain->presetType->name, "SilkVarnish");
    EXPECT_TRUE (std::get<0> (set).includeInPresets);
    EXPECT_TRUE (std::get<8> (set).includeInPresets);
    EXPECT_FALSE (std::get<9> (set).includeInPresets);
    EXPECT_FALSE (std::get<10> (set).includeInPresets);
}

TEST (ProductProcessor, FreshProcessorHasUnitGainAndQuietMeters)
{
    Processor p;
    EXPECT_TRUE (p.hasPreset());
    EXPECT_EQ (p.getInputGain(), 1.0f);
    EXPECT_EQ (p.getInputLevel(), 0.0f);
    EXPECT_EQ (p.getOutputLevel(), 0.0f);
    // -1 marks that no tempo has been received yet.
    EXPECT_EQ (p.lastKnownBpm, -1.0);
    EXPECT_TRUE (p.bpmListeners.empty());
}

// The state is saved from a processor with -6 dB of input gain and restored before any
// preparation; the gain must still be applied once the processor is prepared.
TEST (ProductProcessor, InputGainRestoredBeforePreparationTakesEffectWhenPrepared)
{
    juce::MemoryBlock state;
    {
        Processor source;
        source.getParameters()[InputGain]->setValue (0.35f);   // -6 dB
        source.getStateInformation (state);
    }

    Processor p;
    p.setStateInformation (state.getData(), (int) state.getSize());
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    EXPECT_NEAR (p.getInputGain(), 0.501187f, 1e-5f);
    // setInputGainFromDecibels returns the linear gain 10^(dB/20): -20 dB gives 0.1, +6 dB gives
    // 1.99526 and 0 dB gives exactly 1.
    EXPECT_NEAR (p.setInputGainFromDecibels (-20.0f), 0.1f, 1e-7f);
    EXPECT_NEAR (p.setInputGainFromDecibels (20.0f), 10.0f, 1e-5f);
    EXPECT_EQ (p.setInputGainFromDecibels (0.0f), 1.0f);
}

TEST (ProductProcessor, MetersReadTheScaledInputAndTheOutput)
{
    Processor p;
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    // 0.65 normalised on -20 to 20 gives +6 dB.
    p.getParameters()[InputGain]->setValue (0.65f);   // +6 dB

    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        auto b = tone (512, 0.05f);
        p.processBlock (b, midi);
    }
    // The input meter reads the block after the input gain.
    EXPECT_NEAR (p.getInputLevel(), 0.05f / std::sqrt (2.0f) * 1.99526f, 2e-3f);
    EXPECT_GT (p.getOutputLevel(), 0.01f);

    // Bypassed: the input is not scaled and the output meter reads 0.
    p.bypassed = true;
    auto b = tone (512, 0.05f);
    const auto copy = b;
    // When bypassed, the block must come back equal to its input sample for sample, with no input
    // gain applied.
    p.processBlock (b, midi);
    EXPECT_NEAR (p.getInputLevel(), 0.05f / std::sqrt (2.0f), 2e-3f);
    EXPECT_EQ (p.getOutputLevel(), 0.0f);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (b.getSample (0, i), copy.getSample (0, i));
}

TEST (ProductProcessor, EditorIsCreatedAndClosed)
{
    // Headless: never another test's display (the framework tries :0 when
    // DISPLAY is unset).
    const juce::String previous (std::getenv ("DISPLAY"));
    setenv ("DISPLAY", "unix:65535", 1);
    juce::ScopedJuceInitialiser_GUI gui;
    Processor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (editor->getWidth(), 0);
    editor.reset();
    // Restores DISPLAY to the value it had before, or removes it if it was unset, so later tests
    // see the environment unchanged.
    if (previous.isEmpty())
        unsetenv ("DISPLAY");
    else
        setenv ("DISPLAY", previous.toRawUTF8(), 1);
}

// Ten blocks of double-precision samples must produce finite output and a non-zero output meter.
TEST (ProductProcessor, DoublePrecisionBlocksRunTheChain)
{
    Processor p;
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<double> b (2, 512);
    for (int block = 0; block < 10; ++block)
    {
        for (int i = 0; i < 512; ++i)
            b.setSample (0, i, 0.1 * std::sin (i * 0.05)), b.setSample (1, i, 0.1 * std::sin (i * 0.05));
        p.processBlock (b, midi);
    }
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE (std::isfinite (b.getSample (0, i)));
    EXPECT_GT (p.getOutputLevel(), 0.0f);
}

TEST (ConcurrentProductUse, AutomationStateAndRebuildsWhileProcessing)
{
    Processor p;
    p.setPlayConfigDetails (2, 2, 48000.0, 256);
    p.prepareToPlay (48000.0, 256);

    juce::MemoryBlock state;
    p.getStateInformation (state);

    std::atomic<bool> running { true };
    // Three threads run at once: one for parameter changes, one for state loads every 5 ms and one
    // for rebuilds that alternate between 44.1 and 48 kHz every 20 ms. Meanwhile this thread
    // processes blocks.
    std::thread automation ([&] {
        juce::Random r (1);
        while (running.load())
        {
            p.getParameters()[r.nextInt (11)]->setValue (r.nextFloat());
            std::this_thread::yield();
        }
    });
    std::thread stateLoads ([&] {
        while (running.load())
        {
            p.setStateInformation (state.getData(), (int) state.getSize());
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });
    std::thread rebuilds ([&] {
        int k = 0;
        while (running.load())
        {
            p.prepareToPlay (k++ % 2 ? 44100.0 : 48000.0, 256);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    });

    juce::MidiBuffer midi;
    bool finite = true;
    // The loop stops at the first block that contains a non-finite sample.
    for (int block = 0; block < 200 && finite; ++block)
    {
        auto b = tone (256, 0.2f);
        p.processBlock (b, midi);
        for (int i = 0; i < 256; ++i)
            finite = finite && std::isfinite (b.getSample (0, i)) && std::isfinite (b.getSample (1, i));
    }
    // All threads are joined before the check, so nothing still touches the processor once the
    // test ends.
    running = false;
    automation.join();
    stateLoads.join();
    rebuilds.join();
    EXPECT_TRUE (finite);
}

TEST (ProductProcessor, BlocksLongerThanPreparedAndEmptyBlocks)
{
    Processor p;
    p.setPlayConfigDetails (2, 2, 48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;
    // Includes blocks longer than the 256 samples it was prepared for, and empty blocks.
    for (int size : { 2048, 0, 1000, 256, 0, 4096 })
    {
        auto b = tone (size, 0.2f);
        p.processBlock (b, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < size; ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (c, i))) << size;
        // An empty block sets the input meter to zero; every other block must produce some output
        // level.
        if (size == 0)
            EXPECT_EQ (p.getInputLevel(), 0.0f);
        else
            EXPECT_GT (p.getOutputLevel(), 0.0f) << size;
    }
}

} // namespace product_processor_test
} // namespace
