/*
 * Tests RTMultiValueSlider, a component that pairs a juce::Slider with one editable label for each
 * shown value: one label for a single value, two for minimum and maximum, three for minimum, value
 * and maximum. The helpers set the slider to a 0 .. 10 range in 0.5 steps, read label texts and
 * slider values back, and type committed text into a label. Each test builds a slider for a label
 * count, gives it a look and feel, and then checks texts, values, notifications or how labels are
 * remade. Each test resets the look and feel to nullptr before the slider is destroyed.
 */
#include "ui/RTMultiValueSlider.h"
#include "ui/UiTestSupport.h"

#include <limits>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace multi_value_slider_test
{

namespace
{
// Holds the three numbers a case sets or expects; which of them matter depends on the label count,
// as in setUp and valuesOf.
struct Values
{
    double minimum, value, maximum;
};

// A slider over 0 .. 10 in steps of 0.5 (one decimal shown), labels made.
void setUp (RTMultiValueSlider& s, juce::LookAndFeel& look, Values v)
{
    // A 0.5 step with the slider's default decimals gives the one-decimal texts the cases expect,
    // such as "5.0".
    s.slider.setRange (0.0, 10.0, 0.5);
    // The label count picks what the slider holds: a two-value range for two labels, range and
    // value for three, and a single value otherwise, including for counts 0, 4 and -2.
    if (s.numLabels == 2)
        s.slider.setMinAndMaxValues (v.minimum, v.maximum, juce::dontSendNotification);
    else if (s.numLabels == 3)
    {
        // The range is set before the value, so with { 2, 5, 8 } the value 5 is placed inside a
        // range that already exists.
        s.slider.setMinAndMaxValues (v.minimum, v.maximum, juce::dontSendNotification);
        s.slider.setValue (v.value, juce::dontSendNotification);
    }
    else
        s.slider.setValue (v.value, juce::dontSendNotification);
    // The look must come before updateAllLabels, because the labels are only made on a look
    // change; updating before it finds no labels to write.
    s.setLookAndFeel (&look);
    s.updateAllLabels();
}

// Returns one text for each label slot, in slot order.
std::vector<juce::String> texts (const RTMultiValueSlider& s)
{
    std::vector<juce::String> out;
    for (auto& label : s.labels)
        out.push_back (label != nullptr ? label->getText() : juce::String ("<none>"));
    return out;
}

// Slots a count does not use read 0.0, which is why the expected tables write 0 there.
Values valuesOf (const RTMultiValueSlider& s)
{
    if (s.numLabels == 1)
        return { 0.0, s.slider.getValue(), 0.0 };
    if (s.numLabels == 2)
        return { s.slider.getMinValue(), 0.0, s.slider.getMaxValue() };
    return { s.slider.getMinValue(), s.slider.getValue(), s.slider.getMaxValue() };
}

// Types into a label as a user does when the edit is committed.
void typeInto (RTMultiValueSlider& s, int index, const juce::String& text)
{
    // The synchronous notification makes the label's change handling run before this returns, so a
    // test can check the slider straight afterwards.
    s.labels[(size_t) index]->setText (text, juce::sendNotificationSync);
}

// Counts Slider::Listener callbacks, to prove that typed values reach no listener.
struct CountingListener : juce::Slider::Listener
{
    void sliderValueChanged (juce::Slider*) override { ++changes; }
    int changes = 0;
};
} // namespace

TEST (RTMultiValueSlider, LabelsShowTheirValues)
{
    struct Case
    {
        int count;
        std::vector<juce::String> shown;
    };
    // The " Hz" suffix set below appears in every text, and the range { 2, 5, 8 } is shown as one,
    // two or three texts in label order.
    const Case cases[] = {
        { 1, { "5.0 Hz" } },
        { 2, { "2.0 Hz", "8.0 Hz" } },
        { 3, { "2.0 Hz", "5.0 Hz", "8.0 Hz" } },
    };
    juce::LookAndFeel_V4 look;
    for (auto& c : cases)
    {
        RTMultiValueSlider s (c.count);
        s.slider.setTextValueSuffix (" Hz");
        s.slider.setTooltip ("Cut-off");
        setUp (s, look, { 2.0, 5.0, 8.0 });
        EXPECT_EQ (texts (s), c.shown) << c.count;

        // Every made label is a visible, centred child of the component, edits on a single click,
        // keeps its edit when focus is lost, and shares the slider's tooltip.
        for (auto& label : s.labels)
        {
            EXPECT_EQ (label->getParentComponent(), &s);
            EXPECT_TRUE (label->isVisible());
            EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred));
            EXPECT_TRUE (label->isEditableOnSingleClick());
            EXPECT_FALSE (label->isEditableOnDoubleClick());
            EXPECT_FALSE (label->doesLossOfFocusDiscardChanges());
            EXPECT_EQ (label->getTooltip(), "Cut-off");
        }
        EXPECT_EQ (&s.slider.getLookAndFeel(), &look);
        s.setLookAndFeel (nullptr);
    }
}

