#include "processor/TimbreGlazeProcessChain.h"
#include "processor/MacroMapping.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
    struct TapSetting
    {
        float time;         // seconds
        float semitones;
        float levelExponent; // level = 10^exponent
        float lowPassHz;    // -1: no low-pass
        float pan;
    };

    // Six echoes from a quarter to seven eighths of a second, darker and
    // quieter as they go, slightly spread.
    const TapSetting echoTaps[] = {
        { 0.25f,  0.0f, -0.5f,   1100.0f, -0.14f },
        { 0.375f, 0.0f, -0.5f,   1500.0f,  0.14f },
        { 0.5f,   0.0f, -0.8f,   1500.0f,  0.1f },
        { 0.625f, 0.0f, -0.8f,   1000.0f, -0.1f },
        { 0.75f,  0.0f, -1.0f,    700.0f,  0.0f },
        { 0.875f, 0.0f, -1.305f,  500.0f,  0.0f },
    };

    // Eight short, slightly detuned copies, spread left and right.
    const TapSetting doublerTaps[] = {
        { 0.0094f,  0.03f, -0.365f, -1.0f, -0.1f },
        { 0.016f,  -0.03f, -0.605f, -1.0f,  0.107f },
        { 0.0237f, -0.06f, -0.305f, -1.0f,  0.107f },
        { 0.021f,   0.06f, -0.665f, -1.0f, -0.1f },
        { 0.0094f,  0.09f, -0.295f, -1.0f, -0.14f },
        { 0.016f,  -0.09f, -0.605f, -1.0f,  0.157f },
        { 0.0237f,  0.12f, -0.3f,   -1.0f,  0.157f },
        { 0.021f,  -0.12f, -0.595f, -1.0f, -0.14f },
    };

    // Fixed settings of the stages, set once the chain is prepared (the
    // macros then move some of them). Each struct lists a stage's settings in
    // the order of its parameter indices.
    struct CompressorSettings
    {
        float thresholdDb, inverseRatio, attackSeconds, releaseSeconds, kneeDb, inputGainDb, outputGainDb;
    };

    struct BandShelfSettings
    {
        float frequency, order, width, gainDb; // width: a fraction of the centre frequency
    };

    struct HighShelfSettings
    {
        float frequency, order, gainDb;
    };

    struct HighPassSettings
    {
        float frequency, order;
    };

    //                                            threshold  1/ratio  attack  release  knee  in gain  out gain
    const CompressorSettings bodyCompressorSettings { -10.0f,   0.1f,    0.1f,   0.3f,   2.0f,  0.0f,   20.0f };
    const CompressorSettings deEssBandSettings      { -35.0f,   0.2f,    0.1f,   0.2f,  10.0f,  0.0f,    0.0f };
    const CompressorSettings outputStageSettings    {   0.0f,   0.05f,   0.09f,  0.13f,  5.0f,  0.0f,    0.0f };

    //                                       frequency  order  width     gain
    const BandShelfSettings mudCut1Settings   {  180.0f, 15.0f, 0.2f,    -4.0f };
    const BandShelfSettings mudCut2Settings   {  250.0f, 15.0f, 0.2f,    -4.0f };
    const BandShelfSettings mudCut3Settings   {  380.0f, 10.0f, 0.2f,    -4.0f };
    const BandShelfSettings presenceSettings  { 1700.0f,  3.0f, 0.73529f, 3.0f };
    const BandShelfSettings lowBodySettings   {  120.0f,  3.0f, 0.8333f,  2.0f };

    const HighShelfSettings airSettings        {  633.0f, 2.0f,  0.5f };
    const HighShelfSettings plateShelfSettings { 2000.0f, 2.0f, -5.0f };

    const HighPassSettings lowCutStart     { 700.0f, 10.0f }; // until the voice switch's value arrives
    const HighPassSettings plateLowCut     { 110.0f,  6.0f };
    constexpr float echoAndDoublerLowCutHz = 70.0f;
    constexpr float plateInputGain = 1.5f; // linear
    constexpr float deEssCrossoverHz = 2000.0f;

    void apply (RTCompressor& stage, const CompressorSettings& s)
    {
        stage.set (s.thresholdDb, s.inverseRatio, s.attackSeconds, s.releaseSeconds, s.kneeDb, s.inputGainDb, s.outputGainDb);
    }

    void applyToBand (MultibandCompressor& stage, int band, const CompressorSettings& s)
    {
        stage.setBandCompressor (band, s.thresholdDb, s.inverseRatio, s.attackSeconds, s.releaseSeconds, s.kneeDb,
                                 s.inputGainDb, s.outputGainDb);
    }

    template <typename Stage>
    void apply (Stage& stage, const BandShelfSettings& s) { stage.set (s.frequency, s.order, s.width, s.gainDb); }

    template <typename Stage>
    void apply (Stage& stage, const HighShelfSettings& s) { stage.set (s.frequency, s.order, s.gainDb); }

    template <typename Stage>
    void apply (Stage& stage, const HighPassSettings& s) { stage.set (s.frequency, s.order); }

    // The longest ring a stage the controls move can have, over every pairing
    // of the frequencies and gains it can be given: its setting at preparation
    // and the ends of what its controls reach. A ring grows steadily toward one
    // end of each range, and a glide passes only through settings in between,
    // so the pairings of the ends bound it.
    template <typename Stage>
    double longestRing (const Stage& stage, std::initializer_list<float> frequencies, std::initializer_list<float> gains)
    {
        double longest = 0.0;
        for (float f : frequencies)
            for (float g : gains)
                longest = std::max (longest, stage.ringSamples (f, g, TimbreGlazeProcessChain::tailDecayDb));
        return longest;
    }

    template <size_t N>
    void addTaps (SuperTapDelay& delay, const TapSetting (&taps)[N])
    {
        delay.setMaxDelays ((int) N);
        for (const auto& t : taps)
            delay.addDelay (new SingleTapDelay (t.time, t.semitones, std::pow (10.0f, t.levelExponent),
                                                t.lowPassHz, t.pan));
    }
}

