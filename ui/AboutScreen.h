#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An image shown over other components that hides itself when a click lands
// outside `area` or when it loses the keyboard focus.
class AboutScreen : public juce::ImageComponent
{
public:
    AboutScreen (const juce::Image& picture, juce::Rectangle<int> keepOpenArea);
    ~AboutScreen() override;

    void mouseDown (const juce::MouseEvent&) override;
    void focusLost (FocusChangeType) override;

    // Where a click keeps the screen open, in the component's own coordinates.
    juce::Rectangle<int> area;
};
