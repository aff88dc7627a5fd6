/*
 * Stands in for the product in processor tests. makeTestParameters builds the product's parameter
 * set, and TestChain places scaling stages in a fixed three-place chain. On each prepare,
 * TestChain wires parameter callbacks into those stages and adds recorders that log into received.
 * TestProcessor adds block-path hooks that apply input gain, meter levels, and log preparation,
 * release and loaded-tag events. Callbacks exist only after prepare, so values restored earlier
 * are stored but reach no stage until then. The chain holds its parameter set through a shared_ptr
 * and clears its own callbacks from it on destruction.
 */
#pragma once

#include "dsp/Chain.h"
#include "processor/FXProcessor.h"
#include "dsp/TestStages.h"
#include <array>

// The product's eleven parameters (names, identifiers, ranges, defaults),
// used as the test parameter set so the state document matches the product's.
using TestParameterSet = PresetType<float, float, float, float, float, float, float, float, bool, float, float>;

// Indices 0 to 7 are the macros, ranging 0 to 1 with default 0.15. Indices 9 and 10 are the gains
// in dB, ranging -20 to 20 with default 0, and left out of preset files. Index 8 is the bool
// Gender, given no range. The constructor's argument becomes the element tag in saved documents.
inline std::shared_ptr<TestParameterSet> makeTestParameters()
{
    auto set = std::make_shared<TestParameterSet> ("SilkVarnish");
    set->get<0>().init ("PW", "Power", 0.0f, 1.0f, 0.15f);
    set->get<1>().init ("FK", "Focus", 0.0f, 1.0f, 0.15f);
    set->get<2>().init ("FT", "Fat", 0.0f, 1.0f, 0.15f);
    set->get<3>().init ("DB", "Doubler", 0.0f, 1.0f, 0.15f);
    set->get<4>().init ("RV", "Reverb", 0.0f, 1.0f, 0.15f);
    set->get<5>().init ("DL", "Delay", 0.0f, 1.0f, 0.15f);
    set->get<6>().init ("CL", "Clarity", 0.0f, 1.0f, 0.15f);
    set->get<7>().init ("DS", "De-Ess", 0.0f, 1.0f, 0.15f);
    set->get<9>().init ("IG", "Input_Gain", -20.0f, 20.0f, 0.0f);
    set->get<10>().init ("OG", "Output_Gain", -20.0f, 20.0f, 0.0f);
    set->get<9>().includeInPresets = false;
    set->get<10>().includeInPresets = false;
    set->get<8>().init ("GN", "Gender");
    return set;
}

// A stage that only scales and counts with atomics, so parameter threads may
// write its settings while the audio thread runs it.
struct ScaleStage : FX
{
    // Counts the call, then scales the block in place by the current gain.
    void process (RTContext& c) override
    {
        processCalls.fetch_add (1, std::memory_order_relaxed);
        c.ioBlock.multiplyBy (gain.load (std::memory_order_relaxed));
    }
    // Copies input to output and scales it; this path is not counted.
    void process (RTContextNonReplacing& c) override
    {
        c.outputBlock.copyFrom (c.inputBlock).multiplyBy (gain.load (std::memory_order_relaxed));
    }
    // Counts the bypassed call and leaves the audio to the base class.
    void processBypassed (RTContext& c) override
    {
        bypassCalls.fetch_add (1, std::memory_order_relaxed);
        FX::processBypassed (c);
    }
    // The index is ignored, because the single parameter is the gain.
    void setParameter (int, float v) override { gain.store (v, std::memory_order_relaxed); }
    float getParameter (int) override { return gain.load (std::memory_order_relaxed); }
    int getNumParameters() override { return 1; }

    std::atomic<float> gain { 1.0f };
    std::atomic<int> processCalls { 0 }, bypassCalls { 0 };
};

using TestSection = Chain<ScaleStage, ScaleStage>;

// Stage 0 follows Power (gain 1 + Power), the section's mix follows Doubler,
// stage 2 follows Output_Gain (as a linear gain of 10^(dB/20)).
struct TestChain : Chain<ScaleStage, TestSection, ScaleStage>
{
    TestChain() : presetType (makeTestParameters()) { ++constructed; }
    // Removes the callbacks that capture this chain from the parameter set, which the shared_ptr
    // may keep alive after the chain is gone.
    ~TestChain() override { clearAudioCallbacks (*presetType); }

    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        // The section's mixer and its stage gains of 3 and 0.5 are set before Chain::prepare runs.
        auto& section = get<1>();
        section.mixer = new Mixer();
        section.get<0>().gain = 3.0f;
        section.get<1>().gain = 0.5f;
        Chain::prepare (spec);
        preparedSpec = spec;

