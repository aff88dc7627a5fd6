#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include "dsp/ButterworthRamp.h"
#include "dsp/FX.h"

// What a Butterworth stage does with a block, decided from its frequency and
// the sample rate.
enum class EdgeMode : int32_t
{
    Process = 0,     // the filter runs
    Silence = 1,     // the block is cleared
    PassThrough = 2, // the block passes unchanged
    NotReady = 3     // no sample rate yet: the block passes unchanged
};

// A stage around one Butterworth filter. RTButterworth_<0> designs every change
// at once on the calling thread (set it while the audio is stopped);
// RTButterworth_<1> glides to new settings on the audio thread.
//
// Parameters: 0 frequency (Hz), 1 order, 2 width (fraction of the frequency;
// the gain in dB for low and high shelves), 3 gain (dB).
// set (f, n, w, g), set (f, n, x) with x the gain for low/high shelves and the
// width otherwise, set (f, n), set (f).
template <int Ramped>
class RTButterworth_ : public FX
{
public:
    using Design = Filter::Butter::Butter_Filter<Ramped>;

    // Highest order a stage accepts; larger requests are clamped to it.
    static constexpr int maxStageOrder = 32;

    explicit RTButterworth_ (int filterType) : type (filterType) {}
    ~RTButterworth_() override = default;

