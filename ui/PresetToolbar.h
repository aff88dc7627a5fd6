#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// A bar of small text buttons for preset handling ("...", "<", ">", "Save",
// "Del") around a wider component in its middle: two buttons at the left, the
// middle component over five button widths, the rest to its right.
class PresetToolbar : public juce::Component
{
public:
    // Takes the middle component (may be null) and makes numButtons buttons from
    // this class's table; a click on button i calls onButtonClicked (i).
    PresetToolbar (std::unique_ptr<juce::Component> middle, int numButtons,
                   std::function<void (int)> onButtonClicked = {});
    ~PresetToolbar() override;

    void resized() override;

    // A new button with the text and tooltip of index 0 .. 4; null for any other index.
    virtual std::unique_ptr<juce::TextButton> createButton (int index);

    std::unique_ptr<juce::Component> middleComponent;
    int buttonCount = 0;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
};
