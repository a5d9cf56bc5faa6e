/*
 * Hands out sample memory and tracks loaded sample data. take maps a large block of its own or
 * carves 64-byte-aligned pieces from the current 16 MiB run. The cache maps keys to weak
 * references and counts head bytes.
 */
#include "QSampleCache.h"

#include "QMemory.h"

#include <new>

std::shared_ptr<std::byte> QSampleArena::take(std::size_t bytes) noexcept
{
    // Zero is refused, and the upper bound keeps the rounding and used + rounded from wrapping
    // around.
    if (bytes == 0 || bytes > SIZE_MAX - runBytes)
        return nullptr;
    // Whole samples and heads are written right away: their pages are had in one call rather
    // than one fault at a time. A small block takes no system call.
    constexpr std::size_t populatedBytes = 64 * 1024;
    std::shared_ptr<std::byte> block;
    bool fresh = true;
#if defined(QUILLON_BLOCKS_ON_THE_HEAP)
    try
    {
        std::shared_ptr<std::byte[]> owner(new std::byte[bytes]);
        block = std::shared_ptr<std::byte>(owner, owner.get());
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
#else
    // Example: a request for 100 bytes rounds up to 128, so the next piece of the run starts
    // 64-aligned.
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    if (bytes >= runBytes / 4)
    {
        block = mapBulkMemory(bytes, &fresh);
    }
    else
    {
        if (!run || used + rounded > runBytes)
        {
            run = mapBulkMemory(runBytes, &runFresh);
            used = 0;
            if (!run)
                return nullptr;
        }
        // The aliasing constructor shares ownership of the whole run, so a run stays mapped while
        // any block in it lives, even after the arena starts a new run.
        block = std::shared_ptr<std::byte>(run, run.get() + used);
        fresh = runFresh;
        used += rounded;
    }
    block = countedBlock(std::move(block), rounded);
#endif
    if (block && fresh && bytes >= populatedBytes)
        populateForWriting(block.get(), bytes);
    return block;
}

void QSampleArena::close() noexcept
{
    run.reset();
    used = 0;
    runFresh = false;
}

std::shared_ptr<const QSampleData> QSampleCache::find(const QSampleKey& key) const
{
    const auto it = known.find(key);
    // An entry whose data every holder has let go locks to null, so the lookup misses.
    return it != known.end() ? it->second.lock() : nullptr;
}

void QSampleCache::add(const QSampleKey& key, const std::shared_ptr<const QSampleData>& data,
                       bool head)
{
    known[key] = data;
    if (head)
        heads += data->bytes;
}

void QSampleCache::clear() noexcept
{
    known.clear();
    heads = 0;
    arena.close();
}
