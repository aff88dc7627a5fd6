/*
 * Tests the two-value slider's mouse handling, the coupling between its two values, its
 * notifications, the painting it hands to the look, its value bubble, its text boxes, and its
 * survival when a listener deletes it mid-message. The fixture's make() builds a fresh slider over
 * 0 .. 10 whose 108-pixel length leaves a 100-pixel track, so positions can be written as 4 + 10
 * v. Mouse events go straight to the slider's handlers, and uitest::pumpMessages delivers the
 * messages the slider posts asynchronously. Text boxes appear only while ScopedWrapperType sets
 * the VST3 wrapper type.
 */
#include "ui/TwoValueTestSupport.h"
#include "ui/UiTestSupport.h"

#include <cmath>
#include <memory>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace two_value_slider_test
{

using TwoValue::TwoValueSlider;
using uitest::mouseAt;

namespace
{
// Counts every message the slider sends.
struct CountingListener : TwoValueSlider::Listener
{
    // Counts of each listener message, reset by make() so every case starts from zero.
    void sliderFirstValueChanged (TwoValueSlider*) override { ++first; }
    void sliderSecondValueChanged (TwoValueSlider*) override { ++second; }
    void sliderDragStarted (TwoValueSlider*) override { ++dragStarts; }
    void sliderDragEnded (TwoValueSlider*) override { ++dragEnds; }
    int first = 0, second = 0, dragStarts = 0, dragEnds = 0;
};

// A slider over 0 .. 10 whose thumbs travel from pixel 4 to 104: value v lies at 4 + 10 v
// (for a vertical slider, at 104 - 10 v).
struct TwoValueSliderTest : ::testing::Test
{
    void make (TwoValueSlider::SliderStyle style, double first, double second)
    {
        // Resetting the listener and replacing the slider gives each table row its own slider, so
        // one row's thumb flags, values or look cannot reach the next.
        listener = {};
        slider = std::make_unique<TwoValueSlider> (style, TwoValueSlider::NoTextBox);
        slider->setRange (0.0, 10.0);
        if (style == TwoValueSlider::Vertical)
            slider->setBounds (0, 0, 20, 108);
        else
            slider->setBounds (0, 0, 108, 20);
        // Both values are set without messages and before the listener is attached, so the counts
        // report only what the test does afterwards.
        slider->setSecondValue (second, juce::dontSendNotification);
        slider->setFirstValue (first, juce::dontSendNotification);
        slider->addListener (&listener);
    }

    float pixelOf (double v) const { return slider->getPositionOfValue (v); }

    // Presses at a pixel along the track, drags along the given pixels and lets go.
    void press (float along, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        slider->mouseDown (event (along, mods));
    }
    void drag (float along, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        slider->mouseDrag (event (along, mods));
    }
    void release (float along) { slider->mouseUp (event (along, {})); }

    juce::MouseEvent event (float along, juce::ModifierKeys mods)
    {
        // The cross coordinate of 10 is the middle of the 20-pixel thickness. On a vertical slider
        // "along" runs downwards, while values rise upwards.
        return slider->isVertical() ? mouseAt (*slider, 10.0f, along, mods) : mouseAt (*slider, along, 10.0f, mods);
    }

    CountingListener listener;
    // Declared after the listener, so the slider is destroyed first and never calls a listener
    // that is gone.
    std::unique_ptr<TwoValueSlider> slider;
};
} // namespace

TEST_F (TwoValueSliderTest, ThumbAtASharedPixelIsChosenBySideOfTheClick)
{
    struct Case
    {
        TwoValueSlider::SliderStyle style;
        float offset; // pixels from the shared thumb position
        int expectedThumb;
    };
    // higher values lie to the right, or upwards on a vertical slider
    const Case cases[] = {
        { TwoValueSlider::Horizontal, 2.0f, 2 },  { TwoValueSlider::Horizontal, -2.0f, 1 },
        { TwoValueSlider::Horizontal, 0.0f, 2 },  { TwoValueSlider::Vertical, -2.0f, 2 },
        { TwoValueSlider::Vertical, 2.0f, 1 },    { TwoValueSlider::Vertical, 0.0f, 2 },
    };
    // Both thumbs share pixel 54. A click two pixels toward higher values takes the second thumb,
    // one toward lower values takes the first, and a click exactly on the pixel takes the second.
    for (const auto& c : cases)
    {
        make (c.style, 5.0, 5.0);
        press (pixelOf (5.0) + c.offset);
        EXPECT_EQ (slider->getThumbBeingDragged(), c.expectedThumb) << c.style << " " << c.offset;
        release (pixelOf (5.0) + c.offset);
        EXPECT_EQ (slider->getThumbBeingDragged(), -1);
    }
}

TEST_F (TwoValueSliderTest, ThumbFlagsDecideWhichThumbMoves)
{
    make (TwoValueSlider::Horizontal, 2.0, 8.0);
    // With only the second thumb enabled, a press at pixel 4 grabs it even though the first thumb
    // is nearer. The press alone moves the second value to 0 and pushes the first down to 0 with
    // it.
    slider->setThumbsEnabled (false, true);
    press (pixelOf (0.0)); // right on the first thumb's side
    EXPECT_EQ (slider->getThumbBeingDragged(), 2);
    release (pixelOf (0.0));
    EXPECT_DOUBLE_EQ (slider->getFirstValue(), 0.0); // pushed down by the second
    EXPECT_DOUBLE_EQ (slider->getSecondValue(), 0.0);

    make (TwoValueSlider::Horizontal, 2.0, 8.0);
    // The mirror case: only the first thumb is enabled, so a press at 10 takes it, and it pushes
    // the second value up to 10.
    slider->setThumbsEnabled (true, false);
    press (pixelOf (10.0));
    EXPECT_EQ (slider->getThumbBeingDragged(), 1);
    release (pixelOf (10.0));
    EXPECT_DOUBLE_EQ (slider->getFirstValue(), 10.0);
    EXPECT_DOUBLE_EQ (slider->getSecondValue(), 10.0);

    make (TwoValueSlider::Horizontal, 2.0, 8.0);
    // With both thumbs disabled, neither the press nor the drag starts a drag or changes a value.
    slider->setThumbsEnabled (false, false);
    press (pixelOf (5.0));
    drag (pixelOf (6.0));
    release (pixelOf (6.0));
    EXPECT_EQ (listener.dragStarts, 0);
    EXPECT_DOUBLE_EQ (slider->getFirstValue(), 2.0);
    EXPECT_DOUBLE_EQ (slider->getSecondValue(), 8.0);
}

TEST_F (TwoValueSliderTest, NudgingPushesTheOtherValueElseTheValueStops)
{
    struct Case
    {
        bool setFirst;
        double value;
        bool nudge;
        double first, second;
    };
    // All rows start from 5 and 5. A value moved past the other carries it along when nudging, or
    // stops at it when not. Moves that do not cross, such as 3 for the first or 7 for the second,
    // leave the other value alone either way.
    const Case cases[] = {
        { true, 8.0, true, 8.0, 8.0 },  { true, 8.0, false, 5.0, 5.0 },
        { false, 2.0, true, 2.0, 2.0 }, { false, 2.0, false, 5.0, 5.0 },
        { true, 3.0, true, 3.0, 5.0 },  { false, 7.0, false, 5.0, 7.0 },
    };
    for (const auto& c : cases)
    {
        make (TwoValueSlider::Horizontal, 5.0, 5.0);
        if (c.setFirst)
            slider->setFirstValue (c.value, juce::dontSendNotification, c.nudge);
        else
            slider->setSecondValue (c.value, juce::dontSendNotification, c.nudge);
        EXPECT_DOUBLE_EQ (slider->getFirstValue(), c.first) << c.setFirst << " " << c.value << " " << c.nudge;
        EXPECT_DOUBLE_EQ (slider->getSecondValue(), c.second) << c.setFirst << " " << c.value << " " << c.nudge;
    }
}

TEST_F (TwoValueSliderTest, ShiftDragKeepsTheDistanceUntilShiftIsReleased)
{
    make (TwoValueSlider::Horizontal, 2.0, 5.0);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    press (pixelOf (2.0));
    ASSERT_EQ (slider->getThumbBeingDragged(), 1);
    // Value 2 lies at pixel 24. Shift-dragging the first thumb to 4 carries the second from 5 to
    // 7, keeping their distance of 3; the plain drag that follows moves only the first, to 5.
    drag (pixelOf (4.0), shift);
    EXPECT_DOUBLE_EQ (slider->getFirstValue(), 4.0);
    EXPECT_DOUBLE_EQ (slider->getSecondValue(), 7.0);
    drag (pixelOf (5.0));
    EXPECT_DOUBLE_EQ (slider->getFirstValue(), 5.0);
    EXPECT_DOUBLE_EQ (slider->getSecondValue(), 7.0);
    release (pixelOf (5.0));

    // the second thumb drags the first along in the same way
    press (pixelOf (7.0));
    ASSERT_EQ (slider->getThumbBeingDragged(), 2);
    // The second thumb, grabbed at 7 and shift-dragged to 9, carries the first from 5 to 7,
    // keeping the distance of 2 the values had at the press.
    drag (pixelOf (9.0), shift);
    EXPECT_DOUBLE_EQ (slider->getFirstValue(), 7.0);
    EXPECT_DOUBLE_EQ (slider->getSecondValue(), 9.0);
    release (pixelOf (9.0));
}

TEST_F (TwoValueSliderTest, DragMessagesArriveAsynchronouslyAndReportEveryValueThatMoved)
{
    make (TwoValueSlider::Horizontal, 2.0, 5.0);
    int firstCallbacks = 0, secondCallbacks = 0;
    slider->onFirstValueChange = [&] { ++firstCallbacks; };
    slider->onSecondValueChange = [&] { ++secondCallbacks; };

    // The press moves the first value from 2 to 3. The drag-start message arrives at once, while
    // the value message waits for the message loop.
    press (pixelOf (3.0));
    EXPECT_EQ (listener.dragStarts, 1);
    EXPECT_EQ (listener.first, 0); // not yet delivered
    uitest::pumpMessages();
    EXPECT_EQ (listener.first, 1);
    EXPECT_EQ (listener.second, 0);

    // a shift-drag moves both: one message names both values
    drag (pixelOf (4.0), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    // One pumped message reports both values, raising the first count to 2 and the second to 1;
    // the onFirstValueChange and onSecondValueChange callbacks count the same way.
    uitest::pumpMessages();
    EXPECT_EQ (listener.first, 2);
    EXPECT_EQ (listener.second, 1);
    EXPECT_EQ (firstCallbacks, 2);
    EXPECT_EQ (secondCallbacks, 1);
    release (pixelOf (4.0));
    EXPECT_EQ (listener.dragEnds, 1);

    // nudging through a synchronous set reports both at once
    slider->setFirstValue (9.0, juce::sendNotificationSync, true);
    // The first value's move to 9 pushed the second up, and both messages were delivered before
    // setFirstValue returned.
    EXPECT_EQ (listener.first, 3);
    EXPECT_EQ (listener.second, 2);

    // an asynchronous nudge reports each value once
    slider->setSecondValue (1.0, juce::sendNotificationAsync, true);
    // Moving the second value to 1 also pushed the first down. After pumping, each count and each
    // callback count rose by exactly one.
    uitest::pumpMessages();
    EXPECT_EQ (listener.first, 4);
    EXPECT_EQ (listener.second, 3);
    EXPECT_EQ (firstCallbacks, 4);
    EXPECT_EQ (secondCallbacks, 3);
}

TEST_F (TwoValueSliderTest, ChangesOnlyOnReleaseSendOneMessageAtMouseUp)
{
    make (TwoValueSlider::Horizontal, 2.0, 5.0);
    // With notification only on release, drags change the values silently, and mouseUp sends one
    // message for the thumb that was dragged.
    slider->setChangeNotificationOnlyOnRelease (true);
    press (pixelOf (2.0));
    drag (pixelOf (3.0));
    drag (pixelOf (4.0));
    uitest::pumpMessages();
    EXPECT_EQ (listener.first + listener.second, 0);
    EXPECT_DOUBLE_EQ (slider->getFirstValue(), 4.0);
    release (pixelOf (4.0));
    uitest::pumpMessages();
    EXPECT_EQ (listener.first, 1);
    EXPECT_EQ (listener.second, 0);

    // a click that moves nothing still sends one
    press (pixelOf (4.0));
    // A press and release at the same pixel move nothing, yet still send one first-value message.
    release (pixelOf (4.0));
    uitest::pumpMessages();
    EXPECT_EQ (listener.first, 2);
    EXPECT_EQ (listener.second, 0);
}

TEST_F (TwoValueSliderTest, DragWithoutATrackChangesNothing)
{
    // never laid out, and laid out too small for a track: no value may become NaN
    for (int width : { -1, 8 })
    {
        // Width -1 skips setBounds entirely, and width 8 leaves no track once four pixels are
        // taken from each end. In both cases the press and drag must leave both values as set.
        slider = std::make_unique<TwoValueSlider> (TwoValueSlider::Horizontal, TwoValueSlider::NoTextBox);
        slider->setRange (0.0, 10.0);
        slider->setSecondValue (5.0, juce::dontSendNotification);
        slider->setFirstValue (2.0, juce::dontSendNotification);
        if (width >= 0)
            slider->setBounds (0, 0, width, 20);
        slider->mouseDown (mouseAt (*slider, 3.0f, 5.0f));
        slider->mouseDrag (mouseAt (*slider, 6.0f, 5.0f));
        slider->mouseUp (mouseAt (*slider, 6.0f, 5.0f, {}));
        EXPECT_DOUBLE_EQ (slider->getFirstValue(), 2.0) << width;
        EXPECT_DOUBLE_EQ (slider->getSecondValue(), 5.0) << width;
    }
}

TEST_F (TwoValueSliderTest, DoubleClickRestoresBothReturnValues)
{
    struct Case
    {
        double first, second, returnFirst, returnSecond;
    };
    // both directions: return values above and below the current ones
    for (auto c : { Case { 0.0, 1.0, 5.0, 8.0 }, Case { 9.0, 10.0, 1.0, 2.0 }, Case { 4.0, 6.0, 3.0, 7.0 } })
    {
        // The return values lie above, below, or on both sides of the current ones. Both thumbs
        // must reach their targets in every case, even when one target lies beyond the other
        // thumb's current value.
        make (TwoValueSlider::Horizontal, c.first, c.second);
        slider->setDoubleClickReturnValues (true, c.returnFirst, c.returnSecond);
        // Pixel 50 lies on the track. A double-click there reports both values synchronously,
        // inside one drag-start and drag-end pair.
        slider->mouseDoubleClick (event (50.0f, {}));
        EXPECT_DOUBLE_EQ (slider->getFirstValue(), c.returnFirst) << c.first;
        EXPECT_DOUBLE_EQ (slider->getSecondValue(), c.returnSecond) << c.first;
        EXPECT_EQ (listener.first, 1); // synchronous
        EXPECT_EQ (listener.second, 1);
        EXPECT_EQ (listener.dragStarts, 1);
        EXPECT_EQ (listener.dragEnds, 1);
    }

    // a click with the chosen modifiers does the same; without the setting nothing happens
    make (TwoValueSlider::Horizontal, 0.0, 1.0);
    slider->setDoubleClickReturnValues (true, 5.0, 8.0, juce::ModifierKeys::altModifier);
    // An alt-click, matching the modifiers given to setDoubleClickReturnValues, restores the
    // values on the press itself and leaves no thumb being dragged.
    press (50.0f, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    EXPECT_DOUBLE_EQ (slider->getFirstValue(), 5.0);
    EXPECT_DOUBLE_EQ (slider->getSecondValue(), 8.0);
    EXPECT_EQ (slider->getThumbBeingDragged(), -1);

    make (TwoValueSlider::Horizontal, 0.0, 1.0);
    slider->setDoubleClickReturnValues (false, 5.0, 8.0);
    slider->mouseDoubleClick (event (50.0f, {}));
    EXPECT_DOUBLE_EQ (slider->getSecondValue(), 1.0);
}

TEST_F (TwoValueSliderTest, EmptyRangeIgnoresClicksAndPaintsThumbsInTheMiddle)
{
    make (TwoValueSlider::Horizontal, 0.0, 10.0);
    // A range whose start and end are both 5 forces both values to 5. Presses, drags and the popup
    // are then all refused.
    juce::NormalisableRange<double> empty;
    empty.start = empty.end = 5.0;
    slider->setNormalisableRange (empty);
    ASSERT_DOUBLE_EQ (slider->getFirstValue(), 5.0);

    slider->setPopupDisplayEnabled (true, false, nullptr);
    press (20.0f);
    drag (80.0f);
    release (80.0f);
    EXPECT_EQ (listener.dragStarts, 0);
    EXPECT_EQ (slider->getCurrentPopupDisplay(), nullptr);

    uitest::RecordingLook look;
    slider->setLookAndFeel (&look);
    uitest::paintComponent (*slider);
    ASSERT_EQ (look.draws.size(), 1u);
    // With no span to map, both thumbs are painted at 54, the middle of the track from 4 to 104.
    EXPECT_FLOAT_EQ (look.draws[0].firstPos, 54.0f);
    EXPECT_FLOAT_EQ (look.draws[0].secondPos, 54.0f);
    slider->setLookAndFeel (nullptr);
}

TEST_F (TwoValueSliderTest, PaintHandsTheTrackThumbsAndFlagsToTheLook)
{
    uitest::RecordingLook look;
    for (auto style : { TwoValueSlider::Horizontal, TwoValueSlider::Vertical })
    {
        make (style, 2.0, 7.0);
        slider->setThumbsEnabled (true, false);
        slider->setLookAndFeel (&look);
        look.draws.clear();
        uitest::paintComponent (*slider);
        ASSERT_EQ (look.draws.size(), 1u);
        const auto& d = look.draws[0];
        EXPECT_EQ (d.area, slider->getSliderRect());
        // Horizontal positions are 4 + 10 v, giving 24 for 2 and 74 for 7; vertical positions
        // count down from 104, giving 84 and 34.
        EXPECT_FLOAT_EQ (d.firstPos, style == TwoValueSlider::Vertical ? 84.0f : 24.0f);
        EXPECT_FLOAT_EQ (d.secondPos, style == TwoValueSlider::Vertical ? 34.0f : 74.0f);
        EXPECT_TRUE (d.firstEnabled);
        EXPECT_FALSE (d.secondEnabled);
        EXPECT_EQ (d.style, (int) style);
        slider->setLookAndFeel (nullptr);
    }
}

TEST_F (TwoValueSliderTest, NoStyleIsInert)
{
    uitest::RecordingLook look;
    make (TwoValueSlider::NoStyle, 2.0, 7.0);
    slider->setLookAndFeel (&look);
    // NoStyle keeps its slider region from before the resize to 300 × 30, so pixelOf(5.0) is
    // unchanged. It paints nothing, and mouse input neither changes a value nor sends a message.
    const float before = pixelOf (5.0);
    slider->setBounds (0, 0, 300, 30);
    EXPECT_FLOAT_EQ (pixelOf (5.0), before); // the slider region stays as it was

    uitest::paintComponent (*slider);
    EXPECT_TRUE (look.draws.empty());

    slider->mouseDown (mouseAt (*slider, 250.0f, 10.0f));
    slider->mouseDrag (mouseAt (*slider, 290.0f, 10.0f));
    slider->mouseUp (mouseAt (*slider, 290.0f, 10.0f, {}));
    uitest::pumpMessages();
    EXPECT_DOUBLE_EQ (slider->getFirstValue(), 2.0);
    EXPECT_DOUBLE_EQ (slider->getSecondValue(), 7.0);
    EXPECT_EQ (listener.first + listener.second, 0);
    slider->setLookAndFeel (nullptr);
}

TEST_F (TwoValueSliderTest, BubbleShowsNameAndValueOnTwoLines)
{
    juce::Component parent;
    parent.setBounds (0, 0, 600, 400);
    parent.setColour (juce::TooltipWindow::textColourId, juce::Colours::red);

    auto bubbleFor = [&] (const juce::String& name)
    {
        // Each call builds a fresh slider through make(), names it as given, places it inside the
        // parent and presses its first thumb to open the bubble.
        make (TwoValueSlider::Horizontal, 2.0, 5.0);
        slider->setName (name);
        slider->setNumDecimalPlacesToDisplay (1);
        slider->setTopLeftPosition (250, 190);
        parent.addAndMakeVisible (*slider);
        slider->setPopupDisplayEnabled (true, false, &parent);
        press (pixelOf (2.0));
        auto* bubble = slider->getCurrentPopupDisplay();
        // This is an EXPECT rather than an ASSERT, because ASSERT macros return void and cannot be
        // used in a lambda that returns the bubble; the callers assert on the result instead.
        EXPECT_NE (bubble, nullptr);
        return bubble;
    };

    auto* named = bubbleFor ("Cutoff");
    ASSERT_NE (named, nullptr);
    EXPECT_EQ (named->getParentComponent(), &parent);
    EXPECT_TRUE (named->isVisible());
    const int namedHeight = named->getHeight();
    const auto image = uitest::paintComponent (*named);
    // the text takes the tooltip colour found through the slider's parents
    const int redPixels = uitest::countPixels (image, image.getBounds(), [] (juce::Colour c)
                                               { return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60; });
    EXPECT_GT (redPixels, 10);

    // two lines of text: a band of empty rows between two inked bands
    auto rowHasRed = [&] (int y)
    {
        return uitest::countPixels (image, { 0, y, image.getWidth(), 1 },
                                    [] (juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 90; })
             > 0;
    };
    // Counts runs of rows holding red pixels: a red row that follows a row without red starts a
    // new band.
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const bool red = rowHasRed (y);
        if (red && ! inBand)
            ++bands;
        inBand = red;
    }
    // Two bands: the name on one line and the value on the next.
    EXPECT_EQ (bands, 2);

    release (pixelOf (2.0));
    EXPECT_EQ (slider->getCurrentPopupDisplay(), nullptr);

    auto* nameless = bubbleFor ({});
    ASSERT_NE (nameless, nullptr);
    // 2.6 against 1.6 heights of a 15-pixel font
    EXPECT_EQ (namedHeight - nameless->getHeight(), 39 - 24);
    // Moving the mouse out of the slider also closes the bubble, as releasing did for the named
    // one.
    slider->mouseExit (event (0.0f, {}));
    EXPECT_EQ (slider->getCurrentPopupDisplay(), nullptr);
}

TEST_F (TwoValueSliderTest, BubbleLeftOpenByAMissedDragClosesAfterItsTimer)
{
    juce::Component parent;
    parent.setBounds (0, 0, 400, 200);
    make (TwoValueSlider::Horizontal, 2.0, 5.0);
    slider->setTopLeftPosition (100, 90);
    parent.addAndMakeVisible (*slider);
    slider->setPopupDisplayEnabled (true, false, &parent);
    press (pixelOf (2.0));
    ASSERT_NE (slider->getCurrentPopupDisplay(), nullptr);

    // disabled before the release: the bubble waits 200 ms, then goes
    slider->setEnabled (false);
    // The slider is disabled between press and release. The release still ends the drag, but the
    // bubble stays until its 200 ms timer fires, which pumping 400 ms of messages allows.
    release (pixelOf (2.0));
    EXPECT_NE (slider->getCurrentPopupDisplay(), nullptr);
    EXPECT_EQ (listener.dragEnds, 1);
    uitest::pumpMessages (400);
    EXPECT_EQ (slider->getCurrentPopupDisplay(), nullptr);
}

//==============================================================================
TEST_F (TwoValueSliderTest, TextBoxesExistOnlyInTheVST3PlugIn)
{
    {
        uitest::ScopedWrapperType standalone (juce::AudioProcessor::wrapperType_Standalone);
        TwoValueSlider s (TwoValueSlider::Horizontal, TwoValueSlider::TextBoxLeft);
        // The standalone wrapper gets no boxes, even after a look change and a text-box colour
        // change.
        s.sendLookAndFeelChange();
        s.setColour (juce::Slider::textBoxTextColourId, juce::Colours::red);
        EXPECT_EQ (s.getFirstTextBox(), nullptr);
        EXPECT_EQ (s.getSecondTextBox(), nullptr);
        EXPECT_EQ (s.getNumChildComponents(), 0);
    }

    uitest::ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
    TwoValueSlider s (TwoValueSlider::Horizontal, TwoValueSlider::TextBoxLeft);
    s.setTooltip ("Band");
    s.setTextBoxStyle (TwoValueSlider::TextBoxLeft, false, 50, 20);
    s.setBounds (0, 0, 200, 40);
    s.setNumDecimalPlacesToDisplay (1);
    s.setFirstValue (2.0, juce::dontSendNotification);
    // The second box shows 10.0, the top of the default range, because only the first value was
    // set. The boxes take the "left, horizontal" layout bounds for a 200 × 40 slider, and the
    // slider's tooltip is copied to them.
    auto* first = s.getFirstTextBox();
    auto* second = s.getSecondTextBox();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->getText(), "2.0");
    EXPECT_EQ (second->getText(), "10.0");
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (0, 10, 50, 20));
    EXPECT_EQ (second->getBounds(), juce::Rectangle<int> (53, 10, 50, 20));
    EXPECT_EQ (first->getTooltip(), "Band");
    EXPECT_TRUE (first->isEditable());

    // Editability follows both the slider's enabled state and setTextBoxIsEditable.
    s.setEnabled (false);
    EXPECT_FALSE (first->isEditable());
    s.setEnabled (true);
    s.setTextBoxIsEditable (false);
    EXPECT_FALSE (second->isEditable());

    // boxes the owner places keep their bounds
    s.setTextBoxStyle (TwoValueSlider::TextBoxUnplaced, false, 50, 20);
    ASSERT_NE (s.getFirstTextBox(), nullptr);
    s.getFirstTextBox()->setBounds (1, 2, 3, 4);
    s.setSize (210, 40);
    EXPECT_EQ (s.getFirstTextBox()->getBounds(), juce::Rectangle<int> (1, 2, 3, 4));

    s.setTextBoxStyle (TwoValueSlider::NoTextBox, false, 50, 20);
    EXPECT_EQ (s.getFirstTextBox(), nullptr);
    EXPECT_EQ (s.getNumChildComponents(), 0);
}

