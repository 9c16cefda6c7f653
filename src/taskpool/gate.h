// A gate that one thread closes and another opens, and that others wait to pass.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qvx {

/// Passing does not close the gate, as taking a semaphore would: a poll never fails merely because
/// another thread polls too.
class Gate {
public:
    void close();
    void open();

    /// Whether the gate was open at some moment within `ms` milliseconds; negative: no limit.
    bool pass(int ms);

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = true;
    uint64_t m_openings = 0; ///< tells a waiter of an opening that ended before it woke
};

} // namespace qvx
