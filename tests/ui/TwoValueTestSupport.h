#pragma once

#include "ui/RTLookAndFeel.h"
#include "ui/TwoValueSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace uitest
{
// A mouse event of the main mouse source at (x, y) in c's coordinates.
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, { x, y }, now, 1, false);
}

// Makes the shared code believe it runs in a given plug-in wrapper, for the life of the object.
class ScopedWrapperType
{
public:
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
        : previous (juce::PluginHostType::jucePlugInClientCurrentWrapperType)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
    }
    ~ScopedWrapperType() { juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous; }

private:
    juce::AudioProcessor::WrapperType previous;
};

// A look that records what the two-value slider asks it to draw.
struct RecordingLook : public juce::LookAndFeel_V4, public RTLookAndFeel
{
    struct Draw
    {
        juce::Rectangle<int> area;
        float firstPos, secondPos;
        bool firstEnabled, secondEnabled;
        int style;
    };

    void drawTwoValueSlider (juce::Graphics&, int x, int y, int width, int height, float firstPos, float secondPos,
                             bool firstEnabled, bool secondEnabled, int style, TwoValue::TwoValueSlider&) override
    {
        draws.push_back ({ { x, y, width, height }, firstPos, secondPos, firstEnabled, secondEnabled, style });
    }

    int getTwoValueSliderThumbRadius (TwoValue::TwoValueSlider&) override { return radius; }

    void drawFixedTooltip (juce::Graphics& g, const juce::String& text, int, int) override
    {
        tooltipTexts.add (text);
    }

    int radius = 2;
    std::vector<Draw> draws;
    juce::StringArray tooltipTexts;
};
} // namespace uitest
