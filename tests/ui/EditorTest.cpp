/*
 * Drives the product editor through the fixture, which opens and closes it around a test
 * processor. The tests check its child order and bounds, captions by language, the bypass switch,
 * two-way parameter binding (including from another thread), meters, factory and user presets,
 * saved state and the painted panel. Changes that travel through the message loop are followed by
 * pumpMessages before anything is checked. Each open replaces any earlier editor. The home folder
 * is a temporary one, so preset files written here land in a temporary folder.
 */
#include "ui/EditorTestSupport.h"

#include <BinaryData.h>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace editor_test
{

using namespace uitest;

// The window is fixed at 900 by 540. Its children must be added in exactly this order, because
// child index also sets paint and hit-test order.
TEST_F (EditorFixture, ChildrenInOrderWithTheirBounds)
{
    auto& e = open();
    EXPECT_EQ (e.getWidth(), 900);
    EXPECT_EQ (e.getHeight(), 540);
    EXPECT_FALSE (e.isResizable());

    std::vector<juce::Component*> expected { e.background.get(), e.presetBox.get(), &e.genderSwitch,
                                             &e.previousButton, &e.nextButton, &e.saveButton, &e.saveLabel,
                                             &e.deleteButton, &e.deleteLabel, &e.bypassButton, &e.bypassLabel };
    for (auto& s : e.macroSliders)
        expected.push_back (&s);
    expected.push_back (&e.inputMeter);
    expected.push_back (&e.outputMeter);
    expected.push_back (&e.gainKnobs[0]);
    expected.push_back (&e.gainKnobs[1]);

    // The count is asserted first so the index loop cannot read past the children when one is
    // missing.
    ASSERT_EQ (e.getNumChildComponents(), (int) expected.size());
    for (int i = 0; i < (int) expected.size(); ++i)
        EXPECT_EQ (e.getChildComponent (i), expected[(size_t) i]) << "child " << i;

    using R = juce::Rectangle<int>;
    const std::pair<juce::Component*, R> bounds[] = {
        { &e.inputMeter, R (118, 198, 17, 255) },   { &e.outputMeter, R (787, 198, 17, 255) },
        { e.presetBox.get(), R (268, 24, 195, 18) }, { &e.genderSwitch, R (25, 154, 20, 53) },
        { &e.previousButton, R (473, 30, 7, 10) },   { &e.nextButton, R (489, 30, 7, 10) },
        { &e.saveButton, R (505, 25, 48, 18) },      { &e.saveLabel, R (505, 29, 48, 10) },
        { &e.deleteButton, R (558, 25, 48, 18) },    { &e.deleteLabel, R (558, 29, 48, 10) },
        { &e.bypassButton, R (636, 25, 48, 18) },    { &e.bypassLabel, R (636, 29, 48, 10) },
        { &e.gainKnobs[0], R (111, 479, 29, 29) },   { &e.gainKnobs[1], R (783, 479, 29, 29) },
    };
    for (auto& [component, r] : bounds)
        EXPECT_EQ (component->getBounds(), r);
    // All eight macro sliders share y 198 and a size of 13 by 270; only their x positions differ.
    const int sliderX[] = { 186, 280, 339, 391, 445, 506, 617, 679 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (e.macroSliders[i].getBounds(), R (sliderX[i], 198, 13, 270));

    // Both flags start true, so the check only passes if the call really clears them. The save
    // label lies over the save button and lets its clicks through.
    bool self = true, children = true;
    e.saveLabel.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

// Portuguese locales give Portuguese captions, and every other language falls back to English;
// BYPASS is the same in both.
TEST_F (EditorFixture, CaptionsFollowTheLanguage)
{
    struct Case
    {
        const char* lang;
        bool english;
        const char *save, *del;
    };
    const Case cases[] = { { "pt_BR.UTF-8", false, "SALVAR", "APAGAR" }, { "pt_PT.UTF-8", false, "SALVAR", "APAGAR" },
                           { "en_US.UTF-8", true, "SAVE", "DELETE" },    { "es_ES.UTF-8", true, "SAVE", "DELETE" } };
    // Keeps the first background painted in each language so the two can be compared after the
    // loop.
    juce::Image firstEnglish, firstPortuguese;
    for (auto& c : cases)
    {
        ScopedEnv language ("LANGUAGE", nullptr), all ("LC_ALL", nullptr), messages ("LC_MESSAGES", nullptr),
            lang ("LANG", c.lang);
        auto& e = open();
        EXPECT_EQ (e.isEnglish, c.english) << c.lang;
        EXPECT_EQ (e.saveLabel.getText(), c.save);
        EXPECT_EQ (e.deleteLabel.getText(), c.del);
        EXPECT_EQ (e.bypassLabel.getText(), "BYPASS");
        auto picture = paintComponent (*e.background);
        auto& first = c.english ? firstEnglish : firstPortuguese;
        if (! first.isValid())
            first = picture;
        close();
    }
    // the two backgrounds differ (their lettering)
    int differing = 0;
    // Compares rows 100 to 199 across the full width; more than 200 differing pixels shows that
    // each language has its own background.
    for (int y = 100; y < 200; ++y)
        for (int x = 0; x < 900; ++x)
            if (firstEnglish.getPixelAt (x, y) != firstPortuguese.getPixelAt (x, y))
                ++differing;
    EXPECT_GT (differing, 200);
}

// A bypass flag set on the processor before opening must show at once: the button starts on and
// every slider uses the off look.
TEST_F (EditorFixture, BypassButtonSwapsLooksAndSetsTheProcessor)
{
    processor->bypassed.store (true);
    auto& e = open();
    EXPECT_TRUE (e.bypassButton.getToggleState());
    for (auto& s : e.macroSliders)
        EXPECT_EQ (&s.getLookAndFeel(), e.offBarLook.get());

    // The click goes through the message loop, so pumpMessages must run before the flag and looks
    // are read. When not bypassed, slider 0 is green, 1 and 2 are purple, and 3 to 7 are yellow.
    e.bypassButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE (e.bypassButton.getToggleState());
    EXPECT_FALSE (processor->bypassed.load());
    EXPECT_EQ (&e.macroSliders[0].getLookAndFeel(), e.greenBarLook.get());
    EXPECT_EQ (&e.macroSliders[1].getLookAndFeel(), e.purpleBarLook.get());
    EXPECT_EQ (&e.macroSliders[2].getLookAndFeel(), e.purpleBarLook.get());
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ (&e.macroSliders[i].getLookAndFeel(), e.yellowBarLook.get());

    e.bypassButton.triggerClick();
    pumpMessages();
    EXPECT_TRUE (processor->bypassed.load());
    EXPECT_EQ (&e.macroSliders[4].getLookAndFeel(), e.offBarLook.get());
}

TEST_F (EditorFixture, ControlsFollowParametersBothWays)
{
    auto& e = open();
    auto& preset = *processor->preset;

    // editor to parameter, with a host notification
    e.macroSliders[3].setValue (0.8, juce::sendNotificationSync);
    // The slider writes the parameter straight away, and the fixture's host listener records the
    // same value for index 3.
    EXPECT_FLOAT_EQ (preset.get<3>()->value.load(), 0.8f);
    EXPECT_FLOAT_EQ (hostSeen (3), 0.8f);

    // host to control (message thread: at once)
    preset.get<6>()->setValue (0.25f);
    EXPECT_DOUBLE_EQ (e.macroSliders[6].getValue(), 0.25);
    preset.get<9>()->setValue (0.75f); // +10 dB
    // The knob maps normalised 0..1 linearly onto -20..+20 dB, so 0.75 gives +10 and 0.25 gives
    // -10.
    EXPECT_DOUBLE_EQ (e.gainKnobs[0].getValue(), 10.0);

    // from another thread the change arrives through the message loop
    std::thread ([&] { preset.get<10>()->setValue (0.25f); }).join();
    pumpMessages();
    EXPECT_DOUBLE_EQ (e.gainKnobs[1].getValue(), -10.0);

    // gain knobs: whole decibels from -20 to +20, double-click back to 0 dB
    EXPECT_DOUBLE_EQ (e.gainKnobs[0].getInterval(), 1.0);
    EXPECT_DOUBLE_EQ (e.gainKnobs[0].getMinimum(), -20.0);
    EXPECT_DOUBLE_EQ (e.gainKnobs[0].getMaximum(), 20.0);
    EXPECT_TRUE (e.gainKnobs[0].isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (e.gainKnobs[0].getDoubleClickReturnValue(), 0.0);
    EXPECT_FALSE (e.macroSliders[0].isDoubleClickReturnEnabled());
    EXPECT_EQ (e.gainKnobs[0].getNumDecimalPlacesToDisplay(), 1);
    EXPECT_EQ (e.macroSliders[0].getNumDecimalPlacesToDisplay(), 0);
    EXPECT_FLOAT_EQ (e.gainKnobs[0].getRotaryParameters().startAngleRadians, 4.0142574f);
    EXPECT_FLOAT_EQ (e.gainKnobs[0].getRotaryParameters().endAngleRadians, 8.552114f);

    // voice switch: a click toggles Gender, a host change moves the switch
    e.genderSwitch.triggerClick();
    pumpMessages();
    // The switch click sets the Gender parameter (index 8) to true, which the host sees as 1.
    EXPECT_TRUE (preset.get<8>()->value.load());
    EXPECT_FLOAT_EQ (hostSeen (8), 1.0f);
    // A host change on the message thread moves the switch at once, with no pump needed.
    preset.get<8>()->setValue (0.0f);
    EXPECT_FALSE (e.genderSwitch.getToggleState());
}

// After a second prepare at a new rate and block size, every control must still be bound to its
// parameter in both directions.
TEST_F (EditorFixture, RebuildKeepsEveryControlBound)
{
    auto& e = open();
    // Two input and two output channels are declared before the first prepare.
    processor->setPlayConfigDetails (2, 2, 44100.0, 256);
    processor->prepareToPlay (44100.0, 256);
    processor->prepareToPlay (48000.0, 512); // rebuilds the chain
    pumpMessages();

    auto& preset = *processor->preset;
    preset.get<1>()->setValue (0.6f);
    // The expected value is the float 0.6f widened to double, which matches what the parameter
    // stores.
    EXPECT_DOUBLE_EQ (e.macroSliders[1].getValue(), 0.6f);
    e.macroSliders[5].setValue (0.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (preset.get<5>()->value.load(), 0.3f);
    preset.get<8>()->setValue (1.0f);
    EXPECT_TRUE (e.genderSwitch.getToggleState());
}

// After close, parameter changes from the message thread and from a worker thread must not reach
// the deleted editor. The SafePointer going null shows that the slider really was destroyed.
TEST_F (EditorFixture, ClosedEditorIsNeverTouched)
{
    auto& e = open();
    juce::Component::SafePointer<juce::Component> slider (&e.macroSliders[0]);
    close();
    auto& preset = *processor->preset;
    preset.get<0>()->setValue (0.9f);
    std::thread ([&] { preset.get<0>()->setValue (0.1f); }).join();
    pumpMessages();
    EXPECT_EQ (slider.getComponent(), nullptr);
}

// An input level of 1 and an output level of about -30 dB map to frames 87 and 43 of a 101-frame
// meter strip once each meter polls.
TEST_F (EditorFixture, MetersShowTheProcessorLevels)
{
    auto& e = open();
    processor->inputLevel.store (1.0f);
    processor->outputLevel.store (0.0316228f);
    e.inputMeter.poll();
    e.outputMeter.poll();
    EXPECT_EQ (FilmstripMeter::frameForProportion (101, e.inputMeter.getProportion()), 87);
    EXPECT_EQ (FilmstripMeter::frameForProportion (101, e.outputMeter.getProportion()), 43);
    EXPECT_EQ (e.inputMeter.meterLookAndFeel, e.meterLook.get());
}

// The preset box holds at least 19 items, with INIT first and Sertanejo Male at index 18.
TEST_F (EditorFixture, FactoryPresetsThroughThePreset)
{
    auto& e = open();
    auto& preset = *processor->preset;
    auto& box = *e.presetBox;
    ASSERT_GE (box.getNumItems(), 19);
    EXPECT_EQ (box.getItemText (0), "INIT");
    EXPECT_EQ (box.getItemText (18), "Sertanejo Male");

    // Gains set before loading a factory preset must still hold after it loads.
    preset.get<9>()->setValueFromGui (-3.0f);
    preset.get<10>()->setValueFromGui (4.0f);
    box.setSelectedId (7, juce::sendNotificationAsync); // Full Power
    pumpMessages();
    EXPECT_FLOAT_EQ (preset.get<0>()->value.load(), 1.0f);
    // The Full Power preset leaves macros 1 to 7 at zero.
    for (int i = 1; i < 8; ++i)
        EXPECT_FLOAT_EQ (e.macroSliders[i].getValue(), 0.0) << i;
    EXPECT_FALSE (preset.get<8>()->value.load());
    EXPECT_FLOAT_EQ (preset.get<9>()->value.load(), -3.0f);
    EXPECT_FLOAT_EQ (preset.get<10>()->value.load(), 4.0f);
    EXPECT_EQ (preset.getName(), "Full Power");
    EXPECT_FALSE (preset.bypassed.load());

    // Loading this preset sets the preset's own bypass flag and Gender, which also moves the
    // switch.
    box.setSelectedId (18, juce::sendNotificationAsync); // Sertanejo Female: bypass "192"
    pumpMessages();
    EXPECT_TRUE (preset.bypassed.load());
    EXPECT_TRUE (preset.get<8>()->value.load());
    EXPECT_TRUE (e.genderSwitch.getToggleState());
    EXPECT_FALSE (processor->bypassed.load()); // the processor's own switch stays
    EXPECT_NEAR (preset.get<0>()->value.load(), 0.79f, 1e-6f);
}

// Saving writes Mine.preset into the preset folder. Its element holds the name and macro values
// but neither gain.
TEST_F (EditorFixture, PresetFilesLeaveTheGainsOut)
{
    auto& e = open();
    auto& preset = *processor->preset;
    preset.get<0>()->setValueFromGui (0.42f);
    preset.get<9>()->setValueFromGui (-7.0f);

    // The name typed into the box becomes the file name when save is clicked.
    typeInto (*e.presetBox, "Mine");
    e.saveButton.triggerClick();
    pumpMessages();
    auto file = presetFolder().getChildFile ("Mine.preset");
    ASSERT_TRUE (file.existsAsFile());
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    auto* element = xml->getChildByName ("SilkVarnish");
    ASSERT_NE (element, nullptr);
    EXPECT_FALSE (element->hasAttribute ("Input_Gain"));
    EXPECT_FALSE (element->hasAttribute ("Output_Gain"));
    EXPECT_EQ (element->getStringAttribute ("name"), "Mine");
    // Power is written as the double expansion of the float 0.42f, which is why the text is not
    // simply "0.42".
    EXPECT_EQ (element->getStringAttribute ("Power"), "0.4199999868869781");

    // load it back with other gains: they stay
    preset.get<0>()->setValueFromGui (0.0f);
    preset.get<9>()->setValueFromGui (5.0f);
    // Loading by name brings back Power but keeps the gain set just before it, 5 dB, rather than
    // the -7 that was set at save time.
    e.presetBox->selectPreset ("Mine");
    EXPECT_NEAR (preset.get<0>()->value.load(), 0.42f, 1e-7f);
    EXPECT_FLOAT_EQ (preset.get<9>()->value.load(), 5.0f);
    EXPECT_DOUBLE_EQ (e.macroSliders[0].getValue(), (double) 0.42f);
}

// While the editor is open, the saved state has two children, the second a PresetHandler with the
// folder path and the current preset name. After close, that child is gone.
TEST_F (EditorFixture, StateCarriesThePresetBoxOnlyWhileOpen)
{
    auto& e = open();
    e.presetBox->currentName = "Rap";
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_EQ (xml->getNumChildElements(), 2);
    auto* handler = xml->getChildElement (1);
    EXPECT_TRUE (handler->hasTagName ("PresetHandler"));
    EXPECT_EQ (handler->getStringAttribute ("PresetFolder"), presetFolder().getFullPathName());
    EXPECT_EQ (handler->getChildByName ("Preset")->getStringAttribute ("Name"), "Rap");

    // restoring it into an open editor restores the current name
    e.presetBox->currentName = "Other";
    processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (e.presetBox->currentName, "Rap");

    close();
    processor->getStateInformation (block);
    xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("PresetHandler"), nullptr);
}

// Paints the whole editor on white in each language, saves a screenshot named by language, and
// checks that the panel, the slider fills and the captions were drawn.
TEST_F (EditorFixture, PaintedPanelShowsItsControls)
{
    for (auto* lang : { "en_US.UTF-8", "pt_BR.UTF-8" })
    {
        ScopedEnv language ("LANGUAGE", nullptr), all ("LC_ALL", nullptr), messages ("LC_MESSAGES", nullptr),
            l ("LANG", lang);
        auto& e = open();
        // A nonzero input level is polled once so the meter shows in the screenshot.
        processor->inputLevel.store (0.3f);
        e.inputMeter.poll();
        auto image = paintComponent (e, juce::Colours::white);
        saveImage (image, juce::String ("editor-headless-") + (e.isEnglish ? "en" : "pt") + ".png");
        expectPanelDrawn (image);
        close();
    }
}

} // namespace editor_test
} // namespace
