#pragma once

#include "dsp/ButterworthDesign.h"
#include "dsp/ButterworthKernels.h"
#include "dsp/SimdLevel.h"
#include <atomic>
#include <cstdint>
#include <memory>
#include <juce_dsp/juce_dsp.h>

// The running side of a Butterworth filter: its cascade of sections, the filter
// memory of every channel and the loop that runs blocks through them, with the
// immediate variant that designs every change at once.
namespace Filter::Butter
{
    struct ChannelState
    {
        int32_t sectionCount = 0;
        std::unique_ptr<SectionState[]> states;
    };

    // Largest magnitude a section state may take. Far above any level valid
    // audio reaches (+120 dB over full scale), so only a runaway filter is held.
    constexpr double stateBound = 1.0e6;
    // Smallest width a band filter is designed with (fraction of the frequency).
    constexpr double minimumWidth = 1.0e-3;
    // The width a band filter is designed with for a width asked.
    constexpr double designWidth (double width) noexcept { return width > minimumWidth ? width : minimumWidth; }

    // Filter memory and coefficients shared by both variants.
    class ButterCascade
    {
    public:
        ButterCascade (int type, int maxOrderIn);
        virtual ~ButterCascade() = default;

        ButterCascade (const ButterCascade&) = delete;
        ButterCascade& operator= (const ButterCascade&) = delete;

        // Takes the kernel of a level (ButterworthKernels.h); by default that of
        // the best level this processor runs. Set-up thread only (object not
        // running); a level the processor does not run gives the baseline.
        void setSimdLevel (SimdLevel level) noexcept;
        // The level of the kernel in use: plain or avx2.
        SimdLevel getSimdLevel() const noexcept { return kernel->level; }

        // Gives every channel fresh, zeroed filter memory when the count changes.
        void setNumChannels (int count);
        // Zeroes the filter memory of every channel; keeps the coefficients.
        void clearState() noexcept;

        bool isDesigned() const noexcept { return designed.load (std::memory_order_acquire); }
        int getNumChannels() const noexcept { return numChannels; }
        int getNumSections() const noexcept { return numSections; }
        const BiquadSection* getSections() const noexcept { return sections.get(); }
        ChannelState* getChannelStates() noexcept { return channelStates.get(); }
        // Response of the cascade in use at a frequency in Hz (for checks and displays).
        Complex responseAt (double hz) const noexcept;

        std::unique_ptr<ChannelState[]> channelStates;
        const int32_t filterType;
        const int32_t maxOrder;
        int32_t numSections = 0;
        const int32_t maxPoles;
        const int32_t sectionCapacity;
        std::unique_ptr<BiquadSection[]> sections;
        double sampleRate = 0.0;
        double order = 0.0;
        double frequency = 0.0;
        double width = 0.0;
        double gain = 0.0;

    protected:
        int clampOrder (double wanted) const noexcept;
        // Takes a whole set of settings (nothing is designed here).
        void assignSettings (double newSampleRate, double newOrder, double newFrequency, double newWidth,
                             double newGain) noexcept;
        // Designs the settings in use into the given layouts (room for the
        // clamped order) and publishes the cascade; keeps the clamped order.
        // Nothing happens without a sample rate.
        void designSettings (AnalogLayout& analogLayout, PoleZeroLayout& digitalLayout) noexcept;
        // Runs `count` samples of every channel through the cascade; with `ramp`,
        // rampStep() comes before every 8th sample counted from the block start.
        void runSamples (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                         size_t count, bool ramp) noexcept;
        void runChannels (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                          size_t start, size_t count, const CascadeCoefficients& coefficients) noexcept;
        virtual void rampStep() noexcept {}
        void sanitiseStates() noexcept;
        // Sample and channel counts both blocks and the filter memory cover;
        // channels beyond the memory are copied from input to output unfiltered.
        size_t prepareBlocks (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                              size_t& channels) noexcept;
        void publishDesign (int sectionsInUse) noexcept;
        // Before the first design the filtered channels pass unchanged: copies
        // them (when input and output differ) and returns true.
        bool passIfUndesigned (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                               size_t channels, size_t samples) const noexcept;

        int32_t numChannels = 0;
        std::atomic<bool> designed { false };
        const CascadeKernel* kernel = nullptr;

        // Ramped variant: room for the coefficients of the steps of one
        // stretch of `rampStretch` samples (null: one step at a time).
        static constexpr size_t rampStretch = 256;
        std::unique_ptr<BiquadSection[]> rampSets;
    };

    template <int Ramped>
    class Butter_Filter;

    // Immediate variant: every change is designed at once on the calling thread.
    template <>
    class Butter_Filter<0> : public ButterCascade
    {
    public:
        Butter_Filter (int type, int maxOrderIn) : ButterCascade (type, maxOrderIn) {}

        void setParameters (float newSampleRate, int newOrder, float newFrequency, float newWidth, float newGain);
        void setFrequency (double value) { frequency = value; design(); }
        void setWidth (double value) { width = value; design(); }
        void setGain (double value) { gain = value; design(); }
        void design();

        void process (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept;
    };

}
