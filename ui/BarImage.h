#pragma once

#include "ui/CommonLAF.h"

// Slider look that draws a linear slider as one picture, unscaled, centred on
// the thumb position with its top on the slider's top; no track, no background.
class BarImage : public CommonLAF
{
public:
    explicit BarImage (const juce::Image& picture);
    ~BarImage() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    juce::Image barImage;
};
