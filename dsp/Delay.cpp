#include "dsp/Delay.h"
#include <cmath>

//==============================================================================
RTPan::RTPan()
{
    panner.setRule (juce::dsp::PannerRule::balanced);
}

float RTPan::usablePan (float value) noexcept
{
    return std::isnan (value) ? 0.0f : juce::jlimit (-1.0f, 1.0f, value);
}

void RTPan::prepare (const juce::dsp::ProcessSpec& spec)
{
    panner.setPan (usablePan (panValue));
    if (spec.sampleRate > 0.0 && spec.numChannels > 0)
        panner.prepare (spec);
}

void RTPan::process (RTContext& context)
{
    panner.process (context);
}

void RTPan::process (RTContextNonReplacing& context)
{
    panner.process (context);
}

void RTPan::setParameter (int, float value)
{
    panValue = value;
    panner.setPan (usablePan (value));
}
