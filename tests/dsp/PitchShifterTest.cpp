#include "dsp/PitchShifter.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace pitch_shifter_test
{

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;

    struct Run
    {
        std::vector<float> out;
        std::vector<float> weight;
    };

    // Runs a mono signal through a prepared shifter one sample at a time,
    // recording the weight that produced every output sample.
    template <typename Signal>
    Run runShifter (MinorPitchShifter& shifter, int samples, Signal&& signal)
    {
        Run run;
        run.out.resize ((size_t) samples);
        run.weight.resize ((size_t) samples);
        float x = 0.0f;
        float* channel = &x;
        juce::dsp::AudioBlock<float> block (&channel, 1, 1);
        for (int n = 0; n < samples; ++n)
        {
            x = signal (n);
            run.weight[(size_t) n] = shifter.weight;
            RTContext ctx (block, nullptr);
            shifter.process (ctx);
            run.out[(size_t) n] = x;
        }
        return run;
    }

    void prepareShifter (MinorPitchShifter& shifter, float semitones, double rate = 48000.0, int channels = 1)
    {
        shifter.setParameter (0, semitones);
        prepareStage (shifter, { rate, 512, (juce::uint32) channels });
    }

    // Frequency of a sine from the times of its rising zero crossings
    // (interpolated), by a least-squares line through them.
    double measureFrequency (const std::vector<float>& y, size_t start, size_t end, double rate)
    {
        std::vector<double> times;
        for (size_t n = start + 1; n < end; ++n)
            if (y[n - 1] < 0.0f && y[n] >= 0.0f)
                times.push_back ((double) (n - 1) + y[n - 1] / (double) (y[n - 1] - y[n]));
        if (times.size() < 3)
            return 0.0;
        const double count = (double) times.size();
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t k = 0; k < times.size(); ++k)
        {
            sx += (double) k;
            sy += times[k];
            sxx += (double) k * (double) k;
            sxy += (double) k * times[k];
        }
        const double period = (count * sxy - sx * sy) / (count * sxx - sx * sx);
        return rate / period;
    }
}

TEST (PitchShifterSetup, ParametersAndPreparation)
{
    MinorPitchShifter shifter;
    EXPECT_EQ (shifter.getNumParameters(), 1);
    shifter.setParameter (0, 12.0f);
    EXPECT_FLOAT_EQ (shifter.speed, 2.0f);
    shifter.setParameter (0, -12.0f);
    EXPECT_FLOAT_EQ (shifter.speed, 0.5f);
    EXPECT_EQ (shifter.getParameter (0), -12.0f);
    EXPECT_EQ (shifter.getParameter (1), 0.0f);
    shifter.setParameter (1, 5.0f);
    EXPECT_EQ (shifter.getParameter (0), -12.0f);

    // Non-finite shifts are refused.
    shifter.setParameter (0, std::numeric_limits<float>::quiet_NaN());
    shifter.setParameter (0, std::numeric_limits<float>::infinity());
    shifter.setParameter (0, 5000.0f);  // speed would overflow
    EXPECT_EQ (shifter.getParameter (0), -12.0f);
    EXPECT_FLOAT_EQ (shifter.speed, 0.5f);

    prepareStage (shifter, { 44100.0, 512, 2 });
    EXPECT_EQ (shifter.bufferLength, 4410);
    EXPECT_EQ (shifter.buffer.getNumChannels(), 2);
    EXPECT_EQ (shifter.buffer.getNumSamples(), 4410);
    EXPECT_EQ (shifter.writeIndex, 0);
    EXPECT_EQ (shifter.readA, 0.0);
    EXPECT_EQ (shifter.readB, 2205.0);
    prepareStage (shifter, { 48000.0, 512, 2 });
    EXPECT_EQ (shifter.bufferLength, 4800);
}

TEST (PitchShifterSetup, ZeroShiftLeavesBlockAndHeadsAlone)
{
    MinorPitchShifter shifter;
    prepareShifter (shifter, 0.0f);
    juce::AudioBuffer<float> b (1, 32);
    for (int i = 0; i < 32; ++i)
        b.setSample (0, i, (float) i);
    juce::dsp::AudioBlock<float> block (b);
    processBlockWithMix (shifter, block, nullptr);
    EXPECT_EQ (b.getSample (0, 31), 31.0f);
    EXPECT_EQ (shifter.writeIndex, 0);
    EXPECT_EQ (shifter.buffer.getMagnitude (0, 4800), 0.0f);

    // Non-replacing: a copy.
    juce::AudioBuffer<float> out (1, 32);
    out.clear();
    juce::dsp::AudioBlock<float> outBlock (out);
    RTContextNonReplacing ctx (block, outBlock, nullptr);
    shifter.process (ctx);
    EXPECT_EQ (out.getSample (0, 31), 31.0f);
}

