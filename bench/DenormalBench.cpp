// Ordinary and denormal-level input through the whole processor (48 kHz
// stereo, blocks of 512, every macro at 1), and the cost of the block path's
// guards against samples that are not finite numbers. Every figure is the
// time per sample per channel ("time/sample/ch").

#include "processor/Processor.h"
#include "processor/SampleGuard.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int channels = 2;
    constexpr int blocksPerRun = 400; // a little over four seconds

    // A voice-like tone at an ordinary level, or the same shape scaled down
    // to denormal floats (around 1e-39).
    juce::AudioBuffer<float> makeInput (bool denormal)
    {
        juce::AudioBuffer<float> b (channels, blockSize * blocksPerRun);
        juce::Random random (5);
        const float scale = denormal ? 1e-39f / 0.3f : 1.0f;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            double v = 0.0;
            for (int h = 1; h <= 8; ++h)
                v += std::sin (2.0 * juce::MathConstants<double>::pi * 170.0 * h * t) / h;
            const float s = (0.2f * (float) v + 0.01f * (random.nextFloat() - 0.5f)) * scale;
            for (int c = 0; c < channels; ++c)
                b.setSample (c, i, s);
        }
        return b;
    }

    void setTimePerSampleChannel (benchmark::State& state, double samplesPerIteration)
    {
        state.counters["time/sample/ch"] = benchmark::Counter (
            (double) state.iterations() * samplesPerIteration * channels,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void runProcessor (benchmark::State& state, bool denormal)
    {
        const auto input = makeInput (denormal);
        if (denormal && ! (std::abs (input.getSample (0, 100)) < std::numeric_limits<float>::min()))
            state.SkipWithError ("the input is not denormal");

        Processor p;
        p.setPlayConfigDetails (channels, channels, sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);
        for (int i = 0; i < 8; ++i)
            p.getParameters()[i]->setValue (1.0f);

        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;
        for (auto _ : state)
        {
            for (int k = 0; k < blocksPerRun; ++k)
            {
                for (int c = 0; c < channels; ++c)
                    block.copyFrom (c, 0, input, c, k * blockSize, blockSize);
                p.processBlock (block, midi);
            }
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
        setTimePerSampleChannel (state, (double) blockSize * blocksPerRun);
    }

    void BM_ProcessorOrdinaryInput (benchmark::State& state) { runProcessor (state, false); }
    void BM_ProcessorDenormalInput (benchmark::State& state) { runProcessor (state, true); }

    // The guards on one ordinary block: the input pass, the check made after
    // each step of the chain, and all of them as one block meets them (the
    // input pass and a check after each of the thirteen steps).
    template <typename Guard>
    void runGuard (benchmark::State& state, Guard&& guard)
    {
        auto buffer = makeInput (false);
        buffer.setSize (channels, blockSize, true);
        juce::dsp::AudioBlock<float> block (buffer);
        for (auto _ : state)
            benchmark::DoNotOptimize (guard (block));
        setTimePerSampleChannel (state, blockSize);
    }

    void BM_InputGuard (benchmark::State& state) { runGuard (state, [] (auto& b) { return replaceNonFinite (b); }); }
    void BM_StepCheck (benchmark::State& state) { runGuard (state, [] (auto& b) { return isAllFinite (b); }); }
    void BM_AllGuardsOfOneBlock (benchmark::State& state)
    {
        runGuard (state, [] (auto& b) {
            bool sound = ! replaceNonFinite (b);
            for (int step = 0; step < 13; ++step)
                sound = isAllFinite (b) && sound;
            return sound;
        });
    }
}

BENCHMARK (BM_ProcessorOrdinaryInput)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_ProcessorDenormalInput)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_InputGuard);
BENCHMARK (BM_StepCheck);
BENCHMARK (BM_AllGuardsOfOneBlock);
