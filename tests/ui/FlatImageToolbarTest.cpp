/*
 * Checks the look-and-feel made from an indent and a background image: the one font it gives
 * labels, combo boxes and menus, how labels and popup menu items are drawn, that button and box
 * frames draw nothing, how a combo box's text is laid out, and how a toolbar's background is
 * drawn. Each drawing is rendered into a transparent ARGB image by the helpers below, which then
 * count pixels, find the leftmost inked column or take the highest alpha. Every visible pixel must
 * therefore come from the call under test.
 */
#include "ui/FlatImageToolbar.h"
#include "ui/UiTestSupport.h"

#include <functional>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace flat_image_toolbar_test
{

namespace
{
// The true argument clears the new image to transparent, so any pixel with alpha afterwards was
// put there by draw.
juce::Image drawInto (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Counts the pixels over the whole image that pass uitest::isVisible, the shared measure of
// "something was drawn".
int visiblePixels (const juce::Image& image)
{
    return uitest::countPixels (image, image.getBounds(), uitest::isVisible);
}

// Leftmost column holding a visible pixel, or -1.
int leftmostInk (const juce::Image& image, const std::function<bool (juce::Colour)>& isInk = uitest::isVisible)
{
    // Scans column by column, so the first hit is the smallest x whatever its row. The isInk
    // parameter lets the menu test look only at green text and ignore the black fill.
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (isInk (image.getPixelAt (x, y)))
                return x;
    return -1;
}

// Highest alpha of any pixel, or 0 for a fully transparent image. Used to compare an enabled
// label's text with a disabled one's.
int maxAlpha (const juce::Image& image)
{
    int a = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            a = juce::jmax (a, (int) image.getPixelAt (x, y).getAlpha());
    return a;
}

// The look must hand out the same font everywhere: a "Sans-serif" typeface, 15 pixels high, plain
// style.
void expectFlatFont (const juce::Font& f)
{
    EXPECT_EQ (f.getTypefaceName(), "Sans-serif");
    EXPECT_FLOAT_EQ (f.getHeight(), 15.0f);
    EXPECT_EQ (f.getStyleFlags(), (int) juce::Font::plain);
}

// Green text on the black menu fill. Black fails because its green is 0, and red text fails
// because its red is above 30.
bool isGreenText (juce::Colour c)
{
    return c.getGreen() > 60 && c.getRed() < 30 && c.getBlue() < 30;
}
} // namespace

TEST (FlatImageToolbar, OneSansSerifFontForLabelsBoxesAndMenus)
{
    FlatImageToolbar look (0, {});
    juce::Label label;
    // The label's own 30-point bold font is set on purpose, so the check shows the look ignores
    // it.
    label.setFont (juce::Font (30.0f, juce::Font::bold));
    juce::ComboBox box;
    juce::MenuBarComponent menuBar;

    expectFlatFont (look.getLabelFont (label));
    expectFlatFont (look.getComboBoxFont (box));
    expectFlatFont (look.getMenuBarFont (menuBar, 2, "File"));

    // everything else is CommonLAF's
    EXPECT_EQ (look.findColour (juce::BubbleComponent::backgroundColourId), juce::Colours::black);
    EXPECT_EQ (look.findColour (juce::TooltipWindow::textColourId), juce::Colours::white);
}

TEST (FlatImageToolbar, LabelTextFromBorderAndIndentOnly)
{
    // The two looks differ only in the first constructor argument, 0 and 12, so the shift that the
    // indent causes can be measured.
    FlatImageToolbar plain (0, {}), indented (12, {});

    juce::Component parent;
    juce::Label label ({}, "MMMM");
    parent.addAndMakeVisible (label);
    label.setBounds (0, 0, 120, 30);
    // Red text against a blue background and a blue outline: any drawn pixel with blue above 0
    // would mean the background or the outline was painted.
    label.setColour (juce::Label::textColourId, juce::Colours::red);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::blue);
    label.setColour (juce::Label::outlineColourId, juce::Colours::blue);

    auto drawLabel = [&] (FlatImageToolbar& look) {
        return drawInto (120, 30, [&] (auto& g) { look.drawLabel (g, label); });
    };

    // One symmetric border and one with a wide left side, so the text's left edge is seen to
    // follow the border, not a fixed margin.
    for (auto border : { juce::BorderSize<int> (1, 5, 1, 5), juce::BorderSize<int> (2, 20, 2, 3) })
    {
        label.setBorderSize (border);
        auto flat = drawLabel (plain);
        auto shifted = drawLabel (indented);
        ASSERT_GT (visiblePixels (flat), 20);

        // text only, in the label's text colour: no background, no outline
        EXPECT_EQ (uitest::countPixels (flat, flat.getBounds(),
                                        [] (juce::Colour c) { return uitest::isVisible (c) && c.getBlue() > 0; }),
                   0);
        const int left = leftmostInk (flat);
        // The first inked column must lie at the border's left edge or up to 3 pixels inside it.
        EXPECT_GE (left, border.getLeft());
        EXPECT_LE (left, border.getLeft() + 3);
        // For each border, the indented look's text starts exactly 12 columns further right than
        // the plain look's.
        EXPECT_EQ (leftmostInk (shifted), left + 12) << border.getLeft();
    }

    // half alpha when a parent is disabled
    label.setBorderSize ({ 1, 5, 1, 5 });
    const int enabledAlpha = maxAlpha (drawLabel (plain));
    // Disabling the parent makes the label count as disabled too. The text's peak alpha must then
    // be about half, with 2 allowed for rounding.
    parent.setEnabled (false);
    const int disabledAlpha = maxAlpha (drawLabel (plain));
    EXPECT_NEAR (disabledAlpha, enabledAlpha / 2, 2);
    parent.setEnabled (true);

    // nothing while the text is being edited
    label.setEditable (true);
    // showEditor only opens an editor on an editable label. While it is open, drawLabel paints
    // nothing; once hideEditor closes it, the text is drawn again.
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());
    EXPECT_EQ (visiblePixels (drawLabel (plain)), 0);
    label.hideEditor (true);
    EXPECT_GT (visiblePixels (drawLabel (plain)), 0);
}