    //==========================================================================
    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        numChannels = (int32_t) spec.numChannels;
        updateEdgeMode();
        recreateDesign();
        if (auto d = design)
        {
            if constexpr (Ramped != 0)
                d->applyPendingTargets();
            d->setNumChannels (numChannels);
        }
    }

    void process (RTContext& context) override
    {
        const auto mode = getEdgeMode();
        if (isBypassed() || mode == EdgeMode::PassThrough || mode == EdgeMode::NotReady || context.isBypassed
            || context.ioBlock.getNumSamples() == 0 || (mixer != nullptr && mixer->mix <= 0.0f))
        {
            processBypassed (context);
            return;
        }
        if (mode == EdgeMode::Silence)
        {
            context.ioBlock.clear();
            return;
        }
        auto d = design;
        if (d == nullptr || ! isRunnable (*d))
            return;
        resumeAfterSkip (*d);
        d->process (context.ioBlock, context.ioBlock);
    }

    void process (RTContextNonReplacing& context) override
    {
        const auto mode = getEdgeMode();
        if (passThroughIfInactive (*this, context, mode == EdgeMode::PassThrough || mode == EdgeMode::NotReady))
            return;
        if (mode == EdgeMode::Silence)
        {
            context.outputBlock.clear();
            return;
        }
        copyInputToOutput (context);
        auto d = design;
        if (d == nullptr || ! isRunnable (*d))
            return; // the output already holds the input
        auto common = context.outputBlock
                          .getSubsetChannelBlock (0, std::min (context.outputBlock.getNumChannels(),
                                                               context.inputBlock.getNumChannels()))
                          .getSubBlock (0, std::min (context.outputBlock.getNumSamples(),
                                                     context.inputBlock.getNumSamples()));
        resumeAfterSkip (*d);
        d->process (common, common);
    }

    void reset() override
    {
        if (auto d = design)
            d->clearState();
    }

    // The bypass path only marks the stage; the memory is cleared by the next
    // filtered block (resumeAfterSkip), so a long bypass costs nothing and a
    // filter that never comes back never clears. A block of no samples (hosts
    // send them to pass parameter changes) skips nothing.
    void skipSamples (int numSamples) override { skipped.skip (numSamples); }

    //==========================================================================
    void setParameter (int index, float value) override
    {
        switch (index)
        {
            case 0: setFrequency (value); break;
            case 1: order.store (clampOrder (value), std::memory_order_relaxed); redesign(); break;
            case 2:
                if (type == FilterType::LowShelf || type == FilterType::HighShelf)
                    setGain (value);
                setWidth (value);
                break;
            case 3: setGain (value); break;
            default: break;
        }
    }

    float getParameter (int index) override
    {
        switch (index)
        {
            case 0: return getFrequency();
            case 1: return (float) getOrder();
            case 2: return (type == FilterType::LowShelf || type == FilterType::HighShelf) ? getGain() : getWidth();
            case 3: return getGain();
            default: return 0.0f;
        }
    }

    int getNumParameters() override
    {
        if (design == nullptr)
            return 0;
        switch (type)
        {
            case FilterType::LowPass:
            case FilterType::HighPass: return 2;
            case FilterType::BandPass:
            case FilterType::BandStop:
            case FilterType::LowShelf:
            case FilterType::HighShelf: return 3;
            case FilterType::BandShelf: return 4;
            default: return -1;
        }
    }

    using FX::set;

    void set (float f, float n, float w, float g) override
    {
        frequency.store (f, std::memory_order_relaxed);
        order.store (clampOrder (n), std::memory_order_relaxed);
        width.store (w, std::memory_order_relaxed);
        gain.store (g, std::memory_order_relaxed);
        redesign();
    }

    void set (float f, float n, float x) override
    {
        frequency.store (f, std::memory_order_relaxed);
        order.store (clampOrder (n), std::memory_order_relaxed);
        if (type == FilterType::LowShelf || type == FilterType::HighShelf)
            gain.store (x, std::memory_order_relaxed);
        else
            width.store (x, std::memory_order_relaxed);
        redesign();
    }

    void set (float f, float n) override
    {
        frequency.store (f, std::memory_order_relaxed);
        order.store (clampOrder (n), std::memory_order_relaxed);
        redesign();
    }

    void set (float f) override { setFrequency (f); }

    //==========================================================================
    void setFrequency (float value)
    {
        if (value == frequency.load (std::memory_order_relaxed))
            return;
        frequency.store (value, std::memory_order_relaxed);
        onParameterChange (value);
        updateEdgeMode();
        handOver();
    }

    void setGain (float value)
    {
        gain.store (value, std::memory_order_relaxed);
        onParameterChange (value);
        updateEdgeMode();
        handOver();
    }

    void setWidth (float value)
    {
        width.store (value, std::memory_order_relaxed);
        onParameterChange (value);
        updateEdgeMode();
        handOver();
    }

    virtual void onParameterChange (float) {}

    // After a multi-value or order change.
    void redesign()
    {
        auto d = design;
        if (d == nullptr || sampleRate <= 0.0f)
            return;
        onParameterChange (0.0f);
        updateEdgeMode();
        if (getEdgeMode() != EdgeMode::Process)
            return;
        const int n = getOrder();
        if (n > d->maxOrder || n < d->maxOrder / 2)
        {
            recreateDesign();
            return;
        }
        fullHandOver (*d);
    }

    // Builds and installs a new design object sized for the current order.
    // Only while the stage is not being processed (preparation, set-up).
    void recreateDesign()
    {
        if (sampleRate <= 0.0f)
            return;
        onParameterChange (0.0f);
        updateEdgeMode();
        auto fresh = std::make_shared<Design> (type, getOrder());
        if (getEdgeMode() == EdgeMode::Process)
        {
            fullHandOver (*fresh);
            if constexpr (Ramped != 0)
                fresh->applyPendingTargets();
        }
        if (numChannels > 0)
            fresh->setNumChannels (numChannels);
        design = std::move (fresh);
    }

    void updateEdgeMode()
    {
        const float sr = sampleRate;
        const float f = frequency.load (std::memory_order_relaxed);
        EdgeMode mode = EdgeMode::Process;
        if (sr <= 0.0f)
            mode = EdgeMode::NotReady;
        else if (std::isnan (f))
            mode = EdgeMode::PassThrough;
        else if (f >= sr * 0.5f)
            mode = (type == FilterType::HighPass || type == FilterType::BandPass) ? EdgeMode::Silence : EdgeMode::PassThrough;
        else if (f <= 0.0f)
            mode = (type == FilterType::LowPass || type == FilterType::BandPass) ? EdgeMode::Silence : EdgeMode::PassThrough;
        edgeMode.store ((int32_t) mode, std::memory_order_relaxed);
    }

    // Samples the filter rings once its input stops, until it has fallen by
    // decayDb: that of its slowest pole, were it set to this frequency and gain
    // (type, order, width and rate as they are). 0 where no filter would run
    // (no rate yet, a frequency at or beyond the edges). Designs a filter to
    // find out, so it allocates: for set-up, not for the audio thread.
    double ringSamples (float atFrequency, float atGainDb, double decayDb) const
    {
        const float sr = sampleRate;
        if (! (sr > 0.0f) || ! (atFrequency > 0.0f) || atFrequency >= sr * 0.5f)
            return 0.0;
        return Filter::Butter::ringSamples (type, getOrder(), sr, atFrequency, Filter::Butter::designWidth (getWidth()),
                                            atGainDb, decayDb);
    }

    // The same at the frequency and gain set now; 0 while the stage is
    // bypassed.
    double ringSamples (double decayDb) const
    {
        return isBypassed() ? 0.0 : ringSamples (getFrequency(), getGain(), decayDb);
    }

    //==========================================================================
    EdgeMode getEdgeMode() const noexcept { return (EdgeMode) edgeMode.load (std::memory_order_relaxed); }
    float getFrequency() const noexcept { return frequency.load (std::memory_order_relaxed); }
    float getWidth() const noexcept { return width.load (std::memory_order_relaxed); }
    float getGain() const noexcept { return gain.load (std::memory_order_relaxed); }
    int getOrder() const noexcept { return order.load (std::memory_order_relaxed); }
    int getType() const noexcept { return type; }
    // True when the last block with samples took the bypass path and no block
    // has been filtered since (a block cleared for EdgeMode::Silence leaves it
    // as it was).
    bool wasSkipped() const noexcept { return skipped.isMarked(); }
    std::shared_ptr<Design> getDesign() const noexcept { return design; }

    std::shared_ptr<Design> design;
    const int32_t type;
    int32_t numChannels = -1;
    std::atomic<int32_t> order { 6 };
    std::atomic<float> frequency { 440.0f };
    std::atomic<float> width { 1.0f };
    std::atomic<float> gain { 0.0f };
    BypassMark skipped; // audio thread only: the next filtered block starts from zeroed memory
    std::atomic<int32_t> edgeMode { (int32_t) EdgeMode::NotReady };
    std::mutex mutex;