        auto& p = *presetType;
        p.get<0>().audioCallback = [this] (float v) { get<0>().gain.store (1.0f + v, std::memory_order_relaxed); };
        p.get<3>().audioCallback = [this] (float v) { get<1>().mixer->setTarget (v); };
        // decibelsToGain with a -1000 dB floor: +20 dB gives 10, and -20 dB gives 0.1.
        p.get<10>().audioCallback = [this] (float v) {
            get<2>().gain.store (juce::Decibels::decibelsToGain (v, -1000.0f), std::memory_order_relaxed);
        };
        // -100 marks a parameter whose callback has not fired since this prepare.
        for (size_t i = 0; i < received.size(); ++i)
            received[i].store (-100.0f);
        // Runs after the product callbacks are set, so each recorder wraps them instead of
        // replacing them.
        attachRecorders (std::make_index_sequence<11> {});
    }

    template <size_t... Is>
    void attachRecorders (std::index_sequence<Is...>)
    {
        (recordInto<Is>(), ...);
    }

    template <size_t I>
    void recordInto()
    {
        auto& param = presetType->get<I>();
        // The earlier callback is captured by value and called first, so the stage still follows
        // the parameter. The value is then logged as a float, so a bool shows as 0 or 1.
        auto previous = param.audioCallback;
        param.audioCallback = [this, previous] (auto v) {
            previous (v);
            received[I].store ((float) v, std::memory_order_relaxed);
        };
    }

    std::shared_ptr<TestParameterSet> presetType;
    juce::dsp::ProcessSpec preparedSpec {};
    std::array<std::atomic<float>, 11> received;
    // Counts TestChain constructions across the whole test program.
    static inline std::atomic<int> constructed { 0 };
};

// The block-path hooks of the product processor: input gain and level
// metering, over the test chain.
struct TestProcessor : FXProcessor<TestChain, TestParameterSet>
{
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // Logs the rebuilt flag of every preparation and reinstalls the Input_Gain callback, which
    // turns dB into a linear factor: -6 dB gives about 0.501187.
    void chainPrepared (bool rebuilt) override
    {
        chainPreparedCalls.push_back (rebuilt);
        chain->presetType->get<9>().audioCallback = [this] (float dB) {
            inputGain.store (std::pow (10.0f, dB / 20.0f), std::memory_order_relaxed);
        };
    }
    void chainReleasing() override { ++releasingCalls; }
    void preProcess (RTContext& c) override
    {
        // An empty block skips the gain.
        if (c.ioBlock.getNumSamples() > 0)
            c.ioBlock.multiplyBy (inputGain.load (std::memory_order_relaxed));
        inputLevel.store (getMeanRmsLevel (c.inputBlock), std::memory_order_relaxed);
    }
    void postProcess (RTContext& c) override { outputLevel.store (getMeanRmsLevel (c.ioBlock), std::memory_order_relaxed); }
    void preProcessBypassed (RTContext& c) override { inputLevel.store (getMeanRmsLevel (c.inputBlock), std::memory_order_relaxed); }
    void postProcessBypassed (RTContext&) override { outputLevel.store (0.0f, std::memory_order_relaxed); }
    // With no chain, the output level mirrors the input level, or reads 0 when bypassed.
    void processWithoutChain (RTContext& c, bool isBypassed) override
    {
        const float level = getMeanRmsLevel (c.inputBlock);
        inputLevel.store (level, std::memory_order_relaxed);
        outputLevel.store (isBypassed ? 0.0f : level, std::memory_order_relaxed);
    }
    // Records the root tag of each loaded document, whether or not its preset element was read.
    void stateLoaded (juce::XmlElement* root) override { lastLoadedTag = root->getTagName(); }

    std::atomic<float> inputLevel { 0.0f }, outputLevel { 0.0f }, inputGain { 1.0f };
    std::vector<bool> chainPreparedCalls;
    int releasingCalls = 0;
    juce::String lastLoadedTag;
};
