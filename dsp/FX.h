#pragma once

#include <juce_dsp/juce_dsp.h>
#include <atomic>
#include "dsp/ScratchBufferPool.h"

// Settings shared between the audio thread and the others are single values
// read and written with this order: each is valid on its own, none orders
// another.
inline constexpr auto relaxed = std::memory_order_relaxed;

// Processing contexts handed to stages. RTContext processes one block in
// place; RTContextNonReplacing reads an input block and writes an output
// block. Both carry the processor's scratch-buffer pool.
struct RTContext
{
    using SampleType = float;
    using ConstAudioBlockType = juce::dsp::AudioBlock<const float>;
    using AudioBlockType = juce::dsp::AudioBlock<float>;

    RTContext (juce::dsp::AudioBlock<float>& io, ScratchBufferPool* p, bool bypassed = false) noexcept
        : isBypassed (bypassed), ioBlock (io), inputBlock (io), pool (p) {}

    bool isBypassed = false;
    juce::dsp::AudioBlock<float>& ioBlock;
    juce::dsp::AudioBlock<float> inputBlock;
    ScratchBufferPool* pool = nullptr;

    // The framework's process-context questions.
    static constexpr bool usesSeparateInputAndOutputBlocks() { return false; }
    ConstAudioBlockType getInputBlock() const noexcept { return inputBlock; }
    AudioBlockType& getOutputBlock() const noexcept { return ioBlock; }
};

struct RTContextNonReplacing
{
    using SampleType = float;
    using ConstAudioBlockType = juce::dsp::AudioBlock<const float>;
    using AudioBlockType = juce::dsp::AudioBlock<float>;

    RTContextNonReplacing (const juce::dsp::AudioBlock<float>& in, juce::dsp::AudioBlock<float>& out,
                           ScratchBufferPool* p, bool bypassed = false) noexcept
        : isBypassed (bypassed), inputBlock (in), outputBlock (out), pool (p) {}

    bool isBypassed = false;
    juce::dsp::AudioBlock<float> inputBlock;
    juce::dsp::AudioBlock<float>& outputBlock;
    ScratchBufferPool* pool = nullptr;

    static constexpr bool usesSeparateInputAndOutputBlocks() { return true; }
    ConstAudioBlockType getInputBlock() const noexcept { return inputBlock; }
    AudioBlockType& getOutputBlock() const noexcept { return outputBlock; }
};

// Dry/wet blend of a stage or chain. The target is written from any thread;
// the mix used for a block is latched from it once, when the block starts.
class Mixer
{
public:
    Mixer() = default;
    virtual ~Mixer();

    Mixer (const Mixer&) = delete;
    Mixer& operator= (const Mixer&) = delete;

    void captureDryInput (RTContext& context);
    void applyPostMix (RTContext& context);
    void applyPostMix (RTContextNonReplacing& context);

    void latch() noexcept { mix = targetMix.load (std::memory_order_relaxed); }
    void setTarget (float value) noexcept { targetMix.store (value, std::memory_order_relaxed); }
    float getTarget() const noexcept { return targetMix.load (std::memory_order_relaxed); }

    float mix = -1.0f;
    std::atomic<float> targetMix { 1.0f };
    ScratchBufferHandle dryBuffer;
};

// The real-time stage: prepared once per format, then run on the audio
// thread block by block, in place or from input to output.
class FX
{
public:
    FX() = default;
    virtual ~FX();

    FX (const FX&) = delete;
    FX& operator= (const FX&) = delete;

