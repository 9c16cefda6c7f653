// A correlation request: its checks, and the way of each ROI from the buffers to the result.

#include "common/numeric.h"
#include "focus/gain.h"
#include "focus/rows.h"
#include "host/vpu/result_writer.h"
#include "host/vpu/row_patterns.h"

#include <utility>

namespace host::vpu {
namespace {

using wire::ErrorCode;

/// One direction of the frame.
struct Source {
    zv::Plane<const uint16_t> left;
    zv::Plane<const uint16_t> right;
    zv::Plane<const uint16_t> gain;
};

/// Rows of samples `first` samples into a buffer; empty unless it holds them all.
zv::Plane<const uint16_t> planeIn(const Buffer& buffer, size_t first, int width, int height,
                                  int stride)
{
    // Sizes are in samples, and the last row must have its full stride too: width 500, height 100
    // and stride 512 from sample 0 need 51200 samples, or 102400 bytes. Testing the dimensions
    // first keeps zero and negative ones out of the product.
    if (width < 1 || height < 1 || stride < width ||
        first + zv::area(stride, height) > buffer.bytes.size() / sizeof(uint16_t)) {
        return {};
    }
    return {reinterpret_cast<const uint16_t*>(buffer.bytes.data()) + first, width, height, stride};
}

/// The rows of an area that its pattern takes, as far as the plane has them.
std::vector<int> rowsOf(const wire::AreaEntry& area, int binning, int planeHeight)
{
    // The area is stated in unbinned rows, but the pattern counts binned rows from the area's top.
    // With y 8, h 24, binning 2, two rows taken and four skipped, the offsets 0, 1, 6 and 7 are
    // kept, which are plane rows 4, 5, 10 and 11.
    const int top = std::max(area.y, 0) / binning;
    const int height = std::min(area.h / binning, planeHeight - top);
    std::vector<int> rows;
    rows.reserve(std::max(height, 0));
    for (int y = 0; y < height; ++y) {
        if (area.rowsSkipped == 0 || y % (area.rowsTaken + area.rowsSkipped) < area.rowsTaken) {
            rows.push_back(top + y);
        }
    }
    return rows;
}

Window cutWindow(const Source& source, int x, int width, std::vector<int> rows)
{
    // Measured before the move below empties rows.
    const int height = static_cast<int>(rows.size());
    Window window{{width, height}, {width, height}, x, std::move(rows)};
    for (int y = 0; y < height; ++y) {
        const int row = window.rows[y];
        std::copy_n(source.left[row] + x, width, window.left.plane()[y]);
        std::copy_n(source.right[row] + x, width, window.right.plane()[y]);
        // The gain is read at the plane's row but applied at the packed row y. It changes the
        // window's own copy, so the port buffers stay as they were.
        focus::applyGain(source.gain.crop(x, row, width, 1), UINT16_MAX,
                         window.right.plane().crop(0, y, width, 1));
    }
    return window;
}

void transpose(Image<uint16_t>& image)
{
    Image<uint16_t> turned(image.height(), image.width());
    focus::transpose(image.view(), turned.plane());
    image = std::move(turned);
}

/// From the order of a transposed window's sub-windows to that of the ROI's `columns` x `rows`.
std::vector<Measure> inRoiOrder(std::vector<Measure> transposed, size_t columns, size_t rows)
{
    std::vector<Measure> ordered;
    ordered.reserve(transposed.size());
    // A permutation, so each element is moved once. The transposed grid has the ROI's columns as
    // its rows: for 3 columns and 2 rows the source indices are 0, 2, 4, 1, 3, 5.
    for (size_t i = 0; i < transposed.size(); ++i) {
        ordered.push_back(std::move(transposed[i % columns * rows + i / columns]));
    }
    return ordered;
}

// One request, for a single run(): the steps gather sources and patterns in the members, and a
// second run would append to the sources. The info and the ports are held by reference and must
// outlive the object.
class Correlation {
public:
    Correlation(const VPU_PROC_INFO& info, const Ports& ports) : m_info(info), m_ports(ports) {}

