#pragma once
#include <cstddef>
#include <memory>

// Asks the system to back [block, block + bytes) with memory now, in one call, rather than page
// by page as each is first written: a sample's data is written whole right after it is
// allocated, and a fault per page (a trap into the kernel, dearer still in a virtual machine)
// costs a load about as much as the copy itself. Only the whole pages inside the range are
// touched; where the system cannot do it, nothing happens and the pages come as they are
// written. Loader thread.
void populateForWriting(void* block, std::size_t bytes) noexcept;

// A block of `bytes` taken straight from the system for data written once and read often
// (sample data): aligned to bulkAlignment (Windows: its 64 KiB allocation granularity, as it
// gives huge pages only to privileged processes), its pages untouched until written. On Linux it
// asks for transparent huge pages (which the system gives on request in its usual "madvise"
// mode): a 2 MiB page comes with one fault where 512 small ones come one by one, and the reads
// sweeping the block need far fewer address translations. Null when the system refuses; the memory
// goes back to the system with the last owner. `fresh`, when given, tells whether the block is new
// from the system (false: kept from before by a QBulkMemoryReuse, its pages in place and holding
// what they held).
std::shared_ptr<std::byte> mapBulkMemory(std::size_t bytes, bool* fresh = nullptr) noexcept;
#if defined(_WIN32)
constexpr std::size_t bulkAlignment = std::size_t{64} << 10;
#else
constexpr std::size_t bulkAlignment = std::size_t{2} << 20;
#endif

// While one lives (on any thread), bulk memory let go is kept, not given back, and mapBulkMemory
// takes it again: a load frees the samples of the instrument it replaces and then needs as much
// again, which then comes without the system clearing and faulting in every page once more.
// When the last one goes, what was not taken again goes back to the system.
class QBulkMemoryReuse
{
public:
    QBulkMemoryReuse() noexcept;
    ~QBulkMemoryReuse();
    QBulkMemoryReuse(const QBulkMemoryReuse&) = delete;
    QBulkMemoryReuse& operator=(const QBulkMemoryReuse&) = delete;
};

// Builds with the address sanitizer keep blocks that must be told apart on the heap, so that it
// still sees a read past one's end: in bulk memory that read would land, unseen, in the next.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLON_BLOCKS_ON_THE_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLON_BLOCKS_ON_THE_HEAP 1
#endif
#endif

// The engine's large blocks (sample data), counted while they live: `block`
// again, `bytes` counted until its last owner lets it go (null, and nothing counted, when the
// count's own bookkeeping cannot be had).
std::shared_ptr<std::byte> countedBlock(std::shared_ptr<std::byte> block,
                                        std::size_t bytes) noexcept;
// Bytes of the counted blocks alive now, in the whole process, and their highest value since
// the last resetPeak (which sets it to the live total).
namespace countedBlocks
{
std::size_t liveBytes() noexcept;
std::size_t peakBytes() noexcept;
void resetPeak() noexcept;
} // namespace countedBlocks
