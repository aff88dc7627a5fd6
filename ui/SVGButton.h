#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A button that shows drawings (SVG drawables or others); it behaves entirely
// as the framework's drawable button.
class SVGButton : public juce::DrawableButton
{
public:
    using juce::DrawableButton::DrawableButton;
};
