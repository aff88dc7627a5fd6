/*
 * Checks how the processor's state block is written and read back. saveState and stateText capture
 * and unwrap the binary block, blockOf and load feed hand-built XML documents in, and valueOf
 * reads one parameter's stored value. The tests compare the default document byte for byte,
 * round-trip random settings bit for bit, and probe how tags and attributes are parsed. They also
 * feed damaged blocks that must leave the state untouched, and follow restored values into the
 * chain once it is prepared. The last test adds a minimal editor to show that its element is
 * written only while an editor is open.
 */
#include <gtest/gtest.h>
#include "TestProcessor.h"
#include <cstring>
#include <random>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace state_test
{

namespace
{
// Returns whatever getStateInformation writes, so two saves of unchanged state compare equal as
// blocks.
juce::MemoryBlock saveState (TestProcessor& p)
{
    juce::MemoryBlock m;
    p.getStateInformation (m);
    return m;
}

// Unwraps the block layout: four tag bytes, a little-endian 32-bit text length, the UTF-8 text,
// then one zero byte. A 100-byte text therefore makes a 109-byte block. Each part is checked
// before the text is decoded.
juce::String stateText (const juce::MemoryBlock& m)
{
    EXPECT_GT (m.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (m.getData());
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ ((size_t) length + 9, m.getSize());
    EXPECT_EQ (bytes[m.getSize() - 1], 0);
    return juce::String::fromUTF8 (bytes + 8, (int) length);
}

// Parses the text and stores the element with the framework's own XML-to-binary writer, so tests
// can hand the processor documents it never wrote. The text must parse, since the parse result is
// dereferenced.
juce::MemoryBlock blockOf (const juce::String& xml)
{
    juce::MemoryBlock m;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), m);
    return m;
}

void load (TestProcessor& p, const juce::MemoryBlock& m) { p.setStateInformation (m.getData(), (int) m.getSize()); }

// Loads the parameter's atomic directly, so it shows what the loader stored rather than anything a
// callback did with it.
template <size_t I>
auto valueOf (TestProcessor& p) { return p.preset->get<I>()->value.load(); }

// The document's attribute names for parameters 0 to 7, in index order.
const char* const macroNames[] = { "Power", "Focus", "Fat", "Doubler", "Reverb", "Delay", "Clarity", "De-Ess" };
} // namespace

// Every macro's default 0.15f, widened to double and printed with full precision, reads
// 0.1500000059604645. The gains print as 0.0 and the bool as 0.
TEST (PluginState, DefaultDocumentIsExactlyTheProductsState)
{
    TestProcessor p;
    juce::String values;
    for (auto* n : macroNames)
        values << n << "=\"0.1500000059604645\" ";
    const juce::String expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <SilkVarnish Bypass=\"0\"><SilkVarnish name=\"\" "
                                  + values + "Gender=\"0\" Input_Gain=\"0.0\" Output_Gain=\"0.0\" bypass=\"0\"/></SilkVarnish>";
    EXPECT_EQ (stateText (saveState (p)), expected);
}

// Twenty rounds with the fixed seed 7, so the values repeat from run to run. The two bypass flags
// cycle with periods 2 and 3, so every six rounds cover all four combinations. The name carries <,
// >, & and quotes, which must be escaped on save and come back unchanged.
TEST (PluginState, SaveThenRestoreGivesEveryValueBackBitForBit)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int round = 0; round < 20; ++round)
    {
        TestProcessor source;
        source.preset->forEachValue ([&] (auto& v) { v.setValue (unit (rng)); });
        source.preset->setName ("Take <" + juce::String (round) + "> & \"more\"");
        source.preset->bypassed = (round % 2) == 1;
        source.bypassed = (round % 3) == 1;
        const auto state = saveState (source);

        TestProcessor target;
        load (target, state);
        std::vector<std::pair<float, float>> pairs;
        auto collect = [&pairs] (auto& a, auto& b) { pairs.push_back ({ (float) a.value.load(), (float) b.value.load() }); };
        collect (*source.preset->get<0>(), *target.preset->get<0>());
        collect (*source.preset->get<3>(), *target.preset->get<3>());
        collect (*source.preset->get<7>(), *target.preset->get<7>());
        collect (*source.preset->get<8>(), *target.preset->get<8>());
        collect (*source.preset->get<9>(), *target.preset->get<9>());
        collect (*source.preset->get<10>(), *target.preset->get<10>());
        // memcmp compares the bit patterns, so any difference in the stored float counts, even one
        // that == would let through, such as the sign of zero.
        for (auto [a, b] : pairs)
            EXPECT_EQ (0, std::memcmp (&a, &b, sizeof (float))) << a << " vs " << b;
        EXPECT_EQ (target.preset->getName(), source.preset->getName());
        EXPECT_EQ (target.preset->bypassed.load(), source.preset->bypassed.load());
        EXPECT_EQ (target.bypassed.load(), source.bypassed.load());
        // The re-saved block must equal the first byte for byte, so nothing is lost or reordered
        // on the way through.
        EXPECT_EQ (saveState (target), state);
    }
}