TEST (FlatImageToolbar, MenuItemsOnBlack)
{
    FlatImageToolbar plain (0, {}), indented (12, {});
    // The area sits at (5, 3) inside a 140 x 30 image, so pixels outside it can be checked to stay
    // transparent.
    const juce::Rectangle<int> area (5, 3, 120, 24);

    // One flag switches the separator, highlight, tick, sub-menu arrow, shortcut and icon on
    // together, so one comparison covers them all. The icon lives inside the lambda, so its
    // pointer stays valid for the draw call.
    auto item = [&] (FlatImageToolbar& look, const juce::Colour* colour, bool withExtras) {
        juce::DrawableRectangle icon;
        icon.setRectangle (juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f));
        icon.setFill (juce::Colours::white);
        return drawInto (140, 30, [&] (auto& g) {
            look.drawPopupMenuItem (g, area, withExtras, true, withExtras, withExtras, withExtras, "Item",
                                    withExtras ? "Ctrl+S" : "", withExtras ? &icon : nullptr, colour);
        });
    };

    auto image = item (plain, nullptr, false);
    // the whole area is opaque black or green text; nothing outside it
    EXPECT_EQ (uitest::countPixels (image, area, [] (juce::Colour c) { return c.getAlpha() == 255; }),
               area.getWidth() * area.getHeight());
    // The visible count equals the area's size, and every pixel in the area is opaque, so nothing
    // was drawn outside the area.
    EXPECT_EQ (visiblePixels (image), area.getWidth() * area.getHeight());
    // The area's bottom-right pixel, away from the text, must be pure black.
    EXPECT_EQ (image.getPixelAt (area.getRight() - 1, area.getBottom() - 1), juce::Colours::black);
    const int greenPixels = uitest::countPixels (image, area, isGreenText);
    EXPECT_GT (greenPixels, 10);
    // At least one pixel must be exactly this colour, not only something greenish from the edges
    // of the letters.
    EXPECT_GT (uitest::countPixels (image, area, [] (juce::Colour c) { return c == juce::Colour (0xff00fa00); }), 0);

    // the given colour wins over green
    const juce::Colour red (0xffff0000);
    auto redItem = item (plain, &red, false);
    // With a colour passed in, no green text remains and more than 10 clearly red pixels appear
    // instead.
    EXPECT_EQ (uitest::countPixels (redItem, area, isGreenText), 0);
    EXPECT_GT (uitest::countPixels (redItem, area, [] (juce::Colour c) { return c.getRed() > 60; }), 10);

    // the indent moves the text right
    EXPECT_EQ (leftmostInk (item (indented, nullptr, false), isGreenText), leftmostInk (image, isGreenText) + 12);

    // separator, highlight, tick, sub-menu arrow, shortcut and icon add nothing
    auto extras = item (plain, nullptr, true);
    // Compares the two drawings pixel by pixel over the whole image. ASSERT stops at the first
    // difference and reports its coordinates.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (extras.getPixelAt (x, y), image.getPixelAt (x, y)) << x << ", " << y;
}

