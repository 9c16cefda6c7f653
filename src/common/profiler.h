// A small call-tree profiler. Each engine has one of its own, shared by all its instances, so that
// the step ids of different engines never mix.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace zv {

struct TimeProfListItem {
    std::string name;
    timeval start{};
    timeval end{};
    uint32_t count = 0; ///< completed runs
    uint32_t total = 0; ///< their sum, microseconds
    int32_t depth = 0;  ///< call depth at the first run
    uint32_t last = 0;  ///< the last run, microseconds
};

/// Safe from any thread. Keep one in a NeverDestroyed: engines still run while the process exits.
class TimeProfiler {
public:
    /// In place of an id: find the step by its name.
    static constexpr int kByName = -1;

    explicit TimeProfiler(const char* logTag) : m_logTag(logTag) {}

    void timeProfBegin(const char* name, int id);
    void timeProfEnd(const char* name, int id);

    /// Logs a line per step, as a tree.
    void timeProfPrint(bool reset);

private:
    const char* m_logTag;
    std::mutex m_mutex;
    std::map<int, TimeProfListItem> m_items;
    std::map<std::string, int, std::less<>> m_names;
    int m_depth = 0;
    int m_maxId = 0;
};

/// A step that lasts as long as its scope. A null profiler times nothing.
class ProfiledSection {
public:
    ProfiledSection(TimeProfiler* profiler, const char* name, int id = TimeProfiler::kByName)
        : m_profiler(profiler), m_name(name), m_id(id)
    {
        if (m_profiler) {
            m_profiler->timeProfBegin(m_name, m_id);
        }
    }
    ProfiledSection(const ProfiledSection&) = delete;
    ProfiledSection& operator=(const ProfiledSection&) = delete;

    ~ProfiledSection()
    {
        if (m_profiler) {
            m_profiler->timeProfEnd(m_name, m_id);
        }
    }

private:
    TimeProfiler* m_profiler;
    const char* m_name;
    int m_id;
};

/// Runs `step` as a profiled section and returns its result.
template <class Step>
decltype(auto) profiled(TimeProfiler* profiler, const char* name, int id, Step&& step)
{
    const ProfiledSection section(profiler, name, id);
    return step();
}

} // namespace zv
