// The sensor mode's layout and virtual channels: the door behind which the frame road trusts every
// size.
#include "dual/dual_af_assist.h"

#include "common/records.h"
#include "common/trace.h"
#include "dual/host_buffer.h"
#include "dual/settings.h"
#include "focus/configuration.h"
#include "focus/raw10.h"

#include <algorithm>
#include <vector>

namespace NS3A {

using dual::kLeftRight;
using dual::kLog;
using dual::kTopBottom;

namespace {

constexpr const char* kOperation = "setPDBlockInfo";

/// Room for the longest row in the widest format, five bytes per pair.
constexpr int kMaxRowBytes = focus::kRaw10GroupBytes * focus::kMaxImageSide;

int formatCount(const PD_CONFIG_T& layout)
{
    return std::clamp(layout.i4VcNum, 0, dual::kMaxFormats);
}

void logLayout(const PD_CONFIG_T& layout, const DUAL_PD_FORMAT_T& format)
{
    LOGD(kLog, "[setPDBlockInfo] full raw size = (%d, %d), full raw offset = (%d, %d)\n",
         layout.i4FullRawWidth, layout.i4FullRawHeight, layout.i4FullRawOffsetX,
         layout.i4FullRawOffsetY);
    LOGD(kLog, "[setPDBlockInfo] tg raw size = (%d, %d), raw bits = %d\n", layout.i4RawWidth,
         layout.i4RawHeight, layout.i4RawBits);
    LOGD(kLog, "[setPDBlockInfo] pd buf size = (%d, %d), pd buf bits = %d\n", format.stride,
         format.height, format.bits);
    LOGD(kLog, "[setPDBlockInfo] pd buf binning size = (%d, %d), pd buf fmt = %d\n",
         format.binning_factor_x, format.binning_factor_y, format.format);
}

/// The formats of one direction, as indices.
using FormatList = std::vector<int>;

/// Brings the two shortest exposures to the front. The rest stays as two bubble passes leave it:
/// tuned values of MultiExpSel count on that order.
void sortByExposure(FormatList& list, std::span<const DUAL_PD_FORMAT_T> formats)
{
    for (int front = 0; front < dual::kMaxExposures; ++front) {
        for (auto i = std::ssize(list) - 1; i > front; --i) {
            if (formats[list[i]].exp_lvl < formats[list[i - 1]].exp_lvl) {
                std::swap(list[i], list[i - 1]);
            }
        }
    }
}

using FormatLists = std::array<FormatList, dual::kMaxDirections>;

FormatLists listByDirection(std::span<const DUAL_PD_FORMAT_T> formats)
{
    FormatLists lists;
    for (int i = 0; i < std::ssize(formats); ++i) {
        const DUAL_PD_FORMAT_T& format = formats[i];
        lists[(format.data_type & 0xF0) == 0x10 ? kTopBottom : kLeftRight].push_back(i);
        LOGD(kLog, "[initDPDInfo] i %d vc %d dt %d exp %d w %d h %d s %d bx %d by %d", i,
             format.vc_idx, format.data_type, format.exp_lvl, format.width, format.height,
             format.stride, format.binning_factor_x, format.binning_factor_y);
    }
    for (FormatList& list : lists) {
        sortByExposure(list, formats);
    }
    return lists;
}

/// `selection` is the tuning's MultiExpSel. At least one list has a format.
void assignFormats(const FormatLists& lists, int selection, dual::Channels& channels)
{
    int exposures = dual::kMaxFormats;
    channels.DirNum = 0;
    for (const int direction : {kLeftRight, kTopBottom}) {
        if (!lists[direction].empty()) {
            channels.dirTransposed[channels.DirNum++] = direction;
            exposures = std::min(exposures, static_cast<int>(lists[direction].size()));
        }
    }

    const int first = selection < 1 ? 0 : std::min(selection, exposures) - 1;
    channels.nQPDExp = selection < 1 ? std::min(exposures, dual::kMaxExposures) : 1;
    for (int slot = 0; slot < channels.DirNum; ++slot) {
        for (int exposure = 0; exposure < channels.nQPDExp; ++exposure) {
            const int index = lists[channels.dirTransposed[slot]][first + exposure];
            channels.dirFmtIdx[slot][exposure] = index;
            channels.dirDataType[slot][exposure] = channels.pdFormats[index].data_type;
        }
    }
}

void measureBinRatios(const dual::Geometry& plane, dual::Channels& channels)
{
    const auto isMultiple = [](int size, int part) {
        return int64_t{zv::divide(size, part)} * part == size;
    };
    auto& [vertical, horizontal] = channels.dirBinRatio;

    const int rows = channels.format(0).height;
    if (isMultiple(plane.pdHeight, rows)) {
        vertical = zv::divide(plane.pdHeight, rows);
    } else {
        LOGE_IN(kLog, "initDPDInfo", "Unexpected binning ratio in axis-y of dir0 %d/%d",
                plane.pdHeight, rows);
    }

    horizontal = 1;
    if (channels.DirNum == dual::kMaxDirections) {
        const int columns = focus::raw10WholePairs(channels.format(1).width);
        if (!isMultiple(plane.pdWidth, columns)) {
            LOGE_IN(kLog, "initDPDInfo", "Unexpected binning ratio in axis-x of dir1 %d/%d",
                    plane.pdWidth, columns);
        }
        horizontal = zv::divide(plane.pdWidth, columns);
    }
    vertical = std::max(vertical, 1);
    horizontal = std::max(horizontal, 1);
}

std::string describe(FormatList list)
{
    const size_t count = list.size();
    list.resize(3);
    return zv::format("%zu(%d,%d,%d)", count, list[0], list[1], list[2]);
}

void logChannels(const FormatLists& lists, const dual::Channels& channels, int selection)
{
    const auto& index = channels.dirFmtIdx;
    const auto& type = channels.dirDataType;
    LOGD(kLog, "[initDPDInfo] lr %s tb %s", describe(lists[kLeftRight]).c_str(),
         describe(lists[kTopBottom]).c_str());
    LOGD(kLog, "[initDPDInfo] dn %d en %d(%d) d %d %d id %d %d %d %d td %d %d %d %d bin %d %d",
         channels.DirNum, channels.nQPDExp, selection, channels.dirTransposed[0],
         channels.dirTransposed[1], index[0][0], index[0][1], index[1][0], index[1][1], type[0][0],
         type[0][1], type[1][0], type[1][1], channels.dirBinRatio[0], channels.dirBinRatio[1]);
}

bool refuseBinning(const DUAL_PD_FORMAT_T& format)
{
    LOGE_IN(kLog, kOperation, "[setPDBlockInfo] binning size (%d, %d) is not supported\n",
            format.binning_factor_x, format.binning_factor_y);
    return false;
}

bool hasPlane(const dual::Geometry& plane, const DUAL_PD_FORMAT_T& format)
{
    return (plane.pdWidth >= 1 && plane.pdHeight >= 1) || refuseBinning(format);
}

bool isBounded(const DUAL_PD_FORMAT_T& format)
{
    return focus::within(format.stride, 0, kMaxRowBytes) &&
           focus::within(format.width, 0, kMaxRowBytes) &&
           focus::within(format.height, 1, focus::kMaxImageSide);
}

/// The first direction is measured by its stride, as its channel's rows are read. The stride also
/// spans a row of the caller's buffer, which in two 16-bit planes holds one phase.
int pairsPerRow(const DUAL_PD_FORMAT_T& format, int direction)
{
    if (direction != 0) {
        return focus::raw10Pairs(format.width);
    }
    const int channel = dual::samplesPerRow(format.data_type, format.stride);
    return format.format == dual::kPlanar
               ? std::max(channel, format.stride / static_cast<int>(sizeof(uint16_t)))
               : channel;
}

/// The direction's channels hold its share of the PD plane, and can be merged with each other.
bool holdsPlane(const dual::Channels& channels, int direction, const dual::Geometry& plane)
{
    PD_AREA_T needed = channels.directionBlock({0, 0, plane.pdWidth, plane.pdHeight, 0}, direction);
    if (direction == 0 && channels.separatePlanes()) {
        // Its ratio is measured in rows, even where it shortens a block's columns. Extraction
        // refuses the blocks that then lie below the last row.
        needed.i4H = plane.pdHeight / channels.dirBinRatio[0];
    }
    const DUAL_PD_FORMAT_T& first = channels.format(direction);
    const DUAL_PD_FORMAT_T& last = channels.format(direction, channels.nQPDExp - 1);
    const int columns = pairsPerRow(first, direction);

    if (isBounded(first) && isBounded(last) && last.width == first.width &&
        last.height == first.height && columns >= needed.i4W && first.height >= needed.i4H) {
        return true;
    }
    LOGE_IN(kLog, kOperation,
            "[setPDBlockInfo] dir%d formats (w %d h %d s %d) and (w %d h %d s %d) do not match the "
            "pd size (%d, %d)\n",
            direction, first.width, first.height, first.stride, last.width, last.height,
            last.stride, needed.i4W, needed.i4H);
    return false;
}

/// Both exposures of a direction are read as the first one's data type says.
bool packsExposuresAlike(const dual::Channels& channels, int direction)
{
    const int first = channels.dirDataType[direction][0];
    const int last = channels.dirDataType[direction][channels.nQPDExp - 1];
    if (dual::hasSeparatePlanes(first) != dual::hasSeparatePlanes(last)) {
        LOGE_IN(kLog, kOperation, "[setPDBlockInfo] dir%d data types 0x%X and 0x%X do not match\n",
                direction, first, last);
        return false;
    }
    return true;
}

/// A direction is stretched by its own format's binning, which the image's size does not bound.
bool stretchesWithinLimits(const dual::Channels& channels, int direction,
                           const dual::Geometry& plane)
{
    const DUAL_PD_FORMAT_T& format = channels.format(direction);
    const int64_t stretched = channels.dirTransposed[direction] == kTopBottom
                                  ? int64_t{format.binning_factor_y} * plane.pdHeight
                                  : int64_t{format.binning_factor_x} * plane.pdWidth;
    return stretched <= focus::kMaxImageSide || refuseBinning(format);
}

void placeCentres(int length, int cells, std::span<int> centres)
{
    const int step = zv::divide(length, cells);
    for (int cell = 0; cell < cells; ++cell) {
        centres[cell] = ((2 * cell + 1) * step + 1) / 2;
    }
}

} // namespace

int DualAfAssist::setPDBlockInfo(PD_CONFIG_T& config, AF_ASSIST_CAPACITY_T* capacity)
{
    const zv::TraceSection trace("Dual_setPDBlockInfo");
    m_released = false;
    m_layout = config;
    m_channels = {};
    if (const auto* formats = zv::listEntries<const DUAL_PD_FORMAT_T>(
            config.i4VcNum > 0 ? config.pVcInfo : nullptr)) {
        std::copy_n(formats, formatCount(config), m_channels.pdFormats.begin());
    } else {
        m_layout.i4VcNum = 0;
    }
    logLayout(m_layout, m_channels.pdFormats[0]);
    {
        const std::lock_guard lock(m_mutex);
        m_staging.reset();
    }
    m_pdRatioFullMap.reset();
    m_planes.reconfigure();

    m_layoutUsable = applyLayout();
    if (m_layoutUsable) {
        followCalibration();
    } else {
        // The layers above still look at these.
        m_layout = {};
        m_geometry = {};
        m_channels = {};
    }
    // Without a calibration the layout is taken, but no road can serve yet.
    focus::reportCpu(m_capacity, m_calibration.accepted, m_layoutUsable);
    if (capacity) {
        *capacity = m_capacity;
    }
    return zv::resultOf(m_layoutUsable);
}

bool DualAfAssist::applyLayout()
{
    StoreProperties();
    if (!initDPDInfo()) {
        LOGE_IN(kLog, kOperation, "[setPDBlockInfo] No PD format\n");
        return false;
    }
    const DUAL_PD_FORMAT_T& format = m_channels.pdFormats[0];
    if (!focus::describesImage(m_layout, kLog) || !hasPlane(m_geometry, format) ||
        !focus::isBitDepth(format.bits, kLog)) {
        return false;
    }
    for (int direction = 0; direction < m_channels.DirNum; ++direction) {
        if (!holdsPlane(m_channels, direction, m_geometry) ||
            !packsExposuresAlike(m_channels, direction) ||
            !stretchesWithinLimits(m_channels, direction, m_geometry)) {
            return false;
        }
    }
    m_geometry.rawScaleX = std::max(m_layout.i4FullRawWidth / m_layout.i4RawWidth, 1);
    m_geometry.rawScaleY = std::max(m_layout.i4FullRawHeight / m_layout.i4RawHeight, 1);
    return true;
}

void DualAfAssist::StoreProperties()
{
    const DUAL_PD_FORMAT_T& format = m_channels.pdFormats[0];
    m_geometry.pdWidth = zv::divide(m_layout.i4RawWidth, format.binning_factor_x);
    m_geometry.pdHeight = zv::divide(m_layout.i4RawHeight, format.binning_factor_y);
}

int DualAfAssist::initDPDInfo()
{
    const auto formats = std::span(m_channels.pdFormats).first(formatCount(m_layout));
    if (formats.empty()) {
        return 0;
    }
    const FormatLists lists = listByDirection(formats);
    assignFormats(lists, m_tuning.MultiExpSel, m_channels);
    measureBinRatios(m_geometry, m_channels);
    logChannels(lists, m_channels, m_tuning.MultiExpSel);
    return 1;
}

void DualAfAssist::placeSlopeCells()
{
    const DUAL_PD_FORMAT_T& format = m_channels.pdFormats[0];
    focus::SlopeGrid& grid = m_calibration.slopeGrid;
    placeCentres(m_layout.i4FullRawWidth / format.binning_factor_x, grid.gridX, grid.slopeCenterX);
    placeCentres(m_layout.i4FullRawHeight / format.binning_factor_y, grid.gridY, grid.slopeCenterY);
}

int DualAfAssist::setPDOrientation(ePDWIN_ORIENTATION_T orientation)
{
    if (!focus::acceptsOrientation(orientation, kLog)) {
        return zv::kFailure;
    }
    m_orientation = orientation;
    m_planes.reconfigure();
    return zv::kSuccess;
}

int DualAfAssist::getInfoForHybridAF(int* info)
{
    if (!info) {
        LOGE(kLog, "[getInfoForHybridAF]a_arrInfo is NULL.\n");
        return zv::kFailure;
    }
    const DUAL_PD_FORMAT_T& format = m_channels.pdFormats[0];
    info[0] = m_tuningData.i4FocusPDSizeX * format.binning_factor_x / m_geometry.rawScaleX;
    info[1] = m_tuningData.i4FocusPDSizeY * format.binning_factor_y / m_geometry.rawScaleY;
    LOGV(kLog, "[getInfoForHybridAF] xsize = %d, ysize = %d\n", info[0], info[1]);
    return zv::kSuccess;
}

} // namespace NS3A
