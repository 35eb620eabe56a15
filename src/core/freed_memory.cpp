/*
 * Asks glibc's malloc_trim to return free heap memory to the system; on other C libraries the
 * calls do nothing.
 */
#include "core/freed_memory.h"

#include "core/background.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tavrel {

void returnFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void returnFreedMemoryInBackground() {
  startDetached(runInBackground([] { returnFreedMemory(); }), logFailure("Returning freed memory failed:"));
}

}  // namespace tavrel
