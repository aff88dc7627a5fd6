/*
 * Checks MultibandCompressor, which splits the signal with Linkwitz-Riley band filters, compresses
 * each band and sums the bands again. productSetup builds the product's de-esser layout, and
 * runTone drives a stereo sine through it in 512-sample blocks and returns the amplitude of the
 * final 0.1 s. That amplitude is compared with a model built from the warped crossover magnitudes
 * and a soft-knee gain curve. Other tests cover the layout defaults, silence without bands, bypass
 * through counting filters, agreement of the replacing, non-replacing and long-block paths, and
 * settings written from a second thread. Each processing test ends with every pool buffer free
 * again.
 */
#include "dsp/MultibandCompressor.h"
#include <gtest/gtest.h>
#include <cmath>
#include <thread>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace multiband_compressor_test
{

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    struct Fixture
    {
        Fixture (int channels = 2)
        {
            // The pool holds one 512-sample buffer per channel.
            pool.setSize (channels, blockSize);
            pool.setNumSamples (blockSize);
        }
        ScratchBufferPool pool;
    };

    // The product's de-esser: split at 2000 Hz, band 0 uncompressed, band 1
    // compressed from -35 dB at 5:1.
    void productSetup (MultibandCompressor& mb, double sr = rate)
    {
        // Bands first, then the compressor settings, then prepare, then the crossover, and last
        // the bypass of band 0's compressor.
        mb.setupBands();
        // The softKnee model below uses knee 10 and slope 0.8, that is 1 - 0.2, for these
        // settings.
        mb.setBandCompressor (1, -35.0f, 0.2f, 0.1f, 0.2f, 10.0f, 0.0f, 0.0f);
        prepareStage (mb, { sr, (juce::uint32) blockSize, 2 });
        mb.setCrossover (2000.0f);
        mb.setBandCompressorBypassed (0, true);
    }

    // Runs a stereo sine through the stage for 'seconds' and returns the
    // amplitude of the last 0.1 s (whole periods of the test tones).
    double runTone (MultibandCompressor& mb, ScratchBufferPool& pool, double freq, float amp, double seconds)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        // The loop runs in whole blocks, so it may go past total; example: 3 s is 144000 samples,
        // 281.25 blocks, so 282 are run and the samples past total are left out of the sum.
        const int total = (int) (seconds * rate);
        // 4800 samples is 0.1 s: exactly 600 periods at 6 kHz and 50 at 500 Hz.
        const int tail = 4800;
        double sumSquares = 0.0;
        for (int pos = 0; pos < total; pos += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto x = (float) (amp * std::sin (2.0 * pi * freq * (pos + i) / rate));
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            juce::dsp::AudioBlock<float> block (buffer);
            RTContext ctx (block, &pool);
            processWithMix (mb, ctx);
            for (int i = 0; i < blockSize; ++i)
                if (pos + i >= total - tail && pos + i < total)
                    sumSquares += (double) buffer.getSample (1, i) * buffer.getSample (1, i);
        }
        // sqrt(2 × mean square) turns a sine's RMS into its peak amplitude.
        return std::sqrt (2.0 * sumSquares / tail);
    }

    // Magnitudes of the digital (bilinear, prewarped) fourth-order
    // Linkwitz-Riley low- and high-pass: 1/(1 + r^4) and r^4/(1 + r^4).
    double warpedRatio4 (double f, double fc)
    {
        // Returns r^4, the prewarped frequency ratio to the fourth power.
        return std::pow (std::tan (pi * f / rate) / std::tan (pi * fc / rate), 4.0);
    }

    // Gain reduction in dB for an overshoot above threshold: 0 below the knee, overshoot × slope
    // above it, a quadratic between; example: overshoot 2, knee 10, slope 0.8 gives 0.8 × 49 / 20
    // = 1.96 dB.
    double softKnee (double overshoot, double knee, double slope)
    {
        if (2.0 * overshoot < -knee)
            return 0.0;
        if (2.0 * overshoot > knee)
            return overshoot * slope;
        return slope * std::pow (overshoot + knee / 2.0, 2.0) / (2.0 * knee);
    }

    // Counts calls to the bypass and processing paths and otherwise behaves as the band filter it
    // wraps.
    struct CountingLR : LinkwitzRiley4th
    {
        void processBypassed (RTContext& c) override
        {
            ++bypassCalls;
            LinkwitzRiley4th::processBypassed (c);
        }
        void process (RTContext& c) override
        {
            ++processCalls;
            LinkwitzRiley4th::process (c);
        }
        void process (RTContextNonReplacing& c) override
        {
            ++processCalls;
            LinkwitzRiley4th::process (c);
        }
        int bypassCalls = 0, processCalls = 0;
    };

    // Replaces the band filters by counting ones with the same settings.
    std::vector<CountingLR*> instrument (MultibandCompressor& mb)
    {
        std::vector<CountingLR*> counters;
        for (auto& pair : mb.bands)
            for (auto& f : pair)
            {
                // Each counter copies the band type, cut-off and bypass state of the filter it
                // replaces.
                auto c = std::make_unique<CountingLR>();
                c->isHighPass = f->isHighPass;
                c->applyFilterType();
                c->setParameter (0, f->cutoff);
                c->setBypassed (f->isBypassed());
                counters.push_back (c.get());
                // The compressor takes ownership of the counter; the raw pointers returned stay
                // usable while it lives.
                f = std::move (c);
            }
        return counters;
    }
}

