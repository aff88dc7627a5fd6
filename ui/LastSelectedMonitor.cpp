/*
 * Stores the callback and takes ownership of the items. setLastSelected records an index and then
 * calls the callback. The destructor releases the items before dropping the callback.
 */
#include "ui/LastSelectedMonitor.h"

LastSelectedMonitor::LastSelectedMonitor (std::function<void (int)> onSelection,
                                          std::vector<std::unique_ptr<Item>> ownedItems)
    : onSelectionChanged (std::move (onSelection)), items (std::move (ownedItems))
{
}

LastSelectedMonitor::~LastSelectedMonitor()
{
    items.clear();
    onSelectionChanged = nullptr;
}

void LastSelectedMonitor::setLastSelected (int index)
{
    lastSelected = index;
    if (onSelectionChanged) // a monitor without a callback only remembers
        onSelectionChanged (index);
}
