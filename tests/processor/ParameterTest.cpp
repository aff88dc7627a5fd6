/*
 * Exercises the value paths of one parameter, where a ParameterValue wraps a Parameter. Each way
 * of changing it (host, editor, setValueFromControl, saved XML, push) fires its own mix of three
 * things: the parameter's audio callback, its editor-side callback and the framework listeners.
 * Probe counts all three, hookUp and unhook attach and detach it around each case, and expectFired
 * compares the counts. Tests that reach editor-side callbacks create a message manager first and
 * delete it afterwards. Further tests cover non-finite input, framework queries, text parsing,
 * made-up identifiers, posting, detaching and attribute reading.
 */
#include <gtest/gtest.h>
#include "processor/Preset.h"
#include "TestProcessor.h"
#include <limits>
#include <thread>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace parameter_test
{

namespace
{
// Counts what one value path fires.
struct Probe : juce::AudioProcessorParameter::Listener
{
    // Only the listener path is counted here; audio and gui are bumped by the lambdas that hookUp
    // installs.
    void parameterValueChanged (int, float v) override { ++host; lastHost = v; }
    void parameterGestureChanged (int, bool) override {}
    int audio = 0, gui = 0, host = 0;
    // −1000 is none of the expected values, so a field that was never written fails its
    // comparison.
    float lastAudio = -1000.0f, lastGui = -1000.0f, lastHost = -1000.0f;
};

// The test thread acts as the message thread, so editor-side callbacks run
// at once.
struct MessageThreadFixture : ::testing::Test
{
    // Creating the manager on this thread makes it the message thread; deleting it in TearDown
    // keeps one test's posted calls out of the next.
    void SetUp() override { juce::MessageManager::getInstance(); }
    void TearDown() override { juce::MessageManager::deleteInstance(); }
};

template <typename T>
void unhook (Parameter<T>& p, ParameterValue<T>& v, Probe& probe)
{
    // The probe is local to one loop pass and captured by reference, so a no-op must replace the
    // counting lambda before the probe goes out of scope.
    p.audioCallback = [] (T) {};
    p.guiCallback = nullptr;
    v.removeListener (&probe);
}

template <typename T>
void hookUp (Parameter<T>& p, ParameterValue<T>& v, Probe& probe)
{
    p.audioCallback = [&probe] (T x) { ++probe.audio; probe.lastAudio = (float) x; };
    p.guiCallback = [&probe] (T x) { ++probe.gui; probe.lastGui = (float) x; };
    v.addListener (&probe);
}

struct Fired { int audio, gui, host; };
void expectFired (const Probe& p, Fired f)
{
    EXPECT_EQ (p.audio, f.audio);
    EXPECT_EQ (p.gui, f.gui);
    EXPECT_EQ (p.host, f.host);
}
} // namespace

TEST_F (MessageThreadFixture, FloatValuePathsFireTheirCallbacks)
{
    auto set = makeTestParameters();
    // A normalised v maps to −20 + 40 × v dB, so 0.75 is 10 dB and the 0 dB default is 0.5.
    auto& gain = set->get<9>(); // Input_Gain, -20 to 20 dB
    ParameterValue<float> value (gain);
    EXPECT_EQ (value.value.load(), 0.0f);
    EXPECT_EQ (value.getValue(), 0.5f);

    struct Case
    {
        const char* path;
        std::function<void (ParameterValue<float>&)> run;
        float expectValue, expectNormalised;
        Fired fired;
    };
    juce::XmlElement xmlHigh ("X"), xmlMissing ("X"), xmlNaN ("X"), xmlHuge ("X");
    xmlHigh.setAttribute ("Input_Gain", "25");
    xmlNaN.setAttribute ("Input_Gain", "nan");
    xmlHuge.setAttribute ("Input_Gain", "-1e300");
    auto other = makeTestParameters();

    // Host values are neither clamped nor echoed to the listeners (1.5 gives 40 dB). Editor values
    // are clamped and skip the editor callback. XML loads are clamped and fire all three, and a
    // missing or non-numeric attribute ends at 0 dB here. push re-sends the current value to the
    // audio side only.
    const Case cases[] = {
        { "host", [] (auto& v) { v.setValue (0.75f); }, 10.0f, 0.75f, { 1, 1, 0 } },
        { "host, unclamped", [] (auto& v) { v.setValue (1.5f); }, 40.0f, 1.5f, { 1, 1, 0 } },
        { "editor", [] (auto& v) { v.setValueFromGui (25.0f); }, 20.0f, 1.0f, { 1, 0, 1 } },
        { "editor, below", [] (auto& v) { v.setValueFromGui (-30.0f); }, -20.0f, 0.0f, { 1, 0, 1 } },
        { "xml, clamped", [&] (auto& v) { v.loadFromXml (xmlHigh); }, 20.0f, 1.0f, { 1, 1, 1 } },
        { "xml, missing", [&] (auto& v) { v.loadFromXml (xmlMissing); }, 0.0f, 0.5f, { 1, 1, 1 } },
        { "xml, not a number", [&] (auto& v) { v.loadFromXml (xmlNaN); }, 0.0f, 0.5f, { 1, 1, 1 } },
        { "xml, huge", [&] (auto& v) { v.loadFromXml (xmlHuge); }, -20.0f, 0.0f, { 1, 1, 1 } },
        { "push", [] (auto& v) { v.push(); }, 0.0f, 0.5f, { 1, 0, 0 } },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.path);
        // Each case starts from 0 dB before the probe is attached, so the reset itself is not
        // counted.
        value.setValueFromGui (0.0f);
        Probe probe;
        hookUp (gain, value, probe);
        tc.run (value);
        EXPECT_EQ (value.value.load(), tc.expectValue);
        EXPECT_EQ (value.getValue(), tc.expectNormalised);
        expectFired (probe, tc.fired);
        // The audio side gets the plain value, while the listeners get the normalised one.
        if (probe.audio > 0)
        {
            EXPECT_EQ (probe.lastAudio, tc.expectValue);
        }
        if (probe.host > 0)
        {
            EXPECT_EQ (probe.lastHost, tc.expectNormalised);
        }
        unhook (gain, value, probe);
    }

    // Rebinding to a new set keeps the value and sends it everywhere.
    value.setValueFromGui (-6.0f);
    Probe oldProbe, newProbe;
    hookUp (gain, value, oldProbe);
    hookUp (other->get<9>(), value, newProbe);
    // Rebinding sends the kept −6 dB to the new parameter's audio and editor callbacks and tells
    // the listeners; the old parameter's callbacks get nothing.
    value.rebind (other->get<9>());
    expectFired (oldProbe, { 0, 0, 1 }); // both probes listen to the same value
    EXPECT_EQ (newProbe.audio, 1);
    EXPECT_EQ (newProbe.gui, 1);
    EXPECT_EQ (newProbe.lastAudio, -6.0f);
    // From here host changes reach only the new parameter: newProbe's audio count goes to 2,
    // oldProbe's stays 0.
    value.setValue (0.5f);
    EXPECT_EQ (oldProbe.audio, 0);
    EXPECT_EQ (newProbe.audio, 2);
    unhook (gain, value, oldProbe);
    unhook (other->get<9>(), value, newProbe);
}

