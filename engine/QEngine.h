#pragma once

class QSEThreadClient;

// Process-wide engine state shared by all instruments: the registry of live instruments, the
// worker thread that refills streaming voices, its wake-up semaphore and the lookup tables.
// The first instrument to attach starts the worker and fills the tables; the last to detach
// stops the worker (it finishes its pass and is joined).
namespace QEngine
{
constexpr int semaphoreMaximum = 999;

// Adds a client to the registry (creating the engine when it is the first).
void attach(QSEThreadClient& client);
// Removes a client; when this returns the worker is not inside the client's serviceStreams and
// never will be again. The last client stops and joins the worker.
void detach(QSEThreadClient& client);
// Wakes the worker for one pass over every client. Any thread; a release beyond the
// semaphore's maximum is dropped (the requests it carried are served by later passes).
void wakeWorker() noexcept;
bool workerRunning() noexcept;
int clientCount() noexcept;
} // namespace QEngine
