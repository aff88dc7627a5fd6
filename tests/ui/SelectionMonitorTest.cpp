/*
 * Tests that LastSelectedMonitor forwards every setLastSelected call to its callback, repeats
 * included, and remembers the last index, starting from -1. On destruction it must release its
 * items before its callback. Witness logs "callback" from its destructor, so destroying the copy
 * held in the monitor's callback shows in the shared log after the items' entries.
 */
#include "ui/LastSelectedMonitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This file's own names, apart from the other files of its test program.
namespace
{
namespace selection_monitor_test
{

namespace
{
struct NamedItem : LastSelectedMonitor::Item
{
    NamedItem (std::vector<std::string>& log, std::string n) : events (log), name (std::move (n)) {}
    ~NamedItem() override { events.push_back ("item " + name); }
    std::vector<std::string>& events;
    std::string name;
};

struct Witness
{
    // Every copy shares the log pointer; a copy whose pointer was cleared logs nothing when
    // destroyed.
    explicit Witness (std::vector<std::string>& log) : events (&log) {}
    Witness (const Witness& other) = default;
    ~Witness()
    {
        if (events != nullptr)
            events->push_back ("callback");
    }
    std::vector<std::string>* events;
};
} // namespace

TEST (LastSelectedMonitor, EverySelectionIsReported)
{
    std::vector<int> reported;
    LastSelectedMonitor monitor ([&] (int i) { reported.push_back (i); }, {});
    EXPECT_EQ (monitor.lastSelected, -1);

    monitor.setLastSelected (3);
    monitor.setLastSelected (3);
    monitor.setLastSelected (0);
    EXPECT_EQ (reported, (std::vector<int> { 3, 3, 0 }));
    EXPECT_EQ (monitor.lastSelected, 0);

    // without a callback it only remembers
    LastSelectedMonitor quiet ({}, {});
    EXPECT_NO_THROW (quiet.setLastSelected (2));
    EXPECT_EQ (quiet.lastSelected, 2);
}

TEST (LastSelectedMonitor, ReleasesItemsThenTheCallback)
{
    std::vector<std::string> events;
    {
        std::vector<std::unique_ptr<LastSelectedMonitor::Item>> items;
        items.push_back (std::make_unique<NamedItem> (events, "a"));
        items.push_back (std::make_unique<NamedItem> (events, "b"));
        Witness witness (events);
        // Capturing the witness by value copies it into the callback. Clearing the local's pointer
        // keeps its own destruction out of the log, and clearing the log drops entries from
        // temporary copies, so only the monitor's copy can write "callback".
        auto* monitor = new LastSelectedMonitor ([witness] (int) {}, std::move (items));
        witness.events = nullptr;
        events.clear(); // copies made while handing the callback over
        delete monitor;
    }
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].substr (0, 4), "item");
    EXPECT_EQ (events[1].substr (0, 4), "item");
    EXPECT_EQ (events[2], "callback");
}

} // namespace selection_monitor_test
} // namespace