TimbreGlazeProcessChain::TimbreGlazeProcessChain()
{
    registerChainParameters();
}

TimbreGlazeProcessChain::~TimbreGlazeProcessChain()
{
    // No parameter change may reach the stages once they start to go.
    if (presetType != nullptr)
        clearAudioCallbacks (*presetType);
    presetType.reset();
}

void TimbreGlazeProcessChain::registerChainParameters()
{
    presetType = std::make_shared<SilkVarnishPresetType> ("SilkVarnish");

    auto& p = presetType->parameters;
    const float macroDefault = 0.15f;
    std::get<0> (p).init ("PW", "Power", 0.0f, 1.0f, macroDefault);
    std::get<1> (p).init ("FK", "Focus", 0.0f, 1.0f, macroDefault);
    std::get<2> (p).init ("FT", "Fat", 0.0f, 1.0f, macroDefault);
    std::get<3> (p).init ("DB", "Doubler", 0.0f, 1.0f, macroDefault);
    std::get<4> (p).init ("RV", "Reverb", 0.0f, 1.0f, macroDefault);
    std::get<5> (p).init ("DL", "Delay", 0.0f, 1.0f, macroDefault);
    std::get<6> (p).init ("CL", "Clarity", 0.0f, 1.0f, macroDefault);
    std::get<7> (p).init ("DS", "De-Ess", 0.0f, 1.0f, macroDefault);
    std::get<9> (p).init ("IG", "Input_Gain", MacroMapping::minGainDb, MacroMapping::maxGainDb, 0.0f);
    std::get<10> (p).init ("OG", "Output_Gain", MacroMapping::minGainDb, MacroMapping::maxGainDb, 0.0f);
    std::get<9> (p).includeInPresets = false;
    std::get<10> (p).includeInPresets = false;
    std::get<8> (p).init ("GN", "Gender");
}

