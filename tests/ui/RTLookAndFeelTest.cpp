/*
 * Checks the two-value slider's layout and the fallback look's default slider and tooltip
 * operations. The layout test runs each table row through a RecordingLook whose thumb radius it
 * sets, then compares both the look's computed bounds and the track the slider keeps after
 * setBounds. The other tests call RTLookAndFeel::getFallback() directly for its defaults. They
 * also check that the two lookup functions return a look found through the parent only when that
 * look implements the operations, and the fallback otherwise.
 */
#include "ui/TwoValueTestSupport.h"
#include "ui/UiTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace rt_look_and_feel_test
{

using TwoValue::TwoValueSlider;

namespace
{
// One layout row: the style and box position passed to the slider, its width and height, the
// text-box size, the thumb radius set on the look, and the expected bounds of the first box,
// second box and track. Rows without placed boxes expect empty rectangles for both boxes.
struct LayoutCase
{
    const char* name;
    TwoValueSlider::SliderStyle style;
    TwoValueSlider::TextEntryBoxPosition position;
    int width, height, boxWidth, boxHeight, radius;
    juce::Rectangle<int> first, second, track;
};

// Turns a rectangle into text so that a failing EXPECT_EQ prints readable coordinates for both
// sides.
juce::String show (juce::Rectangle<int> r)
{
    return r.toString();
}
} // namespace

TEST (TwoValueSliderLayout, DefaultLayoutPlacesBoxesAndTrack)
{
    using S = TwoValueSlider;
    const juce::Rectangle<int> none;
    // In "left, horizontal" the 20-pixel boxes sit at y 10, centred in the 40-pixel height. The
    // second box starts at 53, three pixels after the first ends at 50, where the vertical style
    // leaves two (52). The track then covers x 105 to 196, four short of the right edge.
    const LayoutCase cases[] = {
        { "left, horizontal", S::Horizontal, S::TextBoxLeft, 200, 40, 50, 20, 2,
          { 0, 10, 50, 20 }, { 53, 10, 50, 20 }, { 105, 0, 91, 40 } },
        { "left, vertical", S::Vertical, S::TextBoxLeft, 200, 40, 50, 20, 2,
          { 0, 10, 50, 20 }, { 52, 10, 50, 20 }, { 100, 4, 100, 32 } },
        { "right, horizontal", S::Horizontal, S::TextBoxRight, 200, 40, 50, 20, 2,
          { 150, 10, 50, 20 }, { 97, 10, 50, 20 }, { 4, 0, 91, 40 } },
        { "above, vertical", S::Vertical, S::TextBoxAbove, 100, 200, 40, 20, 2,
          { 30, 0, 40, 20 }, { 30, 22, 40, 20 }, { 0, 44, 100, 152 } },
        { "below, horizontal", S::Horizontal, S::TextBoxBelow, 100, 60, 40, 20, 2,
          { 30, 40, 40, 20 }, { 30, 17, 40, 20 }, { 4, 0, 92, 19 } },
        // boxes wider than the slider leave 30 pixels beside them, none above or below
        { "oversize left", S::Horizontal, S::TextBoxLeft, 100, 40, 500, 20, 2,
          { 0, 10, 70, 20 }, { 73, 10, 70, 20 }, { 104, 0, 0, 40 } },
        { "oversize left, narrow", S::Horizontal, S::TextBoxLeft, 20, 40, 500, 20, 2,
          { 0, 10, 0, 20 }, { 3, 10, 0, 20 }, { 5, 0, 11, 40 } },
        { "oversize below", S::Horizontal, S::TextBoxBelow, 100, 60, 500, 20, 2,
          { 0, 40, 100, 20 }, { 0, 17, 100, 20 }, { 4, 0, 92, 19 } },
        // a thumb wider than the gap: a negative amount widens the track before the inset
        { "big thumb", S::Horizontal, S::TextBoxLeft, 200, 40, 0, 20, 10,
          { 0, 10, 0, 20 }, { 3, 10, 0, 20 }, { 13, 0, 167, 40 } },
        { "no boxes", S::Horizontal, S::NoTextBox, 200, 40, 50, 20, 2, none, none, { 4, 0, 192, 40 } },
        { "unplaced", S::Vertical, S::TextBoxUnplaced, 100, 200, 50, 20, 2, none, none, { 0, 4, 100, 192 } },
        { "no style", S::NoStyle, S::TextBoxLeft, 200, 40, 50, 20, 2,
          { 0, 10, 50, 20 }, { 52, 10, 50, 20 }, { 100, 0, 100, 40 } },
    };

    for (const auto& c : cases)
    {
        uitest::RecordingLook look;
        look.radius = c.radius;
        TwoValueSlider slider (c.style, c.position);
        // The look is attached before the text-box style and bounds are set, so the resize from
        // setBounds lays the slider out through this row's look and radius.
        slider.setLookAndFeel (&look);
        slider.setTextBoxStyle (c.position, false, c.boxWidth, c.boxHeight);
        slider.setBounds (0, 0, c.width, c.height);

        const auto layout = look.getTwoValueSliderLayout (slider);
        EXPECT_EQ (show (layout.firstTextBoxBounds), show (c.first)) << c.name;
        EXPECT_EQ (show (layout.secondTextBoxBounds), show (c.second)) << c.name;
        EXPECT_EQ (show (layout.sliderBounds), show (c.track)) << c.name;
        // the slider takes its track from the layout when resized
        EXPECT_EQ (show (slider.getSliderRect()), show (c.track)) << c.name;
        slider.setLookAndFeel (nullptr);
    }
}

// With no look set and no boxes, the 108-pixel width minus four pixels at each end leaves a
// 100-pixel track. Each unit of the 0 .. 10 range therefore spans 10 pixels: 0 lies at 4 and 10 at
// 104.
TEST (TwoValueSliderLayout, DefaultTrackOfAPlainSliderRunsFourPixelsFromEachEnd)
{
    TwoValueSlider slider (TwoValueSlider::Horizontal, TwoValueSlider::NoTextBox);
    slider.setRange (0.0, 10.0);
    slider.setBounds (0, 0, 108, 20);
    EXPECT_FLOAT_EQ (slider.getPositionOfValue (0.0), 4.0f);
    EXPECT_FLOAT_EQ (slider.getPositionOfValue (10.0), 104.0f);
}

TEST (RTLookAndFeel, DefaultsOfTheSliderOperations)
{
    auto& look = RTLookAndFeel::getFallback();
    TwoValueSlider slider;
    // The fallback's thumb radius of 2 is the one most layout rows use.
    EXPECT_EQ (look.getTwoValueSliderThumbRadius (slider), 2);
    EXPECT_EQ (look.getTwoValueSliderPopupPlacement (slider), 15);

    // Both buttons are plain TextButtons labelled "+" or "-" with no tooltip; the caller owns each
    // returned button.
    for (bool increment : { true, false })
    {
        std::unique_ptr<juce::Button> button (look.createTwoValueSliderButton (slider, increment));
        ASSERT_NE (dynamic_cast<juce::TextButton*> (button.get()), nullptr);
        EXPECT_EQ (button->getButtonText(), increment ? "+" : "-");
        EXPECT_TRUE (button->getTooltip().isEmpty());
    }

    // drawing the slider is left to real looks
    juce::Image image (juce::Image::ARGB, 50, 20, true);
    juce::Graphics g (image);
    look.drawTwoValueSlider (g, 0, 0, 50, 20, 10.0f, 40.0f, true, true, TwoValueSlider::Horizontal, slider);
    // A transparent image that stays fully transparent shows the fallback's drawTwoValueSlider
    // draws nothing.
    EXPECT_EQ (uitest::countPixels (image, image.getBounds(), uitest::isVisible), 0);
}

TEST (RTLookAndFeel, DefaultTextBoxTakesTheSlidersTextBoxColours)
{
    TwoValueSlider slider;
    const auto text = juce::Colours::orange, outline = juce::Colours::blue, highlight = juce::Colours::green;
    // The background has alpha 0.25, so the checks below can show that the label keeps it as given
    // while the editor gets it fully opaque.
    const auto background = juce::Colours::red.withAlpha (0.25f);
    slider.setColour (juce::Slider::textBoxTextColourId, text);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, background);
    slider.setColour (juce::Slider::textBoxOutlineColourId, outline);
    slider.setColour (juce::Slider::textBoxHighlightColourId, highlight);

    std::unique_ptr<juce::Label> box (RTLookAndFeel::getFallback().createTwoValueSliderTextBox (slider));
    ASSERT_NE (dynamic_cast<TwoValue::SliderLabelComp*> (box.get()), nullptr);
    EXPECT_TRUE (box->getText().isEmpty());
    EXPECT_TRUE (box->getName().isEmpty());
    EXPECT_EQ (box->getJustificationType(), juce::Justification (juce::Justification::centred));
    // Each colour set on the slider must reach both the label's and the editor's colour ids; only
    // the editor background differs.
    EXPECT_EQ (box->findColour (juce::Label::textColourId), text);
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId), background);
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), outline);
    EXPECT_EQ (box->findColour (juce::TextEditor::textColourId), text);
    EXPECT_EQ (box->findColour (juce::TextEditor::backgroundColourId), background.withAlpha (1.0f));
    EXPECT_EQ (box->findColour (juce::TextEditor::outlineColourId), outline);
    EXPECT_EQ (box->findColour (juce::TextEditor::highlightColourId), highlight);

    // a slider without colours of its own gives its look's
    TwoValueSlider plain;
    // This slider has no colours of its own, so the box's text colour comes from the slider's
    // look.
    std::unique_ptr<juce::Label> plainBox (RTLookAndFeel::getFallback().createTwoValueSliderTextBox (plain));
    EXPECT_EQ (plainBox->findColour (juce::Label::textColourId),
               plain.getLookAndFeel().findColour (juce::Slider::textBoxTextColourId));
}

