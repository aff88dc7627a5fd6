/*
 * Splits each block into bands, compresses each band and adds the bands back up. Every band
 * filters the same dry input through its high-pass, then its low-pass, then its own compressor,
 * and the result is added into a cleared output. `bands` and `compressors` are parallel vectors
 * indexed by band, so prepare, reset and the processing loops rely on both having the same length,
 * as setupBands leaves them. Processing borrows scratch blocks from the context's pool and works
 * in slices no longer than those blocks.
 */
#include "dsp/MultibandCompressor.h"

namespace
{
    // Cuts a scratch block down to the channels and samples of the slice it is paired with, so
    // that copy, add and filter calls see matching sizes.
    juce::dsp::AudioBlock<float> common (const juce::dsp::AudioBlock<float>& b, size_t channels, size_t samples)
    {
        return b.getSubsetChannelBlock (0, channels).getSubBlock (0, samples);
    }
}

void MultibandCompressor::setupBands()
{
    // Runs only once: a stage that already has bands keeps them and their settings.
    if (numBands > 0)
        return;

    numBands = 2;
    crossovers = { 200.0f };
    bands.clear();
    compressors.clear();

    for (int i = 0; i < numBands; ++i)
    {
        std::array<std::unique_ptr<LinkwitzRiley4th>, 2> pair { std::make_unique<LinkwitzRiley4th>(),
                                                                std::make_unique<LinkwitzRiley4th>() };
        pair[0]->isHighPass = true;
        pair[0]->applyFilterType();
        pair[1]->isHighPass = false;
        pair[1]->applyFilterType();
        // With two bands, band 0 gets high-pass 1 Hz and low-pass 200 Hz, and band 1 gets
        // high-pass 200 Hz and low-pass 3000 Hz. The two outer filters are bypassed below, so
        // their cut-offs are never heard.
        pair[0]->setParameter (0, i == 0 ? 1.0f : crossovers[(size_t) i - 1]);
        pair[1]->setParameter (0, i == numBands - 1 ? 3000.0f : crossovers[(size_t) i]);
        bands.push_back (std::move (pair));
    }

    // The lowest band reaches down to 0 Hz and the highest to the top.
    bands.front()[0]->setBypassed (true);
    bands.back()[1]->setBypassed (true);

    for (int i = 0; i < numBands; ++i)
    {
        auto comp = std::make_unique<RTCompressor> (0.0f, 0.3f, 0.001f, 0.003f, 2.0f, 0.0f, 0.0f);
        comp->mode = LevelBlockRms;
        compressors.push_back (std::move (comp));
    }
}

void MultibandCompressor::setCrossover (float frequency)
{
    // Any other band count is left untouched, including a stage whose bands are not set up yet
    // (numBands 0).
    if (numBands != 2)
        return;
    // Band 0's low-pass and band 1's high-pass get the same frequency, so the two bands still meet
    // at the split.
    bands[0][1]->setParameter (0, frequency);
    bands[1][0]->setParameter (0, frequency);
}

RTCompressor* MultibandCompressor::getBandCompressor (int band) const noexcept
{
    // An index outside the range gives nullptr, so the setters below do nothing for it.
    return band >= 0 && band < (int) compressors.size() ? compressors[(size_t) band].get() : nullptr;
}

void MultibandCompressor::setBandCompressor (int band, float threshold, float inverseRatio, float attack,
                                             float release, float knee, float inputGain, float outputGain)
{
    if (auto* c = getBandCompressor (band))
        c->set (threshold, inverseRatio, attack, release, knee, inputGain, outputGain);
}

void MultibandCompressor::setBandCompressorBypassed (int band, bool shouldBeBypassed)
{
    if (auto* c = getBandCompressor (band))
        c->setBypassed (shouldBeBypassed);
}

void MultibandCompressor::setBandThreshold (int band, float threshold)
{
    if (auto* c = getBandCompressor (band))
        c->setParameter (0, threshold);
}

double MultibandCompressor::ringSamples (double decayDb) const
{
    double longest = 0.0;
    for (const auto& pair : bands)
        longest = std::max (longest, pair[0]->ringSamples (decayDb) + pair[1]->ringSamples (decayDb));
    return longest;
}

