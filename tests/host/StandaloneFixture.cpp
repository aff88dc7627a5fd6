// The JACK test's other half, built on the shared code:
//
//   sv_standalone_fixture settings FILE OUTPUT_GAIN_DB BYPASS
//       writes the standalone program's settings file: JACK at 48 kHz and
//       256 frames on the "system" ports, input not muted, and a plug-in state
//       with the given output gain and processor bypass (0 or 1).
//
//   sv_standalone_fixture level FREQUENCY AMPLITUDE OUTPUT_GAIN_DB BYPASS
//                               LEAD_SECONDS SETTLE_SECONDS MEASURE_SECONDS
//       runs `Processor` with the same settings on the same tone in blocks of
//       256 at 48 kHz (after LEAD_SECONDS of silence, as the program hears
//       silence from the server before the tone is connected) and prints the
//       level of each output channel in dBFS as the tone client measures it.

#include "processor/Processor.h"
#include "tests/host/ToneLevel.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;

    enum { outputGainIndex = 10 };

    void applySettings (Processor& processor, float outputGainDb, bool bypass)
    {
        auto* gain = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[outputGainIndex]);
        gain->setValueNotifyingHost (gain->convertTo0to1 (outputGainDb));
        processor.bypassed.store (bypass, std::memory_order_relaxed);
    }

    int writeSettings (const juce::File& file, float outputGainDb, bool bypass)
    {
        Processor processor;
        applySettings (processor, outputGainDb, bypass);
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        juce::XmlElement audio ("DEVICESETUP");
        audio.setAttribute ("deviceType", "JACK");
        audio.setAttribute ("audioOutputDeviceName", "system");
        audio.setAttribute ("audioInputDeviceName", "system");
        audio.setAttribute ("audioDeviceRate", rate);
        audio.setAttribute ("audioDeviceBufferSize", block);

        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (file, options);
        settings.setValue ("audioSetup", &audio);
        settings.setValue ("shouldMuteInput", false);
        settings.setValue ("filterState", state.toBase64Encoding());
        return settings.save() ? 0 : 1;
    }

    int printReferenceLevel (double frequency, double amplitude, float outputGainDb, bool bypass,
                             double leadSeconds, double settleSeconds, double measureSeconds)
    {
        Processor processor;
        processor.setPlayConfigDetails (2, 2, rate, block);
        processor.prepareToPlay (rate, block);
        applySettings (processor, outputGainDb, bypass);

        sv_test::ToneSource tone (rate, frequency, amplitude);
        sv_test::ToneLevelMeter meter (rate, settleSeconds, measureSeconds);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const long leadBlocks = (long) (leadSeconds * rate / block);
        const long limitBlocks = leadBlocks + (long) ((settleSeconds + measureSeconds + 5.0) * rate / block);
        for (long n = 0; n < limitBlocks && ! meter.isDone(); ++n)
        {
            if (n < leadBlocks)
                buffer.clear();
            else
                tone.render (buffer.getArrayOfWritePointers(), block);
            processor.processBlock (buffer, midi);
            meter.add (buffer.getArrayOfReadPointers(), block);
        }
        if (! meter.isDone())
        {
            std::fprintf (stderr, "the processor gave no tone back\n");
            return 1;
        }
        std::printf ("%.3f %.3f\n", meter.levelDb (0), meter.levelDb (1));
        return 0;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const juce::String command = argc > 1 ? argv[1] : "";
    if (command == "settings" && argc == 5)
        return writeSettings (juce::File (juce::String::fromUTF8 (argv[2])), (float) std::atof (argv[3]),
                              std::atoi (argv[4]) != 0);
    if (command == "level" && argc == 9)
        return printReferenceLevel (std::atof (argv[2]), std::atof (argv[3]), (float) std::atof (argv[4]),
                                    std::atoi (argv[5]) != 0, std::atof (argv[6]), std::atof (argv[7]),
                                    std::atof (argv[8]));
    std::fprintf (stderr,
                  "usage: %s settings FILE OUTPUT_GAIN_DB BYPASS\n"
                  "       %s level FREQUENCY AMPLITUDE OUTPUT_GAIN_DB BYPASS LEAD SETTLE MEASURE\n",
                  argv[0], argv[0]);
    return 2;
}
