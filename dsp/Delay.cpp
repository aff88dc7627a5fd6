/*
 * Implements a pan stage, a single delay tap and a container of taps. SingleTapDelay runs
 * low-pass, optional pitch shift, level gain, delay line and panner in that order, with its time
 * scaled by a tempo-derived multiplier. SuperTapDelay owns its taps, feeds each the same dry copy
 * of a block, sums their outputs and divides by the sum of tap levels. Parameters are addressed
 * five per tap. A cleared flag stops bypass and skip calls from clearing the same state
 * repeatedly.
 */
#include "dsp/Delay.h"
#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

//==============================================================================
RTPan::RTPan()
{
    panner.setRule (juce::dsp::PannerRule::balanced);
}

float RTPan::usablePan (float value) noexcept
{
    // NaN becomes centre; anything else is clamped to -1 to 1.
    return std::isnan (value) ? 0.0f : juce::jlimit (-1.0f, 1.0f, value);
}

void RTPan::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The pan is applied even when the spec lacks a rate or channels, in which case the panner is
    // not prepared.
    panner.setPan (usablePan (panValue));
    if (spec.sampleRate > 0.0 && spec.numChannels > 0)
        panner.prepare (spec);
}

void RTPan::process (RTContext& context)
{
    panner.process (context);
}

void RTPan::process (RTContextNonReplacing& context)
{
    panner.process (context);
}

void RTPan::setParameter (int, float value)
{
    // The index is ignored: any index sets the pan, and the raw value is kept so prepare can
    // reapply it.
    panValue = value;
    panner.setPan (usablePan (value));
}

//==============================================================================
SingleTapDelay::SingleTapDelay (float t, float semitones, float lvl, float lowPassHz, float panValue)
    : time (t), level (lvl), hasPitch (semitones != 0.0f)
{
    // A cutoff of 0 or below bypasses the filter; hasPitch is set only here, so a tap built with 0
    // semitones never prepares or runs its shifter, even if parameter 1 changes later.
    if (lowPassHz <= 0.0f)
        lowPass.setBypassed (true);
    else
        lowPass.setFrequency (lowPassHz);
    pan.setParameter (0, panValue);
    shifter.setParameter (0, semitones);
}

void SingleTapDelay::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    if (hasPitch)
        prepareStage (shifter, spec);
    prepareStage (lowPass, spec);
    prepareStage (pan, spec);
    setDelayTime (time);
    if (spec.numChannels > 0)
    {
        delayLine.setNumChannels ((int) spec.numChannels);
        lineChannels = (int) spec.numChannels;
    }
    // Marked cleared so a skip straight after prepare does not clear again.
    cleared = true;
}

void SingleTapDelay::setDelayTime (float t)
{
    time = t;
    if (! (sampleRate > 0.0f))
        return;

    // At 120 bpm the multiplier is 2, so t = 0.25 at 48000 Hz gives 0.25 * 2 * 48000 = 24000
    // samples.
    const float samples = std::trunc (t * timeMultiplier * sampleRate);
    // Nothing to delay, or more than any line could hold.
    if (! (samples > 0.0f) || samples > (float) (1 << 30))
        return;

    // A rejected length returns early and leaves the previous delaySamples and line delay in
    // force.
    const auto d = (int) samples;
    delayLine.setDelay (d);
    delaySamples = d;
    if (spec.numChannels > 0 && spec.sampleRate > 0.0)
    {
        delayLine.setNumChannels ((int) spec.numChannels);
        lineChannels = (int) spec.numChannels;
    }
}

void SingleTapDelay::setBpm (double bpm)
{
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return;
    // 240 / bpm: 120 bpm gives a multiplier of 2.
    timeMultiplier = (float) (240.0 / bpm);
    setDelayTime (time);
}

void SingleTapDelay::clearDelay()
{
    lowPass.reset();
    delayLine.clear();
    if (hasPitch)
        shifter.clearBuffer();
    cleared = true;
}

void SingleTapDelay::skipSamples (int numSamples)
{
    // Clears only once until a processed block resets the flag.
    if (numSamples > 0 && ! cleared)
        clearDelay();
}

