// A processor source that includes the editor: the layer check must refuse it.
#include "ui/Editor.h"
