// Loads the built SilkVarnish.vst3 through the framework's VST3 hosting, the
// way a DAW does, and drives it: identity, parameters, audio at several rates
// and block sizes, automation while processing, host bypass and state. The
// bus arrangements a DAW asks for are driven through the SDK interfaces alone,
// in the order hosts send them.

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include "processor/Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <thread>
#include <vector>

namespace
{
    struct JuceEnvironment : ::testing::Environment
    {
        void SetUp() override
        {
            // A host needs no display here. Without DISPLAY the framework
            // would try :0, which may be another test's virtual display.
            setenv ("DISPLAY", "unix:65535", 1);
            init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }
        void TearDown() override { init.reset(); }
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
    };

    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

    // SilkVarnish.vst3/Contents/x86_64-linux/SilkVarnish.so in the build tree.
    juce::File library() { return juce::File (SV_VST3_LIBRARY); }
    juce::File bundle() { return library().getParentDirectory().getParentDirectory().getParentDirectory(); }

    const char* const parameterNames[] = { "Power", "Focus", "Fat", "Doubler", "Reverb", "Delay",
                                           "Clarity", "De-Ess", "Gender", "Input_Gain", "Output_Gain" };
    const char* const parameterIds[] = { "PW", "FK", "FT", "DB", "RV", "DL", "CL", "DS", "GN", "IG", "OG" };

