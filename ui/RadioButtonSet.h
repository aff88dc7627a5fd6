#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// Rows of two components stacked from the top on black: the left one 5 pixels
// wider than a row is high, the right one secondColumnWidth wide right after it.
// Either component of a row may be missing.
class RadioButtonSet : public juce::Component
{
public:
    // Row i holds first[i] and second[i]; the shorter column is padded with
    // empty entries.
    RadioButtonSet (std::vector<std::unique_ptr<juce::Component>> first,
                    std::vector<std::unique_ptr<juce::Component>> second, int rowHeightInPixels,
                    int secondColumnWidthInPixels);
    ~RadioButtonSet() override;

    void resized() override;
    void paint (juce::Graphics&) override;

    std::vector<std::unique_ptr<juce::Component>> firstColumn;
    std::vector<std::unique_ptr<juce::Component>> secondColumn;
    int numRows = 0;
    int rowHeight = 0;
    int secondColumnWidth = 0;
};
