#include "taskpool/task_thread_pool.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace qvx {

TaskThreadPool::TaskThreadPool(std::string name, int n) : TaskThreadPool()
{
    increaseSize(std::move(name), n);
}

TaskThreadPool::~TaskThreadPool()
{
    // A worker is joined without the lock, which its last tasks still need.
    std::unique_lock lock(m_mutex);
    while (!m_workers.empty()) {
        std::unique_ptr<TaskWorkerThread> last = std::move(m_workers.back());
        m_workers.pop_back();
        lock.unlock();
        last.reset();
        lock.lock();
    }
}

void TaskThreadPool::increaseSize(std::string name, int n)
{
    const std::lock_guard lock(m_mutex);
    if (n <= std::ssize(m_workers)) {
        return;
    }
    m_name = std::move(name);
    m_workers.reserve(n);
    while (std::ssize(m_workers) < n) {
        m_workers.push_back(std::make_unique<TaskWorkerThread>(m_name, &m_shared));
    }
}

void TaskThreadPool::addTaskByName(std::string name, SubTask fn, int n, std::vector<int> list)
{
    std::iota(list.begin(), list.end(), 0);
    const std::lock_guard lock(m_mutex);
    addBatch(m_nameGroups[name], fn, n, list, [this, name] { onTaskDoneByName(name); });
}

void TaskThreadPool::addTaskByPointer(void* key, SubTask fn, int n, std::vector<int> list)
{
    const std::lock_guard lock(m_mutex);
    addBatch(m_pointerGroups[key], fn, n, list, [this, key] { onTaskDoneByPtr(key); });
}

void TaskThreadPool::addBatch(Group& group, const SubTask& fn, int n,
                              const std::vector<int>& workerIndices,
                              const std::function<void()>& done)
{
    const int total = std::max(n, 1);
    const bool steered = !workerIndices.empty() && m_workers.size() > 1;
    group.finished.close();
    for (int i = 0; i < total; ++i) {
        const auto task = [fn, i, total] {
            if (fn) {
                fn(i, total);
            }
        };
        const int worker = steered ? workerIndices[i % workerIndices.size()] : -1;
        if (worker >= 0 && worker < std::ssize(m_workers)) {
            m_workers[worker]->addTask(task, done);
        } else {
            m_shared.push({task, done});
        }
        ++group.pending;
    }
}

void TaskThreadPool::onTaskDoneByName(const std::string& name)
{
    const std::lock_guard lock(m_mutex);
    finishOne(m_nameGroups[name]);
}

void TaskThreadPool::onTaskDoneByPtr(void* key)
{
    const std::lock_guard lock(m_mutex);
    finishOne(m_pointerGroups[key]);
}

void TaskThreadPool::finishOne(Group& group)
{
    if (--group.pending == 0) {
        group.finished.open();
    }
}

void TaskThreadPool::run()
{
    const std::lock_guard lock(m_mutex);
    for (const auto& worker : m_workers) {
        worker->run();
    }
}

bool TaskThreadPool::wait(void* key, std::string name, int ms, int retries)
{
    if (getNumberOfThreads() == 0) {
        return false;
    }
    Group* group = findGroup(key, name);
    if (!group) {
        return true;
    }
    for (int attempt = 0; attempt < std::max(retries, 1); ++attempt) {
        if (group->finished.pass(ms)) {
            return true;
        }
        run();
    }
    return false;
}

bool TaskThreadPool::waitByName(std::string name, int ms, int retries)
{
    return wait(nullptr, std::move(name), ms, retries);
}

bool TaskThreadPool::waitByPointer(void* key, int ms, int retries)
{
    return wait(key, "", ms, retries);
}

TaskThreadPool::Group* TaskThreadPool::findGroup(void* key, const std::string& name)
{
    const auto findIn = [](auto& groups, const auto& wanted) {
        const auto entry = groups.find(wanted);
        return entry == groups.end() ? nullptr : &entry->second;
    };
    const std::lock_guard lock(m_mutex);
    return key ? findIn(m_pointerGroups, key) : findIn(m_nameGroups, name);
}

int TaskThreadPool::getNumberOfThreads()
{
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_workers.size());
}

int TaskThreadPool::getNumberOfWorkingThreads()
{
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(
        std::ranges::count_if(m_workers, [](const auto& worker) { return !worker->wait(0); }));
}

int TaskThreadPool::queuedTaskByName(bool print)
{
    const std::lock_guard lock(m_mutex);
    int sum = 0;
    for (const auto& [name, group] : m_nameGroups) {
        LOGD_IF(print, kTaskPoolLog, "%s %d", name.c_str(), group.pending);
        sum += group.pending;
    }
    return sum;
}

int TaskThreadPool::queuedTaskByPtr(bool print)
{
    const std::lock_guard lock(m_mutex);
    int sum = 0;
    for (const auto& [key, group] : m_pointerGroups) {
        LOGD_IF(print, kTaskPoolLog, "%p %d", key, group.pending);
        sum += group.pending;
    }
    return sum;
}

} // namespace qvx
