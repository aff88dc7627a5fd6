/*
 * Owns two columns of child components and pads the shorter one with null entries so both have one
 * slot per row. Row i is laid out at y = i * rowHeight, with the left component first and the
 * right one after it. Layout uses only the stored row height and column width, not the component's
 * own size.
 */
#include "ui/RadioButtonSet.h"

RadioButtonSet::RadioButtonSet (std::vector<std::unique_ptr<juce::Component>> first,
                                std::vector<std::unique_ptr<juce::Component>> second, int rowHeightInPixels,
                                int secondColumnWidthInPixels)
    : firstColumn (std::move (first)),
      secondColumn (std::move (second)),
      numRows ((int) juce::jmax (firstColumn.size(), secondColumn.size())),
      rowHeight (rowHeightInPixels),
      secondColumnWidth (secondColumnWidthInPixels)
{
    // After padding, both vectors are numRows long, which resized relies on when it indexes either
    // column by row.
    firstColumn.resize ((size_t) numRows);
    secondColumn.resize ((size_t) numRows);

    for (auto* column : { &firstColumn, &secondColumn })
        for (auto& c : *column)
            if (c != nullptr)
                addAndMakeVisible (*c);
}

RadioButtonSet::~RadioButtonSet()
{
    firstColumn.clear();
    secondColumn.clear();
}

void RadioButtonSet::resized()
{
    const int h = rowHeight;
    for (int i = 0; i < numRows; ++i)
    {
        // For example, with rowHeight 20 the left cell is 25 by 20 at x 0, and the right cell
        // starts at x 25.
        if (auto* left = firstColumn[(size_t) i].get())
            left->setBounds (0, i * h, juce::jmax (0, h + 5), juce::jmax (0, h));
        if (auto* right = secondColumn[(size_t) i].get())
            right->setBounds (h + 5, i * h, secondColumnWidth, h);
    }
}

void RadioButtonSet::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
