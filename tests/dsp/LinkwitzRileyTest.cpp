/*
 * Checks LinkwitzRiley4th, one band of a fourth-order crossover, against its closed-form
 * magnitude, against juce::dsp::LinkwitzRileyFilter sample for sample, and through the modes it
 * picks from its cut-off: Silence, PassThrough, Process and NotReady before it is prepared.
 * makeBand sets the band type, calls applyFilterType, then set, then prepare, in that order. Later
 * tests reach into the filter's s1 to s4 state vectors to check sanitiseState, reset and the
 * clearing done by silent and passing blocks, with stateClean letting a second reset in a row skip
 * its work.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "dsp/LinkwitzRiley.h"
#include "tests/dsp/ButterworthTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace linkwitz_riley_test
{

namespace
{
    // The caller owns the returned filter and wraps it in a unique_ptr; a rate of 0 or less leaves
    // it unprepared.
    LinkwitzRiley4th* makeBand (bool highPass, float cutoff, double sampleRate = 48000.0, int channels = 1)
    {
        auto* f = new LinkwitzRiley4th();
        f->isHighPass = highPass;
        f->applyFilterType();
        f->set (cutoff);
        if (sampleRate > 0.0)
            FilterTest::prepare (*f, sampleRate, channels);
        return f;
    }

    std::vector<float> constant (size_t n, float v) { return std::vector<float> (n, v); }

    // Closed form of a fourth-order Linkwitz-Riley band: a squared second-order
    // Butterworth, with the cut-off prewarped as the bilinear transform does.
    double closedFormDb (bool highPass, double cutoff, double hz, double sampleRate)
    {
        // Example: at hz equal to the cut-off the ratio is 1, so the result is 20·log10(1/2) =
        // -6.02 dB.
        const double ratio = std::tan (FilterTest::pi * hz / sampleRate) / std::tan (FilterTest::pi * cutoff / sampleRate);
        // The high-pass mirrors the low-pass on the warped frequency axis by taking 1/ratio.
        const double l = highPass ? 1.0 / ratio : ratio;
        // A Butterworth's squared magnitude is 1/(1 + l^4), and squaring the filter turns that
        // into the Linkwitz-Riley amplitude.
        return 20.0 * std::log10 (1.0 / (1.0 + l * l * l * l));
    }
}

TEST (LinkwitzRiley, BandsMatchTheClosedFormAndCrossAtMinus6dB)
{
    constexpr double sr = 48000.0;
    for (float cutoff : { 200.0f, 2000.0f, 9000.0f })
    {
        std::unique_ptr<LinkwitzRiley4th> lp (makeBand (false, cutoff)), hp (makeBand (true, cutoff));
        // An impulse of 32768 samples is long enough for the 200 Hz band to decay before the DFT
        // is taken.
        const auto hl = FilterTest::runMono (*lp, FilterTest::impulse (1 << 15));
        const auto hh = FilterTest::runMono (*hp, FilterTest::impulse (1 << 15));
        for (double hz = 20.0; hz < 23000.0; hz *= 1.13)
        {
            const double refL = closedFormDb (false, cutoff, hz, sr), refH = closedFormDb (true, cutoff, hz, sr);
            // Only levels above -60 dB are compared, where float rounding stays well under 0.01
            // dB.
            if (refL > -60.0)
            {
                EXPECT_NEAR (FilterTest::db (std::abs (FilterTest::dft (hl, hz, sr))), refL, 0.01) << cutoff << " " << hz;
            }
            if (refH > -60.0)
            {
                EXPECT_NEAR (FilterTest::db (std::abs (FilterTest::dft (hh, hz, sr))), refH, 0.01) << cutoff << " " << hz;
            }
        }
        // -6.0206 dB is 20·log10(0.5): each band carries half the amplitude at the cut-off.
        EXPECT_NEAR (FilterTest::db (std::abs (FilterTest::dft (hl, cutoff, sr))), -6.0206, 0.01);
        EXPECT_NEAR (FilterTest::db (std::abs (FilterTest::dft (hh, cutoff, sr))), -6.0206, 0.01);

        // 24 dB per octave well inside the stop bands.
        if (cutoff * 16 < 4000.0f)
        {
            const double a = FilterTest::db (std::abs (FilterTest::dft (hl, cutoff * 8.0, sr)));
            const double b = FilterTest::db (std::abs (FilterTest::dft (hl, cutoff * 16.0, sr)));
            EXPECT_NEAR (a - b, 24.0, 0.5);
        }
        if (cutoff / 16 > 5.0f)
        {
            const double a = FilterTest::db (std::abs (FilterTest::dft (hh, cutoff / 8.0, sr)));
            const double b = FilterTest::db (std::abs (FilterTest::dft (hh, cutoff / 16.0, sr)));
            EXPECT_NEAR (a - b, 24.0, 0.5);
        }

        // The two bands add up to an all-pass.
        std::vector<float> sum (hl.size());
        // Linkwitz-Riley bands are in phase, so their sum is an all-pass: 0 dB at every frequency.
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] = hl[i] + hh[i];
        for (double hz = 20.0; hz < 23000.0; hz *= 1.05)
            EXPECT_NEAR (FilterTest::db (std::abs (FilterTest::dft (sum, hz, sr))), 0.0, 0.01) << cutoff << " " << hz;
    }
}

TEST (LinkwitzRiley, SoundsLikeTheFrameworkFilter)
{
    // Stereo, and three channels (a pair, then one on its own).
    for (size_t channels : { 2u, 3u })
        for (bool highPass : { false, true })
        {
            std::unique_ptr<LinkwitzRiley4th> ours (makeBand (highPass, 2000.0f, 44100.0, (int) channels));
            juce::dsp::LinkwitzRileyFilter<float> theirs;
            theirs.setType (highPass ? juce::dsp::LinkwitzRileyFilterType::highpass : juce::dsp::LinkwitzRileyFilterType::lowpass);
            theirs.prepare ({ 44100.0, 512, (juce::uint32) channels });
            theirs.setCutoffFrequency (2000.0f);

            std::vector<std::vector<float>> a;
            for (size_t c = 0; c < channels; ++c)
                a.push_back (FilterTest::noise (4096, (uint32_t) c + 1));
            auto b = a;
            // Ours runs in 256-sample blocks and the framework's in one 4096-sample block; exact
            // equality means the splitting changes nothing.
            FilterTest::runInBlocks (*ours, a, 256);
            std::vector<float*> ptrs;
            for (auto& v : b)
                ptrs.push_back (v.data());
            juce::dsp::AudioBlock<float> block (ptrs.data(), channels, 4096);
            theirs.process (juce::dsp::ProcessContextReplacing<float> (block));
            EXPECT_EQ (a, b) << channels << " channels";
        }
}

TEST (LinkwitzRiley, CutoffRuleModes)
{
    struct Row { bool highPass; float cutoff; int mode; };
    // A cut-off at or below 0 Hz silences a low-pass and passes a high-pass; beyond half the rate
    // it is the other way round; exactly at 24 kHz still processes; NaN passes a high-pass.
    const Row rows[] = {
        { false, 0.0f, LinkwitzRiley::Silence },      { true, 0.0f, LinkwitzRiley::PassThrough },
        { false, -10.0f, LinkwitzRiley::Silence },    { true, -10.0f, LinkwitzRiley::PassThrough },
        { false, 30000.0f, LinkwitzRiley::PassThrough }, { true, 30000.0f, LinkwitzRiley::Silence },
        { false, 24000.0f, LinkwitzRiley::Process },  { true, 24000.0f, LinkwitzRiley::Process },
        { false, 2000.0f, LinkwitzRiley::Process },   { true, std::nanf (""), LinkwitzRiley::PassThrough },
    };
    const auto input = FilterTest::noise (512);
    for (const auto& r : rows)
    {
        std::unique_ptr<LinkwitzRiley4th> f (makeBand (r.highPass, r.cutoff));
        EXPECT_EQ (f->mode, r.mode) << r.highPass << " " << r.cutoff;
        const auto out = FilterTest::runMono (*f, input, 128);
        if (r.mode == LinkwitzRiley::Silence)
        {
            EXPECT_EQ (out, constant (512, 0.0f));
        }
        else if (r.mode == LinkwitzRiley::PassThrough)
        {
            EXPECT_EQ (out, input);
        }
        else
        {
            EXPECT_NE (out, input);
            for (float v : out)
                ASSERT_TRUE (std::isfinite (v));
        }

        // The non-replacing path gives the same result.
        std::unique_ptr<LinkwitzRiley4th> g (makeBand (r.highPass, r.cutoff));
        // The output is filled with 7 first, so any sample the non-replacing path skipped would
        // show.
        std::vector<float> in = input, outNR (512, 7.0f);
        float* pi[] = { in.data() };
        float* po[] = { outNR.data() };
        juce::dsp::AudioBlock<float> inBlock (pi, 1, 512), outBlock (po, 1, 512);
        // Processed without a scratch pool, and compared with the replacing path of a fresh band
        // run in one 512-sample block.
        processNonReplacingWithMix (*g, inBlock, outBlock, nullptr);
        EXPECT_EQ (outNR, FilterTest::runMono (*std::unique_ptr<LinkwitzRiley4th> (makeBand (r.highPass, r.cutoff)), input, 512));
    }
}

TEST (LinkwitzRiley, BeforePrepareAndWithoutRate)
{
    LinkwitzRiley4th f;
    // Before prepare the band is NotReady, holds a cut-off of 440 Hz and passes its input
    // unchanged.
    EXPECT_EQ (f.mode, LinkwitzRiley::NotReady);
    EXPECT_EQ (f.cutoff, 440.0f);
    EXPECT_EQ (f.getNumParameters(), 1);
    const auto input = FilterTest::noise (64);
    EXPECT_EQ (FilterTest::runMono (f, input), input);

    f.set (1000.0f); // no rate yet: stored, mode unchanged
    EXPECT_EQ (f.cutoff, 1000.0f);
    // getParameter returns the cut-off whatever the index, here 5.
    EXPECT_EQ (f.getParameter (5), 1000.0f);
    EXPECT_EQ (f.mode, LinkwitzRiley::NotReady);
    // Only index 0 writes the cut-off.
    f.setParameter (1, 50.0f); // other indices are ignored
    EXPECT_EQ (f.cutoff, 1000.0f);
    FilterTest::prepare (f, 48000.0, 1);
    EXPECT_EQ (f.mode, LinkwitzRiley::Process);
    // The stored cut-off reaches the inner filter at prepare time.
    EXPECT_NEAR (f.filter.getCutoffFrequency(), 1000.0f, 1e-3);
}

TEST (LinkwitzRiley, StateIsSanitisedAndResetOnce)
{
    std::unique_ptr<LinkwitzRiley4th> f (makeBand (false, 1000.0f, 48000.0, 2));
    FilterTest::runMono (*f, FilterTest::noise (64));
    EXPECT_FALSE (f->stateClean);
    // Planted values: one too large, one NaN, one too negative.
    f->filter.s1[0] = 5000.0f;
    f->filter.s2[0] = std::numeric_limits<float>::quiet_NaN();
    f->filter.s3[1] = -5000.0f;
    f->sanitiseState();
    // sanitiseState clamps each state to ±1000 and turns NaN into 0.
    EXPECT_EQ (f->filter.s1[0], 1000.0f);
    EXPECT_EQ (f->filter.s2[0], 0.0f);
    EXPECT_EQ (f->filter.s3[1], -1000.0f);

    // A NaN input poisons its own block only.
    auto x = constant (64, 0.25f);
    // The next clean block must come out finite: the NaN is not carried on in the state.
    x[10] = std::numeric_limits<float>::quiet_NaN();
    FilterTest::runMono (*f, x);
    for (float v : FilterTest::runMono (*f, constant (64, 0.25f)))
        EXPECT_TRUE (std::isfinite (v));

    // Loud but valid audio (+20 dB) keeps its states well inside the bound.
    std::unique_ptr<LinkwitzRiley4th> low (makeBand (true, 20.0f));
    const auto out = FilterTest::runMono (*low, FilterTest::sine (48000, 1000.0, 48000.0, 10.0));
    EXPECT_NEAR (FilterTest::toneAmplitude (out, 24000, 48000, 1000.0, 48000.0), 10.0, 1e-3);

    f->reset();
    EXPECT_TRUE (f->stateClean);
    EXPECT_EQ (f->filter.s1[0], 0.0f);
    // A second reset in a row does nothing, as stateClean is still set, so the planted 0.5
    // survives.
    f->filter.s1[0] = 0.5f; // a second reset in a row does no work
    f->reset();
    EXPECT_EQ (f->filter.s1[0], 0.5f);
}

TEST (LinkwitzRiley, SilentAndPassingBlocksClearTheStateOnce)
{
    std::unique_ptr<LinkwitzRiley4th> f (makeBand (false, 1000.0f));
    FilterTest::runMono (*f, constant (64, 1.0f));
    f->set (0.0f);
    EXPECT_EQ (f->mode, LinkwitzRiley::Silence);
    // In Silence mode the block is zeroed, the state cleared and stateClean set.
    EXPECT_EQ (FilterTest::runMono (*f, constant (64, 1.0f)), constant (64, 0.0f));
    EXPECT_TRUE (f->stateClean);
    EXPECT_EQ (f->filter.s2[0], 0.0f);
    f->set (1000.0f);
    // Starts again from rest: same as a fresh filter.
    std::unique_ptr<LinkwitzRiley4th> fresh (makeBand (false, 1000.0f));
    // Back at 1000 Hz, the band's output matches a fresh band's from the first sample.
    EXPECT_EQ (FilterTest::runMono (*f, constant (64, 1.0f)), FilterTest::runMono (*fresh, constant (64, 1.0f)));
}

TEST (LinkwitzRiley, MoreChannelsThanPreparedStayInBounds)
{
    std::unique_ptr<LinkwitzRiley4th> f (makeBand (true, 1000.0f, 48000.0, 1));
    std::vector<std::vector<float>> io { constant (64, 1.0f), constant (64, 1.0f) };
    // One prepared channel, two processed: channel 1 passes untouched and nothing is indexed past
    // the prepared state.
    FilterTest::runInBlocks (*f, io, 64);
    EXPECT_NE (io[0], constant (64, 1.0f));
    EXPECT_EQ (io[1], constant (64, 1.0f));
}

} // namespace linkwitz_riley_test
} // namespace
