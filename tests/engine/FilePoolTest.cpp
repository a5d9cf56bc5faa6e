// The pool of open sample files: the least recently used is closed first and the bound always
// holds; a file comes back with a new open after eviction or a change on disk, and leases
// nothing once it is gone; a path is closed when its last reader leaves.
#include "QEngine.h"
#include "QFile.h"
#include "QFilePool.h"
#include "SoundRig.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::string readAll(QFile& file)
{
    std::string text(static_cast<std::size_t>(file.size()), '\0');
    text.resize(file.readAt(0, text.data(), text.size()));
    return text;
}

class FilePoolTest : public testing::Test
{
protected:
    // Files a .. e, each holding its own name, each with one reader in the pool.
    void SetUp() override
    {
#ifdef _WIN32
        GTEST_SKIP() << "Windows: the pool keeps no file open (an open file could not be "
                        "replaced or removed there)";
#endif
        for (const char* name : {"a", "b", "c", "d", "e"})
        {
            paths[name] = dir.write(name, bytesOf(name));
            pool.addReader(paths[name]);
        }
    }

    std::set<std::string> openNames() const
    {
        std::set<std::string> open;
        for (const auto& [name, path] : paths)
            if (pool.isOpen(path))
                open.insert(name);
        return open;
    }

    TempDir dir;
    QFilePool pool{3};
    std::map<std::string, std::string> paths;
};

struct LeaseStep
{
    const char* lease;
    std::set<std::string> open; // what is open afterwards
};

// With room for three: each lease makes its file the most recently used, and a fourth file
// closes the one used longest ago, whichever order the files were opened in.
const LeaseStep leaseSteps[] = {
    {"a", {"a"}},           {"b", {"a", "b"}},
    {"c", {"a", "b", "c"}}, {"a", {"a", "b", "c"}}, // a used again: b is now the least recent
    {"d", {"a", "c", "d"}},                         // b closed
    {"c", {"a", "c", "d"}},                         // order now a, d, c
    {"e", {"c", "d", "e"}},                         // a closed
    {"b", {"b", "c", "e"}},                         // d closed
    {"e", {"b", "c", "e"}},                         // order c, b, e
    {"a", {"a", "b", "e"}},                         // c closed
};
} // namespace

TEST_F(FilePoolTest, ClosesTheLeastRecentlyUsedFirst)
{
    for (const auto& step : leaseSteps)
    {
        SCOPED_TRACE(std::string("lease ") + step.lease);
        const auto lease = pool.lease(paths[step.lease]);
        ASSERT_NE(lease.file, nullptr);
        EXPECT_EQ(readAll(*lease.file), step.lease);
        EXPECT_EQ(openNames(), step.open);
        EXPECT_EQ(pool.openCount(), static_cast<int>(step.open.size()));
        EXPECT_LE(pool.openCount(), pool.openLimit());
    }
}

TEST_F(FilePoolTest, KeepsAFileOpenBetweenLeasesAndReopensItAfterEviction)
{
    const auto first = pool.lease(paths["a"]);
    pool.attach(paths["a"], first.openId, std::make_shared<int>(7));
    const auto again = pool.lease(paths["a"]);
    EXPECT_EQ(again.file, first.file);
    EXPECT_EQ(again.openId, first.openId);
    ASSERT_NE(again.attached, nullptr);
    EXPECT_EQ(*static_cast<const int*>(again.attached.get()), 7);
    EXPECT_EQ(pool.openTotal(), 1u);

    for (const char* other : {"b", "c", "d"})
        pool.lease(paths[other]); // a is the least recent: closed
    EXPECT_FALSE(pool.isOpen(paths["a"]));
    // A lease taken before the eviction still reads: the file closes with its last holder.
    EXPECT_EQ(readAll(*first.file), "a");

    const auto reopened = pool.lease(paths["a"]);
    ASSERT_NE(reopened.file, nullptr);
    EXPECT_NE(reopened.file, first.file);
    EXPECT_NE(reopened.openId, first.openId);
    EXPECT_EQ(reopened.attached, nullptr) << "what was found in the last open is forgotten";
    EXPECT_EQ(readAll(*reopened.file), "a");
    EXPECT_EQ(pool.openTotal(), 5u);
}

TEST_F(FilePoolTest, FollowsTheFileOnDisk)
{
    const auto before = pool.lease(paths["a"]);
    ASSERT_NE(before.file, nullptr);

    std::filesystem::remove(paths["a"]);
    EXPECT_EQ(pool.lease(paths["a"]).file, nullptr) << "gone";
    EXPECT_FALSE(pool.isOpen(paths["a"]));

    dir.write("a", bytesOf("a, written again"));
    const auto rewritten = pool.lease(paths["a"]);
    ASSERT_NE(rewritten.file, nullptr);
    EXPECT_NE(rewritten.openId, before.openId);
    EXPECT_EQ(readAll(*rewritten.file), "a, written again");

    // Replaced by another file of the same size under the same name.
    const std::string replacement = dir.write("a.new", bytesOf("A, WRITTEN AGAIN"));
    std::filesystem::rename(replacement, paths["a"]);
    const auto replaced = pool.lease(paths["a"]);
    ASSERT_NE(replaced.file, nullptr);
    EXPECT_NE(replaced.openId, rewritten.openId);
    EXPECT_EQ(readAll(*replaced.file), "A, WRITTEN AGAIN");
    EXPECT_EQ(pool.openCount(), 1);
}