double SingleTapDelay::tailSamples (double decayDb) const
{
    const double ring = lowPass.ringSamples (decayDb);
    const double pitchBuffer = hasPitch ? (double) shifter.bufferLength : 0.0;
    // The tail adds filter ringing, the shifter's buffer and, when a positive time is set, the
    // delay length.
    return ring + pitchBuffer + (time > 0.0f ? (double) delaySamples : 0.0);
}

void SingleTapDelay::reset()
{
    lowPass.reset();
    pan.reset();
    delayLine.clear();
    if (hasPitch)
        shifter.reset();  // also places the heads, as preparation does
    cleared = true;
}

void SingleTapDelay::process (RTContext& context)
{
    processWithMix (lowPass, context);
    if (hasPitch && shifter.sampleRate > 0.0f)
        processWithMix (shifter, context);
    if (level != 1.0f)
        context.ioBlock.multiplyBy (level);

    if (time > 0.0f)
    {
        auto& io = context.ioBlock;
        // While bypassed the delay line is not advanced; the input is copied only when io is a
        // different buffer.
        if (context.isBypassed)
        {
            if (io.getChannelPointer (0) != context.inputBlock.getChannelPointer (0))
                io.copyFrom (context.inputBlock);
        }
        else
        {
            // Channels beyond those the line was prepared for pass undelayed.
            const auto channels = juce::jmin (io.getNumChannels(), (size_t) lineChannels);
            // The length is limited to the shorter of the two blocks, so neither side is overrun.
            const auto samples = juce::jmin (io.getNumSamples(), context.inputBlock.getNumSamples());
            for (size_t c = 0; c < channels; ++c)
            {
                const float* in = context.inputBlock.getChannelPointer (c);
                float* out = io.getChannelPointer (c);
                if (delaySamples > 0)
                    delayLine.process ((int) c, in, out, samples);
                else if (in != out)
                    std::copy (in, in + samples, out);  // a time below one sample: no delay
            }
        }
    }

    processWithMix (pan, context);
    // A processed block marks the state dirty, so the next skip or bypass clears it.
    cleared = false;
}

void SingleTapDelay::setParameter (int index, float value)
{
    switch (index)
    {
        case 0: setDelayTime (value); break;
        case 1: shifter.setParameter (0, value); break;
        case 2: level = value; break;
        case 3:
            // A cutoff of 0 or below bypasses the filter; a positive one re-enables it and sets
            // the new frequency.
            if (value <= 0.0f)
            {
                lowPass.setBypassed (true);
            }
            else
            {
                lowPass.setBypassed (false);
                lowPass.setFrequency (value);
            }
            break;
        case 4: pan.setParameter (0, value); break;
        default: break;
    }
}

float SingleTapDelay::getParameter (int index)
{
    switch (index)
    {
        case 0: return time;
        case 1: return shifter.getParameter (0);
        case 2: return level;
        case 3: return lowPass.getParameter (0);
        case 4: return pan.getParameter (0);
        default: return 0.0f;
    }
}

//==============================================================================
void SuperTapDelay::setMaxDelays (int n)
{
    // Negative counts become 0; clearing destroys any taps held and leaves n empty slots.
    maxDelays = juce::jmax (0, n);
    taps.clear();
    taps.resize ((size_t) maxDelays);
}

void SuperTapDelay::addDelay (SingleTapDelay* tap)
{
    // The tap is owned from the first empty slot on; when every slot is full it is not taken over
    // and a logic_error is thrown.
    if (tap == nullptr)
        return;
    for (auto& slot : taps)
    {
        if (slot == nullptr)
        {
            slot.reset (tap);
            return;
        }
    }
    std::cerr << "Delays OOB at " << maxDelays << " delays" << std::endl;
    throw std::logic_error ("Not enough delays for SuperTapDelay");
}

SingleTapDelay* SuperTapDelay::getTap (int slot) const noexcept
{
    // An out-of-range slot, like an empty one, yields null.
    return slot >= 0 && slot < (int) taps.size() ? taps[(size_t) slot].get() : nullptr;
}

