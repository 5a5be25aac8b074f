#include "platform/free_memory.h"

#include <malloc.h>

namespace quillet::platform {

void ReturnFreeMemory() {
  // Answers only whether anything was returned, which is no failure either way.
  ::malloc_trim(0);
}

} // namespace quillet::platform
