#pragma once
#include <functional>
#include <thread>

// A joinable thread. Threads are never terminated by force: the owner asks the body to finish
// (a flag and a wake-up) and joins it.
class QThread
{
public:
    QThread() = default;
    ~QThread() { join(); }
    QThread(const QThread&) = delete;
    QThread& operator=(const QThread&) = delete;

    void start(std::function<void()> body) { thread = std::thread(std::move(body)); }
    void join()
    {
        if (thread.joinable())
            thread.join();
    }
    bool running() const noexcept { return thread.joinable(); }

private:
    std::thread thread;
};
