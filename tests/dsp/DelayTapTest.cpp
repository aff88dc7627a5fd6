/*
 * Tests a SuperTapDelay that holds SingleTapDelay taps. The Section helper prepares one stage at a
 * given sample rate and runs stereo buffers through it in 512-sample chunks, using one shared
 * scratch pool. The tests check delay lengths in samples, normalisation by the summed tap levels,
 * the pan law, detuning, how bypass clears the lines, tempo scaling, parameter indexing and the
 * capacity error. Each test calls setMaxDelays, then addDelay, then prepare, then run.
 */
#include "dsp/Delay.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <stdexcept>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace delay_tap_test
{

namespace
{
    // Used only to generate the test sine in the detune test.
    constexpr double pi = juce::MathConstants<double>::pi;
    // The same value sizes the scratch pool, is the largest block passed to prepareStage, and sets
    // the chunk length in run, so the three always agree.
    constexpr int blockSize = 512;

    // The fields are in the order of SingleTapDelay's constructor arguments, which is also the
    // order of its five parameter indices, 0 to 4.
    struct Tap { float time, semitones, level, cutoff, pan; };

    // The product's echo and doubler taps.
    const Tap echoTaps[] = {
        { 0.25f, 0.0f, 0.316228f, 1100.0f, -0.14f }, { 0.375f, 0.0f, 0.316228f, 1500.0f, 0.14f },
        { 0.5f, 0.0f, 0.158489f, 1500.0f, 0.1f },    { 0.625f, 0.0f, 0.158489f, 1000.0f, -0.1f },
        { 0.75f, 0.0f, 0.1f, 700.0f, 0.0f },         { 0.875f, 0.0f, 0.049545f, 500.0f, 0.0f },
    };
    // These are short taps, 9.4 to 23.7 ms, each with a small pitch shift and cut-off -1, which
    // leaves its low-pass bypassed.
    const Tap doublerTaps[] = {
        { 0.0094f, 0.03f, 0.431519f, -1.0f, -0.1f },  { 0.016f, -0.03f, 0.248313f, -1.0f, 0.107f },
        { 0.0237f, -0.06f, 0.495450f, -1.0f, 0.107f }, { 0.021f, 0.06f, 0.216272f, -1.0f, -0.1f },
        { 0.0094f, 0.09f, 0.506991f, -1.0f, -0.14f },  { 0.016f, -0.09f, 0.248313f, -1.0f, 0.157f },
        { 0.0237f, 0.12f, 0.501187f, -1.0f, 0.157f },  { 0.021f, -0.12f, 0.254097f, -1.0f, -0.14f },
    };

    // Returns a raw pointer for addDelay. The tests delete a tap themselves only when addDelay
    // threw.
    SingleTapDelay* makeTap (const Tap& t) { return new SingleTapDelay (t.time, t.semitones, t.level, t.cutoff, t.pan); }

    struct Section
    {
        // The pool is sized once here, for two channels of one block.
        explicit Section (double rate) : sampleRate (rate)
        {
            pool.setSize (2, blockSize);
            pool.setNumSamples (blockSize);
        }

        // The spec announces the rate, blockSize as the largest block, and two channels.
        void prepare() { prepareStage (delay, { sampleRate, (juce::uint32) blockSize, 2 }); }

        // Runs a stereo signal through the stage and returns the output.
        juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input)
        {
            // The input is copied because processing is done in place on the copy.
            juce::AudioBuffer<float> out (input);
            for (int pos = 0; pos < out.getNumSamples(); pos += blockSize)
            {
                juce::dsp::AudioBlock<float> whole (out);
                // The last chunk may be short. For example, 12000 samples give 23 full chunks,
                // 11776 samples in all, then one chunk of 224.
                auto block = whole.getSubBlock ((size_t) pos, (size_t) juce::jmin (blockSize, out.getNumSamples() - pos));
                // A new context is built for each chunk, always over the same pool.
                RTContext ctx (block, &pool);
                processWithMix (delay, ctx);
            }
            return out;
        }

        double sampleRate;
        ScratchBufferPool pool;
        SuperTapDelay delay;
    };

    // Builds a unit sample at index `at` on both channels, with silence elsewhere.
    juce::AudioBuffer<float> impulse (int samples, int at = 0)
    {
        juce::AudioBuffer<float> b (2, samples);
        b.clear();
        b.setSample (0, at, 1.0f);
        b.setSample (1, at, 1.0f);
        return b;
    }

    // Pan law: n = (pan+1)/2, left = 2·min(0.5, 1−n), right = 2·min(0.5, n). For pan −0.14, n =
    // 0.43, so left is 1 and right is 0.86. Centre pan gives 1 on both sides.
    std::pair<float, float> balanced (float pan)
    {
        const float n = (pan + 1.0f) / 2.0f;
        return { 2.0f * juce::jmin (0.5f, 1.0f - n), 2.0f * juce::jmin (0.5f, n) };
    }

    // Returns -1 when the channel is all zeros.
    int firstNonZero (const juce::AudioBuffer<float>& b, int channel)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (b.getSample (channel, i) != 0.0f)
                return i;
        return -1;
    }
}

