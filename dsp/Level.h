#pragma once

#include <juce_dsp/juce_dsp.h>

// Mean over channels of each channel's root-mean-square level, linear (a
// full-scale sine reads about 0.707). Samples that are not finite add nothing
// but still count; squares are summed in single precision. 0 for a block
// without channels or samples. The processor's meters and the compressors'
// block detector both read this.
float getMeanRmsLevel (const juce::dsp::AudioBlock<float>& block) noexcept;
