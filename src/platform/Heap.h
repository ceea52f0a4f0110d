#pragma once

namespace zarn {

// How the process's memory allocator is set up, and what follows from it
// for work split over threads.

// The window program's heap. Large buffers come and go at every fill of a
// list (a file's pieces, a name list, the reminders): what was freed is
// kept for the next one instead of being handed back and faulted in again
// (the console gives the spare memory back once it is filled). And one
// heap serves every thread: what the sign-in reads on another thread (the
// name list's texts) stays in the window's lists, and in a heap of its own
// it would pin that heap's freed pages too. Call it before any thread is
// started.
void useWindowHeap();

// Whether work that allocates as it goes (a string per field read) gains
// from being split over two threads: not under the window program's one
// heap, which both threads would only queue for.
bool heapPerThread();

} // namespace zarn
