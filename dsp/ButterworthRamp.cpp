/*
 * Runs the ramped Butterworth filter, in which any thread can write the atomic targets while only
 * the audio thread changes the settings and sections in use. Setters store targets and then arm,
 * which either flags a full redesign (designPending) or starts a ramp (ramping). At the start of a
 * block, process redesigns straight to the targets if one is pending. Otherwise, while ramping,
 * runSamples calls rampStep before samples 0, 8, 16 and so on. Each step moves frequency by
 * octaves and width and gain linearly toward their targets, then redesigns, and the ramp ends once
 * every value has arrived.
 */
#include "dsp/ButterworthRamp.h"
#include <cmath>

namespace Filter::Butter
{
namespace
{
    // Two NaNs count as equal, so a NaN target held against a NaN value neither starts a redesign
    // nor keeps a ramp alive.
    bool differs (double a, double b) noexcept
    {
        return a != b && ! (std::isnan (a) && std::isnan (b));
    }
}

Butter_Filter<1>::Butter_Filter (int type, int orderIn)
    : ButterCascade (type, orderIn),
      digital (std::max (orderIn, 1)),
      analog (std::max (orderIn, 1), type)
{
    // Holds rampStretch / 8 sets of sectionCapacity sections each, the layout
    // CascadeCoefficients::at reads as sets + i / 8 * stride.
    rampSets.reset (new BiquadSection[rampStretch / (size_t) rampInterval * (size_t) sectionCapacity]);
}

void Butter_Filter<1>::setTargets (float sr, int newOrder, float freq, float w, float g) noexcept
{
    targetSampleRate.store (sr, std::memory_order_relaxed);
    targetOrder.store (newOrder, std::memory_order_relaxed);
    targetFrequency.store (freq, std::memory_order_relaxed);
    targetWidth.store (w, std::memory_order_relaxed);
    targetGain.store (g, std::memory_order_relaxed);
    // Arming comes after all five stores, so the release store of designPending in arm publishes
    // them to the acq_rel exchange in process.
    arm();
}

void Butter_Filter<1>::arm() noexcept
{
    // An object that has never been designed is designed from its targets at
    // the start of its next block (or by applyPendingTargets during set-up),
    // so no thread but the one running it ever writes its sections.
    if (! isDesigned() || ! rampEnabled)
        designPending.store (true, std::memory_order_release);
    else
        ramping.store (true, std::memory_order_relaxed);
}

void Butter_Filter<1>::copyTargets() noexcept
{
    assignSettings (targetSampleRate.load (std::memory_order_relaxed), targetOrder.load (std::memory_order_relaxed),
                    targetFrequency.load (std::memory_order_relaxed), targetWidth.load (std::memory_order_relaxed),
                    targetGain.load (std::memory_order_relaxed));
}

bool Butter_Filter<1>::targetsDiffer() const noexcept
{
    if (differs (frequency, targetFrequency.load (std::memory_order_relaxed)))
        return true;
    if (FilterType::usesWidth (filterType) && differs (width, targetWidth.load (std::memory_order_relaxed)))
        return true;
    if (FilterType::usesGain (filterType) && differs (gain, targetGain.load (std::memory_order_relaxed)))
        return true;
    // The order target is clamped before the comparison, so an out-of-range target whose clamped
    // value is already in use counts as no change.
    return clampOrder (targetOrder.load (std::memory_order_relaxed)) != (int) order;
}

void Butter_Filter<1>::applyPendingTargets() noexcept
{
    // The flag is cleared before the targets are read, so a setter that writes after these loads
    // arms again rather than being lost.
    designPending.store (false, std::memory_order_relaxed);
    const double tsr = targetSampleRate.load (std::memory_order_relaxed);
    const double tor = targetOrder.load (std::memory_order_relaxed);
    const double tfr = targetFrequency.load (std::memory_order_relaxed);
    const double twi = targetWidth.load (std::memory_order_relaxed);
    const double tga = targetGain.load (std::memory_order_relaxed);

    // Only the settings the filter type uses can trigger a redesign; an unchanged set keeps the
    // current sections.
    const bool matters = differs (sampleRate, tsr) || differs (order, tor) || differs (frequency, tfr)
                      || (FilterType::usesWidth (filterType) && differs (width, twi))
                      || (FilterType::usesGain (filterType) && differs (gain, tga));
    if (matters)
    {
        assignSettings (tsr, tor, tfr, twi, tga);
        updateCoefficients();
    }
    ramping.store (false, std::memory_order_relaxed);
}

void Butter_Filter<1>::updateCoefficients() noexcept
{
    designSettings (analog, digital);
}

void Butter_Filter<1>::rampParameters() noexcept
{
    if (! ramping.load (std::memory_order_relaxed))
        return;

    ++rampSteps;
    bool goesOn = false;
    // Seconds per ramp step: at 48000 Hz, 8 / 48000 gives 1/6000 s, so a frequencyRampSpeed of 10
    // moves about 0.0017 octave per step.
    const double step = 8.0 / sampleRate;

    // The order does not glide: a new one is taken at the next step.
    order = clampOrder (targetOrder.load (std::memory_order_relaxed));

    const double tf = targetFrequency.load (std::memory_order_relaxed);
    if (frequency != tf)
    {
        // Raising the frequency to 1e-4 keeps log2 finite for a zero or negative frequency.
        if (frequency < 1e-4)
            frequency = 1e-4;
        const float lc = (float) std::log2 (frequency);
        // A target below 0.001 is treated as log2 = -10, so the log stays finite when the target
        // is zero.
        const float lt = tf < 0.001 ? -10.0f : (float) std::log2 (tf);
        const double octaves = frequencyRampSpeed * step;
        if (tf > frequency)
        {
            // When the next position would reach or pass the target's log, the frequency snaps to
            // the exact target, and the ramp can end.
            const float next = (float) (lc + octaves);
            if (next < lt) { frequency = std::pow (2.0, (double) next); goesOn = true; }
            else frequency = tf;
        }
        else
        {
            const float next = (float) (lc - octaves);
            if (next > lt) { frequency = std::pow (2.0, (double) next); goesOn = true; }
            else frequency = tf;
        }
    }

    // Moves value by speed * step toward target and snaps to target on overshoot, so each value
    // ends exactly on its target. A speed of zero means an immediate jump.
    auto linear = [&goesOn, step] (double& value, double target, double speed)
    {
        if (value == target)
            return;
        if (speed == 0.0)
        {
            value = target;
            return;
        }
        const double delta = speed * step;
        if (value < target)
        {
            value += delta;
            if (value < target) goesOn = true;
            else value = target;
        }
        else if (value > target)
        {
            value -= delta;
            if (value > target) goesOn = true;
            else value = target;
        }
        else
            value = target; // NaN on either side
    };

    if (FilterType::usesWidth (filterType))
        linear (width, targetWidth.load (std::memory_order_relaxed), widthRampSpeed);
    if (FilterType::usesGain (filterType))
        linear (gain, targetGain.load (std::memory_order_relaxed), gainRampSpeed);

    // The ramp goes on only while some value is still short of its target. The final step still
    // redesigns with the values it reached.
    ramping.store (goesOn, std::memory_order_relaxed);
    updateCoefficients();
}

void Butter_Filter<1>::process (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept
{
    // A pending design skips the ramp and jumps straight to the targets. The exchange clears the
    // flag and acquires the stores that arm released.
    if (designPending.exchange (false, std::memory_order_acq_rel))
    {
        copyTargets();
        updateCoefficients();
        ramping.store (false, std::memory_order_relaxed);
    }

    size_t channels = 0;
    const auto samples = prepareBlocks (input, output, channels);
    if (passIfUndesigned (input, output, channels, samples))
        return;

    bool ramp = ramping.load (std::memory_order_relaxed);
    if (! ramp && targetsDiffer())
    {
        // A target written while the previous ramp was finishing.
        ramping.store (true, std::memory_order_relaxed);
        ramp = true;
    }

    // While ramping, a step runs before samples 0, 8, 16, ... of the block.
    runSamples (input, output, samples, ramp);
    sanitiseStates();
}
}
