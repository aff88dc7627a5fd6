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
    placeHeads();
}

void MinorPitchShifter::reset()
{
    buffer.clear();
    placeHeads();
}

void MinorPitchShifter::placeHeads() noexcept
{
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
    silentRun = bufferLength;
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

// Head movement and change-over, on local copies of the members so that the
// per-sample loop keeps them in registers.
struct MinorPitchShifter::Heads
{
    int writeIndex;
    double readA, readB;
    std::uint8_t state;
    float weight;
    double fadeStartDistance;

    int bufferLength;
    double length;
    float speed;
    double fade;

    explicit Heads (const MinorPitchShifter& s) noexcept
        : writeIndex (s.writeIndex), readA (s.readA), readB (s.readB), state (s.state), weight (s.weight),
          fadeStartDistance (s.fadeStartDistance), bufferLength (s.bufferLength), length ((double) s.bufferLength),
          speed (s.speed), fade ((double) juce::jlimit (1, juce::jmax (1, s.bufferLength / 4), s.crossfadeLength))
    {
    }

    void storeInto (MinorPitchShifter& s) const noexcept
    {
        s.writeIndex = writeIndex;
        s.readA = readA;
        s.readB = readB;
        s.state = state;
        s.weight = weight;
        s.fadeStartDistance = fadeStartDistance;
    }

    // Raising, a head catches up with the write position from behind; lowering,
    // the write position comes round the buffer and catches up with the head.
    // Both positions lie in [0, length), so one wrap is enough.
    static double approachDistance (double position, int writeIndex, int bufferLength, float speed) noexcept
    {
        const auto length = (double) bufferLength;
        double d = speed >= 1.0f ? (double) writeIndex - position : position - (double) writeIndex;
        if (d < 0.0)
            d += length;
        return d >= length ? 0.0 : d;
    }

    double distance (double position) const noexcept { return approachDistance (position, writeIndex, bufferLength, speed); }

    // Weight of the incoming head for an approaching head at distance d; a
    // raised cosine from 0 where the fade began to 1 at the write position.
    float incoming (double d) const noexcept
    {
        const double p = juce::jlimit (0.0, 1.0, 1.0 - d / juce::jmax (1.0, fadeStartDistance));
        return (float) (0.5 + 0.5 * sinOfHalfTurn (p - 0.5));
    }

    // sin (pi u) for |u| <= 1/2 by its series to the 15th power: within 1e-11,
    // far below the single-precision step of the weight it makes.
    static double sinOfHalfTurn (double u) noexcept
    {
        const double x = juce::MathConstants<double>::pi * u;
        const double x2 = x * x;
        double s = -1.0 / 1307674368000.0;
        s = s * x2 + 1.0 / 6227020800.0;
        s = s * x2 - 1.0 / 39916800.0;
        s = s * x2 + 1.0 / 362880.0;
        s = s * x2 - 1.0 / 5040.0;
        s = s * x2 + 1.0 / 120.0;
        s = s * x2 - 1.0 / 6.0;
        s = s * x2 + 1.0;
        return s * x;
    }

    // The approaching head has met (or passed) the write position: its distance
    // has run down below one sample or wrapped round to the far side.
    bool arrived (double d) const noexcept
    {
        return d < 1.0 || (d > fadeStartDistance + 1.0 && d > length * 0.5);
    }

    // Moves the write position and both heads by one sample.
    void move() noexcept
    {
        if (++writeIndex >= bufferLength)
            writeIndex -= bufferLength;

        // A head passes the end of the buffer by less than one step, so one
        // subtraction wraps it (exactly, as the two are within a factor of two).
        readA += (double) speed;
        readB += (double) speed;
        if (readA >= length)
            readA -= length;
        if (readB >= length)
            readB -= length;
    }

    // `count` samples of a stereo stretch in which nothing but the heads
    // moves, heard through head A alone (Heard 0), head B alone (1) or both at
    // the current weight (2): the arithmetic of the general loop without its
    // per-sample choices.
    template <int Heard>
    void readStretch (const float* in0, const float* in1, float* out0, float* out1, float* line0, float* line1,
                      size_t count) noexcept
    {
        const float wb = weight, wa = 1.0f - weight;
        for (size_t i = 0; i < count; ++i)
        {
            line0[writeIndex] = in0[i];
            line1[writeIndex] = in1[i];
            const auto ia = (int) readA;
            const auto ib = (int) readB;
            if constexpr (Heard == 0)
            {
                out0[i] = line0[ia];
                out1[i] = line1[ia];
            }
            else if constexpr (Heard == 1)
            {
                out0[i] = line0[ib];
                out1[i] = line1[ib];
            }
            else
            {
                out0[i] = line0[ia] * wa + line0[ib] * wb;
                out1[i] = line1[ia] * wa + line1[ib] * wb;
            }
            move();
        }
    }

    // How many of the next `limit` samples can only move the heads: none while
    // a change-over is under way; otherwise those before the heard head's
    // distance, which shrinks by |speed - 1| a sample, could fall below the
    // fade length (with two samples to spare).
    size_t samplesBeforeFade (size_t limit) const noexcept
    {
        if (speed == 1.0f)
            return limit;
        if (state != 0 && state != 2)
            return 0;
        const double rate = std::abs ((double) speed - 1.0);
        const double margin = (distance (state == 0 ? readA : readB) - fade) / rate - 2.0;
        if (! (margin >= 1.0))
            return 0;
        return margin >= (double) limit ? limit : (size_t) margin;
    }

    void advance() noexcept
    {
        move();

        // With no shift nothing approaches the write position.
        if (speed == 1.0f)
            return;

        switch (state)
        {
            case 0:
            {
                const double dA = distance (readA);
                if (dA >= fade)
                    break;
                state = 1;
                fadeStartDistance = dA;
                weight = 0.0f;
                [[fallthrough]];
            }
            case 1:
            {
                const double dA = distance (readA);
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
                const double dB = distance (readB);
                if (dB >= fade)
                    break;
                state = 3;
                fadeStartDistance = dB;
                weight = 1.0f;
                [[fallthrough]];
            }
            case 3:
            {
                const double dB = distance (readB);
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
};

double MinorPitchShifter::approachDistance (double position) const noexcept
{
    return Heads::approachDistance (position, writeIndex, bufferLength, speed);
}

size_t MinorPitchShifter::countSilent (const juce::dsp::AudioBlock<float>& input, size_t channels, size_t from,
                                       size_t to, bool fromEnd) noexcept
{
    size_t run = to - from;
    for (size_t c = 0; c < channels && run > 0; ++c)
    {
        const float* x = input.getChannelPointer (c);
        size_t n = 0;
        while (n < run && isSilent (x[fromEnd ? to - 1 - n : from + n]))
            ++n;
        run = n;
    }
    return run;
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

    // Channels written into the buffer from the input (the others get zeros)
    // and channels read out of it.
    const auto bufferChannels = (size_t) buffer.getNumChannels();
    const auto inChannels = juce::jmin (bufferChannels, input.getNumChannels());
    const auto outChannels = juce::jmin (bufferChannels, output.getNumChannels());

    for (size_t i = 0; i < samples;)
    {
        if (isResting())
        {
            // Silence into a buffer of zeros: nothing moves and nothing sounds.
            const size_t quiet = countSilent (input, inChannels, i, samples, false);
            for (size_t c = 0; c < outChannels; ++c)
                juce::FloatVectorOperations::clear (output.getChannelPointer (c) + i, (int) quiet);
            i += quiet;
            if (i == samples)
                break;
            // Sound again (sample i is not silent), from the placement for the
            // shift as it is now: its direction may have changed during the rest.
            placeHeads();
            silentRun = 0;
        }

        // At most as many samples as could fill the buffer with silence, so
        // the stage comes to rest on the very sample it could: where the heads
        // are placed does not depend on how the audio arrives in blocks. The
        // trailing silence is counted before the output may overwrite it.
        const size_t end = i + juce::jmin (samples - i, (size_t) (bufferLength - silentRun));
        const size_t quiet = countSilent (input, inChannels, i, end, true);
        shiftStretch (input, output, i, end);
        silentRun = quiet == end - i ? silentRun + (int) quiet : (int) quiet;
        if (isResting())
            reset();  // what the buffer holds is below the silence level: clear it and place the heads
        i = end;
    }
}

void MinorPitchShifter::shiftStretch (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                                      size_t from, size_t to) noexcept
{
    const auto bufferChannels = (size_t) buffer.getNumChannels();
    const auto inChannels = juce::jmin (bufferChannels, input.getNumChannels());
    const auto outChannels = juce::jmin (bufferChannels, output.getNumChannels());
    float* const* data = buffer.getArrayOfWritePointers();

    // Channel pointers once per stretch; channels beyond what the arrays hold
    // are worked through in further passes over the same head movement.
    constexpr size_t maxChannels = 8;
    const Heads start (*this);
    Heads heads (start);
    for (size_t first = 0; first < bufferChannels || first == 0; first += maxChannels)
    {
        heads = start;
        const size_t count = juce::jmin (maxChannels, bufferChannels - first);
        const float* in[maxChannels] {};
        float* out[maxChannels] {};
        float* line[maxChannels] {};
        for (size_t k = 0; k < count; ++k)
        {
            const size_t c = first + k;
            in[k] = c < inChannels ? input.getChannelPointer (c) : nullptr;
            out[k] = c < outChannels ? output.getChannelPointer (c) : nullptr;
            line[k] = data[c];
        }

        for (size_t i = from; i < to;)
        {
            // Away from a change-over the heads only move: as many samples as
            // surely pass before the heard head comes within the fade distance
            // run without the change-over checks, which could not fire.
            const size_t steady = heads.samplesBeforeFade (to - i);
            if (steady > 0 && count == 2 && in[0] != nullptr && in[1] != nullptr && out[0] != nullptr && out[1] != nullptr)
            {
                // A stereo stretch with one weight throughout.
                const double wd = (double) heads.weight;
                if (wd <= 0.01)
                    heads.readStretch<0> (in[0] + i, in[1] + i, out[0] + i, out[1] + i, line[0], line[1], steady);
                else if (wd >= 0.99)
                    heads.readStretch<1> (in[0] + i, in[1] + i, out[0] + i, out[1] + i, line[0], line[1], steady);
                else
                    heads.readStretch<2> (in[0] + i, in[1] + i, out[0] + i, out[1] + i, line[0], line[1], steady);
                i += steady;
                continue;
            }
            const size_t end = i + juce::jmax (steady, (size_t) 1);
            for (; i < end; ++i)
            {
                // Store first, then read, so in-place processing is safe.
                const int w = heads.writeIndex;
                for (size_t k = 0; k < count; ++k)
                    line[k][w] = in[k] != nullptr ? in[k][i] : 0.0f;

                const auto ia = (int) heads.readA;
                const auto ib = (int) heads.readB;
                const float shareB = heads.weight;
                const auto wd = (double) shareB;
                for (size_t k = 0; k < count; ++k)
                {
                    if (out[k] == nullptr)
                        continue;
                    const float a = line[k][ia];
                    const float b = line[k][ib];
                    float y;
                    if (wd <= 0.01)
                        y = a;
                    else if (wd >= 0.99)
                        y = b;
                    else
                        y = a * (1.0f - shareB) + b * shareB;
                    out[k][i] = y;
                }

                if (steady > 0)
                    heads.move();
                else
                    heads.advance();
            }
        }
        if (bufferChannels == 0)
            break;
    }
    heads.storeInto (*this);
}

void MinorPitchShifter::advanceHeads() noexcept
{
    Heads heads (*this);
    heads.advance();
    heads.storeInto (*this);
}
