#include "processor/Parameter.h"

namespace
{
    std::atomic<int> floatIdCounter { 0 };
    std::atomic<int> boolIdCounter { 0 };

    template <typename T>
    juce::String ensureId (Parameter<T>& p, std::atomic<int>& counter)
    {
        if (p.id.isEmpty())
            p.id = "Parr" + juce::String (counter.fetch_add (1) + 1);
        return p.id;
    }
}

void initBoolParameter (Parameter<bool>& p, const juce::String& id, const juce::String& name)
{
    p.init (id, name);
}

juce::String ensureParameterID (Parameter<float>& p) { return ensureId (p, floatIdCounter); }
juce::String ensureParameterID (Parameter<bool>& p) { return ensureId (p, boolIdCounter); }

bool parseBoolText (const juce::String& text)
{
    const auto digits = text.retainCharacters ("-0123456789.");
    return digits.getDoubleValue() >= 0.5;
}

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