namespace
{
    // The head placement of preparation: lowering, head A is heard from the
    // write position on (no latency); raising, head B, half a buffer behind.
    void expectPreparedPlacement (const MinorPitchShifter& shifter, float semitones, const char* where)
    {
        EXPECT_EQ (shifter.buffer.getMagnitude (0, shifter.bufferLength), 0.0f) << where;
        EXPECT_EQ (shifter.writeIndex, 0) << where;
        EXPECT_EQ (shifter.readA, 0.0) << where;
        EXPECT_EQ (shifter.readB, (double) (shifter.bufferLength / 2)) << where;
        EXPECT_EQ (shifter.state, semitones > 0.0f ? 2 : 0) << where;
        EXPECT_EQ (shifter.weight, semitones > 0.0f ? 1.0f : 0.0f) << where;
        EXPECT_EQ (shifter.fadeStartDistance, 0.0) << where;
        EXPECT_TRUE (shifter.isResting()) << where;
    }
}

// Reset places the heads; clearing the buffer alone (a tap's bypass path)
// leaves them where they are.

TEST (PitchShifterSetup, LoweringStartsWithoutLatencyAndResetPlacesTheHeads)
{
    for (float s : { -0.5f, 0.5f })
    {
        MinorPitchShifter shifter;
        prepareShifter (shifter, s, 48000.0, 2);
        expectPreparedPlacement (shifter, s, "prepared");
        juce::AudioBuffer<float> b (2, 64);
        for (int i = 0; i < 64; ++i)
        {
            b.setSample (0, i, 1.0f + (float) i);
            b.setSample (1, i, -1.0f - (float) i);
        }
        juce::dsp::AudioBlock<float> block (b);
        processBlockWithMix (shifter, block, nullptr);
        if (s < 0.0f)
        {
            EXPECT_EQ (b.getSample (0, 0), 1.0f);
            EXPECT_EQ (b.getSample (1, 0), -1.0f);
        }
        EXPECT_EQ (shifter.writeIndex, 64);
        EXPECT_FALSE (shifter.isResting());

        const auto a = shifter.readA, bHead = shifter.readB;
        shifter.clearBuffer();
        EXPECT_EQ (shifter.buffer.getMagnitude (0, 4800), 0.0f);
        EXPECT_EQ (shifter.readA, a);
        EXPECT_EQ (shifter.readB, bHead);
        EXPECT_EQ (shifter.writeIndex, 64);

        shifter.reset();
        expectPreparedPlacement (shifter, s, "reset");
    }
}

TEST (PitchShifterSetup, UnpreparedOrRatelessPassesThrough)
{
    for (double rate : { 0.0, 5.0 })
    {
        MinorPitchShifter shifter;
        prepareShifter (shifter, 3.0f, rate);
        EXPECT_FALSE (shifter.isReady());
        juce::AudioBuffer<float> b (1, 16);
        for (int i = 0; i < 16; ++i)
            b.setSample (0, i, (float) i);
        juce::dsp::AudioBlock<float> block (b);
        processBlockWithMix (shifter, block, nullptr);
        EXPECT_EQ (b.getSample (0, 15), 15.0f);
    }
}

TEST (PitchShifterSetup, MoreChannelsThanPreparedAreNotOverrun)
{
    MinorPitchShifter shifter;
    prepareShifter (shifter, 1.0f, 48000.0, 1);
    juce::AudioBuffer<float> in (1, 64), out (3, 64);
    in.clear();
    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill (out.getWritePointer (c), 9.0f, 64);
    juce::dsp::AudioBlock<float> inBlock (in), outBlock (out);
    RTContextNonReplacing ctx (inBlock, outBlock, nullptr);
    shifter.process (ctx);
    EXPECT_EQ (out.getSample (0, 10), 0.0f);
    EXPECT_EQ (out.getSample (2, 10), 9.0f);
}

