#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include "dsp/ButterworthRamp.h"
#include "tests/dsp/ButterworthTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace butterworth_runtime_test
{

using namespace Filter::Butter;

namespace
{
    // Runs `signal` through a design object in blocks; returns the output.
    template <typename Filter>
    std::vector<float> runFilter (Filter& f, std::vector<float> signal, size_t blockSize)
    {
        for (size_t start = 0; start < signal.size(); start += blockSize)
        {
            const size_t n = std::min (blockSize, signal.size() - start);
            float* p = signal.data() + start;
            juce::dsp::AudioBlock<float> block (&p, 1, n);
            f.process (block, block);
        }
        return signal;
    }

    // Counts the ramp steps one block takes.
    int64_t stepsForBlock (Butter_Filter<1>& f, size_t samples)
    {
        const auto before = f.getRampStepCount();
        std::vector<float> x (samples, 0.0f);
        runFilter (f, x, samples);
        return f.getRampStepCount() - before;
    }

    std::unique_ptr<Butter_Filter<1>> designedRamped (int type, int order, float f, float w, float g)
    {
        auto d = std::make_unique<Butter_Filter<1>> (type, order);
        d->setTargets (48000.0f, order, f, w, g);
        d->applyPendingTargets();
        d->setNumChannels (1);
        return d;
    }
}

TEST (ButterworthRuntime, ImmediateRunsTheDesignedCascade)
{
    Butter_Filter<0> f (FilterType::LowPass, 2);
    f.setNumChannels (1);
    f.setParameters (48000.0f, 2, 12000.0f, 0.0f, 0.0f);
    ASSERT_TRUE (f.isDesigned());
    // Impulse response of the worked low-pass section, by its difference equation.
    const double a2 = 0.1715728752538099, b0 = 0.2928932188134524, b1 = 0.5857864376269049;
    auto out = runFilter (f, FilterTest::impulse (16), 16);
    double y1 = 0, y2 = 0, x1 = 0, x2 = 0;
    for (size_t n = 0; n < 16; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        const double y = b0 * x + b1 * x1 + b0 * x2 - 0.0 * y1 - a2 * y2;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        EXPECT_NEAR (out[n], y, 1e-7) << n;
    }
}

TEST (ButterworthRuntime, BlockSizeDoesNotChangeTheOutput)
{
    const auto input = FilterTest::noise (4096);
    Butter_Filter<0> ref (FilterType::BandShelf, 15);
    ref.setNumChannels (1);
    ref.setParameters (48000.0f, 15, 180.0f, 0.2f, -4.0f);
    const auto expected = runFilter (ref, input, 4096);
    for (size_t bs : { 1, 7, 64, 512 })
    {
        Butter_Filter<0> f (FilterType::BandShelf, 15);
        f.setNumChannels (1);
        f.setParameters (48000.0f, 15, 180.0f, 0.2f, -4.0f);
        EXPECT_EQ (runFilter (f, input, bs), expected) << "block size " << bs;
    }
}

TEST (ButterworthRuntime, RampStepCounts)
{
    // 70 Hz -> 80 Hz at 1/600 octave per step: 116 steps, and back the same.
    auto f = designedRamped (FilterType::HighPass, 10, 70.0f, 0.0f, 0.0f);
    f->setTargetFrequency (80.0);
    EXPECT_TRUE (f->isRamping());
    int64_t steps = 0;
    size_t samples = 0;
    while (f->isRamping() && samples < 48000)
    {
        steps += stepsForBlock (*f, 64);
        samples += 64;
    }
    EXPECT_EQ (steps, 116);
    EXPECT_EQ (f->frequency, (double) 80.0f);

    f->setTargetFrequency (70.0);
    steps = 0;
    while (f->isRamping() && samples < 96000)
    {
        steps += stepsForBlock (*f, 8);
        samples += 8;
    }
    EXPECT_EQ (steps, 116);
    EXPECT_EQ (f->frequency, (double) 70.0f);

    // A gain ramp moves 1/60 dB per step: 6 dB takes 360 steps.
    auto shelf = designedRamped (FilterType::HighShelf, 2, 633.0f, 0.0f, 0.5f);
    shelf->setTargetGain (6.5);
    stepsForBlock (*shelf, 8);
    EXPECT_NEAR (shelf->gain, 0.5 + 1.0 / 60.0, 1e-12);
    steps = 1;
    while (shelf->isRamping())
        steps += stepsForBlock (*shelf, 512);
    EXPECT_LE (std::abs (steps - 360), 512 / 8);
    EXPECT_EQ (shelf->gain, 6.5);
}

TEST (ButterworthRuntime, RampGridRestartsEveryBlock)
{
    auto f = designedRamped (FilterType::BandShelf, 3, 1000.0f, 0.3f, 0.0f);
    f->setTargetGain (24.0);
    EXPECT_EQ (stepsForBlock (*f, 100), 13); // samples 0, 8, ..., 96
    EXPECT_EQ (stepsForBlock (*f, 100), 13); // a new grid from the block's sample 0
    EXPECT_EQ (stepsForBlock (*f, 1), 1);
    EXPECT_EQ (stepsForBlock (*f, 9), 2);
}

TEST (ButterworthRuntime, RampEndsOnTheFinalDesign)
{
    auto ramped = designedRamped (FilterType::BandShelf, 15, 180.0f, 0.2f, -4.0f);
    ramped->setTargets (48000.0f, 15, 150.0f, 0.2f, -10.0f);
    std::vector<float> x (48000, 0.0f);
    runFilter (*ramped, x, 512);
    ASSERT_FALSE (ramped->isRamping());

    Butter_Filter<0> direct (FilterType::BandShelf, 15);
    direct.setParameters (48000.0f, 15, 150.0f, 0.2f, -10.0f);
    for (double hz : { 100.0, 140.0, 150.0, 165.0, 1000.0 })
        EXPECT_NEAR (std::abs (ramped->responseAt (hz)), std::abs (direct.responseAt (hz)), 1e-9) << hz;
}

TEST (ButterworthRuntime, FrequencyRampEdgeCases)
{
    // A target below 0.001 Hz ramps towards 2^-10 Hz and then snaps to the target.
    auto f = designedRamped (FilterType::LowShelf, 2, 0.002f, 0.0f, 3.0f);
    f->setTargetFrequency (0.00001);
    stepsForBlock (*f, 8);
    EXPECT_TRUE (f->isRamping());
    double lowest = 1.0;
    int steps = 1;
    while (f->isRamping() && steps < 5000)
    {
        lowest = std::min (lowest, f->frequency);
        steps += (int) stepsForBlock (*f, 8);
    }
    EXPECT_FALSE (f->isRamping());
    EXPECT_GT (lowest, std::pow (2.0, -10.0) * 0.999); // the glide stops at 2^-10 Hz ...
    EXPECT_EQ (f->frequency, 0.00001);                  // ... and snaps to the target
    EXPECT_NEAR (steps, 600.0 * std::log2 (0.002 / std::pow (2.0, -10.0)), 2.0);

    // A current frequency below 1e-4 Hz starts from 1e-4 Hz.
    f->setTargetFrequency (1.0);
    stepsForBlock (*f, 1);
    EXPECT_NEAR (std::log2 (f->frequency), std::log2 (1e-4) + 1.0 / 600.0, 1e-5);
}

TEST (ButterworthRuntime, UnusedValuesDoNotRamp)
{
    auto f = designedRamped (FilterType::HighPass, 6, 100.0f, 1.0f, 0.0f);
    f->setTargets (48000.0f, 6, 100.0f, 3.0f, 12.0f);
    f->applyPendingTargets();
    EXPECT_FALSE (f->isRamping());
    EXPECT_EQ (f->width, 1.0);
    EXPECT_EQ (f->gain, 0.0);

    f->setTargetGain (5.0);
    stepsForBlock (*f, 64);
    EXPECT_FALSE (f->isRamping());
    EXPECT_EQ (f->gain, 0.0);
    EXPECT_EQ (stepsForBlock (*f, 64), 0);
}

TEST (ButterworthRuntime, ArmedWhileUndesignedDesignsWithoutRamp)
{
    Butter_Filter<1> f (FilterType::HighPass, 10);
    f.setNumChannels (1);
    f.setTargets (48000.0f, 10, 700.0f, 0.0f, 0.0f);
    EXPECT_FALSE (f.isRamping());
    EXPECT_FALSE (f.isDesigned()); // designed by the thread that runs it
    EXPECT_TRUE (f.hasPendingDesign());
    stepsForBlock (f, 64);
    EXPECT_TRUE (f.isDesigned());
    EXPECT_FALSE (f.isRamping());
    EXPECT_EQ (f.frequency, 700.0);
    EXPECT_EQ (f.getRampStepCount(), 0);
    EXPECT_NEAR (std::abs (f.responseAt (700.0)), std::sqrt (0.5), 1e-9);
}

TEST (ButterworthRuntime, OrderIsClampedToCapacity)
{
    Butter_Filter<1> f (FilterType::LowPass, 4);
    f.setTargets (48000.0f, 9, 1000.0f, 0.0f, 0.0f);
    f.applyPendingTargets();
    EXPECT_EQ (f.order, 4.0);
    EXPECT_EQ (f.getNumSections(), 2);

    Butter_Filter<0> g (FilterType::BandShelf, 3);
    g.setParameters (48000.0f, 0, 1000.0f, 0.5f, 3.0f);
    EXPECT_EQ (g.order, 1.0);
    EXPECT_EQ (g.getNumSections(), 1);
    g.setParameters (48000.0f, 50, 1000.0f, -1.0f, 3.0f); // width <= 0 designs a narrow band
    EXPECT_EQ (g.order, 3.0);
    EXPECT_EQ (g.getNumSections(), 3);
    for (int k = 0; k < g.getNumSections(); ++k)
        EXPECT_TRUE (std::isfinite (g.getSections()[k].a1) && std::isfinite (g.getSections()[k].b0));
}

TEST (ButterworthRuntime, StatesAreSanitisedAfterEveryBlock)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Butter_Filter<0> f (FilterType::LowPass, 4);
    f.setNumChannels (1);
    f.setParameters (48000.0f, 4, 1000.0f, 0.0f, 0.0f);
    auto* st = f.getChannelStates()[0].states.get();
    st[0] = { 5.0, -7.5, nan, 2.0e7 };
    st[1] = { nan, inf, -inf, -3.0e9 };
    juce::dsp::AudioBlock<float> empty;
    f.process (empty, empty);
    // Large values that loud audio produces stay; only runaway and non-finite ones are held.
    EXPECT_EQ (st[0].x2, 5.0);
    EXPECT_EQ (st[0].y2, -7.5);
    EXPECT_EQ (st[0].x1, 0.0);
    EXPECT_EQ (st[0].y1, stateBound);
    EXPECT_EQ (st[1].x2, 0.0);
    EXPECT_EQ (st[1].y2, 0.0);
    EXPECT_EQ (st[1].x1, 0.0);
    EXPECT_EQ (st[1].y1, -stateBound);

    // A NaN input sample poisons only its own block.
    std::vector<float> x (64, 0.5f);
    x[3] = std::numeric_limits<float>::quiet_NaN();
    runFilter (f, x, 64);
    for (float v : runFilter (f, std::vector<float> (64, 0.5f), 64))
        EXPECT_TRUE (std::isfinite (v));
}

