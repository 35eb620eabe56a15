#include "core/freed_memory.h"

#include <QThreadPool>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tavrel {

void returnFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void returnFreedMemoryInBackground() { QThreadPool::globalInstance()->start([] { returnFreedMemory(); }); }

}  // namespace tavrel
