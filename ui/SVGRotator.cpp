/*
 * A rotary slider look that draws up to three vector drawings: a still background, the knob
 * rotated to the slider position, and a still foreground. The knob drawing comes from embedded SVG
 * text or from text passed to the second constructor; the other two are set by the owner.
 * fitKnobDrawable must be called once the drawings are in place to scale them and set the pivot.
 * Until then the pivot stays at 0,0 and the drawings are drawn at their own size.
 */
#include "ui/SVGRotator.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
std::unique_ptr<juce::Drawable> drawableFromSvgText (const juce::String& text)
{
    // Text that does not parse leaves the knob drawing null, and drawRotarySlider then draws no
    // knob.
    if (auto svg = juce::parseXML (text))
        return juce::Drawable::createFromSVG (*svg);
    return {};
}
} // namespace

SVGRotator::SVGRotator()
    : SVGRotator (juce::String::fromUTF8 (BinaryData::Knob_svg, BinaryData::Knob_svgSize))
{
}

SVGRotator::SVGRotator (const juce::String& knobSvgText) : knobDrawable (drawableFromSvgText (knobSvgText)) {}

SVGRotator::~SVGRotator()
{
    backgroundDrawable.reset();
    knobDrawable.reset();
    foregroundDrawable.reset();
}

void SVGRotator::fitKnobDrawable()
{
    // The background sets the scale when present, so every layer keeps its proportions relative to
    // it; otherwise the knob sets it.
    auto* reference = backgroundDrawable != nullptr ? backgroundDrawable.get() : knobDrawable.get();
    if (reference == nullptr)
        return;

    const auto b = reference->getDrawableBounds();
    if (! (b.getWidth() > 0.0f) || ! std::isfinite (b.getWidth())) // an empty drawing has nothing to fit
        return;

    // One factor makes the reference exactly knobSize wide. For example, a 58-wide reference gives
    // s 0.5, and each layer's bounds are then halved in place, keeping their offsets.
    const float s = knobSize / b.getWidth();
    for (auto* d : { foregroundDrawable.get(), knobDrawable.get(), backgroundDrawable.get() })
    {
        if (d == nullptr)
            continue;
        const auto r = d->getDrawableBounds();
        const juce::Rectangle<float> target (r.getX() * s, r.getY() * s, r.getWidth() * s, r.getHeight() * s);
        if (target.getWidth() > 0.0f && target.getHeight() > 0.0f)
            d->setTransformToFit (target, juce::RectanglePlacement::centred);
    }

    pivotX = knobSize * 0.5f;
    // The pivot is the centre of the scaled reference; a 58 by 58 reference gives 14.5, 14.5.
    pivotY = b.getHeight() * s * 0.5f;
}

juce::AffineTransform SVGRotator::knobRotation (float sliderPos, float rotaryStartAngle, float rotaryEndAngle) const
{
    // Linear between the two angles: sliderPos 0.5 between -2.5 and 2.5 radians gives 0. A
    // non-finite angle returns the identity, so the knob is drawn unrotated.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    if (! std::isfinite (angle))
        return {};
    return juce::AffineTransform::rotation (angle, pivotX, pivotY);
}

void SVGRotator::drawRotarySlider (juce::Graphics& g, int, int, int, int, float sliderPos, float rotaryStartAngle,
                                   float rotaryEndAngle, juce::Slider&)
{
    if (backgroundDrawable != nullptr)
        backgroundDrawable->draw (g, 1.0f);

    if (knobDrawable != nullptr)
        knobDrawable->draw (g, 1.0f, knobRotation (sliderPos, rotaryStartAngle, rotaryEndAngle));

    if (foregroundDrawable != nullptr)
        foregroundDrawable->draw (g, 1.0f);
}
