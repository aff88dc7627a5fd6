// The audio thread must never allocate: this program replaces the global
// operator new and counts every allocation made on the thread under test.
// Every test file of the program measures through this one counter.
#pragma once
#include <atomic>

namespace allocation_counter
{
// Allocations seen on this thread since the last Counting began.
long count();

// Counts the allocations of the current thread while it lives.
struct Counting
{
    Counting();
    ~Counting();
    Counting (const Counting&) = delete;
    Counting& operator= (const Counting&) = delete;
};
} // namespace allocation_counter
