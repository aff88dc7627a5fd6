#pragma once

#include "dsp/FX.h"
#include "dsp/BPMListener.h"

// Stereo panner around the framework's panner (balanced rule, 50 ms gain
// smoothing). Works only on a stereo output with a mono or stereo input;
// anything else passes unchanged. Any parameter index sets or reads the pan
// (-1 left .. 1 right; stored as given, clamped when used, NaN read as 0).
class RTPan : public FX
{
public:
    RTPan();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;
    void reset() override { panner.reset(); }

    void setParameter (int index, float value) override;
    float getParameter (int) override { return panValue; }
    int getNumParameters() override { return 1; }

    static float usablePan (float value) noexcept;

    juce::dsp::Panner<float> panner;
    float panValue = 0.0f;
};
