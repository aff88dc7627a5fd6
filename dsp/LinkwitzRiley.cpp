/*
 * Implements a fourth-order Linkwitz-Riley low- or high-pass as two identical second-order
 * state-variable sections in series, with Butterworth damping (R2 = √2) and per-channel state in
 * four vectors. Preparing or setting the cutoff re-applies a rule that chooses between filtering,
 * silence and pass-through. Filtering runs channels in pairs with the state held in locals, then
 * clamps and flushes that state. Bypass, silence and pass-through clear the state, and stateClean
 * makes repeated clears a no-op.
 */
#include "dsp/LinkwitzRiley.h"
#include "dsp/ButterworthDesign.h"
#include <cmath>

void LinkwitzRileyTPT::prepare (const juce::dsp::ProcessSpec& spec)
{
    // process indexes the state by channel, so prepare must run first. Here the state is sized to
    // the channel count and zeroed.
    sampleRate = spec.sampleRate;
    update();
    for (auto* s : { &s1, &s2, &s3, &s4 })
        s->assign (spec.numChannels, 0.0f);
}

void LinkwitzRileyTPT::reset() noexcept
{
    for (auto* s : { &s1, &s2, &s3, &s4 })
        std::fill (s->begin(), s->end(), 0.0f);
}

void LinkwitzRileyTPT::update() noexcept
{
    // At 1000 Hz and 48 kHz, g = tan(0.06545) ≈ 0.0655 and h ≈ 1/1.097 ≈ 0.912. g grows without
    // bound as the cutoff nears half the rate.
    g = (float) std::tan (juce::MathConstants<double>::pi * cutoffFrequency / sampleRate);
    R2 = (float) std::sqrt (2.0);
    h = (float) (1.0 / (1.0 + R2 * g + g * g));
}

float LinkwitzRileyTPT::processSample (size_t channel, float x) noexcept
{
    auto& a = s1[channel];
    auto& b = s2[channel];
    auto& c = s3[channel];
    auto& d = s4[channel];

    // In the first section, a and b are the two integrator states. Its low- or high-pass output
    // then feeds a second, identical section, which gives the fourth order.
    const auto yH = (x - (R2 + g) * a - b) * h;
    const auto yB = g * yH + a;
    a = g * yH + yB;
    const auto yL = g * yB + b;
    b = g * yB + yL;

    const auto yH2 = ((filterType == Type::lowpass ? yL : yH) - (R2 + g) * c - d) * h;
    const auto yB2 = g * yH2 + c;
    c = g * yH2 + yB2;
    const auto yL2 = g * yB2 + d;
    d = g * yB2 + yL2;

    return filterType == Type::lowpass ? yL2 : yH2;
}

// processSample's arithmetic on N channels at once, the state in locals: the
// channels' recursions overlap, and no store to the output can touch the state.
template <bool Lowpass, size_t N>
void LinkwitzRileyTPT::run (const float* const* in, float* const* out, size_t firstChannel, size_t samples) noexcept
{
    float a[N], b[N], c[N], d[N];
    for (size_t k = 0; k < N; ++k)
    {
        a[k] = s1[firstChannel + k];
        b[k] = s2[firstChannel + k];
        c[k] = s3[firstChannel + k];
        d[k] = s4[firstChannel + k];
    }

    for (size_t i = 0; i < samples; ++i)
    {
        for (size_t k = 0; k < N; ++k)
        {
            const auto x = in[k][i];
            const auto yH = (x - (R2 + g) * a[k] - b[k]) * h;
            const auto yB = g * yH + a[k];
            a[k] = g * yH + yB;
            const auto yL = g * yB + b[k];
            b[k] = g * yB + yL;

            const auto yH2 = ((Lowpass ? yL : yH) - (R2 + g) * c[k] - d[k]) * h;
            const auto yB2 = g * yH2 + c[k];
            c[k] = g * yH2 + yB2;
            const auto yL2 = g * yB2 + d[k];
            d[k] = g * yB2 + yL2;

            out[k][i] = Lowpass ? yL2 : yH2;
        }
    }

    for (size_t k = 0; k < N; ++k)
    {
        s1[firstChannel + k] = a[k];
        s2[firstChannel + k] = b[k];
        s3[firstChannel + k] = c[k];
        s4[firstChannel + k] = d[k];
    }
}

