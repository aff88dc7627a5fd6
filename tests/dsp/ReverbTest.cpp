/*
 * Tests the convolution reverb stages against the plate response embedded as binary data. plate()
 * decodes that WAV once into per-channel sample vectors. The tests feed unit impulses or seeded
 * noise through RTSingleReverb, in place or non-replacing, and compare each output channel within
 * 1e-5 with the plate channel it should have been convolved with. Further cases cover channel
 * mapping, preparing again, bypass flushing, unreadable responses, blocks smaller than prepared
 * and the mono-sum variant. The last test drives RTJuceReverb, whose response must first be waited
 * for through waitUntilLoaded.
 */
#include "dsp/Reverb.h"
#include "tests/dsp/ReverbTestSupport.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace reverb_test
{

namespace
{
    struct Plate
    {
        std::vector<std::vector<float>> channels;
        int64_t length = 0;
    };

    // Decoded on first use only. The function-local static is initialised once even if tests run
    // on several threads, and every later call returns the same channels and length.
    const Plate& plate()
    {
        static const Plate p = []
        {
            Plate r;
            // length receives the frame count: 66002 for this plate, the response length the tests
            // below use.
            reverb::readWavResponse (BinaryData::A_Plate_short_wav, (size_t) BinaryData::A_Plate_short_wavSize, r.channels, r.length);
            return r;
        }();
        return p;
    }

    juce::dsp::ProcessSpec specOf (double rate, juce::uint32 block, juce::uint32 channels)
    {
        return { rate, block, channels };
    }

    using reverbtest::runInPlace;

    // Every channel gets a single 1 at sample `at` and zeros elsewhere, so a correct convolver
    // returns the response shifted to start at `at`.
    juce::AudioBuffer<float> impulses (int channels, int length, int at)
    {
        juce::AudioBuffer<float> b (channels, length);
        b.clear();
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, at, 1.0f);
        return b;
    }

    // Seeded, so every stage fed with the same seed sees identical noise in [-0.5, 0.5) on every
    // run.
    juce::AudioBuffer<float> noiseBuffer (int channels, int length, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> d (-0.5f, 0.5f);
        juce::AudioBuffer<float> b (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, d (rng));
        return b;
    }

    // Largest difference between an output channel (from `offset`) and a plate channel.
    float distanceToPlate (const juce::AudioBuffer<float>& out, int channel, int plateChannel, int offset, int count)
    {
        // The caller keeps offset + count within the output and count within the plate's 66002
        // samples; neither index is bounded here.
        float d = 0.0f;
        for (int k = 0; k < count; ++k)
            d = std::max (d, std::abs (out.getSample (channel, offset + k) - plate().channels[(size_t) plateChannel][(size_t) k]));
        return d;
    }
}

TEST (ConvolutionReverb, EmbeddedPlateIsReadAsTwoChannels)
{
    ASSERT_EQ (plate().channels.size(), 2u);
    EXPECT_EQ (plate().length, 66002);
}

// A unit impulse comes back as the response channel, from the same sample on.
TEST (ConvolutionReverb, ImpulseReturnsTheResponse)
{
    RTSingleReverb<1> reverb;
    prepareStage (reverb, specOf (44100.0, 512, 2));
    ASSERT_TRUE (reverb.loadEmbeddedImpulseResponse());
    EXPECT_FALSE (reverb.isBypassed());
    EXPECT_EQ (reverb.irLength, 66002);
    EXPECT_EQ (reverb.irNumChannels, 2);

    // The impulse at 700 falls inside the second 512-sample block. The 1500 samples after the
    // response's end check that nothing rings on past it.
    const int at = 700, length = 66002 + 1500;
    const auto out = runInPlace (reverb, impulses (2, length, at), 512);
    for (int i = 0; i < at; ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.0f, 1.0e-6f);
    EXPECT_LT (distanceToPlate (out, 0, 0, at, 66002), 1.0e-5f);
    EXPECT_LT (distanceToPlate (out, 1, 1, at, 66002), 1.0e-5f);
    for (int i = at + 66002; i < length; ++i)
        ASSERT_NEAR (out.getSample (1, i), 0.0f, 1.0e-5f);
}