TEST (PitchShifterPitch, OutputFrequencyIsTheShiftedInputFrequency)
{
    const double rate = 48000.0, f = 440.0;
    for (float s : { 0.03f, -0.03f, 0.12f, -0.12f, 7.0f, -7.0f })
    {
        MinorPitchShifter shifter;
        prepareShifter (shifter, s, rate);
        const bool small = std::abs (s) < 1.0f;
        const int samples = small ? 96000 : 48000;
        auto run = runShifter (shifter, samples, [&] (int n) { return (float) std::sin (2.0 * pi * f * n / rate); });

        // Windows where one head alone is heard, after the first buffer length.
        const double expected = f * std::pow (2.0, s / 12.0);
        int windows = 0;
        size_t start = 4800;
        while (start < run.out.size())
        {
            auto heard = [&] (size_t n) { return run.weight[n] <= 0.01f || run.weight[n] >= 0.99f; };
            while (start < run.out.size() && ! heard (start))
                ++start;
            size_t end = start;
            while (end < run.out.size() && heard (end) && (run.weight[end] >= 0.99f) == (run.weight[start] >= 0.99f))
                ++end;
            if (end - start >= 2000)
            {
                // Stay clear of the ends of the window.
                const double measured = measureFrequency (run.out, start + 50, end - 50, rate);
                EXPECT_NEAR (measured / expected, 1.0, small ? 3e-5 : 3e-4)
                    << "shift " << s << " window " << start << ".." << end << " measured " << measured;
                ++windows;
            }
            start = end;
        }
        EXPECT_GE (windows, small ? 1 : 4) << "shift " << s;
    }
}

// A head change must always be a fade: over a minute of a low sine (many head
// changes, thousands of write-position wraps) the largest step between output
// samples stays near the input's.
class PitchShifterContinuity : public testing::TestWithParam<float> {};

TEST_P (PitchShifterContinuity, NoStepLargerThanTheSignalsOwnOverAMinute)
{
    // At 110 Hz the two heads, half a buffer apart, read opposite phases.
    const double rate = 48000.0, f = 110.0;
    const int samples = 60 * 48000;
    const double inputStep = 2.0 * std::sin (pi * f / rate);
    const float s = GetParam();

    MinorPitchShifter shifter;
    prepareShifter (shifter, s, rate);
    std::vector<float> out ((size_t) samples);
    juce::AudioBuffer<float> block (1, 512);
    for (int pos = 0; pos < samples; pos += 512)
    {
        const int len = juce::jmin (512, samples - pos);
        for (int i = 0; i < len; ++i)
            block.setSample (0, i, (float) std::sin (2.0 * pi * f * (pos + i) / rate));
        juce::dsp::AudioBlock<float> view (block.getArrayOfWritePointers(), 1, (size_t) len);
        processBlockWithMix (shifter, view, nullptr);
        std::copy (block.getReadPointer (0), block.getReadPointer (0) + len, out.begin() + pos);
    }

    double largest = 0.0;
    size_t where = 0;
    for (size_t n = 1; n < out.size(); ++n)
    {
        const double step = std::abs ((double) out[n] - (double) out[n - 1]);
        if (step > largest)
        {
            largest = step;
            where = n;
        }
    }
    EXPECT_LT (largest, 4.0 * inputStep) << "shift " << s << " at sample " << where;
    // The shifter keeps producing sound (it never locks onto an empty head).
    float tail = 0.0f;
    for (size_t n = out.size() - 4800; n < out.size(); ++n)
        tail = juce::jmax (tail, std::abs (out[n]));
    EXPECT_GT (tail, 0.9f) << "shift " << s;
}

INSTANTIATE_TEST_SUITE_P (Shifts, PitchShifterContinuity, testing::Values (0.03f, -0.03f, 0.12f, -0.12f, 7.0f, -7.0f));

// With a ramp as input every output sample tells the delay it was read at.
// The heard head must always read audio that has been written this time round
// (a delay between 0 and the buffer length that changes smoothly), right from
// the preparation on.
TEST (PitchShifterHeads, HeardHeadNeverReadsAheadOfTheWritePosition)
{
    for (float s : { 0.12f, -0.12f, 7.0f, -7.0f, 0.03f })
    {
        MinorPitchShifter shifter;
        prepareShifter (shifter, s);
        const int samples = (std::abs (s) < 1.0f ? 16 : 4) * 48000;
        auto run = runShifter (shifter, samples, [] (int n) { return (float) (n + 1); });

        double previousDelay = -1.0;
        for (size_t n = 0; n < run.out.size(); ++n)
        {
            const float w = run.weight[n];
            if (w > 0.01f && w < 0.99f)
            {
                previousDelay = -1.0;
                continue;
            }
            const double delay = (double) (n + 1) - (double) run.out[n];
            if (run.out[n] == 0.0f)
            {
                // Nothing written yet at that delay: only before half a buffer has passed.
                ASSERT_LT (n, 2400u) << "shift " << s << " read empty audio at " << n;
                continue;
            }
            ASSERT_GE (delay, 0.0) << "shift " << s << " read ahead at " << n;
            ASSERT_LT (delay, 4800.0) << "shift " << s << " at " << n;
            if (previousDelay >= 0.0)
            {
                ASSERT_LE (std::abs (delay - previousDelay), 2.0) << "shift " << s << " jump at " << n;
            }
            previousDelay = delay;
        }
    }
}