TEST (PluginState, TagsMatchIgnoringLetterCaseOnly)
{
    struct Case { const char* root; const char* child; bool expectRead; };
    // Root and child tags are compared without regard to letter case, and nothing else is
    // forgiven. A hyphen or an extra letter leaves the preset element unread, so Power stays at
    // its 0.15 default and the name stays empty.
    const Case cases[] = {
        { "SilkVarnish", "SilkVarnish", true },
        { "silkvarnish", "SILKVARNISH", true },
        { "SilkVarnish", "Silk-Varnish", false },
        { "SilkVarnishX", "SilkVarnish", false },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (juce::String (tc.root) + "/" + tc.child);
        TestProcessor p;
        load (p, blockOf (juce::String ("<") + tc.root + " Bypass=\"1\"><" + tc.child
                          + " name=\"Loud\" Power=\"0.75\" Gender=\"1\" bypass=\"1\"/></" + tc.root + ">"));
        EXPECT_EQ (valueOf<0> (p), tc.expectRead ? 0.75f : 0.15f);
        EXPECT_EQ (p.preset->getName(), tc.expectRead ? "Loud" : "");
        // The processor's bypass, the hook and the push apply to any document.
        EXPECT_TRUE (p.bypassed.load());
        EXPECT_EQ (p.lastLoadedTag, tc.root);
    }
}

TEST (PluginState, AttributesAreReadWithTheirDefaultsAndRanges)
{
    TestProcessor p;
    p.preset->forEachValue ([] (auto& v) { v.setValue (1.0f); });
    p.preset->setName ("Kept");
    p.preset->bypassed = true;
    p.bypassed = true;
    // Power 2.5 and Focus -1 fall outside 0 to 1, and Gender="yes" reads as true.
    load (p, blockOf ("<SilkVarnish><SilkVarnish Power=\"2.5\" Focus=\"-1\" Fat=\"0.25\" Gender=\"yes\"/></SilkVarnish>"));
    EXPECT_EQ (valueOf<0> (p), 1.0f);       // clamped to the maximum
    EXPECT_EQ (valueOf<1> (p), 0.0f);       // clamped to the minimum
    EXPECT_EQ (valueOf<2> (p), 0.25f);
    EXPECT_EQ (valueOf<3> (p), 0.15f);      // absent: back to the default
    EXPECT_TRUE (valueOf<8> (p));
    EXPECT_EQ (valueOf<9> (p), 0.0f);
    EXPECT_EQ (p.preset->getName(), "Kept"); // absent name stays
    EXPECT_FALSE (p.preset->bypassed.load()); // absent preset bypass: off
    EXPECT_TRUE (p.bypassed.load());          // absent root Bypass: kept

    // Any nonzero Bypass, here 192, counts as on, and Gender="no" reads as false.
    load (p, blockOf ("<SilkVarnish Bypass=\"192\"><SilkVarnish Gender=\"no\"/></SilkVarnish>"));
    EXPECT_TRUE (p.bypassed.load());
    EXPECT_FALSE (valueOf<8> (p));
    // A root without a preset element still sets the processor bypass.
    load (p, blockOf ("<SilkVarnish Bypass=\"0\"/>"));
    EXPECT_FALSE (p.bypassed.load());
}

