/*
 * Hides the picture when a press lands outside the keep-open area or when keyboard focus moves
 * away.
 */
#include "ui/AboutScreen.h"

AboutScreen::AboutScreen (const juce::Image& picture, juce::Rectangle<int> keepOpenArea) : area (keepOpenArea)
{
    setImage (picture);
    // Lets the screen hold focus, so focusLost can hide it.
    setWantsKeyboardFocus (true);
}

AboutScreen::~AboutScreen() = default;

void AboutScreen::mouseDown (const juce::MouseEvent& e)
{
    if (! area.contains (e.getMouseDownPosition()))
        setVisible (false);
}

void AboutScreen::focusLost (FocusChangeType)
{
    setVisible (false);
}