TEST_F (MessageThreadFixture, BoolValuePathsFireTheirCallbacks)
{
    auto set = makeTestParameters();
    auto& gender = set->get<8>();
    ParameterValue<bool> value (gender);
    EXPECT_FALSE (value.value.load());
    EXPECT_TRUE (value.isBoolean());
    EXPECT_EQ (value.getNumSteps(), 2);

    juce::XmlElement yes ("X"), no ("X"), one ("X");
    yes.setAttribute ("Gender", "yes");
    no.setAttribute ("Gender", "no");
    one.setAttribute ("Gender", " 1");
    struct Case { const char* path; std::function<void()> run; bool expect; Fired fired; };
    // A host value of 0.5 or more reads as true. Each case first sets the opposite value, so every
    // path has a real change to report. setValueFromControl reaches audio and listeners but not
    // the editor callback.
    const Case cases[] = {
        { "host 0.49", [&] { value.setValue (0.49f); }, false, { 1, 1, 0 } },
        { "host 0.5", [&] { value.setValue (0.5f); }, true, { 1, 1, 0 } },
        { "editor", [&] { value.setValueFromGui (true); }, true, { 1, 1, 1 } },
        { "switch", [&] { value.setValueFromControl (true); }, true, { 1, 0, 1 } },
        { "xml yes", [&] { value.loadFromXml (yes); }, true, { 1, 1, 1 } },
        { "xml no", [&] { value.loadFromXml (no); }, false, { 1, 1, 1 } },
        { "xml 1", [&] { value.loadFromXml (one); }, true, { 1, 1, 1 } },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.path);
        value.setValueFromGui (! tc.expect);
        Probe probe;
        hookUp (gender, value, probe);
        tc.run();
        EXPECT_EQ (value.value.load(), tc.expect);
        expectFired (probe, tc.fired);
        unhook (gender, value, probe);
    }
}

