#pragma once

#include <cmath>

// The formulas that turn the eleven control values into stage settings.
// They are plain functions of the value so that they can be checked on their
// own; TimbreGlazeProcessChain's listeners apply what they return to the
// stages. Arithmetic is single precision unless a comment says otherwise.
namespace MacroMapping
{
    // The eight macros ignore values outside 0 … 1 (and anything that is not
    // a number): the previous settings stay.
    inline bool isMacroValueUsable (float x) noexcept { return x >= 0.0f && x <= 1.0f; }

    // The two gains are in decibels, -20 … +20.
    constexpr float minGainDb = -20.0f;
    constexpr float maxGainDb = 20.0f;

    // A gain that is not a number is ignored; one outside the range is held
    // at its end, so no value a host sends can make the output infinite.
    inline bool isGainUsable (float dB) noexcept { return std::isfinite (dB); }
    inline float limitGain (float dB) noexcept { return dB < minGainDb ? minGainDb : (dB > maxGainDb ? maxGainDb : dB); }

    // 10^(dB/20) in single precision.
    inline float decibelsToGain (float dB) noexcept { return std::pow (10.0f, dB / 20.0f); }

    struct PowerSettings { float inverseRatio; float outputGainDb; };

    // Stage 2, the body compressor: more ratio and make-up gain.
    inline PowerSettings power (float x) noexcept
    {
        const float p = 0.7f * x;
        return { 1.0f - (1.0f - p) * 0.9f, 20.0f * p };
    }

    struct FocusSettings
    {
        float presenceGainDb;     // stage 7, band shelf
        float airFrequency;       // stage 8, high shelf corner
        float airOrder;
        float airGainDb;
    };

    inline FocusSettings focus (float x) noexcept
    {
        const auto a = (float) ((double) x * 0.5);
        return { 20.0f * a, 633.0f + 4367.0f * a, 2.0f, 6.0f + 14.0f * a };
    }

    // Stage 9, the low band shelf.
    inline float fatGainDb (float x) noexcept { return 16.0f * x; }

    // Doubler and echo: the section mix, scaled so that the level-weighted
    // tap sum sits where a plain sum of the taps would.
    inline float sectionTarget (float x, float mixScale) noexcept { return x * mixScale; }

    struct ReverbSettings { float target; bool bypassed; };

    inline ReverbSettings reverb (float x) noexcept
    {
        const auto w = (float) ((double) x * 0.1);
        return { w, (double) w <= 0.001 };
    }

    // Stages 3, 4 and 5: the three narrow mud cuts.
    inline float clarityGainDb (float x) noexcept { return -15.0f * x; }

    struct DeEssSettings { float thresholdDb; bool bypassed; };

    inline DeEssSettings deEss (float x) noexcept
    {
        return { -10.0f * x, (double) x <= 0.01 };
    }

    struct GenderSettings { float highPassHz; float firstCutHz; float thirdCutHz; };

    inline GenderSettings gender (bool on) noexcept
    {
        return on ? GenderSettings { 80.0f, 180.0f, 380.0f } : GenderSettings { 70.0f, 150.0f, 350.0f };
    }
}