TEST (RTMultiValueSlider, TypedValuesSetTheirSliderValue)
{
    struct Case
    {
        int count, index;
        const char* typed;
        Values expected;
        const char* shown;
    };
    // Typed text is read by its leading number, snapped to the 0.5 step and limited to 0 .. 10:
    // "7.3" gives 7.5 and "12" gives 10. With three labels each value is held between its
    // neighbours, so a minimum of 9 stops at the value 5, and a maximum of "x" (read as 0) is
    // raised to 5.
    const Case cases[] = {
        { 1, 0, "7", { 0, 7, 0 }, "7.0" },
        { 1, 0, "7.3", { 0, 7.5, 0 }, "7.5" },   // snapped to the step
        { 1, 0, "12", { 0, 10, 0 }, "10.0" },    // limited to the range
        { 1, 0, "abc", { 0, 0, 0 }, "0.0" },     // no number reads 0
        { 1, 0, "3.5 Hz", { 0, 3.5, 0 }, "3.5" }, // the leading number counts
        { 2, 0, "1", { 1, 0, 8 }, "1.0" },
        { 2, 1, "9", { 2, 0, 9 }, "9.0" },
        { 2, 0, "9", { 8, 0, 8 }, "8.0" }, // no nudging: the minimum stops at the maximum
        { 3, 0, "9", { 5, 5, 8 }, "5.0" }, // nor at the value
        { 3, 0, "3", { 3, 5, 8 }, "3.0" },
        { 3, 1, "6", { 2, 6, 8 }, "6.0" },
        { 3, 1, "9", { 2, 8, 8 }, "8.0" },
        { 3, 2, "4", { 2, 5, 5 }, "5.0" },
        { 3, 2, "x", { 2, 5, 5 }, "5.0" },
    };
    juce::LookAndFeel_V4 look;
    for (auto& c : cases)
    {
        RTMultiValueSlider s (c.count);
        setUp (s, look, { 2.0, 5.0, 8.0 });
        typeInto (s, c.index, c.typed);

        // Only the fields the count uses are compared against real slider values; the others are
        // the zeros valuesOf returns.
        auto v = valuesOf (s);
        EXPECT_DOUBLE_EQ (v.minimum, c.expected.minimum) << c.count << " " << c.index << " " << c.typed;
        EXPECT_DOUBLE_EQ (v.value, c.expected.value) << c.count << " " << c.index << " " << c.typed;
        EXPECT_DOUBLE_EQ (v.maximum, c.expected.maximum) << c.count << " " << c.index << " " << c.typed;
        EXPECT_EQ (s.labels[(size_t) c.index]->getText(), c.shown) << c.count << " " << c.index << " " << c.typed;
        s.setLookAndFeel (nullptr);
    }
}

TEST (RTMultiValueSlider, NonFiniteTextLeavesTheSliderAlone)
{
    juce::LookAndFeel_V4 look;
    // "nan" and "inf" in either sign, and magnitudes beyond the float range ("1e39") or the double
    // range ("1e400"), must all leave the value at 5.
    for (int count : { 1, 3 })
        for (const char* typed : { "nan", "NaN", "inf", "-inf", "1e39", "-1e39", "1e400" })
        {
            RTMultiValueSlider s (count);
            // the reading does not go through the slider's own text conversion
            s.slider.valueFromTextFunction = [] (const juce::String&) {
                // If typed text went through this function, every case would read NaN, so the test
                // would not separate reading from refusing.
                return std::numeric_limits<double>::quiet_NaN();
            };
            setUp (s, look, { 2.0, 5.0, 8.0 });
            // With three labels, index 1 is the middle value, so the untouched minimum and maximum
            // are checked as well.
            const int index = count == 1 ? 0 : 1;
            typeInto (s, index, typed);

            EXPECT_DOUBLE_EQ (s.slider.getValue(), 5.0) << count << " " << typed;
            EXPECT_TRUE (std::isfinite (s.slider.getValue()));
            EXPECT_EQ (s.labels[(size_t) index]->getText(), "5.0") << count << " " << typed;
            if (count == 3)
            {
                EXPECT_DOUBLE_EQ (s.slider.getMinValue(), 2.0);
                EXPECT_DOUBLE_EQ (s.slider.getMaxValue(), 8.0);
            }

            // A normal edit after the refused one still applies, so a refusal does not leave the
            // label stuck.
            typeInto (s, index, "6");
            EXPECT_DOUBLE_EQ (s.slider.getValue(), 6.0) << count;
            s.setLookAndFeel (nullptr);
        }
}

