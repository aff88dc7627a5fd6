#pragma once

#include "ui/RTLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace TwoValue
{
// A linear slider with two thumbs on one range: a first (lower) and a second
// (upper) value, the first never above the second. Dragging is absolute; it has
// no rotary, bar, button or velocity modes, no popup menu and no wheel handling.
// It draws and lays itself out through SliderLookAndFeelMethods. In the VST3
// plug-in it shows two value boxes; in the other deliverables it has none.
class TwoValueSlider : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum SliderStyle
    {
        NoStyle = 0,    // inert: paints nothing and ignores drags
        Horizontal = 1, // values grow to the right
        Vertical = 2    // values grow upwards
    };

    enum TextEntryBoxPosition
    {
        NoTextBox = 0,
        TextBoxLeft = 1,
        TextBoxRight = 2,
        TextBoxAbove = 3,
        TextBoxBelow = 4,
        TextBoxUnplaced = 5 // boxes exist, but the owner places them
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sliderFirstValueChanged (TwoValueSlider*) = 0;
        virtual void sliderSecondValueChanged (TwoValueSlider*) = 0;
        virtual void sliderDragStarted (TwoValueSlider*) {}
        virtual void sliderDragEnded (TwoValueSlider*) {}
    };

    // A horizontal slider over 0 .. 10 with the values 0 and 10, value boxes on the left.
    TwoValueSlider();
    TwoValueSlider (SliderStyle, TextEntryBoxPosition);
    ~TwoValueSlider() override;

    //==============================================================================
    void setSliderStyle (SliderStyle);
    SliderStyle getSliderStyle() const noexcept;
    bool isHorizontal() const noexcept;
    bool isVertical() const noexcept;

    void setRange (double newMinimum, double newMaximum, double newInterval = 0.0);
    void setNormalisableRange (juce::NormalisableRange<double>);
    const juce::NormalisableRange<double>& getNormalisableRange() const noexcept;
    double getMinimum() const noexcept;
    double getMaximum() const noexcept;

    // A first value above the second pushes the second up when nudging is allowed;
    // otherwise it stops at the second (and the other way round).
    void setFirstValue (double, juce::NotificationType = juce::sendNotificationAsync, bool allowNudgingOfOtherValues = false);
    void setSecondValue (double, juce::NotificationType = juce::sendNotificationAsync, bool allowNudgingOfOtherValues = false);
    double getFirstValue() const;
    double getSecondValue() const;
    juce::Value& getFirstValueObject() noexcept;
    juce::Value& getSecondValueObject() noexcept;

    void setTextBoxStyle (TextEntryBoxPosition, bool isReadOnly, int textEntryBoxWidth, int textEntryBoxHeight);
    TextEntryBoxPosition getTextBoxPosition() const noexcept;
    int getTextBoxWidth() const noexcept;
    int getTextBoxHeight() const noexcept;
    void setTextBoxIsEditable (bool);
    bool isTextBoxEditable() const noexcept;
    // The value boxes (VST3 plug-in only); null when there are none.
    juce::Label* getFirstTextBox() const noexcept;
    juce::Label* getSecondTextBox() const noexcept;

    void setNumDecimalPlacesToDisplay (int);
    int getNumDecimalPlacesToDisplay() const noexcept;
    void setTextValueSuffix (const juce::String&);
    juce::String getTextValueSuffix() const;

    // Double-click (or a click with the given modifiers) restores these values.
    void setDoubleClickReturnValues (bool isDoubleClickEnabled, double firstValueToReturnTo,
                                     double secondValueToReturnTo, juce::ModifierKeys singleClickModifiers = {});
    void setThumbsEnabled (bool firstThumb, bool secondThumb);
    bool isFirstThumbEnabled() const noexcept;
    bool isSecondThumbEnabled() const noexcept;
    void setChangeNotificationOnlyOnRelease (bool);
    // The value bubble goes into parentComponentToUse, or onto the desktop when that is null.
    void setPopupDisplayEnabled (bool shouldShowOnMouseDrag, bool shouldShowOnMouseHover,
                                 juce::Component* parentComponentToUse);
    juce::Component* getCurrentPopupDisplay() const noexcept;
    void setPopupMenuEnabled (bool);

    void addListener (Listener*);
    void removeListener (Listener*);

    // 1 while the first thumb is dragged, 2 for the second, -1 otherwise.
    int getThumbBeingDragged() const noexcept;
    // Pixel position of a value along the track, in the slider's coordinates.
    float getPositionOfValue (double value) const;
    juce::Rectangle<int> getSliderRect() const noexcept;

    //==============================================================================
    std::function<void()> onFirstValueChange;
    std::function<void()> onSecondValueChange;
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;
    std::function<double (const juce::String&)> valueFromTextFunction;
    std::function<juce::String (double)> textFromValueFunction;
    std::function<double (double)> snapValueFunction;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void modifierKeysChanged (const juce::ModifierKeys&) override;
    void focusOfChildComponentChanged (FocusChangeType) override;
    void resized() override;
    void colourChanged() override;

    virtual void startedDragging();
    virtual void stoppedDragging();
    virtual void valueChanged();
    virtual double getValueFromText (const juce::String&);
    virtual juce::String getTextFromValue (double);
    virtual double proportionOfLengthToValue (double proportion);
    virtual double valueToProportionOfLength (double value);
    // dragMode: 0 not dragging, 1 absolute drag.
    virtual double snapValue (double attemptedValue, int dragMode);

private:
    class Pimpl;
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TwoValueSlider)
};
} // namespace TwoValue
