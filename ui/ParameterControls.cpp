/*
 * Turns a reset mode into one setDoubleClickReturnValue call with the given value. Each mode picks
 * the enabled flag and the modifier keys passed. Mode 7 passes Shift and Alt together, and any
 * mode outside 1 to 8 makes no call.
 */
#include "ui/ParameterControls.h"

void setResetGesture (juce::Slider& slider, int mode, double value)
{
    using MK = juce::ModifierKeys;
    switch (mode)
    {
        case 1: slider.setDoubleClickReturnValue (true, value, MK::altModifier); break;
        case 2: slider.setDoubleClickReturnValue (false, value, MK::altModifier); break;
        case 3: slider.setDoubleClickReturnValue (true, value, MK::noModifiers); break;
        case 4: slider.setDoubleClickReturnValue (false, value, MK::rightButtonModifier); break;
        case 5: slider.setDoubleClickReturnValue (false, value, MK::shiftModifier); break;
        case 6: slider.setDoubleClickReturnValue (true, value, MK::shiftModifier); break;
        case 7: slider.setDoubleClickReturnValue (false, value, MK (MK::shiftModifier | MK::altModifier)); break;
        case 8: slider.setDoubleClickReturnValue (false, value, MK::noModifiers); break;
        default: break;
    }
}