TEST (FlatImageToolbar, ButtonsAndBoxFramesDrawNothing)
{
    FlatImageToolbar look (4, {});
    juce::ComboBox box;
    box.setSize (80, 20);
    juce::Image picture (juce::Image::ARGB, 10, 10, true);
    // A solid red picture, so any pixel the look drew from it would show.
    picture.clear (picture.getBounds(), juce::Colours::red);
    juce::ImageButton imageButton;
    // The same picture at full opacity serves for all three button states.
    imageButton.setImages (false, false, true, picture, 1.0f, {}, picture, 1.0f, {}, picture, 1.0f, {});
    imageButton.setSize (10, 10);
    juce::DrawableButton drawableButton ("d", juce::DrawableButton::ImageOnButtonBackground);

    // Each direct call to a frame-drawing method must leave its image fully transparent.
    EXPECT_EQ (visiblePixels (drawInto (80, 20, [&] (auto& g) {
                   look.drawComboBox (g, 80, 20, true, 60, 0, 20, 20, box);
               })),
               0);
    EXPECT_EQ (visiblePixels (drawInto (10, 10, [&] (auto& g) {
                   look.drawImageButton (g, &picture, 0, 0, 10, 10, juce::Colours::blue, 1.0f, imageButton);
               })),
               0);
    EXPECT_EQ (visiblePixels (drawInto (10, 10, [&] (auto& g) {
                   look.drawDrawableButton (g, drawableButton, true, true);
               })),
               0);

    // painted as components: an image button shows nothing, a drawable button only its drawing
    imageButton.setLookAndFeel (&look);
    // Painted as a component wearing the look, the image button shows none of its red picture.
    EXPECT_EQ (visiblePixels (uitest::paintComponent (imageButton)), 0);

    juce::DrawableRectangle drawing;
    drawing.setRectangle (juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f));
    drawing.setFill (juce::Colours::red);
    juce::DrawableButton shown ("shown", juce::DrawableButton::ImageFitted);
    shown.setLookAndFeel (&look);
    shown.setImages (&drawing);
    shown.setSize (20, 20);
    auto painted = uitest::paintComponent (shown);
    // The 10 x 10 red drawing, fitted into the 20 x 20 button, gives more than 50 strong red
    // pixels. No other visible colour may appear, so no button background is drawn.
    EXPECT_GT (uitest::countPixels (painted, painted.getBounds(), [] (juce::Colour c) { return c.getRed() > 200; }),
               50);
    EXPECT_EQ (uitest::countPixels (painted, painted.getBounds(),
                                    [] (juce::Colour c) { return uitest::isVisible (c) && c.getRed() < 200; }),
               0);

    // Clears the components' look pointers before they go out of scope.
    imageButton.setLookAndFeel (nullptr);
    shown.setLookAndFeel (nullptr);
}

TEST (FlatImageToolbar, ComboBoxTextFillsTheBox)
{
    FlatImageToolbar look (0, {});
    juce::ComboBox box;
    box.setSize (90, 22);

    // The look returns a newly made label; unique_ptr owns it here.
    std::unique_ptr<juce::Label> label (look.createComboBoxTextBox (box));
    EXPECT_TRUE (label->getName().isEmpty());
    EXPECT_TRUE (label->getText().isEmpty());
    expectFlatFont (label->getFont());
    // The text box takes the box's full bounds, with no inset.
    look.positionComboBoxText (box, *label);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 0, 90, 22));

    // a box wearing the look lays its own text box out the same way
    box.setLookAndFeel (&look);
    // Resizing a box that wears the look lays out its own text box, which must again fill the box:
    // 70 x 18 from (0, 0).
    box.setSize (70, 18);
    juce::Label* inner = nullptr;
    // Finds the box's Label child by type. If there were several, the last one found would be
    // used.
    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            inner = l;
    ASSERT_NE (inner, nullptr);
    EXPECT_EQ (inner->getBounds(), juce::Rectangle<int> (0, 0, 70, 18));
    expectFlatFont (inner->getFont());
    box.setLookAndFeel (nullptr);
}

TEST (FlatImageToolbar, BackgroundUnscaledAtTopLeft)
{
    juce::Image background (juce::Image::ARGB, 40, 20, true);
    // Left half red and right half blue. A stretched or shifted drawing would move the colour
    // boundary away from column 20.
    background.clear ({ 0, 0, 20, 20 }, juce::Colours::red);
    background.clear ({ 20, 0, 20, 20 }, juce::Colours::blue);

    FlatImageToolbar look (0, background);
    juce::Toolbar toolbar;
    toolbar.setLookAndFeel (&look);
    toolbar.setSize (100, 50);
    auto painted = uitest::paintComponent (toolbar);

    EXPECT_EQ (painted.getPixelAt (0, 0), juce::Colours::red);
    EXPECT_EQ (painted.getPixelAt (19, 19), juce::Colours::red);
    EXPECT_EQ (painted.getPixelAt (20, 0), juce::Colours::blue);
    EXPECT_EQ (painted.getPixelAt (39, 19), juce::Colours::blue);
    // Exactly 40 x 20 visible pixels on the 100 x 50 toolbar: the image is drawn once at its own
    // size, with no tiling or scaling, and the rest stays transparent.
    EXPECT_EQ (visiblePixels (painted), 40 * 20);

    // without a background a toolbar paints nothing
    FlatImageToolbar bare (0, {});
    toolbar.setLookAndFeel (&bare);
    // With an empty image the look paints nothing at all, not even a fill.
    EXPECT_EQ (visiblePixels (uitest::paintComponent (toolbar)), 0);
    toolbar.setLookAndFeel (nullptr);
}

} // namespace flat_image_toolbar_test
} // namespace
