/*
 * Holds the untemplated reverb helpers: channel mapping and WAV decoding into per-channel float
 * vectors, with checks on channel count, length and file size. It also defines the embedded-plate
 * loader and instantiates both RTSingleReverb variants with it. The rest runs the framework
 * convolution stage. Its blocks are cut to a common shape of at most two channels, and a flag
 * records whether the engine holds signal. That flag makes a bypass reset the engine only once.
 */
#include "dsp/Reverb.h"

#include <BinaryData.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace reverb
{
    int responseChannelFor (int channel, int irNumChannels, int mapping) noexcept
    {
        // An empty response or a negative channel maps to channel 0, so the result is always a
        // valid index when the response has channels.
        if (irNumChannels <= 0 || channel < 0)
            return 0;
        switch (mapping)
        {
            // With 2 response channels, mapping 0 sends channel 3 to 1 (3 mod 2), and mapping 1
            // sends channel 3 to the last one, also 1.
            case 0: return channel % irNumChannels;
            case 1: return channel < irNumChannels ? channel : irNumChannels - 1;
            default: return 0;
        }
    }

    bool readWavResponse (const void* data, size_t size, std::vector<std::vector<float>>& out, int64_t& length)
    {
        out.clear();
        length = 0;
        if (data == nullptr || size == 0)
            return false;

        // The stream stays ours until a reader takes it over.
        auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
        juce::WavAudioFormat wav;
        // Passing false leaves the stream with the unique_ptr if opening fails, which frees it on
        // return.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.get(), false));
        if (reader == nullptr)
            return false;
        stream.release();

        constexpr juce::int64 maxFrames = juce::int64 (1) << 26; // about 25 minutes at 44.1 kHz
        const int channels = (int) reader->numChannels;
        const juce::int64 frames = reader->lengthInSamples;
        if (channels < 1 || channels > 64 || frames < 1 || frames > maxFrames)
            return false;

        // A file cut short would otherwise read as silence where its samples are missing.
        const auto bytesNeeded = (juce::uint64) frames * (juce::uint64) channels * (juce::uint64) (reader->bitsPerSample / 8);
        if (reader->bitsPerSample < 8 || (juce::uint64) size < bytesNeeded)
            return false;

        std::vector<std::vector<float>> samples ((size_t) channels, std::vector<float> ((size_t) frames, 0.0f));
        std::vector<float*> pointers;
        for (auto& ch : samples)
            pointers.push_back (ch.data());
        // The frame limit keeps frames within int range for this cast.
        if (! reader->read (pointers.data(), channels, 0, (int) frames))
            return false;

        // Out is written only on success; every earlier failure leaves it empty from the clear
        // above.
        out = std::move (samples);
        length = frames;
        return true;
    }
}

template <int PerChannel>
bool RTSingleReverb<PerChannel>::loadEmbeddedImpulseResponse()
{
    return loadImpulseResponse (BinaryData::A_Plate_short_wav, (size_t) BinaryData::A_Plate_short_wavSize);
}

// The loader is defined only in this file, so both variants are instantiated here for other files
// to use.
template class RTSingleReverb<0>;
template class RTSingleReverb<1>;

//==============================================================================
void RTJuceReverb::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = (float) spec.sampleRate;
    convolution.prepare (spec);
    convolution.reset();
    // The engine was just reset, so the first bypassed block need not reset it again.
    flushed = true;
}

namespace
{
    // The framework's engine handles mono and stereo blocks of equal shape.
    template <typename Run>
    void withCommonShape (const juce::dsp::AudioBlock<float>& in, juce::dsp::AudioBlock<float>& out, Run&& run)
    {
        // A six-channel block is cut to its first two channels; the rest are left as they are.
        const auto channels = juce::jmin (in.getNumChannels(), out.getNumChannels(), (size_t) 2);
        const auto samples = juce::jmin (in.getNumSamples(), out.getNumSamples());
        if (channels == 0 || samples == 0)
            return;
        auto inSub = in.getSubsetChannelBlock (0, channels).getSubBlock (0, samples);
        auto outSub = out.getSubsetChannelBlock (0, channels).getSubBlock (0, samples);
        run (inSub, outSub);
    }
}

void RTJuceReverb::process (RTContext& c)
{
    withCommonShape (c.inputBlock, c.ioBlock, [&] (auto&, auto& io)
    {
        juce::dsp::ProcessContextReplacing<float> context (io);
        context.isBypassed = c.isBypassed;
        convolution.process (context);
    });
    // The engine now holds signal, so the next bypassed block with samples will reset it.
    flushed = false;
}

void RTJuceReverb::process (RTContextNonReplacing& c)
{
    withCommonShape (c.inputBlock, c.outputBlock, [&] (auto& in, auto& out)
    {
        juce::dsp::ProcessContextNonReplacing<float> context (in, out);
        context.isBypassed = c.isBypassed;
        convolution.process (context);
    });
    flushed = false;
}

void RTJuceReverb::resetOnce()
{
    // Repeated bypassed blocks reset only the first time, until processing resumes.
    if (! flushed)
    {
        convolution.reset();
        flushed = true;
    }
}
