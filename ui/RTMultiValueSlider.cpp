/*
 * Wraps a framework slider with up to three editable labels and keeps the two in step in both
 * directions. Every slider change closes open editors and rewrites the labels through
 * updateAllLabels. Text typed into a label is parsed and pushed silently into the matching slider
 * value, and then the label is rewritten from the slider. shownBy maps a label index to the slider
 * value it mirrors for the current label count, and sliderValue reads that value. Labels are
 * recreated by createLabels at every look change.
 */
#include "ui/RTMultiValueSlider.h"

#include <cmath>

namespace
{
// Only 2 and 3 get multi-value styles; 1 and every other count fall back to a single-value
// horizontal slider.
juce::Slider::SliderStyle styleForLabelCount (int labelCount)
{
    switch (labelCount)
    {
        case 2: return juce::Slider::TwoValueHorizontal;
        case 3: return juce::Slider::ThreeValueHorizontal;
        default: return juce::Slider::LinearHorizontal;
    }
}
} // namespace

// A negative count is stored as 0, so no label slots are made.
RTMultiValueSlider::RTMultiValueSlider (int labelCount)
    : slider (styleForLabelCount (labelCount), juce::Slider::NoTextBox), numLabels (juce::jmax (0, labelCount))
{
    // Slots start empty; setLabelText skips empty slots until createLabels has filled them.
    labels.resize ((size_t) numLabels);
    addAndMakeVisible (slider);
    slider.addListener (this);
}

RTMultiValueSlider::~RTMultiValueSlider()
{
    labels.clear();
    slider.removeListener (this);
}

RTMultiValueSlider::Shown RTMultiValueSlider::shownBy (int index) const
{
    switch (numLabels)
    {
        case 1: return index == 0 ? Shown::value : Shown::nothing;
        case 2: return index == 0 ? Shown::minimum : index == 1 ? Shown::maximum : Shown::nothing;
        case 3:
            return index == 0   ? Shown::minimum
                   : index == 1 ? Shown::value
                   : index == 2 ? Shown::maximum
                                : Shown::nothing;
        default: return Shown::nothing;
    }
}

double RTMultiValueSlider::sliderValue (Shown shown) const
{
    switch (shown)
    {
        case Shown::minimum: return slider.getMinValue();
        case Shown::maximum: return slider.getMaxValue();
        case Shown::value:
        case Shown::nothing: break;
    }
    return slider.getValue();
}

void RTMultiValueSlider::lookAndFeelChanged()
{
    slider.setLookAndFeel (&getLookAndFeel()); // does nothing when the slider already has it

    // Every slot is emptied first, then createLabels refills each one from the current look.
    for (auto& label : labels)
        label.reset();
    createLabels();
}

void RTMultiValueSlider::createLabels()
{
    // The look may not implement the slider methods; then a plain label is made instead of the
    // look's text box.
    auto* sliderLook = dynamic_cast<juce::Slider::LookAndFeelMethods*> (&getLookAndFeel());

    for (int i = 0; i < numLabels; ++i)
    {
        // The shared pointer takes ownership of the raw label returned by the factory straight
        // away.
        std::shared_ptr<juce::Label> label (sliderLook != nullptr ? sliderLook->createSliderTextBox (slider)
                                                                   : new juce::Label());
        labels[(size_t) i] = label;

        label->setJustificationType (juce::Justification::centred);
        label->setWantsKeyboardFocus (false);
        label->setTooltip (slider.getTooltip());
        // The editor opens on a single click, and moving focus away keeps the typed text rather
        // than discarding it.
        label->setEditable (true, false, false);
        // Captures the index rather than the label, so the callback reads whatever label sits in
        // that slot. It also captures this, so the label's callback must not run after the
        // component is gone.
        label->onTextChange = [this, i] { labelTextEntered (i); };
        addAndMakeVisible (*label);
    }
}

void RTMultiValueSlider::sliderValueChanged (juce::Slider*)
{
    // Open editors are closed and their typed text is discarded, so half-typed text cannot later
    // overwrite the new slider value.
    for (auto& label : labels)
        if (label != nullptr)
            label->hideEditor (true);
    updateAllLabels();
}

void RTMultiValueSlider::updateAllLabels()
{
    // Runs min(numLabels, 3) times. Counts of 4 or more write nothing, because shownBy returns
    // nothing for them.
    for (int kind = 0; kind < juce::jmin (numLabels, 3); ++kind)
        updateLabel (kind);
}

void RTMultiValueSlider::updateLabel (int kind)
{
    // a single label shows the value whatever the kind
    const int index = numLabels == 1 ? 0 : kind;
    const auto shown = shownBy (index);
    if (shown != Shown::nothing)
        setLabelText (index, (float) sliderValue (shown));
}

void RTMultiValueSlider::setLabelText (int index, float value)
{
    if (index < 0 || index >= (int) labels.size() || labels[(size_t) index] == nullptr)
        return;

    // For example, value 0.5 with 2 decimal places and suffix " dB" gives "0.50 dB". The text is
    // set without notification, so onTextChange does not fire and re-enter labelTextEntered.
    const auto text = juce::String ((double) value, slider.getNumDecimalPlacesToDisplay())
                      + slider.getTextValueSuffix();
    labels[(size_t) index]->setText (text, juce::dontSendNotification);
}

void RTMultiValueSlider::labelTextEntered (int index)
{
    const auto shown = shownBy (index);
    if (shown == Shown::nothing || labels[(size_t) index] == nullptr)
        return;

    // a text that reads as no finite float ("nan", "inf", 1e39) leaves the slider
    // as it is; the label then shows the slider's value again
    const float v = (float) labels[(size_t) index]->getText().getDoubleValue();
    // getDoubleValue yields 0 for text with no leading number, so such text sets the value to 0;
    // only non-finite results are refused.
    if (std::isfinite (v))
    {
        switch (shown)
        {
            case Shown::value: slider.setValue (v, juce::dontSendNotification); break;
            // Passing false means the other value is not pushed along by this one.
            case Shown::minimum: slider.setMinValue (v, juce::dontSendNotification, false); break;
            case Shown::maximum: slider.setMaxValue (v, juce::dontSendNotification, false); break;
            case Shown::nothing: break;
        }
    }

    // Runs whether or not a value was set, so refused text is replaced by the value the slider
    // actually holds.
    setLabelText (index, (float) sliderValue (shown));
}