double SuperTapDelay::tailSamples (double decayDb) const
{
    double longest = 0.0;
    for (auto& tap : taps)
        if (tap != nullptr)
            longest = std::max (longest, tap->tailSamples (decayDb));
    return longest;
}

float SuperTapDelay::sumTapGains() const noexcept
{
    // This is the same sum of levels that process divides by.
    float total = 0.0f;
    for (auto& tap : taps)
        if (tap != nullptr)
            total += tap->level;
    return total;
}

void SuperTapDelay::resetTaps()
{
    for (auto& tap : taps)
        if (tap != nullptr)
            tap->clearDelay();
    cleared = true;
}

void SuperTapDelay::prepare (const juce::dsp::ProcessSpec& spec)
{
    for (auto& tap : taps)
        if (tap != nullptr)
            prepareStage (*tap, spec);
    cleared = true;
}

void SuperTapDelay::reset()
{
    for (auto& tap : taps)
        if (tap != nullptr)
            tap->reset();
}

// The first bypassed block with samples clears the taps; a block of no
// samples (a host passing parameter changes) clears nothing.
void SuperTapDelay::processBypassed (RTContext& context)
{
    if (! cleared && context.inputBlock.getNumSamples() > 0)
        resetTaps();
}

void SuperTapDelay::processBypassed (RTContextNonReplacing& context)
{
    if (! cleared && context.inputBlock.getNumSamples() > 0)
        resetTaps();
}

// The pool's buffers are normally as long as the block; a longer block is
// worked through in pieces so that no buffer is ever overrun.
void SuperTapDelay::process (RTContext& context)
{
    ScratchBufferHandle dry (context), sum (context);
    if (dry.block == nullptr || sum.block == nullptr)
        return;  // no pool: leave the block as it is

    auto& io = context.ioBlock;
    // The channel count is limited to the narrowest of io and the two scratch buffers.
    const auto channels = juce::jmin (io.getNumChannels(), dry.block->getNumChannels(), sum.block->getNumChannels());
    const auto piece = juce::jmin (dry.block->getNumSamples(), sum.block->getNumSamples());
    if (channels == 0 || piece == 0)
        return;

    forEachSlice (io.getNumSamples(), piece, [&] (size_t start, size_t len)
    {
        auto part = io.getSubsetChannelBlock (0, channels).getSubBlock (start, len);
        auto dryView = dry.block->getSubsetChannelBlock (0, channels).getSubBlock (0, len);
        auto sumView = sum.block->getSubsetChannelBlock (0, channels).getSubBlock (0, len);
        dryView.copyFrom (part);
        sumView.clear();

        float total = 0.0f;
        bool first = true;
        for (auto& tap : taps)
        {
            if (tap == nullptr)
                continue;
            // The first tap reads the block as it came in; later taps get the dry copy back
            // because the previous tap overwrote part.
            if (! first)
                part.copyFrom (dryView);
            first = false;
            RTContext tapContext (part, context.pool, context.isBypassed);
            processWithMix (*tap, tapContext);
            sumView.add (part);
            total += tap->level;
        }

        part.copyFrom (sumView);
        // Two taps at levels 1 and 0.5 give sum * 1/1.5; with no taps the block becomes silence,
        // and a total of 0 or below leaves the sum unscaled.
        if (total > 0.0f)
            part.multiplyBy (1.0f / total);
    });
    cleared = false;
}

void SuperTapDelay::setParameter (int index, float value)
{
    // Out-of-range indices are ignored.
    if (index < 0 || index >= getNumParameters())
        return;
    // Five parameters per tap: index 12 is tap 2, parameter 2 (its level).
    if (auto* tap = getTap (index / 5))
        tap->setParameter (index % 5, value);
}

float SuperTapDelay::getParameter (int index)
{
    if (index < 0 || index >= getNumParameters())
        return 0.0f;
    if (auto* tap = getTap (index / 5))
        return tap->getParameter (index % 5);
    return 0.0f;
}

void SuperTapDelay::bpmChanged (double bpm)
{
    // A non-positive or non-finite tempo leaves every tap's multiplier unchanged.
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return;
    for (auto& tap : taps)
        if (tap != nullptr)
            tap->setBpm (bpm);
}