TEST_F (MessageThreadFixture, NonFiniteHostValuesAreIgnored)
{
    auto set = makeTestParameters();
    ParameterValue<float> gain (set->get<9>());
    ParameterValue<bool> gender (set->get<8>());
    // The kept values are 10 dB and true. The loop checks that no non-finite host value replaces
    // them and that nothing fires.
    gain.setValue (0.75f);
    gender.setValue (1.0f);
    Probe gainProbe, genderProbe;
    hookUp (set->get<9>(), gain, gainProbe);
    hookUp (set->get<8>(), gender, genderProbe);

    for (float x : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (x);
        gain.setValue (x);
        gender.setValue (x);
        EXPECT_EQ (gain.value.load(), 10.0f);
        EXPECT_EQ (gain.getValue(), 0.75f);
        EXPECT_TRUE (gender.value.load());
        EXPECT_EQ (gender.getValue(), 1.0f);
    }
    expectFired (gainProbe, { 0, 0, 0 });
    expectFired (genderProbe, { 0, 0, 0 });

    // What is saved is the kept value.
    juce::XmlElement e ("X");
    gain.saveToXml (e);
    gender.saveToXml (e);
    // The float is saved as its plain dB value and the boolean as 1.
    EXPECT_EQ (e.getStringAttribute ("Input_Gain"), "10.0");
    EXPECT_EQ (e.getStringAttribute ("Gender"), "1");
    unhook (set->get<9>(), gain, gainProbe);
    unhook (set->get<8>(), gender, genderProbe);
}

TEST (ParameterValue, ConstructionSendsTheDefaultToTheAudioSideOnly)
{
    Parameter<float> p;
    p.init ("PW", "Power", 0.0f, 1.0f, 0.15f);
    int audio = 0, gui = 0;
    p.audioCallback = [&] (float v) { ++audio; EXPECT_EQ (v, 0.15f); };
    p.guiCallback = [&] (float) { ++gui; };
    juce::MessageManager::getInstance();
    // The manager exists only around construction. The constructor pushes the default 0.15 to the
    // audio callback once and never to the editor callback.
    ParameterValue<float> v (p);
    juce::MessageManager::deleteInstance();
    EXPECT_EQ (audio, 1);
    EXPECT_EQ (gui, 0);
    EXPECT_FLOAT_EQ (v.getValue(), 0.15f);
    EXPECT_FLOAT_EQ (v.getDefaultValue(), 0.15f);
}

