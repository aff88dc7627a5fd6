/*
 * Drives one stage for one block. processWithMix first latches the mixer's target. It sends
 * inactive stages to the stage's bypass path: a bypassed stage or context, a dry mix, or an empty
 * in-place block. Otherwise it runs the stage and blends the result with the dry signal. The
 * in-place path keeps the dry signal in a scratch buffer taken from the context's pool between
 * captureDryInput and applyPostMix. The non-replacing path blends with its own input block. The
 * remaining helpers wrap blocks in contexts, prepare and reset stages, and copy input to output.
 */
#include "dsp/FX.h"
#include <iostream>

namespace
{
    // Copies the common channels and samples of two blocks, each from its own start.
    void copyCommon (juce::dsp::AudioBlock<float>& dest, const juce::dsp::AudioBlock<float>& src)
    {
        const auto channels = juce::jmin (dest.getNumChannels(), src.getNumChannels());
        const auto samples = juce::jmin (dest.getNumSamples(), src.getNumSamples());
        dest.getSubsetChannelBlock (0, channels).getSubBlock (0, samples)
            .copyFrom (src.getSubsetChannelBlock (0, channels).getSubBlock (0, samples));
    }

    // A stage without a mixer never counts as dry, so it is processed fully wet.
    bool mixIsDry (const Mixer* m) { return m != nullptr && m->mix <= 0.0f; }
}

Mixer::~Mixer() { dryBuffer.release(); }

void Mixer::captureDryInput (RTContext& context)
{
    // Only a mix strictly between 0 and 1 needs a dry copy. At 1 the output is all wet, and a mix
    // of 0 is already routed to the bypass path.
    if (mix <= 0.0f || mix >= 1.0f)
        return;
    dryBuffer.acquireFor (context.pool);
    // If the pool gave no block, nothing is copied, and applyPostMix then finds no block and
    // leaves the output fully wet.
    if (dryBuffer.block == nullptr)
        return;
    copyCommon (*dryBuffer.block, context.ioBlock);
}

void Mixer::applyPostMix (RTContext& context)
{
    if (mix <= 0.0f)
    {
        std::cout << "Shouldn't be here - in replacing post Mix with mix = " << mix << std::endl;
        return;
    }
    if (mix >= 1.0f || ! dryBuffer.held || dryBuffer.block == nullptr)
        return;

    // Only the channels and samples that the dry copy holds are blended;
    // anything beyond them stays as the stage left it.
    auto& io = context.ioBlock;
    const auto samples = juce::jmin (io.getNumSamples(), dryBuffer.block->getNumSamples());
    const auto channels = juce::jmin (io.getNumChannels(), dryBuffer.block->getNumChannels());
    auto wet = io.getSubsetChannelBlock (0, channels).getSubBlock (0, samples);
    // Worked example: with mix 0.25, wet 0.8 and dry 0.4, the result is 0.8·0.25 + 0.4·0.75 = 0.5.
    wet.multiplyBy (mix);
    wet.addProductOf (dryBuffer.block->getSubsetChannelBlock (0, channels).getSubBlock (0, samples), 1.0f - mix);
    // The dry copy is given up after each blended block, so the next block captures its own.
    dryBuffer.releaseAndReset();
}

void Mixer::applyPostMix (RTContextNonReplacing& context)
{
    if (mix >= 1.0f)
        return;
    if (mix <= 0.0f)
    {
        copyInputToOutput (context);
        return;
    }
    auto& out = context.outputBlock;
    const auto channels = juce::jmin (out.getNumChannels(), context.inputBlock.getNumChannels());
    const auto samples = juce::jmin (out.getNumSamples(), context.inputBlock.getNumSamples());
    auto wet = out.getSubsetChannelBlock (0, channels).getSubBlock (0, samples);
    wet.multiplyBy (mix);
    wet.addProductOf (context.inputBlock.getSubsetChannelBlock (0, channels).getSubBlock (0, samples), 1.0f - mix);
}

FX::~FX() { delete mixer; }

void processWithMix (FX& fx, RTContext& context)
{
    if (fx.mixer != nullptr)
        fx.mixer->latch();

    // An empty in-place block takes the bypass path. The non-replacing overload below has no such
    // test and calls process even on an empty block.
    if (fx.isBypassed() || context.isBypassed || context.ioBlock.getNumSamples() == 0 || mixIsDry (fx.mixer))
    {
        fx.processBypassed (context);
        return;
    }

    if (fx.mixer != nullptr)
        fx.mixer->captureDryInput (context);
    fx.process (context);
    if (fx.mixer != nullptr)
        fx.mixer->applyPostMix (context);
}

void processWithMix (FX& fx, RTContextNonReplacing& context)
{
    // The mix is latched before it is tested, as on the replacing path, so a
    // new mixer's first block uses its target rather than the initial -1.
    if (fx.mixer != nullptr)
        fx.mixer->latch();

    if (fx.isBypassed() || context.isBypassed || mixIsDry (fx.mixer))
    {
        // The output gets the input before the bypass hook runs, so a bypassed stage passes its
        // signal through unchanged.
        copyInputToOutput (context);
        fx.processBypassed (context);
        return;
    }

    fx.process (context);
    if (fx.mixer != nullptr)
        fx.mixer->applyPostMix (context);
}

void processBlockWithMix (FX& fx, juce::dsp::AudioBlock<float>& block, ScratchBufferPool* pool)
{
    RTContext context (block, pool);
    processWithMix (fx, context);
}

void processNonReplacingWithMix (FX& fx, const juce::dsp::AudioBlock<float>& input,
                                 juce::dsp::AudioBlock<float>& output, ScratchBufferPool* pool)
{
    RTContextNonReplacing context (input, output, pool);
    processWithMix (fx, context);
}

bool passThroughIfInactive (FX& fx, RTContextNonReplacing& context, bool force)
{
    if (force || context.isBypassed || fx.isBypassed() || mixIsDry (fx.mixer))
    {
        copyInputToOutput (context);
        fx.processBypassed (context);
        return true;
    }
    return false;
}

bool bypassIfInactive (FX& fx, RTContext& context, bool force)
{
    if (force || fx.isBypassed() || context.isBypassed || context.ioBlock.getNumSamples() == 0 || mixIsDry (fx.mixer))
    {
        fx.processBypassed (context);
        return true;
    }
    return false;
}

void prepareStage (FX& fx, const juce::dsp::ProcessSpec& spec)
{
    // The rate is stored before prepare so the stage's own prepare can already read fx.sampleRate.
    fx.sampleRate = (float) spec.sampleRate;
    fx.prepare (spec);
}

void resetStage (FX& fx) { fx.reset(); }

void copyInputToOutput (RTContextNonReplacing& context)
{
    // Only the shared channels and samples are copied. Any extra output channels or samples keep
    // whatever they held.
    copyCommon (context.outputBlock, context.inputBlock);
}
