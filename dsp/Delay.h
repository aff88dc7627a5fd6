#pragma once

#include "dsp/FX.h"
#include "dsp/BPMListener.h"
#include "dsp/Butterworth.h"
#include "dsp/DelayLine.h"
#include "dsp/PitchShifter.h"
#include <memory>
#include <vector>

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

// One delayed copy of the input: low-pass, pitch shift, level, delay and pan,
// in that order. Its bypass path clears the tap once (clearDelay), so the next
// processed block starts from silence; a block of no samples clears nothing.
//
// Parameter indices: 0 delay time (in units of timeMultiplier seconds),
// 1 pitch shift in semitones (only for a tap built with a shift), 2 level
// (linear), 3 low-pass cut-off in Hz (0 or less: no low-pass), 4 pan.
//
// Changing the delay time (parameter 0, setDelayTime, setBpm) rebuilds the
// delay line and changing the cut-off redesigns the filter: both allocate.
// Call them only while no block is being processed, that is during set-up or
// preparation under the processor's chain lock, never from the audio thread or
// a parameter listener.
class SingleTapDelay : public FX
{
public:
    SingleTapDelay (float time, float semitones, float level, float lowPassHz, float pan);

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (RTContext& context) override;
    void process (RTContextNonReplacing&) override {}
    void reset() override;
    void skipSamples (int numSamples) override;

    void setParameter (int index, float value) override;
    float getParameter (int index) override;
    int getNumParameters() override { return 5; }

    // Sets the time and, once a sample rate is known, rebuilds the line for a
    // whole number of samples (allocates; see above).
    void setDelayTime (float t);
    // One bar of four beats per time unit: timeMultiplier = 240/bpm. A tempo
    // of 0 or less (or not finite) is ignored. Allocates, as setDelayTime.
    void setBpm (double bpm);
    // Clears what the tap holds of its input: the low-pass's memory, the delay
    // line and the pitch buffer. The pitch heads go on from where they are
    // (reset, unlike this, places them as preparation does).
    void clearDelay();

    // Delay of the line in samples (0 until a time has been applied).
    int getDelayInSamples() const noexcept { return delaySamples; }

    // Samples the tap sounds on once its input stops, until it has fallen by
    // decayDb: the ring of its low-pass, the pitch buffer (a head reads up to
    // a whole buffer behind the input) and the delay. Allocates: for set-up.
    double tailSamples (double decayDb) const;

    juce::dsp::ProcessSpec spec {};
    RTButterLowPass_<0> lowPass;
    RTPan pan;
    MinorPitchShifter shifter;
    WholeSampleDelayLine delayLine;
    float time = 0.0f;
    float level = 1.0f;
    bool hasPitch = false;
    float timeMultiplier = 1.0f;
    // Nothing has been processed since the tap was last cleared.
    bool cleared = true;

private:
    int delaySamples = 0;
    int lineChannels = 0;
};

// A fixed number of tap slots. Every tap processes its own copy of the input;
// the taps' outputs are summed and the sum divided by the sum of their levels.
// Empty slots are skipped.
//
// Parameter index i addresses parameter i % 5 of the tap in slot i / 5; indices
// outside the slots, or of an empty slot, are ignored (and read as 0).
// setParameter and bpmChanged can rebuild the taps' lines (allocation): call
// them only during set-up or preparation, under the processor's chain lock.
class SuperTapDelay : public FX, public BPMListener
{
public:
    SuperTapDelay() = default;
    ~SuperTapDelay() override = default;

    // Number of slots; call once, before adding taps. Existing taps are deleted.
    void setMaxDelays (int n);
    // Stores the tap in the first empty slot and takes ownership. With every
    // slot full: a line on standard error and std::logic_error; the caller keeps the tap.
    void addDelay (SingleTapDelay* tap);
    float sumTapGains() const noexcept;
    // The longest tail of the taps (SingleTapDelay::tailSamples). Allocates.
    double tailSamples (double decayDb) const;
    // Clears every tap (SingleTapDelay::clearDelay).
    void resetTaps();

    SingleTapDelay* getTap (int slot) const noexcept;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (RTContext& context) override;
    void process (RTContextNonReplacing&) override {}
    void reset() override;
    void processBypassed (RTContext& context) override;
    void processBypassed (RTContextNonReplacing& context) override;

    void setParameter (int index, float value) override;
    float getParameter (int index) override;
    int getNumParameters() override { return 5 * maxDelays; }

    void bpmChanged (double bpm) override;

    int maxDelays = 0;
    std::vector<std::unique_ptr<SingleTapDelay>> taps;
    bool cleared = true;
};
