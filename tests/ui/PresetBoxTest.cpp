/*
 * Tests PresetHandler, a combo box that lists factory presets and then the ".preset" files of a
 * folder, loads the chosen entry into a parameter set, and saves, deletes, renames and remembers
 * presets. The fixture points HOME at a temporary directory, so the default preset folder is
 * created inside it. It writes preset files there and opens a box over a TestSet::Preset that
 * counts its loads. Tests drive the box through item IDs (factory entries 1 to 19, files from 20),
 * previous and next, save and delete and state XML, then check the list, the folder and any "Err:
 * " text the box shows. sanitisePresetName is tested on its own.
 */
#include "ui/FactoryPresets.h"
#include "ui/PresetHandler.h"
#include "ui/UiTestSupport.h"

// This file's own names, apart from the other files of its test program.
namespace
{
namespace preset_box_test
{

namespace
{
// A parameter set with the preset-file form of the product's, reduced to what
// the box relies on: name, Power, Input_Gain (never stored in files) and bypass.
struct TestSet
{
    // Stands in for the parameter set the box loads into and saves from; it counts a load only
    // when its element is present.
    struct Preset
    {
        void setName (const juce::String& n) { name = n; }
        juce::String getName() const { return name; }

        void saveToXml (juce::XmlElement& parent)
        {
            // Power and bypass are written, but inputGain never is, so a saved file cannot carry
            // it.
            auto* e = parent.createNewChildElement ("SilkVarnish");
            e->setAttribute ("name", name);
            e->setAttribute ("Power", (double) power);
            e->setAttribute ("bypass", bypassed ? 1 : 0);
        }

        void loadFromXml (const juce::XmlElement& parent)
        {
            auto* e = parent.getChildByName ("SilkVarnish");
            // A document without the element changes nothing and is not counted as a load.
            if (e == nullptr)
                return;
            ++loads;
            if (e->hasAttribute ("name"))
                name = e->getStringAttribute ("name");
            // A missing Power reads 0.15, the same as a fresh set.
            power = (float) e->getDoubleAttribute ("Power", 0.15);
            // A missing bypass reads 0, so the set is not bypassed.
            bypassed = e->getIntAttribute ("bypass") != 0;
        }

        juce::String name;
        float power = 0.15f;
        float inputGain = 0.0f;
        bool bypassed = false;
        int loads = 0;
    };
};

using Box = PresetHandler<TestSet>;

class PresetBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A unique temporary HOME for each test keeps the default preset folder away from the real
        // one, and ScopedEnv puts the old HOME back when it is reset.
        home = juce::File::createTempFile ("svhome");
        home.createDirectory();
        homeEnv = std::make_unique<uitest::ScopedEnv> ("HOME", home.getFullPathName().toRawUTF8());
        // The path the box is expected to use as its default folder under HOME.
        folder = home.getChildFile (".config/Orsel Vantrip/SilkVarnish/Presets");
    }

    void TearDown() override
    {
        // The box is destroyed and queued messages are drained while HOME and the folder still
        // exist; only then is HOME restored and the directory removed.
        box.reset();
        uitest::pumpMessages (5);
        homeEnv.reset();
        home.deleteRecursively();
    }

    void writeFile (const juce::String& fileName, const juce::String& text)
    {
        folder.createDirectory();
        // The folder is made on demand, so files can be written before the box itself creates it.
        ASSERT_TRUE (folder.getChildFile (fileName).replaceWithText (text));
    }

    // The name attribute inside the file may differ from the file name, which lets a test tell
    // which of the two the box uses.
    static juce::String presetText (const juce::String& name, float power)
    {
        return "<?xml version=\"1.0\"?>\n<PresetHandler><SilkVarnish name=\"" + name + "\" Power=\""
               + juce::String (power) + "\" bypass=\"0\"/></PresetHandler>\n";
    }

    // The box is built over the fixture's preset, so a test reads loads and values straight from
    // that member.
    Box& open (bool withFactory = true)
    {
        box = std::make_unique<Box> (preset);
        if (withFactory)
            addFactoryPresets (*box);
        return *box;
    }

    juce::StringArray items() const
    {
        juce::StringArray names;
        for (int i = 0; i < box->getNumItems(); ++i)
            names.add (box->getItemText (i));
        return names;
    }

    juce::File home, folder;
    std::unique_ptr<uitest::ScopedEnv> homeEnv;
    TestSet::Preset preset;
    std::unique_ptr<Box> box;
};
} // namespace