TEST (ParameterValue, FrameworkAnswers)
{
    auto set = makeTestParameters();
    ParameterValue<float> gain (set->get<9>());
    ParameterValue<bool> gender (set->get<8>());
    EXPECT_EQ (gain.getDefaultValue(), 0.5f);
    EXPECT_EQ (gender.getDefaultValue(), 0.0f);
    // getText formats the normalised value, not the dB value, with two decimals; getName cuts the
    // name to the length asked for.
    EXPECT_EQ (gain.getText (gain.getValue(), 100), "0.50");
    EXPECT_EQ (gain.getName (100), "Input_Gain");
    EXPECT_EQ (gain.getName (5), "Input");
    EXPECT_EQ (gain.getLabel(), "");
    EXPECT_EQ (gain.paramID, "IG");
    // The switch is discrete with two steps and keeps its value texts; the
    // floats are continuous.
    EXPECT_FALSE (gain.isDiscrete());
    EXPECT_EQ (gain.getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
    EXPECT_TRUE (gender.isDiscrete());
    EXPECT_EQ (gender.getNumSteps(), 2);
    EXPECT_EQ (gender.getText (0.0f, 100), "0.00");
    EXPECT_EQ (gender.getText (1.0f, 100), "1.00");
    EXPECT_EQ (gender.getAllValueStrings(), juce::StringArray ({ "0.00", "1.00" }));
    EXPECT_EQ (gain.getNormalisableRange().start, -20.0f);
    EXPECT_EQ (gain.getNormalisableRange().interval, 0.0f);
    EXPECT_EQ (gender.getNormalisableRange().interval, 1.0f);

    // Text is read as a normalised value, whatever the range.
    EXPECT_FLOAT_EQ (gain.getValueForText ("0.73"), 0.73f);
    EXPECT_EQ (gain.getValueForText ("loud"), 0.0f);
    EXPECT_EQ (gender.getValueForText ("0.7"), 1.0f);
    EXPECT_EQ (gender.getValueForText ("on"), 0.0f);

    Parameter<float> flat;
    // With a zero-width range, normalised values read 0 and the plain value stays 3 whatever is
    // set. The space in the name becomes an underscore.
    flat.init ("FL", "Flat thing", 3.0f, 3.0f, 3.0f);
    EXPECT_EQ (flat.name, "Flat_thing");
    ParameterValue<float> flatValue (flat);
    EXPECT_EQ (flatValue.getDefaultValue(), 0.0f);
    flatValue.setValue (0.8f);
    EXPECT_EQ (flatValue.value.load(), 3.0f);
    flatValue.setValueFromGui (7.0f);
    EXPECT_EQ (flatValue.getValue(), 0.0f);
}

TEST (ParameterText, ParseBoolText)
{
    struct Case { const char* text; bool expect; };
    // Numbers of 0.5 and up are true; words, empty text and negatives are false, while "x1y"
    // counts as true.
    const Case cases[] = { { "1", true }, { "0.7", true }, { "0.5", true }, { "on", false }, { "0", false },
                           { "0.2", false }, { "", false }, { "-3", false }, { "x1y", true } };
    for (const auto& tc : cases)
        EXPECT_EQ (parseBoolText (tc.text), tc.expect) << tc.text;
}

TEST (ParameterText, MadeUpIdentifiersCountPerKind)
{
    Parameter<float> a, b, named;
    Parameter<bool> c;
    named.id = "PW";
    EXPECT_EQ (ensureParameterID (named), "PW");
    // A parameter without an id gets "Parr" plus a count, and keeps it once made. The count runs
    // separately for float and bool, so c also gets "Parr1".
    EXPECT_EQ (ensureParameterID (a), "Parr1");
    EXPECT_EQ (ensureParameterID (b), "Parr2");
    EXPECT_EQ (ensureParameterID (a), "Parr1"); // kept once made
    EXPECT_EQ (ensureParameterID (c), "Parr1");
}

TEST (ParameterSet, BulkOperationsCoverEveryParameter)
{
    auto set = makeTestParameters();
    EXPECT_EQ (set->name, "SilkVarnish");
    int audio = 0;
    set->forEach ([&audio] (auto& p) {
        using T = typename std::decay_t<decltype (p)>::ValueType;
        p.audioCallback = [&audio] (T) { ++audio; };
    });
    // After clearAudioCallbacks, the counting lambdas can no longer be reached. The direct calls
    // show both callbacks stay callable for every parameter.
    clearAudioCallbacks (*set);
    set->forEach ([] (auto& p) { p.audioCallback ({}); p.guiCallback ({}); });
    EXPECT_EQ (audio, 0);
    EXPECT_FALSE (set->get<9>().includeInPresets);
    EXPECT_TRUE (set->get<8>().includeInPresets);
    EXPECT_EQ (set->get<7>().name, "De-Ess");
}

TEST (ParameterGui, PostedChangesRunOnTheMessageThreadAndAreDroppedWhenTheParameterIsGone)
{
    juce::MessageManager::getInstance();
    int calls = 0;
    float seen = 0.0f;
    bool onMessageThread = false;
    auto p = std::make_unique<Parameter<float>>();
    p->guiCallback = [&] (float v) {
        ++calls;
        seen = v;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    };
    // From another thread onGuiChange only posts; the callback runs when the message loop is
    // dispatched.
    std::thread ([&] { p->onGuiChange (0.25f); }).join();
    EXPECT_EQ (calls, 0); // posted, not run on the calling thread
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (seen, 0.25f);
    EXPECT_TRUE (onMessageThread);

    std::thread ([&] { p->onGuiChange (0.5f); }).join();
    // Destroying the parameter first drops the posted call instead of running it.
    p.reset(); // gone before the message arrives
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (calls, 1);

    // After the editor closed, a posted change reaches the no-op callback.
    Parameter<float> q;
    int qCalls = 0;
    q.guiCallback = [&] (float) { ++qCalls; };
    std::thread ([&] { q.onGuiChange (0.5f); }).join();
    // The posted call uses the callback set when it runs, so clearing it in between suppresses the
    // call.
    q.guiCallback = nullptr;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (qCalls, 0);
    juce::MessageManager::deleteInstance();

    // No message manager: nothing happens.
    q.guiCallback = [&] (float) { ++qCalls; };
    // With no manager, onGuiChange neither posts nor calls directly.
    q.onGuiChange (1.0f);
    EXPECT_EQ (qCalls, 0);
}

TEST (ParameterValue, DetachedValueStoresWithoutReachingItsParameter)
{
    auto set = makeTestParameters();
    auto& p = set->get<0>();
    int audio = 0;
    p.audioCallback = [&] (float) { ++audio; };
    ParameterValue<float> v (p);
    audio = 0;
    // Once detached, setValue, setValueFromGui and push still store the value but never reach the
    // audio callback. The counter was reset after the constructor's own push.
    v.detach();
    v.setValue (0.4f);
    v.setValueFromGui (0.6f);
    v.push();
    EXPECT_EQ (audio, 0);
    EXPECT_FLOAT_EQ (v.value.load(), 0.6f);
    // Rebinding to the same parameter pushes the stored value once.
    v.rebind (p);
    EXPECT_EQ (audio, 1);
}

TEST (ParameterText, NumbersInAttributesReadLikeTheFrameworkAndSafely)
{
    struct Case { const char* text; double expect; };
    // Leading spaces and a plus sign are accepted, and reading stops at the first non-numeric
    // character. Text with no number reads 0, overflow gives ±HUGE_VAL and underflow 0.
    const Case cases[] = {
        { "0.1500000059604645", 0.1500000059604645 }, { " -6.0", -6.0 }, { "+2.5", 2.5 }, { "1e-3", 0.001 },
        { "3 dB", 3.0 }, { "loud", 0.0 }, { "", 0.0 }, { "0e1500000059604645", 0.0 },
        { "5e99999999999", HUGE_VAL }, { "-5e99999999999", -HUGE_VAL }, { "5e-99999999999", 0.0 },
    };
    for (const auto& tc : cases)
    {
        juce::XmlElement e ("X");
        e.setAttribute ("v", tc.text);
        EXPECT_EQ (readDoubleAttribute (e, "v", 42.0), tc.expect) << tc.text;
    }
    EXPECT_EQ (readDoubleAttribute (juce::XmlElement ("X"), "v", 42.0), 42.0);
    // NaN reaches the caller here; the "xml, not a number" case above shows the float loader not
    // keeping it.
    EXPECT_TRUE (std::isnan (readDoubleAttribute (*juce::parseXML ("<X v=\"nan\"/>"), "v", 1.0)));
}

} // namespace parameter_test
} // namespace
