#pragma once

#include <cstdint>
#include <vector>
#include "dsp/FX.h"

// Fourth-order Linkwitz-Riley low-pass or high-pass in the topology-preserving
// (state-variable) form of the framework's juce::dsp::LinkwitzRileyFilter, with
// the same coefficients and arithmetic, so it sounds exactly like it; its
// per-channel state is ours to inspect and sanitise.
class LinkwitzRileyTPT
{
public:
    enum class Type { lowpass, highpass };

    LinkwitzRileyTPT() { update(); }

    void setType (Type newType) noexcept { filterType = newType; }
    Type getType() const noexcept { return filterType; }
    void setCutoffFrequency (float hz) noexcept { cutoffFrequency = hz; update(); }
    float getCutoffFrequency() const noexcept { return cutoffFrequency; }
    double getSampleRate() const noexcept { return sampleRate; }

    // Takes the rate, sizes the state for the channel count and clears it.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Filters the channels the state covers; further channels of the output are
    // left as they are (in place: unfiltered).
    void process (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept;
    float processSample (size_t channel, float x) noexcept;

    size_t getNumChannels() const noexcept { return s1.size(); }

    // The four per-channel state arrays of the two cascaded sections.
    std::vector<float> s1, s2, s3, s4;

private:
    void update() noexcept;
    template <bool Lowpass, size_t N>
    void run (const float* const* in, float* const* out, size_t firstChannel, size_t samples) noexcept;

    float g = 0.0f, R2 = 0.0f, h = 0.0f;
    double sampleRate = 44100.0;
    float cutoffFrequency = 2000.0f;
    Type filterType = Type::lowpass;
};

// Crossover filter stage. Parameter 0 (and set (f)): the cut-off in Hz.
// A cut-off at or below 0 Hz or above half the sample rate does not filter:
// the low-pass then silences or passes the block, the high-pass the reverse.
// The bypass path (a bypassed context too) clears the state once, so the next
// filtered block starts from silence; a block of no samples clears nothing.
class LinkwitzRiley : public FX
{
public:
    enum Mode : int32_t
    {
        Process = 0,
        Silence = 1,
        PassThrough = 2,
        NotReady = 3
    };

    ~LinkwitzRiley() override = default;

    virtual void updateCoefficients() = 0;
    virtual void applyFilterType() = 0;

    // Decides the mode from `cutoff` and the sample rate; call after writing `cutoff`.
    void applyCutoffRule();

    float cutoff = 440.0f;
    bool isHighPass = false;
    int32_t mode = NotReady;
};

class LinkwitzRiley4th : public LinkwitzRiley
{
public:
    // Magnitude a state value may reach before it is held (60 dB over full scale).
    static constexpr float stateBound = 1000.0f;
    // Below this magnitude (-600 dB) a channel's state is no sound any more,
    // and it would not die away by itself: with denormals flushed, the
    // filter's products of the tiniest values vanish while its sums keep them,
    // so without input the state stays just above the smallest normal number
    // for good. A channel whose four values are all below it starts from zero.
    static constexpr float silentState = 1.0e-30f;

    LinkwitzRiley4th() { applyFilterType(); }
    ~LinkwitzRiley4th() override = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;
    void reset() override;
    void skipSamples (int numSamples) override;

    void setParameter (int index, float value) override;
    float getParameter (int) override { return cutoff; }
    int getNumParameters() override { return 1; }

    using FX::set;
    void set (float f) override { setParameter (0, f); }

    void updateCoefficients() override;
    void applyFilterType() override;

    void sanitiseState() noexcept;

    // Samples the filter rings once its input stops, until it has fallen by
    // decayDb: its two second-order Butterworth sections at the cut-off, in
    // series, each counted in full. 0 while it does not filter. Allocates.
    double ringSamples (double decayDb) const;

    LinkwitzRileyTPT filter;
    bool stateClean = false;
};