    juce::PluginDescription describe()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle().getFullPathName());
        if (types.isEmpty())
            return {};
        return *types[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (describe(), sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // A voice-like test signal: a gliding harmonic tone with a breathy
    // noise part, and syllable-like amplitude movement.
    struct Voice
    {
        explicit Voice (double rate) : sampleRate (rate) {}

        void fill (juce::AudioBuffer<float>& buffer, float level = 0.25f)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double t = (double) n++ / sampleRate;
                const double f0 = 160.0 + 40.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * t);
                phase += f0 / sampleRate;
                double v = 0.0;
                for (int h = 1; h <= 12; ++h)
                    v += std::sin (2.0 * juce::MathConstants<double>::pi * phase * h) / h;
                const double envelope = 0.55 + 0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * 3.1 * t);
                const float noise = random.nextFloat() * 2.0f - 1.0f;
                const float s = level * (float) (0.3 * v * envelope) + 0.01f * noise;
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    buffer.setSample (c, i, s);
            }
        }

        double sampleRate;
        double phase = 0.0;
        juce::int64 n = 0;
        juce::Random random { 7 };
    };

    bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)))
                    return false;
        return true;
    }

    double rms (const juce::AudioBuffer<float>& b)
    {
        double s = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                s += (double) b.getSample (c, i) * b.getSample (c, i);
        return std::sqrt (s / std::max (1, b.getNumChannels() * b.getNumSamples()));
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* param : p.getParameters())
            if (param->getName (64) == name)
                return param;
        return nullptr;
    }

    // The audio-processor and edit-controller classes as a host's scanner
    // reads them from the module's factory.
    struct FactoryClass { juce::String category, name; Steinberg::TUID cid; };

    std::vector<FactoryClass> readFactory (juce::String& vendor)
    {
        juce::DynamicLibrary module;
        if (! module.open (library().getFullPathName()))
            return {};

        using GetFactory = Steinberg::IPluginFactory* (*)();
        auto* getFactory = (GetFactory) module.getFunction ("GetPluginFactory");
        if (getFactory == nullptr)
            return {};

        std::vector<FactoryClass> classes;
        if (auto* factory = getFactory())
        {
            Steinberg::PFactoryInfo info;
            factory->getFactoryInfo (&info);
            vendor = info.vendor;
            for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
            {
                Steinberg::PClassInfo ci;
                factory->getClassInfo (i, &ci);
                FactoryClass fc;
                fc.category = ci.category;
                fc.name = ci.name;
                std::memcpy (fc.cid, ci.cid, sizeof (fc.cid));
                classes.push_back (fc);
            }
            factory->release();
        }
        // The framework host may hold the module too; closing our handle only
        // drops our reference.
        return classes;
    }

    void expectClassId (const Steinberg::TUID cid, juce::uint32 l1, juce::uint32 l2)
    {
        const juce::uint32 words[] = { l1, l2, 0x4F725661 /* OrVa */, 0x4F765376 /* OvSv */ };
        for (int w = 0; w < 4; ++w)
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ ((juce::uint8) cid[w * 4 + b], (juce::uint8) (words[w] >> (24 - 8 * b))) << "word " << w;
    }

    // The audio-processor component made from the module's factory and driven
    // through the SDK interfaces alone, as a DAW drives it: no framework
    // hosting in between to tidy up the calls.
    struct RawComponent
    {
        static constexpr int blockSize = 512;
        const double sampleRate;

        explicit RawComponent (double rate = 48000.0) : sampleRate (rate)
        {
            if (! module.open (library().getFullPathName()))
                return;
            using Entry = bool (*) (void*);
            if (auto* entry = (Entry) module.getFunction ("ModuleEntry"))
                entered = entry (module.getNativeHandle());

            using GetFactory = Steinberg::IPluginFactory* (*)();
            auto* getFactory = (GetFactory) module.getFunction ("GetPluginFactory");
            if (getFactory == nullptr || (factory = getFactory()) == nullptr)
                return;
            for (Steinberg::int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
            {
                Steinberg::PClassInfo info;
                factory->getClassInfo (i, &info);
                if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, (void**) &component);
            }
            if (component == nullptr)
                return;
            component->initialize (nullptr);
            component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor);
            if (processor == nullptr)
                return;
            Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, blockSize, sampleRate };
            processor->setupProcessing (setup);
        }

        ~RawComponent()
        {
            if (processor != nullptr)
                processor->release();
            if (component != nullptr)
            {
                component->setActive (false);
                component->terminate();
                component->release();
            }
            if (factory != nullptr)
                factory->release();
            using Exit = bool (*)();
            if (entered)
                if (auto* exit = (Exit) module.getFunction ("ModuleExit"))
                    exit();
        }

        bool ready() const { return processor != nullptr; }

        void activateBus (Steinberg::Vst::BusDirection direction)
        {
            component->activateBus (Steinberg::Vst::kAudio, direction, 0, true);
        }

        Steinberg::tresult arrange (Steinberg::Vst::SpeakerArrangement in, Steinberg::Vst::SpeakerArrangement out)
        {
            return processor->setBusArrangements (&in, 1, &out, 1);
        }

        Steinberg::Vst::SpeakerArrangement arrangement (Steinberg::Vst::BusDirection direction)
        {
            Steinberg::Vst::SpeakerArrangement a = 0;
            processor->getBusArrangement (direction, 0, a);
            return a;
        }

        // Activates, then plays `blocks` blocks of a 440 Hz tone on input 0
        // (any other input silent) through `ins` input and `outs` output
        // channels; with `toneBlocks`, the tone stops after that many blocks
        // and silence follows. The outputs start each block full of a value
        // no processing gives, so a block the plug-in leaves alone shows.
        // Returns every output channel over all blocks.
        std::vector<std::vector<float>> play (int ins, int outs, int blocks = 40, int toneBlocks = -1)
        {
            component->setActive (true);
            processor->setProcessing (true);

            std::vector<std::vector<float>> in ((size_t) ins, std::vector<float> (blockSize)),
                                            out ((size_t) outs, std::vector<float> (blockSize)),
                                            played ((size_t) outs);
            std::vector<float*> inPointers, outPointers;
            for (auto& c : in) inPointers.push_back (c.data());
            for (auto& c : out) outPointers.push_back (c.data());

            Steinberg::Vst::AudioBusBuffers inBus {}, outBus {};
            inBus.numChannels = ins;
            inBus.channelBuffers32 = inPointers.data();
            outBus.numChannels = outs;
            outBus.channelBuffers32 = outPointers.data();
            Steinberg::Vst::ProcessData data;
            data.processMode = Steinberg::Vst::kRealtime;
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            data.numSamples = blockSize;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;

            double phase = 0.0;
            for (int block = 0; block < blocks; ++block)
            {
                const float level = toneBlocks < 0 || block < toneBlocks ? 0.25f : 0.0f;
                for (auto& s : in[0])
                {
                    s = level * (float) std::sin (phase);
                    phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / sampleRate;
                }
                for (auto& c : out)
                    std::fill (c.begin(), c.end(), 7.0f);
                processor->process (data);
                for (size_t c = 0; c < out.size(); ++c)
                    played[c].insert (played[c].end(), out[c].begin(), out[c].end());
            }

            processor->setProcessing (false);
            component->setActive (false);
            return played;
        }

        juce::DynamicLibrary module;
        bool entered = false;
        Steinberg::IPluginFactory* factory = nullptr;
        Steinberg::Vst::IComponent* component = nullptr;
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
    };

    double rms (const std::vector<float>& v)
    {
        double s = 0.0;
        for (auto x : v)
            s += (double) x * x;
        return std::sqrt (s / (double) std::max<size_t> (1, v.size()));
    }

    float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        float d = a.size() == b.size() ? 0.0f : std::numeric_limits<float>::infinity();
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            d = std::max (d, std::abs (a[i] - b[i]));
        return d;
    }
}

