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
// Returns once no worker pass that began before the call is still under way. A client that
// has raised a flag its serviceStreams tests first (an instrument's suspended flag) is then
// left alone until the flag falls: the next pass reads the flag after this wait.
void waitForWorkerPass() noexcept;
bool workerRunning() noexcept;
// Wake-ups asked for since the process started (what the tests count).
unsigned long long wakeCount() noexcept;
// The most sample files kept open between reads, for all instruments of the process together
// (QFilePool::defaultOpenLimit unless set; clamped to QFilePool's range). Any thread; lowering it
// closes the files used least recently.
void setOpenFileLimit(int files);
int openFileLimit();
int clientCount() noexcept;
} // namespace QEngine
