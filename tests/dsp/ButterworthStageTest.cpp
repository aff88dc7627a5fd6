/*
 * Checks the Butterworth stages, immediate (`RTButterworth_<0>`) and ramped (`RTButterworth_<1>`),
 * by driving them through the FilterTest helpers and inspecting either the audio or the design
 * returned by `getDesign()`. Each test builds a stage, gives it settings and prepares it with a
 * sample rate and channel count, though some tests swap those two steps. It then runs blocks and
 * compares results with a reference table, with a twin stage, or with exact expected values. Order
 * matters: settings given before preparing, or while nothing is designed yet, take effect at once.
 * On the ramped stage, settings given afterwards glide there in steps.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <atomic>
#include <memory>
#include <thread>
#include "dsp/Butterworth.h"
#include "tests/dsp/ButterworthTestSupport.h"
#include "tests/dsp/reference/ButterworthReference.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace butterworth_stage_test
{

namespace
{
    // Hands back either variant behind the `FX` base, so a test can loop over both. Callers that
    // need variant-only members must cast back to the type chosen here.
    std::unique_ptr<FX> makeStage (int type, bool ramped)
    {
        if (ramped)
            return std::make_unique<RTButterworth_<1>> (type);
        return std::make_unique<RTButterworth_<0>> (type);
    }

    // Passes all four reference fields as floats. Both variants are set up through this one call
    // so their outputs can be compared sample for sample.
    void setUp (FX& stage, const ButterworthReference::Case& c)
    {
        stage.set ((float) c.frequency, (float) c.order, (float) c.width, (float) c.gainDb);
    }

    std::vector<float> constant (size_t n, float v) { return std::vector<float> (n, v); }
}

// What a listener hears: the impulse response of the running stage, measured at
// the reference points of an independent scipy realisation.
TEST (ButterworthStageResponse, MatchesScipyReference)
{
    // 65536 samples. The tail check below requires the response to fall under 1e-8 of its peak
    // before the last 4096 of them.
    constexpr size_t length = 1 << 16;
    for (const auto& c : ButterworthReference::cases)
    {
        // Settings given before preparing take effect at once, with no glide.
        RTButterworth_<0> stage (c.type);
        setUp (stage, c);
        FilterTest::prepare (stage, ButterworthReference::sampleRate, 1);
        // Immediate stage in 512-sample blocks. The ramped stage below uses 64-sample blocks, so
        // the exact equality also shows that block size changes nothing at rest.
        auto h = FilterTest::runMono (stage, FilterTest::impulse (length), 512);

        // The ramped stage at rest runs the very same filter.
        RTButterworth_<1> ramped (c.type);
        setUp (ramped, c);
        FilterTest::prepare (ramped, ButterworthReference::sampleRate, 1);
        EXPECT_EQ (FilterTest::runMono (ramped, FilterTest::impulse (length), 64), h) << c.name;

        // Drop the tail once it has died away.
        float peak = 0.0f;
        for (float v : h)
            peak = std::max (peak, std::abs (v));
        size_t used = h.size();
        // Trims trailing samples under peak × 1e-8; for example, a peak of 0.5 gives a threshold
        // of 5e-9. It stops at one sample, so `h` is never emptied.
        while (used > 1 && std::abs (h[used - 1]) < peak * 1e-8f)
            --used;
        // An assert, so the first case still ringing ends the whole test rather than measuring a
        // truncated response.
        ASSERT_LT (used, length - 4096) << c.name << ": impulse response still ringing";
        h.resize (used);

        for (int i = 0; i < c.count; ++i)
        {
            // Measures magnitude in dB from a direct DFT of the trimmed impulse response at the
            // reference frequency.
            const double got = FilterTest::db (std::abs (FilterTest::dft (h, c.hz[i], ButterworthReference::sampleRate)));
            // Reference points above -50 dB must match to 0.01 dB. Deeper stopband points only
            // need to be below -45 dB.
            if (c.db[i] > -50.0)
            {
                EXPECT_NEAR (got, c.db[i], 0.01) << c.name << " at " << c.hz[i] << " Hz";
            }
            else
            {
                EXPECT_LT (got, -45.0) << c.name << " at " << c.hz[i] << " Hz";
            }
        }
    }
}

TEST (ButterworthStageResponse, LoudShelfOnFullScaleSineIsNotClipped)
{
    // +16 dB at 120 Hz on a 0 dBFS sine: about 6.3 at the output, clean.
    RTButterBandShelf_<1> shelf;
    FilterTest::prepare (shelf, 48000.0, 2);
    shelf.set (120.0f, 3.0f, 0.8333f, 16.0f);
    std::vector<std::vector<float>> io { FilterTest::sine (96000, 120.0, 48000.0), FilterTest::sine (96000, 120.0, 48000.0, 0.5) };
    FilterTest::runInBlocks (shelf, io, 256);

    // Looks up the reference gain at 120 Hz for the case named `BandShelf3At120Plus16`. If that
    // case or point is absent, the value stays 0 and the assert below fails.
    double expectedDb = 0.0;
    for (const auto& c : ButterworthReference::cases)
        if (std::string (c.name) == "BandShelf3At120Plus16")
            for (int i = 0; i < c.count; ++i)
                if (c.hz[i] == 120.0)
                    expectedDb = c.db[i];
    ASSERT_GT (expectedDb, 15.0);
    // Fits the tone only over samples 48000 to 96000, the second second, after the start
    // transient.
    const double amp = FilterTest::toneAmplitude (io[0], 48000, 96000, 120.0, 48000.0);
    EXPECT_NEAR (FilterTest::db (amp), expectedDb, 0.01);
    // A worst-case residual under 1e-3 after removing the fitted sine means the boosted output,
    // about 6.3 in amplitude, kept its shape.
    EXPECT_LT (FilterTest::residualAfterTone (io[0], 48000, 96000, 120.0, 48000.0), 1e-3);
    // The second channel was fed at amplitude 0.5. Dividing by 0.5 must give the same gain, so
    // each channel is filtered alike.
    EXPECT_NEAR (FilterTest::db (FilterTest::toneAmplitude (io[1], 48000, 96000, 120.0, 48000.0) / 0.5), expectedDb, 0.01);

    // +20 dB of input gain into a plain high-pass: no clipping either.
    RTButterHighPass_<1> hp;
    FilterTest::prepare (hp, 48000.0, 1);
    hp.set (80.0f, 10.0f);
    // Amplitude 10 is +20 dB over full scale. At 1000 Hz, far above the 80 Hz corner, it must come
    // out at 10 within 1e-3.
    auto loud = FilterTest::runMono (hp, FilterTest::sine (96000, 1000.0, 48000.0, 10.0), 64);
    EXPECT_NEAR (FilterTest::toneAmplitude (loud, 48000, 96000, 1000.0, 48000.0), 10.0, 1e-3);
    EXPECT_LT (FilterTest::residualAfterTone (loud, 48000, 96000, 1000.0, 48000.0), 1e-3);
}

TEST (ButterworthStageResponse, FocusSweepGlidesToItsTarget)
{
    RTButterHighShelf_<1> shelf;
    FilterTest::prepare (shelf, 48000.0, 1);
    shelf.set (633.0f, 2.0f, 0.5f);
    // 512 samples of silence let the first setting settle into a design at rest, so the next `set`
    // glides from 633 Hz.
    FilterTest::runMono (shelf, constant (512, 0.0f));
    shelf.set (2816.5f, 2.0f, 13.0f);
    auto design = shelf.getDesign();
    ASSERT_TRUE (design->isRamping());
    // 2.15 octaves at 1/600 octave per step: about 1292 steps (the 12.5 dB of
    // gain take 750 of them).
    const int steps = (int) std::ceil (600.0 * std::log2 (2816.5 / 633.0));
    // Runs 1290 blocks of 8 samples, stopping 3 steps short, so the frequency is still gliding.
    // The gain glide, being shorter, has already landed on 13.
    FilterTest::runMono (shelf, constant ((size_t) (steps - 3) * 8, 0.0f), 8);
    EXPECT_TRUE (design->isRamping());
    EXPECT_EQ (design->gain, 13.0);
    // Six more 8-sample blocks cover the 3 remaining steps, so the frequency lands exactly on
    // 2816.5 and ramping stops.
    FilterTest::runMono (shelf, constant (6 * 8, 0.0f), 8);
    EXPECT_FALSE (design->isRamping());
    EXPECT_EQ (design->gain, 13.0);
    EXPECT_EQ (design->frequency, 2816.5);

    for (const auto& c : ButterworthReference::cases)
    {
        if (std::string (c.name) != "HighShelf2At2816")
            continue;
        for (int i = 0; i < c.count; ++i)
        {
            // Checks the design at rest analytically through `responseAt`, against the reference
            // case for the same target, to 1e-6 dB.
            EXPECT_NEAR (FilterTest::db (std::abs (design->responseAt (c.hz[i]))), c.db[i], 1e-6) << c.hz[i];
        }
    }
}

TEST (ButterworthStage, FreshStage)
{
    RTButterHighPass_<1> hp;
    // Before preparing, the stage reports 0 parameters but already holds defaults of 440 Hz and
    // order 6.
    EXPECT_EQ (hp.getNumParameters(), 0);
    EXPECT_EQ (hp.getEdgeMode(), EdgeMode::NotReady);
    EXPECT_EQ (hp.getParameter (0), 440.0f);
    EXPECT_EQ (hp.getParameter (1), 6.0f);
    hp.set (700.0f, 10.0f); // stored, no sample rate: nothing designed
    EXPECT_EQ (hp.getDesign(), nullptr);
    // With no design, the stage copies its input unchanged and reports that it skipped the block.
    auto out = FilterTest::runMono (hp, constant (64, 0.25f));
    EXPECT_EQ (out, constant (64, 0.25f));
    EXPECT_TRUE (hp.wasSkipped());
}

TEST (ButterworthStage, EdgeModeTable)
{
    struct Row { int type; float hz; EdgeMode mode; };
    // At 48 kHz, 24000 Hz is Nyquist. A high-pass there silences and a low-pass passes; at 0 Hz it
    // is the reverse. A band-pass at either end, or beyond Nyquist, silences. Band-stops and
    // shelves pass through at both ends. A low-pass at 23999 Hz, just inside, is processed.
    const Row rows[] = {
        { FilterType::HighPass, 24000.0f, EdgeMode::Silence },  { FilterType::LowPass, 24000.0f, EdgeMode::PassThrough },
        { FilterType::LowPass, 0.0f, EdgeMode::Silence },       { FilterType::HighPass, 0.0f, EdgeMode::PassThrough },
        { FilterType::BandPass, 0.0f, EdgeMode::Silence },      { FilterType::BandPass, 24000.0f, EdgeMode::Silence },
        { FilterType::BandPass, 30000.0f, EdgeMode::Silence },  { FilterType::BandStop, 0.0f, EdgeMode::PassThrough },
        { FilterType::BandStop, 24000.0f, EdgeMode::PassThrough }, { FilterType::LowShelf, 0.0f, EdgeMode::PassThrough },
        { FilterType::LowShelf, 24000.0f, EdgeMode::PassThrough }, { FilterType::HighShelf, -5.0f, EdgeMode::PassThrough },
        { FilterType::HighShelf, 24000.0f, EdgeMode::PassThrough }, { FilterType::BandShelf, 0.0f, EdgeMode::PassThrough },
        { FilterType::BandShelf, 25000.0f, EdgeMode::PassThrough }, { FilterType::LowPass, 23999.0f, EdgeMode::Process },
    };
    const auto input = FilterTest::noise (256);
    for (const auto& r : rows)
    {
        for (bool ramped : { false, true })
        {
            auto stage = makeStage (r.type, ramped);
            FilterTest::prepare (*stage, 48000.0, 1);
            // Uses the same four arguments for every type, including types that take fewer
            // parameters.
            stage->set (r.hz, 4.0f, 0.5f, 6.0f);
            auto& base = *stage;
            // `getEdgeMode` is reached through the concrete type, so the cast must match the
            // `ramped` flag given to `makeStage`.
            const auto mode = ramped ? static_cast<RTButterworth_<1>&> (base).getEdgeMode()
                                     : static_cast<RTButterworth_<0>&> (base).getEdgeMode();
            EXPECT_EQ (mode, r.mode) << "type " << r.type << " at " << r.hz;
            const auto out = FilterTest::runMono (*stage, input);
            if (r.mode == EdgeMode::Silence)
            {
                EXPECT_EQ (out, constant (256, 0.0f));
            }
            else if (r.mode == EdgeMode::PassThrough)
            {
                EXPECT_EQ (out, input);
            }
            else
            {
                // Process mode only requires that the output differs from the input.
                EXPECT_NE (out, input);
            }
        }
    }
}

TEST (ButterworthStage, PreparedOutOfRangeThenMovedIntoRangeDesignsAtOnce)
{
    RTButterHighPass_<1> hp;
    // Set at 0 Hz before preparing, so preparation puts the stage in pass-through rather than
    // designing it.
    hp.set (0.0f, 4.0f);
    FilterTest::prepare (hp, 48000.0, 1);
    EXPECT_EQ (hp.getEdgeMode(), EdgeMode::PassThrough);
    EXPECT_EQ (FilterTest::runMono (hp, constant (64, 1.0f)), constant (64, 1.0f));
    EXPECT_TRUE (hp.wasSkipped());

    hp.setFrequency (1000.0f);
    EXPECT_EQ (hp.getEdgeMode(), EdgeMode::Process);
    FilterTest::runMono (hp, constant (64, 0.0f));
    EXPECT_FALSE (hp.wasSkipped());
    auto d = hp.getDesign();
    EXPECT_FALSE (d->isRamping());
    // The first real design is built straight at 1000 Hz, since no earlier design exists to glide
    // from.
    EXPECT_EQ (d->frequency, 1000.0); // no glide from an old frequency
    EXPECT_EQ (d->getRampStepCount(), 0);
}

TEST (ButterworthStage, ParametersAndSetters)
{
    RTButterworth_<0> bs (FilterType::BandShelf);
    FilterTest::prepare (bs, 48000.0, 1);
    EXPECT_EQ (bs.getNumParameters(), 4);
    bs.set (180.0f, 15.0f, 0.2f, -4.0f);
    // Order 15 yields a design of 15 sections.
    EXPECT_EQ (bs.getDesign()->getNumSections(), 15);
    EXPECT_NEAR (FilterTest::db (std::abs (bs.getDesign()->responseAt (180.0))), -4.0, 0.01);
    // At 162 Hz the response sits at -2 dB, half the -4 dB set at the centre.
    EXPECT_NEAR (FilterTest::db (std::abs (bs.getDesign()->responseAt (162.0))), -2.0, 0.01);
    bs.setParameter (2, 0.4f);
    EXPECT_EQ (bs.getParameter (2), 0.4f);
    EXPECT_EQ (bs.getWidth(), 0.4f);
    bs.setParameter (3, 2.0f);
    EXPECT_EQ (bs.getParameter (3), 2.0f);
    // An index beyond the stage's parameters reads as 0.
    EXPECT_EQ (bs.getParameter (7), 0.0f);

    RTButterHighShelf_<0> hs;
    FilterTest::prepare (hs, 48000.0, 1);
    EXPECT_EQ (hs.getNumParameters(), 3);
    hs.setParameter (2, 6.0f);
    EXPECT_EQ (hs.getGain(), 6.0f);
    EXPECT_EQ (hs.getParameter (2), 6.0f);
    hs.set (1000.0f, 2.0f, -3.0f);
    EXPECT_EQ (hs.getGain(), -3.0f);
    // Just below Nyquist the high shelf has reached its full -3 dB.
    EXPECT_NEAR (FilterTest::db (std::abs (hs.getDesign()->responseAt (23999.0))), -3.0, 0.01);

    RTButterworth_<0> bp (FilterType::BandPass);
    FilterTest::prepare (bp, 48000.0, 1);
    bp.set (1000.0f, 4.0f, 0.5f);
    EXPECT_EQ (bp.getWidth(), 0.5f);
    EXPECT_EQ (bp.getNumParameters(), 3);

    RTButterLowPass_<0> lp;
    FilterTest::prepare (lp, 48000.0, 1);
    EXPECT_EQ (lp.getNumParameters(), 2);
    // The order is truncated, not rounded: 10.7 becomes 10.
    lp.setParameter (1, 10.7f);
    EXPECT_EQ (lp.getOrder(), 10);
    EXPECT_EQ (lp.getParameter (1), 10.0f);

    // An unknown type designs nothing and leaves the audio alone.
    for (bool ramped : { false, true })
    {
        // Type 9 matches no filter. The stage reports -1 parameters and passes noise through
        // untouched.
        auto odd = makeStage (9, ramped);
        FilterTest::prepare (*odd, 48000.0, 1);
        odd->set (1000.0f, 4.0f);
        EXPECT_EQ (odd->getNumParameters(), -1);
        const auto input = FilterTest::noise (64);
        EXPECT_EQ (FilterTest::runMono (*odd, input), input);
    }
}

TEST (ButterworthStage, OrderWindowDecidesWhenTheDesignIsReplaced)
{
    struct Row { float order; bool replaced; };
    // Preparing at the default order gives a design with `maxOrder` 6. Orders 3 and 6 reuse that
    // design, while 2 and 7 replace it. Either way, the order ends as the truncated value.
    for (auto r : { Row { 3.0f, false }, Row { 6.0f, false }, Row { 2.0f, true }, Row { 7.0f, true } })
    {
        RTButterLowPass_<0> lp;
        FilterTest::prepare (lp, 48000.0, 1);
        const auto before = lp.getDesign();
        ASSERT_EQ (before->maxOrder, 6);
        lp.setParameter (1, r.order);
        EXPECT_EQ (lp.getDesign() != before, r.replaced) << r.order;
        EXPECT_EQ (lp.getDesign()->order, (double) (int) r.order);
    }

    // Orders outside the stage's range are clamped, never out of bounds.
    RTButterHighPass_<1> hp;
    FilterTest::prepare (hp, 48000.0, 1);
    // A negative order clamps to 1, a huge one clamps to `maxStageOrder`, and NaN clamps to 1.
    hp.set (100.0f, -4.0f);
    EXPECT_EQ (hp.getOrder(), 1);
    hp.set (100.0f, 1.0e9f);
    EXPECT_EQ (hp.getOrder(), RTButterworth_<1>::maxStageOrder);
    hp.set (100.0f, std::nanf (""));
    EXPECT_EQ (hp.getOrder(), 1);
    // Runs noise through the NaN-clamped stage to show it still processes.
    FilterTest::runMono (hp, FilterTest::noise (512));
}

TEST (ButterworthStage, SetFrequencyWithTheSameValueDoesNothing)
{
    // Counts `onParameterChange` calls so the test can see whether a setter armed a change.
    struct Hooked : RTButterworth_<1>
    {
        Hooked() : RTButterworth_<1> (FilterType::BandShelf) {}
        void onParameterChange (float) override { ++calls; }
        int calls = 0;
    } s;
    FilterTest::prepare (s, 48000.0, 1);
    s.set (180.0f, 15.0f, 0.2f, -4.0f);
    FilterTest::runMono (s, constant (64, 0.0f));
    const int before = s.calls;
    // Repeating the current frequency arms nothing and starts no ramp.
    s.setFrequency (180.0f);
    EXPECT_EQ (s.calls, before);
    EXPECT_FALSE (s.getDesign()->isRamping());
    s.setGain (-4.0f); // same gain: still arms, and the ramp ends at the next step
    EXPECT_EQ (s.calls, before + 1);
    EXPECT_TRUE (s.getDesign()->isRamping());
    // A single 8-sample block completes the one-step ramp.
    FilterTest::runMono (s, constant (8, 0.0f), 8);
    EXPECT_FALSE (s.getDesign()->isRamping());
}

TEST (ButterworthStage, ImmediateOutputIndependentOfBlockSize)
{
    const auto input = FilterTest::noise (6000);
    std::vector<float> expected;
    // Runs a fresh stage for each block size, including 1 and the odd 7. Every output must equal
    // the first run sample for sample.
    for (size_t bs : { 512, 1, 7, 64 })
    {
        RTButterHighPass_<0> hp;
        FilterTest::prepare (hp, 48000.0, 1);
        hp.set (70.0f, 10.0f);
        auto out = FilterTest::runMono (hp, input, bs);
        if (expected.empty())
            expected = out;
        else
            EXPECT_EQ (out, expected) << "block size " << bs;
    }
}

TEST (ButterworthStage, RampedStageReachesItsTargetInTheStatedSteps)
{
    for (size_t bs : { 8, 64, 512 })
    {
        RTButterHighPass_<1> hp;
        FilterTest::prepare (hp, 48000.0, 1);
        hp.set (70.0f, 10.0f);
        FilterTest::runMono (hp, constant (64, 0.0f));
        hp.setFrequency (80.0f);
        // log2(80 / 70) × 600 ≈ 115.6, so the glide takes 116 steps. 920 samples cover 115 of
        // them, in 8-sample blocks or in five 184-sample blocks. The next block of `bs` samples
        // finishes the glide.
        FilterTest::runMono (hp, constant (115 * 8, 0.0f), bs == 8 ? 8 : 8 * 23);
        EXPECT_TRUE (hp.getDesign()->isRamping()) << bs;
        FilterTest::runMono (hp, constant (bs, 0.0f), bs);
        EXPECT_FALSE (hp.getDesign()->isRamping()) << bs;
        EXPECT_EQ (hp.getDesign()->frequency, 80.0);
    }
}

TEST (ButterworthStage, ResetAndBypass)
{
    RTButterLowPass_<0> lp;
    FilterTest::prepare (lp, 48000.0, 2);
    lp.set (1000.0f, 4.0f);
    const auto step = FilterTest::runMono (lp, constant (256, 1.0f));
    auto d = lp.getDesign();
    // After a step input, the first section's output memory on channel 0 is nonzero.
    EXPECT_NE (d->getChannelStates()[0].states[0].y1, 0.0);
    // `reset` clears that memory but keeps the same design. Rerunning the step therefore
    // reproduces the first output exactly.
    lp.reset();
    EXPECT_EQ (d->getChannelStates()[0].states[0].y1, 0.0);
    EXPECT_EQ (lp.getDesign(), d); // coefficients kept
    EXPECT_EQ (FilterTest::runMono (lp, constant (256, 1.0f)), step);

    // While bypassed, input passes unchanged and the block is reported as skipped; unbypassing
    // processes again.
    lp.setBypassed (true);
    EXPECT_EQ (FilterTest::runMono (lp, constant (64, 0.5f)), constant (64, 0.5f));
    EXPECT_TRUE (lp.wasSkipped());
    lp.setBypassed (false);
    FilterTest::runMono (lp, constant (64, 0.5f));
    EXPECT_FALSE (lp.wasSkipped());
}

TEST (ButterworthStage, NonReplacingProcessing)
{
    RTButterHighPass_<0> hp;
    FilterTest::prepare (hp, 48000.0, 2);
    hp.set (500.0f, 4.0f);
    RTButterHighPass_<0> twin;
    FilterTest::prepare (twin, 48000.0, 2);
    twin.set (500.0f, 4.0f);

    const auto input = FilterTest::noise (128);
    std::vector<float> in0 = input, out0 (128, 0.0f), out1 (128, 9.0f), out2 (128, 9.0f);
    float* ins[] = { in0.data() };
    float* outs[] = { out0.data(), out1.data() };
    juce::dsp::AudioBlock<float> inBlock (ins, 1, 128), outBlock (outs, 2, 128);
    // Reads one input channel and writes two output channels. Only the first output channel is
    // written; the second keeps its fill of 9, and the input buffer is left as it was.
    processNonReplacingWithMix (hp, inBlock, outBlock, nullptr);
    EXPECT_EQ (out0, FilterTest::runMono (twin, input));
    EXPECT_EQ (out1, constant (128, 9.0f)); // beyond the input's channels: untouched
    EXPECT_EQ (in0, input);

    // Never designed (sample rate given, not prepared): the input is copied.
    RTButterHighPass_<0> unprepared;
    // The sample rate is set directly and the edge mode updated without preparing, so no design
    // exists.
    unprepared.sampleRate = 48000.0f;
    unprepared.updateEdgeMode();
    float* outs2[] = { out2.data() };
    juce::dsp::AudioBlock<float> outBlock2 (outs2, 1, 128);
    processNonReplacingWithMix (unprepared, inBlock, outBlock2, nullptr);
    EXPECT_EQ (out2, input);
}

TEST (ButterworthStage, MoreChannelsThanPreparedStayInBounds)
{
    RTButterHighPass_<1> hp;
    // Prepared for one channel but fed three: only the first channel is filtered, and the others
    // pass through untouched.
    FilterTest::prepare (hp, 48000.0, 1);
    hp.set (1000.0f, 4.0f);
    std::vector<std::vector<float>> io { constant (64, 1.0f), constant (64, 1.0f), constant (64, 1.0f) };
    FilterTest::runInBlocks (hp, io, 64);
    EXPECT_NE (io[0], constant (64, 1.0f));
    EXPECT_EQ (io[1], constant (64, 1.0f));
    EXPECT_EQ (io[2], constant (64, 1.0f));
}

// Macro moves arrive on a parameter thread while the audio thread runs the
// stage; the parameter thread only hands values over.
TEST (ConcurrentButterworthStage, MacroMovesWhileProcessing)
{
    // All three are ramped stages, prepared below for stereo blocks of 64 at 48 kHz.
    RTButterHighShelf_<1> shelf;      // the Focus shelf
    RTButterBandShelf_<1> band;       // a Clarity/Gender band shelf
    RTButterHighPass_<1> highPass;    // prepared out of range: not designed yet
    shelf.set (633.0f, 2.0f, 0.5f);
    band.set (180.0f, 15.0f, 0.2f, -4.0f);
    highPass.set (0.0f, 10.0f);
    for (FX* s : std::initializer_list<FX*> { &shelf, &band, &highPass })
        FilterTest::prepare (*s, 48000.0, 2, 64);
    // A design object exists for the high-pass at 0 Hz, but it holds no designed filter.
    ASSERT_FALSE (highPass.getDesign()->isDesigned());

    std::atomic<bool> done { false };
    std::thread parameters ([&]
    {
        for (int i = 0; i < 400; ++i)
        {
            // `x` cycles through 0, 0.1, …, 1.0. At 1.0 the shelf goes to 2816.5 Hz and +13 dB,
            // the same target as the focus sweep test.
            const float x = (float) (i % 11) / 10.0f;
            shelf.set (633.0f + 4367.0f * x * 0.5f, 2.0f, 6.0f + 14.0f * x * 0.5f);
            band.setGain (-15.0f * x);
            band.setFrequency ((i & 1) != 0 ? 150.0f : 180.0f);
            highPass.setFrequency ((i & 1) != 0 ? 80.0f : 70.0f);
            if ((i & 15) == 0)
                std::this_thread::yield();
        }
        // Final values, given after the loop. These are the values checked once the glides have
        // finished.
        shelf.set (2000.0f, 2.0f, 9.0f);
        band.setGain (-7.0f);
        band.setFrequency (180.0f);
        highPass.setFrequency (80.0f);
        done.store (true);
    });

    const std::vector<std::vector<float>> input { FilterTest::noise (64, 3), FilterTest::noise (64, 4) };
    // Each round feeds every stage one 64-sample stereo block copied from the same noise. Channel
    // 0 must stay finite and under 20 in magnitude.
    auto runAll = [&]
    {
        for (FX* s : std::initializer_list<FX*> { &shelf, &band, &highPass })
        {
            auto io = input;
            FilterTest::runInBlocks (*s, io, 64);
            for (float v : io[0])
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 20.0f);
        }
    };
    // Processing runs concurrently with the parameter thread until it signals completion.
    while (! done.load())
        runAll();
    parameters.join();

    // Let every glide finish, then check where each filter ended up.
    for (int i = 0; i < 400; ++i)
        runAll();
    // By this point, 400 extra rounds have given each stage 25600 more samples, at least 256 times
    // the 116-step glide above.
    EXPECT_EQ (shelf.getDesign()->frequency, 2000.0);
    EXPECT_EQ (shelf.getDesign()->gain, 9.0);
    EXPECT_EQ (band.getDesign()->gain, -7.0);
    EXPECT_EQ (band.getDesign()->frequency, 180.0);
    EXPECT_EQ (highPass.getDesign()->frequency, 80.0);
    EXPECT_FALSE (band.getDesign()->isRamping());
}

} // namespace butterworth_stage_test
} // namespace