// Only visible ".preset" files directly inside the folder are listed: the dot file, the ".txt"
// file and the file in a subfolder are left out. This gives 19 factory entries with IDs 1 to 19
// and then "Mine" with ID 20.
TEST_F (PresetBox, FactoryPresetsFirstThenFiles)
{
    writeFile ("Mine.preset", presetText ("Mine", 0.5f));
    writeFile (".Hidden.preset", presetText ("Hidden", 0.5f));
    writeFile ("Other.txt", "x");
    folder.getChildFile ("Sub").createDirectory();
    folder.getChildFile ("Sub/Deep.preset").replaceWithText (presetText ("Deep", 0.5f));

    auto& b = open();
    EXPECT_TRUE (folder.isDirectory()); // the default folder exists now
    EXPECT_EQ (b.presetFolder, folder.getFullPathName());
    auto names = items();
    ASSERT_EQ (names.size(), 20);
    for (int i = 0; i < 19; ++i)
    {
        EXPECT_EQ (names[i], juce::String (factoryPresetTexts()[(size_t) i].name));
        EXPECT_EQ (b.getItemId (i), i + 1);
    }
    EXPECT_EQ (names[19], "Mine");
    EXPECT_EQ (b.getItemId (19), 20);
    EXPECT_EQ (b.getItemText (0), "INIT");
    EXPECT_EQ (b.getItemText (18), "Sertanejo Male");
}

// Each factory text parses to a valid entry whose element has 13 attributes and a name attribute
// equal to the entry name.
TEST_F (PresetBox, EveryFactoryTextParses)
{
    auto& b = open();
    ASSERT_EQ (b.factoryPresets.size(), 19);
    for (auto* option : b.factoryPresets)
    {
        auto* entry = dynamic_cast<PresetHandlerBase::PresetDefault*> (option);
        ASSERT_NE (entry, nullptr);
        EXPECT_TRUE (entry->valid) << entry->name;
        auto* element = entry->xml->getChildByName ("SilkVarnish");
        ASSERT_NE (element, nullptr);
        EXPECT_EQ (element->getStringAttribute ("name"), entry->name);
        EXPECT_EQ (element->getNumAttributes(), 13);
    }
}

// An asynchronous selection loads only once the messages are pumped; picking the ID that is
// already chosen loads nothing more.
TEST_F (PresetBox, PickingLoadsOnceAndErrorsAreNeverLoaded)
{
    writeFile ("Mine.preset", presetText ("Inside", 0.5f));
    auto& b = open();

    b.setSelectedId (20, juce::sendNotificationAsync);
    uitest::pumpMessages();
    EXPECT_EQ (preset.loads, 1);
    EXPECT_FLOAT_EQ (preset.power, 0.5f);
    EXPECT_EQ (preset.name, "Mine"); // the list name, not the file's attribute
    EXPECT_EQ (b.currentName, "Mine");

    b.setSelectedId (20, juce::sendNotificationAsync); // the same again
    uitest::pumpMessages();
    EXPECT_EQ (preset.loads, 1);

    b.setSelectedId (7, juce::sendNotificationAsync); // Full Power
    uitest::pumpMessages();
    EXPECT_EQ (preset.loads, 2);
    EXPECT_FLOAT_EQ (preset.power, 1.0f);
    EXPECT_EQ (preset.name, "Full Power");

    // Once an error text stands in the box, a value change does not load anything.
    b.showError ("Bad XML.");
    b.valueChanged (b.getSelectedIdAsValue());
    EXPECT_EQ (preset.loads, 2);
}

// Previous and next wrap between ID 1 and the last ID, 20 here, and load at once: the power is
// already right before any pumping.
TEST_F (PresetBox, PreviousAndNextWrap)
{
    writeFile ("Last.preset", presetText ("Last", 0.25f));
    auto& b = open();
    b.setSelectedId (1, juce::dontSendNotification);
    b.currentName = "INIT";

    b.previousPreset(); // from INIT to the last entry
    EXPECT_EQ (b.getText(), "Last");
    EXPECT_EQ (b.currentName, "Last");
    EXPECT_FLOAT_EQ (preset.power, 0.25f);
    const int loads = preset.loads;

    b.nextPreset(); // and back round to INIT
    EXPECT_EQ (b.getText(), "INIT");
    EXPECT_FLOAT_EQ (preset.power, 0.0f);
    // Pumping delivers the selection change, which must not load the same entry a second time.
    uitest::pumpMessages();
    EXPECT_EQ (preset.loads, loads + 1); // the selection change loads nothing more

    // After an error, next starts from the first entry and previous from the last.
    b.showError ("x");
    b.nextPreset();
    EXPECT_EQ (b.getSelectedId(), 1);
    b.showError ("x");
    b.previousPreset();
    EXPECT_EQ (b.getSelectedId(), 20);
}

