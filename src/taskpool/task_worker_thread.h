// A named thread that sleeps until it is woken, and then drains its own queue and a shared one.
#pragma once

#include "common/log.h"
#include "taskpool/gate.h"
#include "taskpool/task_queue.h"

#include <condition_variable>
#include <string>
#include <thread>

namespace qvx {

inline constexpr zv::Log kTaskPoolLog{"TaskPool"};

class TaskWorkerThread {
public:
    /// Returns once the thread runs; throws std::system_error when it cannot be created. `shared`
    /// may be null, and must outlive the worker.
    TaskWorkerThread(std::string name, TaskQueue* shared);

    /// Finishes a drain in progress, and discards what is still in the own queue.
    ~TaskWorkerThread();

    /// Queues for this worker alone, without waking it.
    void addTask(std::function<void()> task, std::function<void()> done);
    void addTask(TaskEntry entry);

    /// Wakes the worker.
    void run();

    /// Whether the worker was outside a drain within `ms` milliseconds; negative: no limit. Entries
    /// that it has not taken up yet do not count.
    bool wait(int ms);

private:
    void workerLoop();
    bool hasWork() const;
    void drain();

    const std::string m_name;
    std::mutex m_wakeMutex; ///< guards m_running; never held while a task runs
    std::condition_variable m_wakeUp;
    bool m_running = true;
    Gate m_started;
    Gate m_idle; ///< closed during each drain
    TaskQueue m_own;
    TaskQueue* const m_shared;
    std::thread m_thread;
};

} // namespace qvx
