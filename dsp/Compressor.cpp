/*
 * Measures a level, turns it into a gain reduction with a soft knee, smooths that with a one-pole
 * attack/release envelope and applies it, with input and output gain, while copying input to
 * output. compressWithMode routes the work. Per-sample detection goes to processPerSample. Block
 * modes pick a detector and then take either silentBlock or processWithLevel, which gives
 * glideTowards one target for the whole block. The envelope is the only state kept between calls.
 * Parameters are relaxed atomics read again on each call. RTCompressor connects this to FX, with
 * the input or a sidechain as the level source.
 */
#include "dsp/Compressor.h"
#include "dsp/Level.h"
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    // True when both views address exactly the same samples.
    bool sameView (const juce::dsp::AudioBlock<float>& a, const juce::dsp::AudioBlock<float>& b) noexcept
    {
        // Blocks of different shape never count as the same view, even when their first pointers
        // match.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (size_t c = 0; c < a.getNumChannels(); ++c)
            if (a.getChannelPointer (c) != b.getChannelPointer (c))
                return false;
        return true;
    }

    // Copies the channels and samples the two blocks have in common.
    void copyCommon (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept
    {
        // When input and output are one view, every sample would be copied onto itself, so the
        // copy is skipped.
        if (sameView (input, output))
            return;
        // Only the overlap is copied: with input 2×512 and output 1×256, one channel of 256
        // samples is written, and the rest of a larger output keeps what it held.
        const auto channels = juce::jmin (input.getNumChannels(), output.getNumChannels());
        const auto samples = juce::jmin (input.getNumSamples(), output.getNumSamples());
        for (size_t c = 0; c < channels; ++c)
            juce::FloatVectorOperations::copy (output.getChannelPointer (c), input.getChannelPointer (c), (int) samples);
    }

    // 10^(dB/20) as e^(dB ln(10)/20): within a unit in the last place of a
    // double, far finer than the single-precision gain it rounds to, and
    // about twice as fast as the general power.
    float gainOfDb (double db) noexcept
    {
        constexpr double nepersPerDecibel = 0.11512925464970228420; // ln(10) / 20
        return (float) std::exp (db * nepersPerDecibel);
    }

    // The last gain and the decibels it came from. A settled envelope repeats
    // its value exactly, often for most of a block, and the same decibels give
    // the same gain: the exponential is only worked out when they change.
    struct GainMemo
    {
        // A NaN key makes the first call compute whatever decibels it gets, so the zero gain is
        // never returned.
        double db = std::numeric_limits<double>::quiet_NaN();
        float gain = 0.0f;

        float operator() (double newDb) noexcept
        {
            // A NaN newDb also fails this test every time, so it is recomputed rather than
            // answered with a stale gain.
            if (! (newDb == db)) // NaN never matches
            {
                db = newDb;
                gain = gainOfDb (newDb);
            }
            return gain;
        }
    };

    float sanitise (float x) noexcept
    {
        if (std::isnan (x))
            return 0.0f;
        if (std::isinf (x))
            return x > 0.0f ? 10.0f : -10.0f;
        return x;
    }
}

namespace Compressors
{
    // There are three regions. Below half a knee there is no reduction, above half a knee the
    // straight slope applies, and between them a quadratic meets both ends. With knee 6 and slope
    // 0.75, overshoot -3 gives 0, overshoot 0 gives 9·0.75/12 = 0.5625 dB, and overshoot 3 gives
    // 36·0.75/12 = 2.25 = 3·0.75. For a knee of 0, every finite overshoot passes one of the first
    // two tests, so the division is not reached.
    float softKneeGain (float overshoot, float knee, float slope) noexcept
    {
        if (overshoot <= -knee * 0.5f)
            return 0.0f;
        if (overshoot >= knee * 0.5f)
            return overshoot * slope;
        const double x = (double) overshoot + (double) knee * 0.5;
        return (float) (x * x * (double) slope / (2.0 * (double) knee));
    }

    float blockRms (const juce::dsp::AudioBlock<float>& block) noexcept
    {
        // The result goes through the same floor as the other detectors, so a zero level maps to
        // about -880 dB, well under silenceDb.
        return Compressors::toDb (getMeanRmsLevel (block));
    }

