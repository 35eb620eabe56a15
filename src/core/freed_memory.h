#pragma once
// The C library keeps memory that large transient work freed in its arenas
// (one per thread that allocated it), so the process stays as large as its
// largest moment. These give it back to the system.

namespace tavrel {

// Gives back what is free now; takes a few milliseconds on a large heap,
// so call it off the UI thread.
void returnFreedMemory();

// The same on the program's pool, once the caller's own frees are done.
void returnFreedMemoryInBackground();

}  // namespace tavrel
