#include "common/memory_reuse.h"

#include <malloc.h>

namespace trainer {

void KeepFreedMemoryForReuse() {
  // Settings the allocator documents; setting either turns off its own
  // adjustment of both. A setting it refuses leaves its default, which is only slower.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

}  // namespace trainer
