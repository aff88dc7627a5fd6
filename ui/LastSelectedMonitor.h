#pragma once

#include <functional>
#include <memory>
#include <vector>

// Remembers the index of the item selected last and reports each selection,
// also a repeated one, to a callback. It owns its items and only releases them.
class LastSelectedMonitor
{
public:
    // Anything the monitor keeps alive, released through its virtual destructor.
    struct Item
    {
        virtual ~Item() = default;
    };

    LastSelectedMonitor (std::function<void (int)> onSelection, std::vector<std::unique_ptr<Item>> ownedItems);
    virtual ~LastSelectedMonitor();

    void setLastSelected (int index);

    std::function<void (int)> onSelectionChanged;
    std::vector<std::unique_ptr<Item>> items;
    int lastSelected = -1; // none yet
};
