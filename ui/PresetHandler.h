/*
 * Builds the preset combo box. Factory entries come first with ids 1 to N, then a separator and
 * the folder's file presets with ids N+1 onwards. Selecting or typing a name reaches valueChanged,
 * which calls selectPreset. That loads either the parsed factory XML or a file read through
 * loadXmlFile into the processor's Preset. Saving writes the Preset's XML to
 * "<folder>/<name>.preset". currentName tracks the loaded preset. Errors replace the box text with
 * "Err: ..." and are not taken as names. saveState and loadState carry the folder and current name
 * in the host state.
 */
#pragma once

#include "ui/PresetFiles.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Scope of the preset box's entry types.
class PresetHandlerBase
{
public:
    // The virtual destructor lets the OwnedArray of options delete PresetDefault entries through
    // the base type.
    struct PresetOption
    {
        PresetOption() = default;
        explicit PresetOption (const juce::String& optionName) : name (optionName) {}
        virtual ~PresetOption() = default;

        juce::String name;
    };

    // One factory preset: its name and its text, parsed once.
    struct PresetDefault : PresetOption
    {
        PresetDefault (const juce::String& presetName, const char* xmlText);

        // Null when the text was missing or did not parse; valid mirrors this.
        std::unique_ptr<juce::XmlElement> xml;
        bool valid = false;
    };
};

// Look of the preset box: the framework's dark scheme with the editor's label font.
class PresetBoxLAF : public juce::LookAndFeel_V4
{
public:
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    // The look never deletes this, so whatever it points to must stay alive while boxes use the
    // look.
    juce::Font* font = nullptr;
};

// The editor's editable drop-down list of presets: the factory presets, then the
// ".preset" files of the preset folder. Message thread only.
template <typename ParameterSet>
class PresetHandler : public PresetHandlerBase, public juce::ComboBox
{
public:
    using PresetClass = typename ParameterSet::Preset;

    // Keeps a pointer to the processor's Preset, which must outlive the box.
    explicit PresetHandler (PresetClass& processorPreset) : juce::ComboBox (juce::String()), preset (&processorPreset)
    {
        setEditableText (true);
        getSelectedIdAsValue() = 0; // a number from the start, so the first text set is no change of selection
        // Starts from the default folder, created if missing; loadState or the folder chooser may
        // replace it later.
        presetFolder = defaultPresetFolder().getFullPathName();
        setTextWhenNoChoicesAvailable ("No presets found.");
        // factoryPresets is still empty here, so file presets first get ids from 1;
        // refreshSelection renumbers them once factory presets are added.
        scanPresetFolder();

        if (presetName().isNotEmpty())
        {
            currentName = presetName();
            setText (currentName, juce::dontSendNotification);
        }
    }

    ~PresetHandler() override = default;

