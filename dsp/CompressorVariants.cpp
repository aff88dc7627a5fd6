/*
 * Builds three more compressor stages on Compressors::Common's soft knee and envelope.
 * UpDownLookahead passes its input through a circular delay line. It measures the samples held in
 * that line and scales the delayed output with two envelopes: an upper one for reduction above a
 * threshold and a lower one for reduction below another. UpDownCompressor sums both reductions
 * into one target for a single envelope and leaves the gain to glideTowards. RTUpwardCompressor
 * boosts, per sample, a level below its threshold. In the first two stages, attack and release are
 * counted in units of timeScale seconds.
 */
#include "dsp/CompressorVariants.h"
#include <cmath>

namespace
{
    using Block = juce::dsp::AudioBlock<float>;

    // Times counted in units of 'timeScale' seconds are 'timeScale * rate'
    // samples per unit: the coefficient rule then gives 0 unless both the time
    // and the product are positive, so a negative scale never yields a
    // coefficient above 1.
    float unitsPerSecond (float timeScale, float sampleRate) noexcept { return timeScale * sampleRate; }


    // The channels and samples both blocks have.
    Block commonPart (Block& output, const Block& input) noexcept
    {
        // This is a view on the output, not a copy, so scaling it changes the output's samples.
        // Output 2×512 with input 1×256 gives a 1×256 view.
        return output.getSubsetChannelBlock (0, juce::jmin (input.getNumChannels(), output.getNumChannels()))
                     .getSubBlock (0, juce::jmin (input.getNumSamples(), output.getNumSamples()));
    }

    void copyAcross (const Block& input, Block& output) noexcept
    {
        RTContextNonReplacing context (input, output, nullptr);
        copyInputToOutput (context);
    }

    void scaleCommonPart (const Block& input, Block& output, float gain) noexcept
    {
        // A gain of exactly 1, as with both gains at 0 dB, leaves the samples untouched.
        if (gain != 1.0f)
            commonPart (output, input).multiplyBy (gain);
    }

    // envelope * c^n, the release of an envelope over n samples with no new target.
    void releaseOver (Compressors::Common& term, size_t numSamples, float rate) noexcept
    {
        // An envelope at 0 would stay 0, so the power is skipped.
        if (term.envelope == 0.0f)
            return;
        const double c = (double) Compressors::Common::coefficient (term.getRelease(), rate);
        // With c = 0.99 over 100 samples, about 37% of the envelope remains.
        term.envelope = (float) ((double) term.envelope * std::pow (c, (double) numSamples));
    }
}

namespace Compressors
{
    TwoThresholdTerms twoThresholdTerms (float level, float lowerThreshold, float lowerInverseRatio, float lowerKnee,
                                         float upperThreshold, float upperInverseRatio, float upperKnee) noexcept
    {
        // A positive over lies above the upper threshold and a positive under lies below the lower
        // one. Both are fed to softKneeGain as overshoots, so the lower term grows as the level
        // falls.
        const float over = level - upperThreshold;
        const float under = lowerThreshold - level;
        const float upperSlope = 1.0f - upperInverseRatio;
        const float lowerSlope = 1.0f - lowerInverseRatio;
        TwoThresholdTerms terms;
        // If the thresholds are crossed so that both tests hold, this branch wins. Level -6 with
        // upper threshold -12, inverse 0.25 and knee 6 gives over 6, past half the knee, so the
        // reduction is 6·0.75 = 4.5 dB.
        if (over > 0.0f)
        {
            terms.upper = softKneeGain (over, upperKnee, upperSlope);
        }
        else if (under > 0.0f)
        {
            // Level -70 with lower threshold -60, inverse 0.5 and knee 0 gives under 10, so the
            // reduction is 10·0.5 = 5 dB.
            terms.lower = softKneeGain (under, lowerKnee, lowerSlope);
        }
        else
        {
            // Between the thresholds both overshoots are 0 or less, so each term is nonzero only
            // within half its knee of its own threshold.
            terms.upper = softKneeGain (over, upperKnee, upperSlope);
            terms.lower = softKneeGain (under, lowerKnee, lowerSlope);
        }
        return terms;
    }