TEST (ButterworthRuntime, ChannelCountChangesRestartMemory)
{
    Butter_Filter<0> f (FilterType::LowPass, 4);
    f.setNumChannels (2);
    f.setParameters (48000.0f, 4, 1000.0f, 0.0f, 0.0f);
    f.getChannelStates()[1].states[0].y1 = 0.25;
    f.setNumChannels (2);
    EXPECT_EQ (f.getChannelStates()[1].states[0].y1, 0.25);
    f.setNumChannels (3);
    EXPECT_EQ (f.getNumChannels(), 3);
    EXPECT_EQ (f.getChannelStates()[1].states[0].y1, 0.0);
    EXPECT_EQ (f.getChannelStates()[2].sectionCount, 2);
}

TEST (ButterworthRuntime, EveryChannelHearsTheSameFilterWhileRamping)
{
    // Mono, stereo and three channels take different inner paths; a channel's
    // output must not depend on how many run beside it, ramping or not.
    const auto input = FilterTest::noise (1000, 77);
    std::vector<float> mono;
    for (int channels : { 1, 2, 3, 4 })
    {
        auto f = designedRamped (FilterType::BandShelf, 15, 180.0f, 0.2f, -4.0f);
        f->setNumChannels (channels);
        f->setTargets (48000.0f, 15, 150.0f, 0.25f, 6.0f);
        std::vector<std::vector<float>> io ((size_t) channels, input);
        std::vector<float*> ptrs;
        for (auto& ch : io)
            ptrs.push_back (ch.data());
        for (size_t start = 0; start < input.size(); start += 100)
        {
            juce::dsp::AudioBlock<float> block (ptrs.data(), ptrs.size(), start, 100);
            f->process (block, block);
        }
        if (mono.empty())
            mono = io[0];
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ (io[(size_t) c], mono) << channels << " channels, channel " << c;
        EXPECT_EQ (f->getRampStepCount(), 10 * 13);
    }
}

