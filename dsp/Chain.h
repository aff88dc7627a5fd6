#pragma once

#include "dsp/FX.h"
#include <array>
#include <atomic>
#include <tuple>
#include <type_traits>
#include <utility>

// A compile-time list of stages, run in template order on one block in place.
// A template argument that is not an FX is a nested Chain: it runs as one
// step of this chain, with its own flags and mixer.
template <typename... Stages>
class Chain
{
public:
    static constexpr size_t numStages = sizeof... (Stages);

    Chain() = default;
    virtual ~Chain() { delete mixer; mixer = nullptr; }

    Chain (const Chain&) = delete;
    Chain& operator= (const Chain&) = delete;

    virtual void prepare (const juce::dsp::ProcessSpec& spec)
    {
        forEach ([&spec] (auto& s, size_t) {
            if constexpr (isStage<decltype (s)>())
                prepareStage (s, spec);
            else
                s.prepare (spec);
        });
    }

    virtual void beforeStages (RTContext&) {}
    virtual void afterStages (RTContext&) {}

    void process (RTContext& context) { process (context, everyBlockIsSound); }

    // The same, asking isSound (context) after each step whether the block
    // may go on; the first step after which it answers false ends the run
    // of the stages, and process returns false.
    template <typename Check>
    bool process (RTContext& context, Check&& isSound)
    {
        if (mixer != nullptr)
            mixer->latch();

        if (isBypassed() || (mixer != nullptr && mixer->mix <= 0.0f)
            || context.isBypassed || context.ioBlock.getNumSamples() == 0)
        {
            processStagesBypassed (context);
            return true;
        }

        if (mixer != nullptr)
            mixer->captureDryInput (context);
        beforeStages (context);
        const bool sound = processStages (context, isSound);
        afterStages (context);
        if (mixer != nullptr)
            mixer->applyPostMix (context);
        return sound;
    }

    void processStages (RTContext& context) { processStages (context, everyBlockIsSound); }

    template <typename Check>
    bool processStages (RTContext& context, Check&& isSound)
    {
        bool sound = true;
        forEach ([this, &context, &isSound, &sound] (auto& s, size_t i) {
            if (! sound)
                return;
            const bool skip = stageBypassed[i].load (std::memory_order_relaxed);
            if constexpr (isStage<decltype (s)>())
            {
                if (skip)
                    s.processBypassed (context);
                else
                    processWithMix (s, context);
            }
            else
            {
                if (skip)
                    s.processStagesBypassed (context);
                else
                    s.process (context);
            }
            sound = isSound (context);
        });
        return sound;
    }

    void processStagesBypassed (RTContext& context)
    {
        forEach ([&context] (auto& s, size_t) {
            if constexpr (isStage<decltype (s)>())
                s.processBypassed (context);
            else
                s.processStagesBypassed (context);
        });
    }

    // Clears the signal state of every stage, nested chains included: the
    // chain then starts from silence. Settings stay as they are.
    void reset()
    {
        forEach ([] (auto& s, size_t) {
            if constexpr (isStage<decltype (s)>())
                resetStage (s);
            else
                s.reset();
        });
    }

    template <size_t I>
    auto& get() noexcept { return std::get<I> (stages); }

    template <size_t I>
    const auto& get() const noexcept { return std::get<I> (stages); }

    bool isBypassed() const noexcept { return bypassed.load (std::memory_order_relaxed); }
    void setBypassed (bool b) noexcept { bypassed.store (b, std::memory_order_relaxed); }
    void setStageBypassed (size_t i, bool b) noexcept { stageBypassed[i].store (b, std::memory_order_relaxed); }

    std::tuple<Stages...> stages;
    std::array<std::atomic<bool>, numStages> stageBypassed {};
    std::atomic<bool> bypassed { false };
    Mixer* mixer = nullptr;

private:
    static constexpr bool everyBlockIsSound (const RTContext&) noexcept { return true; }

    template <typename T>
    static constexpr bool isStage() { return std::is_base_of_v<FX, std::decay_t<T>>; }

    template <typename F>
    void forEach (F&& f)
    {
        forEachImpl (std::forward<F> (f), std::index_sequence_for<Stages...> {});
    }

    template <typename F, size_t... Is>
    void forEachImpl (F&& f, std::index_sequence<Is...>)
    {
        (f (std::get<Is> (stages), Is), ...);
    }
};
