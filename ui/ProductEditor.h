/*
 * Builds the product's fixed-size window from embedded images and connects each control to the
 * processor it is given. The constructor creates every control first. It then attaches the
 * sliders, knobs and voice switch to the processor's preset if one exists, and only after that
 * creates the slider, meter and knob looks. The preset arrows, save and delete buttons go to the
 * preset box, the bypass button writes the processor's bypass flag and swaps the slider looks, and
 * the meters poll the processor's level fields. The destructor takes every look away from the
 * controls before freeing the looks, and frees the preset box before the label font it points to.
 */
#pragma once

#include "ui/CommonLAF.h"
#include "ui/DisplayLanguage.h"
#include "ui/FactoryPresets.h"
#include "ui/GuiEditor.h"
#include "ui/ParameterControls.h"
#include "ui/PresetHandler.h"
#include "ui/RTMeter.h"
#include "ui/SVGRotator.h"

#include <BinaryData.h>

#include <iostream>
#include <memory>
#include <utility>

// The product's window over any processor with the product's eleven
// parameters, level fields and bypass flag: a fixed 900 x 540 panel with the
// eight macro sliders, the two gain knobs, the voice switch, both level meters,
// the bypass button and the preset box. Message thread only. `Editor` is this
// window over the product's `Processor`.
template <typename ProcessorType>
class ProductEditor : public GuiEditor
{
public:
    using PresetClass = typename ProcessorType::Preset;
    using ParameterSet = typename PresetClass::SetType;
    using PresetBox = PresetHandler<ParameterSet>;

    // The knobs sweep 260 degrees clockwise, from lower left through the top to lower right; JUCE
    // measures these radians clockwise from twelve o'clock.
    static constexpr float knobStartAngle = 4.0142574f; // 230 degrees
    static constexpr float knobEndAngle = 8.552114f;    // 490 degrees

    explicit ProductEditor (ProcessorType& owner);
    ~ProductEditor() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    void attachToPreset() override;
    void saveEditorState (juce::XmlElement& stateRoot) override;
    void loadEditorState (const juce::XmlElement& stateRoot) override;

    void setSlidersActiveLook (bool active);
    static void setButtonImages (const juce::Image& normal, const juce::Image& down, juce::ImageButton& button);
    void addCaptionButton (juce::ImageButton& button, juce::Label& label, const juce::String& caption);

    // The same object as the constructor's owner; the meter lambdas and click handlers dereference
    // it for as long as this editor lives.
    ProcessorType* productProcessor;
    std::unique_ptr<juce::Drawable> background;
    juce::Slider macroSliders[8];
    juce::Slider gainKnobs[2];
    juce::ImageButton genderSwitch;
    std::unique_ptr<SVGRotator> knobLook;
    juce::ImageButton previousButton, nextButton;
    juce::ImageButton saveButton, deleteButton, bypassButton;
    juce::Label saveLabel, deleteLabel, bypassLabel;
    std::unique_ptr<juce::Font> labelFont;
    PresetBoxLAF presetBoxLook;
    // Its look reaches labelFont through a raw pointer, so the destructor frees the box before the
    // font.
    std::unique_ptr<PresetBox> presetBox;
    // Three colours for active sliders and one for every slider while bypassed;
    // setSlidersActiveLook picks among them.
    std::unique_ptr<FilmstripBar> greenBarLook, purpleBarLook, yellowBarLook, offBarLook;
    std::unique_ptr<FilmstripMeter> meterLook;
    RTMeter inputMeter, outputMeter;
    bool isEnglish = true;
    int32_t designWidth = 900;
    int32_t designHeight = 540;

private:
    void genderSwitchClicked();
    void bypassClicked();

    // Expands at compile time into one attachToSlider call for each index from 0 to 7, because get
    // needs a constant index; preset element i drives macroSliders[i].
    template <size_t... Is>
    void attachMacroSliders (PresetClass& preset, std::index_sequence<Is...>)
    {
        (preset.template get<Is>()->attachToSlider (macroSliders[Is], 5, 0.0), ...);
    }

    // A failed decode gives an invalid image rather than throwing.
    static juce::Image editorImage (const char* data, int size)
    {
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    }
};

