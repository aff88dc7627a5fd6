// A stage that leaves the signal path holds nothing from before: when its
// control brings it back, even in silence long after, what it played before
// never comes out again. Played as a host plays it: automation just after a
// phrase takes a stage out (or the host bypasses the plug-in), and seconds
// later, in silence, brings it back.

#include "processor/Processor.h"
#include "tests/processor/ProductSettings.h"
#include "tests/processor/TestPhrases.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace bypass_return_test
{

using namespace ProductSettings;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr double phraseSeconds = 0.3;
    // What the stage may let out once back, against the phrase's peak: far
    // below anything a listener or a 24-bit converter could take in.
    constexpr double limitDb = -120.0;
    // Silence while the stage is out: by its end every other stage has fallen
    // far below the limit (with both gains at +20 dB the compressors' release
    // holds the rings up longest: they pass -120 dB about 3 s after the
    // phrase), so what the stage lets out when it comes back is all that can
    // sound.
    constexpr double awaySeconds = 5.0;
    // Silence after it comes back: the held sound would start within it (the
    // echo's last tap plays 0.875 s late).
    constexpr double backSeconds = 1.0;

    // How a stage leaves the path: a control at 0 (and back at 1), or the
    // host's bypass (and off again).
    struct Switch
    {
        const char* name;
        Param control;    // not used for the host's bypass
        bool hostBypass;
    };

    const Switch switches[] = {
        { "Doubler", Doubler, false },
        { "Delay", Delay, false },
        { "DeEss", DeEss, false },
        { "HostBypass", Power, true },
    };

    std::vector<Setting> settings() { return { { "defaults", {} }, { "everything_at_top", everythingAtTop() } }; }

    struct Phrase
    {
        const char* name;
        juce::AudioBuffer<float> (*make)();
    };

    const Phrase phrases[] = {
        { "tone_70Hz", [] { return TestPhrases::cutOffTone (70.0, 0.5, rate, phraseSeconds); } },
        { "syllable", [] { return TestPhrases::cutOffSyllable (rate, phraseSeconds); } },
    };

    juce::AudioBuffer<float> silence (double seconds)
    {
        juce::AudioBuffer<float> b (2, (int) (seconds * rate));
        b.clear();
        return b;
    }

    // The host's bypass: every block takes the processor's bypassed path.
    void renderBypassed (Processor& p, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            const int n = juce::jmin (block, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            p.processBlockBypassed (view, midi);
        }
    }

    struct Levels
    {
        float phrasePeak;  // the output's peak while the phrase plays
        float backPeak;    // the output's peak after the stage came back
    };

    // The setting, half a second for its glides, the phrase; the stage goes
    // out, silence; the stage comes back, silence.
    Levels playAndBringBack (const Setting& setting, const Phrase& phrase, const Switch& stage)
    {
        auto processor = makeProcessor (setting, rate, block);
        auto& p = *processor;
        auto lead = silence (0.5);
        renderInPlace (p, lead, block);

        auto sound = phrase.make();
        renderInPlace (p, sound, block);
        const float phrasePeak = sound.getMagnitude (0, sound.getNumSamples());

        auto away = silence (awaySeconds);
        if (stage.hostBypass)
        {
            renderBypassed (p, away);
        }
        else
        {
            p.getParameters()[(int) stage.control]->setValue (0.0f);
            renderInPlace (p, away, block);
            p.getParameters()[(int) stage.control]->setValue (1.0f);
        }

        auto back = silence (backSeconds);
        renderInPlace (p, back, block);
        return { phrasePeak, back.getMagnitude (0, back.getNumSamples()) };
    }

    double dbRe (float level, float reference) { return juce::Decibels::gainToDecibels ((double) level / reference, -400.0); }

   #ifdef NDEBUG
    constexpr int phraseCount = 2;
   #else
    // Unoptimised (sanitizer) builds take the seconds of silence several
    // times slower than they play: there, the syllable only.
    constexpr int phraseCount = 1;
   #endif
    constexpr int firstPhrase = 2 - phraseCount;
}

class BypassReturn : public testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P (BypassReturn, StageComesBackSilent)
{
    const auto& stage = switches[std::get<0> (GetParam())];
    const auto setting = settings()[(size_t) std::get<1> (GetParam())];
    const auto& phrase = phrases[std::get<2> (GetParam())];

    const auto levels = playAndBringBack (setting, phrase, stage);
    ASSERT_GT (levels.phrasePeak, 0.1f);
    EXPECT_LT (dbRe (levels.backPeak, levels.phrasePeak), limitDb)
        << stage.name << " back after " << awaySeconds << " s of silence, " << setting.name << ", " << phrase.name;
}

// The plate flushes on its way out; nothing of the phrase is left in it when
// the Reverb control brings it back.
TEST (BypassReturnPlate, ReverbComesBackSilent)
{
    const Switch reverb { "Reverb", Reverb, false };
    for (const auto& setting : settings())
    {
        const auto levels = playAndBringBack (setting, phrases[1], reverb);
        ASSERT_GT (levels.phrasePeak, 0.1f);
        EXPECT_LT (dbRe (levels.backPeak, levels.phrasePeak), limitDb) << setting.name;
    }
}

INSTANTIATE_TEST_SUITE_P (StagesSettingsAndPhrases, BypassReturn,
                          testing::Combine (testing::Range (0, (int) std::size (switches)), testing::Values (0, 1),
                                            testing::Range (firstPhrase, 2)),
                          [] (const testing::TestParamInfo<std::tuple<int, int, int>>& info)
                          {
                              return std::string (switches[std::get<0> (info.param)].name) + "_"
                                   + settings()[(size_t) std::get<1> (info.param)].name + "_"
                                   + phrases[std::get<2> (info.param)].name;
                          });

} // namespace bypass_return_test
} // namespace
