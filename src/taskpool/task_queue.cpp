#include "taskpool/task_queue.h"

#include <utility>

namespace qvx {

void TaskQueue::push(TaskEntry entry)
{
    const std::lock_guard lock(m_lock);
    m_items.push_back(std::move(entry));
}

TaskEntry TaskQueue::pop()
{
    const std::lock_guard lock(m_lock);
    if (m_items.empty()) {
        return {};
    }
    TaskEntry entry = std::move(m_items.front());
    m_items.pop_front();
    return entry;
}

bool TaskQueue::empty() const
{
    return size() == 0;
}

uint32_t TaskQueue::size() const
{
    const std::lock_guard lock(m_lock);
    return static_cast<uint32_t>(m_items.size());
}

} // namespace qvx