    float dbToGain (double db) noexcept { return (float) std::pow (10.0, db / 20.0); }
}

//==============================================================================
UpDownLookahead::UpDownLookahead (int numSamples, bool rms)
    : lower (-60.0f, 1.0f, 0.01f, 0.1f, 0.0f, 0.0f, 0.0f),
      upper (-12.0f, 0.25f, 0.005f, 0.1f, 6.0f, 0.0f, 0.0f),
      rmsDetection (rms),
      lookaheadSamples (juce::jmax (0, numSamples))
{
}

// Only the length is recorded; prepare resizes the line, so the change applies from the next
// prepare. A count of 0 or less turns the delay off.
void UpDownLookahead::setLookaheadSamples (int numSamples) noexcept { lookaheadSamples = juce::jmax (0, numSamples); }

void UpDownLookahead::prepare (const juce::dsp::ProcessSpec& spec)
{
    lower.envelope = 0.0f;
    upper.envelope = 0.0f;
    // The line is cleared even when its size is kept, so the first lookaheadSamples output samples
    // after prepare are silence.
    if (lookaheadLine.getNumChannels() != (int) spec.numChannels || lookaheadLine.getNumSamples() != lookaheadSamples)
        lookaheadLine.setSize ((int) spec.numChannels, lookaheadSamples);
    lookaheadLine.clear();
    writePosition = 0;
}

void UpDownLookahead::reset()
{
    // Only the envelopes are cleared. The line and write position keep their contents, so delayed
    // audio still comes out after a reset.
    lower.envelope = 0.0f;
    upper.envelope = 0.0f;
}

// Each channel gets a delay of exactly the line's length. Each output sample is the one the line
// held at that position, and the input sample takes its place. Where the output is null or
// shorter, the remaining input only feeds the line.
void UpDownLookahead::runLine (const Block& input, Block* output) noexcept
{
    const int length = lookaheadLine.getNumSamples();
    const size_t numSamples = input.getNumSamples();
    // An empty block changes nothing, not even the write position.
    if (numSamples == 0)
        return;
    // A zero-length line means no delay, so the input is copied straight across.
    if (length == 0)
    {
        if (output != nullptr)
            copyAcross (input, *output);
        return;
    }

    const size_t lineChannels = juce::jmin (input.getNumChannels(), (size_t) lookaheadLine.getNumChannels());
    const size_t outChannels = output != nullptr ? juce::jmin (input.getNumChannels(), output->getNumChannels()) : 0;
    const size_t outSamples = output != nullptr ? juce::jmin (numSamples, output->getNumSamples()) : 0;

    for (size_t c = 0; c < lineChannels; ++c)
    {
        float* line = lookaheadLine.getWritePointer ((int) c);
        const float* x = input.getChannelPointer (c);
        float* y = c < outChannels ? output->getChannelPointer (c) : nullptr;
        const size_t delayedSamples = y != nullptr ? outSamples : 0;
        // Every channel starts from the same writePosition, and it is advanced once after all
        // channels.
        size_t pos = (size_t) writePosition;
        size_t i = 0;
        while (i < numSamples)
        {
            // A run that neither wraps the line nor crosses the end of the output.
            const size_t end = i < delayedSamples ? delayedSamples : numSamples;
            // Length 100, writePosition 90, 32 samples: a run of 10 fills positions 90 to 99, pos
            // wraps to 0, then a run of 22 follows.
            const size_t run = juce::jmin (end - i, (size_t) length - pos);
            float* l = line + pos;
            if (i < delayedSamples)
            {
                // Read the old sample before the new one overwrites it: works in place.
                for (size_t k = 0; k < run; ++k)
                {
                    const float delayed = l[k];
                    l[k] = x[i + k];
                    y[i + k] = delayed;
                }
            }
            else
            {
                // Past the output's end the input is stored but nothing is read back.
                std::copy (x + i, x + i + run, l);
            }
            i += run;
            pos += run;
            if (pos == (size_t) length)
                pos = 0;
        }
    }

    // Channels the line was not prepared for pass undelayed.
    for (size_t c = lineChannels; c < outChannels; ++c)
        if (output->getChannelPointer (c) != input.getChannelPointer (c))
            std::copy (input.getChannelPointer (c), input.getChannelPointer (c) + outSamples, output->getChannelPointer (c));

    // The example above gives (90 + 32) % 100 = 22; a block longer than the line wraps several
    // times and the modulo still lands on the right slot.
    writePosition = (int) (((size_t) writePosition + numSamples) % (size_t) length);
}