// A file that goes missing after the scan is reported and dropped from the list, while a file that
// is not XML is reported but kept on disk.
TEST_F (PresetBox, MissingOrBrokenFilesShowErrors)
{
    writeFile ("Gone.preset", presetText ("Gone", 0.3f));
    writeFile ("Broken.preset", "this is not xml");
    auto& b = open();
    ASSERT_EQ (b.getNumItems(), 21);
    folder.getChildFile ("Gone.preset").deleteFile();

    // filePresets index 0 is ID 20, so a file's ID is its index plus 20.
    const int goneId = b.filePresets.indexOf ("Gone") + 20;
    b.setSelectedId (goneId - 1, juce::dontSendNotification);
    // Next moves onto the deleted file, so the error comes from loading it.
    b.nextPreset();
    EXPECT_EQ (b.getText(), "Err: File not found.");
    EXPECT_FALSE (b.filePresets.contains ("Gone"));
    EXPECT_EQ (preset.loads, 0);
    uitest::pumpMessages();

    b.setSelectedId (b.filePresets.indexOf ("Broken") + 20, juce::dontSendNotification);
    b.currentName = {};
    b.selectPreset ("Broken");
    EXPECT_EQ (b.getText(), "Err: Bad XML.");
    EXPECT_TRUE (folder.getChildFile ("Broken.preset").existsAsFile());
    EXPECT_EQ (b.currentName, "");
}

// A file that declares DTD entities is reported as bad XML, a file with 100000 spaces of padding
// as too large, and a directory named like a preset as a directory; none of them is loaded.
TEST_F (PresetBox, CraftedFilesAreRefused)
{
    writeFile ("Entity.preset",
               "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
               "<PresetHandler><SilkVarnish name=\"&b;\" Power=\"0.9\"/></PresetHandler>");
    writeFile ("Huge.preset", "<PresetHandler>" + juce::String::repeatedString (" ", 100000) + "</PresetHandler>");
    auto& b = open();

    b.selectPreset ("Entity");
    EXPECT_EQ (b.getText(), "Err: Bad XML.");
    b.selectPreset ("Huge");
    EXPECT_EQ (b.getText(), "Err: File too large.");
    EXPECT_EQ (preset.loads, 0);

    folder.getChildFile ("Dir.preset").createDirectory();
    b.selectPreset ("Dir");
    EXPECT_EQ (b.getText(), "Err: Preset is a directory.");
}

// Saving sanitises the box text ("My: Take?" becomes "My Take"), writes the file with CRLF line
// ends, lists it once with the next ID and names the set, without selecting it.
TEST_F (PresetBox, SaveWritesListsOnceAndNeverOverFactoryNames)
{
    auto& b = open();
    preset.power = 0.75f;
    preset.inputGain = -6.0f;

    b.setText ("My: Take?", juce::dontSendNotification);
    b.savePreset();
    auto file = folder.getChildFile ("My Take.preset");
    ASSERT_TRUE (file.existsAsFile());
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PresetHandler"));
    EXPECT_EQ (xml->getChildByName ("SilkVarnish")->getStringAttribute ("name"), "My Take");
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
    EXPECT_EQ (items().size(), 20);
    EXPECT_EQ (b.getItemText (19), "My Take");
    EXPECT_EQ (b.getItemId (19), 20);
    EXPECT_EQ (preset.name, "My Take");
    EXPECT_EQ (b.currentName, ""); // saving selects nothing

    // A name differing only in letter case is not listed again.
    b.setText ("my take", juce::dontSendNotification); // another letter case lists nothing new
    b.savePreset();
    EXPECT_EQ (items().size(), 20);

    // A factory name is never written as a file, and the box text is left as typed.
    b.setText ("INIT", juce::dontSendNotification);
    b.savePreset();
    EXPECT_FALSE (folder.getChildFile ("INIT.preset").exists());
    EXPECT_EQ (b.getText(), "INIT");

    // A reserved device name gets a trailing underscore both in the file name and in the list.
    b.setText ("CON", juce::dontSendNotification);
    b.savePreset();
    EXPECT_TRUE (folder.getChildFile ("CON_.preset").existsAsFile());
    EXPECT_TRUE (items().contains ("CON_"));

    // Names that sanitise to nothing all give the same prompt instead of a file.
    for (auto* empty : { "", "   ", "?*:", " . " })
    {
        b.setText (empty, juce::dontSendNotification);
        b.savePreset();
        EXPECT_EQ (b.getText(), "Err: Enter a Name!") << empty;
    }
}