// 0.25 s at 44.1 kHz is 11025 samples. With one tap at level 1, the normalised sum is that tap
// unchanged.
TEST (DelayTaps, ImpulseComesOutAtExactlyTheDelay)
{
    Section s (44100.0);
    s.delay.setMaxDelays (1);
    s.delay.addDelay (new SingleTapDelay (0.25f, 0.0f, 1.0f, 0.0f, 0.0f));
    s.prepare();
    auto out = s.run (impulse (12000));
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (firstNonZero (out, ch), 11025);
        EXPECT_EQ (out.getSample (ch, 11025), 1.0f);
        // Nothing follows the single echo, so no feedback is expected.
        EXPECT_EQ (out.getMagnitude (ch, 11026, 12000 - 11026), 0.0f);
    }
}

// Expected counts are time × rate truncated. For example, 0.375·44100 = 16537.5 gives 16537, and
// 0.0094·48000 = 451.2 gives 451.
TEST (DelayTaps, ProductTapTimesInSamples)
{
    struct Case { double rate; std::vector<int> echo, doubler; };
    const Case cases[] = {
        { 44100.0, { 11025, 16537, 22050, 27562, 33075, 38587 }, { 414, 705, 1045, 926, 414, 705, 1045, 926 } },
        { 48000.0, { 12000, 18000, 24000, 30000, 36000, 42000 }, { 451, 768, 1137, 1008, 451, 768, 1137, 1008 } },
    };
    for (const auto& c : cases)
    {
        for (size_t i = 0; i < 6; ++i)
        {
            // Each echo tap alone, unfiltered: the impulse arrives at exactly its delay.
            Section s (c.rate);
            s.delay.setMaxDelays (1);
            s.delay.addDelay (new SingleTapDelay (echoTaps[i].time, 0.0f, 1.0f, -1.0f, 0.0f));
            s.prepare();
            EXPECT_EQ (s.delay.getTap (0)->getDelayInSamples(), c.echo[i]);
            auto out = s.run (impulse (c.echo[i] + 100));
            EXPECT_EQ (firstNonZero (out, 0), c.echo[i]) << c.rate << " echo " << i;
            EXPECT_EQ (out.getSample (1, c.echo[i]), 1.0f);
        }
        // The doubler taps are checked only for length, not output.
        Section doubler (c.rate);
        doubler.delay.setMaxDelays (8);
        for (const auto& t : doublerTaps)
            doubler.delay.addDelay (makeTap (t));
        doubler.prepare();
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (doubler.delay.getTap (i)->getDelayInSamples(), c.doubler[(size_t) i]) << c.rate << " doubler " << i;
    }
}

