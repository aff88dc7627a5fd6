#pragma once

#include "dsp/ButterworthDesign.h"
#include <atomic>
#include <cstdint>
#include <memory>
#include <juce_dsp/juce_dsp.h>

// x86-64 builds carry a second cascade kernel for processors with AVX2 and FMA.
#if defined (__x86_64__) && (defined (__GNUC__) || defined (__clang__))
 #define SV_BUTTER_WIDE_KERNEL 1
#else
 #define SV_BUTTER_WIDE_KERNEL 0
#endif

// The running side of a Butterworth filter: its cascade of sections, the filter
// memory of every channel and the loop that runs blocks through them, with the
// immediate variant that designs every change at once.
namespace Filter::Butter
{
    // Memory of one section for one channel.
    struct SectionState
    {
        double x2 = 0.0, y2 = 0.0, x1 = 0.0, y1 = 0.0;
    };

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

    // Filter memory and coefficients shared by both variants.
    class ButterCascade
    {
    public:
        ButterCascade (int type, int maxOrderIn);
        virtual ~ButterCascade() = default;

        // Samples between two steps of a ramp (the ramped variant's grid).
        static constexpr int rampInterval = 8;

        ButterCascade (const ButterCascade&) = delete;
        ButterCascade& operator= (const ButterCascade&) = delete;

        // The loops that run the cascade: SSE2 on every x86-64 processor, or
        // AVX2 with fused multiply-adds where the processor has them (the
        // default there). The two differ only by rounding.
        enum class Kernel
        {
            baseline,
            avx2Fma
        };
        static bool isKernelAvailable (Kernel k) noexcept;
        // Set-up thread only (object not running); an unavailable kernel
        // falls back to the baseline.
        void setKernel (Kernel k) noexcept;
        Kernel getKernel() const noexcept { return kernel; }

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
    public:
        // The coefficients a stretch runs with: one cascade throughout, or
        // (while ramping) one set per 8 samples, `stride` sections apart.
        struct Coefficients
        {
            const BiquadSection* sections;
            int numSections;
            const BiquadSection* sets;
            size_t stride;

            // The cascade for sample i of the stretch.
            const BiquadSection* at (size_t i) const noexcept
            {
                return sets != nullptr ? sets + i / (size_t) rampInterval * stride : sections;
            }
            // The same, for a stretch that starts `samples` (a multiple of 8) later.
            Coefficients advancedBy (size_t samples) const noexcept
            {
                return sets != nullptr ? Coefficients { at (samples), numSections, at (samples), stride } : *this;
            }
            // The same, from section k on.
            Coefficients from (int k) const noexcept
            {
                return { sections + k, numSections - k, sets != nullptr ? sets + k : nullptr, stride };
            }
        };

    protected:

        void runChannels (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                          size_t start, size_t count, const Coefficients& coefficients) noexcept;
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
        Kernel kernel = Kernel::baseline;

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
