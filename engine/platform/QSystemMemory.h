#pragma once
#include <cstddef>

// The C runtime's heap for code that replaces the global operator new (the test programs that
// count allocations): blocks of any power-of-two alignment, one function that frees every kind,
// and the usable size of a block. Not for the engine's own use.
//
// Null when the heap is exhausted. A block is freed with freeSystemBlock only.
void* allocateSystemBlock(std::size_t size, std::size_t alignment) noexcept;
void freeSystemBlock(void* block) noexcept;
std::size_t systemBlockSize(const void* block) noexcept;
