#pragma once

#include "dsp/FX.h"
#include "dsp/Compressor.h"
#include "dsp/LinkwitzRiley.h"
#include <array>
#include <memory>
#include <vector>

// Splits the signal into bands with fourth-order Linkwitz-Riley pairs, runs a
// compressor on each band and adds the bands back together.
//
// Set-up (setupBands, setCrossover, band compressor settings) runs while the
// audio thread is kept out; a band compressor's threshold and the stage's
// bypass flag may change while it runs. The stage takes no parameters by index.
class MultibandCompressor : public FX
{
public:
    MultibandCompressor() = default;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (RTContext& context) override;
    void process (RTContextNonReplacing& context) override;
    void reset() override;
    void processBypassed (RTContext& context) override;
    void processBypassed (RTContextNonReplacing& context) override;

    void setParameter (int, float) override {}
    float getParameter (int) override { return 0.0f; }
    int getNumParameters() override { return 3 * numBands; }

    // Two bands split at 200 Hz, each with its own compressor. Only on a stage
    // without bands; call before preparing.
    void setupBands();
    // Moves the split of the two-band layout.
    void setCrossover (float frequency);

    RTCompressor* getBandCompressor (int band) const noexcept;
    void setBandCompressor (int band, float threshold, float inverseRatio, float attack, float release, float knee,
                            float inputGain, float outputGain);
    void setBandCompressorBypassed (int band, bool shouldBeBypassed);
    void setBandThreshold (int band, float threshold);

    // Samples the stage rings once its input stops, until it has fallen by
    // decayDb: the longest of its bands' rings, each band's high-pass and
    // low-pass in series. Allocates: for set-up.
    double ringSamples (double decayDb) const;

    std::vector<std::array<std::unique_ptr<LinkwitzRiley4th>, 2>> bands;  // [0] high-pass, [1] low-pass
    std::vector<std::unique_ptr<RTCompressor>> compressors;
    int numBands = 0;
    std::vector<float> crossovers;

private:
    void splitCompressAndSum (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                              juce::dsp::AudioBlock<float>& band, ScratchBufferPool* pool);
};
