#pragma once

#include "dsp/FX.h"
#include "dsp/fftconvolver/FFTConvolver.h"
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// Convolution reverb stages.
//
// RTSingleReverb<1> convolves each audio channel with one channel of an
// impulse response (the product's plate); RTSingleReverb<0> convolves the
// mono sum of all channels and writes it to every channel. Both output the
// fully wet signal: the owning chain's mixer blends it with the dry one.
// The stage has no parameters. The response is used at its own rate,
// whatever the stream's rate.

namespace reverb
{
    // Which response channel feeds audio channel `channel`:
    // mapping 0: channel modulo the response channels; 1: the channel itself,
    // the last response channel for the rest; anything else: channel 0.
    int responseChannelFor (int channel, int irNumChannels, int mapping) noexcept;

    // Decodes a WAV file held in memory into float samples. Returns false
    // (leaving `out` empty) when it cannot be read.
    bool readWavResponse (const void* data, size_t size, std::vector<std::vector<float>>& out, int64_t& length);

    // Convolves channel i of the block with convolver i, over the channels and
    // samples the block actually has.
    template <typename Convolver>
    void convolvePerChannel (std::vector<std::unique_ptr<Convolver>>& convolvers, int numChannels, RTContext& c) noexcept
    {
        auto& io = c.ioBlock;
        const int channels = juce::jmin (numChannels, (int) io.getNumChannels(), (int) convolvers.size());
        const auto n = io.getNumSamples();
        for (int i = 0; i < channels; ++i)
        {
            float* p = io.getChannelPointer ((size_t) i);
            convolvers[(size_t) i]->process (p, p, n);
        }
    }

    template <typename Convolver>
    void convolvePerChannel (std::vector<std::unique_ptr<Convolver>>& convolvers, int numChannels,
                             RTContextNonReplacing& c) noexcept
    {
        const int channels = juce::jmin (juce::jmin (numChannels, (int) convolvers.size()),
                                         (int) c.inputBlock.getNumChannels(), (int) c.outputBlock.getNumChannels());
        const auto n = juce::jmin (c.inputBlock.getNumSamples(), c.outputBlock.getNumSamples());
        for (int i = 0; i < channels; ++i)
            convolvers[(size_t) i]->process (c.inputBlock.getChannelPointer ((size_t) i),
                                             c.outputBlock.getChannelPointer ((size_t) i), n);
    }

    // Convolves the mean of the channels and writes it to every channel.
    template <typename Convolver>
    void convolveMonoSum (Convolver& convolver, int numChannels, RTContext& c) noexcept
    {
        auto& io = c.ioBlock;
        const int channels = juce::jmin (numChannels, (int) io.getNumChannels());
        const auto n = io.getNumSamples();
        if (channels <= 0)
            return;

        float* mono = io.getChannelPointer (0);
        if (channels >= 2)
        {
            for (int ch = 1; ch < channels; ++ch)
                juce::FloatVectorOperations::add (mono, io.getChannelPointer ((size_t) ch), (int) n);
            juce::FloatVectorOperations::multiply (mono, 1.0f / (float) channels, (int) n);
        }
        convolver.process (mono, mono, n);
        for (int ch = 1; ch < channels; ++ch)
            juce::FloatVectorOperations::copy (io.getChannelPointer ((size_t) ch), mono, (int) n);
    }

    template <typename Convolver>
    void convolveMonoSum (Convolver& convolver, int numChannels, RTContextNonReplacing& c) noexcept
    {
        const int inChannels = juce::jmin (numChannels, (int) c.inputBlock.getNumChannels());
        const int outChannels = juce::jmin (numChannels, (int) c.outputBlock.getNumChannels());
        const auto n = juce::jmin (c.inputBlock.getNumSamples(), c.outputBlock.getNumSamples());
        if (inChannels <= 0 || outChannels <= 0)
            return;

        float* mono = c.outputBlock.getChannelPointer (0);
        if (inChannels < 2)
        {
            convolver.process (c.inputBlock.getChannelPointer (0), mono, n);
        }
        else
        {
            juce::FloatVectorOperations::copy (mono, c.inputBlock.getChannelPointer (0), (int) n);
            for (int ch = 1; ch < inChannels; ++ch)
                juce::FloatVectorOperations::add (mono, c.inputBlock.getChannelPointer ((size_t) ch), (int) n);
            juce::FloatVectorOperations::multiply (mono, 1.0f / (float) inChannels, (int) n);
            convolver.process (mono, mono, n);
        }
        for (int ch = 1; ch < outChannels; ++ch)
            juce::FloatVectorOperations::copy (c.outputBlock.getChannelPointer ((size_t) ch), mono, (int) n);
    }
}

// What the convolution stages share: the response, one convolver per channel
// (or one for the mono sum), block processing and the flush after a bypass.
// `Stage` is the stage deriving from it and provides flush().
template <typename Stage, typename Convolver, int PerChannel>
class ConvolutionReverbBase : public FX
{
public:
    static_assert (PerChannel == 0 || PerChannel == 1, "<1> per channel, <0> mono sum");

