#pragma once

#include "dsp/FX.h"
#include <atomic>
#include <cmath>

// How a compressor measures the level it compresses against.
enum LevelDetectMode : int
{
    LevelPerSample = 0,    // every sample: the sample averaged over the channels
    LevelBlockRms = 1,     // once per block: mean of the per-channel RMS
    LevelBlockPeak = 2,    // once per block: largest absolute sample
    LevelBlockMeanAbs = 3  // once per block: mean absolute sample
};

namespace Compressors
{
    // Levels are 20*log10(linear + 1e-44); anything below this counts as silence.
    constexpr float silenceDb = -400.0f;
    constexpr float levelFloor = 1e-44f;

    // A linear level in dB, on the floor above.
    inline float toDb (float linear) noexcept { return 20.0f * std::log10 (linear + levelFloor); }

    // Gain reduction in dB for a level 'overshoot' dB above the threshold, with a
    // soft knee 'knee' dB wide centred on the threshold and slope 1 - 1/ratio.
    float softKneeGain (float overshoot, float knee, float slope) noexcept;

    // Block detectors, in dB. Infinite and NaN samples are skipped but counted.
    float blockRms (const juce::dsp::AudioBlock<float>& block) noexcept;
    float blockPeakDb (const juce::dsp::AudioBlock<float>& block) noexcept;
    float blockMeanAbsDb (const juce::dsp::AudioBlock<float>& block) noexcept;

    using Detector = float (*) (const juce::dsp::AudioBlock<float>&) noexcept;

    // Parameters, gain computer and smoothing state shared by the compressor stages.
    // The parameters are written from parameter threads while the audio thread
    // reads them, so each is a relaxed atomic.
    class Common
    {
    public:
        Common() = default;
        Common (float threshold, float inverseRatio, float attack, float release, float knee,
                float inputGain, float outputGain) noexcept;
        virtual ~Common() = default;

        Common (const Common&) = delete;
        Common& operator= (const Common&) = delete;

        // The silence path: passes the block unscaled and lets the envelope release.
        virtual void silentBlock (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                                  float sampleRate) noexcept;

        // Detection on every sample (mode 0).
        void processPerSample (const juce::dsp::AudioBlock<float>& levelSource, const juce::dsp::AudioBlock<float>& input,
                               juce::dsp::AudioBlock<float>& output, float sampleRate) noexcept;

        // Block detection (modes 1 to 3): 'level' is the block's level in dB, input gain included.
        void processWithLevel (float level, const juce::dsp::AudioBlock<float>& input,
                               juce::dsp::AudioBlock<float>& output, float sampleRate) noexcept;

        // Moves the envelope towards 'target' dB each sample with the given
        // coefficients and applies the gain; non-finite samples leave as +10, -10 or 0.
        void glideTowards (float target, float cA, float cR, const juce::dsp::AudioBlock<float>& input,
                           juce::dsp::AudioBlock<float>& output) noexcept;

        // Detect with the given mode and compress; an unknown mode leaves the output alone.
        void compressWithMode (int mode, const juce::dsp::AudioBlock<float>& levelSource,
                               const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                               float sampleRate) noexcept;
        void compressRms (const juce::dsp::AudioBlock<float>& levelSource, const juce::dsp::AudioBlock<float>& input,
                          juce::dsp::AudioBlock<float>& output, float sampleRate) noexcept;
        void compressPeak (const juce::dsp::AudioBlock<float>& levelSource, const juce::dsp::AudioBlock<float>& input,
                           juce::dsp::AudioBlock<float>& output, float sampleRate) noexcept;
        void compressMeanAbs (const juce::dsp::AudioBlock<float>& levelSource, const juce::dsp::AudioBlock<float>& input,
                              juce::dsp::AudioBlock<float>& output, float sampleRate) noexcept;

        // The block detector of a mode; null for a mode other than 1 to 3.
        static Detector detectorFor (int mode) noexcept;

        // exp(-1 / (time * sampleRate)), or 0 for a time (or rate) of 0 or less.
        static float coefficient (float time, float sampleRate) noexcept;

        // One envelope step towards the target reduction; attack while it grows,
        // release otherwise. A step that would leave the envelope infinite or NaN
        // keeps the previous value, so one bad sample cannot latch it.
        void stepEnvelope (float target, float attackCoeff, float releaseCoeff) noexcept;

        // inputGain + outputGain - envelope: the gain in dB.
        double currentGainDb() const noexcept;

        float getThreshold() const noexcept { return threshold.load (std::memory_order_relaxed); }
        float getInverseRatio() const noexcept { return inverseRatio.load (std::memory_order_relaxed); }
        float getAttack() const noexcept { return attack.load (std::memory_order_relaxed); }
        float getRelease() const noexcept { return release.load (std::memory_order_relaxed); }
        float getKnee() const noexcept { return knee.load (std::memory_order_relaxed); }
        float getInputGain() const noexcept { return inputGain.load (std::memory_order_relaxed); }
        float getOutputGain() const noexcept { return outputGain.load (std::memory_order_relaxed); }

        std::atomic<float> threshold { 0.0f };     // dB, centre of the knee
        std::atomic<float> inverseRatio { 0.2f };  // 1/ratio; 1 or more means no compression
        std::atomic<float> attack { 0.003f };      // s
        std::atomic<float> release { 0.1f };       // s
        std::atomic<float> knee { 0.2f };          // dB, full width
        std::atomic<float> inputGain { 0.0f };     // dB, added to the level and applied to the signal
        std::atomic<float> outputGain { 0.0f };    // dB, applied to the signal only
        float envelope = 0.0f;                     // dB of smoothed gain reduction (audio thread only)
    };
}

// Feed-forward compressor stage.
// Parameter indices: 0 threshold (dB), 1 inverse ratio, 2 attack (s), 3 release (s),
// 4 knee (dB), 5 input gain (dB), 6 output gain (dB). Other indices are ignored
// on set and read as 0.
class RTCompressor : public FX, public Compressors::Common
{
public:
    RTCompressor() = default;
    RTCompressor (float threshold, float inverseRatio, float attack, float release, float knee,
                  float inputGain, float outputGain) noexcept;

    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;
    void processSidechained (const juce::dsp::AudioBlock<float>& sidechain, RTContext& context) override;
    void processSidechained (const juce::dsp::AudioBlock<float>& sidechain, RTContextNonReplacing& context) override;

    void setParameter (int index, float value) override;
    float getParameter (int index) override;
    int getNumParameters() override { return 7; }

    // The body shared by the process operations.
    void compress (const juce::dsp::AudioBlock<float>& levelSource, const juce::dsp::AudioBlock<float>& input,
                   juce::dsp::AudioBlock<float>& output) noexcept;

    int mode = LevelBlockRms;  // a LevelDetectMode; set during set-up only
};