    virtual void prepare (const juce::dsp::ProcessSpec&) {}
    virtual void process (RTContext& context) = 0;
    virtual void process (RTContextNonReplacing& context) = 0;
    virtual void reset() {}
    virtual void processSidechained (const juce::dsp::AudioBlock<float>&, RTContext& context) { process (context); }
    virtual void processSidechained (const juce::dsp::AudioBlock<float>&, RTContextNonReplacing& context) { process (context); }
    virtual void feedBypassed (RTContextNonReplacing& context) { processBypassed (context); }
    virtual void feedBypassed (RTContext& context) { processBypassed (context); }
    virtual void processBypassed (RTContextNonReplacing& context) { skipSamples ((int) context.inputBlock.getNumSamples()); }
    virtual void processBypassed (RTContext& context) { skipSamples ((int) context.inputBlock.getNumSamples()); }
    virtual void skipSamples (int) {}
    virtual void setParameter (int index, float value) = 0;
    virtual float getParameter (int index) = 0;
    virtual int getNumParameters() = 0;
    virtual void setMix (float value) { if (mixer != nullptr) mixer->setTarget (value); }

    virtual void set (float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8, float a9)
    { setN ({ a0, a1, a2, a3, a4, a5, a6, a7, a8, a9 }); }
    virtual void set (float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8)
    { setN ({ a0, a1, a2, a3, a4, a5, a6, a7, a8 }); }
    virtual void set (float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7)
    { setN ({ a0, a1, a2, a3, a4, a5, a6, a7 }); }
    virtual void set (float a0, float a1, float a2, float a3, float a4, float a5, float a6)
    { setN ({ a0, a1, a2, a3, a4, a5, a6 }); }
    virtual void set (float a0, float a1, float a2, float a3, float a4, float a5) { setN ({ a0, a1, a2, a3, a4, a5 }); }
    virtual void set (float a0, float a1, float a2, float a3, float a4) { setN ({ a0, a1, a2, a3, a4 }); }
    virtual void set (float a0, float a1, float a2, float a3) { setN ({ a0, a1, a2, a3 }); }
    virtual void set (float a0, float a1, float a2) { setN ({ a0, a1, a2 }); }
    virtual void set (float a0, float a1) { setN ({ a0, a1 }); }
    virtual void set (float a0) { setN ({ a0 }); }

    virtual void extraHook() {}

    bool isBypassed() const noexcept { return bypassed.load (std::memory_order_relaxed); }
    void setBypassed (bool b) noexcept { bypassed.store (b, std::memory_order_relaxed); }

    std::atomic<bool> bypassed { false };
    float sampleRate = 0.0f;
    Mixer* mixer = nullptr;

private:
    void setN (std::initializer_list<float> values)
    {
        int i = 0;
        for (auto v : values)
            setParameter (i++, v);
    }
};

// Driving one stage for one block.
// What a stage with memory notes on its bypass path (FX::skipSamples): that
// samples went past it, so that its next processed block starts from cleared
// memory and nothing from before the bypass comes out. A block of no samples
// (hosts send them to pass parameter changes) notes nothing. Audio thread.
class BypassMark
{
public:
    void skip (int numSamples) noexcept
    {
        if (numSamples > 0)
            marked = true;
    }

    // Whether the bypass path ran since the last processed block.
    bool isMarked() const noexcept { return marked; }

    // True once after the bypass path ran: the caller clears its memory.
    bool resume() noexcept
    {
        const bool wasMarked = marked;
        marked = false;
        return wasMarked;
    }

private:
    bool marked = false;
};

void processWithMix (FX& fx, RTContext& context);
void processWithMix (FX& fx, RTContextNonReplacing& context);
void processBlockWithMix (FX& fx, juce::dsp::AudioBlock<float>& block, ScratchBufferPool* pool);
void processNonReplacingWithMix (FX& fx, const juce::dsp::AudioBlock<float>& input,
                                 juce::dsp::AudioBlock<float>& output, ScratchBufferPool* pool);
bool passThroughIfInactive (FX& fx, RTContextNonReplacing& context, bool force = false);
bool bypassIfInactive (FX& fx, RTContext& context, bool force = false);
void prepareStage (FX& fx, const juce::dsp::ProcessSpec& spec);
void resetStage (FX& fx);
void copyInputToOutput (RTContextNonReplacing& context);
