#include "QSystemMemory.h"

#include <cstdint>
#include <cstdlib>

#ifndef _WIN32
#include <malloc.h>
#endif

namespace
{
constexpr std::size_t fundamental = alignof(std::max_align_t);
} // namespace

#ifdef _WIN32
// The Windows C runtime has no aligned_alloc (its aligned blocks need their own free function)
// and no malloc_usable_size: every block carries a header, just before it, with the address
// malloc returned and the size asked for.
namespace
{
struct Header
{
    void* start;
    std::size_t size;
};

Header* headerOf(const void* block) noexcept
{
    return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(block))) - 1;
}
} // namespace

void* allocateSystemBlock(std::size_t size, std::size_t alignment) noexcept
{
    if (alignment < fundamental)
        alignment = fundamental;
    if (size > SIZE_MAX - alignment - sizeof(Header))
        return nullptr;
    void* start = std::malloc(size + alignment + sizeof(Header));
    if (start == nullptr)
        return nullptr;
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start) + sizeof(Header);
    const std::uintptr_t aligned = (first + alignment - 1) / alignment * alignment;
    void* block = reinterpret_cast<void*>(aligned);
    *headerOf(block) = Header{start, size};
    return block;
}

void freeSystemBlock(void* block) noexcept
{
    if (block != nullptr)
        std::free(headerOf(block)->start);
}

std::size_t systemBlockSize(const void* block) noexcept
{
    return block != nullptr ? headerOf(block)->size : 0;
}
#else
void* allocateSystemBlock(std::size_t size, std::size_t alignment) noexcept
{
    if (alignment <= fundamental)
        return std::malloc(size == 0 ? 1 : size);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded =
        size == 0 ? alignment : (size + alignment - 1) / alignment * alignment;
    if (rounded < size)
        return nullptr;
    return std::aligned_alloc(alignment, rounded);
}

void freeSystemBlock(void* block) noexcept
{
    std::free(block);
}

std::size_t systemBlockSize(const void* block) noexcept
{
    return malloc_usable_size(const_cast<void*>(block));
}
#endif
