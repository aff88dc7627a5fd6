#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include "dsp/FX.h"
#include "dsp/Level.h"
#include "dsp/ScratchBufferPool.h"
#include "processor/Parameter.h"
#include "processor/EditorLink.h"
#include "processor/Preset.h"
#include "processor/SampleGuard.h"
#include "processor/StateReading.h"

// The product-wide answers to the framework, and what the editor calls.
//
// Layouts: after refusing a layout with every bus on, the processor refuses
// the next attempt to adopt a different layout, once, so that a host's
// refused request leaves the layout we had instead of the framework's nearest
// one (see canApplyBusesLayout). The processor sees only questions and
// attempts, not who makes them: a caller's own probe that meets a refusal
// (an output bus's isNumberOfChannelsSupported (1) while the input is stereo
// asks about stereo in, mono out), followed by its own setBusesLayout to
// another layout, looks exactly like the framework's fallback, and that
// setBusesLayout is refused once; the same call again succeeds. A layout
// adopted by any path in between, or the current layout accepted again,
// drops the note. A refusal met on the framework's other ways to a layout (a
// bus's setCurrentLayout, setPlayConfigDetails) leaves the note as well, and
// the next supported setBusesLayout is then refused once. The VST3 wrapper
// takes neither way; the standalone program's player calls
// setPlayConfigDetails only with its device's channel counts, and a device
// of mono or stereo in and out meets no refusal there.
class BasicFXProcessor : public juce::AudioProcessor
{
public:
    BasicFXProcessor();
    ~BasicFXProcessor() override;

    const juce::String getName() const override { return "Silk Varnish"; }
    // How long the output can go on after the input stops, at the rate of the
    // last preparation; settled by each preparation (see FXProcessor).
    double getTailLengthSeconds() const override { return tailSeconds.load (std::memory_order_relaxed); }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // The one program carries the plug-in's name: hosts list it, and a
    // program without a name fails VST3 conformance checks.
    const juce::String getProgramName (int) override { return getName(); }
    void changeProgramName (int, const juce::String&) override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    bool canApplyBusesLayout (const BusesLayout& layouts) const override;
    void processorLayoutsChanged() override;

    virtual bool hasPreset() const = 0;
    virtual void editorClosing() {}

    // The root tag of the plug-in state: the name reduced to XML name
    // characters ("SilkVarnish"); computed once.
    juce::String getStateTagName();

    juce::String stateTagName;

protected:
    // Written by the preparation, read on whichever thread the host asks from.
    std::atomic<double> tailSeconds { 0.0 };

private:
    std::once_flag tagOnce;

    // Set when a layout with every bus on was refused, until the current
    // layout is accepted again, a layout change is attempted or a layout is
    // adopted; see canApplyBusesLayout. Questions come from any thread; these
    // are hints between the calls of one request and never change an answer
    // of isBusesLayoutSupported.
    mutable std::atomic<bool> refusedSinceCurrent { false };
    std::atomic<int> currentOutputChannels { 0 };
};

// A name made into an XML tag: "_" in front when it does not start with a
// name-start character, every character that is not a name character dropped.
juce::String makeXmlTagName (const juce::String& name);

//==============================================================================
// Runs a chain of stages over every block under a try-lock, rebuilds it when
// the audio format changes, keeps the parameter values in a Preset across
// rebuilds, and saves and restores the plug-in state.
//
// ChainType: default-constructible chain (see dsp/Chain.h) whose
// constructor creates its parameter set in the member `presetType`
// (std::shared_ptr<PresetSetType>), with a virtual destructor that makes the
// set's audio callbacks no-ops; its `prepare` attaches the audio callbacks.
// A chain with a `getTailLengthSeconds()` tells the processor's tail from its
// preparation on; one without it has no tail. Before the first preparation
// the tail is 0.
template <typename ChainType, typename PresetSetType>
class FXProcessor : public BasicFXProcessor
{
public:
    using Preset = typename PresetSetType::Preset;

    FXProcessor()
    {
        chain = std::make_unique<ChainType>();
        chainExists.store (true);
        preset = std::make_unique<Preset> (*this, chain->presetType);
    }

