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

// Started, not awaited: it cannot fail.
void returnFreedMemoryInBackground() { runInBackground([] { returnFreedMemory(); }); }

}  // namespace tavrel
