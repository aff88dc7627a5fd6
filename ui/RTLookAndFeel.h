#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Drawing and layout operations of the widgets that the framework's looks know
// nothing of: the two-value slider and the fixed tooltip. Every operation has a
// plain default, so a look that derives RTLookAndFeel (next to its framework
// base) and overrides nothing already serves both widgets. A widget finds these
// interfaces on its effective look-and-feel and otherwise uses one shared
// RTLookAndFeel; the lookup is done afresh at every call.

namespace TwoValue
{
class TwoValueSlider;

// Where a two-value slider's track and its two value boxes go, in the slider's coordinates.
struct SliderLayout
{
    juce::Rectangle<int> sliderBounds;
    juce::Rectangle<int> firstTextBoxBounds;
    juce::Rectangle<int> secondTextBoxBounds;
};

// The default value box: a label that swallows mouse-wheel movements.
class SliderLabelComp : public juce::Label
{
public:
    SliderLabelComp() : juce::Label ({}, {}) {}

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
};

struct SliderLookAndFeelMethods
{
    virtual ~SliderLookAndFeelMethods() = default;

    // Draws the track and thumbs; the default draws nothing.
    virtual void drawTwoValueSlider (juce::Graphics&, int x, int y, int width, int height, float firstSliderPos,
                                     float secondSliderPos, bool firstThumbEnabled, bool secondThumbEnabled,
                                     int style, TwoValueSlider&);
    virtual int getTwoValueSliderThumbRadius (TwoValueSlider&);
    // A new "+" or "-" text button; the caller owns it.
    virtual juce::Button* createTwoValueSliderButton (TwoValueSlider&, bool isIncrement);
    // A new value box coloured from the slider's text-box colours; the caller owns it.
    virtual juce::Label* createTwoValueSliderTextBox (TwoValueSlider&);
    // Allowed placements of the value bubble (juce::BubbleComponent flags).
    virtual int getTwoValueSliderPopupPlacement (TwoValueSlider&);
    virtual SliderLayout getTwoValueSliderLayout (TwoValueSlider&);
};

// The slider's effective look if it answers these operations, else the shared defaults.
SliderLookAndFeelMethods& findSliderLookAndFeelMethods (juce::Component&);
} // namespace TwoValue

class FixedTooltipLookAndFeelMethods
{
public:
    virtual ~FixedTooltipLookAndFeelMethods() = default;

    // White text, height 10, centred on one line, on no background.
    virtual void drawFixedTooltip (juce::Graphics& g, const juce::String& text, int width, int height);
};

// The component's effective look if it answers this operation, else the shared defaults.
FixedTooltipLookAndFeelMethods& findFixedTooltipLookAndFeelMethods (juce::Component&);

class RTLookAndFeel : public TwoValue::SliderLookAndFeelMethods, public FixedTooltipLookAndFeelMethods
{
public:
    // The one instance that serves looks without these operations.
    static RTLookAndFeel& getFallback();
};