// The echo section's response to an impulse against a reference built from
// its parts: each tap's low-pass alone, shifted by the tap's delay, scaled by
// its level and the balanced pan law, the sum divided by the level total.
TEST (DelayTaps, EchoSectionIsTheLevelWeightedSumOfFilteredPannedTaps)
{
    const double rate = 48000.0;
    const int length = 43000;
    Section s (rate);
    s.delay.setMaxDelays (6);
    for (const auto& t : echoTaps)
        s.delay.addDelay (makeTap (t));
    s.prepare();
    const float total = s.delay.sumTapGains();
    // This is the sum of the six echo levels: 2·0.316228 + 2·0.158489 + 0.1 + 0.049545.
    EXPECT_NEAR (total, 1.098979f, 1e-5);
    auto out = s.run (impulse (length));

    juce::AudioBuffer<float> expected (2, length);
    expected.clear();
    for (const auto& t : echoTaps)
    {
        // Filters a fresh impulse with the same low-pass type at the tap's cut-off, to give that
        // tap's response before delay.
        RTButterLowPass_<0> lp;
        lp.setFrequency (t.cutoff);
        prepareStage (lp, { rate, (juce::uint32) length, 2 });
        auto filtered = impulse (length);
        juce::dsp::AudioBlock<float> fb (filtered);
        processBlockWithMix (lp, fb, nullptr);
        // Truncates the same way the stage does. The first tap, 0.25·48000, gives the 12000
        // checked below.
        const int d = (int) std::trunc (t.time * (float) rate);
        const auto [l, r] = balanced (t.pan);
        for (int i = 0; i + d < length; ++i)
        {
            expected.getWritePointer (0)[i + d] += filtered.getSample (0, i) * t.level * l / total;
            expected.getWritePointer (1)[i + d] += filtered.getSample (1, i) * t.level * r / total;
        }
    }
    double peak = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            // ASSERT stops at the first mismatch instead of reporting tens of thousands of
            // samples.
            ASSERT_NEAR (out.getSample (ch, i), expected.getSample (ch, i), 1e-6) << ch << " " << i;
            peak = juce::jmax (peak, (double) std::abs (out.getSample (ch, i)));
        }
    EXPECT_EQ (firstNonZero (out, 0), 12000);
    // Guards against a match that would hold only because both outputs were near silent.
    EXPECT_GT (peak, 0.005);
}

// Each doubler tap is a detuned copy: its output frequency is the input's
// times 2^(semitones/12).
TEST (DelayTaps, DoublerTapsAreDetuned)
{
    // Taps 0 and 7 carry +0.03 and −0.12 semitones, one sharp and one flat.
    const double rate = 48000.0, f = 441.0;
    for (const auto& t : { doublerTaps[0], doublerTaps[7] })
    {
        Section s (rate);
        s.delay.setMaxDelays (1);
        s.delay.addDelay (makeTap (t));
        s.prepare();
        const int length = 48000;
        juce::AudioBuffer<float> in (2, length);
        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < 2; ++ch)
                in.setSample (ch, i, (float) std::sin (2.0 * pi * f * i / rate));
        auto out = s.run (in);

        // Rising zero crossings of the second half (one head heard throughout).
        std::vector<double> crossings;
        for (int i = length / 2; i < length; ++i)
        {
            const float a = out.getSample (0, i - 1), b = out.getSample (0, i);
            if (a < 0.0f && b >= 0.0f)
                crossings.push_back (i - 1 + a / (a - b));
        }
        ASSERT_GT (crossings.size(), 100u);
        // The mean period is taken over all crossings from the first to the last.
        const double period = (crossings.back() - crossings.front()) / (double) (crossings.size() - 1);
        // Truncated head positions jitter each crossing by up to a sample.
        EXPECT_NEAR ((rate / period) / (f * std::pow (2.0, t.semitones / 12.0)), 1.0, 1.5e-4) << t.semitones;
    }
}

TEST (DelayTaps, SumIsNormalisedByTheTapLevels)
{
    Section s (48000.0);
    s.delay.setMaxDelays (2);
    s.delay.addDelay (new SingleTapDelay (0.01f, 0.0f, 0.5f, -1.0f, 0.0f));
    s.delay.addDelay (new SingleTapDelay (0.01f, 0.0f, 0.25f, -1.0f, 0.0f));
    s.prepare();
    auto out = s.run (impulse (1000, 3));
    EXPECT_FLOAT_EQ (out.getSample (0, 483), 1.0f);
    EXPECT_FLOAT_EQ (out.getSample (1, 483), 1.0f);
    EXPECT_EQ (out.getMagnitude (0, 0, 483), 0.0f);
}