private:
    static int32_t clampOrder (float value) noexcept
    {
        if (! (value >= 1.0f))
            return 1;
        if (value >= (float) maxStageOrder)
            return maxStageOrder;
        return (int32_t) value;
    }

    static bool isRunnable (Design& d) noexcept
    {
        if constexpr (Ramped != 0)
            return d.isDesigned() || d.hasPendingDesign();
        else
            return d.isDesigned();
    }

    // Before a filtered block: a stage back from its bypass path starts from
    // zeroed memory, as a freshly prepared one does, so nothing that entered it
    // before the bypass comes out now.
    void resumeAfterSkip (Design& d) noexcept
    {
        if (skipped.resume())
            d.clearState();
    }

    void fullHandOver (Design& d)
    {
        if constexpr (Ramped != 0)
            d.setTargets (sampleRate, getOrder(), getFrequency(), getWidth(), getGain());
        else
            d.setParameters (sampleRate, getOrder(), getFrequency(), getWidth(), getGain());
    }

    // Every change hands the stage's full settings over: a value that changed
    // while the stage was out of range (and so not handed over) is not lost.
    void handOver()
    {
        auto d = design;
        if (d == nullptr || sampleRate <= 0.0f || getEdgeMode() != EdgeMode::Process)
            return;
        fullHandOver (*d);
    }
};

template <int Ramped> class RTButterLowPass_;
template <int Ramped> class RTButterHighPass_;
template <int Ramped> class RTButterHighShelf_;
template <int Ramped> class RTButterBandShelf_;

template <> class RTButterLowPass_<0> : public RTButterworth_<0>
{
public:
    RTButterLowPass_() : RTButterworth_<0> (FilterType::LowPass) {}
};

template <> class RTButterHighPass_<0> : public RTButterworth_<0>
{
public:
    RTButterHighPass_() : RTButterworth_<0> (FilterType::HighPass) {}
};

template <> class RTButterHighPass_<1> : public RTButterworth_<1>
{
public:
    RTButterHighPass_() : RTButterworth_<1> (FilterType::HighPass) {}
};

template <> class RTButterHighShelf_<0> : public RTButterworth_<0>
{
public:
    RTButterHighShelf_() : RTButterworth_<0> (FilterType::HighShelf) {}
};

template <> class RTButterHighShelf_<1> : public RTButterworth_<1>
{
public:
    RTButterHighShelf_() : RTButterworth_<1> (FilterType::HighShelf) {}
};

template <> class RTButterBandShelf_<1> : public RTButterworth_<1>
{
public:
    RTButterBandShelf_() : RTButterworth_<1> (FilterType::BandShelf) {}
};
