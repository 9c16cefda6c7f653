// Values that several threads share without ordering: settings, counters, debug records.
#pragma once

#include <atomic>

namespace zv {

/// Reads and writes like a T and has its layout, but never tears or races.
template <class T>
class Relaxed {
public:
    constexpr Relaxed(T value = {}) noexcept : m_value(value) {}
    Relaxed(const Relaxed& other) noexcept : m_value(other.get()) {}

    Relaxed& operator=(const Relaxed& other) noexcept
    {
        *this = other.get();
        return *this;
    }

    Relaxed& operator=(T value) noexcept
    {
        m_value.store(value, std::memory_order_relaxed);
        return *this;
    }

    T get() const noexcept { return m_value.load(std::memory_order_relaxed); }
    operator T() const noexcept { return get(); }

    T operator++(int) noexcept { return m_value.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<T> m_value;
};

} // namespace zv