void LinkwitzRileyTPT::process (const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept
{
    const auto samples = std::min (input.getNumSamples(), output.getNumSamples());
    // Channels with no state, beyond the prepared count, are not filtered.
    const auto channels = std::min ({ input.getNumChannels(), output.getNumChannels(), s1.size() });
    const bool lowpass = filterType == Type::lowpass;
    for (size_t ch = 0; ch < channels;)
    {
        const float* in[2] = { input.getChannelPointer (ch), nullptr };
        float* out[2] = { output.getChannelPointer (ch), nullptr };
        // Two channels at a time where possible; an odd last channel runs alone.
        if (channels - ch >= 2)
        {
            in[1] = input.getChannelPointer (ch + 1);
            out[1] = output.getChannelPointer (ch + 1);
            lowpass ? run<true, 2> (in, out, ch, samples) : run<false, 2> (in, out, ch, samples);
            ch += 2;
        }
        else
        {
            lowpass ? run<true, 1> (in, out, ch, samples) : run<false, 1> (in, out, ch, samples);
            ch += 1;
        }
    }
    // Channels without state pass unfiltered.
    const auto common = std::min (input.getNumChannels(), output.getNumChannels());
    for (size_t ch = channels; ch < common; ++ch)
        if (input.getChannelPointer (ch) != output.getChannelPointer (ch))
            std::copy (input.getChannelPointer (ch), input.getChannelPointer (ch) + samples, output.getChannelPointer (ch));
}

//==============================================================================
void LinkwitzRiley::applyCutoffRule()
{
    const float sr = sampleRate;
    // Before prepare there is no rate, so the mode stays as it was.
    if (sr <= 0.0f)
        return;
    // At 48 kHz, a 30 kHz cutoff is above 24 kHz: the high-pass falls silent and the low-pass
    // passes the signal. A cutoff of exactly 24 kHz still filters.
    if (! (cutoff > 0.0f)) // also a NaN cut-off: nothing sensible to filter at
        mode = isHighPass ? PassThrough : Silence;
    else if (cutoff > sr * 0.5f)
        mode = isHighPass ? Silence : PassThrough;
    else
    {
        mode = Process;
        updateCoefficients();
    }
}

//==============================================================================
void LinkwitzRiley4th::prepare (const juce::dsp::ProcessSpec& spec)
{
    filter.prepare (spec);
    applyFilterType();
    applyCutoffRule();
}

void LinkwitzRiley4th::updateCoefficients()
{
    // Exactly half the sample rate still filters; the tangent there is held
    // finite so the coefficients stay usable.
    const float nyquistGuard = (float) (filter.getSampleRate() * 0.49999);
    // At 48 kHz the cutoff is held to 23999.52 Hz, so the tangent stays finite.
    filter.setCutoffFrequency (std::min (cutoff, nyquistGuard));
}

void LinkwitzRiley4th::applyFilterType()
{
    filter.setType (isHighPass ? LinkwitzRileyTPT::Type::highpass : LinkwitzRileyTPT::Type::lowpass);
}

void LinkwitzRiley4th::setParameter (int index, float value)
{
    // Only index 0, the cutoff, is settable.
    if (index != 0)
        return;
    cutoff = value;
    applyCutoffRule();
}

void LinkwitzRiley4th::reset()
{
    // After one clear the state stays zero until process filters again, so repeated bypass blocks
    // skip the work.
    if (stateClean)
        return;
    filter.reset();
    stateClean = true;
}

void LinkwitzRiley4th::skipSamples (int numSamples)
{
    if (numSamples > 0)
        reset();
}

void LinkwitzRiley4th::sanitiseState() noexcept
{
    // NaN states become 0 and others are clamped to ±stateBound. A channel whose four states are
    // all below silentState is zeroed entirely.
    for (size_t ch = 0; ch < filter.getNumChannels(); ++ch)
    {
        float* const state[] = { &filter.s1[ch], &filter.s2[ch], &filter.s3[ch], &filter.s4[ch] };
        bool silent = true;
        for (float* v : state)
        {
            if (std::isnan (*v))
                *v = 0.0f;
            else if (*v > stateBound)
                *v = stateBound;
            else if (*v < -stateBound)
                *v = -stateBound;
            silent = silent && std::abs (*v) < silentState;
        }
        if (silent)
            for (float* v : state)
                *v = 0.0f;
    }
}

void LinkwitzRiley4th::process (RTContext& context)
{
    switch (mode)
    {
        case Process:
            // A bypassed context is the bypass path: the io block keeps its input.
            if (context.isBypassed)
            {
                // The io block is left as it is, and the state is cleared, so filtering resumes
                // from silence.
                skipSamples ((int) context.ioBlock.getNumSamples());
                break;
            }
            filter.process (context.inputBlock, context.ioBlock);
            sanitiseState();
            // Marking the state dirty makes the next reset really clear it.
            stateClean = false;
            break;
        case Silence:
            context.ioBlock.clear();
            reset();
            break;
        default:
            reset();
            break;
    }
}

void LinkwitzRiley4th::process (RTContextNonReplacing& context)
{
    switch (mode)
    {
        case Process:
            if (context.isBypassed)
            {
                copyInputToOutput (context);
                skipSamples ((int) context.inputBlock.getNumSamples());
                break;
            }
            filter.process (context.inputBlock, context.outputBlock);
            sanitiseState();
            stateClean = false;
            break;
        case Silence:
            context.outputBlock.clear();
            reset();
            break;
        default:
            copyInputToOutput (context);
            reset();
            break;
    }
}

double LinkwitzRiley4th::ringSamples (double decayDb) const
{
    if (isBypassed() || mode != Process)
        return 0.0;
    // Two second-order sections run in series, so the result is twice the ringing of one order-2
    // low-pass at the same cutoff. A bypassed stage or a non-filtering mode reports 0.
    return 2.0 * Filter::Butter::ringSamples (FilterType::LowPass, 2, filter.getSampleRate(),
                                              filter.getCutoffFrequency(), 1.0, 0.0, decayDb);
}
