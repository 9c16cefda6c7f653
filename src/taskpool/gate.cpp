#include "taskpool/gate.h"

#include <chrono>

namespace qvx {

void Gate::close()
{
    const std::lock_guard lock(m_mutex);
    m_open = false;
}

void Gate::open()
{
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        ++m_openings;
    }
    m_opened.notify_all();
}

bool Gate::pass(int ms)
{
    std::unique_lock lock(m_mutex);
    const auto wasOpen = [this, before = m_openings] { return m_open || m_openings != before; };
    if (ms < 0) {
        m_opened.wait(lock, wasOpen);
    } else if (ms > 0) {
        m_opened.wait_for(lock, std::chrono::milliseconds(ms), wasOpen);
    }
    return wasOpen();
}

} // namespace qvx