template <typename ProcessorType>
ProductEditor<ProcessorType>::ProductEditor (ProcessorType& owner)
    : GuiEditor (owner), productProcessor (&owner)
{
    // language
    isEnglish = ! isPortugueseLanguage (getDisplayLanguage());

    // background, behind everything
    background = isEnglish ? juce::Drawable::createFromImageData (BinaryData::BG_EN_svg, BinaryData::BG_EN_svgSize)
                           : juce::Drawable::createFromImageData (BinaryData::BG_PT_svg, BinaryData::BG_PT_svgSize);
    if (background != nullptr)
        addAndMakeVisible (*background);

    // label typeface: the first face of the embedded font collection
    auto typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::MuhFont_ttc, BinaryData::MuhFont_ttcSize);
    std::cout << "can hint " << (typeface != nullptr && typeface->isHinted() ? 1 : 0) << std::endl;
    // Falls back to the default font when the embedded collection yields no typeface; the height
    // and kerning are applied in either case.
    labelFont = std::make_unique<juce::Font> (typeface != nullptr ? juce::Font (typeface) : juce::Font());
    *labelFont = labelFont->withHeight (10.0f).withExtraKerningFactor (0.06f);
    // This pointer is valid only while labelFont lives.
    presetBoxLook.font = labelFont.get();

    // preset box with the factory presets
    presetBox = std::make_unique<PresetBox> (*owner.preset);
    presetBox->setLookAndFeel (&presetBoxLook);
    addFactoryPresets (*presetBox);
    addAndMakeVisible (*presetBox);

    // voice switch
    setButtonImages (editorImage (BinaryData::Switch1_png, BinaryData::Switch1_pngSize),
                     editorImage (BinaryData::Switch2_png, BinaryData::Switch2_pngSize), genderSwitch);
    genderSwitch.setClickingTogglesState (true);
    // Until attachToPreset runs, a click goes through genderSwitchClicked, which writes only when
    // a preset exists; attachToPreset later replaces this handler.
    genderSwitch.onClick = [this] { genderSwitchClicked(); };
    addAndMakeVisible (genderSwitch);

    // preset arrows
    setButtonImages (editorImage (BinaryData::ArrowLeft_png, BinaryData::ArrowLeft_pngSize),
                     editorImage (BinaryData::ArrowLeftSelected_png, BinaryData::ArrowLeftSelected_pngSize),
                     previousButton);
    setButtonImages (editorImage (BinaryData::ArrowRight_png, BinaryData::ArrowRight_pngSize),
                     editorImage (BinaryData::ArrowRightSelected_png, BinaryData::ArrowRightSelected_pngSize),
                     nextButton);
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);

    // caption buttons
    addCaptionButton (saveButton, saveLabel, isEnglish ? "SAVE" : "SALVAR");
    addCaptionButton (deleteButton, deleteLabel, isEnglish ? "DELETE" : "APAGAR");
    addCaptionButton (bypassButton, bypassLabel, "BYPASS");

    // These handlers dereference presetBox, which lives until the destructor body resets it.
    previousButton.onClick = [this] { presetBox->previousPreset(); };
    nextButton.onClick = [this] { presetBox->nextPreset(); };
    saveButton.onClick = [this] { presetBox->savePreset(); };
    deleteButton.onClick = [this] { presetBox->deletePreset(); };

    bypassButton.setClickingTogglesState (true);
    // Starts from the processor's current flag without notification, so onClick does not fire and
    // the flag is not written back.
    bypassButton.setToggleState (owner.bypassed.load (std::memory_order_relaxed), juce::dontSendNotification);
    bypassButton.onClick = [this] { bypassClicked(); };

    // macro sliders
    for (auto& slider : macroSliders)
    {
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 10, 5);
        slider.setNumDecimalPlacesToDisplay (0);
        addAndMakeVisible (slider);
    }

    controlsReady = true;
    // With no preset yet, the controls stay unattached here and attachToPreset has to run later.
    if (owner.hasPreset())
        attachToPreset();

    // slider looks
    greenBarLook = std::make_unique<FilmstripBar> (BinaryData::SliderGreen_png, BinaryData::SliderGreen_pngSize);
    purpleBarLook = std::make_unique<FilmstripBar> (BinaryData::SliderPurple_png, BinaryData::SliderPurple_pngSize);
    yellowBarLook = std::make_unique<FilmstripBar> (BinaryData::SliderYellow_png, BinaryData::SliderYellow_pngSize);
    offBarLook = std::make_unique<FilmstripBar> (BinaryData::SliderOFF_png, BinaryData::SliderOFF_pngSize);
    // Needs all four bar looks, so it must follow their creation; the sliders start in the look
    // that matches the bypass flag, as the bypass button does.
    setSlidersActiveLook (! owner.bypassed.load (std::memory_order_relaxed));

    // meters
    meterLook = std::make_unique<FilmstripMeter>();
    for (auto* meter : { &inputMeter, &outputMeter })
    {
        meter->meterLookAndFeel = meterLook.get();
        meter->minimumValue = -60.0f;
        meter->maximumValue = 9.3f;
        meter->decibels = true;
    }
    // Each meter pulls its value through this lambda, a relaxed load of the processor's level
    // field.
    inputMeter.valueSource = [this] { return productProcessor->inputLevel.load (std::memory_order_relaxed); };
    outputMeter.valueSource = [this] { return productProcessor->outputLevel.load (std::memory_order_relaxed); };
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);

    // gain knobs
    knobLook = std::make_unique<SVGRotator>();
    for (auto& knob : gainKnobs)
    {
        knob.setSliderStyle (juce::Slider::Rotary);
        // true stops the knob at both ends instead of wrapping round.
        knob.setRotaryParameters (knobStartAngle, knobEndAngle, true);
        knob.setLookAndFeel (knobLook.get());
        knob.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_AutoDirection);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setNumDecimalPlacesToDisplay (1);
        addAndMakeVisible (knob);
    }

    setResizable (false, false);
    // Fixed at the design size, which resized lays out in absolute pixels.
    setSize (designWidth, designHeight);
}

