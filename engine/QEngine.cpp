#include "QEngine.h"

#include "QClock.h"
#include "QFilePool.h"
#include "QRandom.h"
#include "QSEThreadClient.h"
#include "QSemaphore.h"
#include "QTables.h"
#include "QThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <vector>

namespace
{
struct Engine
{
    // Held by the worker for a whole pass, and by attach and detach: so a client leaves the
    // registry only between passes.
    std::mutex registryLock;
    std::vector<QSEThreadClient*> registry;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    // One semaphore for the life of the process: a new engine starts from a count of zero.
    QSemaphore wake{0, QEngine::semaphoreMaximum};
    QThread worker;
    // Serialises starting and stopping the worker, which happens outside the registry lock.
    std::mutex lifecycleLock;
};

// Never destroyed: an instrument that outlives the static destructors (one a host leaked, or one
// held by a static of its own) can still leave the registry.
Engine& engine()
{
    static Engine* instance = new Engine;
    return *instance;
}

// Stops a running worker: it finishes its pass, sees the flag and is joined. Under the
// lifecycle lock.
void stopWorker(Engine& e)
{
    if (!e.running.load(std::memory_order_acquire))
        return;
    e.stop.store(true, std::memory_order_release);
    // A dropped release (count at its maximum) still leaves the worker a pass to make, after
    // which it sees the flag.
    e.wake.release();
    e.worker.join();
    e.running.store(false, std::memory_order_release);
}

// Ends the worker as the process (or the plug-in's module) ends while instruments are still
// alive: nothing would ever wake it otherwise, and a thread left waiting, or running code that
// is being unloaded, would hang or crash the host on quit.
struct WorkerStopAtExit
{
    ~WorkerStopAtExit()
    {
        Engine& e = engine();
        std::lock_guard<std::mutex> life(e.lifecycleLock);
        stopWorker(e);
    }
};

void workerLoop(Engine& e)
{
    for (;;)
    {
        e.wake.acquire();
        {
            std::lock_guard<std::mutex> hold(e.registryLock);
            for (std::size_t i = 0; i < e.registry.size(); ++i)
                e.registry[i]->serviceStreams();
        }
        if (e.stop.load(std::memory_order_acquire))
            break;
    }
}

void drain(QSemaphore& s)
{
    while (s.count() > 0)
        s.acquire();
}
} // namespace

void QEngine::attach(QSEThreadClient& client)
{
    Engine& e = engine();
    std::lock_guard<std::mutex> life(e.lifecycleLock);
    bool first;
    {
        std::lock_guard<std::mutex> hold(e.registryLock);
        e.registry.push_back(&client);
        first = e.registry.size() == 1;
    }
    if (first)
    {
        static WorkerStopAtExit stopAtExit; // constructed once, with the first worker
        fillEngineTables();
        if (!engineRandomSeededByOwner())
            seedEngineRandom(static_cast<std::uint32_t>(std::time(nullptr)));
        drain(e.wake);
        e.stop.store(false, std::memory_order_release);
        e.worker.start([&e] { workerLoop(e); });
        e.running.store(true, std::memory_order_release);
    }
}

void QEngine::detach(QSEThreadClient& client)
{
    Engine& e = engine();
    std::lock_guard<std::mutex> life(e.lifecycleLock);
    bool last;
    {
        std::lock_guard<std::mutex> hold(e.registryLock);
        const auto it = std::find(e.registry.begin(), e.registry.end(), &client);
        if (it == e.registry.end())
            return;
        e.registry.erase(it);
        last = e.registry.empty();
    }
    if (last)
        stopWorker(e);
}

namespace
{
std::atomic<unsigned long long> wakes{0};
}

void QEngine::wakeWorker() noexcept
{
    wakes.fetch_add(1, std::memory_order_relaxed);
    engine().wake.release();
}

unsigned long long QEngine::wakeCount() noexcept
{
    return wakes.load(std::memory_order_relaxed);
}

void QEngine::setOpenFileLimit(int files)
{
    sharedFilePool().setOpenLimit(files);
}

int QEngine::openFileLimit()
{
    return sharedFilePool().openLimit();
}

void QEngine::waitForWorkerPass() noexcept
{
    // The worker holds the registry lock for a whole pass.
    Engine& e = engine();
    const std::lock_guard<std::mutex> hold(e.registryLock);
}

bool QEngine::workerRunning() noexcept
{
    return engine().running.load(std::memory_order_acquire);
}

int QEngine::clientCount() noexcept
{
    Engine& e = engine();
    std::lock_guard<std::mutex> hold(e.registryLock);
    return static_cast<int>(e.registry.size());
}
