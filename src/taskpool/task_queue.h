// Work that waits for a worker, oldest first.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace qvx {

/// Either callable may be empty. An entry without a task is dropped, `done` included.
struct TaskEntry {
    std::function<void()> task;
    std::function<void()> done; ///< runs after the task, on the same thread
};

/// Safe from any thread.
class TaskQueue {
public:
    void push(TaskEntry entry);

    /// An empty entry when nothing is queued.
    TaskEntry pop();

    bool empty() const;
    uint32_t size() const;

private:
    mutable std::mutex m_lock;
    std::deque<TaskEntry> m_items;
};

} // namespace qvx
