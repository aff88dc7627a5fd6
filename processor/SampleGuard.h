#pragma once

#include <juce_dsp/juce_dsp.h>

// Guards of the processor's block path against samples that are not finite
// numbers (NaN, +/-infinity). Finite samples of any size, denormals included,
// are left as they are. Each check is one read-only pass over the block;
// samples are written only when one is found.

// True when every sample of the block is a finite number.
bool isAllFinite (const juce::dsp::AudioBlock<float>& block) noexcept;

// Turns every sample that is not a finite number into silence (0).
// Returns true when it found one.
bool replaceNonFinite (const juce::dsp::AudioBlock<float>& block) noexcept;
bool replaceNonFinite (juce::AudioBuffer<double>& buffer) noexcept;
