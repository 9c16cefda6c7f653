// The stages of the PD program, and what they hand each other.
#pragma once

#include "common/plane.h"
#include "focus/correlation.h"
#include "host/vpu/program.h"
#include "vpu/wire/descriptor.h"
#include "vpu/wire/result.h"

#include <optional>
#include <vector>

namespace host::vpu {

/// Nothing when a stage succeeded.
using Failure = std::optional<wire::ErrorRecord>;

inline wire::ErrorRecord error(wire::ErrorCode code, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0)
{
    return {0, code, {a, b, c}};
}

/// The largest upsampling factor.
inline constexpr int kMaxDensity = 64;

/// A rectangle of values with memory of its own, zeroed at first.
template <class T>
class Image {
public:
    Image() = default;
    Image(int width, int height)
        : m_values(zv::area(width, height)), m_width(width), m_height(height)
    {}

    zv::Plane<T> plane() { return {data(), m_width, m_height}; }
    zv::Plane<const T> view() const { return {data(), m_width, m_height}; }
    std::span<const T> values() const { return m_values; }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    T* data() { return m_values.empty() ? nullptr : m_values.data(); }
    const T* data() const { return m_values.empty() ? nullptr : m_values.data(); }

    std::vector<T> m_values;
    int m_width = 0;
    int m_height = 0;
};

/// One direction of a ROI, the right samples after the gain. Disparities run along the rows.
struct Window {
    Image<uint16_t> left;
    Image<uint16_t> right;
    int x = 0;             ///< of the first column in the plane
    std::vector<int> rows; ///< of the plane, one for each row here
};

struct Texture {
    uint64_t sum = 0;
    uint64_t count = 0;
};

/// A window that is ready to be correlated: groups of rows summed, one value per raw pixel.
struct Signals {
    Image<uint32_t> left;
    Image<uint32_t> right;
    Image<uint32_t> excluded; ///< empty when nothing is
    int density = 1;          ///< pixels per sample
    int groupSize = 1;        ///< window rows per row
    int saturated = 0;        ///< sample pairs

    Texture texture;
    uint32_t gradient = 0;      ///< the figure that goes with the ROI's curve
    Image<uint16_t> textureMap; ///< by sample; for sub-windows
    int mapRowsPerRow = 1;
};

constexpr focus::ShiftRange shiftsOf(const wire::RoiEntry& roi)
{
    return {roi.searchMin, roi.searchMax};
}

class RowPatterns;

Signals prepareSparse(const Window& window, const VPU_PROC_INFO& info, const wire::RoiEntry& roi,
                      const RowPatterns& patterns);

enum class Direction { LeftRight, TopBottom };

Signals prepareDual(const Window& window, const VPU_PROC_INFO& info, const wire::RoiEntry& roi,
                    Direction direction);

/// What a window or a sub-window adds up to.
struct Measure {
    focus::CorrelationSums sums;
    Texture texture;
};

/// The measures of a grid of sub-windows, row by row; none when the window is too small for it.
std::vector<Measure> measure(const Signals& signals, focus::ShiftRange shifts, int columns,
                             int rows, int gradientDistance);

Failure correlateRois(const VPU_PROC_INFO& info, const Ports& ports);
Failure unpackFrame(const Ports& ports);

} // namespace host::vpu