    float blockPeakDb (const juce::dsp::AudioBlock<float>& block) noexcept
    {
        // Starting at 0 means an empty block, or one holding only non-finite samples, reads as the
        // floor and takes the silence path.
        float peak = 0.0f;
        for (size_t c = 0; c < block.getNumChannels(); ++c)
        {
            const float* x = block.getChannelPointer (c);
            for (size_t i = 0; i < block.getNumSamples(); ++i)
                if (std::isfinite (x[i]))
                    peak = juce::jmax (peak, std::abs (x[i]));
        }
        return Compressors::toDb (peak);
    }

    float blockMeanAbsDb (const juce::dsp::AudioBlock<float>& block) noexcept
    {
        const auto channels = block.getNumChannels();
        const auto samples = block.getNumSamples();
        // An empty block returns the floor instead of dividing by a zero count.
        if (channels == 0 || samples == 0)
            return Compressors::toDb (0.0f);

        float sum = 0.0f;
        for (size_t c = 0; c < channels; ++c)
        {
            const float* x = block.getChannelPointer (c);
            for (size_t i = 0; i < samples; ++i)
                if (std::isfinite (x[i]))
                    sum += std::abs (x[i]);
        }
        // The divisor counts every sample, non-finite ones too: a block that is half NaN and half
        // 0.5 reads as 0.25, about -12 dB.
        return Compressors::toDb (std::abs (sum / (float) (channels * samples)));
    }

    //==============================================================================
    Common::Common (float thresholdDb, float inverse, float attackSeconds, float releaseSeconds, float kneeDb,
                    float inputGainDb, float outputGainDb) noexcept
        : threshold (thresholdDb), inverseRatio (inverse), attack (attackSeconds), release (releaseSeconds),
          knee (kneeDb), inputGain (inputGainDb), outputGain (outputGainDb)
    {
    }

    // With time 0.01 s at 48000 Hz the product is 480 and the result is exp(-1/480) ≈ 0.9979, so
    // each step covers about 0.2% of the distance to the target. The negated tests also send a NaN
    // time or product to 0.
    float Common::coefficient (float time, float sampleRate) noexcept
    {
        const float product = time * sampleRate;
        if (! (time > 0.0f) || ! (product > 0.0f))
            return 0.0f;
        return std::exp (-1.0f / product);
    }

    void Common::stepEnvelope (float target, float attackCoeff, float releaseCoeff) noexcept
    {
        // A rising reduction uses attack; an equal or falling one uses release.
        const float c = target > envelope ? attackCoeff : releaseCoeff;
        // A coefficient of 0 jumps straight to the target, which is how a zero time gives an
        // instant response.
        const float next = c <= 0.0f ? target : (1.0f - c) * target + c * envelope;
        if (std::isfinite (next))
            envelope = next;
    }

    double Common::currentGainDb() const noexcept
    {
        // The envelope is subtracted because it holds a reduction: input gain 3, output gain 0 and
        // envelope 5 give -2 dB.
        return (double) getInputGain() + (double) getOutputGain() - (double) envelope;
    }

    void Common::silentBlock (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                              float sampleRate) noexcept
    {
        copyCommon (input, output);
        if (envelope != 0.0f)
        {
            // This is the closed form of n release steps toward a target of 0 from a positive
            // envelope, each step multiplying by c. With c = 0.999 over 512 samples, about 60%
            // remains. A release of 0 gives c = 0, which clears the envelope for any non-empty
            // block. The enclosing test skips the power while the envelope is already 0.
            const double c = (double) coefficient (getRelease(), sampleRate);
            envelope = (float) ((double) envelope * std::pow (c, (double) input.getNumSamples()));
        }
    }

    void Common::processWithLevel (float level, const juce::dsp::AudioBlock<float>& input,
                                   juce::dsp::AudioBlock<float>& output, float sampleRate) noexcept
    {
        // Coefficients are worked out once per block, so new attack or release times apply from
        // the next call.
        const float cA = coefficient (getAttack(), sampleRate);
        const float cR = coefficient (getRelease(), sampleRate);
        // The level is one reading, so the target is fixed for the block. Inverse ratio 0.25 gives
        // slope 0.75, which removes 0.75 dB per dB of overshoot.
        const float target = softKneeGain (level - getThreshold(), getKnee(), 1.0f - getInverseRatio());
        glideTowards (target, cA, cR, input, output);
    }

