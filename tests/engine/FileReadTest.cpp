// Reading files and holding their data: a file's sequential reads return its bytes wherever the
// position moves (they are served from a buffer of the file), and bulk memory let go during a
// reuse scope is handed out again, while memory let go outside one goes back to the system.
#include "QFile.h"
#include "QMemory.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
std::vector<std::uint8_t> countingBytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xff);
    return bytes;
}
} // namespace

// Moves and reads of every size against the bytes on disk: within the buffer, across its end,
// backwards into it and before it, larger than it, past the end of the file, and readAt between
// them (which must not disturb the sequential reads).
TEST(FileRead, SequentialReadsReturnTheFilesBytesWhereverThePositionMoves)
{
    TempDir dir;
    const auto bytes = countingBytes(100000);
    const std::string path = dir.write("data.bin", bytes);
    auto file = QFile::openForReading(path);
    ASSERT_NE(file, nullptr);

    struct Step
    {
        std::int64_t seekTo; // -1: read on from where the last read stopped
        std::size_t bytes;
    };
    const Step steps[] = {
        {0, 12},     {-1, 30}, {-1, 9000}, {40, 100},    {5000, 4000}, {4000, 2000}, {-1, 20000},
        {99990, 50}, {3, 1},   {8190, 10}, {8192, 8192}, {16383, 2},   {100000, 10}, {0, 100000},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(testing::Message() << "seek " << step.seekTo << ", read " << step.bytes);
        if (step.seekTo >= 0)
            ASSERT_TRUE(file->seek(step.seekTo));
        const std::int64_t from = file->tell();
        std::vector<std::uint8_t> got(step.bytes);
        const std::size_t read = file->read(got.data(), got.size());
        const auto available = static_cast<std::size_t>(
            std::max<std::int64_t>(0, static_cast<std::int64_t>(bytes.size()) - from));
        ASSERT_EQ(read, std::min(step.bytes, available));
        EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + from, read));
        EXPECT_EQ(file->tell(), from + static_cast<std::int64_t>(read));

        std::uint8_t aside[16] = {};
        ASSERT_EQ(file->readAt(777, aside, sizeof aside), sizeof aside);
        EXPECT_EQ(0, std::memcmp(aside, bytes.data() + 777, sizeof aside));
    }
    EXPECT_FALSE(file->seek(-1));
}

TEST(BulkMemory, IsAlignedAndWritableAndComesBackOnlyWithinAReuseScope)
{
    constexpr std::size_t size = 3 * 1024 * 1024;
    std::byte* first = nullptr;
    {
        const QBulkMemoryReuse reuse;
        bool fresh = false;
        auto block = mapBulkMemory(size, &fresh);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(fresh);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.get()) % bulkAlignment, 0u);
        std::memset(block.get(), 0x5a, size);
        first = block.get();
        block.reset();

        // Let go within the scope: handed out again, holding what it held.
        auto again = mapBulkMemory(size, &fresh);
        ASSERT_NE(again, nullptr);
        EXPECT_FALSE(fresh);
        EXPECT_EQ(again.get(), first);
        EXPECT_EQ(again.get()[size - 1], std::byte{0x5a});

        // A block much smaller than the one kept does not take it.
        auto small = mapBulkMemory(size / 4, &fresh);
        ASSERT_NE(small, nullptr);
        EXPECT_TRUE(fresh);
    }
    // Outside a scope nothing is kept: every block is new from the system.
    bool fresh = false;
    auto later = mapBulkMemory(size, &fresh);
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(fresh);
    later.get()[0] = std::byte{1};
    EXPECT_EQ(mapBulkMemory(0), nullptr);
}