    ~FXProcessor() override
    {
        {
            const std::lock_guard<std::mutex> l (life->lock);
            life->processor = nullptr;
        }
        if (preset != nullptr)
            preset->detachValues();
        preset.reset();
        chainExists.store (false);
        chain.reset();
    }

    //==========================================================================
    void prepareToPlay (double newSampleRate, int maximumBlockSize) override
    {
        const int channels = getTotalNumOutputChannels();
        const float oldRate = sampleRate;
        const int oldBlockSize = blockSize, oldChannels = numChannels;
        sampleRate = (float) newSampleRate;
        blockSize = maximumBlockSize;
        numChannels = channels;

        if (! prepared)
        {
            prepareFirst (channels, maximumBlockSize);
            return;
        }

        const bool formatKept = maximumBlockSize == oldBlockSize && channels == oldChannels;
        if (formatKept && std::abs ((double) oldRate - newSampleRate) <= 1.0 && chain != nullptr)
            return;

        rebuild (! formatKept, channels, maximumBlockSize);
    }

    void releaseResources() override {}

    // A host that stops processing calls this (VST3 hosts possibly on their
    // audio thread): the filters, crossovers, delays, pitch shifters and the
    // reverb return to silence and their prepared state. The compressors keep
    // their envelopes, so the first sound after a stop meets whatever gain
    // reduction was left, until it releases; a few seconds of silence release
    // it anyway. Never waits: while a rebuild holds the chain lock, the chain
    // it builds is fresh anyway.
    void reset() override
    {
        std::unique_lock<std::mutex> lock (chainLock, std::try_to_lock);
        if (lock.owns_lock() && chain != nullptr)
            chain->reset();
    }

    //==========================================================================
    // Every block path flushes denormals for its whole run. Samples that are
    // not finite numbers never enter: they become silence before the input
    // gain, the meters or any stage see them. A stage whose state goes bad
    // anyway (a finite input beyond what its arithmetic can hold) is found
    // within the block by runChain.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        juce::ScopedNoDenormals noDenormals;
        const int n = buffer.getNumSamples();
        const int outs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
        for (int c = getTotalNumInputChannels(); c < outs; ++c)
            buffer.clear (c, 0, n);

        juce::dsp::AudioBlock<float> io (buffer);
        replaceNonFinite (io);

        if (bypassed.load (std::memory_order_relaxed) || ! chainExists.load (std::memory_order_relaxed))
        {
            processBlockBypassed (buffer, midi);
            return;
        }

        RTContext context (io, &bufferPool);
        preProcess (context);

