// SPDX-License-Identifier: GPL-3.0-or-later
#include "Patience.h"

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "OutputFile.h"

namespace {

// How long a wait keeps the window from its events. Short, because a busy virtual machine
// wakes a waiting thread up to tens of milliseconds late.
constexpr std::chrono::milliseconds kWaitSlice(5);

// One piece of work and its outcome. Shared by the caller and the worker, so that either
// may go first.
struct Call {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
};

struct Pool;

// A detached thread that runs one call after another. Everything it touches is owned
// through shared pointers, so it never refers to anything that has gone away.
struct Worker {
    std::mutex mutex;
    std::condition_variable called;
    std::shared_ptr<Call> call;
};

// The workers waiting for a call. Held by every worker as well as by the process, so
// that the end of the process destroys nothing that a worker still uses.
struct Pool {
    std::mutex mutex;
    std::vector<std::shared_ptr<Worker>> idle;
};

void Serve(const std::shared_ptr<Pool>& pool, const std::shared_ptr<Worker>& self)
{
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::unique_lock<std::mutex> lock(self->mutex);
            self->called.wait(lock, [&] { return self->call != nullptr; });
            call = std::move(self->call);
        }
        std::exception_ptr error;
        try {
            call->work();
        } catch (...) {
            error = std::current_exception();
        }
        // Back among the idle ones before the caller hears of the end, so that its next
        // call finds this worker rather than starting another.
        {
            std::lock_guard<std::mutex> lock(pool->mutex);
            pool->idle.push_back(self);
        }
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            call->done = true;
            call->error = error;
        }
        call->finished.notify_all();
    }
}

#ifndef _WIN32
// A forked child has none of its parent's threads: the workers it inherits as idle do not
// exist there. The pool is held still across the fork and the child forgets them (leaking
// them: a condition variable with a waiter that vanished cannot be destroyed).
void LockForFork();
void UnlockAfterFork();
void ForgetAfterFork();
#endif

const std::shared_ptr<Pool>& ThePool()
{
    static const std::shared_ptr<Pool> pool = [] {
#ifndef _WIN32
        pthread_atfork(&LockForFork, &UnlockAfterFork, &ForgetAfterFork);
#endif
        return std::make_shared<Pool>();
    }();
    return pool;
}

#ifndef _WIN32
void LockForFork() { ThePool()->mutex.lock(); }
void UnlockAfterFork() { ThePool()->mutex.unlock(); }
void ForgetAfterFork()
{
    // Never destroyed, and still reachable: no leak checker counts them.
    static auto* const forgotten = new std::vector<std::shared_ptr<Worker>>;
    for (auto& worker : ThePool()->idle) forgotten->push_back(std::move(worker));
    ThePool()->idle.clear();
    ThePool()->mutex.unlock();
}
#endif

// Hands `call` to an idle worker or to a new one. False when no thread can be started.
bool Dispatch(const std::shared_ptr<Call>& call)
{
    const std::shared_ptr<Pool>& pool = ThePool();
    std::shared_ptr<Worker> worker;
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        if (!pool->idle.empty()) {
            worker = std::move(pool->idle.back());
            pool->idle.pop_back();
        }
    }
    if (worker == nullptr) {
        worker = std::make_shared<Worker>();
        try {
            std::thread(Serve, pool, worker).detach();
        } catch (const std::system_error&) {
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(worker->mutex);
        worker->call = call;
    }
    worker->called.notify_one();
    return true;
}

thread_local std::optional<std::chrono::steady_clock::time_point> waitingSince;

}  // namespace

void RunPatiently(ExtractionHost& host, const std::function<void()>& work)
{
    auto call = std::make_shared<Call>();
    call->work = work;
    if (!Dispatch(call)) {
        work();  // no thread to spare: wait here
        return;
    }
    const bool outermost = !waitingSince.has_value();
    if (outermost) waitingSince = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(call->mutex);
    while (!call->finished.wait_for(lock, kWaitSlice, [&] { return call->done; })) {
        lock.unlock();
        try {
            host.PumpEventsWhileWaiting();
        } catch (...) {
            // The work still refers to the caller's data: it must end before the caller does.
            lock.lock();
            call->finished.wait(lock, [&] { return call->done; });
            if (outermost) waitingSince.reset();
            throw;
        }
        lock.lock();
    }
    if (outermost) waitingSince.reset();
    if (call->error) std::rethrow_exception(call->error);
}

bool RunWithin(std::chrono::milliseconds limit, const std::function<void()>& work)
{
    auto call = std::make_shared<Call>();
    call->work = work;
    if (!Dispatch(call)) return false;
    std::unique_lock<std::mutex> lock(call->mutex);
    return call->finished.wait_for(lock, limit, [&] { return call->done; });
}

std::optional<std::chrono::steady_clock::duration> CurrentWait()
{
    if (!waitingSince) return std::nullopt;
    return std::chrono::steady_clock::now() - *waitingSince;
}

void EndAtOnce(int status)
{
    RunWithin(std::chrono::seconds(1), &OutputFile::RemoveUnfinished);
#ifdef _WIN32
    // ExitProcess would call every DLL's detach first, which waits for the loader lock that
    // a stuck thread may hold; the unfinished movie goes with its handle, marked for deletion.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
    std::_Exit(status);
}
