#pragma once

#include "dsp/BPMListener.h"
#include "dsp/Butterworth.h"
#include "dsp/Compressor.h"
#include "dsp/Delay.h"
#include "dsp/Gain.h"
#include "dsp/MultibandCompressor.h"
#include "dsp/Reverb.h"
#include "dsp/Chain.h"
#include "processor/Parameter.h"

#include <memory>

// The eleven controls, in host order: eight macros, the voice switch and the
// two gains.
using SilkVarnishPresetType = PresetType<float, float, float, float, float, float, float, float, bool, float, float>;

// Nested sections of the product chain. Each gets a Mixer when the chain is
// prepared; the macros set how much of it is heard.
using DoublerSection = Chain<SuperTapDelay, RTButterHighPass_<0>>;
using ReverbSection = Chain<RTGain, RTSingleReverb<1>, RTButterHighPass_<0>, RTButterHighShelf_<0>>;
using EchoSection = Chain<SuperTapDelay, RTButterHighPass_<0>>;

using TimbreGlazeStages = Chain<RTButterHighPass_<1>,    //  1 low cut (Gender)
                               RTCompressor,             //  2 body compressor (Power)
                               RTButterBandShelf_<1>,    //  3 mud cut (Clarity, Gender)
                               RTButterBandShelf_<1>,    //  4 mud cut (Clarity)
                               RTButterBandShelf_<1>,    //  5 mud cut (Clarity, Gender)
                               MultibandCompressor,      //  6 de-esser (De-Ess)
                               RTButterBandShelf_<1>,    //  7 presence (Focus)
                               RTButterHighShelf_<1>,    //  8 air (Focus)
                               RTButterBandShelf_<1>,    //  9 low body (Fat)
                               DoublerSection,           // 10 doubler (Doubler)
                               ReverbSection,            // 11 plate (Reverb)
                               EchoSection,              // 12 echo (Delay)
                               RTCompressor>;            // 13 output stage (Output_Gain)

// The product's signal path and its parameter set. Constructed with the
// processor and on every rebuild; prepared once, under the processor's lock.
class TimbreGlazeProcessChain : public TimbreGlazeStages
{
public:
    TimbreGlazeProcessChain();
    ~TimbreGlazeProcessChain() override;

    void prepare (const juce::dsp::ProcessSpec& spec) override;

    // How long the output can go on after the input stops, at the rate of
    // the last preparation (0 before it: an unprepared chain is silent).
    double getTailLengthSeconds() const noexcept { return tailSeconds; }

    // A tail ends once it has fallen this far below the sound's peak.
    static constexpr double tailDecayDb = 90.0;

    // Appends the echo section's delay to a holder's tempo listeners and tells
    // it the holder's known tempo when there is one.
    template <typename Holder>
    void addBpmListeners (Holder& holder)
    {
        BPMListener* listener = &echoDelay();
        holder.bpmListeners.push_back (listener);
        if (holder.lastKnownBpm > 0.0)
            listener->bpmChanged (holder.lastKnownBpm);
    }

    // The macro listeners. Each is safe to call from any thread at any time
    // after preparation; values outside their range change nothing.
    void applyPower (float x);
    void applyFocus (float x);
    void applyFat (float x);
    void applyDoubler (float x);
    void applyReverb (float x);
    void applyDelay (float x);
    void applyClarity (float x);
    void applyDeEss (float x);
    void applyGender (bool on);
    void applyOutputGain (float dB);

    // Named access to the stages.
    RTButterHighPass_<1>& lowCut() noexcept { return get<0>(); }
    RTCompressor& bodyCompressor() noexcept { return get<1>(); }
    RTButterBandShelf_<1>& mudCut1() noexcept { return get<2>(); }
    RTButterBandShelf_<1>& mudCut2() noexcept { return get<3>(); }
    RTButterBandShelf_<1>& mudCut3() noexcept { return get<4>(); }
    MultibandCompressor& deEsser() noexcept { return get<5>(); }
    RTButterBandShelf_<1>& presence() noexcept { return get<6>(); }
    RTButterHighShelf_<1>& air() noexcept { return get<7>(); }
    RTButterBandShelf_<1>& lowBody() noexcept { return get<8>(); }
    DoublerSection& doubler() noexcept { return get<9>(); }
    ReverbSection& plate() noexcept { return get<10>(); }
    EchoSection& echo() noexcept { return get<11>(); }
    RTCompressor& outputStage() noexcept { return get<12>(); }
    SuperTapDelay& doublerDelay() noexcept { return doubler().get<0>(); }
    SuperTapDelay& echoDelay() noexcept { return echo().get<0>(); }

    std::shared_ptr<SilkVarnishPresetType> presetType;
    float doublerMixScale = 1.0f;
    float delayMixScale = 1.0f;

private:
    void registerChainParameters();
    void attachListeners();
    // Samples the chain sounds on after its input stops, at any setting.
    double longestTailSamples();

    bool tapsBuilt = false;
    double tailSeconds = 0.0;
};