    void process (RTContext& c) override { convolve (c); }
    void process (RTContextNonReplacing& c) override { convolve (c); }

    // The bypass path drops the tail once; a block of no samples (a host
    // passing parameter changes) drops nothing.
    void skipSamples (int numSamples) override
    {
        if (numSamples > 0)
            flushOnce();
    }
    void reset() override { static_cast<Stage&> (*this).flush(); }

    void setParameter (int, float) override {}
    float getParameter (int) override { return 0.0f; }
    int getNumParameters() override { return 0; }

    std::vector<std::vector<float>> irChannels;
    int64_t irLength = 0;
    int irNumChannels = 0;
    int channelMapping = 0;
    std::vector<std::unique_ptr<Convolver>> convolvers;
    int numChannels = -1;
    int blockSize = -1;
    bool flushed = true;

protected:
    // Sets every convolver up from its response channel with
    // `init (convolver, samples, length)`; false if one failed (the stage is
    // then bypassed).
    template <typename InitFunction>
    bool initEachConvolver (InitFunction&& init)
    {
        bool ok = true;
        if (! irChannels.empty())
        {
            for (size_t i = 0; i < convolvers.size(); ++i)
            {
                const int r = PerChannel == 1 ? reverb::responseChannelFor ((int) i, irNumChannels, channelMapping) : 0;
                if (! init (*convolvers[i], irChannels[(size_t) r].data(), (size_t) irLength))
                {
                    setBypassed (true);
                    ok = false;
                }
            }
        }
        flushed = true;
        return ok;
    }

private:
    template <typename Context>
    void convolve (Context& c) noexcept
    {
        if (PerChannel == 1)
            reverb::convolvePerChannel (convolvers, numChannels, c);
        else if (! convolvers.empty())
            reverb::convolveMonoSum (*convolvers.front(), numChannels, c);
        flushed = false;
    }

    void flushOnce() noexcept
    {
        if (! flushed)
            static_cast<Stage&> (*this).flush();
    }
};

template <int PerChannel>
class RTSingleReverb : public ConvolutionReverbBase<RTSingleReverb<PerChannel>, fftconvolver::FFTConvolver, PerChannel>
{
public:
    static_assert (PerChannel == 0 || PerChannel == 1, "RTSingleReverb<1> per channel, <0> mono sum");

    RTSingleReverb() = default;
    ~RTSingleReverb() override = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        this->numChannels = (int) spec.numChannels;
        this->blockSize = (int) juce::jmin (spec.maximumBlockSize, (juce::uint32) std::numeric_limits<int>::max());

        this->convolvers.clear();
        const int count = PerChannel == 1 ? this->numChannels : 1;
        for (int i = 0; i < count; ++i)
            this->convolvers.push_back (std::make_unique<fftconvolver::FFTConvolver>());

        if (! this->irChannels.empty())
            initConvolvers();
        this->flushed = true;
    }

    // Reads the embedded plate response and sets the convolvers up from it.
    // A response that cannot be read or set up leaves the stage bypassed.
    bool loadEmbeddedImpulseResponse();

    // The same from any WAV file image in memory.
    bool loadImpulseResponse (const void* wavData, size_t wavSize)
    {
        std::vector<std::vector<float>> channels;
        int64_t length = 0;
        if (! reverb::readWavResponse (wavData, wavSize, channels, length))
        {
            this->setBypassed (true);
            return false;
        }
        this->irChannels = std::move (channels);
        this->irLength = length;
        this->irNumChannels = (int) this->irChannels.size();
        return initConvolvers();
    }

    // Sets every convolver up from its response channel; false if one failed
    // (the stage is then bypassed).
    bool initConvolvers()
    {
        const auto block = (size_t) juce::jmax (0, this->blockSize);
        return this->initEachConvolver ([block] (fftconvolver::FFTConvolver& c, const float* ir, size_t length)
                                        { return c.init (block, ir, length); });
    }

    // Clears the convolvers' signal history; keeps the response.
    void flush() noexcept
    {
        for (auto& c : this->convolvers)
            c->clearState();
        this->flushed = true;
    }
};

// The framework's convolution engine as a stage. No response is loaded here:
// load one through `convolution`'s own interface.
class RTJuceReverb : public FX
{
public:
    RTJuceReverb() = default;
    ~RTJuceReverb() override = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (RTContext& c) override;
    void process (RTContextNonReplacing& c) override;
    // As the convolution stages: the first bypassed block with samples resets the engine.
    void skipSamples (int numSamples) override
    {
        if (numSamples > 0)
            resetOnce();
    }

    void setParameter (int, float) override {}
    float getParameter (int) override { return 0.0f; }
    int getNumParameters() override { return 0; }

    juce::dsp::Convolution convolution;
    bool flushed = true;

private:
    void resetOnce();
};