// Called before runLine, so the line still holds the last inputs, the samples that leave it in
// this and the following blocks. That lets a reduction begin before a loud sample comes out.
float UpDownLookahead::detectLevel (const Block& input) noexcept
{
    // Without a line there is nothing to look ahead at: the block itself is measured.
    const Block source = lookaheadLine.getNumSamples() > 0 ? Block (lookaheadLine) : input;
    if (! rmsDetection.load (relaxed))
        return Compressors::blockPeakDb (source);

    // Squares are summed in double; non-finite samples are skipped, yet the divisor still counts
    // them.
    double sum = 0.0;
    for (size_t c = 0; c < source.getNumChannels(); ++c)
    {
        const float* x = source.getChannelPointer (c);
        for (size_t i = 0; i < source.getNumSamples(); ++i)
            if (std::isfinite (x[i]))
                sum += (double) x[i] * (double) x[i];
    }
    // A source with no samples reads as the floor and sends compress down its silence path.
    const size_t count = source.getNumChannels() * source.getNumSamples();
    return Compressors::toDb (count > 0 ? (float) std::sqrt (sum / (double) count) : 0.0f);
}

void UpDownLookahead::releaseEnvelopes (size_t numSamples) noexcept
{
    // This uses the same scaled rate as compress, so the closed-form decay matches a running
    // release.
    const float rate = unitsPerSecond (timeScale.load (relaxed), sampleRate);
    releaseOver (upper, numSamples, rate);
    releaseOver (lower, numSamples, rate);
}

void UpDownLookahead::passThrough (const Block& input, Block& output) noexcept
{
    releaseEnvelopes (output.getNumSamples());
    runLine (input, &output);
    // The static gain multiplies as linear factors: 6 dB and -6 dB give about 1.995 × 0.501 ≈ 1.
    const float gain = Compressors::dbToGain (inputGain.load (relaxed)) * Compressors::dbToGain (outputGain.load (relaxed));
    scaleCommonPart (input, output, gain);
}

