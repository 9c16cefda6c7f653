#include "taskpool/task_worker_thread.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <utility>

namespace qvx {
namespace {

/// Above ordinary threads: a frame may be waiting for the task.
constexpr int kNiceValue = -9;

/// Best effort; the log line tells what is in force.
void configureThisThread(const std::string& name)
{
    if (!name.empty()) {
        prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
    }
    sched_param parameters{};
    sched_getparam(0, &parameters);
    parameters.sched_priority = 0;
    sched_setscheduler(0, SCHED_OTHER, &parameters);
    setpriority(PRIO_PROCESS, 0, kNiceValue);
    LOGD(kTaskPoolLog, "[%s] policy:%d priority:%d", name.c_str(), sched_getscheduler(0),
         getpriority(PRIO_PROCESS, 0));
}

/// False when the queue gave no task.
bool runNext(TaskQueue& queue)
{
    const TaskEntry entry = queue.pop();
    if (!entry.task) {
        return false;
    }
    entry.task();
    if (entry.done) {
        entry.done();
    }
    return true;
}

} // namespace

TaskWorkerThread::TaskWorkerThread(std::string name, TaskQueue* shared)
    : m_name(std::move(name)), m_shared(shared)
{
    m_started.close();
    m_thread = std::thread(&TaskWorkerThread::workerLoop, this);
    m_started.pass(-1);
}

TaskWorkerThread::~TaskWorkerThread()
{
    {
        const std::lock_guard lock(m_wakeMutex);
        m_running = false;
    }
    m_wakeUp.notify_all();
    m_thread.join();
}

void TaskWorkerThread::addTask(std::function<void()> task, std::function<void()> done)
{
    addTask({std::move(task), std::move(done)});
}

void TaskWorkerThread::addTask(TaskEntry entry)
{
    m_own.push(std::move(entry));
}

void TaskWorkerThread::run()
{
    const std::lock_guard lock(m_wakeMutex);
    m_wakeUp.notify_all();
}

bool TaskWorkerThread::wait(int ms)
{
    return m_idle.pass(ms);
}

void TaskWorkerThread::workerLoop()
{
    configureThisThread(m_name);

    std::unique_lock lock(m_wakeMutex);
    // Looked at before the constructor returns, so that what is added later waits for run().
    bool due = hasWork();
    m_started.open();
    while (m_running) {
        if (due) {
            m_idle.close();
            lock.unlock();
            drain();
            m_idle.open();
            lock.lock();
        } else {
            m_wakeUp.wait(lock);
        }
        due = hasWork();
    }
}

bool TaskWorkerThread::hasWork() const
{
    return !m_own.empty() || (m_shared && !m_shared->empty());
}

void TaskWorkerThread::drain()
{
    while (runNext(m_own) || (m_shared && runNext(*m_shared))) {
    }
}

} // namespace qvx
