// Freed buffers kept for reuse. A program that allocates and frees buffers of
// megabytes again and again (a scene's tables, scene after scene, on every
// thread) would otherwise have each one mapped afresh, its pages faulted in one
// by one and unmapped at the end, which with many threads makes them queue on
// the kernel's locks for the process's memory.
#pragma once

namespace trainer {

// Has the C library serve buffers of up to 32 MiB from its heaps rather than
// from mappings of their own, and keep up to 1 GiB freed at a heap's top. Call
// it first in main, before any thread starts.
void KeepFreedMemoryForReuse();

}  // namespace trainer