// A 1 ms tap is 48 samples. One tap at level 0.5 normalised by 0.5 gives 1, and the two unfilled
// slots add nothing to the sum.
TEST (DelayTaps, EmptySlotsAreSkippedAndNoTapsIsSilence)
{
    Section partial (48000.0);
    partial.delay.setMaxDelays (3);
    partial.delay.addDelay (new SingleTapDelay (0.001f, 0.0f, 0.5f, -1.0f, 0.0f));
    partial.prepare();
    auto out = partial.run (impulse (200));
    EXPECT_FLOAT_EQ (out.getSample (0, 48), 1.0f);
    EXPECT_FLOAT_EQ (partial.delay.sumTapGains(), 0.5f);
    // reset, bpmChanged and resetTaps are called on a stage with unfilled slots. The test checks
    // only that they return.
    partial.delay.reset();
    partial.delay.bpmChanged (120.0);
    partial.delay.resetTaps();

    // This section never calls setMaxDelays, so it has no slots at all.
    Section none (48000.0);
    none.prepare();
    auto silent = none.run (impulse (200));
    EXPECT_EQ (silent.getMagnitude (0, 200), 0.0f);
}

// With all six slots filled, a seventh addDelay both writes to stderr and throws std::logic_error.
TEST (DelayTaps, FullSlotsReportAndThrow)
{
    SuperTapDelay d;
    d.setMaxDelays (6);
    for (const auto& t : echoTaps)
        d.addDelay (makeTap (t));
    auto* extra = new SingleTapDelay (0.1f, 0.0f, 1.0f, -1.0f, 0.0f);
    testing::internal::CaptureStderr();
    try
    {
        d.addDelay (extra);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::logic_error& e)
    {
        EXPECT_STREQ (e.what(), "Not enough delays for SuperTapDelay");
    }
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "Delays OOB at 6 delays\n");
    delete extra;  // still the caller's
}

