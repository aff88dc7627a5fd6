/*
 * Runs the de-esser's sibilance analysis on the audio thread and reports the lowest ratio from
 * elsewhere. prepare sizes per-channel history, difference, ratio and low-pass state. analyse
 * shifts each sample into its channel's history, squares successive steps and moves the channel
 * ratio toward a target driven by how sharply those steps change, capped by the maximum. Ratios
 * under reportBelow are folded into an atomic minimum that reportLowRatio takes and resets. The
 * audio itself is never changed.
 */
#include "dsp/DeEsser.h"
#include <cmath>

void AirWindowsDeEsser::prepare (const juce::dsp::ProcessSpec& spec)
{
    // With an unchanged channel count the early return keeps history, ratios and low-pass state
    // across a re-prepare; otherwise every channel restarts at ratio 1 with zeroed history.
    if ((int) spec.numChannels == numChannels)
        return;
    numChannels = (int) spec.numChannels;
    history.assign ((size_t) numChannels, {});
    differences.assign ((size_t) numChannels, {});
    ratio.assign ((size_t) numChannels, 1.0);
    lowpass.assign ((size_t) numChannels, 0.0);
}

void AirWindowsDeEsser::analyse (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // Without a sample rate there is no time base to scale by.
    const double rate = sampleRate;
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;

    // At 88200 Hz scale is 2, so with intensity 0.5 senseLimit is 0.03125 * 4096 = 128 and the
    // filter coefficient is halved.
    const double scale = rate * (1.0 / 44100.0);
    const double senseLimit = std::pow ((double) intensity.load (relaxed), 5.0) * (8192.0 / scale);
    // A larger dB value gives a smaller cap: 12 dB gives 1 / 10^0.6, about 0.251.
    const double maximum = 1.0 / std::pow (10.0, (double) maxDeEss.load (relaxed) / 20.0);
    const double amount = (double) filterAmount.load (relaxed);
    const double filter = amount * amount / scale;

    // Channels beyond the prepared count are skipped, so a wider block never indexes past the
    // state vectors.
    const auto channels = juce::jmin (block.getNumChannels(), (size_t) numChannels);
    double lowestThisBlock = 1.0;

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        for (size_t c = 0; c < channels; ++c)
        {
            const float sample = block.getChannelPointer (c)[i];
            // A non-finite sample enters as 0, so one NaN cannot poison the history and ratio for
            // good.
            const double x = std::isfinite (sample) ? (double) sample : 0.0;

            auto& h = history[c];
            // Shifts the history so h[0] is newest; d[k] reads h[k + 1], so differenceCount must
            // stay below historyLength.
            for (int k = historyLength - 1; k > 0; --k)
                h[(size_t) k] = h[(size_t) k - 1];
            h[0] = x;

            auto& d = differences[c];
            for (size_t k = 0; k < (size_t) differenceCount; ++k)
                d[k] = (h[k] - h[k + 1]) * (h[k] - h[k + 1]) / 1.3;

            const double sense = (d[0] - d[1]) * (d[0] - d[1]) / 1.3;
            const double attackSpeed = sense * 1024.0 + 7.0;
            const double target = std::min (senseLimit, senseLimit * senseLimit * sense + 1.0);
            const double recovery = std::min (1001.0, 0.01 / target + 1.0);

            const double e = (1.0 - std::abs (x)) * filter;
            lowpass[c] = (1.0 - e) * lowpass[c] + e * x;

            double r = ratio[c];
            // Rising toward the target is weighted by attackSpeed, or is a fixed 1/1024 step once
            // attackSpeed passes 1000; falling divides the excess over 1 by recovery, snapping to
            // 1 when recovery reaches 1000.
            if (target > r)
                r = attackSpeed > 1000.0 ? r + 0.0009765625 : (r * attackSpeed + target) / (attackSpeed + 1.0);
            else
                r = recovery >= 1000.0 ? 1.0 : (r - 1.0) / recovery + 1.0;
            if (r > maximum)
                r = maximum;
            ratio[c] = r;

            if (std::abs (r) < reportBelow)
                lowestThisBlock = std::min (lowestThisBlock, r);
        }
    }

    // The report happens off this thread: only the lowest ratio is kept.
    double lowest = lowestRatio.load (relaxed);
    // On failure compare_exchange_weak reloads lowest, so the loop ends once the stored value is
    // already as low or the swap succeeds.
    while (lowestThisBlock < lowest && ! lowestRatio.compare_exchange_weak (lowest, lowestThisBlock, relaxed))
    {
    }
}

bool AirWindowsDeEsser::reportLowRatio (std::ostream& out)
{
    // Reading and resetting in one exchange means a ratio stored concurrently lands in this report
    // or the next, never in neither.
    const double lowest = lowestRatio.exchange (1.0, relaxed);
    if (! (lowest < reportBelow))
        return false;
    out << "ratio < 1 : " << lowest << std::endl;
    return true;
}

void AirWindowsDeEsser::process (RTContext& context) { analyse (context.ioBlock); }

void AirWindowsDeEsser::process (RTContextNonReplacing& context)
{
    // An empty block on either side returns before copying or analysing.
    if (context.inputBlock.getNumSamples() == 0 || context.outputBlock.getNumSamples() == 0)
        return;
    copyInputToOutput (context);
    analyse (context.inputBlock);
}

void AirWindowsDeEsser::setParameter (int index, float value)
{
    switch (index)
    {
        case 0: intensity.store (value, relaxed); break;
        case 1: maxDeEss.store (value, relaxed); break;
        case 2: filterAmount.store (value, relaxed); break;
        default: break;
    }
}

float AirWindowsDeEsser::getParameter (int index)
{
    switch (index)
    {
        case 0: return intensity.load (relaxed);
        case 1: return maxDeEss.load (relaxed);
        case 2: return filterAmount.load (relaxed);
        default: return 0.0f;
    }
}
