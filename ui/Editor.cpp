/*
 * Builds a new Editor on the heap over the given processor.
 */
#include "ui/Editor.h"

juce::AudioProcessorEditor* createProductEditor (Processor& processor)
{
    return new Editor (processor);
}