TEST (VST3Host, ModuleFactoryCarriesTheProductIdentity)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    EXPECT_EQ (bundle().getFileName(), "SilkVarnish.vst3");

    juce::String vendor;
    const auto classes = readFactory (vendor);
    EXPECT_EQ (vendor, "OrselVantrip");

    const FactoryClass* component = nullptr;
    const FactoryClass* controller = nullptr;
    for (const auto& c : classes)
    {
        if (c.category == "Audio Module Class") component = &c;
        if (c.category == "Component Controller Class") controller = &c;
    }
    ASSERT_NE (component, nullptr);
    ASSERT_NE (controller, nullptr);
    EXPECT_EQ (component->name, "Silk Varnish");
    expectClassId (component->cid, 0xABCDEF01, 0x9182FAEB);
    expectClassId (controller->cid, 0xABCDEF01, 0x1234ABCD);
}

TEST (VST3Host, DescriptionAsAHostScansIt)
{
    const auto d = describe();
    EXPECT_EQ (d.name, "Silk Varnish");
    EXPECT_EQ (d.manufacturerName, "OrselVantrip");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);

    // The framework's host hashes the four words of the processor class id.
    juce::uint32 hash = 0;
    for (juce::uint32 w : { 0xABCDEF01u, 0x9182FAEBu, 0x4F725661u, 0x4F765376u })
        hash = hash * 31 + w;
    EXPECT_EQ (d.uniqueId, (int) hash);
}

TEST (VST3Host, ElevenParametersInOrderThenTheHostBypass)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Silk Varnish");

    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), 12);
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_EQ (params[i]->getName (64), parameterNames[i]) << i;
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (hosted, nullptr);
        // The wrapper publishes each identifier as its hash, kept positive.
        const auto expectedId = (juce::uint32) juce::String (parameterIds[i]).hashCode() & 0x7fffffffu;
        EXPECT_EQ (hosted->getParameterID(), juce::String (expectedId)) << parameterIds[i];
    }
    EXPECT_EQ (params[11]->getName (64), "Bypass");
    EXPECT_EQ (plugin->getBypassParameter(), params[11]);
    auto* bypassHosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[11]);
    ASSERT_NE (bypassHosted, nullptr);
    EXPECT_EQ (bypassHosted->getParameterID(), juce::String ((juce::uint32) 0x62797073 /* byps */));

    // The voice switch is a switch to the host: two states. Everything else
    // is continuous.
    for (int i = 0; i < 11; ++i)
    {
        if (i == 8)
        {
            EXPECT_TRUE (params[i]->isDiscrete()) << parameterNames[i];
            EXPECT_EQ (params[i]->getNumSteps(), 2) << parameterNames[i];
        }
        else
        {
            EXPECT_FALSE (params[i]->isDiscrete()) << parameterNames[i];
            EXPECT_EQ (params[i]->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps()) << parameterNames[i];
        }
    }
    EXPECT_EQ (params[8]->getText (0.0f, 64), "0.00");
    EXPECT_EQ (params[8]->getText (1.0f, 64), "1.00");

    // Defaults: eight macros at 0.15, Gender off, both gains at 0 dB.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (params[i]->getValue(), 0.15f, 1e-6f) << i;
    EXPECT_EQ (params[8]->getValue(), 0.0f);
    EXPECT_NEAR (params[9]->getValue(), 0.5f, 1e-6f);
    EXPECT_NEAR (params[10]->getValue(), 0.5f, 1e-6f);
}