    void Common::glideTowards (float target, float cA, float cR, const juce::dsp::AudioBlock<float>& input,
                               juce::dsp::AudioBlock<float>& output) noexcept
    {
        // Never write past a smaller output block.
        const auto channels = juce::jmin (input.getNumChannels(), output.getNumChannels());
        const auto samples = juce::jmin (input.getNumSamples(), output.getNumSamples());

        // The gains of a stretch first, then each channel through them. With
        // the target and coefficients fixed for the block, a step that leaves
        // the envelope's bits as they were means every further step would too:
        // the remaining gains are those of the same envelope, sample-exact.
        constexpr size_t stretch = 64;
        float gains[stretch];
        GainMemo gainOf;
        // Once set, settled stays true for the rest of this call; each call starts unsettled
        // because its target may differ.
        bool settled = false;
        for (size_t start = 0; start < samples; start += stretch)
        {
            // With 150 samples the stretches are 64, 64 and 22.
            const size_t n = juce::jmin (stretch, samples - start);
            for (size_t i = 0; i < n; ++i)
            {
                if (! settled)
                {
                    const float before = envelope;
                    stepEnvelope (target, cA, cR);
                    // A step that rounds back to the same float is a fixed point: the next step
                    // has identical inputs, so stepping can stop without changing any later gain.
                    settled = std::memcmp (&envelope, &before, sizeof (float)) == 0;
                }
                // Input and output gain are still loaded every sample and may change mid-block;
                // GainMemo redoes the exponential only when the decibels differ.
                gains[i] = gainOf (currentGainDb());
            }
            for (size_t c = 0; c < channels; ++c)
            {
                const float* in = input.getChannelPointer (c) + start;
                float* out = output.getChannelPointer (c) + start;
                // Each output sample is written from the input at the same index, so an in-place
                // block is read before it is overwritten.
                for (size_t i = 0; i < n; ++i)
                    out[i] = sanitise (in[i]) * gains[i];
            }
        }
    }

    void Common::processPerSample (const juce::dsp::AudioBlock<float>& levelSource,
                                   const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                                   float sampleRate) noexcept
    {
        const auto channels = juce::jmin (input.getNumChannels(), output.getNumChannels());
        const auto samples = juce::jmin (input.getNumSamples(), output.getNumSamples());

        // No reduction is possible here, so the envelope is neither stepped nor released and keeps
        // its value for when the ratio drops again. Only the static gain applies; input 6 dB plus
        // output -6 dB sums to 0 and skips the multiply.
        if (getInverseRatio() >= 1.0f)
        {
            copyCommon (input, output);
            const float gainDb = getInputGain() + getOutputGain();
            if (gainDb != 0.0f)
            {
                const auto g = (float) std::pow (10.0, (double) gainDb / 20.0);
                for (size_t c = 0; c < channels; ++c)
                    juce::FloatVectorOperations::multiply (output.getChannelPointer (c), g, (int) samples);
            }
            return;
        }

        const float cA = coefficient (getAttack(), sampleRate);
        const float cR = coefficient (getRelease(), sampleRate);
        const float slope = 1.0f - getInverseRatio();
        const auto levelChannels = levelSource.getNumChannels();
        const auto levelSamples = levelSource.getNumSamples();
        // The target is reset to 0 on every call, so a level source with no samples or channels
        // asks for no reduction and the envelope releases toward 0.
        float target = 0.0f;
        GainMemo gainOf;

        for (size_t i = 0; i < samples; ++i)
        {
            // A level source shorter than the input holds its last reading.
            if (i < levelSamples && levelChannels > 0)
            {
                // Channels are summed with their signs, so equal and opposite samples cancel and
                // read as silence. A mean of 0.5 reads as about -6.02 dB.
                float m = 0.0f;
                for (size_t c = 0; c < levelChannels; ++c)
                    m += levelSource.getChannelPointer (c)[i];
                m /= (float) levelChannels;
                const float x = Compressors::toDb (std::abs (m)) + getInputGain() - getThreshold();
                target = softKneeGain (x, getKnee(), slope);
            }
            stepEnvelope (target, cA, cR);
            const float gain = gainOf (currentGainDb());
            for (size_t c = 0; c < channels; ++c)
                output.getChannelPointer (c)[i] = input.getChannelPointer (c)[i] * gain;
        }
    }

