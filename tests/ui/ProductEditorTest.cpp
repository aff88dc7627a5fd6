#include "processor/Processor.h"
#include "ui/Editor.h"
#include "ui/EditorTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace product_editor_test
{

using namespace uitest;

namespace
{
// The product's processor and the window it creates for a wrapper.
class ProductWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File::createTempFile ("svhome");
        home.createDirectory();
        homeEnv = std::make_unique<ScopedEnv> ("HOME", home.getFullPathName().toRawUTF8());
        processor = std::make_unique<Processor>();
        processor->setPlayConfigDetails (2, 2, 48000.0, 256);
        processor->prepareToPlay (48000.0, 256);
    }

    void TearDown() override
    {
        editor.reset();
        pumpMessages (5);
        processor.reset();
        pumpMessages (5);
        homeEnv.reset();
        home.deleteRecursively();
    }

    juce::File home;
    std::unique_ptr<ScopedEnv> homeEnv;
    std::unique_ptr<Processor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST_F (ProductWindow, ProcessorOpensTheProductEditor)
{
    editor.reset (processor->createEditorIfNeeded());
    auto* e = dynamic_cast<Editor*> (editor.get());
    ASSERT_NE (e, nullptr);
    pumpMessages();
    EXPECT_EQ (e->getWidth(), 900);
    EXPECT_EQ (e->getHeight(), 540);
    EXPECT_TRUE (e->controlsReady);
    EditorFixture::expectPanelDrawn (paintComponent (*e, juce::Colours::white));

    // a factory preset moves the controls through the product's parameters
    e->presetBox->setSelectedId (7, juce::sendNotificationAsync); // Full Power
    pumpMessages();
    EXPECT_DOUBLE_EQ (e->macroSliders[0].getValue(), 1.0);
    EXPECT_DOUBLE_EQ (e->macroSliders[4].getValue(), 0.0);

    // a sample-rate change rebuilds the chain; the controls stay bound
    processor->prepareToPlay (44100.0, 256);
    pumpMessages();
    e->macroSliders[2].setValue (0.7, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor->preset->get<2>()->value.load(), 0.7f);
    processor->preset->get<4>()->setValue (0.4f);
    EXPECT_DOUBLE_EQ (e->macroSliders[4].getValue(), (double) 0.4f);

    // audio through the processor reaches the meters
    juce::AudioBuffer<float> buffer (2, 256);
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, std::sin ((float) i * 0.1f)), buffer.setSample (1, i, std::sin ((float) i * 0.1f));
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    e->inputMeter.poll();
    EXPECT_GT (e->inputMeter.currentValue, -10.0f);
}

} // namespace product_editor_test
} // namespace