    virtual void choosePresetFolder()
    {
        // The chooser is kept as a member because launchAsync returns at once and the chooser must
        // live until its callback runs.
        chooser = std::make_unique<juce::FileChooser> ("Select Preset folder.", juce::File (presetFolder), "");
        // The SafePointer becomes null if the box is deleted before the user answers, so the
        // callback then does nothing.
        juce::Component::SafePointer<PresetHandler> safeThis (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safeThis] (const juce::FileChooser& fc)
                              {
                                  if (safeThis == nullptr)
                                      return;
                                  auto chosen = fc.getResults();
                                  // a cancelled chooser returns nothing: the folder stays
                                  if (! chosen.isEmpty() && chosen.getFirst().isDirectory())
                                      safeThis->changeFolder (chosen.getFirst().getFullPathName());
                              });
    }

    virtual void previousPreset() { stepPreset (-1); }
    virtual void nextPreset() { stepPreset (+1); }

    virtual void savePreset()
    {
        // The typed text is cleaned first, so "My/Preset" is saved as "MyPreset".
        const auto name = sanitisePresetName (getText());
        if (name.isEmpty())
        {
            showError ("Enter a Name!");
            return;
        }
        // A factory name is never written as a file: the save does nothing and shows no error.
        if (findDefault (name) >= 0)
            return;

        if (! writePresetFile (presetFile (name), name))
        {
            showError ("Could not save the preset.");
            return;
        }

        // The check ignores letter case. A name already listed is overwritten on disk with no new
        // item. A new name gets the next id: with 19 factory presets and 2 file presets, it
        // becomes id 22.
        if (! filePresets.contains (name, true))
        {
            if (filePresets.isEmpty())
                addSeparator();
            filePresets.add (name);
            addItem (name, factoryPresets.size() + filePresets.size());
        }
    }

    virtual void deletePreset()
    {
        const auto name = sanitisePresetName (getText());
        if (name.isEmpty() || findDefault (name) >= 0)
            return;

        const auto file = presetFile (name);
        // An invalid file, a directory, or a failed delete is an error; a name whose file is
        // already gone is only removed from the list.
        if (file == juce::File() || (file.exists() && (file.isDirectory() || ! file.deleteFile())))
        {
            showError ("Could not delete the preset.");
            return;
        }
        removeCurrentFromList();
    }

    virtual void saveState (juce::XmlElement& root)
    {
        // Written as <PresetHandler PresetFolder="..."><Preset Name="..."/></PresetHandler> under
        // the given root.
        auto* element = root.createNewChildElement ("PresetHandler");
        element->setAttribute ("PresetFolder", presetFolder);
        element->createNewChildElement ("Preset")->setAttribute ("Name", currentName);
    }

    virtual void loadState (const juce::XmlElement& root)
    {
        auto* element = root.getChildByName ("PresetHandler");
        if (element == nullptr)
            return;

        // the state may come from anyone's project: only an existing local folder is taken
        if (element->hasAttribute ("PresetFolder"))
        {
            const auto folder = element->getStringAttribute ("PresetFolder");
            if (isUsablePresetFolder (folder))
                presetFolder = juce::File (folder).getFullPathName();
        }
        // The list is rescanned even when the folder is unchanged, so files added since then are
        // picked up.
        filePresets.clear();
        scanPresetFolder();

        // Only currentName is restored; no preset is loaded and the box text is left alone here.
        if (auto* presetElement = element->getChildByName ("Preset"))
            currentName = presetElement->getStringAttribute ("Name");
    }

    virtual void addDefaultPreset (const juce::String& name, const char* xmlText)
    {
        // The array takes ownership. A duplicate name is added as well, and findDefault then finds
        // the first one.
        factoryPresets.add (new PresetDefault (name, xmlText));
    }

    virtual void refreshSelection()
    {
        // The rebuild renumbers the list: factory presets take ids 1 to N and file presets move
        // after them.
        rebuildItems();
        if (presetName().isNotEmpty())
        {
            currentName = presetName();
            setText (currentName, juce::dontSendNotification);
        }
    }

    // A subclass returning true makes a switch between listed file presets first save the current
    // one.
    virtual bool autosavesOnSwitch() { return false; }

    void valueChanged (juce::Value&) override
    {
        // Empty text and texts starting with "Err:" are not treated as preset names.
        const auto text = getText().trim();
        if (text.isEmpty() || text.startsWith ("Err:"))
            return;
        selectPreset (text);
    }

    void selectPreset (const juce::String& requested)
    {
        auto name = sanitisePresetName (requested);
        // Asking for the name already loaded does nothing.
        if (name.isEmpty() || name == currentName)
            return;

        const int factoryIndex = findDefault (name);
        if (factoryIndex >= 0)
        {
            loadDefaultPreset (factoryIndex);
        }
        else if (! filePresets.contains (name))
        {
            if (! loadPresetFile (name))
                name = {};
        }
        else
        {
            // Only when the subclass allows it, and a name is current, is the old preset saved
            // under its own name before the new one loads.
            if (currentName.isNotEmpty() && autosavesOnSwitch())
                writePresetFile (presetFile (currentName), currentName);
            if (! loadPresetFile (name))
                name = {};
        }
        currentName = name;
    }

    bool loadPresetFile (const juce::String& name)
    {
        PresetLoadStatus status = PresetLoadStatus::fileNotFound;
        auto root = loadXmlFile (presetFile (name), status);
        if (status == PresetLoadStatus::ok && root != nullptr)
        {
            preset->loadFromXml (*root);
            preset->setName (name);
            return true;
        }
        // A failed file removes the selected entry from the list and puts the message in the box
        // text.
        removeCurrentFromList();
        showError (loadErrorMessage (status));
        return false;
    }

    bool loadDefaultPreset (int index)
    {
        // An index out of range gives null from the OwnedArray; that case, or a failed parse,
        // returns false without touching the Preset.
        auto* entry = dynamic_cast<PresetDefault*> (factoryPresets[index]);
        if (entry == nullptr || ! entry->valid)
            return false;
        preset->loadFromXml (*entry->xml);
        preset->setName (entry->name);
        return true;
    }

    // Writes the current values under the given name; the Preset takes the
    // name only once the file is written.
    bool writePresetFile (const juce::File& file, const juce::String& name)
    {
        if (file == juce::File() || file.isDirectory())
            return false;

        juce::XmlElement root ("PresetHandler");
        preset->saveToXml (root);
        // The last child is taken as the element saveToXml just added, and it receives the name.
        if (auto* element = root.getChildElement (root.getNumChildElements() - 1))
            element->setAttribute ("name", name);

        if (! root.writeTo (file))
            return false;
        preset->setName (name);
        return true;
    }

    // The file of a preset name inside the preset folder; an invalid File when
    // the folder is not absolute or the name could not name a file.
    juce::File presetFile (const juce::String& name) const
    {
        // The name must already be clean: "a/b" gives an invalid File, so callers sanitise first.
        if (! juce::File::isAbsolutePath (presetFolder) || name.isEmpty() || sanitisePresetName (name) != name)
            return {};
        return juce::File (presetFolder).getChildFile (name + ".preset");
    }

    int findDefault (const juce::String& name) const
    {
        // The match is exact and case-sensitive; the result is -1 when no factory preset has the
        // name.
        for (int i = 0; i < factoryPresets.size(); ++i)
            if (factoryPresets[i]->name == name)
                return i;
        return -1;
    }

    void rebuildItems()
    {
        // The old id is reselected after the rebuild; ids shift when the list has changed.
        const int selected = getSelectedId();
        clear (juce::sendNotificationAsync);

        for (int i = 0; i < factoryPresets.size(); ++i)
            if (factoryPresets[i]->name.isNotEmpty())
                addItem (factoryPresets[i]->name, i + 1);

        if (factoryPresets.size() > 0 && ! filePresets.isEmpty())
            addSeparator();

        // Ids continue after the factory ones: with 19 factory presets, the first file preset gets
        // id 20.
        int id = factoryPresets.size();
        for (auto& name : filePresets)
            if (name.isNotEmpty())
                addItem (name, ++id);

        if (selected > 0)
            setSelectedId (selected, juce::dontSendNotification);
    }

    void scanPresetFolder()
    {
        // A relative folder path becomes the invalid File, so nothing is scanned.
        const juce::File folder (juce::File::isAbsolutePath (presetFolder) ? presetFolder : juce::String());
        if (folder != juce::File() && folder.isDirectory())
        {
            for (auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
            {
                if (! file.hasFileExtension (".preset") || file.isHidden())
                    continue;

                const auto baseName = file.getFileNameWithoutExtension();
                const auto name = sanitisePresetName (baseName);
                if (name.isEmpty())
                    continue;

                // For example, "  Lead. .preset" has the base name "  Lead. ", which cleans to
                // "Lead". The file is renamed to "Lead.preset" unless that file already exists,
                // and "Lead" is listed either way.
                if (name != baseName)
                {
                    // never replace another preset: rename only onto a free name
                    const auto target = folder.getChildFile (name + ".preset");
                    if (! target.exists())
                        file.moveFileTo (target);
                }
                filePresets.add (name);
            }
        }
        rebuildItems();
    }

    void removeCurrentFromList()
    {
        const int id = getSelectedId();
        if (id <= 0)
            return;
        const auto text = getText();
        if (text.isEmpty())
            return;

        filePresets.removeString (text);
        rebuildItems();

        // Selection moves to the item before the removed one, or to the first item. Deleting id 21
        // selects 20, which is still the entry just before it.
        if (id > 1)
            setSelectedId (id - 1, juce::dontSendNotification);
        else if (getNumItems() > 0)
            setSelectedId (1, juce::dontSendNotification);
    }

    // The error text replaces the box text without a notification, and starts with "Err:" so
    // valueChanged skips it.
    void showError (const juce::String& message) { setText ("Err: " + message, juce::dontSendNotification); }

    PresetClass* preset;
    juce::String currentName;
    juce::StringArray filePresets;
    juce::OwnedArray<PresetHandlerBase::PresetOption> factoryPresets;
    juce::String presetFolder;

private:
    juce::String presetName() const { return preset->getName(); }

    void changeFolder (const juce::String& folder)
    {
        // The chosen folder is used as given and rescanned; it reaches the host state only through
        // saveState.
        presetFolder = folder;
        filePresets.clear();
        scanPresetFolder();
    }

    void stepPreset (int direction)
    {
        const int count = getNumItems();
        if (count <= 0)
            return;

        // Stepping wraps around. With 21 items, next from 21 goes to 1, and previous from 1, or
        // from no selection (id 0), goes to 21.
        int id = getSelectedId() + direction;
        if (id > count)
            id = 1;
        if (id < 1)
            id = count;
        // The text changes at once. The async notification may reach valueChanged later, and by
        // then currentName already holds the name, so selectPreset returns early.
        setSelectedId (id, juce::sendNotificationAsync);

        const auto name = getText();
        const int factoryIndex = findDefault (name);
        // The preset is loaded here directly rather than through the notification.
        const bool loaded = factoryIndex >= 0 ? loadDefaultPreset (factoryIndex) : loadPresetFile (name);
        if (loaded)
            currentName = name;
    }

    std::unique_ptr<juce::FileChooser> chooser;
};
