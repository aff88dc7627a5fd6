#pragma once

#include "ui/CommonLAF.h"

// Look of flat toolbars: a background image behind the bar, plain
// "Sans-serif" 15 text for labels, combo boxes and menus (menu items in green on
// black), and no frames or backgrounds for image buttons, drawable buttons and
// combo boxes. Colours are CommonLAF's.
class FlatImageToolbar : public CommonLAF
{
public:
    // textIndent: pixels added to the left of label and menu-item text;
    // background: painted unscaled at a toolbar's top-left corner (may be empty).
    FlatImageToolbar (int textIndent, const juce::Image& background);
    ~FlatImageToolbar() override;

    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;

    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void paintToolbarBackground (juce::Graphics&, int width, int height, juce::Toolbar&) override;

    // The one font of labels, combo boxes and menus, made anew on each call.
    static juce::Font flatFont();

    static constexpr juce::uint32 defaultMenuTextColour = 0xff00fa00;

    int textIndent = 0;
    juce::Image background;
};