void MultibandCompressor::prepare (const juce::dsp::ProcessSpec& spec)
{
    for (size_t i = 0; i < bands.size(); ++i)
    {
        prepareStage (*bands[i][0], spec);
        prepareStage (*bands[i][1], spec);
        // Indexes `compressors` by the band number, so it needs one compressor for every band.
        prepareStage (*compressors[i], spec);
    }
}

void MultibandCompressor::reset()
{
    for (size_t i = 0; i < bands.size(); ++i)
    {
        bands[i][0]->reset();
        bands[i][1]->reset();
        compressors[i]->reset();
    }
}

void MultibandCompressor::processBypassed (RTContext& context)
{
    for (auto& pair : bands)
    {
        // Only the filters see bypassed blocks; the compressors keep their state.
        pair[0]->processBypassed (context);
        pair[1]->processBypassed (context);
    }
}

void MultibandCompressor::processBypassed (RTContextNonReplacing& context)
{
    for (auto& pair : bands)
    {
        pair[0]->processBypassed (context);
        pair[1]->processBypassed (context);
    }
}

void MultibandCompressor::splitCompressAndSum (const juce::dsp::AudioBlock<float>& input,
                                               juce::dsp::AudioBlock<float>& output,
                                               juce::dsp::AudioBlock<float>& band, ScratchBufferPool* pool)
{
    // Cleared first because every band is added into it.
    output.clear();
    for (size_t i = 0; i < bands.size(); ++i)
    {
        // Every band starts from the unchanged input, not from another band's output. The
        // high-pass writes into `band`, and the low-pass and compressor then work on it in place.
        processNonReplacingWithMix (*bands[i][0], input, band, pool);
        processBlockWithMix (*bands[i][1], band, pool);
        processBlockWithMix (*compressors[i], band, pool);
        output.add (band);
    }
}

// The pool's buffers are normally as long as the block; a longer block is
// worked through in pieces so that no buffer is ever overrun.
void MultibandCompressor::process (RTContext& context)
{
    auto& io = context.ioBlock;
    if (numBands == 0)
    {
        io.clear();
        return;
    }

    // In place, the output is the input, and splitCompressAndSum clears the output before reading
    // its input, so the input needs its own copy.
    ScratchBufferHandle dry (context), band (context);
    if (dry.block == nullptr || band.block == nullptr)
        return;  // no pool: leave the block as it is

    // Channels beyond the scratch buffers are left as they are.
    const auto channels = juce::jmin (io.getNumChannels(), dry.block->getNumChannels(), band.block->getNumChannels());
    const auto piece = juce::jmin (dry.block->getNumSamples(), band.block->getNumSamples());
    if (channels == 0 || piece == 0)
        return;

    forEachSlice (io.getNumSamples(), piece, [&] (size_t start, size_t len)
    {
        auto out = io.getSubsetChannelBlock (0, channels).getSubBlock (start, len);
        auto dryView = common (*dry.block, channels, len);
        auto bandView = common (*band.block, channels, len);
        // Copied before splitCompressAndSum clears `out`, which is the same memory.
        dryView.copyFrom (out);
        splitCompressAndSum (dryView, out, bandView, context.pool);
    });
}

void MultibandCompressor::process (RTContextNonReplacing& context)
{
    auto& output = context.outputBlock;
    if (numBands == 0)
    {
        output.clear();
        return;
    }

    ScratchBufferHandle band (context);
    if (band.block == nullptr)
    {
        // Without a pool, the input reaches the output unchanged.
        copyInputToOutput (context);
        return;
    }

    const auto channels = juce::jmin (context.inputBlock.getNumChannels(), output.getNumChannels(),
                                      band.block->getNumChannels());
    const auto samples = juce::jmin (context.inputBlock.getNumSamples(), output.getNumSamples());
    const auto piece = band.block->getNumSamples();
    // The whole output is cleared first, so output channels and samples beyond what the input and
    // the scratch buffer cover end up silent.
    output.clear();
    if (channels == 0 || piece == 0)
        return;

    forEachSlice (samples, piece, [&] (size_t start, size_t len)
    {
        auto in = context.inputBlock.getSubsetChannelBlock (0, channels).getSubBlock (start, len);
        auto out = output.getSubsetChannelBlock (0, channels).getSubBlock (start, len);
        auto bandView = common (*band.block, channels, len);
        splitCompressAndSum (in, out, bandView, context.pool);
    });
}