// Pumping messages before the checks means an asynchronous notification would also have been
// counted, so zero proves none was sent.
TEST (RTMultiValueSlider, TypedValuesNotifyNobody)
{
    juce::LookAndFeel_V4 look;
    RTMultiValueSlider s (1);
    setUp (s, look, { 0.0, 5.0, 0.0 });
    CountingListener other;
    s.slider.addListener (&other);
    int callbacks = 0;
    s.slider.onValueChange = [&] { ++callbacks; };

    typeInto (s, 0, "7");
    uitest::pumpMessages();
    EXPECT_DOUBLE_EQ (s.slider.getValue(), 7.0);
    EXPECT_EQ (other.changes, 0);
    EXPECT_EQ (callbacks, 0);

    s.slider.removeListener (&other);
    s.setLookAndFeel (nullptr);
}

// An open editor holding "3" is overtaken by a slider change sent synchronously; the change must
// close the editor without committing its text and must rewrite all three labels from the slider.
TEST (RTMultiValueSlider, SliderChangeDiscardsAnEditAndRewritesAll)
{
    juce::LookAndFeel_V4 look;
    RTMultiValueSlider s (3);
    setUp (s, look, { 2.0, 5.0, 8.0 });

    // Index 2 is the maximum label of a three-label slider.
    auto& edited = *s.labels[2];
    edited.showEditor();
    ASSERT_TRUE (edited.isBeingEdited());
    edited.getCurrentTextEditor()->setText ("3");

    s.slider.setMinAndMaxValues (1.0, 9.0, juce::dontSendNotification);
    // Only this change notifies; the range change above is silent, yet the rewritten texts show
    // both new ends.
    s.slider.setValue (6.0, juce::sendNotificationSync); // as a drag does
    EXPECT_FALSE (edited.isBeingEdited());
    EXPECT_DOUBLE_EQ (s.slider.getMaxValue(), 9.0); // the edit was not applied
    EXPECT_EQ (texts (s), (std::vector<juce::String> { "1.0", "6.0", "9.0" }));
    s.setLookAndFeel (nullptr);
}

// Each look change throws away the labels and makes new ones that stay empty until the slider next
// changes.
TEST (RTMultiValueSlider, LookChangeMakesNewEmptyLabels)
{
    juce::LookAndFeel_V4 first;
    juce::LookAndFeel_V2 second;
    RTMultiValueSlider s (2);

    // no labels before the first look change, and a slider change then is harmless
    EXPECT_EQ (texts (s), (std::vector<juce::String> { "<none>", "<none>" }));
    // With the labels still unmade, a notified slider change and a full update must both pass
    // without writing anything.
    s.slider.setMinAndMaxValues (1.0, 2.0, juce::sendNotificationSync);
    s.updateAllLabels();

    setUp (s, first, { 2.0, 5.0, 8.0 });
    EXPECT_EQ (texts (s), (std::vector<juce::String> { "2.0", "8.0" }));
    const auto* old = s.labels[0].get();

    s.setLookAndFeel (&second);
    EXPECT_EQ (texts (s), (std::vector<juce::String> { "", "" }));
    EXPECT_EQ (&s.slider.getLookAndFeel(), &second);
    // The old labels are gone from the children, not kept alongside the new ones.
    EXPECT_EQ (s.getNumChildComponents(), 3); // the slider and two new labels
    EXPECT_NE (s.labels[0].get(), old);

    // A notified slider change fills the new labels, so they are hooked to the slider's updates
    // just like the first ones.
    s.slider.setMaxValue (9.0, juce::sendNotificationSync);
    EXPECT_EQ (texts (s), (std::vector<juce::String> { "2.0", "9.0" }));
    s.setLookAndFeel (nullptr);
}

// For counts other than 1, 2 and 3, jmax(0, count) labels are still made, but nothing ever writes
// to them or reads from them into the slider.
TEST (RTMultiValueSlider, OtherCountsWriteNothing)
{
    juce::LookAndFeel_V4 look;
    for (int count : { 0, 4, -2 })
    {
        RTMultiValueSlider s (count);
        setUp (s, look, { 2.0, 5.0, 8.0 });
        EXPECT_EQ ((int) s.labels.size(), juce::jmax (0, count));
        for (auto& label : s.labels)
        {
            ASSERT_NE (label, nullptr);
            EXPECT_TRUE (label->getText().isEmpty());
        }
        if (count == 4)
        {
            // The fourth label has no value of its own, so typing there leaves the slider's value
            // at 5.
            typeInto (s, 3, "7");
            EXPECT_DOUBLE_EQ (s.slider.getValue(), 5.0);
            s.slider.setValue (6.0, juce::sendNotificationSync);
            EXPECT_EQ (s.labels[0]->getText(), "");
        }
        s.setLookAndFeel (nullptr);
    }
}

} // namespace multi_value_slider_test
} // namespace
