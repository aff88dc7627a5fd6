#pragma once

#include "dsp/ButterworthCascade.h"

namespace Filter::Butter
{
    // Ramped variant: changes become targets that the audio thread reaches in
    // small steps, redesigning every 8 samples while it moves.
    template <>
    class Butter_Filter<1> : public ButterCascade
    {
    public:
        Butter_Filter (int type, int maxOrderIn);

        // Any thread: store targets, then arm. Nothing is designed here once the
        // object may be running; the audio thread picks the values up.
        void setTargets (float newSampleRate, int newOrder, float newFrequency, float newWidth, float newGain) noexcept;
        void setTargetFrequency (double value) noexcept { targetFrequency.store (value, std::memory_order_relaxed); arm(); }
        void setTargetWidth (double value) noexcept { targetWidth.store (value, std::memory_order_relaxed); arm(); }
        void setTargetGain (double value) noexcept { targetGain.store (value, std::memory_order_relaxed); arm(); }

        // Set-up thread (object not running) or audio thread only.
        void applyPendingTargets() noexcept;
        void updateCoefficients() noexcept;
        void rampParameters() noexcept;
        void rampStep() noexcept override { rampParameters(); }

        void process (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept;

        bool isRamping() const noexcept { return ramping.load (std::memory_order_relaxed); }
        bool hasPendingDesign() const noexcept { return designPending.load (std::memory_order_acquire); }
        // Number of ramp steps taken since construction (for checks).
        int64_t getRampStepCount() const noexcept { return rampSteps; }

        const bool rampEnabled = true;
        std::atomic<bool> ramping { false };
        double frequencyRampSpeed = 10.0;
        double widthRampSpeed = 100.0;
        double gainRampSpeed = 100.0;
        std::atomic<double> targetSampleRate { 0.0 }, targetOrder { 0.0 }, targetFrequency { 0.0 },
                            targetWidth { 0.0 }, targetGain { 0.0 };
        PoleZeroLayout digital;
        AnalogLayout analog;

    private:
        void arm() noexcept;
        void copyTargets() noexcept;
        // True when a frequency, width, gain (as the type uses them) or order
        // target differs from the value in use.
        bool targetsDiffer() const noexcept;

        std::atomic<bool> designPending { false };
        int64_t rampSteps = 0;
    };
}