TEST (ConvolutionReverb, ResponseChannelMapping)
{
    struct Case { int irChannels, mapping; std::vector<int> expected; };
    const std::vector<Case> cases {
        { 2, 0, { 0 } }, { 2, 0, { 0, 1 } }, { 2, 0, { 0, 1, 0, 1 } }, { 2, 1, { 0 } },
        { 2, 1, { 0, 1 } }, { 2, 1, { 0, 1, 1, 1 } }, { 2, 7, { 0 } }, { 2, 7, { 0, 0 } }, { 2, 7, { 0, 0, 0, 0 } },
        { 1, 0, { 0, 0, 0 } }, { 1, 1, { 0, 0, 0 } }, { 3, 0, { 0, 1, 2, 0 } },
    };
    // The table gives each mapping's rule. Mapping 0 cycles through the response channels, so
    // three channels give 0, 1, 2, 0. Mapping 1 sends channels past the last response channel to
    // that last one, giving 0, 1, 1, 1. Mapping 7 sends every channel to 0. A one-channel response
    // feeds every channel, whatever the mapping.
    for (const auto& c : cases)
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (reverb::responseChannelFor ((int) i, c.irChannels, c.mapping), c.expected[i])
                << "channel " << i << " of " << c.expected.size() << ", mapping " << c.mapping;
}

// The stage feeds each audio channel from the mapped plate channel.
TEST (ConvolutionReverb, ChannelsUseTheirMappedResponse)
{
    struct Case { int channels, mapping; std::vector<int> expected; };
    for (const auto& c : { Case { 1, 0, { 0 } }, Case { 2, 0, { 0, 1 } }, Case { 4, 0, { 0, 1, 0, 1 } },
                           Case { 4, 1, { 0, 1, 1, 1 } }, Case { 4, 7, { 0, 0, 0, 0 } }, Case { 2, 7, { 0, 0 } } })
    {
        RTSingleReverb<1> reverb;
        // The mapping is set before prepareStage and the load, so the convolvers are built with
        // it.
        reverb.channelMapping = c.mapping;
        prepareStage (reverb, specOf (48000.0, 256, (juce::uint32) c.channels));
        ASSERT_TRUE (reverb.loadEmbeddedImpulseResponse());
        const auto out = runInPlace (reverb, impulses (c.channels, 2048, 0), 256);
        for (int ch = 0; ch < c.channels; ++ch)
        {
            const int r = c.expected[(size_t) ch];
            EXPECT_LT (distanceToPlate (out, ch, r, 0, 2048), 1.0e-5f) << c.channels << " channels, mapping " << c.mapping << ", channel " << ch;
            // The plate's two channels differ by more than 0.05 somewhere in their first 2048
            // samples, so this check shows that the first one really told the channels apart.
            EXPECT_GT (distanceToPlate (out, ch, 1 - r, 0, 2048), 0.05f);
        }
    }
}

TEST (ConvolutionReverb, PreparingAgainKeepsTheResponse)
{
    RTSingleReverb<1> reverb;
    prepareStage (reverb, specOf (44100.0, 480, 2));
    ASSERT_TRUE (reverb.loadEmbeddedImpulseResponse());
    // One convolver for each of the two prepared channels.
    ASSERT_EQ (reverb.convolvers.size(), 2u);
    // For 480-sample blocks the partition size is 512. 66002 samples then need 129 partitions,
    // since 128 × 512 = 65536 falls short.
    EXPECT_EQ (reverb.convolvers[0]->getPartitionSize(), 512u);
    EXPECT_EQ (reverb.convolvers[0]->getNumPartitions(), 129u);

    // Another block size and rate: set up again from the kept response, not resampled.
    prepareStage (reverb, specOf (48000.0, 100, 2));
    // For 100-sample blocks the partitions are 128 samples, and 516 × 128 = 66048 is the first
    // multiple of 128 to cover 66002.
    EXPECT_EQ (reverb.convolvers[1]->getPartitionSize(), 128u);
    EXPECT_EQ (reverb.convolvers[1]->getNumPartitions(), 516u); // all 66,002 samples
    const auto out = runInPlace (reverb, impulses (2, 6000, 0), 100);
    EXPECT_LT (distanceToPlate (out, 1, 1, 0, 6000), 1.0e-5f);

    // Blocks shorter and longer than the prepared maximum are convolved exactly.
    juce::AudioBuffer<float> io = impulses (2, 3000, 1);
    // Clears the tail of the impulse run above, so this run starts from silence as the check from
    // sample 1 needs.
    reverb.flush();
    // Block lengths follow n → 3n mod 701 + 1: 1, 4, 13, 40, 121, 364, 392, 476, 27 and so on.
    // This mixes blocks below and above the prepared 100, and the last block is cut to the samples
    // left. start advances by the block just processed before n changes.
    for (int start = 0, n = 1; start < io.getNumSamples(); start += n, n = n * 3 % 701 + 1)
    {
        n = std::min (n, io.getNumSamples() - start);
        juce::dsp::AudioBlock<float> block (io.getArrayOfWritePointers(), 2, (size_t) start, (size_t) n);
        processBlockWithMix (reverb, block, nullptr);
    }
    // 2999 samples, because an impulse at sample 1 leaves that many in the 3000-sample buffer.
    for (int k = 0; k < 2999; ++k)
        ASSERT_NEAR (io.getSample (0, 1 + k), plate().channels[0][(size_t) k], 1.0e-5f);
}