    Detector Common::detectorFor (int mode) noexcept
    {
        switch (mode)
        {
            case LevelBlockRms: return &blockRms;
            case LevelBlockPeak: return &blockPeakDb;
            case LevelBlockMeanAbs: return &blockMeanAbsDb;
            default: return nullptr;
        }
    }

    void Common::compressWithMode (int mode, const juce::dsp::AudioBlock<float>& levelSource,
                                   const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                                   float sampleRate) noexcept
    {
        // Per-sample detection skips the block detectors and the silence test.
        if (mode == LevelPerSample)
        {
            processPerSample (levelSource, input, output, sampleRate);
            return;
        }
        const auto detector = detectorFor (mode);
        // An unknown mode returns without writing, so the output keeps whatever it held.
        if (detector == nullptr)
            return;

        // Input gain is added to the measured level as well as applied to the signal, so raising
        // it pushes the level toward the threshold.
        const float level = detector (levelSource) + getInputGain();
        // An all-zero block reads about -880 dB and stays on the silence path unless input gain
        // exceeds about 480 dB.
        if (level < silenceDb)
            silentBlock (input, output, sampleRate);
        else
            processWithLevel (level, input, output, sampleRate);
    }

    void Common::compressRms (const juce::dsp::AudioBlock<float>& levelSource, const juce::dsp::AudioBlock<float>& input,
                              juce::dsp::AudioBlock<float>& output, float sampleRate) noexcept
    {
        compressWithMode (LevelBlockRms, levelSource, input, output, sampleRate);
    }

    void Common::compressPeak (const juce::dsp::AudioBlock<float>& levelSource, const juce::dsp::AudioBlock<float>& input,
                               juce::dsp::AudioBlock<float>& output, float sampleRate) noexcept
    {
        compressWithMode (LevelBlockPeak, levelSource, input, output, sampleRate);
    }

    void Common::compressMeanAbs (const juce::dsp::AudioBlock<float>& levelSource,
                                  const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output,
                                  float sampleRate) noexcept
    {
        compressWithMode (LevelBlockMeanAbs, levelSource, input, output, sampleRate);
    }
}

//==============================================================================
RTCompressor::RTCompressor (float thresholdDb, float inverse, float attackSeconds, float releaseSeconds, float kneeDb,
                            float inputGainDb, float outputGainDb) noexcept
    : Compressors::Common (thresholdDb, inverse, attackSeconds, releaseSeconds, kneeDb, inputGainDb, outputGainDb)
{
}

void RTCompressor::compress (const juce::dsp::AudioBlock<float>& levelSource, const juce::dsp::AudioBlock<float>& input,
                             juce::dsp::AudioBlock<float>& output) noexcept
{
    // The detection mode and the rate are members. Each process overload only chooses the level
    // source and the output block.
    compressWithMode (mode, levelSource, input, output, sampleRate);
}

void RTCompressor::process (RTContext& context)
{
    // The input is its own level source.
    compress (context.inputBlock, context.inputBlock, context.ioBlock);
}

void RTCompressor::process (RTContextNonReplacing& context)
{
    compress (context.inputBlock, context.inputBlock, context.outputBlock);
}

void RTCompressor::processSidechained (const juce::dsp::AudioBlock<float>& sidechain, RTContext& context)
{
    // Detection follows the sidechain while the gain is applied to the input.
    compress (sidechain, context.inputBlock, context.ioBlock);
}

void RTCompressor::processSidechained (const juce::dsp::AudioBlock<float>& sidechain, RTContextNonReplacing& context)
{
    compress (sidechain, context.inputBlock, context.outputBlock);
}

void RTCompressor::setParameter (int index, float value)
{
    switch (index)
    {
        // Values are stored unchecked; the audio thread reads them at its next load.
        case 0: threshold.store (value, relaxed); break;
        case 1: inverseRatio.store (value, relaxed); break;
        case 2: attack.store (value, relaxed); break;
        case 3: release.store (value, relaxed); break;
        case 4: knee.store (value, relaxed); break;
        case 5: inputGain.store (value, relaxed); break;
        case 6: outputGain.store (value, relaxed); break;
        default: break;
    }
}

float RTCompressor::getParameter (int index)
{
    switch (index)
    {
        case 0: return getThreshold();
        case 1: return getInverseRatio();
        case 2: return getAttack();
        case 3: return getRelease();
        case 4: return getKnee();
        case 5: return getInputGain();
        case 6: return getOutputGain();
        default: return 0.0f;
    }
}
