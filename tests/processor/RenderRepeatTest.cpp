// Renders repeat: the same sound through the product after a silence longer
// than every tail comes out as from a freshly prepared processor, however
// long the processor has run and whatever it played before.

#include "processor/Processor.h"
#include "tests/processor/ProductSettings.h"
#include "tests/support/BufferCompare.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace render_repeat_test
{

using BufferCompare::largestDifference;
using namespace ProductSettings;

namespace
{
    constexpr double rate = 48000.0;
    constexpr double pi = juce::MathConstants<double>::pi;
    // The gap a session leaves between two bounces: longer than the longest
    // tail, the plate's (1.4 s; the last echo ends 0.875 s after the sound).
    constexpr int leadIn = 48000;         // silence before the phrase in a fresh processor
    constexpr int otherPhrase = 19200;    // 0.4 s
    // The silence between: longer than the longest tail with 1.5 s to spare.
    // Audible tails end within 1.5 s (the plate's 1.4 s, the last echo at
    // 0.875 s), but the body compressor's release (0.3 s) takes some 4.5 s to
    // bring a 25 dB reduction within 1e-6 of no reduction. The count puts the
    // phrase at the same place as in the fresh render in every cycle of the
    // plate's convolution (powers of two up to 2^16 samples), which sums its
    // older partitions in an order that depends on that place: what is left
    // to differ is what the stages remember.
    constexpr int silenceSamples = leadIn + 4 * 65536 - otherPhrase;  // 6.06 s

   #ifdef NDEBUG
    constexpr int blockSizes[] = { 64, 512 };
   #else
    // Unoptimised (sanitizer) builds take the 8.5 s of audio several times
    // slower than it plays: there, the larger blocks only.
    constexpr int blockSizes[] = { 512 };
   #endif

    // A voice-like phrase: a gliding harmonic tone under a syllable envelope
    // with breath noise, the right channel a little different. Starts and
    // ends at zero.
    juce::AudioBuffer<float> phrase (double seconds, double pitch, uint32_t seed)
    {
        const int n = (int) (rate * seconds);
        juce::AudioBuffer<float> b (2, n);
        double phase = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            phase += (pitch + 0.3 * pitch * std::sin (2.0 * pi * 2.5 * t)) / rate;
            double v = 0.0;
            for (int h = 1; h <= 16; ++h)
                v += std::sin (2.0 * pi * phase * h) / (h * h * 0.4 + 0.6) * (h % 5 == 3 ? 2.0 : 1.0);
            seed = seed * 1664525u + 1013904223u;
            const double breath = 0.03 * ((double) (seed >> 8) / (double) (1u << 23) - 1.0);
            const double envelope = std::sin (pi * t / seconds);
            const auto s = (float) (envelope * (0.3 * v + breath));
            b.setSample (0, i, s);
            b.setSample (1, i, 0.85f * s + (float) (0.5 * envelope * breath));
        }
        return b;
    }

    std::vector<Setting> settings()
    {
        return {
            { "defaults", {} },
            { "macros-at-1", everyMacroAt (1.0f) },
            // With +6 dB in and -3 dB out.
            { "mixed",
              { { Power, 0.7f }, { Focus, 0.3f }, { Fat, 0.9f }, { Doubler, 0.5f }, { Reverb, 0.6f }, { Delay, 0.2f },
                { Clarity, 0.8f }, { DeEss, 0.4f }, { Gender, 1.0f }, { InputGain, 0.65f }, { OutputGain, 0.425f } } },
        };
    }

    std::unique_ptr<Processor> makeProcessor (const Setting& s, int block) { return ProductSettings::makeProcessor (s, rate, block); }

    // Runs a signal through in host-sized blocks.
    juce::AudioBuffer<float> render (Processor& p, const juce::AudioBuffer<float>& input, int block)
    {
        juce::AudioBuffer<float> out (input);
        renderInPlace (p, out, block);
        return out;
    }

    juce::AudioBuffer<float> silence (int samples)
    {
        juce::AudioBuffer<float> b (2, samples);
        b.clear();
        return b;
    }
}