// What a conformance checker's program scan reads: one program list with one
// program, and that program has a name.
TEST (VST3Host, TheOneProgramHasAName)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } finder;
    plugin->getExtensions (finder);
    ASSERT_NE (finder.component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    finder.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units);
    ASSERT_NE (units, nullptr);
    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);
    Steinberg::Vst::String128 name {};
    EXPECT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))),
               "Silk Varnish");
    units->release();
}

TEST (VST3Host, ProcessesAtEveryRateAndBlockSize)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int prepared : { 32, 512, 2048 })
        {
            plugin->prepareToPlay (rate, prepared);
            int maximum = prepared;
            Voice voice (rate);
            double energy = 0.0;
            int total = 0;
            // Empty blocks and every size up to 2048. A VST3 host never sends
            // more than the maximum it announced, so before a longer block it
            // announces a new maximum, as hosts do when their buffer grows;
            // the processor then meets blocks longer than it was prepared for.
            for (int size : { 32, 0, 64, 100, 256, 1, 512, 1024, 0, 2048, 37, 2048, 480 })
            {
                if (size > maximum)
                    plugin->prepareToPlay (rate, maximum = size);
                juce::AudioBuffer<float> buffer (2, size);
                juce::MidiBuffer midi;
                voice.fill (buffer);
                plugin->processBlock (buffer, midi);
                ASSERT_TRUE (allFinite (buffer)) << rate << " Hz, prepared " << prepared << ", block " << size;
                energy += rms (buffer) * rms (buffer) * size;
                total += size;
            }
            EXPECT_GT (std::sqrt (energy / total), 1e-3) << rate << " Hz, prepared " << prepared;
            plugin->releaseResources();
        }
    }
}

TEST (VST3Host, AutomationWhileProcessing)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    auto params = plugin->getParameters();
    std::thread automation ([&] {
        juce::Random r (11);
        while (running.load())
        {
            // Any of the eleven, anywhere in its range.
            auto* p = params[r.nextInt (11)];
            p->setValue (r.nextFloat());
            std::this_thread::yield();
        }
    });

    Voice voice (48000.0);
    bool finite = true;
    for (int block = 0; block < 600 && finite; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        voice.fill (buffer);
        plugin->processBlock (buffer, midi);
        finite = allFinite (buffer);
    }
    running = false;
    automation.join();
    EXPECT_TRUE (finite);
}

TEST (VST3Host, OutputGainAutomationMovesTheLevel)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    // A quiet tone stays below the final compressor's threshold, so the
    // output gain shows one for one.
    auto levelWith = [&] (float outputGainNormalised) {
        findParameter (*plugin, "Output_Gain")->setValue (outputGainNormalised);
        double phase = 0.0;
        double last = 0.0;
        for (int block = 0; block < 100; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            for (int i = 0; i < 512; ++i)
            {
                const float s = 0.01f * (float) std::sin (phase);
                phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0;
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }
            juce::MidiBuffer midi;
            plugin->processBlock (buffer, midi);
            last = rms (buffer);
        }
        return juce::Decibels::gainToDecibels (last);
    };

    for (const char* name : { "Doubler", "Reverb", "Delay" })
        findParameter (*plugin, name)->setValue (0.0f);

    const double atZero = levelWith (0.5f);     // 0 dB
    const double atPlus = levelWith (0.65f);    // +6 dB
    const double atMinus = levelWith (0.25f);   // -10 dB
    EXPECT_NEAR (atPlus - atZero, 6.0, 0.5);
    EXPECT_NEAR (atMinus - atZero, -10.0, 0.5);
}

TEST (VST3Host, HostBypassPassesTheInputUnchanged)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    plugin->getBypassParameter()->setValue (1.0f);

    Voice voice (48000.0);
    for (int block = 0; block < 20; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        voice.fill (buffer);
        juce::AudioBuffer<float> input (buffer);
        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);
        if (block < 2)
            continue;   // the bypass switch reaches the plug-in with the first block
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i)) << "block " << block;
    }
}

// A block of bad samples in the middle of a take, at the most demanding
// settings: nothing that is not a finite number ever leaves the plug-in, and
// ordinary audio goes on sounding.
TEST (VST3Host, BadSamplesNeverLeaveThePlugin)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    auto params = plugin->getParameters();
    for (int i = 0; i < 8; ++i)
        params[i]->setValue (1.0f);

    Voice voice (48000.0);
    juce::MidiBuffer midi;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    double lastLevel = 0.0;
    for (int block = 0; block < 300; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        voice.fill (buffer);
        if (block % 100 == 20)
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), bad[block / 100], 512);
        plugin->processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer)) << "block " << block;
        lastLevel = rms (buffer);
    }
    EXPECT_GT (lastLevel, 1e-3);
}

