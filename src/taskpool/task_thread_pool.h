// Batches of tasks on a fixed set of workers.
//
// Tasks belong to a group, known by a name or by an address. A caller adds a batch, wakes the
// workers with run(), and later waits for the group. Every operation is safe from any thread.
#pragma once

#include "taskpool/task_worker_thread.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvx {

class TaskThreadPool {
public:
    /// Receives its index in the batch and the batch's size.
    using SubTask = std::function<void(int, int)>;

    TaskThreadPool() = default;

    /// Throws std::system_error when a thread cannot be created.
    TaskThreadPool(std::string name, int n);

    /// Lets the workers finish their drains, and discards what is still queued.
    ~TaskThreadPool();

    /// Grows the pool to `n` workers; the new ones carry `name`. Never shrinks it.
    void increaseSize(std::string name, int n);

    /// Queues max(n, 1) sub-tasks, without waking a worker. They are dealt to the first
    /// `list.size()` workers in turn; with an empty list any worker takes them.
    void addTaskByName(std::string name, SubTask fn, int n, std::vector<int> list);

    /// The same, but dealt to the workers whose indices the list holds.
    void addTaskByPointer(void* key, SubTask fn, int n, std::vector<int> list);

    /// Wakes every worker.
    void run();

    /// Whether the group of `key`, or of `name` when that is null, had nothing pending at some
    /// moment of max(retries, 1) attempts of `ms` milliseconds; negative: no limit. Each attempt
    /// that fails wakes the workers. False for a pool without workers.
    bool wait(void* key, std::string name, int ms, int retries);
    bool waitByName(std::string name, int ms, int retries);
    bool waitByPointer(void* key, int ms, int retries);

    int getNumberOfThreads();
    int getNumberOfWorkingThreads();

    /// Sub-tasks that are queued or running; `print` logs each group's count.
    int queuedTaskByName(bool print);
    int queuedTaskByPtr(bool print);

private:
    /// Never removed, so a reference to one stays good without the lock.
    struct Group {
        int32_t pending = 0;
        Gate finished; ///< closed while anything is pending
    };

    void addBatch(Group& group, const SubTask& fn, int n, const std::vector<int>& workerIndices,
                  const std::function<void()>& done);
    Group* findGroup(void* key, const std::string& name);
    void onTaskDoneByName(const std::string& name);
    void onTaskDoneByPtr(void* key);
    static void finishOne(Group& group);

    std::mutex m_mutex; ///< guards all but the queue; taken before any lock of a gate or a worker
    std::string m_name;
    std::map<std::string, Group> m_nameGroups;
    std::map<void*, Group> m_pointerGroups;
    TaskQueue m_shared;
    std::vector<std::unique_ptr<TaskWorkerThread>> m_workers;
};

} // namespace qvx