        std::unique_lock<std::mutex> lock (chainLock, std::try_to_lock);
        if (! lock.owns_lock() || chain == nullptr)
        {
            if (lock.owns_lock())
                lock.unlock();
            processWithoutChain (context, false);
            if (! isAllFinite (io))
                io.clear(); // the input gain took a huge sample out of range
        }
        else
        {
            preChainLocked (context);
            runChain (context);
            postChainLocked (context);
            lock.unlock();
        }
        postProcess (context);
    }

    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        juce::ScopedNoDenormals noDenormals;
        juce::dsp::AudioBlock<float> io (buffer);
        replaceNonFinite (io);
        RTContext context (io, &bufferPool);

        std::unique_lock<std::mutex> lock (chainLock, std::try_to_lock);
        if (! lock.owns_lock() || chain == nullptr)
        {
            if (lock.owns_lock())
                lock.unlock();
            processWithoutChain (context, true);
            return;
        }
        setPoolViews (buffer.getNumSamples());
        preProcessBypassed (context);
        // An empty block (a host flushing parameters) runs no stage; a
        // stage's bypass path would ignore it anyway (it clears nothing).
        if (buffer.getNumSamples() > 0)
            chain->processStagesBypassed (context);
        postProcessBypassed (context);
    }

    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override
    {
        juce::ScopedNoDenormals noDenormals;
        juce::AudioBuffer<float> temp;
        temp.makeCopyOf (buffer);
        processBlock (temp, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* dst = buffer.getWritePointer (c);
            const auto* src = temp.getReadPointer (c);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                dst[i] = (double) src[i];
        }
    }

    // The samples pass unchanged, except those that are not finite numbers,
    // which become silence.
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override
    {
        juce::ScopedNoDenormals noDenormals;
        replaceNonFinite (buffer);
        processDoubleBypassed (buffer, midi);
    }

    //==========================================================================
    void getStateInformation (juce::MemoryBlock& destination) override
    {
        juce::XmlElement root (getStateTagName());
        preset->saveStateXml (root);
        root.setAttribute ("Bypass", bypassed.load (std::memory_order_relaxed) ? "1" : "0");
        withActiveEditor ([&root] (EditorLink& editor) { editor.saveEditorState (root); });
        copyXmlToBinary (root, destination);
    }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        auto root = readStateBlock (data, sizeInBytes);
        if (root == nullptr)
            return;

        if (root->getTagName().equalsIgnoreCase (getStateTagName()))
            preset->loadStateXml (*root);
        if (root->hasAttribute ("Bypass"))
            bypassed.store (root->getIntAttribute ("Bypass") != 0, std::memory_order_relaxed);
        stateLoaded (root.get());
        withActiveEditor ([&root] (EditorLink& editor) { editor.loadEditorState (*root); });
        preset->pushAllValues();
    }

    //==========================================================================
    bool hasPreset() const override { return preset != nullptr; }

    void editorClosing() override
    {
        if (preset == nullptr)
            return;
        if (auto set = preset->getPresetType())
            clearGuiCallbacks (*set);
    }

    //==========================================================================
    // Hooks for the product class.
    virtual void chainPrepared (bool rebuilt) {}
    virtual void chainReleasing() {}
    virtual void preProcess (RTContext& context) {}
    virtual void preChainLocked (RTContext& context) {}
    virtual void postChainLocked (RTContext& context) {}
    virtual void postProcess (RTContext& context) {}
    virtual void preProcessBypassed (RTContext& context) {}
    virtual void processDoubleBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) {}
    virtual void postProcessBypassed (RTContext& context) {}
    virtual void processWithoutChain (RTContext& context, bool isBypassed) {}
    virtual void stateLoaded (juce::XmlElement* root) {}

    //==========================================================================
    bool prepared = false;
    std::unique_ptr<ChainType> chain;
    std::mutex chainLock;
    std::unique_ptr<Preset> preset;
    ScratchBufferPool bufferPool;
    float sampleRate = 0.0f;
    int blockSize = 0;
    int numChannels = 0;
    std::atomic<bool> bypassed { false };

protected:
    juce::dsp::ProcessSpec currentSpec() const
    {
        return { (double) sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels };
    }

