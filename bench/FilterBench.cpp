// Cost of the product's heaviest Butterworth stages, stereo at 48 kHz, side by
// side with the same response run as a cascade of the framework's IIR filters.
// The "per_sample_ch" counter is the time per sample per channel.
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>
#include "dsp/Butterworth.h"
#include "dsp/LinkwitzRiley.h"

namespace
{
    constexpr double rate = 48000.0;
    constexpr int channels = 2;

    // Two channels of fixed pseudo-random noise held in owned vectors, plus a pointer array so
    // that block() can wrap them without copying. Building a Signal twice gives the same samples
    // both times.
    struct Signal
    {
        explicit Signal (size_t n) : data (channels, std::vector<float> (n))
        {
            // One seed runs across both channels, so the second channel continues the sequence and
            // does not repeat the first.
            uint32_t seed = 1;
            for (auto& ch : data)
                for (auto& x : ch)
                {
                    // A 32-bit linear congruential step whose modulus is the unsigned wrap-around.
                    // The top 24 bits divided by 2^23 lie in [0, 2); subtracting 1 and halving
                    // maps that to [-0.5, 0.5). For example, seed >> 8 equal to 2^23 gives 0.
                    seed = seed * 1664525u + 1013904223u;
                    x = (float) ((double) (seed >> 8) / (double) (1u << 23) - 1.0) * 0.5f;
                }
            // The pointers are taken once data is fully built, and data is never resized
            // afterwards, so they stay valid for the Signal's lifetime.
            for (auto& ch : data)
                ptrs.push_back (ch.data());
        }
        // The block points straight at data, and no benchmark here restores it, so each iteration
        // filters the previous iteration's output in place.
        juce::dsp::AudioBlock<float> block() { return { ptrs.data(), (size_t) channels, data[0].size() }; }

        std::vector<std::vector<float>> data;
        std::vector<float*> ptrs;
    };

