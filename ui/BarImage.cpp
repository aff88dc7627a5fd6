/*
 * Draws one unscaled picture for a linear slider, shifted so its centre sits on the thumb
 * position.
 */
#include "ui/BarImage.h"

#include <cmath>

BarImage::BarImage (const juce::Image& picture) : barImage (picture) {}

BarImage::~BarImage()
{
    barImage = {};
}

void BarImage::drawLinearSlider (juce::Graphics& g, int, int y, int, int, float sliderPos, float, float,
                                 juce::Slider::SliderStyle, juce::Slider&)
{
    if (! barImage.isValid() || g.isClipEmpty())
        return;

    // Half the width uses integer division, so a 101-pixel picture at position 300 starts at 250.
    const float left = sliderPos - (float) (barImage.getWidth() / 2);
    // a position that is not a number, or beyond any canvas, shows nothing
    if (! std::isfinite (left) || std::abs (left) > 1.0e9f)
        return;

    // Truncating toward zero keeps the picture on whole pixels.
    const auto dx = (float) (int) left;
    g.drawImageTransformed (barImage, juce::AffineTransform::translation (dx, (float) y));
}