namespace
{
    // A stereo test signal: a gliding harmonic tone with a little noise, the
    // right channel quieter and with noise of its own.
    juce::AudioBuffer<float> voiceLike (int samples, double f0, uint32_t seed)
    {
        juce::AudioBuffer<float> b (2, samples);
        double phase = 0.0;
        for (int i = 0; i < samples; ++i)
        {
            phase += (f0 + 30.0 * std::sin (2.0 * pi * 4.0 * i / 48000.0)) / 48000.0;
            double v = 0.0;
            for (int h = 1; h <= 8; ++h)
                v += std::sin (2.0 * pi * phase * h) / h;
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double) (seed >> 8) / (double) (1u << 23) - 1.0;
            b.setSample (0, i, (float) (0.3 * v + 0.01 * noise));
            b.setSample (1, i, (float) (0.2 * v - 0.02 * noise));
        }
        return b;
    }

    // first, then `zeros` silent samples, then second.
    juce::AudioBuffer<float> joined (const juce::AudioBuffer<float>& first, int zeros, const juce::AudioBuffer<float>& second)
    {
        juce::AudioBuffer<float> b (2, first.getNumSamples() + zeros + second.getNumSamples());
        b.clear();
        for (int c = 0; c < 2; ++c)
        {
            b.copyFrom (c, 0, first, c, 0, first.getNumSamples());
            b.copyFrom (c, first.getNumSamples() + zeros, second, c, 0, second.getNumSamples());
        }
        return b;
    }

    // Runs a signal through in place, in blocks of the given size, as a tap does.
    juce::AudioBuffer<float> shiftInBlocks (MinorPitchShifter& shifter, const juce::AudioBuffer<float>& input, int block)
    {
        juce::AudioBuffer<float> out (input);
        for (int start = 0; start < out.getNumSamples(); start += block)
        {
            const int n = juce::jmin (block, out.getNumSamples() - start);
            juce::dsp::AudioBlock<float> view (out.getArrayOfWritePointers(), 2, (size_t) start, (size_t) n);
            processBlockWithMix (shifter, view, nullptr);
        }
        return out;
    }
}

// After a buffer length of zeros the heads stand where preparation puts them,
// so a sound comes out exactly as from a fresh shifter, whatever came before,
// however long the silence and however the blocks fall (one block of 20000
// holds the end of the first sound, the silence and the start of the second).
TEST (PitchShifterSilence, AfterABufferOfZerosTheSameSoundComesOutAsFromAFreshShifter)
{
    const auto before = voiceLike (3001, 220.0, 1);
    const auto sound = voiceLike (9000, 150.0, 2);
    for (float s : { 0.12f, -0.12f, 7.0f, -7.0f })
        for (int block : { 64, 512, 20000 })
            for (int zeros : { 4800, 10007 })
            {
                MinorPitchShifter fresh, used;
                prepareShifter (fresh, s, 48000.0, 2);
                prepareShifter (used, s, 48000.0, 2);
                const auto expected = shiftInBlocks (fresh, sound, block);
                const auto out = shiftInBlocks (used, joined (before, zeros, sound), block);

                const int offset = before.getNumSamples() + zeros;
                int differing = 0;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < sound.getNumSamples(); ++i)
                        differing += out.getSample (c, offset + i) != expected.getSample (c, i) ? 1 : 0;
                EXPECT_EQ (differing, 0) << "shift " << s << " block " << block << " zeros " << zeros;
            }
}