TEST_F(FilePoolTest, ClosesAPathWhenItsLastReaderLeaves)
{
    pool.addReader(paths["a"]); // a second reader
    ASSERT_NE(pool.lease(paths["a"]).file, nullptr);
    pool.removeReader(paths["a"]);
    EXPECT_TRUE(pool.isOpen(paths["a"]));
    pool.removeReader(paths["a"]);
    EXPECT_FALSE(pool.isOpen(paths["a"]));
    EXPECT_EQ(pool.openCount(), 0);

    // A path without a reader still leases a file, which the pool does not keep.
    const auto unkept = pool.lease(paths["a"]);
    ASSERT_NE(unkept.file, nullptr);
    EXPECT_EQ(readAll(*unkept.file), "a");
    EXPECT_FALSE(pool.isOpen(paths["a"]));
}

TEST_F(FilePoolTest, LoweringTheLimitClosesTheLeastRecentlyUsed)
{
    for (const char* name : {"a", "b", "c"})
        pool.lease(paths[name]);
    pool.setOpenLimit(1);
    EXPECT_EQ(openNames(), std::set<std::string>{"c"});
    pool.setOpenLimit(0);
    EXPECT_EQ(pool.openLimit(), QFilePool::minOpenLimit);
    pool.setOpenLimit(1 << 30);
    EXPECT_EQ(pool.openLimit(), QFilePool::maxOpenLimit);
    EXPECT_EQ(QFilePool().openLimit(), QFilePool::defaultOpenLimit);
}

namespace
{
// Two streaming instruments over the same three long samples, in two orders.
std::vector<std::string> sharedSampleInstruments(SoundRig& rig)
{
    const std::string names[] = {"x.wav", "y.wav", "z.wav"};
    for (int i = 0; i < 3; ++i)
        rig.sample(names[i], wav16(noiseValues(60000, 12000, 10u + i), 1 + i % 2));
    std::vector<std::string> files;
    for (int order = 0; order < 2; ++order)
    {
        qse::Instrument spec = soundInstrument();
        spec.settings.diskStreaming = 1;
        spec.settings.streamFrames = QInstrument::minStreamFrames;
        spec.settings.voiceCount = 6;
        qse::Group group = groupOf("G", {});
        for (int i = 0; i < 3; ++i)
        {
            qse::Zone zone = fullZone(names[(i + order) % 3]);
            zone.record.lowKey = zone.record.highKey = 60 + i;
            zone.record.release = 5.0f;
            group.zones.push_back(zone);
        }
        spec.groups.push_back(group);
        files.push_back(rig.write(spec));
    }
    return files;
}
} // namespace

// Instruments made, loaded, played and destroyed on two threads at once, over the same sample
// files, while the worker refills their voices and the pool, kept to one open file, closes and
// reopens those files all the time (TSan and ASan watch this test).
TEST(FilePoolThreads, LoadsRefillsAndDestructionAtOnce)
{
    SoundRig rig;
    const auto files = sharedSampleInstruments(rig);
    const int limitBefore = QEngine::openFileLimit();
    QEngine::setOpenFileLimit(1);

    std::atomic<int> failures{0};
    const auto play = [&](int thread)
    {
        for (int round = 0; round < 12; ++round)
        {
            auto instrument = std::make_unique<QInstrument>();
            instrument->setSampleRate(44100.0f);
            instrument->setSuspended(true);
            if (!instrument->load(files[static_cast<std::size_t>((thread + round) % 2)]))
                failures.fetch_add(1);
            instrument->setSuspended(false);
            std::vector<float> left(128), right(128);
            float* channels[] = {left.data(), right.data()};
            for (int block = 0; block < 30; ++block)
            {
                if (block % 10 == 0)
                    for (int key = 60; key < 63; ++key)
                        instrument->postMidiEvent(0x90, 0, key, 100, 0);
                instrument->render(channels, 2, 128);
                for (const float v : left)
                    if (!std::isfinite(v))
                        failures.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // Destroyed while refills it asked for may still be under way.
        }
    };
    std::thread first(play, 0);
    std::thread second(play, 1);
    first.join();
    second.join();
    QEngine::setOpenFileLimit(limitBefore);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(sharedFilePool().openCount(), 1);
}