TEST (ButterworthRuntime, ExtraChannelsPassUnfiltered)
{
    Butter_Filter<0> f (FilterType::HighPass, 4);
    f.setNumChannels (1);
    f.setParameters (48000.0f, 4, 1000.0f, 0.0f, 0.0f);
    std::vector<float> a (64, 1.0f), b (64, 1.0f), c (64, 0.0f), d (64, 0.0f);
    float* in[] = { a.data(), b.data() };
    float* out[] = { c.data(), d.data() };
    juce::dsp::AudioBlock<float> inBlock (in, 2, 64), outBlock (out, 2, 64);
    f.process (inBlock, outBlock);
    EXPECT_NE (c[63], 1.0f);     // filtered
    EXPECT_EQ (d, b);            // copied through
}

TEST (ButterworthRuntime, TargetWhoseFlagWasClearedIsStillApplied)
{
    // The audio thread ends a ramp (clearing the flag) just as a new target
    // lands: the flag says idle, but the target differs. The next block sees it.
    auto f = designedRamped (FilterType::BandShelf, 15, 180.0f, 0.2f, -4.0f);
    f->targetGain.store (-5.0);
    f->targetFrequency.store (150.0);
    f->ramping.store (false);
    for (int i = 0; i < 200 && (f->isRamping() || f->gain != -5.0 || f->frequency != 150.0); ++i)
        stepsForBlock (*f, 64);
    EXPECT_EQ (f->gain, -5.0);
    EXPECT_EQ (f->frequency, 150.0);
    EXPECT_FALSE (f->isRamping());
    EXPECT_EQ (stepsForBlock (*f, 64), 0); // and then it rests
}

