/*
 * Evaluates a coarse grid between and beyond its cell centres: CellPair picks the centres to use
 * on each axis, blend follows the line through their values, and SlopeGrid::at hands interpolate
 * the cells of the chosen table.
 */
#include "focus/grids.h"

#include "common/numeric.h"

#include <algorithm>

namespace focus {

CellPair::CellPair(std::span<const int> centres, int64_t position)
{
    const int count = static_cast<int>(centres.size());
    const auto beyond = std::ranges::find_if(centres, [=](int at) { return at > position; });
    const int next = static_cast<int>(beyond - centres.begin());

    // Limiting `next` gives positions outside the grid a pair too: with centres 100, 300 and 500,
    // position 600 has next 3 and uses cells 1 and 2.
    m_second = zv::limit(next, 1, count - 1);
    m_first = std::max(m_second - 1, 0);
    m_distance = int64_t{centres[m_second]} - centres[m_first];
    m_along = position - centres[m_first];
    m_between = next > 0 && next < count;
}

float CellPair::blend(float atFirst, float atSecond) const
{
    if (m_distance == 0) {
        return atFirst;
    }
    const auto distance = static_cast<float>(m_distance);
    const auto along = static_cast<float>(m_along);
    if (m_between) {
        const auto remaining = static_cast<float>(m_distance - m_along);
        return remaining / distance * atFirst + along / distance * atSecond;
    }
    return atFirst + (atSecond - atFirst) / distance * along;
}

float SlopeGrid::at(GridPoint point, int table) const
{
    const int start = table * cellCount();
    return interpolate(columns(), rows(), point, [&](size_t cell) { return slopes[start + cell]; });
}

} // namespace focus
