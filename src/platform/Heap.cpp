/*
 * Tunes glibc's malloc for the window program and remembers that it did, so heapPerThread turns
 * false after useWindowHeap; without glibc nothing changes and it stays true.
 */
#include "platform/Heap.h"

#include <atomic>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zarn {

namespace {

std::atomic<bool> g_heapPerThread{true};

} // namespace

void useWindowHeap()
{
#ifdef __GLIBC__
    // Blocks under 64 MiB come from the heap, 256 MiB may stay free before trimming, and all
    // threads share one arena.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_ARENA_MAX, 1);
    g_heapPerThread = false;
#endif
}

bool heapPerThread()
{
    return g_heapPerThread;
}

} // namespace zarn
