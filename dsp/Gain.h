#pragma once

#include "dsp/FX.h"
#include <atomic>

// Multiplies the signal by one linear gain. Any parameter index sets or reads
// the gain; the one-value FX::set sets it.
class RTGain : public FX
{
public:
    RTGain() = default;

    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;

    void setParameter (int, float value) override { gain.store (value, std::memory_order_relaxed); }
    float getParameter (int) override { return gain.load (std::memory_order_relaxed); }
    int getNumParameters() override { return 1; }

    std::atomic<float> gain { 1.0f };
};

// Clipper with an input gain, a threshold and a slope above it (0 = hard clip).
// Parameter indices: 0 gain (linear), 1 threshold (linear amplitude), 2 slope.
class RTClipper : public FX
{
public:
    RTClipper() = default;

    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;

    void setParameter (int index, float value) override;
    float getParameter (int index) override;
    int getNumParameters() override { return 3; }

    // Applies gain and clipping in place.
    void clip (juce::dsp::AudioBlock<float>& block) const noexcept;

    std::atomic<float> gain { 1.0f };
    std::atomic<float> threshold { 1.0f };
    std::atomic<float> slope { 0.0f };
};

// Measures the level of the blocks passing through it at a limited rate.
// Parameter indices: 0 detection type (0 RMS, 1 mean absolute, 2 peak),
// 1 refresh rate in Hz (0 or less: every block). The signal is not changed.
class RTBlockMeter : public FX
{
public:
    RTBlockMeter() = default;

    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;
    void reset() override { level = 0.0f; }

    void setParameter (int index, float value) override;
    float getParameter (int index) override;
    int getNumParameters() override { return 2; }

    // Measures the block when due and stores the result, scaled by gainDb, in 'level'.
    void measure (const juce::dsp::AudioBlock<float>& block, float gainDb) noexcept;

    int detectionType = 0;
    float refreshRate = 30.0f;
    float level = 0.0f;
    int updateInterval = -1;
    int blockCounter = 0;
};