void UpDownLookahead::compress (const Block& input, Block& output) noexcept
{
    // An empty input or output returns before runLine, so neither the line nor the envelopes move.
    if (input.getNumSamples() == 0 || output.getNumSamples() == 0)
        return;
    const float lowerRatio = lower.getInverseRatio();
    const float upperRatio = upper.getInverseRatio();
    // With both ratios at 1 or more no term can reduce, so the block gets only the delay and the
    // static gain.
    if (lowerRatio >= 1.0f && upperRatio >= 1.0f)
    {
        passThrough (input, output);
        return;
    }

    const float inDb = inputGain.load (relaxed);
    const float outDb = outputGain.load (relaxed);
    const float level = detectLevel (input) + inDb;
    // Silence still runs the line through passThrough, so delayed audio keeps flowing while the
    // envelopes decay.
    if (level < Compressors::silenceDb)
    {
        passThrough (input, output);
        return;
    }

    const auto terms = Compressors::twoThresholdTerms (level, lower.getThreshold(), lowerRatio, lower.getKnee(),
                                                       upper.getThreshold(), upperRatio, upper.getKnee());
    // With timeScale 0.001 at 48000 Hz this is 48 samples per unit, so an attack of 5 gives
    // exp(-1/240) ≈ 0.9958.
    const float rate = unitsPerSecond (timeScale.load (relaxed), sampleRate);
    const float upperAttack = Compressors::Common::coefficient (upper.getAttack(), rate);
    const float upperRelease = Compressors::Common::coefficient (upper.getRelease(), rate);
    const float lowerAttack = Compressors::Common::coefficient (lower.getAttack(), rate);
    const float lowerRelease = Compressors::Common::coefficient (lower.getRelease(), rate);

    // The delayed signal is written first and then scaled in place, so the reduction measured
    // ahead lands on samples as they leave the line.
    runLine (input, &output);

    auto out = commonPart (output, input);
    for (size_t i = 0; i < out.getNumSamples(); ++i)
    {
        // The two envelopes move separately, each with its own attack and release, toward targets
        // fixed for the block.
        upper.stepEnvelope (terms.upper, upperAttack, upperRelease);
        lower.stepEnvelope (terms.lower, lowerAttack, lowerRelease);
        // Both reductions come off the summed gains: with 0 dB gains, upper 4.5 and lower 0 give
        // 10^(-4.5/20) ≈ 0.596.
        const float gain = Compressors::dbToGain ((double) inDb + (double) outDb - (double) upper.envelope
                                                  - (double) lower.envelope);
        for (size_t c = 0; c < out.getNumChannels(); ++c)
            out.getChannelPointer (c)[i] *= gain;
    }
}

void UpDownLookahead::process (RTContext& context) { compress (context.inputBlock, context.ioBlock); }

void UpDownLookahead::process (RTContextNonReplacing& context) { compress (context.inputBlock, context.outputBlock); }

// The bypass paths keep the line running, so leaving bypass continues the
// delayed signal without a gap; the signal leaves delayed but unscaled.
void UpDownLookahead::processBypassed (RTContext& context)
{
    // The envelopes decay by the block's length, as if the stage had run with no target.
    releaseEnvelopes (context.ioBlock.getNumSamples());
    runLine (context.inputBlock, &context.ioBlock);
}

void UpDownLookahead::processBypassed (RTContextNonReplacing& context)
{
    releaseEnvelopes (context.outputBlock.getNumSamples());
    runLine (context.inputBlock, &context.outputBlock);
}

// Feeding takes the signal into the line and writes no output.
void UpDownLookahead::feedBypassed (RTContext& context)
{
    // There is no output block here, so the envelopes decay by the input's length.
    releaseEnvelopes (context.inputBlock.getNumSamples());
    runLine (context.inputBlock, nullptr);
}

void UpDownLookahead::feedBypassed (RTContextNonReplacing& context)
{
    releaseEnvelopes (context.inputBlock.getNumSamples());
    runLine (context.inputBlock, nullptr);
}

namespace
{
    // There are thirteen indices, 0 to 12; the lower and upper sets each keep their own attack and
    // release.
    std::atomic<float>* lookaheadParameter (UpDownLookahead& s, int index) noexcept
    {
        switch (index)
        {
            case 0: return &s.lower.threshold;
            case 1: return &s.lower.inverseRatio;
            case 2: return &s.lower.knee;
            case 3: return &s.upper.threshold;
            case 4: return &s.upper.inverseRatio;
            case 5: return &s.upper.knee;
            case 6: return &s.lower.attack;
            case 7: return &s.lower.release;
            case 8: return &s.upper.attack;
            case 9: return &s.upper.release;
            case 10: return &s.inputGain;
            case 11: return &s.outputGain;
            case 12: return &s.timeScale;
            default: return nullptr;
        }
    }