// The first bypassed block drops the tail; processing resumes from silence.
TEST (ConvolutionReverb, BypassFlushesOnce)
{
    // fresh is never bypassed; it is the reference for a stage that starts from silence.
    RTSingleReverb<1> reverb, fresh;
    for (auto* r : { &reverb, &fresh })
    {
        prepareStage (*r, specOf (44100.0, 256, 2));
        ASSERT_TRUE (r->loadEmbeddedImpulseResponse());
    }

    // A bypassed block right after loading changes nothing.
    auto quiet = noiseBuffer (2, 256, 1);
    const auto copy = quiet;
    juce::dsp::AudioBlock<float> qb (quiet);
    RTContext bypassedContext (qb, nullptr, true);
    processWithMix (reverb, bypassedContext);
    EXPECT_TRUE (reverb.flushed);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (quiet.getSample (ch, i), copy.getSample (ch, i));

    // Processing audio clears flushed, so the next bypass has a tail to drop.
    runInPlace (reverb, noiseBuffer (2, 5000, 2), 256);
    EXPECT_FALSE (reverb.flushed);

    auto passing = noiseBuffer (2, 256, 3);
    const auto passingCopy = passing;
    // Two bypassed rounds: the first drops the tail and the second finds flushed already set. In
    // both, the audio passes through unchanged.
    for (int round = 0; round < 2; ++round)
    {
        juce::dsp::AudioBlock<float> b (passing);
        RTContext c (b, nullptr, true);
        processWithMix (reverb, c);
        EXPECT_TRUE (reverb.flushed);
    }
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (passing.getSample (1, i), passingCopy.getSample (1, i));

    const auto input = impulses (2, 3000, 5);
    // Had the noise tail survived the bypass, this impulse run would carry it and differ from
    // fresh, which only ever saw silence.
    const auto a = runInPlace (reverb, input, 256);
    const auto b = runInPlace (fresh, input, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 3000; ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-6f) << "no echo of the audio before the bypass";
}

TEST (ConvolutionReverb, UnreadableResponseBypassesTheStage)
{
    const std::string garbage = "RIFF....WAVEnot really a wave file";
    const auto* plateBytes = static_cast<const char*> (BinaryData::A_Plate_short_wav);
    struct Case { const void* data; size_t size; const char* what; };
    for (const auto& c : { Case { nullptr, 0, "nothing" }, Case { garbage.data(), garbage.size(), "garbage" },
                           Case { plateBytes, 40, "header cut short" }, Case { plateBytes, 44, "no samples" } })
    {
        RTSingleReverb<1> reverb;
        prepareStage (reverb, specOf (44100.0, 256, 2));
        // Each failed load must leave the stage bypassed with no response channels kept, so
        // nothing half-read is played.
        EXPECT_FALSE (reverb.loadImpulseResponse (c.data, c.size)) << c.what;
        EXPECT_TRUE (reverb.isBypassed()) << c.what;
        EXPECT_TRUE (reverb.irChannels.empty()) << c.what;
    }

    // A block size of 0 cannot be turned into convolvers.
    RTSingleReverb<1> zero;
    // With a block size of 0, loading fails and the stage bypasses itself.
    prepareStage (zero, specOf (44100.0, 0, 2));
    EXPECT_FALSE (zero.loadEmbeddedImpulseResponse());
    EXPECT_TRUE (zero.isBypassed());

    // A response loaded before preparation is set up by prepare().
    RTSingleReverb<1> early;
    // The load itself must succeed before any spec is known.
    ASSERT_TRUE (early.loadEmbeddedImpulseResponse());
    prepareStage (early, specOf (44100.0, 64, 1));
    const auto out = runInPlace (early, impulses (1, 512, 0), 64);
    EXPECT_LT (distanceToPlate (out, 0, 0, 0, 512), 1.0e-5f);
}

