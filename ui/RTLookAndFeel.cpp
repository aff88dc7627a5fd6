/*
 * Supplies the default bodies of the two-value slider and fixed tooltip operations, and the
 * lookups that choose between a component's own look and one shared fallback. Most defaults return
 * fixed answers. The layout splits a slider's area into two value boxes on the chosen side plus a
 * track, then shortens the track at both ends to make room for the thumbs.
 */
#include "ui/RTLookAndFeel.h"

#include "ui/TwoValueSlider.h"

namespace TwoValue
{
void SliderLookAndFeelMethods::drawTwoValueSlider (juce::Graphics&, int, int, int, int, float, float, bool, bool, int,
                                                   TwoValueSlider&)
{
}

int SliderLookAndFeelMethods::getTwoValueSliderThumbRadius (TwoValueSlider&)
{
    return 2;
}

juce::Button* SliderLookAndFeelMethods::createTwoValueSliderButton (TwoValueSlider&, bool isIncrement)
{
    return new juce::TextButton (isIncrement ? "+" : "-", {});
}

juce::Label* SliderLookAndFeelMethods::createTwoValueSliderTextBox (TwoValueSlider& slider)
{
    auto* box = new SliderLabelComp();
    box->setJustificationType (juce::Justification::centred);
    box->setKeyboardType (juce::TextInputTarget::decimalKeyboard);

    const auto text = slider.findColour (juce::Slider::textBoxTextColourId);
    const auto background = slider.findColour (juce::Slider::textBoxBackgroundColourId);
    const auto outline = slider.findColour (juce::Slider::textBoxOutlineColourId);
    // The Label ids colour the box at rest; the TextEditor ids colour the editor that the label
    // opens for typing.
    box->setColour (juce::Label::textColourId, text);
    box->setColour (juce::Label::backgroundColourId, background);
    box->setColour (juce::Label::outlineColourId, outline);
    box->setColour (juce::TextEditor::textColourId, text);
    // The editor's background is forced fully opaque even when the slider's text-box background is
    // translucent.
    box->setColour (juce::TextEditor::backgroundColourId, background.withAlpha (1.0f));
    box->setColour (juce::TextEditor::outlineColourId, outline);
    box->setColour (juce::TextEditor::highlightColourId, slider.findColour (juce::Slider::textBoxHighlightColourId));
    return box;
}

int SliderLookAndFeelMethods::getTwoValueSliderPopupPlacement (TwoValueSlider&)
{
    // Every side is allowed, so the bubble may appear on whichever side it fits.
    return juce::BubbleComponent::above | juce::BubbleComponent::below | juce::BubbleComponent::left
         | juce::BubbleComponent::right;
}

SliderLayout SliderLookAndFeelMethods::getTwoValueSliderLayout (TwoValueSlider& slider)
{
    const int w = slider.getWidth(), h = slider.getHeight();
    const auto position = slider.getTextBoxPosition();
    const bool sideways = position == TwoValueSlider::TextBoxLeft || position == TwoValueSlider::TextBoxRight;

    // room the track keeps at the least
    const int minXSpace = sideways ? 30 : 0;
    const int minYSpace = sideways ? 0 : 15;
    const int tw = juce::jmax (0, juce::jmin (slider.getTextBoxWidth(), w - minXSpace));
    const int th = juce::jmax (0, juce::jmin (slider.getTextBoxHeight(), h - minYSpace));
    const int gap = slider.getSliderStyle() == TwoValueSlider::Horizontal ? 3 : 2;
    const int radius = getTwoValueSliderThumbRadius (slider);

    SliderLayout layout;
    layout.sliderBounds = { 0, 0, w, h };
    auto& bounds = layout.sliderBounds;

    // The first box sits at the outer edge, the second between it and the track.
    // A negative amount taken from an edge widens the track.
    const int acrossX = juce::jmin (w, 2 * tw + gap - radius);
    const int acrossY = juce::jmin (h, 2 * th + gap - radius);
    switch (position)
    {
        case TwoValueSlider::TextBoxLeft:
            layout.firstTextBoxBounds = { 0, (h - th) / 2, tw, th };
            layout.secondTextBoxBounds = { tw + gap, (h - th) / 2, tw, th };
            bounds = bounds.withTrimmedLeft (acrossX);
            break;
        case TwoValueSlider::TextBoxRight:
            layout.firstTextBoxBounds = { w - tw, (h - th) / 2, tw, th };
            layout.secondTextBoxBounds = { w - 2 * tw - gap, (h - th) / 2, tw, th };
            bounds = bounds.withTrimmedRight (acrossX);
            break;
        case TwoValueSlider::TextBoxAbove:
            layout.firstTextBoxBounds = { (w - tw) / 2, 0, tw, th };
            layout.secondTextBoxBounds = { (w - tw) / 2, th + gap, tw, th };
            bounds = bounds.withTrimmedTop (acrossY);
            break;
        case TwoValueSlider::TextBoxBelow:
            layout.firstTextBoxBounds = { (w - tw) / 2, h - th, tw, th };
            layout.secondTextBoxBounds = { (w - tw) / 2, h - 2 * th - gap, tw, th };
            bounds = bounds.withTrimmedBottom (acrossY);
            break;
        case TwoValueSlider::NoTextBox:
        case TwoValueSlider::TextBoxUnplaced:
            break;
    }

    // the thumbs stay clear of the ends by twice their radius
    const int inset = getTwoValueSliderThumbRadius (slider);
    // Styles other than Horizontal and Vertical keep the trimmed bounds unchanged.
    if (slider.getSliderStyle() == TwoValueSlider::Horizontal)
        bounds = { bounds.getX() + 2 * inset, bounds.getY(), juce::jmax (0, bounds.getWidth() - 4 * inset),
                   bounds.getHeight() };
    else if (slider.getSliderStyle() == TwoValueSlider::Vertical)
        bounds = { bounds.getX(), bounds.getY() + 2 * inset, bounds.getWidth(),
                   juce::jmax (0, bounds.getHeight() - 4 * inset) };
    return layout;
}

SliderLookAndFeelMethods& findSliderLookAndFeelMethods (juce::Component& c)
{
    // The component's effective look is checked on every call, so a change of look takes effect at
    // the next call.
    if (auto* methods = dynamic_cast<SliderLookAndFeelMethods*> (&c.getLookAndFeel()))
        return *methods;
    return RTLookAndFeel::getFallback();
}
} // namespace TwoValue

//==============================================================================
void FixedTooltipLookAndFeelMethods::drawFixedTooltip (juce::Graphics& g, const juce::String& text, int width,
                                                       int height)
{
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (10.0f));
    // Draws at most one line; drawFittedText squashes or truncates longer text to fit.
    g.drawFittedText (text, 0, 0, width, height, juce::Justification::centred, 1);
}

FixedTooltipLookAndFeelMethods& findFixedTooltipLookAndFeelMethods (juce::Component& c)
{
    if (auto* methods = dynamic_cast<FixedTooltipLookAndFeelMethods*> (&c.getLookAndFeel()))
        return *methods;
    return RTLookAndFeel::getFallback();
}

RTLookAndFeel& RTLookAndFeel::getFallback()
{
    // Built on first use, and C++ makes this initialisation thread-safe; every lookup that misses
    // returns this same object.
    static RTLookAndFeel fallback;
    return fallback;
}