TEST (MultibandDeEsser, HighToneIsReducedPerTheCurveAndLowTonePasses)
{
    const float amp = 0.5f;
    {
        Fixture fx;
        MultibandCompressor mb;
        productSetup (mb);
        // Band magnitudes at 6 kHz for the 2000 Hz split: hp = r^4/(1 + r^4) and lp = 1/(1 + r^4).
        const double hp = warpedRatio4 (6000.0, 2000.0) / (1.0 + warpedRatio4 (6000.0, 2000.0));
        const double lp = 1.0 / (1.0 + warpedRatio4 (6000.0, 2000.0));
        // Block RMS of the high band (a 6 kHz tone has whole periods in a block).
        const double bandLevel = 20.0 * std::log10 (amp * hp / std::sqrt (2.0));
        const double reduction = softKnee (bandLevel + 35.0, 10.0, 0.8);
        // The reduction must lie well above the 10 dB knee, so the slope part of the curve is what
        // gets tested.
        ASSERT_GT (reduction, 15.0);
        // The two bands are in phase, so their amplitudes add: the low band passes and the high
        // band is lowered by the reduction.
        const double expected = amp * (lp + hp * std::pow (10.0, -reduction / 20.0));
        const double measured = runTone (mb, fx.pool, 6000.0, amp, 3.0);
        EXPECT_NEAR (measured / expected, 1.0, 0.01) << "measured " << measured << " expected " << expected;
        // The compressor's envelope holds the reduction in dB.
        EXPECT_NEAR (mb.getBandCompressor (1)->envelope, reduction, 0.05);
    }
    {
        Fixture fx;
        MultibandCompressor mb;
        productSetup (mb);
        // A 500 Hz tone lies below the crossover, leaves the high-band compressor idle and passes
        // within 0.3 %.
        const double measured = runTone (mb, fx.pool, 500.0, amp, 1.0);
        EXPECT_NEAR (measured, amp, amp * 0.003);
        EXPECT_NEAR (mb.getBandCompressor (1)->envelope, 0.0, 1e-3);
    }
}

TEST (MultibandDeEsser, UncompressedBandsSumToTheInputMagnitude)
{
    for (double f : { 100.0, 1000.0, 2000.0, 3000.0, 10000.0 })
    {
        Fixture fx;
        MultibandCompressor mb;
        productSetup (mb);
        // With both compressors bypassed the bands sum to an all-pass, so every tone keeps its 0.5
        // amplitude.
        mb.setBandCompressorBypassed (1, true);
        EXPECT_NEAR (runTone (mb, fx.pool, f, 0.5f, 0.5), 0.5, 0.5 * 0.003) << f;
    }
}

