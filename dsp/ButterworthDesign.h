#pragma once

#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <juce_dsp/juce_dsp.h>

// Kind of a Butterworth filter. A plain integer code, fixed when a filter is
// built; the constants name the codes.
namespace FilterType
{
    enum : int
    {
        LowPass = 0,
        HighPass = 1,
        BandPass = 2,
        BandStop = 3,
        LowShelf = 4,
        HighShelf = 5,
        BandShelf = 6
    };

    inline bool isValid (int type) noexcept { return type >= LowPass && type <= BandShelf; }
    inline bool usesWidth (int type) noexcept { return type == BandPass || type == BandStop || type == BandShelf; }
    inline bool usesGain (int type) noexcept { return type == LowShelf || type == HighShelf || type == BandShelf; }
    inline bool isShelf (int type) noexcept { return usesGain (type); }
    inline int polesPerOrder (int type) noexcept { return usesWidth (type) ? 2 : 1; }
}

namespace Filter::Butter
{
    using Complex = std::complex<double>;

    // Second-order section, coefficients already divided by the leading one:
    // y = b0 x + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
    struct BiquadSection
    {
        double a0 = 1.0, a1 = 0.0, a2 = 0.0, b1 = 0.0, b2 = 0.0, b0 = 1.0;

        void setIdentity() noexcept;
        void setCoefficients (double a0, double a1, double a2, double b0, double b1, double b2) noexcept;
        void setOnePole (Complex pole, Complex zero) noexcept;
        void setTwoPoles (Complex pole1, Complex zero1, Complex pole2, Complex zero2) noexcept;
        void applyScale (double s) noexcept;
    };

    struct PoleZeroPair
    {
        Complex pole1, pole2, zero1, zero2;
    };

    // Poles and zeros of one filter, analog or digital. Entry k holds poles
    // 2k and 2k + 1; `count` counts the poles placed so far.
    struct PoleZeroLayout
    {
        explicit PoleZeroLayout (int capacityIn);
        PoleZeroLayout (const PoleZeroLayout&) = delete;
        PoleZeroLayout& operator= (const PoleZeroLayout&) = delete;

        int32_t count = 0;
        int32_t capacity = 0;
        std::unique_ptr<PoleZeroPair[]> pairs;
        double normalW = 0.0;
        double normalGain = 1.0;
    };

    struct AnalogLayout : PoleZeroLayout
    {
        AnalogLayout (int capacityIn, int type);

        int32_t filterType = FilterType::LowPass;
        double gainDb = 0.0;
        // Unit directions of the shelf poles for `directionsOrder`.
        std::unique_ptr<Complex[]> directions;
        int32_t directionsOrder = 0;
    };

    // A pole or zero at infinity.
    Complex infinity() noexcept;
    bool isInfinity (Complex c) noexcept;

    void designAnalogPrototype (AnalogLayout& analog, int order, double gainDb) noexcept;
    void lowPassTransform (double fc, PoleZeroLayout& digital, const AnalogLayout& analog) noexcept;
    void highPassTransform (double fc, PoleZeroLayout& digital, const AnalogLayout& analog) noexcept;
    void bandPassTransform (double fc, double fw, PoleZeroLayout& digital, const AnalogLayout& analog) noexcept;
    void bandStopTransform (double fc, double fw, PoleZeroLayout& digital, const AnalogLayout& analog) noexcept;

    // Fills `sections` (capacity given by the caller) from the digital layout
    // and normalises the first section; returns the number of sections used.
    int setCascadeLayout (BiquadSection* sections, int capacity, const PoleZeroLayout& digital) noexcept;
    Complex cascadeResponse (const BiquadSection* sections, int numSections, double f) noexcept;

    // The full design: prototype, transform by type, cascade. Works only in
    // the layouts and sections it is handed. Returns the number of sections.
    int designCascade (int type, int order, double sampleRate, double frequency, double width, double gainDb,
                       AnalogLayout& analog, PoleZeroLayout& digital,
                       BiquadSection* sections, int capacity) noexcept;

    // Number of cascade sections needed for a filter of the given type and order.
    inline int sectionsFor (int type, int order) noexcept
    {
        return (order * FilterType::polesPerOrder (type) + 1) / 2;
    }
}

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

        ButterCascade (const ButterCascade&) = delete;
        ButterCascade& operator= (const ButterCascade&) = delete;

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
        // Runs `count` samples of every channel through the cascade; with `ramp`,
        // rampStep() comes before every 8th sample counted from the block start.
        void runSamples (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                         size_t count, bool ramp) noexcept;
        void runChannels (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                          size_t start, size_t count, size_t stepEvery) noexcept;
        virtual void rampStep() noexcept {}
        void sanitiseStates() noexcept;
        // Sample and channel counts both blocks and the filter memory cover;
        // channels beyond the memory are copied from input to output unfiltered.
        size_t prepareBlocks (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                              size_t& channels) noexcept;
        void publishDesign (int sectionsInUse) noexcept;

        int32_t numChannels = 0;
        std::atomic<bool> designed { false };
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

    // Ramped variant: changes become targets that the audio thread reaches in
    // small steps, redesigning every 8 samples while it moves.
    template <>
    class Butter_Filter<1> : public ButterCascade
    {
    public:
        Butter_Filter (int type, int maxOrderIn);

        static constexpr int rampInterval = 8;

        // Any thread: store targets, then arm. Nothing is designed here once the
        // object may be running; the audio thread picks the values up.
        void setTargets (float newSampleRate, int newOrder, float newFrequency, float newWidth, float newGain) noexcept;
        void setTargetFrequency (double value) noexcept { targetFrequency.store (value, std::memory_order_relaxed); arm(); }
        void setTargetWidth (double value) noexcept { targetWidth.store (value, std::memory_order_relaxed); arm(); }
        void setTargetGain (double value) noexcept { targetGain.store (value, std::memory_order_relaxed); arm(); }

        // Set-up thread (object not running) or audio thread only.
        void applyPendingTargets() noexcept;
        void updateCoefficients() noexcept;
        void rampParameters() noexcept;
        void rampStep() noexcept override { rampParameters(); }

        void process (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept;

        bool isRamping() const noexcept { return ramping.load (std::memory_order_relaxed); }
        bool hasPendingDesign() const noexcept { return designPending.load (std::memory_order_acquire); }
        // Number of ramp steps taken since construction (for checks).
        int64_t getRampStepCount() const noexcept { return rampSteps; }

        const bool rampEnabled = true;
        std::atomic<bool> ramping { false };
        double frequencyRampSpeed = 10.0;
        double widthRampSpeed = 100.0;
        double gainRampSpeed = 100.0;
        std::atomic<double> targetSampleRate { 0.0 }, targetOrder { 0.0 }, targetFrequency { 0.0 },
                            targetWidth { 0.0 }, targetGain { 0.0 };
        PoleZeroLayout digital;
        AnalogLayout analog;

    private:
        void arm() noexcept;
        void copyTargets() noexcept;
        // True when a frequency, width, gain (as the type uses them) or order
        // target differs from the value in use.
        bool targetsDiffer() const noexcept;

        std::atomic<bool> designPending { false };
        int64_t rampSteps = 0;
    };
}