// 0.02 s is 960 samples, longer than one 512-sample block. Sound therefore enters the line without
// any echo coming out yet.
TEST (DelayTaps, FirstBypassedBlockClearsEveryTapOnce)
{
    Section s (48000.0);
    s.delay.setMaxDelays (2);
    s.delay.addDelay (new SingleTapDelay (0.02f, 0.0f, 1.0f, -1.0f, 0.0f));
    s.delay.addDelay (new SingleTapDelay (0.015f, 0.5f, 1.0f, 2000.0f, 0.3f));
    s.prepare();
    EXPECT_TRUE (s.delay.cleared);

    // Sound in the lines, not out yet.
    juce::AudioBuffer<float> loud (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
        loud.setSample (0, i, 0.5f), loud.setSample (1, i, 0.5f);
    s.run (loud);
    EXPECT_FALSE (s.delay.cleared);

    s.delay.setBypassed (true);
    // The first bypassed block passes the dry signal through, and it is the block that sets
    // cleared.
    auto passed = s.run (loud);
    EXPECT_TRUE (s.delay.cleared);
    EXPECT_EQ (passed.getSample (0, 7), 0.5f);
    s.delay.setBypassed (false);

    juce::AudioBuffer<float> zeros (2, 4 * blockSize);
    zeros.clear();
    auto after = s.run (zeros);
    // The echo that was pending at 960 samples never appears, because that bypassed block emptied
    // the lines.
    EXPECT_EQ (after.getMagnitude (0, 4 * blockSize), 0.0f);

    // Without the bypassed block the echo would have come out.
    Section control (48000.0);
    control.delay.setMaxDelays (1);
    control.delay.addDelay (new SingleTapDelay (0.02f, 0.0f, 1.0f, -1.0f, 0.0f));
    control.prepare();
    control.run (loud);
    // The same loud block followed by zeros lets the 960-sample echo out.
    EXPECT_GT (control.run (zeros).getMagnitude (0, 4 * blockSize), 0.4f);
}

TEST (DelayTaps, TempoSetsTheTimeUnit)
{
    Section s (48000.0);
    s.delay.setMaxDelays (1);
    s.delay.addDelay (new SingleTapDelay (0.25f, 0.0f, 1.0f, -1.0f, 0.0f));
    s.prepare();
    BPMListener& listener = s.delay;
    // At 120 BPM the multiplier is 2, so 0.25·2·48000 = 24000 samples. The stored time stays at
    // 0.25.
    listener.bpmChanged (120.0);
    EXPECT_FLOAT_EQ (s.delay.getTap (0)->timeMultiplier, 2.0f);
    EXPECT_EQ (s.delay.getTap (0)->getDelayInSamples(), 24000);
    EXPECT_EQ (s.delay.getParameter (0), 0.25f);  // still a quarter bar

    // A zero, negative, NaN or infinite tempo is ignored by both the stage and the tap, so the
    // previous multiplier is kept.
    for (double bad : { 0.0, -60.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        listener.bpmChanged (bad);
        s.delay.getTap (0)->setBpm (bad);
        EXPECT_FLOAT_EQ (s.delay.getTap (0)->timeMultiplier, 2.0f) << bad;
        EXPECT_EQ (s.delay.getTap (0)->getDelayInSamples(), 24000);
    }

    auto out = s.run (impulse (24100));
    EXPECT_EQ (firstNonZero (out, 0), 24000);
}

TEST (DelayTaps, ParameterIndicesAddressTheTaps)
{
    SuperTapDelay d;
    d.setMaxDelays (6);
    // 6 slots × 5 parameters each gives 30. Index = tap·5 + parameter.
    EXPECT_EQ (d.getNumParameters(), 30);
    // Empty slots: nothing to address.
    d.setParameter (7, 0.3f);
    EXPECT_EQ (d.getParameter (7), 0.0f);

    for (const auto& t : echoTaps)
        d.addDelay (makeTap (t));
    // Index 7 is tap 1, parameter 2, which is the level. Index 5 is tap 1's time, and index 28 is
    // tap 5's cut-off.
    d.setParameter (7, 0.3f);
    EXPECT_EQ (d.getTap (1)->level, 0.3f);
    EXPECT_EQ (d.getParameter (7), 0.3f);
    EXPECT_EQ (d.getParameter (5), 0.375f);
    EXPECT_EQ (d.getParameter (29), 0.0f);     // tap 5 pan
    EXPECT_EQ (d.getParameter (28), 500.0f);   // tap 5 cut-off
    for (int bad : { -1, 30, 1000 })
    {
        // Indices outside 0..29 are ignored on set and read back as 0.
        d.setParameter (bad, 9.0f);
        EXPECT_EQ (d.getParameter (bad), 0.0f);
    }

    // A cut-off of −1 bypasses the low-pass, yet parameter 3 reads back 440. Setting 2000 enables
    // the filter, and setting 0 bypasses it again.
    SingleTapDelay tap (0.1f, 0.0f, 1.0f, -1.0f, 0.5f);
    EXPECT_TRUE (tap.lowPass.isBypassed());
    EXPECT_EQ (tap.getParameter (3), 440.0f);
    EXPECT_FALSE (tap.hasPitch);
    tap.setParameter (3, 2000.0f);
    EXPECT_FALSE (tap.lowPass.isBypassed());
    EXPECT_EQ (tap.getParameter (3), 2000.0f);
    tap.setParameter (3, 0.0f);
    EXPECT_TRUE (tap.lowPass.isBypassed());
    EXPECT_EQ (tap.getParameter (4), 0.5f);
    EXPECT_EQ (tap.getNumParameters(), 5);
    // Indices past the tap's five parameters read back as 0.
    EXPECT_EQ (tap.getParameter (5), 0.0f);

    SingleTapDelay shifted (0.1f, -0.03f, 1.0f, 800.0f, 0.0f);
    EXPECT_TRUE (shifted.hasPitch);
    EXPECT_FALSE (shifted.lowPass.isBypassed());
    EXPECT_EQ (shifted.getParameter (1), -0.03f);
    shifted.setParameter (1, 0.0f);
    // hasPitch follows the constructor's semitones. Setting the shift to 0 later does not clear
    // it.
    EXPECT_TRUE (shifted.hasPitch);
}

} // namespace delay_tap_test
} // namespace
