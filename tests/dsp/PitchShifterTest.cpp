#include "dsp/PitchShifter.h"
#include <gtest/gtest.h>
#include <cmath>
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

TEST (PitchShifterSetup, LoweringStartsWithoutLatencyAndResetKeepsHeads)
{
    MinorPitchShifter shifter;
    prepareShifter (shifter, -0.5f, 48000.0, 2);
    juce::AudioBuffer<float> b (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        b.setSample (0, i, 1.0f + (float) i);
        b.setSample (1, i, -1.0f - (float) i);
    }
    juce::dsp::AudioBlock<float> block (b);
    processBlockWithMix (shifter, block, nullptr);
    EXPECT_EQ (b.getSample (0, 0), 1.0f);
    EXPECT_EQ (b.getSample (1, 0), -1.0f);

    const auto a = shifter.readA, bHead = shifter.readB;
    const auto w = shifter.writeIndex;
    shifter.reset();
    EXPECT_EQ (shifter.buffer.getMagnitude (0, 4800), 0.0f);
    EXPECT_EQ (shifter.readA, a);
    EXPECT_EQ (shifter.readB, bHead);
    EXPECT_EQ (shifter.writeIndex, w);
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

} // namespace pitch_shifter_test
} // namespace