template <typename ProcessorType>
ProductEditor<ProcessorType>::~ProductEditor()
{
    // The sliders and knobs are members that outlive this body, so they must drop their looks
    // before the looks are freed below, or they would keep pointers to deleted objects.
    for (auto& slider : macroSliders)
        slider.setLookAndFeel (nullptr);
    for (auto& knob : gainKnobs)
        knob.setLookAndFeel (nullptr);
    inputMeter.meterLookAndFeel = nullptr;
    outputMeter.meterLookAndFeel = nullptr;

    // no parameter change may reach a control from here on
    if (fxProcessor != nullptr)
        fxProcessor->editorClosing();

    // Freed before labelFont because presetBoxLook's font points into it.
    presetBox->setLookAndFeel (nullptr);
    presetBox.reset();
    greenBarLook.reset();
    purpleBarLook.reset();
    yellowBarLook.reset();
    offBarLook.reset();
    knobLook.reset();
    meterLook.reset();
    labelFont.reset();
}

template <typename ProcessorType>
void ProductEditor<ProcessorType>::setButtonImages (const juce::Image& normal, const juce::Image& down, juce::ImageButton& button)
{
    // With no hover image, JUCE's ImageButton shows the normal image while hovered. The images
    // rescale with the button and keep their proportions, and the transparent overlays leave them
    // untinted. The alpha threshold of 0 lets the whole bounds take clicks.
    button.setImages (false, true, true, normal, 1.0f, juce::Colours::transparentBlack, juce::Image(), 1.0f,
                      juce::Colours::transparentBlack, down, 1.0f, juce::Colours::transparentBlack, 0.0f);
}

template <typename ProcessorType>
void ProductEditor<ProcessorType>::addCaptionButton (juce::ImageButton& button, juce::Label& label, const juce::String& caption)
{
    setButtonImages (editorImage (BinaryData::Button_png, BinaryData::Button_pngSize),
                     editorImage (BinaryData::ButtonSelected_png, BinaryData::ButtonSelected_pngSize), button);
    label.setText (caption, juce::dontSendNotification);
    label.setFont (*labelFont);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    // The label lies over its button and is added after it, so it paints on top; letting clicks
    // through keeps the button clickable under the caption.
    label.setInterceptsMouseClicks (false, false);
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (button);
    addAndMakeVisible (label);
}

