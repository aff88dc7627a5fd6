#include "processor/Processor.h"

// The one place every deliverable gets its processor from; the framework's
// wrapper owns what it returns.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Processor();
}