// Blocks with fewer channels than prepared, and outputs shorter than inputs, stay in bounds.
TEST (ConvolutionReverb, BlocksSmallerThanPrepared)
{
    RTSingleReverb<1> reverb;
    // Prepared for four channels and 256-sample blocks; the blocks below carry one, three or two
    // channels.
    prepareStage (reverb, specOf (44100.0, 256, 4));
    ASSERT_TRUE (reverb.loadEmbeddedImpulseResponse());

    auto mono = impulses (1, 256, 0);
    juce::dsp::AudioBlock<float> mb (mono);
    // The single channel of this block is convolved with plate channel 0.
    processBlockWithMix (reverb, mb, nullptr);
    EXPECT_NEAR (mono.getSample (0, 100), plate().channels[0][100], 1.0e-5f);

    auto in = impulses (3, 256, 0);
    juce::AudioBuffer<float> out (2, 100);
    out.clear();
    juce::dsp::AudioBlock<float> ib (in), ob (out);
    // Three input channels go into a two-channel, 100-sample output. Sample 99, the last one
    // written, must hold plate channel 1's sample 99.
    processNonReplacingWithMix (reverb, ib, ob, nullptr);
    EXPECT_NEAR (out.getSample (1, 99), plate().channels[1][99], 1.0e-5f);

    RTSingleReverb<0> monoSum;
    prepareStage (monoSum, specOf (44100.0, 256, 4));
    ASSERT_TRUE (monoSum.loadEmbeddedImpulseResponse());
    auto two = impulses (2, 256, 0);
    juce::dsp::AudioBlock<float> tb (two);
    // Both channels carry an impulse, so their mean is 1. Channel 1 must therefore hold plate
    // channel 0 itself, since the mono sum writes the same result to every channel.
    processBlockWithMix (monoSum, tb, nullptr);
    EXPECT_NEAR (two.getSample (1, 50), plate().channels[0][50], 1.0e-5f);
}

// The mono-sum variant convolves (a + b) / 2 with response channel 0 and writes it everywhere.
TEST (ConvolutionReverb, MonoSumVariant)
{
    const auto input = noiseBuffer (2, 4000, 9);
    juce::AudioBuffer<float> sum (1, 4000);
    for (int i = 0; i < 4000; ++i)
        sum.setSample (0, i, 0.5f * (input.getSample (0, i) + input.getSample (1, i)));

    // A stage prepared for one channel convolves the precomputed mean with plate channel 0. Every
    // channel of the mono-sum stage must match this output.
    RTSingleReverb<1> reference;
    prepareStage (reference, specOf (44100.0, 128, 1));
    ASSERT_TRUE (reference.loadEmbeddedImpulseResponse());
    const auto expected = runInPlace (reference, sum, 128);

    for (bool inPlace : { true, false })
    {
        RTSingleReverb<0> reverb;
        prepareStage (reverb, specOf (44100.0, 128, 2));
        ASSERT_TRUE (reverb.loadEmbeddedImpulseResponse());
        // The mono-sum stage builds one convolver for two channels.
        ASSERT_EQ (reverb.convolvers.size(), 1u);

        juce::AudioBuffer<float> out;
        if (inPlace)
        {
            out = runInPlace (reverb, input, 128);
        }
        else
        {
            out.setSize (2, 4000);
            // 128-sample blocks, 31 full ones and a last of 32, the same split the reference was
            // run with.
            for (int start = 0; start < 4000; start += 128)
            {
                const int n = std::min (128, 4000 - start);
                // const_cast only lets the input's read pointers form the AudioBlock<float> that
                // the non-replacing call takes.
                juce::dsp::AudioBlock<float> ib (const_cast<float* const*> (input.getArrayOfReadPointers()), 2, (size_t) start, (size_t) n);
                juce::dsp::AudioBlock<float> ob (out.getArrayOfWritePointers(), 2, (size_t) start, (size_t) n);
                processNonReplacingWithMix (reverb, ib, ob, nullptr);
            }
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4000; ++i)
                ASSERT_NEAR (out.getSample (ch, i), expected.getSample (0, i), 1.0e-5f) << (inPlace ? "in place" : "non-replacing");
    }
}

