#pragma once

#include "dsp/FX.h"
#include <array>
#include <atomic>
#include <iostream>
#include <vector>

// Sibilance analysis after the Airwindows DeEss idea: per channel a short
// history of samples shows how sharply the signal changes, which drives a
// reduction ratio (fast attack, slow level-dependent recovery, bounded by a
// maximum), beside a level-dependent one-pole low-pass. The stage computes
// ratio and low-pass state for every sample but leaves the audio unchanged:
// in place the block passes as it is, from input to output it is copied.
// Parameter indices: 0 intensity, 1 maximum de-essing (dB), 2 filter amount.
// Other indices are ignored and read as 0.
class AirWindowsDeEsser : public FX
{
public:
    static constexpr int historyLength = 3;
    static constexpr int differenceCount = 2;
    // A ratio below this is worth reporting.
    static constexpr double reportBelow = 0.99;

    AirWindowsDeEsser() = default;

    // A new channel count rebuilds the state; the same count keeps it.
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;

    void setParameter (int index, float value) override;
    float getParameter (int index) override;
    int getNumParameters() override { return 3; }

    // Runs the analysis over a block (audio thread).
    void analyse (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Off the audio thread: when a ratio below 0.99 has occurred since the last
    // call, writes "ratio < 1 : " and the lowest such ratio as a line, and
    // returns true.
    bool reportLowRatio (std::ostream& out = std::cout);

    int numChannels = 0;
    std::vector<std::array<double, historyLength>> history;        // newest first
    std::vector<std::array<double, differenceCount>> differences;  // squared steps / 1.3
    std::vector<double> ratio;
    std::vector<double> lowpass;

    std::atomic<float> intensity { 0.5f };
    std::atomic<float> maxDeEss { 12.0f };  // dB
    std::atomic<float> filterAmount { 0.5f };

private:
    // The lowest ratio below 0.99 not yet reported; above it when there is none.
    std::atomic<double> lowestRatio { 1.0 };
};