TEST (RTLookAndFeel, DefaultTextBoxSwallowsTheMouseWheel)
{
    // A parent that counts the wheel events reaching it, so the test can see whether a child
    // passed one on.
    struct WheelCounter : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++count; }
        int count = 0;
    };
    WheelCounter parent;
    TwoValue::SliderLabelComp box;
    juce::Label plainLabel;
    parent.addAndMakeVisible (box);
    parent.addAndMakeVisible (plainLabel);
    juce::MouseWheelDetails wheel { 0.0f, 1.0f, false, false, false };

    box.mouseWheelMove (uitest::mouseAt (box, 1.0f, 1.0f, {}), wheel);
    EXPECT_EQ (parent.count, 0);
    plainLabel.mouseWheelMove (uitest::mouseAt (plainLabel, 1.0f, 1.0f, {}), wheel);
    EXPECT_EQ (parent.count, 1); // what a plain label would pass on
}

TEST (RTLookAndFeel, WidgetsUseTheirLookOnlyWhenItAnswersTheOperations)
{
    TwoValueSlider slider;
    juce::Component parent;
    // At first neither the slider nor the parent has a look set. The lookups therefore see the
    // framework's default look, which lacks these operations, and return the fallback.
    parent.addAndMakeVisible (slider);

    // the framework's default look: the shared defaults
    EXPECT_EQ (&TwoValue::findSliderLookAndFeelMethods (slider),
               static_cast<TwoValue::SliderLookAndFeelMethods*> (&RTLookAndFeel::getFallback()));
    EXPECT_EQ (&findFixedTooltipLookAndFeelMethods (slider),
               static_cast<FixedTooltipLookAndFeelMethods*> (&RTLookAndFeel::getFallback()));

    // A framework look set on the parent is found, but it lacks the slider operations, so the
    // fallback is still returned.
    juce::LookAndFeel_V4 plain;
    parent.setLookAndFeel (&plain);
    EXPECT_EQ (&TwoValue::findSliderLookAndFeelMethods (slider),
               static_cast<TwoValue::SliderLookAndFeelMethods*> (&RTLookAndFeel::getFallback()));

    // a look found through the parent, and the answer follows every change
    uitest::RecordingLook look;
    // RecordingLook provides both operations, so both lookups return it as soon as it is the
    // parent's look, with nothing set on the slider.
    parent.setLookAndFeel (&look);
    EXPECT_EQ (&TwoValue::findSliderLookAndFeelMethods (slider), static_cast<TwoValue::SliderLookAndFeelMethods*> (&look));
    EXPECT_EQ (&findFixedTooltipLookAndFeelMethods (slider), static_cast<FixedTooltipLookAndFeelMethods*> (&look));

    // Clearing the parent's look also matters for teardown. The recording look and the plain look
    // are both declared after the parent and are destroyed before it, so the parent must not still
    // point to either.
    parent.setLookAndFeel (nullptr);
    EXPECT_EQ (&TwoValue::findSliderLookAndFeelMethods (slider),
               static_cast<TwoValue::SliderLookAndFeelMethods*> (&RTLookAndFeel::getFallback()));
}