TEST (MultibandSetup, LayoutParametersAndCrossover)
{
    MultibandCompressor mb;
    // No parameters before setupBands; afterwards three per band.
    EXPECT_EQ (mb.getNumParameters(), 0);
    mb.setupBands();
    ASSERT_EQ (mb.numBands, 2);
    EXPECT_EQ (mb.getNumParameters(), 6);
    ASSERT_EQ (mb.crossovers.size(), 1u);
    EXPECT_EQ (mb.crossovers[0], 200.0f);
    // Band 0 runs from a bypassed 1 Hz high-pass to a 200 Hz low-pass, and band 1 from a 200 Hz
    // high-pass to a bypassed 3000 Hz low-pass.
    EXPECT_TRUE (mb.bands[0][0]->isHighPass);
    EXPECT_FALSE (mb.bands[0][1]->isHighPass);
    EXPECT_EQ (mb.bands[0][0]->cutoff, 1.0f);
    EXPECT_EQ (mb.bands[0][1]->cutoff, 200.0f);
    EXPECT_EQ (mb.bands[1][0]->cutoff, 200.0f);
    EXPECT_EQ (mb.bands[1][1]->cutoff, 3000.0f);
    EXPECT_TRUE (mb.bands[0][0]->isBypassed());
    EXPECT_TRUE (mb.bands[1][1]->isBypassed());
    EXPECT_FALSE (mb.bands[0][1]->isBypassed());
    for (int b = 0; b < 2; ++b)
    {
        auto* c = mb.getBandCompressor (b);
        ASSERT_NE (c, nullptr);
        // Defaults for each compressor's seven parameters, read by index.
        const float expected[] = { 0.0f, 0.3f, 0.001f, 0.003f, 2.0f, 0.0f, 0.0f };
        for (int i = 0; i < 7; ++i)
            EXPECT_FLOAT_EQ (c->getParameter (i), expected[i]);
        EXPECT_EQ (c->mode, 1);
    }
    EXPECT_EQ (mb.getBandCompressor (2), nullptr);

    mb.setParameter (0, 5.0f);
    // The stage-level setParameter leaves index 0 at 0.
    EXPECT_EQ (mb.getParameter (0), 0.0f);
    mb.setBandThreshold (1, -20.0f);
    EXPECT_EQ (mb.getBandCompressor (1)->getParameter (0), -20.0f);

    prepareStage (mb, { rate, 512, 2 });
    mb.setCrossover (2000.0f);
    EXPECT_EQ (mb.bands[0][1]->cutoff, 2000.0f);
    EXPECT_EQ (mb.bands[1][0]->cutoff, 2000.0f);
    EXPECT_EQ (mb.bands[0][1]->mode, LinkwitzRiley::Process);
    EXPECT_EQ (mb.bands[1][0]->mode, LinkwitzRiley::Process);
    // The crossovers list keeps its 200 Hz, although both filters at the split moved to 2000 Hz.
    EXPECT_EQ (mb.crossovers[0], 200.0f);

    MultibandCompressor slow;
    slow.setupBands();
    // At a rate of 3000 Hz a 2000 Hz split lies past half the rate: the low-pass passes and the
    // high-pass goes silent.
    prepareStage (slow, { 3000.0, 512, 2 });
    slow.setCrossover (2000.0f);
    EXPECT_EQ (slow.bands[0][1]->mode, LinkwitzRiley::PassThrough);
    EXPECT_EQ (slow.bands[1][0]->mode, LinkwitzRiley::Silence);
}

TEST (MultibandSetup, WithoutBandsTheOutputIsSilent)
{
    Fixture fx;
    MultibandCompressor mb;
    // Without setupBands there are no bands, and both paths must write silence.
    prepareStage (mb, { rate, 512, 2 });
    juce::AudioBuffer<float> b (2, 64);
    for (int i = 0; i < 64; ++i)
        b.setSample (0, i, 0.5f), b.setSample (1, i, -0.5f);
    juce::dsp::AudioBlock<float> block (b);
    processBlockWithMix (mb, block, &fx.pool);
    EXPECT_EQ (b.getMagnitude (0, 64), 0.0f);

    juce::AudioBuffer<float> in (2, 64), out (2, 64);
    in.copyFrom (0, 0, b, 0, 0, 64);
    for (int i = 0; i < 64; ++i)
        in.setSample (0, i, 0.5f), out.setSample (1, i, 3.0f);
    juce::dsp::AudioBlock<float> inBlock (in), outBlock (out);
    processNonReplacingWithMix (mb, inBlock, outBlock, &fx.pool);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
}

TEST (MultibandSetup, BypassRunsOnlyTheFilterBypassPaths)
{
    Fixture fx;
    MultibandCompressor mb;
    productSetup (mb);
    // The counters are put in after productSetup, so prepare and the crossover are run again on
    // them.
    auto counters = instrument (mb);
    prepareStage (mb, { rate, 512, 2 });
    mb.setCrossover (2000.0f);

    // Give the filters and compressors some state.
    runTone (mb, fx.pool, 6000.0, 0.5f, 0.1);
    const float envelope = mb.getBandCompressor (1)->envelope;
    // A non-zero s1 shows the crossover holds state from the tone before bypass.
    ASSERT_NE (counters[1]->filter.s1, std::vector<float> (2, 0.0f));
    for (auto* c : counters)
        c->bypassCalls = c->processCalls = 0;

    mb.setBypassed (true);
    juce::AudioBuffer<float> b (2, 512);
    for (int i = 0; i < 512; ++i)
        b.setSample (0, i, 0.25f), b.setSample (1, i, -0.25f);
    juce::dsp::AudioBlock<float> block (b);
    RTContext ctx (block, &fx.pool);
    processWithMix (mb, ctx);

    EXPECT_EQ (b.getSample (0, 511), 0.25f);
    EXPECT_EQ (b.getSample (1, 0), -0.25f);
    for (auto* c : counters)
    {
        // Each filter takes its bypass path exactly once and never its processing path.
        EXPECT_EQ (c->bypassCalls, 1);
        EXPECT_EQ (c->processCalls, 0);
    }
    // The compressors keep their envelopes (a gain, not a sound); the
    // crossovers hold nothing of the tone any more.
    EXPECT_EQ (mb.getBandCompressor (1)->envelope, envelope);
    for (auto* c : counters)
        for (const auto* s : { &c->filter.s1, &c->filter.s2, &c->filter.s3, &c->filter.s4 })
            EXPECT_EQ (*s, std::vector<float> (2, 0.0f));
    // Every scratch buffer is back in the pool after the block.
    EXPECT_EQ (fx.pool.countFree(), fx.pool.getNumBuffers());
}