// A setting and a host block size.
class RenderRepeat : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P (RenderRepeat, SoundAfterSilenceComesOutAsFromAFreshProcessor)
{
    const auto setting = settings()[(size_t) std::get<0> (GetParam())];
    const int block = std::get<1> (GetParam());
    const auto voice = phrase (0.5, 170.0, 7);

    // A fresh processor, after the glides its preparation starts (stage 1
    // from 700 Hz to its cut-off at 10 octaves a second, the gains at 100 dB
    // a second) have ended.
    auto fresh = makeProcessor (setting, block);
    render (*fresh, silence (leadIn), block);
    const auto expected = render (*fresh, voice, block);
    const float peak = expected.getMagnitude (0, expected.getNumSamples());
    ASSERT_GT (peak, 0.1f);

    // Another phrase, then silence (the narrow band shelves ring on far
    // below the noise floor for some seconds more; the doubler's shifters
    // take that for the silence it is).
    auto used = makeProcessor (setting, block);
    const auto other = phrase (otherPhrase / rate, 260.0, 99);
    ASSERT_EQ (other.getNumSamples(), otherPhrase);
    render (*used, other, block);
    render (*used, silence (silenceSamples), block);
    auto& doubler = used->chain->doublerDelay();
    for (int t = 0; t < doubler.maxDelays; ++t)
        EXPECT_TRUE (doubler.getTap (t)->shifter.isResting()) << "doubler tap " << t;
    const auto again = render (*used, voice, block);

    EXPECT_LE (largestDifference (expected, again), 1.0e-6f * peak) << setting.name << ", blocks of " << block;
}

// A host that stops processing resets the processor: the doubler's shifters
// are silent and placed as a fresh processor's, even in the middle of a sound.
TEST (RenderRepeatReset, HostStopPlacesTheDoublersHeads)
{
    const auto setting = settings()[1];  // every macro at 1
    auto used = makeProcessor (setting, 512);
    render (*used, phrase (0.4, 260.0, 99), 512);
    auto& doubler = used->chain->doublerDelay();
    bool anyMoved = false;
    for (int t = 0; t < doubler.maxDelays; ++t)
        anyMoved = anyMoved || doubler.getTap (t)->shifter.writeIndex != 0;
    ASSERT_TRUE (anyMoved);

    used->reset();
    auto fresh = makeProcessor (setting, 512);
    for (int t = 0; t < doubler.maxDelays; ++t)
    {
        const auto& s = doubler.getTap (t)->shifter;
        const auto& f = fresh->chain->doublerDelay().getTap (t)->shifter;
        EXPECT_TRUE (s.isResting()) << "doubler tap " << t;
        EXPECT_EQ (std::make_tuple (s.writeIndex, s.readA, s.readB, s.state, s.weight),
                   std::make_tuple (f.writeIndex, f.readA, f.readB, f.state, f.weight)) << "doubler tap " << t;
        for (int c = 0; c < s.buffer.getNumChannels(); ++c)
            EXPECT_EQ (s.buffer.findMinMax (c, 0, s.bufferLength), juce::Range<float>()) << "doubler tap " << t;
    }
}

INSTANTIATE_TEST_SUITE_P (SettingsAndBlocks, RenderRepeat,
                          testing::Combine (testing::Values (0, 1, 2), testing::ValuesIn (blockSizes)),
                          [] (const testing::TestParamInfo<std::tuple<int, int>>& info)
                          {
                              juce::String name (settings()[(size_t) std::get<0> (info.param)].name);
                              return (name.replace ("-", "_") + "_" + juce::String (std::get<1> (info.param))).toStdString();
                          });

} // namespace render_repeat_test
} // namespace
