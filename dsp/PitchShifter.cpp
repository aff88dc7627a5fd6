#include "dsp/PitchShifter.h"
#include <cmath>

void MinorPitchShifter::prepare (const juce::dsp::ProcessSpec& spec)
{
    bufferLength = 0;
    buffer.setSize (0, 0);
    if (! (sampleRate > 0.0f) || ! std::isfinite (sampleRate) || spec.numChannels == 0)
        return;  // no usable rate: the stage passes its blocks through

    const auto length = (int) (sampleRate / 10.0f);
    if (length < minimumLength)
        return;

    bufferLength = length;
    buffer.setSize ((int) spec.numChannels, bufferLength);
    buffer.clear();

    writeIndex = 0;
    readA = 0.0;
    readB = (double) (bufferLength / 2);

    // The heard head must move away from the write position. Lowering, head A
    // starts at the write position (no latency) and falls behind; raising, head
    // B starts half a buffer behind and catches up, while head A would run ahead
    // of the write position into old audio.
    if (speed > 1.0f)
    {
        state = 2;
        weight = 1.0f;
    }
    else
    {
        state = 0;
        weight = 0.0f;
    }
    fadeStartDistance = 0.0;
}

void MinorPitchShifter::process (RTContext& context)
{
    if (semitones == 0.0f)
        return;
    const auto input = context.inputBlock;
    shiftBlock (input, context.ioBlock);
}

void MinorPitchShifter::process (RTContextNonReplacing& context)
{
    if (passThroughIfInactive (*this, context, semitones == 0.0f))
        return;
    shiftBlock (context.inputBlock, context.outputBlock);
}

void MinorPitchShifter::setParameter (int index, float value)
{
    if (index != 0 || ! std::isfinite (value))
        return;
    const auto newSpeed = (float) std::pow (2.0f, value / 12.0f);
    if (! std::isfinite (newSpeed) || newSpeed <= 0.0f)
        return;
    semitones = value;
    speed = newSpeed;
}

void MinorPitchShifter::updateSpeed()
{
    setParameter (0, semitones);
}

double MinorPitchShifter::approachDistance (double position) const noexcept
{
    const auto length = (double) bufferLength;
    // Raising, a head catches up with the write position from behind; lowering,
    // the write position comes round the buffer and catches up with the head.
    // Both positions lie in [0, length), so one wrap is enough.
    double d = speed >= 1.0f ? (double) writeIndex - position : position - (double) writeIndex;
    if (d < 0.0)
        d += length;
    return d >= length ? 0.0 : d;
}

void MinorPitchShifter::shiftBlock (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto samples = juce::jmin (input.getNumSamples(), output.getNumSamples());

    if (! isReady())
    {
        // Not prepared (or no usable rate): pass the audio through.
        const auto channels = juce::jmin (input.getNumChannels(), output.getNumChannels());
        for (size_t c = 0; c < channels; ++c)
            if (output.getChannelPointer (c) != input.getChannelPointer (c))
                juce::FloatVectorOperations::copy (output.getChannelPointer (c), input.getChannelPointer (c), (int) samples);
        return;
    }

    const auto bufferChannels = (size_t) buffer.getNumChannels();
    const auto inChannels = juce::jmin (bufferChannels, input.getNumChannels());
    const auto outChannels = juce::jmin (bufferChannels, output.getNumChannels());
    float* const* data = buffer.getArrayOfWritePointers();

    for (size_t i = 0; i < samples; ++i)
    {
        // Store first, then read, so in-place processing is safe.
        for (size_t c = 0; c < bufferChannels; ++c)
            data[c][writeIndex] = c < inChannels ? input.getChannelPointer (c)[i] : 0.0f;

        const auto ia = (int) readA;
        const auto ib = (int) readB;
        const auto w = (double) weight;
        for (size_t c = 0; c < outChannels; ++c)
        {
            const float a = data[c][ia];
            const float b = data[c][ib];
            float y;
            if (w <= 0.01)
                y = a;
            else if (w >= 0.99)
                y = b;
            else
                y = a * (1.0f - weight) + b * weight;
            output.getChannelPointer (c)[i] = y;
        }

        advanceHeads();
    }
}

void MinorPitchShifter::advanceHeads() noexcept
{
    const auto length = (double) bufferLength;

    if (++writeIndex >= bufferLength)
        writeIndex -= bufferLength;

    readA += (double) speed;
    readB += (double) speed;
    if (readA >= length)
        readA = std::fmod (readA, length);
    if (readB >= length)
        readB = std::fmod (readB, length);

    // With no shift nothing approaches the write position.
    if (speed == 1.0f)
        return;

    const auto fade = (double) juce::jlimit (1, juce::jmax (1, bufferLength / 4), crossfadeLength);

    // Weight of the incoming head for an approaching head at distance d; a
    // raised cosine from 0 where the fade began to 1 at the write position.
    auto incoming = [this] (double d)
    {
        const double p = juce::jlimit (0.0, 1.0, 1.0 - d / juce::jmax (1.0, fadeStartDistance));
        return (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * p));
    };
    // The approaching head has met (or passed) the write position: its distance
    // has run down below one sample or wrapped round to the far side.
    auto arrived = [this, length] (double d)
    {
        return d < 1.0 || (d > fadeStartDistance + 1.0 && d > length * 0.5);
    };

    switch (state)
    {
        case 0:
        {
            const double dA = approachDistance (readA);
            if (dA >= fade)
                break;
            state = 1;
            fadeStartDistance = dA;
            weight = 0.0f;
            [[fallthrough]];
        }
        case 1:
        {
            const double dA = approachDistance (readA);
            if (arrived (dA))
            {
                state = 2;
                weight = 1.0f;
            }
            else
            {
                weight = incoming (dA);
            }
            break;
        }
        case 2:
        {
            const double dB = approachDistance (readB);
            if (dB >= fade)
                break;
            state = 3;
            fadeStartDistance = dB;
            weight = 1.0f;
            [[fallthrough]];
        }
        case 3:
        {
            const double dB = approachDistance (readB);
            if (arrived (dB))
            {
                state = 0;
                weight = 0.0f;
            }
            else
            {
                weight = 1.0f - incoming (dB);
            }
            break;
        }
        default:
            state = 0;
            weight = 0.0f;
            break;
    }
}