template <typename ProcessorType>
void ProductEditor<ProcessorType>::resized()
{
    // All positions are absolute pixels in the 900 x 540 design, since the window cannot be
    // resized.
    if (background != nullptr)
        background->setBounds (0, 0, 900, 540);

    for (auto* look : { greenBarLook.get(), purpleBarLook.get(), yellowBarLook.get(), offBarLook.get() })
        if (look != nullptr)
            look->resetScale();
    if (meterLook != nullptr)
        meterLook->resetScale();

    inputMeter.setBounds (118, 198, 17, 255);
    outputMeter.setBounds (787, 198, 17, 255);
    if (presetBox != nullptr)
        presetBox->setBounds (268, 24, 195, 18);
    genderSwitch.setBounds (25, 154, 20, 53);
    previousButton.setBounds (473, 30, 7, 10);
    nextButton.setBounds (489, 30, 7, 10);
    saveButton.setBounds (505, 25, 48, 18);
    // Each caption is 10 high inside an 18-high button, starting at 25 + (18 - 10) / 2 = 29, so it
    // is centred vertically.
    saveLabel.setBounds (505, 29, 48, 10);
    deleteButton.setBounds (558, 25, 48, 18);
    deleteLabel.setBounds (558, 29, 48, 10);
    bypassButton.setBounds (636, 25, 48, 18);
    bypassLabel.setBounds (636, 29, 48, 10);

    // Left edges of the eight macro sliders in index order; all share y 198, width 13 and height
    // 270.
    const int sliderX[] = { 186, 280, 339, 391, 445, 506, 617, 679 };
    for (int i = 0; i < 8; ++i)
        macroSliders[i].setBounds (sliderX[i], 198, 13, 270);

    gainKnobs[0].setBounds (111, 479, 29, 29);
    gainKnobs[1].setBounds (783, 479, 29, 29);
    if (knobLook != nullptr)
        knobLook->fitKnobDrawable();
}

template <typename ProcessorType>
void ProductEditor<ProcessorType>::setSlidersActiveLook (bool active)
{
    for (int i = 0; i < 8; ++i)
    {
        juce::LookAndFeel* look = offBarLook.get();
        if (active)
            look = i == 0 ? greenBarLook.get() : (i <= 2 ? purpleBarLook.get() : yellowBarLook.get());
        // Only a changed look is set, so calling this again with the state already shown changes
        // nothing.
        if (&macroSliders[i].getLookAndFeel() != look)
            macroSliders[i].setLookAndFeel (look);
    }
}

template <typename ProcessorType>
void ProductEditor<ProcessorType>::attachToPreset()
{
    auto& preset = *productProcessor->preset;

    // Preset element 8 is the voice flag; elements 9 and 10 drive the two gain knobs below.
    auto* gender = preset.template get<8>();
    genderSwitch.setClickingTogglesState (true);
    // Replaces the constructor's handler, so from now on a click writes the parameter through
    // setValueFromControl.
    genderSwitch.onClick = [this, gender] { gender->setValueFromControl (genderSwitch.getToggleState()); };
    gender->withParameter (
        [this, gender] (Parameter<bool>& p)
        {
            // Sets the switch without notification, so a change coming from the parameter does not
            // fire onClick and write itself back.
            p.guiCallback = [this] (bool on) { genderSwitch.setToggleState (on, juce::dontSendNotification); };
            p.onGuiChange (gender->value.load (std::memory_order_relaxed));
        },
        [] {});

    attachMacroSliders (preset, std::make_index_sequence<8>());
    preset.template get<9>()->attachToSlider (gainKnobs[0], 6, 1.0);
    preset.template get<10>()->attachToSlider (gainKnobs[1], 6, 1.0);
}

template <typename ProcessorType>
void ProductEditor<ProcessorType>::saveEditorState (juce::XmlElement& stateRoot)
{
    // Only the preset box keeps editor state, and nothing is read or written before it exists.
    if (presetBox != nullptr)
        presetBox->saveState (stateRoot);
}

template <typename ProcessorType>
void ProductEditor<ProcessorType>::loadEditorState (const juce::XmlElement& stateRoot)
{
    if (presetBox != nullptr)
        presetBox->loadState (stateRoot);
}

template <typename ProcessorType>
void ProductEditor<ProcessorType>::genderSwitchClicked()
{
    // Does nothing while the processor has no preset, so the toggle may then differ from any
    // parameter.
    if (productProcessor->hasPreset())
        productProcessor->preset->template get<8>()->setValueFromGui (genderSwitch.getToggleState());
}

template <typename ProcessorType>
void ProductEditor<ProcessorType>::bypassClicked()
{
    // Reads the state after the click has toggled it; on means bypassed, so the sliders switch to
    // the off look.
    const bool on = bypassButton.getToggleState();
    setSlidersActiveLook (! on);
    // A relaxed store carries only this flag's value, with no ordering against other data.
    productProcessor->bypassed.store (on, std::memory_order_relaxed);
}