// While anything above the silence level remains in the buffer the heads go
// on as they were (they move the same whatever the samples, so a twin fed a
// faint signal above that level shows where), and the end of the sound is
// heard out; the silent sample that completes a buffer length clears the
// buffer and places the heads. Samples within the silence level count as
// silence; silence on one channel only does not.
TEST (PitchShifterSilence, HeadsArePlacedOnlyOnceTheWholeBufferIsSilent)
{
    const auto sound = voiceLike (1000, 200.0, 3);
    constexpr float quiet = MinorPitchShifter::silenceLevel;    // -160 dB: silence
    constexpr float faintLevel = 10.0f * quiet;                 // -140 dB: sound
    for (float s : { 0.12f, -0.12f, 7.0f, -7.0f })
    {
        MinorPitchShifter shifter, twin;
        prepareShifter (shifter, s, 48000.0, 2);
        prepareShifter (twin, s, 48000.0, 2);
        auto input = joined (sound, 4799, sound);
        auto faint = input;
        for (int c = 0; c < 2; ++c)
            for (int i = 1000; i < 5799; ++i)
            {
                input.setSample (c, i, i % 3 == 0 ? 0.0f : (i % 2 == 0 ? quiet : -quiet));
                faint.setSample (c, i, faintLevel);
            }
        input.setSize (2, 5799, true);
        faint.setSize (2, 5799, true);
        const auto out = shiftInBlocks (shifter, input, 64);
        const auto twinOut = shiftInBlocks (twin, faint, 64);

        EXPECT_FALSE (shifter.isResting()) << s;
        EXPECT_EQ (shifter.writeIndex, twin.writeIndex) << s;
        EXPECT_EQ (shifter.readA, twin.readA) << s;
        EXPECT_EQ (shifter.readB, twin.readB) << s;
        EXPECT_EQ (shifter.state, twin.state) << s;
        EXPECT_EQ (shifter.weight, twin.weight) << s;
        float heard = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 1000; i < 5799; ++i)
            {
                ASSERT_NEAR (out.getSample (c, i), twinOut.getSample (c, i), 2.0f * faintLevel) << s << " at " << i;
                heard = juce::jmax (heard, std::abs (out.getSample (c, i)));
            }
        EXPECT_GT (heard, 0.1f) << s;

        juce::AudioBuffer<float> last (2, 1);
        last.clear();
        last.setSample (0, 0, -quiet);
        shiftInBlocks (shifter, last, 1);
        expectPreparedPlacement (shifter, s, "after a buffer length of silence");
        juce::AudioBuffer<float> faintLast (2, 1);
        faintLast.clear();
        faintLast.setSample (1, 0, faintLevel);
        shiftInBlocks (twin, faintLast, 1);
        EXPECT_FALSE (twin.isResting()) << s;

        // Zeros go on: the heads rest.
        juce::AudioBuffer<float> more (2, 3000);
        more.clear();
        const auto restOut = shiftInBlocks (shifter, more, 512);
        EXPECT_EQ (restOut.getMagnitude (0, 3000), 0.0f);
        expectPreparedPlacement (shifter, s, "resting");

        // Silence on the left alone, for two buffer lengths, is not silence.
        MinorPitchShifter oneSided;
        prepareShifter (oneSided, s, 48000.0, 2);
        auto halfSilent = joined (sound, 9600, sound);
        for (int i = 1000; i < 10600; ++i)
            halfSilent.setSample (1, i, 0.1f);
        halfSilent.setSize (2, 10600, true);
        shiftInBlocks (oneSided, halfSilent, 512);
        EXPECT_FALSE (oneSided.isResting()) << s;
        EXPECT_EQ (oneSided.writeIndex, 10600 % 4800) << s;
    }
}

// A shifter resting in silence takes up sound with the placement of the
// shift's direction as it is then, like a shifter prepared with that shift.
TEST (PitchShifterSilence, RestTakesUpTheDirectionOfTheShiftAsItIsWhenSoundReturns)
{
    const auto before = voiceLike (2000, 180.0, 4);
    const auto sound = voiceLike (6000, 240.0, 5);
    for (float s : { 0.12f, -0.12f })
    {
        MinorPitchShifter used, fresh;
        prepareShifter (used, s, 48000.0, 2);
        prepareShifter (fresh, -s, 48000.0, 2);
        juce::AudioBuffer<float> first = joined (before, 5000, sound);
        first.setSize (2, 7000, true);
        shiftInBlocks (used, first, 512);
        ASSERT_TRUE (used.isResting());
        used.setParameter (0, -s);

        const auto out = shiftInBlocks (used, sound, 512);
        const auto expected = shiftInBlocks (fresh, sound, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < sound.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (c, i), expected.getSample (c, i)) << s << " at " << i;
    }
}

} // namespace pitch_shifter_test
} // namespace
