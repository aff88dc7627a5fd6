#pragma once

#include "processor/TestProcessor.h"
#include "ui/ProductEditor.h"
#include "ui/UiTestSupport.h"

#include <array>
#include <thread>

namespace uitest
{
// A processor with the product's eleven parameters, levels and bypass flag
// over a small test chain, showing the product's window.
struct EditorTestProcessor : TestProcessor
{
    juce::AudioProcessorEditor* createEditor() override { return new ProductEditor<EditorTestProcessor> (*this); }
};

using TestEditor = ProductEditor<EditorTestProcessor>;

// A processor and its editor (created the way a wrapper does), with a home of
// its own so the preset folder lands in a temporary folder.
class EditorFixture : public ::testing::Test, private juce::AudioProcessorListener
{
protected:
    void SetUp() override
    {
        home = juce::File::createTempFile ("svhome");
        home.createDirectory();
        homeEnv = std::make_unique<ScopedEnv> ("HOME", home.getFullPathName().toRawUTF8());
        for (auto& v : seen)
            v.store (-1.0f);
        processor = std::make_unique<EditorTestProcessor>();
        processor->addListener (this);
    }

    void TearDown() override
    {
        close();
        processor->removeListener (this);
        processor.reset();
        pumpMessages (5);
        homeEnv.reset();
        home.deleteRecursively();
    }

    TestEditor& open()
    {
        close();
        editor.reset (dynamic_cast<TestEditor*> (processor->createEditorIfNeeded()));
        EXPECT_NE (editor, nullptr);
        pumpMessages(); // what the window posts while it opens arrives before the first user action
        return *editor;
    }

    void close()
    {
        editor.reset();
        pumpMessages (5);
    }

    float hostSeen (int index) const { return seen[(size_t) index].load(); }

    juce::File presetFolder() const { return home.getChildFile (".config/Orsel Vantrip/SilkVarnish/Presets"); }

    static void saveImage (const juce::Image& image, const juce::String& name)
    {
        auto folder = juce::File (SV_BINARY_DIR).getChildFile ("screenshots");
        folder.createDirectory();
        auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

public:
    // The panel is dark, its sliders show their coloured strips, its captions are light.
    static void expectPanelDrawn (const juce::Image& image, juce::Point<int> origin = {})
    {
        auto at = [&] (int x, int y, int w, int h) { return juce::Rectangle<int> (x, y, w, h) + origin; };
        const int total = 900 * 540;
        const int dark = countPixels (image, at (0, 0, 900, 540),
                                      [] (juce::Colour c) { return c.getBrightness() < 0.2f; });
        EXPECT_GT (dark, total / 2) << "the panel is not dark";

        auto sliderFill = [&] (int x) // the lower half of a slider at its default value is filled
        {
            return countPixels (image, at (x, 420, 13, 40),
                                [] (juce::Colour c) { return c.getSaturation() > 0.35f && c.getBrightness() > 0.4f; });
        };
        for (int x : { 186, 280, 339, 391, 445, 506, 617, 679 })
            EXPECT_GT (sliderFill (x), 40) << "slider at " << x;

        const int light = countPixels (image, at (0, 170, 900, 25),
                                       [] (juce::Colour c) { return c.getBrightness() > 0.7f; });
        EXPECT_GT (light, 300) << "captions missing";
        const int buttonText = countPixels (image, at (505, 29, 48, 10),
                                            [] (juce::Colour c) { return c.getBrightness() > 0.8f; });
        EXPECT_GT (buttonText, 10) << "button caption missing";
    }

protected:
    juce::File home;
    std::unique_ptr<ScopedEnv> homeEnv;
    std::unique_ptr<EditorTestProcessor> processor;
    std::unique_ptr<TestEditor> editor;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (index >= 0 && index < (int) seen.size())
            seen[(size_t) index].store (value);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::array<std::atomic<float>, 11> seen;
};
} // namespace uitest