TEST (ConcurrentButterworthRamp, TargetsWrittenDuringRampsAreNeverLost)
{
    // A parameter thread keeps moving the gain while the audio thread ramps;
    // whatever it wrote last must be where the filter ends up.
    auto f = designedRamped (FilterType::BandShelf, 15, 180.0f, 0.2f, 0.0f);
    std::atomic<bool> done { false };
    std::thread writer ([&]
    {
        for (int i = 0; i < 3000; ++i)
        {
            f->setTargetGain ((i % 7) * 0.01);
            if ((i & 63) == 0)
                std::this_thread::yield();
        }
        f->setTargetGain (-3.25);
        done.store (true);
    });
    std::vector<float> block (64, 0.0f);
    while (! done.load())
        runFilter (*f, block, 64);
    writer.join();
    for (int i = 0; i < 2000 && (f->isRamping() || f->gain != -3.25); ++i)
        runFilter (*f, block, 64);
    EXPECT_EQ (f->gain, -3.25);
    EXPECT_FALSE (f->isRamping());
}

TEST (ButterworthRuntime, EveryKernelRunsTheDesignedCascade)
{
    // The baseline kernel and (where the processor has it) the wide one, at
    // rest and while ramping, for one to three channels: each output sample is
    // checked against the same sections run in long double.
    const auto input = FilterTest::noise (2048, 91);
    constexpr size_t blockSize = 64;

    for (bool ramp : { false, true })
    {
        // The coefficients of every 8-sample step, recorded by a filter that
        // runs 8 samples per block (the same step grid as 64-sample blocks).
        auto recorder = designedRamped (FilterType::BandShelf, 15, 180.0f, 0.2f, -4.0f);
        if (ramp)
            recorder->setTargets (48000.0f, 15, 150.0f, 0.25f, 9.0f);
        std::vector<std::vector<BiquadSection>> steps;
        for (size_t start = 0; start < input.size(); start += 8)
        {
            std::vector<float> x (8, 0.0f);
            runFilter (*recorder, x, 8);
            steps.emplace_back (recorder->getSections(), recorder->getSections() + recorder->getNumSections());
        }
        ASSERT_EQ (recorder->isRamping(), ramp); // still moving at the end of the signal

        std::vector<float> expected (input.size());
        std::vector<long double> s1 (15), s2 (15), r1 (15), r2 (15);
        for (size_t i = 0; i < input.size(); ++i)
        {
            long double x = input[i];
            const auto& sections = steps[i / 8];
            for (size_t k = 0; k < sections.size(); ++k)
            {
                const auto& q = sections[k];
                const long double y = q.b0 * x + q.b1 * s1[k] + q.b2 * s2[k] - q.a1 * r1[k] - q.a2 * r2[k];
                s2[k] = s1[k]; s1[k] = x; r2[k] = r1[k]; r1[k] = y;
                x = y;
            }
            expected[i] = (float) x;
        }

        for (SimdLevel level : { SimdLevel::plain, SimdLevel::avx2 })
        {
            if (! isSupported (level))
                continue;
            for (int channels : { 1, 2, 3 })
            {
                auto f = designedRamped (FilterType::BandShelf, 15, 180.0f, 0.2f, -4.0f);
                f->setSimdLevel (level);
                ASSERT_EQ (f->getSimdLevel(), level);
                f->setNumChannels (channels);
                if (ramp)
                    f->setTargets (48000.0f, 15, 150.0f, 0.25f, 9.0f);
                std::vector<std::vector<float>> io ((size_t) channels, input);
                std::vector<float*> ptrs;
                for (auto& ch : io)
                    ptrs.push_back (ch.data());
                for (size_t start = 0; start < input.size(); start += blockSize)
                {
                    juce::dsp::AudioBlock<float> block (ptrs.data(), ptrs.size(), start, blockSize);
                    f->process (block, block);
                }
                for (int c = 0; c < channels; ++c)
                {
                    float worst = 0.0f;
                    for (size_t i = 0; i < input.size(); ++i)
                        worst = std::max (worst, std::abs (io[(size_t) c][i] - expected[i]));
                    EXPECT_LT (worst, 1.0e-5f) << "level " << (int) level << ", ramp " << ramp << ", "
                                               << channels << " channels, channel " << c;
                }
            }
        }
    }
}

} // namespace butterworth_runtime_test
} // namespace