    Failure run()
    {
        // The order counts: findSources() fills m_sources, which readUpsampling() goes by, and
        // first() below needs the room that checkRoom() has proved. The first failure ends the
        // request before the writer exists.
        for (const auto step : {&Correlation::checkRois, &Correlation::checkRoom,
                                &Correlation::findSources, &Correlation::readUpsampling}) {
            if (const Failure failure = (this->*step)()) {
                return failure;
            }
        }
        ResultWriter writer(
            m_info, m_ports[wire::kPortResult].bytes.first(wire::resultBytes(m_info).total()));
        for (const wire::AreaEntry& area : m_info.areas()) {
            std::vector<Finding> findings;
            findings.reserve(m_sources.size());
            for (size_t group = 0; group < m_sources.size(); ++group) {
                // A direction without a usable window still adds its empty Finding, so that the
                // position in findings remains the direction.
                findings.push_back(examine(area, static_cast<Direction>(group)));
            }
            writer.write(area.rois().front(), findings);
        }
        return std::nullopt;
    }

private:
    bool isSparse() const { return (m_info.iPDFlags & wire::kFlagSparse) != 0; }
    bool wantsSums() const { return (m_info.iPDFlags & wire::kFlagNccSums) != 0; }

    Failure checkRois()
    {
        if (m_info.roiCount < 1 || m_info.areaCount < 1) {
            return error(ErrorCode::NoRois, std::min(m_info.roiCount, m_info.areaCount));
        }
        if (std::cmp_greater(m_info.roiCount, wire::kMaxRois) ||
            m_info.areaCount > m_info.roiCount || m_info.slotTotal >= wire::kMaxSlots ||
            m_info.disparities < 1 || m_info.disparities > wire::kMaxDisparities) {
            return error(ErrorCode::BadSize);
        }
        for (int index = 0; const wire::AreaEntry& area : m_info.areas()) {
            if (area.nProcROI != 1) {
                return error(ErrorCode::MergedRois, index, m_info.areaCount, area.nProcROI);
            }
            const wire::RoiEntry& roi = area.rois().front();
            // A 4 x 3 grid at slot 10 takes slots 10 to 21 and so needs a slotTotal of at least
            // 22.
            const int64_t slots = int64_t{roi.gridColumns} * roi.gridRows;
            if (roi.id >= m_info.roiCount || slots < 1 || roi.slot + slots > m_info.slotTotal) {
                return error(ErrorCode::BadSize);
            }
            ++index;
        }
        return std::nullopt;
    }

    Failure checkRoom()
    {
        const size_t room = m_ports[wire::kPortResult].bytes.size();
        const size_t needed = wire::resultBytes(m_info).total();
        return needed <= room ? Failure{} : error(ErrorCode::OutOfMemory, room, needed);
    }

    Failure findSources()
    {
        const wire::Geometry& geometry = m_info.geometry;
        const bool twoDirections = geometry.format == PD_RAW_FMT_PLANES_TWO_DIR;
        const bool dual =
            (m_info.iPDFlags & (wire::kFlagDual | wire::kFlagRawRows)) == wire::kFlagDual &&
            (twoDirections || geometry.format == PD_RAW_FMT_PLANES);
        if (isSparse() ? geometry.format != PD_RAW_FMT_SPARSE : !dual) {
            return error(ErrorCode::BadFormat, geometry.format, wire::kPortSettings);
        }
        // Left-right goes first: m_sources is indexed by Direction, and the second gain plane is
        // placed by the size of the first.
        const Failure failure = addSource(geometry.lr, wire::kPortRaw);
        return !failure && twoDirections ? addSource(geometry.tb, wire::kPortRaw2) : failure;
    }

    /// A buffer holds the left plane above the right one. The directions' gains follow each other.
    Failure addSource(const wire::Geometry::Direction& size, wire::Port port)
    {
        // With a rawHeight of 200 and a rawStride of 640, each plane has 100 rows and the right
        // one begins at sample 64000.
        const int rows = size.rawHeight / 2;
        const size_t gainsBefore =
            m_sources.empty() ? 0 : zv::area(m_sources[0].gain.width, m_sources[0].gain.height);
        const Source source{
            planeIn(m_ports[port], 0, size.width, rows, size.rawStride),
            planeIn(m_ports[port], zv::area(size.rawStride, rows), size.width, rows,
                    size.rawStride),
            planeIn(m_ports[wire::kPortGain], gainsBefore, size.width, rows, size.width)};
        // The left plane needs no test: the right one has the same shape and ends further into the
        // same buffer, so it is empty whenever the left one is.
        if (!source.right || !source.gain) {
            return error(ErrorCode::BadFormat, m_info.geometry.format,
                         source.right ? wire::kPortGain : port);
        }
        m_sources.push_back(source);
        return std::nullopt;
    }

