#pragma once

#include "processor/Processor.h"
#include "ui/ProductEditor.h"

// The product's plug-in window over the product's processor.
class Editor : public ProductEditor<Processor>
{
public:
    explicit Editor (Processor& owner) : ProductEditor<Processor> (owner) {}
};
