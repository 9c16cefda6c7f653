#include "common/profiler.h"

#include "common/log.h"

#include <algorithm>
#include <string_view>

namespace zv {
namespace {

constexpr int kDeepestIndent = 10;

/// From this count on, a step's count and total are scaled down together.
constexpr uint32_t kCountLimit = 2147483633;
constexpr uint32_t kCountDivisor = 4;

uint32_t microsecondsBetween(const timeval& start, const timeval& end)
{
    constexpr int64_t kPerSecond = 1'000'000;
    return static_cast<uint32_t>((end.tv_sec - start.tv_sec) * kPerSecond + end.tv_usec -
                                 start.tv_usec);
}

/// The tree's branch to a step at `depth`, given the depths of the lines around it.
std::string branch(int previous, int depth, int next)
{
    const std::string indent(2 * std::clamp(depth, 0, kDeepestIndent), ' ');
    if (previous < depth) {
        return indent + "->";
    }
    return indent + (next < depth ? "<-" : " |");
}

void printTree(const Log& log, const std::map<int, TimeProfListItem>& items)
{
    int branchWidth = 0;
    int nameWidth = 0;
    for (const auto& [id, item] : items) {
        branchWidth = std::max(branchWidth, 2 * item.depth + 2);
        nameWidth = std::max(nameWidth, static_cast<int>(item.name.size()));
    }

    const auto hasRun = [](const auto& entry) { return entry.second.count > 0; };
    int previous = 0;
    int depth = items.contains(0) ? items.at(0).depth : 0;
    for (auto step = std::ranges::find_if(items, hasRun); step != items.end();) {
        const auto& [id, item] = *step;
        step = std::find_if(std::next(step), items.end(), hasRun);
        const int next = step == items.end() ? 0 : step->second.depth;
        LOGD(log, "%3d %-*s %-*s %16.2f (us) count: %5d  diff: %8d\n", id, branchWidth,
             branch(previous, depth, next).c_str(), nameWidth, item.name.c_str(),
             static_cast<float>(item.total) / static_cast<float>(item.count),
             static_cast<int>(item.count), static_cast<int>(item.last));
        previous = depth;
        depth = next;
    }
}

} // namespace

void TimeProfiler::timeProfBegin(const char* name, int id)
{
    const std::lock_guard lock(m_mutex);
    if (id < 0) {
        const auto known = m_names.find(std::string_view(name));
        id = known != m_names.end() ? known->second : m_maxId + 1;
    }
    m_maxId = std::max(m_maxId, id);

    const auto [entry, isNew] = m_items.try_emplace(id);
    TimeProfListItem& item = entry->second;
    if (isNew) {
        m_names[name] = id;
        item.depth = m_depth;
    }
    if (item.name.empty()) {
        item.name = name;
    }
    ++m_depth;
    gettimeofday(&item.start, nullptr);
}

void TimeProfiler::timeProfEnd(const char* name, int id)
{
    const std::lock_guard lock(m_mutex);
    // Under the lock, or another thread's run of the step could begin after this end.
    timeval now{};
    gettimeofday(&now, nullptr);

    if (id < 0) {
        const auto known = m_names.find(std::string_view(name));
        id = known != m_names.end() ? known->second : kByName;
    }
    const auto entry = m_items.find(id);
    if (entry == m_items.end()) {
        return;
    }
    TimeProfListItem& item = entry->second;
    item.end = now;
    item.last = microsecondsBetween(item.start, now);
    item.total += item.last;
    ++item.count;
    m_depth = std::max(m_depth - 1, 0); // a reset may have come in the middle of the step
}

void TimeProfiler::timeProfPrint(bool reset)
{
    const std::lock_guard lock(m_mutex);
    printTree({m_logTag}, m_items);
    for (auto& [id, item] : m_items) {
        if (reset) {
            item.count = item.total = item.last = 0;
        } else if (item.count >= kCountLimit) {
            item.count /= kCountDivisor;
            item.total /= kCountDivisor;
        }
    }
    if (reset) {
        m_depth = 0;
    }
}

} // namespace zv