TEST (MultibandProcessing, NonReplacingAndLongBlocksMatchTheReplacingPath)
{
    // The same noise through three identically set stages: in place in
    // 512-sample blocks, non-replacing into a larger output, and in place in
    // 1024-sample blocks that are longer than the pool's buffers.
    Fixture fx;
    MultibandCompressor a, b, c;
    productSetup (a);
    productSetup (b);
    productSetup (c);
    juce::Random random (7);
    const int total = 4096;
    juce::AudioBuffer<float> input (2, total);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            input.setSample (ch, i, random.nextFloat() - 0.5f);

    juce::AudioBuffer<float> outA (input), outC (input);
    // outB has a third channel and 16 extra samples; channel 2 is filled with 9 to catch writes
    // past the block.
    juce::AudioBuffer<float> outB (3, total + 16);
    outB.clear();
    for (int i = 0; i < total + 16; ++i)
        outB.setSample (2, i, 9.0f);

    for (int pos = 0; pos < total; pos += 512)
    {
        juce::dsp::AudioBlock<float> blockA (outA);
        auto subA = blockA.getSubBlock ((size_t) pos, 512);
        processBlockWithMix (a, subA, &fx.pool);

        juce::dsp::AudioBlock<float> inBlock (input);
        juce::dsp::AudioBlock<float> outBlock (outB);
        auto subIn = inBlock.getSubBlock ((size_t) pos, 512);
        auto subOut = outBlock.getSubBlock ((size_t) pos, 512);
        processNonReplacingWithMix (b, subIn, subOut, &fx.pool);
    }
    // Blocks of 1024 samples are twice the pool's 512-sample buffers.
    for (int pos = 0; pos < total; pos += 1024)
    {
        juce::dsp::AudioBlock<float> blockC (outC);
        auto subC = blockC.getSubBlock ((size_t) pos, 1024);
        processBlockWithMix (c, subC, &fx.pool);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
        {
            ASSERT_NEAR (outB.getSample (ch, i), outA.getSample (ch, i), 1e-6) << ch << " " << i;
            ASSERT_NEAR (outC.getSample (ch, i), outA.getSample (ch, i), 1e-6) << ch << " " << i;
        }
    // The third output channel has no input channel: cleared, never overrun.
    EXPECT_EQ (outB.getSample (2, 0), 0.0f);
    // The sample past total stays 9: nothing was written beyond the block.
    EXPECT_EQ (outB.getSample (2, total + 8), 9.0f);
    EXPECT_EQ (fx.pool.countFree(), fx.pool.getNumBuffers());
}

// The De-Ess macro moves band 1's threshold and the stage's bypass flag from a
// parameter thread while blocks run.
TEST (ConcurrentMultibandSettings, ThresholdAndBypassChangesDuringProcessing)
{
    Fixture fx;
    MultibandCompressor mb;
    productSetup (mb);
    std::atomic<bool> stop { false };
    // Runs until stop: thresholds cycle from -50 to -11 dB and the stage is bypassed on every
    // third pass.
    std::thread writer ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            mb.setBandThreshold (1, -50.0f + (float) (i % 40));
            mb.setBypassed (i % 3 == 0);
        }
    });
    juce::AudioBuffer<float> b (2, blockSize);
    bool finite = true;
    for (int n = 0; n < 300; ++n)
    {
        for (int i = 0; i < blockSize; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, (float) (0.5 * std::sin (2.0 * pi * 6000.0 * (n * blockSize + i) / rate)));
        juce::dsp::AudioBlock<float> block (b);
        RTContext ctx (block, &fx.pool);
        processWithMix (mb, ctx);
        // Two sample points per block: they must stay finite and within 0.6, the 0.5 input plus a
        // margin.
        finite = finite && std::isfinite (b.getSample (0, 100)) && std::abs (b.getSample (1, 200)) <= 0.6f;
    }
    stop = true;
    writer.join();
    EXPECT_TRUE (finite);
    EXPECT_EQ (fx.pool.countFree(), fx.pool.getNumBuffers());
}

} // namespace multiband_compressor_test
} // namespace
