#pragma once

#include "processor/Processor.h"

#include <memory>
#include <utility>
#include <vector>

// Settings of the product's eleven controls, and playing sound through a
// prepared Processor the way a host does.
namespace ProductSettings
{
    enum Param { Power, Focus, Fat, Doubler, Reverb, Delay, Clarity, DeEss, Gender, InputGain, OutputGain };

    // A named set of host (normalised) values; controls not named keep
    // their defaults.
    struct Setting
    {
        const char* name;
        std::vector<std::pair<Param, float>> values;

        void applyTo (juce::AudioProcessor& p) const
        {
            for (const auto& [param, value] : values)
                p.getParameters()[(int) param]->setValue (value);
        }
    };

    // Every macro (Power to De-Ess) at the same value.
    inline std::vector<std::pair<Param, float>> everyMacroAt (float value)
    {
        std::vector<std::pair<Param, float>> values;
        for (int p = Power; p <= DeEss; ++p)
            values.emplace_back ((Param) p, value);
        return values;
    }

    // The most the controls give: every macro at 1 and both gains at +20 dB
    // (the compressors' release then lifts whatever rings).
    inline std::vector<std::pair<Param, float>> everythingAtTop()
    {
        auto values = everyMacroAt (1.0f);
        values.insert (values.end(), { { InputGain, 1.0f }, { OutputGain, 1.0f } });
        return values;
    }

    // A stereo Processor prepared for the rate and block size, then set.
    inline std::unique_ptr<Processor> makeProcessor (const Setting& setting, double rate, int block)
    {
        auto p = std::make_unique<Processor>();
        p->setPlayConfigDetails (2, 2, rate, block);
        p->prepareToPlay (rate, block);
        setting.applyTo (*p);
        return p;
    }

    // Runs a stereo buffer through in place, in host blocks of `block`.
    inline void renderInPlace (juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer, int block)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            const int n = juce::jmin (block, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            p.processBlock (view, midi);
        }
    }
}
