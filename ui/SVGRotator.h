#pragma once

#include "ui/CommonLAF.h"

#include <memory>

// Look of the gain knobs: a vector drawing of a knob rotated about its centre,
// with an optional still drawing behind it and another in front of it.
class SVGRotator : public CommonLAF
{
public:
    SVGRotator();
    // A knob drawing from other SVG text (for tests and other knobs).
    explicit SVGRotator (const juce::String& knobSvgText);
    ~SVGRotator() override;

    // Scales the drawings to the knobs' 29 pixel size and sets the pivot.
    void fitKnobDrawable();

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Rotation of the knob drawing for a slider position, about the pivot.
    juce::AffineTransform knobRotation (float sliderPos, float rotaryStartAngle, float rotaryEndAngle) const;

    static constexpr float knobSize = 29.0f;

    std::unique_ptr<juce::Drawable> foregroundDrawable;
    std::unique_ptr<juce::Drawable> knobDrawable;
    std::unique_ptr<juce::Drawable> backgroundDrawable;
    float pivotX = 0.0f;
    float pivotY = 0.0f;
};