    void report (benchmark::State& state, size_t blockSize)
    {
        state.counters["per_sample_ch"] = benchmark::Counter (
            (double) state.iterations() * (double) blockSize * channels,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    // type holds a FilterType value, and order is handed to set as a float.
    struct Setting
    {
        int type, order;
        float frequency, width, gain;
    };
    constexpr Setting bandShelf15 { FilterType::BandShelf, 15, 180.0f, 0.2f, -4.0f };
    constexpr Setting highPass10 { FilterType::HighPass, 10, 70.0f, 0.0f, 0.0f };

    std::unique_ptr<RTButterworth_<1>> makeStage (const Setting& s, size_t blockSize)
    {
        auto stage = std::make_unique<RTButterworth_<1>> (s.type);
        // The arguments are in set's order: frequency, order, width, gain.
        stage->set (s.frequency, (float) s.order, s.width, s.gain);
        prepareStage (*stage, { rate, (juce::uint32) blockSize, (juce::uint32) channels });
        return stage;
    }

    void runStage (benchmark::State& state, const Setting& s, bool ramp)
    {
        const auto blockSize = (size_t) state.range (0);
        auto stage = makeStage (s, blockSize);
        Signal sig (blockSize);
        bool up = true;
        for (auto _ : state)
        {
            // A new target is given only after the previous glide has ended, and the targets
            // alternate. For the high pass they go 80 Hz, then 70 Hz; for the shelf they go +15
            // dB, then -15 dB, starting with the first of each pair.
            if (ramp && ! stage->getDesign()->isRamping())
            {
                // Keep a glide going all the time, as automation would.
                if (s.type == FilterType::HighPass)
                    stage->setFrequency (up ? 80.0f : 70.0f);
                else
                    stage->setGain (up ? 15.0f : -15.0f);
                up = ! up;
            }
            auto block = sig.block();
            RTContext context (block, nullptr);
            processWithMix (*stage, context);
            // ClobberMemory keeps the in-place writes from being optimised away.
            benchmark::ClobberMemory();
        }
        report (state, blockSize);
    }

    // The same designed sections as a cascade of framework IIR filters, one
    // filter per section and channel.
    void runFrameworkCascade (benchmark::State& state, const Setting& s)
    {
        const auto blockSize = (size_t) state.range (0);
        // The stage is built only to read its designed sections; it never processes audio in this
        // benchmark.
        auto stage = makeStage (s, blockSize);
        auto design = stage->getDesign();
        std::vector<std::vector<juce::dsp::IIR::Filter<float>>> filters (channels);
        for (int k = 0; k < design->getNumSections(); ++k)
        {
            const auto& q = design->getSections()[k];
            // a0 is fixed at 1, and the section's double-precision values are narrowed to float.
            // One Coefficients object per section is shared, through its reference count, by that
            // section's filter on both channels.
            auto coeffs = new juce::dsp::IIR::Coefficients<float> ((float) q.b0, (float) q.b1, (float) q.b2,
                                                                   1.0f, (float) q.a1, (float) q.a2);
            for (auto& ch : filters)
                ch.emplace_back (coeffs);
        }
        // Each filter is prepared as mono because it only ever sees one channel.
        for (auto& ch : filters)
            for (auto& f : ch)
                f.prepare ({ rate, (juce::uint32) blockSize, 1 });

        Signal sig (blockSize);
        for (auto _ : state)
        {
            auto block = sig.block();
            // Channels are run one after the other, each through every section in the design's
            // order, so the result is the same series cascade as the stage's.
            for (size_t c = 0; c < (size_t) channels; ++c)
            {
                auto mono = block.getSingleChannelBlock (c);
                juce::dsp::ProcessContextReplacing<float> context (mono);
                for (auto& f : filters[c])
                    f.process (context);
            }
            benchmark::ClobberMemory();
        }
        report (state, blockSize);
    }

    // A fourth-order Linkwitz-Riley high pass at 2 kHz. isHighPass is set before applyFilterType
    // is called, and the frequency is set before prepareStage.
    void runCrossover (benchmark::State& state)
    {
        const auto blockSize = (size_t) state.range (0);
        LinkwitzRiley4th lr;
        lr.isHighPass = true;
        lr.applyFilterType();
        lr.set (2000.0f);
        prepareStage (lr, { rate, (juce::uint32) blockSize, (juce::uint32) channels });
        Signal sig (blockSize);
        for (auto _ : state)
        {
            auto block = sig.block();
            RTContext context (block, nullptr);
            processWithMix (lr, context);
            benchmark::ClobberMemory();
        }
        report (state, blockSize);
    }
}

static void BandShelf15_Static (benchmark::State& s) { runStage (s, bandShelf15, false); }
static void BandShelf15_Ramping (benchmark::State& s) { runStage (s, bandShelf15, true); }
static void BandShelf15_FrameworkIIRCascade (benchmark::State& s) { runFrameworkCascade (s, bandShelf15); }
static void HighPass10_Static (benchmark::State& s) { runStage (s, highPass10, false); }
static void HighPass10_Ramping (benchmark::State& s) { runStage (s, highPass10, true); }
static void HighPass10_FrameworkIIRCascade (benchmark::State& s) { runFrameworkCascade (s, highPass10); }
static void LinkwitzRiley4th_Stereo (benchmark::State& s) { runCrossover (s); }

// Each runs at 64 and 512 samples per block; the Static and Ramping variants differ only in
// runStage's ramp flag.
BENCHMARK (BandShelf15_Static)->Arg (64)->Arg (512);
BENCHMARK (BandShelf15_Ramping)->Arg (64)->Arg (512);
BENCHMARK (BandShelf15_FrameworkIIRCascade)->Arg (64)->Arg (512);
BENCHMARK (HighPass10_Static)->Arg (64)->Arg (512);
BENCHMARK (HighPass10_Ramping)->Arg (64)->Arg (512);
BENCHMARK (HighPass10_FrameworkIIRCascade)->Arg (64)->Arg (512);
BENCHMARK (LinkwitzRiley4th_Stereo)->Arg (64)->Arg (512);