// Each block below is loaded in turn: fifty random blocks, truncations, a valid header over text
// that is not XML, a stray UTF-8 lead byte, an oversized length field, parser-trapping files and
// 100000 levels of nesting. After every one, the saved state must match the one taken beforehand.
TEST (PluginState, UnreadableBlocksChangeNothing)
{
    TestProcessor p;
    p.preset->forEachValue ([] (auto& v) { v.setValue (0.3f); });
    p.bypassed = true;
    p.preset->setName ("Mine");
    const auto before = saveState (p);

    std::vector<juce::MemoryBlock> blocks;
    // The empty block.
    blocks.emplace_back();
    std::mt19937 rng (3);
    for (int i = 0; i < 50; ++i)
    {
        // Random sizes run from 0 to 299 bytes.
        juce::MemoryBlock random ((size_t) (rng() % 300));
        for (size_t k = 0; k < random.getSize(); ++k)
            random[k] = (char) rng();
        blocks.push_back (random);
    }
    const auto good = saveState (p);
    // Cuts at 1, 4, 8 and 9 bytes stop inside the tag, right after it, right after the length, and
    // one byte into the text. The last cut drops 12 bytes, stopping inside the closing tag, so the
    // stored length then exceeds what remains.
    for (size_t cut : { (size_t) 1, (size_t) 4, (size_t) 8, (size_t) 9, good.getSize() / 2, good.getSize() - 12 })
        blocks.emplace_back (good.getData(), cut);
    juce::MemoryBlock notXml;
    notXml.append ("VC2!", 4);
    const juce::String text ("this is not <xml at all");
    // The length is written little-endian whatever the host, matching the layout stateText checks,
    // and the text is followed by its zero byte.
    const auto len = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.getNumBytesAsUTF8());
    notXml.append (&len, 4);
    notXml.append (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    blocks.push_back (notXml);
    // Ten bytes from the end lies inside the closing tag's text, because the last byte is the
    // terminator.
    juce::MemoryBlock badUtf8 (good);
    static_cast<char*> (badUtf8.getData())[good.getSize() - 10] = (char) 0xC3; // a lead byte without its follower
    blocks.push_back (badUtf8);
    // Overwrites the length field with 0x7fffffff, far beyond the block's real size.
    juce::MemoryBlock hugeLength (good);
    const juce::uint32 huge = 0x7fffffff;
    hugeLength.copyFrom (&huge, 4, 4);
    blocks.push_back (hugeLength);

    // Malformed text that sends the framework's XML parser into an endless
    // loop, and nesting deep enough to exhaust its recursion.
    for (auto* name : { "parser-loop.state", "parser-loop-2.state" })
    {
        juce::MemoryBlock parserLoop;
        ASSERT_TRUE (juce::File (SV_SOURCE_DIR "/tests/processor/data/").getChildFile (name).loadFileAsData (parserLoop));
        blocks.push_back (parserLoop);
    }
    // The opening tags are never closed.
    juce::String deep = "<SilkVarnish>";
    for (int i = 0; i < 100000; ++i)
        deep << "<a>";
    {
        juce::MemoryBlock m;
        m.append ("VC2!", 4);
        const auto n = juce::ByteOrder::swapIfBigEndian ((juce::uint32) deep.getNumBytesAsUTF8());
        m.append (&n, 4);
        m.append (deep.toRawUTF8(), deep.getNumBytesAsUTF8() + 1);
        blocks.push_back (m);
    }

    // ASSERT_EQ stops at the first block that changes the state, so each later block is only ever
    // loaded over the untouched state.
    for (const auto& b : blocks)
    {
        p.setStateInformation (b.getData(), (int) b.getSize());
        ASSERT_EQ (saveState (p), before);
    }
    // A null pointer with size zero is loaded too.
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (saveState (p), before);
}

// A single-quoted Bypass, a comment before the root, CDATA, and a second child with escaped text
// are all accepted around the preset element.
TEST (PluginState, WellFormedDocumentsWithCommentsAndEntitiesAreRead)
{
    TestProcessor p;
    const char* text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved by hand -->\n"
                       "<SilkVarnish Bypass='1'>\n  <SilkVarnish name=\"Tom &amp; Jerry &#x263A;\" Power=\"0.5\"/>"
                       "<![CDATA[ x < y ]]><PresetHandler>text &lt;here&gt;</PresetHandler>\n</SilkVarnish>\n";
    juce::MemoryBlock m;
    m.append ("VC2!", 4);
    // strlen leaves out the zero byte, which is appended separately below.
    const auto n = juce::ByteOrder::swapIfBigEndian ((juce::uint32) std::strlen (text));
    m.append (&n, 4);
    m.append (text, std::strlen (text) + 1);
    load (p, m);
    EXPECT_EQ (valueOf<0> (p), 0.5f);
    // &amp; becomes &, and the character reference &#x263A; becomes its three UTF-8 bytes.
    EXPECT_EQ (p.preset->getName(), juce::String::fromUTF8 ("Tom & Jerry \xe2\x98\xba"));
    EXPECT_TRUE (p.bypassed.load());
}