TEST (RTLookAndFeel, DefaultTooltipIsWhiteTenPixelTextCentredOnNoBackground)
{
    const int w = 200, h = 40;
    juce::Image image (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (image);
        RTLookAndFeel::getFallback().drawFixedTooltip (g, "Tip text", w, h);
    }

    // Bounding box of every pixel with any alpha; the first inked pixel seeds it, and later pixels
    // grow it by union.
    juce::Rectangle<int> inked;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() == 0)
                continue;
            // anti-aliased white: every touched pixel is white at some coverage
            EXPECT_EQ (c.withAlpha ((juce::uint8) 255), juce::Colours::white) << x << "," << y;
            inked = inked.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : inked.getUnion ({ x, y, 1, 1 });
        }

    ASSERT_FALSE (inked.isEmpty());
    EXPECT_LE (inked.getHeight(), 11);            // a 10-pixel font
    // The centre must lie within 3 pixels of (100, 20). A width above 15 shows that more than a
    // stray mark was drawn.
    EXPECT_NEAR (inked.getCentreX(), w / 2, 3);   // centred across
    EXPECT_NEAR (inked.getCentreY(), h / 2, 3);   // and down
    EXPECT_GT (inked.getWidth(), 15);

    // an empty text draws nothing and leaves what was there
    juce::Image filled (juce::Image::ARGB, w, h, true);
    // The image is filled with dark blue first, so any pixel the empty tooltip paints, background
    // included, would differ from dark blue.
    filled.clear (filled.getBounds(), juce::Colours::darkblue);
    {
        juce::Graphics g (filled);
        RTLookAndFeel::getFallback().drawFixedTooltip (g, {}, w, h);
    }
    EXPECT_EQ (uitest::countPixels (filled, filled.getBounds(),
                                    [] (juce::Colour c) { return c != juce::Colours::darkblue; }),
               0);
}

} // namespace rt_look_and_feel_test
} // namespace