    // Only directions that have a source are checked; without a top-bottom source, densityTB may
    // hold any value.
    Failure readUpsampling()
    {
        const std::array<int, 2> densities{m_info.densityLR, m_info.densityTB};
        for (const int density : std::span(densities).first(m_sources.size())) {
            if (density < 1 || density > kMaxDensity) {
                return error(ErrorCode::BadUpsampling, density, m_info.tableCount != 0);
            }
        }
        return isSparse() ? m_patterns.read(m_info) : Failure{};
    }

    /// ROIs are stated on the unbinned grid. Nothing when the plane has no part of this one.
    std::optional<Window> windowOf(const wire::AreaEntry& area, Direction direction) const
    {
        const bool across = direction == Direction::LeftRight;
        const Source& source = m_sources[static_cast<size_t>(direction)];
        // Each direction is binned at right angles to its shift: top-bottom planes along x,
        // left-right planes along y. A binning of 0 counts as 1. With a binningTB of 4, an ROI at
        // x 100 with a width of 64 becomes x 25 and width 16.
        const int binningX = across ? 1 : std::max<int>(m_info.geometry.binningTB, 1);
        const int binningY = across ? std::max<int>(m_info.geometry.binningLR, 1) : 1;
        const wire::RoiEntry& roi = area.rois().front();
        const int x = roi.x / binningX;
        const int width = std::min(roi.w / binningX, source.left.width - x);
        std::vector<int> rows = rowsOf(area, binningY, source.left.height);
        if (width < 1 || rows.empty()) {
            return std::nullopt;
        }
        Window window = cutWindow(source, x, width, std::move(rows));
        // Turned so that top-bottom shifts run along the rows too, which lets measure() treat both
        // directions alike.
        if (!across) {
            transpose(window.left);
            transpose(window.right);
        }
        return window;
    }

    Finding examine(const wire::AreaEntry& area, Direction direction) const
    {
        const bool across = direction == Direction::LeftRight;
        const wire::RoiEntry& roi = area.rois().front();
        const focus::ShiftRange shifts = shiftsOf(roi);
        // Sparse requests ignore the ROI's direction flags.
        const bool wanted =
            isSparse() || (roi.flag & (across ? wire::kRoiLeftRight : wire::kRoiTopBottom)) != 0;
        // An unwanted direction, or a shift range that is unusable or longer than the request's
        // disparities, yields an empty Finding and does not fail the request.
        const auto window = wanted && shifts.usable() && shifts.count() <= m_info.disparities
                                ? windowOf(area, direction)
                                : std::nullopt;
        if (!window) {
            return {};
        }
        const Signals signals = isSparse() ? prepareSparse(*window, m_info, roi, m_patterns)
                                           : prepareDual(*window, m_info, roi, direction);
        // Without sums the whole ROI is measured as a single sub-window.
        const int columns = wantsSums() ? roi.gridColumns : 1;
        const int rows = wantsSums() ? roi.gridRows : 1;
        // For top-bottom the grid is swapped along with the window, and inRoiOrder() undoes this
        // in the result.
        return {across ? measure(signals, shifts, columns, rows, m_info.GradDst)
                       : inRoiOrder(measure(signals, shifts, rows, columns, m_info.GradDst),
                                    columns, rows),
                signals.gradient, static_cast<uint32_t>(signals.saturated)};
    }

    const VPU_PROC_INFO& m_info;
    const Ports& m_ports;
    std::vector<Source> m_sources; ///< by direction
    // Read in sparse mode only.
    RowPatterns m_patterns;
};

} // namespace

// Each call builds its own Correlation, so nothing carries over between requests. The result is
// empty on success.
Failure correlateRois(const VPU_PROC_INFO& info, const Ports& ports)
{
    return Correlation(info, ports).run();
}

} // namespace host::vpu
