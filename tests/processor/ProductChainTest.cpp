// The product chain's set-up and the macro listeners, seen on the stages of a
// prepared processor.

#include "processor/Processor.h"

#include "processor/MacroMapping.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace product_chain_test
{

namespace
{
    // Enumerators follow the order of the processor's parameter list, so each one is also the
    // index passed to getParameters() and the position in the preset's value list that
    // expectedSettings reads.
    enum Param { Power, Focus, Fat, Doubler, Reverb, Delay, Clarity, DeEss, Gender, InputGain, OutputGain };

    struct PreparedProcessor
    {
        // Sets two input and two output channels before prepareToPlay, so the chain is built for
        // the same format the host would declare.
        explicit PreparedProcessor (double rate = 48000.0, int block = 512)
        {
            processor.setPlayConfigDetails (2, 2, rate, block);
            processor.prepareToPlay (rate, block);
        }

        // The reference goes to the chain the processor holds now; after another prepareToPlay,
        // call chain() again rather than keeping an older reference.
        TimbreGlazeProcessChain& chain() { return *processor.chain; }

        // The host's path: a normalised value.
        void setHost (Param p, float normalised) { processor.getParameters()[(int) p]->setValue (normalised); }

        // The stages are only checked through the processor's chain, so every test here sees the
        // set-up that prepareToPlay produced.
        Processor processor;
    };

    // Every setting the macros write, to see that a rejected value leaves
    // all of them alone.
    std::vector<float> snapshot (TimbreGlazeProcessChain& c)
    {
        // Sixteen values. Bypass flags are turned into 1 or 0 so that one vector comparison covers
        // both the numbers and the on/off states.
        return { c.bodyCompressor().getParameter (1), c.bodyCompressor().getParameter (6),
                 c.presence().getParameter (3), c.air().getParameter (0), c.air().getParameter (2),
                 c.lowBody().getParameter (3), c.mudCut1().getParameter (3), c.mudCut2().getParameter (3),
                 c.mudCut3().getParameter (3), c.deEsser().getBandCompressor (1)->getParameter (0),
                 c.deEsser().isBypassed() ? 1.0f : 0.0f, c.doubler().mixer->getTarget(), c.plate().mixer->getTarget(),
                 c.plate().isBypassed() ? 1.0f : 0.0f, c.echo().mixer->getTarget(), c.outputStage().getParameter (5) };
    }

    // The same settings, plus the three cuts the voice switch moves and the
    // input gain, as the macro formulas give them for the processor's
    // current values.
    std::vector<float> expectedSettings (Processor& p)
    {
        // The expected values are computed from this chain's own mix scales, so they also hold
        // after a rebuild has changed them.
        auto& c = *p.chain;
        std::vector<float> values;
        // Reads plain values, not normalised ones, such as decibels for the gains. This relies on
        // forEachValue visiting the values in the same order as Param.
        p.preset->forEachValue ([&values] (auto& v) { values.push_back ((float) v.value.load()); });
        // For example, plain (OutputGain) is the gain in dB, which matches the output stage's
        // parameter 5 directly.
        auto plain = [&values] (Param i) { return values[(size_t) i]; };
        const auto power = MacroMapping::power (plain (Power));
        const auto focus = MacroMapping::focus (plain (Focus));
        const auto reverb = MacroMapping::reverb (plain (Reverb));
        const auto deEss = MacroMapping::deEss (plain (DeEss));
        const auto gender = MacroMapping::gender (plain (Gender) != 0.0f);
        const float clarity = MacroMapping::clarityGainDb (plain (Clarity));
        // The order must match actualSettings item by item: the sixteen snapshot values, then the
        // high-pass and first and third cut frequencies, then the linear input gain.
        return { power.inverseRatio, power.outputGainDb, focus.presenceGainDb, focus.airFrequency, focus.airGainDb,
                 MacroMapping::fatGainDb (plain (Fat)), clarity, clarity, clarity, deEss.thresholdDb,
                 deEss.bypassed ? 1.0f : 0.0f, MacroMapping::sectionTarget (plain (Doubler), c.doublerMixScale),
                 reverb.target, reverb.bypassed ? 1.0f : 0.0f,
                 MacroMapping::sectionTarget (plain (Delay), c.delayMixScale), plain (OutputGain),
                 gender.highPassHz, gender.firstCutHz, gender.thirdCutHz,
                 MacroMapping::decibelsToGain (plain (InputGain)) };
    }

    // Adds the low-cut, first-cut and third-cut frequencies and the input gain. The second cut
    // stays at 250 Hz for both voices, so it is not listed.
    std::vector<float> actualSettings (Processor& p)
    {
        auto& c = *p.chain;
        auto s = snapshot (c);
        for (float v : { c.lowCut().getParameter (0), c.mudCut1().getParameter (0), c.mudCut3().getParameter (0),
                         p.getInputGain() })
            s.push_back (v);
        return s;
    }
}

// Checks what prepareToPlay leaves in every stage when all parameters are at their defaults. For
// example, Power at 0.15 gives a compressor ratio value of 0.1945 and a gain of 2.1 dB.
TEST (ProductChain, SettingsAfterPreparationAtDefaults)
{
    PreparedProcessor p;
    auto& c = p.chain();

    EXPECT_EQ (c.lowCut().getParameter (0), 70.0f);
    EXPECT_EQ (c.lowCut().getParameter (1), 10.0f);

    EXPECT_NEAR (c.bodyCompressor().getParameter (0), -10.0f, 1e-6f);
    EXPECT_NEAR (c.bodyCompressor().getParameter (1), 0.1945f, 1e-6f);
    EXPECT_NEAR (c.bodyCompressor().getParameter (2), 0.1f, 1e-6f);
    EXPECT_NEAR (c.bodyCompressor().getParameter (3), 0.3f, 1e-6f);
    EXPECT_NEAR (c.bodyCompressor().getParameter (4), 2.0f, 1e-6f);
    EXPECT_NEAR (c.bodyCompressor().getParameter (6), 2.1f, 1e-5f);

    struct Shelf { RTButterBandShelf_<1>* stage; float frequency, order, width, gain; };
    // All three cuts start with a gain of -2.25 dB, which fits Clarity at 0.15 scaled by -15.
    const Shelf shelves[] = {
        { &c.mudCut1(), 150.0f, 15.0f, 0.2f, -2.25f },
        { &c.mudCut2(), 250.0f, 15.0f, 0.2f, -2.25f },
        { &c.mudCut3(), 350.0f, 10.0f, 0.2f, -2.25f },
        { &c.presence(), 1700.0f, 3.0f, 0.73529f, 1.5f },
        { &c.lowBody(), 120.0f, 3.0f, 0.8333f, 2.4f },
    };
    // The frequency is streamed with a failing gain check, so the message shows which shelf was
    // wrong.
    for (const auto& s : shelves)
    {
        EXPECT_EQ (s.stage->getParameter (0), s.frequency);
        EXPECT_EQ (s.stage->getParameter (1), s.order);
        EXPECT_NEAR (s.stage->getParameter (2), s.width, 1e-6f);
        EXPECT_NEAR (s.stage->getParameter (3), s.gain, 1e-5f) << s.frequency;
    }

    EXPECT_NEAR (c.air().getParameter (0), 960.525f, 1e-3f);
    EXPECT_EQ (c.air().getParameter (1), 2.0f);
    EXPECT_NEAR (c.air().getParameter (2), 7.05f, 1e-5f);

    // De-esser: band 0 passes uncompressed, band 1 compresses from -1.5 dB.
    EXPECT_FALSE (c.deEsser().isBypassed());
    EXPECT_TRUE (c.deEsser().getBandCompressor (0)->isBypassed());
    EXPECT_FALSE (c.deEsser().getBandCompressor (1)->isBypassed());
    EXPECT_NEAR (c.deEsser().getBandCompressor (1)->getParameter (0), -1.5f, 1e-6f);
    EXPECT_NEAR (c.deEsser().getBandCompressor (1)->getParameter (1), 0.2f, 1e-6f);
    EXPECT_NEAR (c.deEsser().getBandCompressor (1)->getParameter (4), 10.0f, 1e-6f);

    // Sections.
    EXPECT_NEAR (c.doublerMixScale, 0.743731f, 1e-6f);
    // The expected section targets below are the default Doubler and Delay value of 0.15 times
    // these scales.
    EXPECT_NEAR (c.delayMixScale, 0.523578f, 1e-6f);
    EXPECT_NEAR (c.doubler().mixer->getTarget(), 0.15f * 0.743731f, 1e-6f);
    EXPECT_NEAR (c.echo().mixer->getTarget(), 0.15f * 0.523578f, 1e-6f);
    // The default Reverb value of 0.15 gives 0.015, a tenth of the value; Reverb at 0.02 later
    // gives 0.002 in the same way.
    EXPECT_NEAR (c.plate().mixer->getTarget(), 0.015f, 1e-7f);
    EXPECT_FALSE (c.plate().isBypassed());
    EXPECT_NEAR (c.plate().get<0>().getParameter (0), 1.5f, 1e-6f);
    EXPECT_TRUE (c.plate().get<2>().isBypassed());
    EXPECT_TRUE (c.plate().get<3>().isBypassed());
    EXPECT_FALSE (c.plate().get<1>().isBypassed());   // the plate response loaded
    EXPECT_EQ (c.doubler().get<1>().getParameter (0), 70.0f);
    EXPECT_EQ (c.echo().get<1>().getParameter (0), 70.0f);
    EXPECT_EQ (c.doubler().get<1>().getParameter (1), 6.0f);

    // Output stage: a fast 20:1 compressor at 0 dB fed by Output_Gain.
    EXPECT_EQ (c.outputStage().getParameter (0), 0.0f);
    EXPECT_NEAR (c.outputStage().getParameter (1), 0.05f, 1e-7f);
    EXPECT_NEAR (c.outputStage().getParameter (4), 5.0f, 1e-7f);
    EXPECT_EQ (c.outputStage().getParameter (5), 0.0f);
    EXPECT_EQ (c.outputStage().mode, 1);
}

// Tests the thresholds and the ends of the ranges. Reverb and De-Ess at 0.01 or below turn their
// stage off, and any value above that turns it on. For example, De-Ess at 0.011 gives a threshold
// of -0.11 dB.
TEST (ProductChain, MacroEdgeCases)
{
    PreparedProcessor p;
    auto& c = p.chain();

    p.setHost (Reverb, 0.01f);
    EXPECT_TRUE (c.plate().isBypassed());
    p.setHost (Reverb, 0.02f);
    EXPECT_FALSE (c.plate().isBypassed());
    EXPECT_NEAR (c.plate().mixer->getTarget(), 0.002f, 1e-7f);
    // At zero the plate's mix target must drop to zero as well as the plate being bypassed, so no
    // wet signal remains.
    p.setHost (Reverb, 0.0f);
    EXPECT_TRUE (c.plate().isBypassed());
    EXPECT_EQ (c.plate().mixer->getTarget(), 0.0f);

    p.setHost (DeEss, 0.01f);
    EXPECT_TRUE (c.deEsser().isBypassed());
    p.setHost (DeEss, 0.011f);
    EXPECT_FALSE (c.deEsser().isBypassed());
    EXPECT_NEAR (c.deEsser().getBandCompressor (1)->getParameter (0), -0.11f, 1e-6f);

    // At 1.0, Power reaches the top of its range: a ratio value of 0.73 and 14 dB of gain.
    p.setHost (Power, 1.0f);
    EXPECT_NEAR (c.bodyCompressor().getParameter (1), 0.73f, 1e-6f);
    EXPECT_NEAR (c.bodyCompressor().getParameter (6), 14.0f, 1e-5f);

    p.setHost (Focus, 1.0f);
    EXPECT_NEAR (c.presence().getParameter (3), 10.0f, 1e-5f);
    EXPECT_NEAR (c.air().getParameter (0), 2816.5f, 1e-3f);
    EXPECT_NEAR (c.air().getParameter (2), 13.0f, 1e-5f);

    // At full value each section's target equals its mix scale.
    p.setHost (Doubler, 1.0f);
    p.setHost (Delay, 1.0f);
    EXPECT_NEAR (c.doubler().mixer->getTarget(), 0.743731f, 1e-6f);
    EXPECT_NEAR (c.echo().mixer->getTarget(), 0.523578f, 1e-6f);

    p.setHost (OutputGain, 0.35f);   // -6 dB
    EXPECT_NEAR (c.outputStage().getParameter (5), -6.0f, 1e-5f);
}

// For each of the first eight macros, a value above 1, a value below 0 and NaN must leave all
// sixteen snapshot values exactly as they were.
TEST (ProductChain, OutOfRangeMacroValuesChangeNothing)
{
    PreparedProcessor p;
    auto& c = p.chain();
    const auto before = snapshot (c);

    // Both loops cover every enumerator from Power to DeEss, which are indices 0 through 7.
    for (int param = Power; param <= DeEss; ++param)
        for (float v : { 1.2f, -0.1f, std::numeric_limits<float>::quiet_NaN() })
        {
            p.setHost ((Param) param, v);
            EXPECT_EQ (snapshot (c), before) << "parameter " << param << " value " << v;
        }

    // A gain that is not a number is ignored too; one beyond the range is
    // held at its end.
    p.setHost (OutputGain, std::numeric_limits<float>::quiet_NaN());
    // The value is still the 0 dB default.
    EXPECT_EQ (c.outputStage().getParameter (5), 0.0f);
    // 3.0 normalised lies beyond the top of the -20 to 20 dB range, so the stage holds 20 dB.
    p.setHost (OutputGain, 3.0f);
    EXPECT_EQ (c.outputStage().getParameter (5), 20.0f);
    // An infinite input gain leaves the gain at its default unit value.
    p.setHost (InputGain, std::numeric_limits<float>::infinity());
    EXPECT_EQ (p.processor.getInputGain(), 1.0f);
}

TEST (ProductChain, GenderMovesTheThreeLowCuts)
{
    PreparedProcessor p;
    auto& c = p.chain();

    // For the other voice the high-pass moves from 70 to 80 Hz, the first cut from 150 to 180 Hz
    // and the third cut from 350 to 380 Hz. The second cut stays at 250 Hz.
    p.setHost (Gender, 1.0f);
    EXPECT_EQ (c.lowCut().getParameter (0), 80.0f);
    EXPECT_EQ (c.mudCut1().getParameter (0), 180.0f);
    EXPECT_EQ (c.mudCut2().getParameter (0), 250.0f);
    EXPECT_EQ (c.mudCut3().getParameter (0), 380.0f);

    p.setHost (Gender, 0.0f);
    EXPECT_EQ (c.lowCut().getParameter (0), 70.0f);
    EXPECT_EQ (c.mudCut1().getParameter (0), 150.0f);
    EXPECT_EQ (c.mudCut3().getParameter (0), 350.0f);
    // Only the high-pass frequency moves; its second parameter stays at 10.
    EXPECT_EQ (c.lowCut().getParameter (1), 10.0f);
}

TEST (ProductChain, TapPositionsFollowTheSampleRate)
{
    struct Case { double rate; int echo[6]; int doubler[8]; };
    // Echo taps fall at a quarter of the rate plus steps of an eighth, with the fraction dropped.
    // At 44100 Hz this gives 11025, then 16537.5 stored as 16537. The doubler's last four taps
    // repeat its first four.
    const Case cases[] = {
        { 44100.0, { 11025, 16537, 22050, 27562, 33075, 38587 }, { 414, 705, 1045, 926, 414, 705, 1045, 926 } },
        { 48000.0, { 12000, 18000, 24000, 30000, 36000, 42000 }, { 451, 768, 1137, 1008, 451, 768, 1137, 1008 } },
    };
    // Each rate gets a fresh processor, so the positions come from the first preparation at that
    // rate.
    for (const auto& k : cases)
    {
        PreparedProcessor p (k.rate, 512);
        auto& c = p.chain();
        ASSERT_EQ (c.echoDelay().maxDelays, 6);
        ASSERT_EQ (c.doublerDelay().maxDelays, 8);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (c.echoDelay().taps[i]->getDelayInSamples(), k.echo[i]) << k.rate << " echo " << i;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (c.doublerDelay().taps[i]->getDelayInSamples(), k.doubler[i]) << k.rate << " doubler " << i;
    }
}

// Only the echo delay may be registered as a tempo listener.
TEST (ProductChain, OnlyTheEchoListensForTempo)
{
    PreparedProcessor p;
    ASSERT_EQ (p.processor.bpmListeners.size(), 1u);
    EXPECT_EQ (p.processor.bpmListeners[0], static_cast<BPMListener*> (&p.chain().echoDelay()));

    // A rebuild replaces the listener with the new chain's echo.
    p.processor.prepareToPlay (44100.0, 512);
    ASSERT_EQ (p.processor.bpmListeners.size(), 1u);
    EXPECT_EQ (p.processor.bpmListeners[0], static_cast<BPMListener*> (&p.chain().echoDelay()));
}

// Values set at 44100 Hz must appear in the stages of the chain rebuilt at 48000 Hz, while the tap
// positions follow the new rate. For example, 0.35 normalised is -6 dB, which gives a gain of
// 0.501187.
TEST (ProductChain, RebuildCarriesTheValuesToTheNewStages)
{
    PreparedProcessor p (44100.0, 512);
    p.setHost (Power, 1.0f);
    p.setHost (Gender, 1.0f);
    p.setHost (InputGain, 0.35f);   // -6 dB

    p.processor.prepareToPlay (48000.0, 256);
    auto& c = p.chain();
    EXPECT_NEAR (c.bodyCompressor().getParameter (1), 0.73f, 1e-6f);
    EXPECT_EQ (c.lowCut().getParameter (0), 80.0f);
    EXPECT_NEAR (p.processor.getInputGain(), 0.501187f, 1e-5f);
    EXPECT_EQ (c.echoDelay().taps[0]->getDelayInSamples(), 12000);
}

// A host keeps changing parameters while the chain is rebuilt with new
// formats; once the changes stop, every stage holds the setting of its
// parameter's final value, never one from before the last change. Each round
// ends with a rebuild while the host is still busy.
TEST (ConcurrentProductRebuild, StagesFollowTheLatestValuesAfterRebuildsRacingHostChanges)
{
    // At most 16 rounds, and no new round begins after 1.5 s.
    PreparedProcessor p (48000.0, 256);
    const std::pair<double, int> formats[] = { { 44100.0, 256 }, { 48000.0, 128 }, { 96000.0, 512 }, { 48000.0, 256 } };
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);

    for (int round = 0; round < 16 && std::chrono::steady_clock::now() < end; ++round)
    {
        std::atomic<bool> changing { true };
        std::atomic<int> changes { 0 };
        // The seed is round + 1, so each round's sequence of changes can be repeated; nextInt (11)
        // can pick any of the eleven parameters.
        std::thread host ([&p, &changing, &changes, round] {
            juce::Random r (round + 1);
            auto& params = p.processor.getParameters();
            while (changing.load())
            {
                params[r.nextInt (11)]->setValue (r.nextFloat());
                changes.fetch_add (1);
            }
        });
        // Waiting for at least 20 changes makes the rebuild begin while the host thread is already
        // writing.
        while (changes.load() < 20)
            std::this_thread::yield();
        // The round number modulo 4 cycles through the four formats, including 96 kHz and block
        // sizes from 128 to 512.
        const auto& f = formats[(size_t) round % 4];
        p.processor.setPlayConfigDetails (2, 2, f.first, f.second);
        p.processor.prepareToPlay (f.first, f.second);
        // The host thread keeps changing values until the rebuild returns; only after join are the
        // final values fixed.
        changing = false;
        host.join();

        // Compared after the join, so any stage still holding a value from before the last change
        // is caught.
        const auto actual = actualSettings (p.processor);
        const auto expected = expectedSettings (p.processor);
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            ASSERT_NEAR (actual[i], expected[i], 1e-5f * std::max (1.0f, std::abs (expected[i])))
                << "setting " << i << " after round " << round;
    }
}

} // namespace product_chain_test
} // namespace
