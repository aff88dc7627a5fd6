/*
 * RecordingStage's overrides count calls, record parameter writes and apply a fixed gain, so the
 * samples show whether processing or the bypass path ran. Both bypass overrides count the call,
 * then defer to FX's default. When log is set, prepare and the replacing process push id to it, so
 * a test can see the order in which several stages were reached.
 */
#pragma once

#include "dsp/FX.h"
#include <vector>

// Small stages for exercising the stage engine: each records what reached it.
struct RecordingStage : FX
{
    explicit RecordingStage (float g = 2.0f) : gain (g) {}

    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        ++prepareCalls;
        rateSeenAtPrepare = sampleRate;
        lastSpec = spec;
        if (log != nullptr)
            log->push_back (id);
    }
    void process (RTContext& c) override
    {
        ++processCalls;
        if (log != nullptr)
            log->push_back (id);
        c.ioBlock.multiplyBy (gain);
    }
    void process (RTContextNonReplacing& c) override
    {
        ++processCalls;
        c.outputBlock.copyFrom (c.inputBlock).multiplyBy (gain);
    }
    void processBypassed (RTContext& c) override
    {
        ++bypassCalls;
        FX::processBypassed (c);
    }
    void processBypassed (RTContextNonReplacing& c) override
    {
        ++bypassCalls;
        FX::processBypassed (c);
    }
    void skipSamples (int n) override { skipped += n; }
    void reset() override { ++resetCalls; }
    void setParameter (int index, float value) override
    {
        // Indices outside 0 to 9 change nothing but are still logged in setOrder, and getParameter
        // returns 0 for them.
        if (index >= 0 && index < 10)
            params[(size_t) index] = value;
        setOrder.push_back (index);
    }
    float getParameter (int index) override { return index >= 0 && index < 10 ? params[(size_t) index] : 0.0f; }
    int getNumParameters() override { return 10; }

    float gain;
    int id = 0;
    std::vector<int>* log = nullptr;
    int prepareCalls = 0, processCalls = 0, bypassCalls = 0, skipped = 0, resetCalls = 0;
    float rateSeenAtPrepare = -1.0f;
    juce::dsp::ProcessSpec lastSpec {};
    std::array<float, 10> params {};
    std::vector<int> setOrder;
};
