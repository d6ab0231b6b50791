// The Windows programs' operator new and delete: mimalloc's. Every move of a
// search is a block of its own; msvcrt's malloc, the Windows heap, takes a
// lock and walks its free lists on every call, where mimalloc takes a block
// from a free list of the thread's own.
#include <mimalloc-new-delete.h>