TEST (VST3Host, StateRoundTripsThroughTheHost)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 512);

    const float values[] = { 0.9f, 0.1f, 0.33f, 0.0f, 1.0f, 0.42f, 0.77f, 0.05f, 1.0f, 0.3f, 0.8f };
    auto params = first->getParameters();
    for (int i = 0; i < 11; ++i)
        params[i]->setValue (values[i]);

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    first->processBlock (buffer, midi);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    auto restored = second->getParameters();
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR (restored[i]->getValue(), values[i], 1e-6f) << parameterNames[i];

    second->prepareToPlay (48000.0, 512);
    Voice voice (48000.0);
    for (int block = 0; block < 20; ++block)
    {
        voice.fill (buffer);
        second->processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer));
    }
}

// A host that stops processing a track once its input has been silent for
// the tail, or ends a bounce that long after the last input sample, cuts
// nothing: the tail the plug-in reports once activated, at each rate, covers
// everything it plays after a tone stops, down to -90 dB of the output's peak.
TEST (VST3Host, ReportedTailCoversWhatPlaysAfterTheInputStops)
{
    std::map<double, double> tails;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        RawComponent plugin (rate);
        ASSERT_TRUE (plugin.ready());
        plugin.activateBus (Steinberg::Vst::kInput);
        plugin.activateBus (Steinberg::Vst::kOutput);
        plugin.component->setActive (true);
        const auto tail = (double) plugin.processor->getTailSamples();
        plugin.component->setActive (false);
        // The figure the processor works out at that rate; some seconds (a
        // reverb and echoes), not an infinite tail.
        Processor reference;
        reference.setPlayConfigDetails (2, 2, rate, RawComponent::blockSize);
        reference.prepareToPlay (rate, RawComponent::blockSize);
        EXPECT_EQ (tail, (double) juce::roundToIntAccurate (reference.getTailLengthSeconds() * rate));
        EXPECT_GT (tail, 1.0 * rate);
        EXPECT_LT (tail, 6.0 * rate);

        // A third of a second of tone, then silence for the tail and a
        // quarter second more (3 s at least).
        constexpr int block = RawComponent::blockSize;
        const int toneBlocks = (int) std::ceil (rate / 3.0 / block);
        const int blocks = toneBlocks + (int) std::ceil (std::max (3.0 * rate, tail + 0.25 * rate) / block);
        const auto played = plugin.play (2, 2, blocks, toneBlocks);

        float peak = 0.0f;
        for (const auto& c : played)
            for (auto x : c)
                peak = std::max (peak, std::abs (x));
        ASSERT_GT (peak, 0.05f);
        int last = -1;
        for (const auto& c : played)
            for (int i = (int) c.size(); --i > last;)
                if (std::abs (c[(size_t) i]) > peak * 3.1622777e-5f)  // -90 dB
                {
                    last = i;
                    break;
                }
        EXPECT_LE (last + 1 - toneBlocks * block, (int) tail);
        tails[rate] = tail;
    }

    // A host that moves an instance to another rate sets it up again and
    // reactivates it; it then hears the tail of the new rate.
    RawComponent moved (44100.0);
    ASSERT_TRUE (moved.ready());
    moved.activateBus (Steinberg::Vst::kInput);
    moved.activateBus (Steinberg::Vst::kOutput);
    moved.component->setActive (true);
    moved.component->setActive (false);
    Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32,
                                         RawComponent::blockSize, 96000.0 };
    moved.processor->setupProcessing (setup);
    moved.component->setActive (true);
    EXPECT_EQ ((double) moved.processor->getTailSamples(), tails[96000.0]);
    moved.component->setActive (false);
}