//==============================================================================
namespace
{
    // The framework's engine loads responses on its own thread; wait until it is in use.
    bool waitUntilLoaded (RTJuceReverb& r, int irSize, int channels, int blockSize)
    {
        juce::AudioBuffer<float> silence (channels, blockSize);
        // Up to 2000 tries with 2 ms sleeps between them, a few seconds in all. Each try processes
        // a silent block so the engine can take up the loaded response, then compares the size it
        // reports with the one expected; if it never matches, the result is false.
        for (int tries = 0; tries < 2000; ++tries)
        {
            silence.clear();
            juce::dsp::AudioBlock<float> b (silence);
            RTContext c (b, nullptr);
            r.process (c);
            if (r.convolution.getCurrentIRSize() == irSize)
            {
                for (int i = 0; i < 200; ++i) // let the cross-fade to the new response finish
                    r.process (c);
                return true;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return false;
    }
}

TEST (FrameworkConvolutionReverb, PrepareAndBypassReset)
{
    RTJuceReverb reverb;
    // After preparing, the stage already reports flushed.
    reverb.prepare (specOf (48000.0, 256, 2)); // called directly: the stage stores the rate itself
    EXPECT_EQ (reverb.sampleRate, 48000.0f);
    EXPECT_TRUE (reverb.flushed);

    // A response that echoes the input 300 samples later.
    juce::AudioBuffer<float> ir (2, 400);
    ir.clear();
    ir.setSample (0, 300, 1.0f);
    ir.setSample (1, 300, 1.0f);
    // Trim::no keeps the 300 leading zeros, so the delay survives, and Normalise::no keeps the
    // echo at gain 1.
    reverb.convolution.loadImpulseResponse (std::move (ir), 48000.0, juce::dsp::Convolution::Stereo::yes,
                                            juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    ASSERT_TRUE (waitUntilLoaded (reverb, 400, 2, 256));

    auto loud = noiseBuffer (2, 256, 4);
    juce::dsp::AudioBlock<float> lb (loud);
    RTContext lc (lb, nullptr);
    // Processing noise clears flushed; the engine now holds this noise, whose echo is due 300
    // samples later.
    reverb.process (lc);
    EXPECT_FALSE (reverb.flushed);

    // First bypassed block resets the engine and leaves the audio alone; a second does nothing.
    auto passing = noiseBuffer (2, 256, 5);
    const auto copy = passing;
    juce::dsp::AudioBlock<float> pb (passing);
    RTContext pc (pb, nullptr, true);
    // Called directly, without processWithMix, twice in a row.
    reverb.processBypassed (pc);
    EXPECT_TRUE (reverb.flushed);
    reverb.processBypassed (pc);
    EXPECT_TRUE (reverb.flushed);
    EXPECT_EQ (passing.getSample (0, 17), copy.getSample (0, 17));

    // No echo of the noise from before the bypass.
    juce::AudioBuffer<float> silence (2, 256);
    silence.clear();
    juce::dsp::AudioBlock<float> sb (silence);
    RTContextNonReplacing nc (sb, sb, nullptr);
    juce::AudioBuffer<float> out (2, 256);
    juce::dsp::AudioBlock<float> ob (out);
    RTContextNonReplacing onc (sb, ob, nullptr);
    // The input is silent, so any sound in this output could only come from what the engine kept
    // of the noise before the bypass.
    reverb.process (onc);
    EXPECT_LT (out.getMagnitude (0, 256), 1.0e-6f);
}

} // namespace reverb_test
} // namespace
