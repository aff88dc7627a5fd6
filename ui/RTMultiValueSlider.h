#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// A framework slider whose one, two or three values show in editable labels:
// with one label its value; with two its minimum and maximum; with three its
// minimum, value and maximum. Typing into a label sets that value without
// notifying anyone; every change of the slider rewrites the labels.
//
// The labels are made by the look's slider text-box factory at each look
// change, and stay empty until the slider's value next changes. Where the
// slider and the labels sit is up to the owner.
class RTMultiValueSlider : public juce::Component, public juce::Slider::Listener
{
public:
    // One, two or three labels over a horizontal slider with as many values;
    // other counts give labels that nothing writes.
    explicit RTMultiValueSlider (int labelCount);
    ~RTMultiValueSlider() override;

    void lookAndFeelChanged() override;
    void sliderValueChanged (juce::Slider*) override;

    void createLabels();
    void updateAllLabels();
    void updateLabel (int kind);
    void setLabelText (int index, float value);
    void labelTextEntered (int index);

    juce::Slider slider;
    std::vector<std::shared_ptr<juce::Label>> labels;
    int numLabels = 0;

private:
    enum class Shown
    {
        nothing,
        value,
        minimum,
        maximum
    };
    // Which slider value label `index` shows and sets.
    Shown shownBy (int index) const;
    double sliderValue (Shown) const;
};
