#pragma once

// The product's processor comes with its own change; until it is there this
// header declares nothing.
#if __has_include("processor/Processor.h")

#include "processor/Processor.h"
#include "ui/ProductEditor.h"

// The product's plug-in window over the product's processor.
class Editor : public ProductEditor<Processor>
{
public:
    explicit Editor (Processor& processor) : ProductEditor<Processor> (processor) {}
};

#endif