// saveToXml writes the preset-file form, leaving out parameters not marked includeInPresets (the
// two gains). saveStateXml keeps them, and loadFromXml ignores any gains a file carries.
TEST (PluginState, PresetFileFormLeavesOutTheGains)
{
    TestProcessor p;
    p.preset->get<0>()->setValueFromGui (0.74f);
    p.preset->get<9>()->setValueFromGui (-6.0f);
    p.preset->setName ("Bright");
    juce::XmlElement file ("PresetHandler");
    p.preset->saveToXml (file);
    auto* e = file.getChildByName ("SilkVarnish");
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->getStringAttribute ("Power"), "0.7400000095367432");
    EXPECT_FALSE (e->hasAttribute ("Input_Gain"));
    EXPECT_FALSE (e->hasAttribute ("Output_Gain"));
    // name comes first and bypass last, around the parameter attributes.
    EXPECT_EQ (e->getAttributeName (0), "name");
    EXPECT_EQ (e->getAttributeName (e->getNumAttributes() - 1), "bypass");

    juce::XmlElement state ("S");
    p.preset->saveStateXml (state);
    EXPECT_EQ (state.getChildByName ("SilkVarnish")->getStringAttribute ("Input_Gain"), "-6.0");

    TestProcessor q;
    juce::XmlElement withGains ("PresetHandler");
    auto* child = withGains.createNewChildElement ("SilkVarnish");
    child->setAttribute ("Power", 0.3);
    child->setAttribute ("Input_Gain", 12.0);
    child->setAttribute ("Output_Gain", -3.0);
    q.preset->get<10>()->setValueFromGui (5.0f);
    // Input_Gain stays at its 0 default and Output_Gain keeps the 5 set beforehand, although the
    // file carries 12 and -3.
    q.preset->loadFromXml (withGains);
    EXPECT_EQ (valueOf<0> (q), 0.3f);
    EXPECT_EQ (valueOf<9> (q), 0.0f);
    EXPECT_EQ (valueOf<10> (q), 5.0f);
}

// Values restored into an unprepared processor wait until prepareToPlay installs the callbacks,
// which then push them. A -6 dB input gain becomes 10^(-6/20) ≈ 0.501187, and Power 0.5 makes
// stage 0's gain 1 + 0.5 = 1.5. The recorder confirms that Power's callback received 0.5.
TEST (PluginState, RestoredBeforePreparationReachesTheStagesWhenPrepared)
{
    TestProcessor source;
    source.preset->get<9>()->setValueFromGui (-6.0f);
    source.preset->get<0>()->setValueFromGui (0.5f);
    const auto state = saveState (source);

    TestProcessor p;
    load (p, state);
    EXPECT_EQ (p.inputGain.load(), 1.0f); // no callback attached yet
    p.prepareToPlay (44100.0, 256);
    EXPECT_NEAR (p.inputGain.load(), 0.501187f, 1e-5f);
    EXPECT_EQ (p.chain->get<0>().gain.load(), 1.5f);
    EXPECT_EQ (p.chain->received[0].load(), 0.5f);
}

namespace
{
// An editor that counts attachToPreset calls, writes a PresetHandler element into the saved root,
// and notes whether a loaded root carried one.
struct StateEditor : juce::AudioProcessorEditor, EditorLink
{
    explicit StateEditor (BasicFXProcessor& p) : juce::AudioProcessorEditor (p)
    {
        setSize (10, 10);
        controlsReady = true;
    }
    void attachToPreset() override { ++attaches; }
    void saveEditorState (juce::XmlElement& root) override
    {
        root.createNewChildElement ("PresetHandler")->setAttribute ("preset", "Open");
    }
    void loadEditorState (const juce::XmlElement& root) override { loaded = root.getChildByName ("PresetHandler") != nullptr; }
    int attaches = 0;
    bool loaded = false;
};

// A test processor that reports an editor and builds a StateEditor for it.
struct EditorProcessor : TestProcessor
{
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new StateEditor (*this); }
};
} // namespace

TEST (PluginState, EditorElementTravelsOnlyWhileAnEditorIsOpen)
{
    // Creates the message manager before any editor is built.
    juce::MessageManager::getInstance();
    juce::MemoryBlock withEditor;
    {
        EditorProcessor p;
        p.preset->get<1>()->setValueFromGui (0.9f);
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        p.getStateInformation (withEditor);
        // A state call from another thread reaches the editor under the
        // message-manager lock while this thread runs the message loop.
        std::atomic<bool> done { false };
        std::thread other ([&] { load (p, withEditor); done = true; });
        // Pumps the message loop in 5 ms slices until the other thread's load has finished. The
        // join follows only once the flag is set.
        while (! done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        other.join();
        EXPECT_TRUE (static_cast<StateEditor*> (editor.get())->loaded);
        // Tells the processor the editor is going before the unique_ptr deletes it at the end of
        // the scope.
        p.editorBeingDeleted (editor.get());
    }
    EXPECT_TRUE (stateText (withEditor).contains ("<PresetHandler preset=\"Open\"/>"));

    // A processor with no editor still reads the parameters from a document carrying the editor
    // element, and its own save contains none.
    TestProcessor closed;
    load (closed, withEditor);
    EXPECT_FLOAT_EQ (valueOf<1> (closed), 0.9f);
    EXPECT_FALSE (stateText (saveState (closed)).contains ("PresetHandler"));
    // Deletes the singletons this test created, then the message manager itself, so none of them
    // outlive the test.
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
}

} // namespace state_test
} // namespace
