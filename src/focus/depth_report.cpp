#include "focus/depth_report.h"

#include "common/numeric.h"

#include <algorithm>

namespace focus {
namespace {

constexpr int kNearLabel = 1;
constexpr int kBitsPerWord = 32;

} // namespace

DepthAnalysis::DepthAnalysis(zv::Log log, PrintFunction print) : m_log(log), m_print(print)
{
    m_analysis.init();
}

void DepthAnalysis::run(const RegionMeasurements& regions, const RegionLayout& layout)
{
    const int count = static_cast<int>(zv::area(regions.numX, regions.numY));
    m_input.count = count;
    m_input.numX = regions.numX;
    m_input.numY = regions.numY;
    m_input.pdMax = regions.reachable.pdMax;
    m_input.pdMin = regions.reachable.pdMin;
    std::copy_n(regions.pd, count, std::begin(m_input.pd));
    std::copy_n(regions.confidence, count, std::begin(m_input.conf));
    m_analysis.setPrintFunc(m_log.on() ? m_print : nullptr);
    m_analysis.run(m_input, m_output, m_history);

    std::copy_n(std::begin(m_output.map), zv::divideUp(count, kBitsPerWord), m_report.u4NearMap);
    m_report.i4NumX = regions.numX;
    m_report.i4NumY = regions.numY;
    m_report.i4Corr = m_output.corr;
    placeBox(layout);
}

void DepthAnalysis::placeBox(std::span<const RegionLayout> layouts)
{
    const pd::MultiDepth::BoundingBox& box = m_output.box;
    for (bool first = true; const RegionLayout& layout : layouts) {
        const int left = layout.x + box.left * layout.cellW;
        const int top = layout.y + box.top * layout.cellH;
        const int right = layout.x + (box.right + 1) * layout.cellW - 1;
        const int bottom = layout.y + (box.bottom + 1) * layout.cellH - 1;
        m_report.i4BoxLeft = first ? left : std::min(m_report.i4BoxLeft, left);
        m_report.i4BoxTop = first ? top : std::min(m_report.i4BoxTop, top);
        m_report.i4BoxRight = first ? right : std::max(m_report.i4BoxRight, right);
        m_report.i4BoxBottom = first ? bottom : std::max(m_report.i4BoxBottom, bottom);
        first = false;
    }
}

int DepthAnalysis::cluster(const RegionMeasurements& regions, const PD_AREA_T& window,
                           bool* selected)
{
    if (regions.numX < 0 || regions.numY < 0 ||
        zv::area(regions.numX, regions.numY) > kMaxRegions) {
        LOGE_IN(m_log, "genClusteringResult", "grid (%d, %d) is out of range", regions.numX,
                regions.numY);
        return zv::kFailure;
    }
    for (int y = 0; m_log.on() && y < regions.numY; ++y) {
        LOGD(m_log, "[mdaf] conf = %s\n",
             zv::join(",%d", gridRow(regions.confidence, regions.numX, y)).c_str());
    }
    for (int y = 0; m_log.on() && y < regions.numY; ++y) {
        LOGD(m_log, "[mdaf] pd = %s\n",
             zv::join(",%.2f", gridRow(regions.pd, regions.numX, y)).c_str());
    }
    run(regions, {window.i4X, window.i4Y, zv::divide(window.i4W, regions.numX),
                  zv::divide(window.i4H, regions.numY)});
    logLabels("[mdaf] ");
    reportWindow(window);
    for (int region = 0; region < m_input.count; ++region) {
        selected[region] = selects(region);
    }
    return zv::kSuccess;
}

bool DepthAnalysis::selects(int region) const
{
    return !isMultiDepth() || m_output.label[region] == kNearLabel;
}

void DepthAnalysis::logLabels(const char* prefix) const
{
    for (int y = 0; m_log.on() && y < m_input.numY; ++y) {
        LOGD(m_log, "%smap [%d] = %s\n", prefix, y,
             zv::join(" %d,", gridRow(std::data(m_output.label), m_input.numX, y)).c_str());
    }
    LOGV(m_log, "%sfrontPercent = %d, isMultiDepth = %d\n", prefix, m_output.frontPercent,
         isMultiDepth());
}

void DepthAnalysis::reportWindow(const PD_AREA_T& window)
{
    m_report.i4WinLeft = window.i4X;
    m_report.i4WinTop = window.i4Y;
    m_report.i4WinRight = window.i4X + window.i4W - 1;
    m_report.i4WinBottom = window.i4Y + window.i4H - 1;
    m_report.i4IsMultiDepth = isMultiDepth();
}

void DepthAnalysis::deliver(const AF_ASSIST_OUTPUT_T& out, AF_ASSIST_MD_OUTPUT_T* md)
{
    m_report.i4FocusDac = out.i4FocusDac;
    m_report.i4Confidence = out.i4Confidence;
    if (md) {
        *md = m_report;
    }
}

} // namespace focus