// A directory in the file's place makes the write fail, so the set keeps its name and nothing is
// listed.
TEST_F (PresetBox, FailedSaveIsReportedAndKeepsTheName)
{
    auto& b = open();
    preset.name = "Before";
    folder.getChildFile ("Blocked.preset").createDirectory(); // cannot be written as a file
    b.setText ("Blocked", juce::dontSendNotification);
    b.savePreset();
    EXPECT_TRUE (b.getText().startsWith ("Err: "));
    EXPECT_EQ (preset.name, "Before");
    EXPECT_FALSE (b.filePresets.contains ("Blocked"));
}

// Deleting a file entry removes the file and the list entry, selects the ID before it and loads
// that entry once messages are pumped.
TEST_F (PresetBox, DeleteRemovesFileAndLoadsTheEntryBefore)
{
    writeFile ("A.preset", presetText ("A", 0.2f));
    writeFile ("B.preset", presetText ("B", 0.4f));
    auto& b = open();
    const int idB = 20 + b.filePresets.indexOf ("B");
    b.setSelectedId (idB, juce::dontSendNotification);
    b.currentName = "B";

    b.deletePreset();
    EXPECT_FALSE (folder.getChildFile ("B.preset").exists());
    EXPECT_FALSE (b.filePresets.contains ("B"));
    EXPECT_EQ (b.getSelectedId(), idB - 1);
    uitest::pumpMessages();
    EXPECT_EQ (preset.loads, 1); // the entry before is loaded
    EXPECT_EQ (b.currentName, b.getText());

    // factory entries and an empty box delete nothing
    b.setSelectedId (1, juce::dontSendNotification);
    b.deletePreset();
    EXPECT_EQ (b.getNumItems(), 20);
    b.setText ("", juce::dontSendNotification);
    b.deletePreset();
    EXPECT_EQ (b.getNumItems(), 20);
}

// A non-empty directory with the preset's name cannot be removed, so the error is shown and the
// entry stays.
TEST_F (PresetBox, FailedDeleteIsReportedAndKeepsTheEntry)
{
    writeFile ("Stuck.preset", presetText ("Stuck", 0.2f));
    auto& b = open();
    const auto file = folder.getChildFile ("Stuck.preset");
    file.deleteFile();
    file.createDirectory(); // a folder of that name cannot be deleted as a preset
    file.getChildFile ("inside").replaceWithText ("x");
    b.setSelectedId (20, juce::dontSendNotification);
    b.deletePreset();
    EXPECT_TRUE (b.getText().startsWith ("Err: "));
    EXPECT_TRUE (b.filePresets.contains ("Stuck"));
    EXPECT_TRUE (file.isDirectory());
}

