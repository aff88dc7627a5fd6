// Signals, sounds and a synthesiser rig for the instrument tests. Every
// recording is synthesised here.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cmath>
#include "instruments/MultiSampler.h"
#include "instruments/MySampler.h"
#include "instruments/VelocityMultiSampler.h"
#include "instruments/Wavetable.h"

namespace instrument_test
{
// A sine of `frequency` Hz sampled at `rate`, starting at phase 0.
inline juce::AudioBuffer<float> sine (double frequency, double rate, int length, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> b (1, length);
    for (int i = 0; i < length; ++i)
        b.setSample (0, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
    return b;
}

inline juce::AudioBuffer<float> constant (float value, int length, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, length);
    return b;
}

// Frequency from the rising zero crossings (linearly interpolated) of
// x[from … to - 1]; 0 when fewer than two are found.
inline double measureFrequency (const float* x, int from, int to, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1) + (double) x[i - 1] / ((double) x[i - 1] - (double) x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// Envelope with neither attack nor decay nor release: the recording as it is.
inline juce::ADSR::Parameters flatEnvelope() { return { 0.0f, 0.0f, 1.0f, 0.0f }; }

inline MultiSampler* makeMultiSampler (std::vector<juce::AudioBuffer<float>> recordings, std::vector<int32_t> roots,
                                       double sourceRate, juce::ADSR::Parameters envelope = flatEnvelope())
{
    auto* s = new MultiSampler();
    s->samples = std::move (recordings);
    s->rootNotes = std::move (roots);
    s->sourceSampleRate = sourceRate;
    s->envelope = envelope;
    return s;
}

// One zone per root; layers[z][l] is the recording of layer l of zone z.
inline VelocityMultiSampler* makeVelocitySampler (std::vector<std::vector<juce::AudioBuffer<float>>> layers,
                                                  std::vector<int32_t> roots, int numLayers, double sourceRate,
                                                  juce::ADSR::Parameters envelope = flatEnvelope())
{
    auto* s = new VelocityMultiSampler();
    for (auto& zone : layers)
    {
        juce::OwnedArray<juce::AudioBuffer<float>> a;
        for (auto& recording : zone)
            a.add (new juce::AudioBuffer<float> (std::move (recording)));
        s->zones.push_back (std::move (a));
    }
    s->rootNotes = std::move (roots);
    s->numLayers = numLayers;
    s->sourceSampleRate = sourceRate;
    s->envelope = envelope;
    return s;
}

// Covers notes lowNote … highNote; plays the whole recording.
inline MySamplerSound* makeSamplerSound (juce::AudioBuffer<float> recording, int root, double sourceRate,
                                         juce::ADSR::Parameters envelope = flatEnvelope(),
                                         int lowNote = 0, int highNote = 127)
{
    auto* s = new MySamplerSound();
    s->length = recording.getNumSamples();
    s->data = std::make_unique<juce::AudioBuffer<float>> (std::move (recording));
    s->sourceSampleRate = sourceRate;
    s->midiNotes.setRange (lowNote, highNote - lowNote + 1, true);
    s->midiRootNote = root;
    s->envelope = envelope;
    return s;
}

inline Wavetable* makeWavetable (juce::AudioBuffer<float> table, float baseFrequency)
{
    auto* s = new Wavetable();
    s->table = std::move (table);
    s->baseFrequency = baseFrequency;
    return s;
}

// A synthesiser with one sound and voices made by it.
struct SynthRig
{
    explicit SynthRig (Instrument* sound, double rate = 44100.0, int numVoices = 1)
    {
        synth.setCurrentPlaybackSampleRate (rate);
        synth.addSound (sound);
        for (int i = 0; i < numVoices; ++i)
            synth.addVoice (sound->createVoice());
    }

    template <typename VoiceType = Note>
    VoiceType& voice (int index = 0) { return *dynamic_cast<VoiceType*> (synth.getVoice (index)); }

    bool anyVoiceActive() const
    {
        for (int i = 0; i < synth.getNumVoices(); ++i)
            if (synth.getVoice (i)->isVoiceActive())
                return true;
        return false;
    }

    // The next n samples on a silent buffer of `channels` channels, in blocks
    // of blockSize, with the MIDI events of `midi` (positions from the first
    // of these samples).
    juce::AudioBuffer<float> render (int n, int channels = 2, const juce::MidiBuffer& midi = {}, int blockSize = 512)
    {
        juce::AudioBuffer<float> out (channels, n);
        out.clear();
        renderInto (out, midi, blockSize);
        return out;
    }

    void renderInto (juce::AudioBuffer<float>& out, const juce::MidiBuffer& midi = {}, int blockSize = 512)
    {
        for (int start = 0; start < out.getNumSamples(); start += blockSize)
        {
            const int len = juce::jmin (blockSize, out.getNumSamples() - start);
            juce::MidiBuffer part;
            part.addEvents (midi, start, len, -start);
            juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, len);
            synth.renderNextBlock (view, part, 0, len);
        }
    }

    juce::Synthesiser synth;
};

inline juce::MidiBuffer midiOf (std::initializer_list<std::pair<int, juce::MidiMessage>> events)
{
    juce::MidiBuffer m;
    for (const auto& [position, message] : events)
        m.addEvent (message, position);
    return m;
}
} // namespace instrument_test
