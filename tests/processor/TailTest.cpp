// How long the product sounds on after its input stops, and what it tells a
// host of it: hosts that stop processing a silent track, or end a bounce at
// the last input sample, cut whatever plays after the tail they were told.

#include "dsp/ButterworthDesign.h"
#include "processor/Processor.h"
#include "tests/processor/ProductSettings.h"
#include "tests/processor/TestPhrases.h"

#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <tuple>
#include <utility>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace tail_test
{

using namespace ProductSettings;
using TestPhrases::cutOffSyllable;

namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr int block = 512;
    // A tail ends once the output stays this far below its peak.
    constexpr double decayDb = 90.0;

    std::vector<Setting> settings()
    {
        return { { "defaults", {} },
                 { "macros_at_1", everyMacroAt (1.0f) },
                 { "reverb_and_delay_at_1", { { Reverb, 1.0f }, { Delay, 1.0f } } },
                 // The compressors' release lifting what rings: both gains at +20 dB.
                 { "macros_and_gains_at_top", everythingAtTop() } };
    }

    // Runs a signal through in host-sized blocks, in place.
    void render (Processor& p, juce::AudioBuffer<float>& signal) { renderInPlace (p, signal, block); }

    // Index of the last sample of either channel above `level`; -1 if none.
    int lastAbove (const juce::AudioBuffer<float>& b, float level)
    {
        for (int i = b.getNumSamples(); --i >= 0;)
            if (std::abs (b.getSample (0, i)) > level || std::abs (b.getSample (1, i)) > level)
                return i;
        return -1;
    }

   #ifdef NDEBUG
    constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };
   #else
    // Unoptimised (sanitizer) builds take the seconds of tail several times
    // slower than they play: there, one rate.
    constexpr double rates[] = { 48000.0 };
   #endif
}

class Tail : public testing::TestWithParam<std::tuple<double, int>> {};

// From the reported tail on, the output stays below -90 dB of its peak, and
// the report is not much longer than what plays.
TEST_P (Tail, OutputFallsSilentWithinTheReportedTail)
{
    const double rate = std::get<0> (GetParam());
    const auto setting = settings()[(size_t) std::get<1> (GetParam())];

    const auto processor = makeProcessor (setting, rate, block);
    auto& p = *processor;
    const double reported = p.getTailLengthSeconds();

    // Half a second for the settings' glides to end, the syllable, then
    // silence for the reported tail and a quarter second more (3 s at least,
    // so that a tail reported too short shows).
    const int settle = (int) (rate * 0.5);
    juce::AudioBuffer<float> lead (2, settle);
    lead.clear();
    render (p, lead);

    const auto syllable = cutOffSyllable (rate, 0.3);
    const int end = syllable.getNumSamples();
    juce::AudioBuffer<float> out (2, end + (int) (rate * std::max (3.0, reported + 0.25)));
    out.clear();
    for (int c = 0; c < 2; ++c)
        out.copyFrom (c, 0, syllable, c, 0, end);
    render (p, out);

    const float peak = out.getMagnitude (0, out.getNumSamples());
    ASSERT_GT (peak, 0.1f);
    const int last = lastAbove (out, peak * (float) std::pow (10.0, -decayDb / 20.0));
    const double measured = std::max (0.0, (last + 1 - end) / rate);

    EXPECT_GE (reported, measured) << setting.name << " at " << rate << " Hz";
    // The report adds up every stage's tail, each filter's ring counted in
    // full from the peak (the three narrow mud cuts alone 2.2 s), where in a
    // sound they overlap and start lower; it stays a few seconds, so a host
    // keeps processing little silence it need not.
    EXPECT_LE (reported, 6.0) << setting.name << " at " << rate << " Hz: measured " << measured << " s";
}

// Every preparation settles the tail for its rate, a rebuild as well as the
// first; before the first, the chain is silent and the tail 0.
TEST (TailReport, SettledByEveryPreparation)
{
    Processor p;
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    juce::AudioBuffer<float> noise (2, block);
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            noise.setSample (c, i, random.nextFloat() - 0.5f);
    render (p, noise);
    EXPECT_EQ (noise.getMagnitude (0, block), 0.0f);

    const auto tailAt = [] (double rate) { return makeProcessor ({ "defaults", {} }, rate, block)->getTailLengthSeconds(); };
    p.setPlayConfigDetails (2, 2, 44100.0, block);
    p.prepareToPlay (44100.0, block);
    EXPECT_EQ (p.getTailLengthSeconds(), tailAt (44100.0));
    p.setPlayConfigDetails (2, 2, 96000.0, block);
    p.prepareToPlay (96000.0, block);
    EXPECT_EQ (p.getTailLengthSeconds(), tailAt (96000.0));
    // The plate plays its 66,002 samples as they are: at twice the rate it
    // lasts half as long, and so does the tail by 0.75 s or so.
    EXPECT_NEAR (tailAt (44100.0) - p.getTailLengthSeconds(), 66002.0 / 44100.0 - 66002.0 / 96000.0, 0.01);
}

// A ring is the time the slowest pole takes to fall 90 dB; against the poles
// of the closed form (the analog Butterworth poles, prewarped, through the
// bilinear transform), for low- and high-passes, even and odd orders.
TEST (TailReport, FilterRingsFollowTheSlowestPole)
{
    struct Case { int type; int order; double frequency; double rate; };
    const Case cases[] = { { FilterType::HighPass, 10, 70.0, 44100.0 }, { FilterType::HighPass, 6, 70.0, 96000.0 },
                           { FilterType::LowPass, 6, 500.0, 48000.0 }, { FilterType::LowPass, 3, 1000.0, 44100.0 },
                           { FilterType::LowPass, 2, 2000.0, 96000.0 } };
    for (const auto& c : cases)
    {
        const double wa = 2.0 * c.rate * std::tan (pi * c.frequency / c.rate);
        double largest = 0.0;
        for (int k = 0; k < c.order; ++k)
        {
            const auto s = std::polar (wa, pi / 2.0 + (2 * k + 1) * pi / (2.0 * c.order));
            largest = std::max (largest, std::abs ((2.0 * c.rate + s) / (2.0 * c.rate - s)));
        }
        const double expected = std::log (std::pow (10.0, decayDb / 20.0)) / -std::log (largest);
        EXPECT_NEAR (Filter::Butter::ringSamples (c.type, c.order, c.rate, c.frequency, 1.0, 0.0, decayDb), expected,
                     1.0e-6 * expected)
            << "type " << c.type << ", order " << c.order << ", " << c.frequency << " Hz at " << c.rate << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndSettings, Tail,
                          testing::Combine (testing::ValuesIn (rates), testing::Values (0, 1, 2, 3)),
                          [] (const testing::TestParamInfo<std::tuple<double, int>>& info)
                          {
                              return std::string (settings()[(size_t) std::get<1> (info.param)].name) + "_"
                                   + std::to_string ((int) std::get<0> (info.param));
                          });

} // namespace tail_test
} // namespace