// The scan renames " Spaced " to "Spaced" on disk but will not overwrite "Taken", so " Taken "
// keeps its name. One of the four files drops out of the list, and no entry has an empty name.
TEST_F (PresetBox, ScanRenamesWithoutReplacing)
{
    writeFile (" Spaced .preset", presetText ("Spaced", 0.6f));
    writeFile (" Taken .preset", presetText ("Loser", 0.1f));
    writeFile ("Taken.preset", presetText ("Winner", 0.9f));
    writeFile ("???.preset", presetText ("Nothing", 0.9f));
    auto& b = open();

    EXPECT_TRUE (folder.getChildFile ("Spaced.preset").existsAsFile());
    EXPECT_FALSE (folder.getChildFile (" Spaced .preset").exists());
    // the other file keeps its name; nothing is replaced
    EXPECT_TRUE (folder.getChildFile (" Taken .preset").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Taken.preset").loadFileAsString().contains ("Winner"));
    EXPECT_EQ (b.filePresets.size(), 4 - 1);
    EXPECT_FALSE (b.filePresets.contains (""));
    EXPECT_TRUE (folder.getChildFile ("???.preset").existsAsFile());
}

TEST (PresetNames, Sanitising)
{
    struct Case
    {
        const char *in, *out;
    };
    // Forbidden characters, control characters and path separators are removed and outer spaces
    // and dots are trimmed. A reserved device name (CON, NUL, COM1-9, LPT1-9, in any case) gets
    // "_" before any extension, as in "LPT1.backup" to "LPT1_.backup", while COM0 and "Console"
    // are kept.
    const Case cases[] = {
        { "Plain", "Plain" },
        { "a<b>c:d\"e/f\\g|h?i*j", "abcdefghij" },
        { "  padded  ", "padded" },
        { "...dots...", "dots" },
        { "tab\there", "tabhere" },
        { "line\nbreak\r", "linebreak" },
        { "CON", "CON_" },
        { "con", "con_" },
        { " nul ", "nul_" },
        { "Com7", "Com7_" },
        { "LPT1.backup", "LPT1_.backup" },
        { "COM0", "COM0" },
        { "Console", "Console" },
        { "../../etc/passwd", "etcpasswd" },
        { "", "" },
        { " ? ", "" },
    };
    for (auto& c : cases)
        EXPECT_EQ (sanitisePresetName (juce::String::fromUTF8 (c.in)), juce::String::fromUTF8 (c.out)) << c.in;

    // Long names are cut to maxPresetNameLength, and accented letters pass through unchanged.
    auto longName = sanitisePresetName (juce::String::repeatedString ("x", 500));
    EXPECT_EQ (longName.length(), maxPresetNameLength);
    EXPECT_EQ (sanitisePresetName (juce::String::fromUTF8 ("Ação é bom")), juce::String::fromUTF8 ("Ação é bom"));
}

// saveState appends a handler element with the folder and the current name, and loadState takes
// only an absolute folder that exists as a directory, scanning it and restoring the name.
TEST_F (PresetBox, EditorStateRoundTripAndUntrustedFolder)
{
    auto& b = open();
    b.currentName = "Rap";
    juce::XmlElement root ("SilkVarnish");
    root.createNewChildElement ("SilkVarnish");
    b.saveState (root);
    ASSERT_EQ (root.getNumChildElements(), 2);
    auto* element = root.getChildElement (1);
    EXPECT_TRUE (element->hasTagName ("PresetHandler"));
    EXPECT_EQ (element->getStringAttribute ("PresetFolder"), folder.getFullPathName());
    EXPECT_EQ (element->getChildByName ("Preset")->getStringAttribute ("Name"), "Rap");

    // another existing folder is taken and scanned
    auto other = home.getChildFile ("Elsewhere");
    other.createDirectory();
    other.getChildFile ("There.preset").replaceWithText (presetText ("There", 0.3f));
    juce::XmlElement state ("SilkVarnish");
    auto* handler = state.createNewChildElement ("PresetHandler");
    handler->setAttribute ("PresetFolder", other.getFullPathName());
    handler->createNewChildElement ("Preset")->setAttribute ("Name", "There");
    b.loadState (state);
    EXPECT_EQ (b.presetFolder, other.getFullPathName());
    EXPECT_TRUE (b.filePresets.contains ("There"));
    EXPECT_EQ (b.currentName, "There");

    // relative, missing, empty and file paths keep the folder
    for (auto bad : { juce::String ("relative/folder"), home.getChildFile ("missing").getFullPathName(), juce::String(),
                      other.getChildFile ("There.preset").getFullPathName() })
    {
        handler->setAttribute ("PresetFolder", bad);
        b.loadState (state);
        EXPECT_EQ (b.presetFolder, other.getFullPathName()) << bad;
    }

    // no element: nothing changes
    juce::XmlElement bare ("SilkVarnish");
    b.currentName = "Kept";
    b.loadState (bare);
    EXPECT_EQ (b.currentName, "Kept");
}

// With no folder set, presetFile returns an empty File, for a plain name and for one with a slash,
// so a save fails instead of writing at the file system root.
TEST_F (PresetBox, EmptyFolderNeverMeansTheRoot)
{
    auto& b = open();
    b.presetFolder = {};
    EXPECT_EQ (b.presetFile ("x"), juce::File());
    b.setText ("Anything", juce::dontSendNotification);
    b.savePreset();
    EXPECT_TRUE (b.getText().startsWith ("Err: "));
    EXPECT_FALSE (juce::File ("/Anything.preset").exists());
    EXPECT_EQ (b.presetFile ("a/b"), juce::File());
}

} // namespace preset_box_test
} // namespace