TEST_F (TwoValueSliderTest, TypedValuesPushTheOtherThumbAndNotifyAtOnce)
{
    uitest::ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
    slider = std::make_unique<TwoValueSlider> (TwoValueSlider::Horizontal, TwoValueSlider::TextBoxLeft);
    // With an interval of 0.5, "+ 8.2 Hz" parses to 8.2 and snaps to 8.0. The first value then
    // pushes the second from 5 up to 8, and both boxes show the suffix.
    slider->setRange (0.0, 10.0, 0.5);
    slider->setNumDecimalPlacesToDisplay (1);
    slider->setTextValueSuffix (" Hz");
    slider->setFirstValue (3.0, juce::dontSendNotification);
    slider->setSecondValue (5.0, juce::dontSendNotification);
    slider->addListener (&listener);
    auto* first = slider->getFirstTextBox();
    auto* second = slider->getSecondTextBox();
    ASSERT_NE (first, nullptr);

    first->setText ("+ 8.2 Hz", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (slider->getFirstValue(), 8.0); // snapped to the interval
    EXPECT_DOUBLE_EQ (slider->getSecondValue(), 8.0);
    EXPECT_EQ (first->getText(), "8.0 Hz");
    EXPECT_EQ (second->getText(), "8.0 Hz");
    EXPECT_EQ (listener.first, 1);
    EXPECT_EQ (listener.second, 1);
    // A typed value is reported synchronously, inside one drag-start and drag-end pair, with one
    // message for each value that moved.
    EXPECT_EQ (listener.dragStarts, 1);
    EXPECT_EQ (listener.dragEnds, 1);

    // Typing 1 into the second box pushes the first value down from 8 to 1.
    second->setText ("1", juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (slider->getFirstValue(), 1.0);
    EXPECT_DOUBLE_EQ (slider->getSecondValue(), 1.0);
    EXPECT_EQ (first->getText(), "1.0 Hz");

    // a text that reads as no number is refused and the box shows the value again
    slider->valueFromTextFunction = [] (const juce::String& t) { return t == "inf" ? INFINITY : NAN; };
    for (auto* text : { "nan", "inf" })
    {
        second->setText (text, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (slider->getSecondValue(), 1.0) << text;
        EXPECT_EQ (second->getText(), "1.0 Hz") << text;
    }
    EXPECT_EQ (listener.dragStarts, 2);
}

//==============================================================================
TEST (TwoValueSliderDeletion, ListenerMayDeleteTheSliderMidNotification)
{
    // Each case deletes the slider from inside one of its own messages; the
    // slider must not touch itself afterwards (the sanitizer build checks).
    struct Deleter : TwoValueSlider::Listener
    {
        void sliderFirstValueChanged (TwoValueSlider*) override { maybeDelete (0); }
        void sliderSecondValueChanged (TwoValueSlider*) override { maybeDelete (1); }
        void sliderDragStarted (TwoValueSlider*) override { maybeDelete (2); }
        void sliderDragEnded (TwoValueSlider*) override { maybeDelete (3); }
        // Deletes the slider on the message whose index matches when: 0 for the first value, 1 for
        // the second, 2 for drag start and 3 for drag end. Each loop pass therefore tests deletion
        // at a different message.
        void maybeDelete (int event)
        {
            if (event == when)
                slider.reset();
        }
        int when = -1;
        std::unique_ptr<TwoValueSlider> slider;
    };

    auto makeSlider = [] (Deleter& d, int when, TwoValueSlider::TextEntryBoxPosition boxes = TwoValueSlider::NoTextBox)
    {
        d.when = when;
        d.slider = std::make_unique<TwoValueSlider> (TwoValueSlider::Horizontal, boxes);
        d.slider->setBounds (0, 0, 108, 20); // the track runs from 4 to 104 (0 .. 10)
        d.slider->setFirstValue (2.0, juce::dontSendNotification);
        d.slider->setSecondValue (5.0, juce::dontSendNotification);
        // Return values of 8 and 9 differ from 2 and 5, so a double-click moves both values and
        // sends every kind of message.
        d.slider->setDoubleClickReturnValues (true, 8.0, 9.0);
        d.slider->addListener (&d);
    };

    for (int when = 0; when < 4; ++when)
    {
        // a synchronous nudge: the second value's message comes first
        Deleter nudge;
        makeSlider (nudge, when);
        // Moving the first value to 8 with a nudge pushes the second from 5 to 8, so both value
        // messages are sent.
        nudge.slider->setFirstValue (8.0, juce::sendNotificationSync, true);

        // a drag with its messages
        Deleter drag;
        makeSlider (drag, when);
        // A raw pointer, because a message may reset drag.slider; every later mouse call checks
        // drag.slider first, so s is used only while the slider is alive.
        auto* s = drag.slider.get();
        // Pixel 24 is value 2, on the first thumb; the drag to 40 moves it to 3.6.
        s->mouseDown (mouseAt (*s, 24.0f, 5.0f));
        if (drag.slider != nullptr)
            s->mouseDrag (mouseAt (*s, 40.0f, 5.0f));
        // Delivers the drag's asynchronous value messages, which may themselves delete the slider.
        uitest::pumpMessages();
        if (drag.slider != nullptr)
            s->mouseUp (mouseAt (*s, 40.0f, 5.0f, {}));

        // a double-click in a drag bracket
        Deleter click;
        makeSlider (click, when);
        s = click.slider.get();
        s->mouseDoubleClick (mouseAt (*s, 24.0f, 5.0f, {}));

        // a typed value in the plug-in's box
        uitest::ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
        // The VST3 wrapper type set just above lasts until the end of this pass, so only this
        // slider gets text boxes.
        Deleter typed;
        makeSlider (typed, when, TwoValueSlider::TextBoxLeft);
        ASSERT_NE (typed.slider->getFirstTextBox(), nullptr);
        typed.slider->getFirstTextBox()->setText ("9", juce::sendNotificationSync);
        // Typing 9 moves the first value past the second and sends all four kinds of message, so
        // the slider must be gone for every value of when.
        EXPECT_EQ (typed.slider, nullptr) << when;
    }
}

//==============================================================================
// Run by desktop_test.sh under a virtual display: with no parent given, the
// value bubble becomes a window of its own.
TEST (TwoValueSliderDesktop, BubbleWithoutAParentIsAWindowOfItsOwn)
{
    if (std::getenv ("SV_DESKTOP_TEST") == nullptr)
        GTEST_SKIP() << "needs a display: runs from desktop_test.sh";

    juce::Component window;
    window.setBounds (100, 100, 400, 200);
    TwoValueSlider slider (TwoValueSlider::Horizontal, TwoValueSlider::NoTextBox);
    slider.setBounds (50, 50, 108, 20);
    // The slider is scaled by 1.5, which the bubble is expected to copy into its own transform.
    slider.setTransform (juce::AffineTransform::scale (1.5f));
    window.addAndMakeVisible (slider);
    window.addToDesktop (0);
    window.setVisible (true);
    uitest::pumpMessages (100);

    // With no parent component given, the bubble becomes a desktop window: temporary, always on
    // top, and ignoring key presses and mouse clicks.
    slider.setPopupDisplayEnabled (true, false, nullptr);
    slider.mouseDown (mouseAt (slider, slider.getPositionOfValue (0.0), 10.0f));
    auto* bubble = slider.getCurrentPopupDisplay();
    ASSERT_NE (bubble, nullptr);
    EXPECT_TRUE (bubble->isOnDesktop());
    EXPECT_EQ (bubble->getParentComponent(), nullptr);
    EXPECT_TRUE (bubble->isVisible());
    EXPECT_TRUE (bubble->isAlwaysOnTop());
    ASSERT_NE (bubble->getPeer(), nullptr);
    const int flags = bubble->getPeer()->getStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowIsTemporary, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowIgnoresKeyPresses, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowIgnoresMouseClicks, 0);
    // scaled like the slider it points at
    EXPECT_FLOAT_EQ (bubble->getTransform().mat00, 1.5f);
    uitest::pumpMessages (100);

    // Releasing the mouse closes the bubble; the window is then taken off the desktop before it is
    // destroyed.
    slider.mouseUp (mouseAt (slider, 10.0f, 10.0f, {}));
    EXPECT_EQ (slider.getCurrentPopupDisplay(), nullptr);
    window.removeFromDesktop();
}

} // namespace two_value_slider_test
} // namespace