private:
    // Runs the chain, in slices no longer than the scratch buffers when the
    // host sends a block longer than it announced. The block is checked after
    // every step of the chain: when a step leaves a sample that is not a
    // finite number, the rest of the chain does not run, every stage starts
    // again from silence and the block leaves silent.
    void runChain (RTContext& context)
    {
        auto& io = context.ioBlock;
        const int n = (int) io.getNumSamples();
        if (n == 0)
            return; // a flush block: no stage runs, no state is cleared

        const auto isSound = [] (const RTContext& c) { return isAllFinite (c.ioBlock); };
        const int slice = bufferPool.bufferLength > 0 ? bufferPool.bufferLength : n;
        bool spoiled = false;
        forEachSlice ((size_t) n, (size_t) slice, [&] (size_t start, size_t len)
        {
            if (spoiled)
                return;
            auto part = io.getSubBlock (start, len);
            RTContext partContext (part, context.pool, context.isBypassed);
            setPoolViews ((int) len);
            spoiled = ! chain->process (partContext, isSound);
        });
        if (spoiled)
        {
            chain->reset();
            io.clear();
        }
    }

    void setPoolViews (int n)
    {
        if (bufferPool.numSamples != n)
            bufferPool.setNumSamples (n);
    }

    void prepareFirst (int channels, int maximumBlockSize)
    {
        const std::lock_guard<std::mutex> l (chainLock);
        if (chain == nullptr)
        {
            // An earlier preparation failed: start from a new chain.
            buildAndPrepare (true, channels, maximumBlockSize, false);
            prepared = true;
            return;
        }
        try
        {
            // The chain attaches its audio callbacks while no value path
            // can run them.
            preset->detachValues();
            chain->prepare (currentSpec());
            settleTail();
            bufferPool.setSize (channels, maximumBlockSize);
            chainPrepared (false);
            preset->attachValues (*chain->presetType);
        }
        catch (...)
        {
            dropChain();
            throw;
        }
        preset->pushAllValues();
        prepared = true;
    }

    void rebuild (bool resizePool, int channels, int maximumBlockSize)
    {
        const std::lock_guard<std::mutex> l (chainLock);
        buildAndPrepare (resizePool, channels, maximumBlockSize, true);
        prepared = true;
    }

    // With the lock held: replaces the chain by a new one, prepared, with the
    // current values sent to its parameters.
    void buildAndPrepare (bool resizePool, int channels, int maximumBlockSize, bool refreshEditor)
    {
        std::shared_ptr<PresetSetType> oldSet;
        if (chain != nullptr)
        {
            chainReleasing();
            // No value path reaches the old set from here on; its callbacks
            // can go, then the chain.
            preset->detachValues();
            oldSet = chain->presetType;
            clearAudioCallbacks (*oldSet);
            dropChain();
        }
        preset->detachValues();

        try
        {
            chain = std::make_unique<ChainType>();
            if (resizePool)
                bufferPool.resize (channels, maximumBlockSize);
            chain->prepare (currentSpec());
            settleTail();
        }
        catch (...)
        {
            dropChain();
            throw;
        }
        auto newSet = chain->presetType;
        preset->setPresetType (newSet);
        chainExists.store (true);
        chainPrepared (true);
        preset->rebindParameters (*newSet);
        releaseOldSet (std::move (oldSet));

        if (refreshEditor)
            requestEditorRefresh();
    }

    // With the lock held, after the chain's preparation.
    void settleTail()
    {
        tailSeconds.store (tailOf (*chain, 0), std::memory_order_relaxed);
    }

    template <typename C>
    static auto tailOf (const C& c, int) -> decltype ((double) c.getTailLengthSeconds()) { return c.getTailLengthSeconds(); }
    template <typename C>
    static double tailOf (const C&, long) { return 0.0; }

    void dropChain()
    {
        chainExists.store (false);
        chain.reset();
    }

    // Keeps a replaced parameter set alive until the message thread has run
    // everything queued before, so editor code there never finds it gone.
    static void releaseOldSet (std::shared_ptr<PresetSetType> old)
    {
        if (old == nullptr)
            return;
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && ! mm->isThisTheMessageThread())
            juce::MessageManager::callAsync ([held = std::move (old)]() mutable { held.reset(); });
    }

    void requestEditorRefresh()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr)
            return;
        if (mm->isThisTheMessageThread())
        {
            refreshEditorAfterPrepare();
            return;
        }
        juce::MessageManager::callAsync ([token = life]
        {
            const std::lock_guard<std::mutex> l (token->lock);
            if (token->processor != nullptr)
                token->processor->refreshEditorAfterPrepare();
        });
    }

    void refreshEditorAfterPrepare()
    {
        if (auto* editor = dynamic_cast<EditorLink*> (getActiveEditor()))
            if (editor->controlsReady)
                editor->attachToPreset();
    }

    // Calls f with the open editor on the message thread, or holding the
    // message-manager lock when called from another thread.
    template <typename F>
    void withActiveEditor (F&& f)
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || getActiveEditor() == nullptr)
            return;
        if (mm->isThisTheMessageThread())
        {
            if (auto* editor = dynamic_cast<EditorLink*> (getActiveEditor()))
                f (*editor);
            return;
        }
        const juce::MessageManagerLock mml;
        if (! mml.lockWasGained())
            return;
        if (auto* editor = dynamic_cast<EditorLink*> (getActiveEditor()))
            f (*editor);
    }

    // Lets posted editor refreshes find out that the processor is gone.
    struct LifeToken
    {
        std::mutex lock;
        FXProcessor* processor = nullptr;
    };
    std::shared_ptr<LifeToken> life = [this] {
        auto t = std::make_shared<LifeToken>();
        t->processor = this;
        return t;
    }();

    // Mirrors `chain != nullptr` for the block paths' first test, which
    // runs without the lock.
    std::atomic<bool> chainExists { false };
};
