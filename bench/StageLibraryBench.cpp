// Cost of the library's look-ahead compressor and second-order filter stages,
// stereo at 48 kHz, beside the framework's own processors doing the same job.
// The "per_sample_ch" counter is the time per sample per channel. Every run
// starts from the same noise block, so each side also pays for one block copy.
#include <benchmark/benchmark.h>
#include "dsp/CompressorVariants.h"
#include "dsp/IIRFilter.h"
#include "dsp/RBJFilter.h"

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int numChannels = 2;
    // The same length sets our compressor's look-ahead and the framework delay line's length, so
    // both sides delay by 256 samples.
    constexpr int lookahead = 256;

    // Noise at about -13 dB RMS: loud enough to keep the compressors working.
    juce::AudioBuffer<float> noiseBuffer (int numSamples)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        // A fixed seed, so every run and both sides of each comparison see the same noise.
        juce::Random random (42);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        return buffer;
    }

    juce::dsp::ProcessSpec specFor (int blockSize)
    {
        return { sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels };
    }

    void setTimePerSampleAndChannel (benchmark::State& state, int blockSize)
    {
        state.counters["per_sample_ch"] = benchmark::Counter ((double) state.iterations() * blockSize * numChannels,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    // Runs one of our stages in place on the same block again and again.
    void runStage (benchmark::State& state, FX& stage)
    {
        const int blockSize = (int) state.range (0);
        prepareStage (stage, specFor (blockSize));
        auto buffer = noiseBuffer (blockSize);
        // Keeps the original noise; the timed loop copies it back so that each pass filters fresh
        // input and not its own previous output.
        const auto source = buffer;
        for (auto _ : state)
        {
            // With avoidReallocating set to true, the copy reuses buffer's memory instead of
            // allocating inside the timed loop.
            buffer.makeCopyOf (source, true);
            juce::dsp::AudioBlock<float> block (buffer);
            // processBlockWithMix is given no scratch pool, the same as the nullptr contexts
            // elsewhere.
            processBlockWithMix (stage, block, nullptr);
            benchmark::ClobberMemory();
        }
        setTimePerSampleAndChannel (state, blockSize);
    }

    // The same for a framework processor.
    template <typename Processor>
    void runFramework (benchmark::State& state, Processor& processor)
    {
        const int blockSize = (int) state.range (0);
        // Processor needs only prepare and process taking a ProcessContextReplacing;
        // DelayedCompressor and the duplicator both provide them.
        processor.prepare (specFor (blockSize));
        auto buffer = noiseBuffer (blockSize);
        const auto source = buffer;
        for (auto _ : state)
        {
            buffer.makeCopyOf (source, true);
            juce::dsp::AudioBlock<float> block (buffer);
            juce::dsp::ProcessContextReplacing<float> context (block);
            processor.process (context);
            benchmark::ClobberMemory();
        }
        setTimePerSampleAndChannel (state, blockSize);
    }

    void LookaheadCompressor (benchmark::State& state)
    {
        UpDownLookahead stage (lookahead);
        stage.set (-50.0f, 0.5f, 3.0f, -20.0f, 0.25f, 6.0f, 0.01f, 0.1f, 0.005f, 0.1f);
        runStage (state, stage);
    }

    // A framework compressor after a framework delay line of the same length.
    struct DelayedCompressor
    {
        // The delay line's maximum is the look-ahead, and prepare sets the delay itself to the
        // same 256 samples.
        juce::dsp::DelayLine<float> delay { lookahead };
        juce::dsp::Compressor<float> compressor;

        void prepare (const juce::dsp::ProcessSpec& spec)
        {
            // The delay and the compressor are prepared with the same spec, so they agree on
            // channel count and block size.
            delay.prepare (spec);
            delay.setDelay ((float) lookahead);
            compressor.prepare (spec);
            compressor.setThreshold (-20.0f);
            compressor.setRatio (4.0f);
            compressor.setAttack (5.0f);
            compressor.setRelease (100.0f);
        }
        void process (const juce::dsp::ProcessContextReplacing<float>& context)
        {
            // The delay runs first, so the compressor measures level on the already delayed signal
            // and its gain follows that signal, not the undelayed input.
            delay.process (context);
            compressor.process (context);
        }
    };

    void FrameworkDelayAndCompressor (benchmark::State& state)
    {
        DelayedCompressor processor;
        runFramework (state, processor);
    }

    using FrameworkFilter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

    void runFrameworkFilter (benchmark::State& state, float b0, float b1, float b2, float a1, float a2)
    {
        // ProcessorDuplicator keeps one Coefficients state for all channels. Assigning through
        // *state replaces its values before runFramework calls prepare.
        FrameworkFilter filter;
        *filter.state = juce::dsp::IIR::Coefficients<float> (b0, b1, b2, 1.0f, a1, a2);
        runFramework (state, filter);
    }

    void IIRLowPass (benchmark::State& state)
    {
        RT_IIRLowPass stage (2000.0f, 0.7071f);
        runStage (state, stage);
    }

    void FrameworkFilterAsIIRLowPass (benchmark::State& state)
    {
        // IIRCoefficients holds five values already divided by a0, ordered b0, b1, b2, a1, a2,
        // which is the order runFrameworkFilter takes.
        const auto c = juce::IIRCoefficients::makeLowPass (sampleRate, 2000.0, 0.7071);
        runFrameworkFilter (state, c.coefficients[0], c.coefficients[1], c.coefficients[2], c.coefficients[3],
                            c.coefficients[4]);
    }

    void RBJLowPass (benchmark::State& state)
    {
        RTRBJ stage (RTRBJ::LowPass, 2000.0f, 0.7071f);
        runStage (state, stage);
    }

    // The same stages at a corner beyond their single-precision range, where
    // they play the design in double precision.
    void IIRHighPassInDouble (benchmark::State& state)
    {
        RT_IIRHighPass stage (3.0f, 0.7071f);
        runStage (state, stage);
    }

    // The same shape at 200 Hz, as the single-precision partner of the 3 Hz run.
    void IIRHighPassInSingle (benchmark::State& state)
    {
        RT_IIRHighPass stage (200.0f, 0.7071f);
        runStage (state, stage);
    }

    void RBJHighPassInDouble (benchmark::State& state)
    {
        RTRBJ stage (RTRBJ::HighPass, 3.0f, 0.7071f);
        runStage (state, stage);
    }

    void RBJHighPassInSingle (benchmark::State& state)
    {
        RTRBJ stage (RTRBJ::HighPass, 200.0f, 0.7071f);
        runStage (state, stage);
    }

    void FrameworkFilterAsRBJ (benchmark::State& state)
    {
        // The stage is prepared at 48 kHz before its b0 to a2 are read; those values are then run
        // by the framework filter at the benchmark's own block size.
        RTRBJ designed (RTRBJ::LowPass, 2000.0f, 0.7071f);
        prepareStage (designed, specFor (64));
        runFrameworkFilter (state, designed.b0, designed.b1, designed.b2, designed.a1, designed.a2);
    }
}

// Registered so that ours and the framework's version of each job sit side by side, each at 64 and
// 512 samples.
BENCHMARK (LookaheadCompressor)->Arg (64)->Arg (512);
BENCHMARK (FrameworkDelayAndCompressor)->Arg (64)->Arg (512);
BENCHMARK (IIRLowPass)->Arg (64)->Arg (512);
BENCHMARK (FrameworkFilterAsIIRLowPass)->Arg (64)->Arg (512);
BENCHMARK (RBJLowPass)->Arg (64)->Arg (512);
BENCHMARK (FrameworkFilterAsRBJ)->Arg (64)->Arg (512);
BENCHMARK (IIRHighPassInSingle)->Arg (64)->Arg (512);
BENCHMARK (IIRHighPassInDouble)->Arg (64)->Arg (512);
BENCHMARK (RBJHighPassInSingle)->Arg (64)->Arg (512);
BENCHMARK (RBJHighPassInDouble)->Arg (64)->Arg (512);