// Bus arrangements as DAWs ask for them, each on a new instance: the buses
// switched on, the requests with an activation and a deactivation between
// them, then an activation and a tone on input 0 played through the channel
// counts the host uses after its requests. Hosts go on with the channels they had when a
// request is refused, without asking what the plug-in took instead (a mono
// track with strict I/O asks for stereo in, mono out, and keeps sending two
// channels each way): the plug-in must still have them, or the framework
// silences every block. Where two channels play, both outputs equal those of
// an instance that was never asked anything.
TEST (VST3Host, BusArrangementsAsHostsRequestThem)
{
    using namespace Steinberg;
    namespace Speakers = Vst::SpeakerArr;

    RawComponent reference;
    ASSERT_TRUE (reference.ready());
    reference.activateBus (Vst::kInput);
    reference.activateBus (Vst::kOutput);
    const auto stereo = reference.play (2, 2);
    ASSERT_GT (rms (stereo[0]), 0.02) << "the tone comes through";

    struct Request { Vst::SpeakerArrangement in, out; tresult answer; };
    struct Case
    {
        const char* what;
        std::vector<Request> requests;
        Vst::SpeakerArrangement kept; // in and out alike
        bool outputBusAfterRequests = false;
    };
    const Case cases[] = {
        { "stereo in and out", { { Speakers::kStereo, Speakers::kStereo, kResultTrue } }, Speakers::kStereo },
        { "stereo in, mono out: a mono track with strict I/O",
          { { Speakers::kStereo, Speakers::kStereo, kResultTrue }, { Speakers::kStereo, Speakers::kMono, kResultFalse } },
          Speakers::kStereo },
        { "mono in and out", { { Speakers::kStereo, Speakers::kStereo, kResultTrue }, { Speakers::kMono, Speakers::kMono, kResultTrue } },
          Speakers::kMono },
        { "mono in and out on a new instance", { { Speakers::kMono, Speakers::kMono, kResultTrue } }, Speakers::kMono },
        { "5.1 in and out", { { Speakers::k51, Speakers::k51, kResultFalse } }, Speakers::kStereo },
        { "mono in, stereo out", { { Speakers::kMono, Speakers::kStereo, kResultFalse } }, Speakers::kStereo },
        { "stereo in, 5.1 out, then mono in and out",
          { { Speakers::kStereo, Speakers::k51, kResultFalse }, { Speakers::kMono, Speakers::kMono, kResultTrue } },
          Speakers::kMono },
        { "mono in and out, then stereo in, mono out, then stereo in and out",
          { { Speakers::kMono, Speakers::kMono, kResultTrue }, { Speakers::kStereo, Speakers::kMono, kResultFalse },
            { Speakers::kStereo, Speakers::kStereo, kResultTrue } },
          Speakers::kStereo },
        { "mono in and out, then stereo in, mono out: mono kept",
          { { Speakers::kMono, Speakers::kMono, kResultTrue }, { Speakers::kStereo, Speakers::kMono, kResultFalse } },
          Speakers::kMono },
        { "mono in and out asked for while only the input bus is on",
          { { Speakers::kMono, Speakers::kMono, kResultTrue } }, Speakers::kMono, true },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.what);
        RawComponent plugin;
        ASSERT_TRUE (plugin.ready());
        plugin.activateBus (Vst::kInput);
        if (! tc.outputBusAfterRequests)
            plugin.activateBus (Vst::kOutput);
        for (size_t i = 0; i < tc.requests.size(); ++i)
        {
            if (i > 0)
            {
                plugin.component->setActive (true);
                plugin.component->setActive (false);
            }
            const auto& r = tc.requests[i];
            EXPECT_EQ (plugin.arrange (r.in, r.out), r.answer) << std::hex << r.in << " -> " << r.out;
        }
        if (tc.outputBusAfterRequests)
            plugin.activateBus (Vst::kOutput);

        // What the host goes on to send: the channels of its last request
        // that was granted, stereo when none was.
        const int channels = tc.kept == Speakers::kMono ? 1 : 2;
        const auto played = plugin.play (channels, channels);
        EXPECT_EQ (plugin.arrangement (Vst::kInput), tc.kept);
        EXPECT_EQ (plugin.arrangement (Vst::kOutput), tc.kept);
        for (const auto& c : played)
            ASSERT_TRUE (std::all_of (c.begin(), c.end(), [] (float x) { return std::isfinite (x) && std::abs (x) < 4.0f; }));
        if (channels == 2)
        {
            EXPECT_LE (largestDifference (played[0], stereo[0]), 1e-6f);
            EXPECT_LE (largestDifference (played[1], stereo[1]), 1e-6f);
        }
        else
        {
            EXPECT_GT (rms (played[0]), 0.02);
        }
    }
}