    // There are eleven indices. The lower threshold, ratio and knee belong to the stage itself;
    // the upper ones and the single attack and release belong to Common.
    std::atomic<float>* upDownParameter (UpDownCompressor& s, int index) noexcept
    {
        switch (index)
        {
            case 0: return &s.lowerThreshold;
            case 1: return &s.lowerInverseRatio;
            case 2: return &s.lowerKnee;
            case 3: return &s.threshold;
            case 4: return &s.inverseRatio;
            case 5: return &s.knee;
            case 6: return &s.attack;
            case 7: return &s.release;
            case 8: return &s.inputGain;
            case 9: return &s.outputGain;
            case 10: return &s.timeScale;
            default: return nullptr;
        }
    }

    // A null pointer from an index out of range is ignored on store, and load reads it as 0.
    void store (std::atomic<float>* parameter, float value) noexcept
    {
        if (parameter != nullptr)
            parameter->store (value, relaxed);
    }

    float load (const std::atomic<float>* parameter) noexcept
    {
        return parameter != nullptr ? parameter->load (relaxed) : 0.0f;
    }
}

void UpDownLookahead::setParameter (int index, float value) { store (lookaheadParameter (*this, index), value); }
float UpDownLookahead::getParameter (int index) { return load (lookaheadParameter (*this, index)); }

//==============================================================================
UpDownCompressor::UpDownCompressor() : Compressors::Common (-12.0f, 0.25f, 0.005f, 0.1f, 6.0f, 0.0f, 0.0f) {}

void UpDownCompressor::setParameter (int index, float value) { store (upDownParameter (*this, index), value); }
float UpDownCompressor::getParameter (int index) { return load (upDownParameter (*this, index)); }

void UpDownCompressor::decay (int numSamples) noexcept
{
    // Counts of 0 or less are ignored; otherwise the envelope decays at the timeScale rate.
    if (numSamples > 0)
        releaseOver (*this, (size_t) numSamples, unitsPerSecond (timeScale.load (relaxed), sampleRate));
}

void UpDownCompressor::passThrough (const Block& input, Block& output, bool inPlace) noexcept
{
    // With inPlace set, the copy is skipped and the gain is applied to the output as it stands.
    if (! inPlace)
        copyAcross (input, output);
    skipSamples ((int) input.getNumSamples());
    scaleCommonPart (input, output, Compressors::dbToGain (getInputGain()) * Compressors::dbToGain (getOutputGain()));
}

void UpDownCompressor::compress (const Block& levelSource, const Block& input, Block& output, bool inPlace) noexcept
{
    if (input.getNumSamples() == 0 || output.getNumSamples() == 0)
        return;
    const float lowerRatio = lowerInverseRatio.load (relaxed);
    const float upperRatio = getInverseRatio();
    if (lowerRatio >= 1.0f && upperRatio >= 1.0f)
    {
        passThrough (input, output, inPlace);
        return;
    }

    const auto detector = detectorFor (mode);
    // A mode with no block detector, per-sample mode included, measures nothing, so the level is 0
    // dB plus input gain.
    const float level = (detector != nullptr ? detector (levelSource) : 0.0f) + getInputGain();
    if (level < Compressors::silenceDb)
    {
        passThrough (input, output, inPlace);
        return;
    }

    const auto terms = Compressors::twoThresholdTerms (level, lowerThreshold.load (relaxed), lowerRatio,
                                                       lowerKnee.load (relaxed), getThreshold(), upperRatio, getKnee());
    // Both reductions feed one target, so a single envelope, with one attack and release, serves
    // both thresholds.
    const float target = terms.upper + terms.lower;
    const float rate = unitsPerSecond (timeScale.load (relaxed), sampleRate);
    const float cA = coefficient (getAttack(), rate);
    const float cR = coefficient (getRelease(), rate);
    // glideTowards applies input and output gain minus the envelope and replaces non-finite input
    // samples.
    glideTowards (target, cA, cR, input, output);
}

void UpDownCompressor::process (RTContext& context)
{
    // The replacing context passes inPlace true, so passThrough does not copy.
    compress (context.inputBlock, context.inputBlock, context.ioBlock, true);
}

void UpDownCompressor::process (RTContextNonReplacing& context)
{
    compress (context.inputBlock, context.inputBlock, context.outputBlock, false);
}