void TimbreGlazeProcessChain::prepare (const juce::dsp::ProcessSpec& spec)
{
    // The layout (taps, mixers, bands) is built once per chain; settings and
    // preparation follow on every call.
    if (! tapsBuilt)
    {
        addTaps (echoDelay(), echoTaps);
        addTaps (doublerDelay(), doublerTaps);

        echo().get<1>().setFrequency (echoAndDoublerLowCutHz);
        doubler().get<1>().setFrequency (echoAndDoublerLowCutHz);

        const float f = doublerDelay().sumTapGains();
        const float g = echoDelay().sumTapGains();
        doublerMixScale = f / (f + 1.0f);
        delayMixScale = g / (g + 1.0f);

        doubler().mixer = new Mixer();
        plate().mixer = new Mixer();
        echo().mixer = new Mixer();

        deEsser().setupBands();
        tapsBuilt = true;
    }

    apply (lowCut(), lowCutStart);
    applyToBand (deEsser(), 1, deEssBandSettings);

    TimbreGlazeStages::prepare (spec);

    deEsser().setCrossover (deEssCrossoverHz);
    deEsser().setBandCompressorBypassed (0, true);

    apply (bodyCompressor(), bodyCompressorSettings);

    apply (mudCut1(), mudCut1Settings);
    apply (mudCut2(), mudCut2Settings);
    apply (mudCut3(), mudCut3Settings);
    apply (presence(), presenceSettings);
    apply (lowBody(), lowBodySettings);
    apply (air(), airSettings);

    // The plate section is gain and convolution; its filters stay out.
    plate().get<0>().set (plateInputGain);
    plate().get<1>().loadEmbeddedImpulseResponse();
    apply (plate().get<2>(), plateLowCut);
    apply (plate().get<3>(), plateShelfSettings);
    plate().get<2>().setBypassed (true);
    plate().get<3>().setBypassed (true);

    apply (outputStage(), outputStageSettings);
    outputStage().mode = 1;

    tailSeconds = spec.sampleRate > 0.0 ? longestTailSamples() / spec.sampleRate : 0.0;

    attachListeners();
}

double TimbreGlazeProcessChain::longestTailSamples()
{
    // The stages run one after the other, so a sound's tail is at most the sum
    // of what each adds after its input stops: the rings of the filters (their
    // slowest poles), the doubler's and the echo's longest taps, the plate's
    // response. The compressors add no sound of their own. Each ring is an
    // estimate that a resonant filter can outlast by a tenth or so, but the
    // sum counts every ring in full, one after the other, where in a sound
    // they overlap: it comes out seconds longer than any setting plays.
    using namespace MacroMapping;
    constexpr double decay = tailDecayDb;
    const auto male = gender (false), female = gender (true);
    const auto focusLow = focus (0.0f), focusHigh = focus (1.0f);
    const float clarityLow = clarityGainDb (0.0f), clarityHigh = clarityGainDb (1.0f);

    double samples = longestRing (lowCut(), { lowCutStart.frequency, male.highPassHz, female.highPassHz },
                                  { lowCut().getGain() });
    samples += longestRing (mudCut1(), { mudCut1Settings.frequency, male.firstCutHz, female.firstCutHz },
                            { mudCut1Settings.gainDb, clarityLow, clarityHigh });
    samples += longestRing (mudCut2(), { mudCut2Settings.frequency }, { mudCut2Settings.gainDb, clarityLow, clarityHigh });
    samples += longestRing (mudCut3(), { mudCut3Settings.frequency, male.thirdCutHz, female.thirdCutHz },
                            { mudCut3Settings.gainDb, clarityLow, clarityHigh });
    samples += deEsser().ringSamples (decay);
    samples += longestRing (presence(), { presenceSettings.frequency },
                            { presenceSettings.gainDb, focusLow.presenceGainDb, focusHigh.presenceGainDb });
    samples += longestRing (air(), { airSettings.frequency, focusLow.airFrequency, focusHigh.airFrequency },
                            { airSettings.gainDb, focusLow.airGainDb, focusHigh.airGainDb });
    samples += longestRing (lowBody(), { lowBodySettings.frequency },
                            { lowBodySettings.gainDb, fatGainDb (0.0f), fatGainDb (1.0f) });

    samples += doublerDelay().tailSamples (decay) + doubler().get<1>().ringSamples (decay);
    // The response is played at the stream's rate as it stands, not resampled.
    samples += (double) plate().get<1>().irLength + plate().get<2>().ringSamples (decay)
               + plate().get<3>().ringSamples (decay);
    samples += echoDelay().tailSamples (decay) + echo().get<1>().ringSamples (decay);
    return samples;
}

