// Objects that live as long as the process.
#pragma once

#include <zorvane/records.h>

#include <cstddef>
#include <new>
#include <utility>

namespace zv {

/// A static that is never destroyed, so that the engines' destructors and threads can still use it
/// at exit, whatever the order of destruction.
template <class T>
class NeverDestroyed {
public:
    template <class... Arguments>
    explicit NeverDestroyed(Arguments&&... arguments)
        : m_object(new(m_storage) T(std::forward<Arguments>(arguments)...))
    {}
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& operator*() const { return *m_object; }
    T* operator->() const { return m_object; }
    T* get() const { return m_object; }

private:
    alignas(T) std::byte m_storage[sizeof(T)];
    T* m_object;
};

/// The engine of one sensor device: built on the first request, destroyed at exit.
template <class Engine, int Device>
Engine& deviceInstance()
{
    static Engine engine(static_cast<ext_ESensorDev_T>(Device));
    return engine;
}

/// The engine of `sensorDev`, a single bit up to LastDevice. Any other value is passed to
/// `complain` and served by the main sensor's engine.
template <class Engine, int LastDevice, class Complain>
Engine& perSensorInstance(int sensorDev, Complain complain)
{
    if (sensorDev == LastDevice) {
        return deviceInstance<Engine, LastDevice>();
    }
    if constexpr (LastDevice > eSensorDev_Main) {
        return perSensorInstance<Engine, LastDevice / 2>(sensorDev, complain);
    } else {
        complain(sensorDev);
        return deviceInstance<Engine, eSensorDev_Main>();
    }
}

} // namespace zv
