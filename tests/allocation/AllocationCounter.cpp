// Replaces the global operator new so the tests can count allocations.
#include "allocation/AllocationCounter.h"
#include <cstdlib>
#include <new>

namespace
{
// The flag is per thread, so only allocations made on a thread that holds a Counting are counted;
// the total is atomic because any thread may call operator new.
thread_local bool counting = false;
std::atomic<long> allocations { 0 };

void* allocate (std::size_t n)
{
    if (counting)
        allocations.fetch_add (1);
    // A zero-byte request is raised to one byte, so new of size 0 still gets its own non-null
    // block rather than reaching the throw.
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t n, std::align_val_t a)
{
    if (counting)
        allocations.fetch_add (1);
    const auto align = (std::size_t) a;
    // The size is rounded up to a multiple of the alignment, e.g. n = 10 and align = 64 give (10 +
    // 63) / 64 * 64 = 64.
    if (void* p = std::aligned_alloc (align, (n + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace allocation_counter
{
long count() { return allocations.load(); }
// Each new Counting resets the total, so count() covers only allocations made since the latest one
// began.
Counting::Counting() { allocations = 0; counting = true; }
Counting::~Counting() { counting = false; }
} // namespace allocation_counter

void* operator new (std::size_t n) { return allocate (n); }
void* operator new[] (std::size_t n) { return allocate (n); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateAligned (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateAligned (n, a); }
// Every delete form calls free, which releases blocks from both malloc and aligned_alloc.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