void TimbreGlazeProcessChain::attachListeners()
{
    auto& p = presetType->parameters;
    std::get<8> (p).audioCallback = [this] (bool on) { applyGender (on); };
    std::get<0> (p).audioCallback = [this] (float x) { applyPower (x); };
    std::get<6> (p).audioCallback = [this] (float x) { applyClarity (x); };
    std::get<7> (p).audioCallback = [this] (float x) { applyDeEss (x); };
    std::get<1> (p).audioCallback = [this] (float x) { applyFocus (x); };
    std::get<2> (p).audioCallback = [this] (float x) { applyFat (x); };
    std::get<3> (p).audioCallback = [this] (float x) { applyDoubler (x); };
    std::get<4> (p).audioCallback = [this] (float x) { applyReverb (x); };
    std::get<5> (p).audioCallback = [this] (float x) { applyDelay (x); };
    std::get<10> (p).audioCallback = [this] (float dB) { applyOutputGain (dB); };
}

void TimbreGlazeProcessChain::applyPower (float x)
{
    if (! MacroMapping::isMacroValueUsable (x))
        return;
    const auto s = MacroMapping::power (x);
    bodyCompressor().setParameter (1, s.inverseRatio);
    bodyCompressor().setParameter (6, s.outputGainDb);
}

void TimbreGlazeProcessChain::applyFocus (float x)
{
    if (! MacroMapping::isMacroValueUsable (x))
        return;
    const auto s = MacroMapping::focus (x);
    presence().setGain (s.presenceGainDb);
    air().set (s.airFrequency, s.airOrder, s.airGainDb);
}

void TimbreGlazeProcessChain::applyFat (float x)
{
    if (! MacroMapping::isMacroValueUsable (x))
        return;
    lowBody().setGain (MacroMapping::fatGainDb (x));
}

void TimbreGlazeProcessChain::applyDoubler (float x)
{
    if (! MacroMapping::isMacroValueUsable (x))
        return;
    if (auto* m = doubler().mixer)
        m->setTarget (MacroMapping::sectionTarget (x, doublerMixScale));
}

void TimbreGlazeProcessChain::applyReverb (float x)
{
    if (! MacroMapping::isMacroValueUsable (x))
        return;
    const auto s = MacroMapping::reverb (x);
    if (auto* m = plate().mixer)
        m->setTarget (s.target);
    plate().setBypassed (s.bypassed);
}

void TimbreGlazeProcessChain::applyDelay (float x)
{
    if (! MacroMapping::isMacroValueUsable (x))
        return;
    if (auto* m = echo().mixer)
        m->setTarget (MacroMapping::sectionTarget (x, delayMixScale));
}

void TimbreGlazeProcessChain::applyClarity (float x)
{
    if (! MacroMapping::isMacroValueUsable (x))
        return;
    const float g = MacroMapping::clarityGainDb (x);
    mudCut1().setGain (g);
    mudCut2().setGain (g);
    mudCut3().setGain (g);
}

void TimbreGlazeProcessChain::applyDeEss (float x)
{
    if (! MacroMapping::isMacroValueUsable (x))
        return;
    const auto s = MacroMapping::deEss (x);
    deEsser().setBandThreshold (1, s.thresholdDb);
    deEsser().setBypassed (s.bypassed);
}

void TimbreGlazeProcessChain::applyGender (bool on)
{
    const auto s = MacroMapping::gender (on);
    lowCut().setFrequency (s.highPassHz);
    mudCut1().setFrequency (s.firstCutHz);
    mudCut3().setFrequency (s.thirdCutHz);
}

void TimbreGlazeProcessChain::applyOutputGain (float dB)
{
    if (! MacroMapping::isGainUsable (dB))
        return;
    outputStage().setParameter (5, MacroMapping::limitGain (dB));
}