void UpDownCompressor::processSidechained (const Block& sidechain, RTContext& context)
{
    compress (sidechain, context.inputBlock, context.ioBlock, true);
}

void UpDownCompressor::processSidechained (const Block& sidechain, RTContextNonReplacing& context)
{
    compress (sidechain, context.inputBlock, context.outputBlock, false);
}

//==============================================================================
RTUpwardCompressor::RTUpwardCompressor() : RTCompressor (-40.0f, 0.5f, 0.01f, 0.2f, 6.0f, 0.0f, 0.0f) {}

// Here the envelope holds a boost in dB that is added to input and output gain, not subtracted as
// in Common::currentGainDb.
void RTUpwardCompressor::raise (const Block& input, Block& output, bool inPlace) noexcept
{
    if (input.getNumSamples() == 0 || output.getNumSamples() == 0)
        return;
    const float inDb = getInputGain();
    const float outDb = getOutputGain();
    // With no boost possible, the envelope is left as it is and only the static gain applies.
    if (getInverseRatio() >= 1.0f)
    {
        if (! inPlace)
            copyAcross (input, output);
        scaleCommonPart (input, output, Compressors::dbToGain ((double) inDb + (double) outDb));
        return;
    }

    const float cA = coefficient (getAttack(), sampleRate);
    const float cR = coefficient (getRelease(), sampleRate);
    const float slope = 1.0f - getInverseRatio();
    const float kneeDb = getKnee();
    const float thresholdDb = getThreshold();
    // An infinite positive knee would make softKneeGain's quadratic inf/inf, so boosting is
    // switched off instead.
    const bool noBoost = std::isinf (kneeDb) && kneeDb > 0.0f;

    const auto inputChannels = input.getNumChannels();
    const auto channels = juce::jmin (inputChannels, output.getNumChannels());
    const auto samples = juce::jmin (input.getNumSamples(), output.getNumSamples());
    // With no input channels there is no level to measure, and the output is left untouched.
    if (inputChannels == 0)
        return;

    // The gain of the last sample whose gain was finite.
    float gain = Compressors::dbToGain ((double) inDb + (double) outDb + (double) envelope);
    if (! std::isfinite (gain))
        gain = 1.0f;

    for (size_t i = 0; i < samples; ++i)
    {
        float m = 0.0f;
        for (size_t c = 0; c < inputChannels; ++c)
            m += input.getChannelPointer (c)[i];
        // The mean is signed and covers all input channels, including those the output lacks.
        m /= (float) inputChannels;

        // A silent sample asks for no boost, so a pause cannot build up a
        // boost that would blast the next sound.
        const float level = Compressors::toDb (std::abs (m)) + inDb;
        // Threshold -40, level -60, slope 0.5 and knee 6 give a boost of 20·0.5 = 10 dB, a gain of
        // about 3.16; an all-zero sample reads about -880 dB and asks for 0.
        const float boost = (level < Compressors::silenceDb || noBoost)
                                ? 0.0f
                                : Compressors::softKneeGain (thresholdDb - level, kneeDb, slope);
        stepEnvelope (boost, cA, cR);
        const float next = Compressors::dbToGain ((double) inDb + (double) outDb + (double) envelope);
        // A non-finite result keeps the last finite gain, so the envelope never hands the output
        // an infinite or NaN factor.
        if (std::isfinite (next))
            gain = next;

        // Only the channels both blocks share are written, each at the index it is read from, so
        // an in-place block is read before it is overwritten.
        for (size_t c = 0; c < channels; ++c)
            output.getChannelPointer (c)[i] = input.getChannelPointer (c)[i] * gain;
    }
}

void RTUpwardCompressor::process (RTContext& context) { raise (context.inputBlock, context.ioBlock, true); }

void RTUpwardCompressor::process (RTContextNonReplacing& context)
{
    raise (context.inputBlock, context.outputBlock, false);
}
