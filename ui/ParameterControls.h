#pragma once

#include "processor/Parameter.h"
#include <juce_gui_basics/juce_gui_basics.h>

// How editor controls bind to parameter values.

// The double-click and modifier-click return of a slider: modes 1 to 8 (see
// the table in ParameterControls.cpp); any other mode leaves the slider as it is.
void setResetGesture (juce::Slider& slider, int mode, double value);

template <typename T>
template <typename U, std::enable_if_t<std::is_same_v<U, float>, int>>
void ParameterValue<T>::attachToSlider (juce::Slider& slider, int resetMode, double interval)
{
    withParameter ([&] (Parameter<T>& p)
    {
        const int decimals = slider.getNumDecimalPlacesToDisplay();
        slider.setRange (p.minValue, p.maxValue, interval);
        setResetGesture (slider, resetMode, p.defaultValue);
        slider.setNumDecimalPlacesToDisplay (decimals);
        slider.updateText();
        slider.onValueChange = [this, &slider] { setValueFromGui ((float) slider.getValue()); };
        p.guiCallback = [&slider] (float v) { slider.setValue (v, juce::dontSendNotification); };
        p.onGuiChange (value.load (std::memory_order_relaxed));
    }, [] {});
}
