/*
 * Draws a flat toolbar look. Every text font comes from flatFont, and labels and menu items are
 * drawn left-aligned and shifted right by textIndent. The combo box's text label fills the whole
 * box while the box itself draws nothing. The toolbar background is the stored image at its
 * top-left corner. The hooks for image and drawable buttons paint nothing themselves.
 */
#include "ui/FlatImageToolbar.h"

FlatImageToolbar::FlatImageToolbar (int indent, const juce::Image& backgroundImage)
    : textIndent (indent), background (backgroundImage)
{
}

FlatImageToolbar::~FlatImageToolbar()
{
    background = {};
}

juce::Font FlatImageToolbar::flatFont()
{
    return juce::Font ("Sans-serif", 15.0f, juce::Font::plain);
}

void FlatImageToolbar::drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool, bool) {}

void FlatImageToolbar::drawImageButton (juce::Graphics&, juce::Image*, int, int, int, int, const juce::Colour&, float,
                                        juce::ImageButton&)
{
}

void FlatImageToolbar::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool, bool, bool,
                                          bool, const juce::String& text, const juce::String&, const juce::Drawable*,
                                          const juce::Colour* textColour)
{
    g.setColour (juce::Colours::black);
    g.fillRect (area);

    // A colour supplied with the menu item wins over the class default; the area is always filled
    // black first.
    g.setColour (textColour != nullptr ? *textColour : juce::Colour (defaultMenuTextColour));
    g.setFont (flatFont());
    // The last argument makes text too long for the area end in an ellipsis.
    g.drawText (text, area.withTrimmedLeft (textIndent), juce::Justification::left, true);
}

juce::Font FlatImageToolbar::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&)
{
    return flatFont();
}

void FlatImageToolbar::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) {}

juce::Font FlatImageToolbar::getComboBoxFont (juce::ComboBox&)
{
    return flatFont();
}

juce::Label* FlatImageToolbar::createComboBoxTextBox (juce::ComboBox& box)
{
    auto* label = new juce::Label();
    // The label gets the same font as getComboBoxFont, so edited text matches what is shown.
    label->setFont (getComboBoxFont (box));
    return label;
}

void FlatImageToolbar::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label covers the whole box, leaving no room for an arrow, since drawComboBox draws none.
    label.setBounds (0, 0, box.getWidth(), box.getHeight());
}

void FlatImageToolbar::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // While the label is being edited its editor shows the text, so drawing the text here as well
    // would show it twice.
    if (label.isBeingEdited())
        return;

    // isEnabled is false when the label or any parent is disabled
    const float alpha = label.isEnabled() ? 1.0f : 0.5f;
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
    g.setFont (getLabelFont (label));

    const auto border = getLabelBorderSize (label);
    // The indent adds to the border's left edge. For example, with a left border of 3 and a
    // textIndent of 8, the text starts 11 pixels in.
    const juce::Rectangle<int> textArea (border.getLeft() + textIndent, border.getTop(),
                                         label.getWidth() - border.getLeftAndRight(),
                                         label.getHeight() - border.getTopAndBottom());
    g.drawText (label.getText(), textArea, juce::Justification::left, true);
}

juce::Font FlatImageToolbar::getLabelFont (juce::Label&)
{
    return flatFont();
}

void FlatImageToolbar::paintToolbarBackground (juce::Graphics& g, int, int, juce::Toolbar&)
{
    // An empty image paints nothing, leaving the toolbar's area as it was.
    if (background.isValid())
        g.drawImageAt (background, 0, 0);
}
