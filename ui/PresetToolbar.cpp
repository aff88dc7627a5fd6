#include "ui/PresetToolbar.h"

namespace
{
struct ButtonText
{
    const char* text;
    const char* tooltip;
};

constexpr ButtonText buttonTexts[] = {
    { "...", "Select Preset Folder" }, { "<", "Previous" }, { ">", "Next" }, { "Save", "Save" }, { "Del", "Delete" },
};
constexpr int numButtonTexts = (int) (sizeof (buttonTexts) / sizeof (buttonTexts[0]));
} // namespace

PresetToolbar::PresetToolbar (std::unique_ptr<juce::Component> middle, int numButtons,
                              std::function<void (int)> onButtonClicked)
    : middleComponent (std::move (middle)), buttonCount (juce::jmax (0, numButtons))
{
    if (middleComponent != nullptr)
        addAndMakeVisible (*middleComponent);

    // a virtual call from a constructor reaches this class's own table
    for (int i = 0; i < buttonCount; ++i)
    {
        auto button = PresetToolbar::createButton (i);
        if (button != nullptr)
        {
            button->onClick = [onButtonClicked, i] {
                if (onButtonClicked)
                    onButtonClicked (i);
            };
            addAndMakeVisible (*button);
        }
        buttons.push_back (std::move (button));
    }
}

PresetToolbar::~PresetToolbar()
{
    // in index order, each button lets go of its look before it is deleted
    for (auto& button : buttons)
    {
        if (button != nullptr)
            button->setLookAndFeel (nullptr);
        button.reset();
    }
    buttons.clear();
    middleComponent.reset();
}

std::unique_ptr<juce::TextButton> PresetToolbar::createButton (int index)
{
    if (index < 0 || index >= numButtonTexts)
        return {};
    return std::make_unique<juce::TextButton> (buttonTexts[index].text, buttonTexts[index].tooltip);
}

void PresetToolbar::resized()
{
    const int h = getHeight();
    const int unit = getWidth() / (buttonCount + 5);

    // buttons 0 and 1 at the left, the middle over five units, the others after it
    for (int i = 0; i < (int) buttons.size(); ++i)
        if (auto* button = buttons[(size_t) i].get())
            button->setBounds ((i < 2 ? i : i + 5) * unit, 0, unit, h);

    if (middleComponent != nullptr)
        middleComponent->setBounds (2 * unit, 0, 5 * unit, h);
}
