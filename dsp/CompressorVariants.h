#pragma once

#include "dsp/Compressor.h"
#include <atomic>

// Further dynamics stages on the compressor's gain computer: a look-ahead
// compressor/expander with two thresholds, the same two-threshold computer
// without look-ahead, and an upward compressor.
namespace Compressors
{
    // Reductions in dB of the two-threshold gain computer; both lower the gain.
    struct TwoThresholdTerms
    {
        float upper = 0.0f;  // compression above the upper threshold
        float lower = 0.0f;  // downward expansion below the lower threshold
    };

    // Above the upper threshold only the upper term acts, below the lower one
    // only the lower term; in between both are evaluated, so their knees can
    // still reach in.
    TwoThresholdTerms twoThresholdTerms (float level, float lowerThreshold, float lowerInverseRatio, float lowerKnee,
                                         float upperThreshold, float upperInverseRatio, float upperKnee) noexcept;

    // 10^(dB / 20), computed in double precision.
    float dbToGain (double db) noexcept;
}

// Compressor and downward expander working on a look-ahead line: the level is
// read over the line's L samples, the signal leaves L samples late.
// Each term is a Compressors::Common holding its threshold, inverse ratio,
// knee, attack and release and its own envelope.
// Parameter indices: 0 lower threshold (dB), 1 lower inverse ratio, 2 lower
// knee (dB), 3 upper threshold (dB), 4 upper inverse ratio, 5 upper knee (dB),
// 6 lower attack, 7 lower release, 8 upper attack, 9 upper release (times in
// units of the time scale), 10 input gain (dB), 11 output gain (dB), 12 time
// scale (seconds per unit). Other indices are ignored and read as 0.
class UpDownLookahead : public FX
{
public:
    explicit UpDownLookahead (int lookaheadSamples = 64, bool rmsDetection = true);
    ~UpDownLookahead() override = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;
    void reset() override;
    void feedBypassed (RTContextNonReplacing& context) override;
    void feedBypassed (RTContext& context) override;
    void processBypassed (RTContextNonReplacing& context) override;
    void processBypassed (RTContext& context) override;

    void setParameter (int index, float value) override;
    float getParameter (int index) override;
    int getNumParameters() override { return 13; }

    // Line length in samples; takes effect at the next prepare. 0 means no delay.
    void setLookaheadSamples (int numSamples) noexcept;
    int getLookaheadSamples() const noexcept { return lookaheadSamples; }
    // The delay the audio gets: the line as last prepared.
    int getLatencySamples() const noexcept { return lookaheadLine.getNumSamples(); }

    float getUpperEnvelope() const noexcept { return upper.envelope; }
    float getLowerEnvelope() const noexcept { return lower.envelope; }

    Compressors::Common lower;  // expansion below its threshold; gains unused
    Compressors::Common upper;  // compression above its threshold; gains unused
    std::atomic<float> inputGain { 0.0f };   // dB
    std::atomic<float> outputGain { 0.0f };  // dB
    std::atomic<float> timeScale { 1.0f };   // seconds per time unit
    std::atomic<bool> rmsDetection { true }; // RMS over the line, or its peak

private:
    void compress (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept;
    void passThrough (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept;
    // Writes the input into the line and, with an output, the signal L samples
    // earlier into it; works in place.
    void runLine (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>* output) noexcept;
    float detectLevel (const juce::dsp::AudioBlock<float>& input) noexcept;
    void releaseEnvelopes (size_t numSamples) noexcept;

    juce::AudioBuffer<float> lookaheadLine;
    int writePosition = 0;
    int lookaheadSamples = 64;
};

// The two-threshold gain computer without look-ahead: one envelope follows
// the sum of both terms. The Common part holds the upper term (threshold,
// inverse ratio, knee), the attack and release (in units of the time scale),
// the gains and the envelope.
// Parameter indices: 0 lower threshold (dB), 1 lower inverse ratio, 2 lower
// knee (dB), 3 upper threshold (dB), 4 upper inverse ratio, 5 upper knee (dB),
// 6 attack, 7 release, 8 input gain (dB), 9 output gain (dB), 10 time scale
// (seconds per unit). Other indices are ignored and read as 0.
// 'mode' is a LevelDetectMode; modes other than 1 to 3 read a level of 0 dB.
class UpDownCompressor : public FX, public Compressors::Common
{
public:
    UpDownCompressor();

    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;
    // The level is read on the sidechain, the gain applied to the context's block.
    void processSidechained (const juce::dsp::AudioBlock<float>& sidechain, RTContext& context) override;
    void processSidechained (const juce::dsp::AudioBlock<float>& sidechain, RTContextNonReplacing& context) override;
    void reset() override { envelope = 0.0f; }
    // Skipped samples let the envelope release.
    void skipSamples (int numSamples) override { decay (numSamples); }

    void setParameter (int index, float value) override;
    float getParameter (int index) override;
    int getNumParameters() override { return 11; }

    // Compresses 'input' into 'output' against the level of 'levelSource'.
    void compress (const juce::dsp::AudioBlock<float>& levelSource, const juce::dsp::AudioBlock<float>& input,
                   juce::dsp::AudioBlock<float>& output, bool inPlace) noexcept;
    // Lets the envelope release over a number of samples.
    void decay (int numSamples) noexcept;

    std::atomic<float> lowerThreshold { -60.0f };
    std::atomic<float> lowerInverseRatio { 1.0f };
    std::atomic<float> lowerKnee { 0.0f };
    std::atomic<float> timeScale { 1.0f };
    int mode = LevelBlockRms;  // set during set-up only

private:
    void passThrough (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                      bool inPlace) noexcept;
};

// Upward compressor: raises signals below the threshold, detecting on every
// sample. The envelope holds the smoothed boost in dB. Parameter indices as
// RTCompressor's (0 threshold, 1 inverse ratio, 2 attack, 3 release, 4 knee,
// 5 input gain, 6 output gain); 'mode' is not used. A sample whose level lies
// below the silence floor asks for no boost.
class RTUpwardCompressor : public RTCompressor
{
public:
    RTUpwardCompressor();

    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;
    void processSidechained (const juce::dsp::AudioBlock<float>&, RTContext& context) override { process (context); }
    void processSidechained (const juce::dsp::AudioBlock<float>&, RTContextNonReplacing& context) override
    {
        process (context);
    }

    void raise (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output, bool inPlace) noexcept;
};
