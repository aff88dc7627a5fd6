#pragma once
// A stage that reaches up into the processor and the GUI: the layer check must refuse it.
#include "processor/Parameter.h"
#include <juce_gui_basics/juce_gui_basics.h>
