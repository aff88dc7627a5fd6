#include "ui/EditorTestSupport.h"

#include <cstdlib>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace screenshot_test
{

namespace
{
// Reads the binary PPM (P6, 8 bits) that the window probe writes.
juce::Image readPpm (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return {};
    juce::MemoryInputStream in (data, false);
    auto token = [&in]
    {
        juce::String t;
        while (! in.isExhausted())
        {
            const char c = in.readByte();
            if (juce::CharacterFunctions::isWhitespace (c))
            {
                if (t.isNotEmpty())
                    break;
                continue;
            }
            t += juce::String::charToString (c);
        }
        return t;
    };
    if (token() != "P6")
        return {};
    const int w = token().getIntValue(), h = token().getIntValue(), max = token().getIntValue();
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192 || max != 255 || in.getNumBytesRemaining() < (juce::int64) w * h * 3)
        return {};
    juce::Image image (juce::Image::RGB, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto r = (juce::uint8) in.readByte(), g = (juce::uint8) in.readByte(), b = (juce::uint8) in.readByte();
            image.setPixelAt (x, y, juce::Colour (r, g, b));
        }
    return image;
}
} // namespace

// Run by the screenshot test under a virtual display: the standalone program's
// window, as the window probe captured it, is saved as PNG and must show the panel.
TEST (EditorScreenshot, StandaloneWindowShowsThePanel)
{
    const char* folderPath = std::getenv ("SV_SCREENSHOT_DIR");
    if (folderPath == nullptr)
        GTEST_SKIP() << "runs from the screenshot test only";

    const juce::File folder (folderPath);
    for (auto* lang : { "en", "pt" })
    {
        auto image = readPpm (folder.getChildFile (juce::String ("editor-") + lang + ".ppm"));
        ASSERT_TRUE (image.isValid()) << "no picture of the window (" << lang << ")";
        ASSERT_GE (image.getWidth(), 900);
        ASSERT_GE (image.getHeight(), 540);

        auto png = folder.getChildFile (juce::String ("editor-") + lang + ".png");
        png.deleteFile();
        {
            juce::FileOutputStream out (png);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }

        // the editor fills the bottom of the window, below any notice bar of the standalone wrapper
        uitest::EditorFixture::expectPanelDrawn (image, { image.getWidth() - 900, image.getHeight() - 540 });
    }
}

} // namespace screenshot_test
} // namespace
