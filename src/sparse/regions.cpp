// The correlation of touch and multi-depth windows, region by region.
#include "sparse/af_assist.h"

#include "focus/regions.h"
#include "sparse/debug_ring.h"
#include "sparse/settings.h"

namespace sparse {

/// One region of a multi-depth window.
struct Region {
    focus::CorrelationSums sums;
    // calPDMD has already divided this by the row step, so it goes with an area counted in plane
    // rows, not in rows of the gradient map.
    uint32_t gradientSum;
    // Negated by measureRegion when the planes are mirrored. It stays 0, like the confidence, for
    // a region in which no sample pair was offered.
    float pd;
    int confidence;
};

} // namespace sparse

namespace NS3A {
namespace {

using sparse::kLog;

constexpr int kTouchColumns = 4;
constexpr int kTouchCellRows = 2;
// A touch window keeps at least about a quarter of its cells, however large it is.
constexpr float kLeastKeptShare = 0.25F;
constexpr int kLeastRegionWidth = 16; ///< PD samples

/// The regions of a window that count, added up.
struct Pool {
    // The pool must be built for the same shifts as the regions added to it, because their sums
    // are added shift by shift.
    explicit Pool(focus::ShiftRange shifts) : sums(shifts) {}

    // The area must count the same rows as the gradient sum. calPDRgn passes both in gradient
    // rows, calPDMD both in plane rows.
    void add(const focus::CorrelationSums& region, uint32_t regionGradient, int regionArea)
    {
        sums += region;
        gradientSum += regionGradient;
        area += regionArea;
    }

    int gradient() const
    {
        // The mean is taken over the pooled area once all regions are in, so it is undefined by
        // any single region's own mean.
        return zv::truncate(zv::share(focus::kGradientScale * gradientSum, area));
    }

    focus::CorrelationSums sums;
    int64_t gradientSum = 0;
    int64_t area = 0;
};

/// The finest grid that the tuning allows and the block can fill.
focus::CellGrid depthGrid(int columns, int rows, const focus::SubWindowTuning& tuning)
{
    // A window narrower than 16 samples still gets one column. For example, 100 columns with
    // SubWinNumX at 8 give 6 regions of 16 samples, and the last 4 columns belong to no region.
    // Rows are shared out likewise, with a remainder left over at the bottom.
    const int numX = std::max(std::min(columns / kLeastRegionWidth, tuning.SubWinNumX), 1);
    const int numY = std::max(std::min(rows, tuning.SubWinNumY), 1);
    return {numX, numY, columns / numX, rows / numY};
}

void logCellGradients(const focus::CellGrid& grid, const uint32_t* sums)
{
    for (int y = 0; kLog.on() && y < grid.numY; ++y) {
        LOGD(kLog, "sumGrad = %s\n", zv::join("%d ", focus::gridRow(sums, grid.numX, y)).c_str());
    }
}

// The confidences and disparities come in image order, which differs from the order of the planes
// when these are turned.
void logRegions(const focus::RegionPlanes& planes, const focus::RegionMeasurements& regions,
                int verdict)
{
    const focus::CellGrid& grid = planes.grid;
    LOGV(kLog, "[calPDMD]  numX=%d, numY=%d, rgnW=%d rgnH=%d, w=%d, h=%d, iFGDet=%d (%d)\n",
         grid.numX, grid.numY, grid.cellW, grid.cellH, planes.left.width, planes.left.height,
         verdict, verdict);
    for (int y = 0; kLog.on() && y < grid.numY; ++y) {
        LOGD(kLog, "sumConf = %s\n",
             zv::join(",%d", focus::gridRow(regions.confidence, grid.numX, y)).c_str());
        LOGD(kLog, "PD = %s\n",
             zv::join(",%.2f", focus::gridRow(regions.pd, grid.numX, y)).c_str());
    }
}

} // namespace

// Measures a touch window as one depth. The window is cut into cells, the cells are ranked by
// their gradient sums, and only those that reach a threshold are correlated. Their sums are pooled
// into a single score curve, from which all outputs but the gradient are taken.
int AfAssist::calPDRgn(unsigned int* left, unsigned int* right, bool useClipMap,
                       unsigned short* leftClipMap, unsigned short* rightClipMap, PD_AREA_T& block,
                       int start, int end, unsigned short* gradMap, int rowStep, float& pd,
                       float& corr, float& curvature, float& range, float& usedRatio,
                       int& peakCount, int& grad)
{
    const auto gradients = planeOf(gradMap, block);
    const int factor = m_layout.i4DensityX;
    const int width = gradients.width * factor;
    const int rows = zv::divideUp(gradients.height, rowStep);
    const focus::CellGrid grid{kTouchColumns, rows / kTouchCellRows,
                               focus::regionColumns(gradients.width, factor) / kTouchColumns,
                               kTouchCellRows};
    // The gradient map still has all its rows while the planes have one per row step. At a step of
    // 4, a cell of 2 plane rows covers 8 gradient rows.
    const int cellH = kTouchCellRows * rowStep;
    zv::Array<uint32_t> cellSums;
    sumGrad(gradMap, gradients.width, gradients.height, grid.cellW, cellH, grid.numX, grid.numY,
            zv::into(cellSums));

    // The larger the window, the smaller the share of its cells that is kept.
    const int pdSamples =
        m_layout.i4BlockNumX * m_grid.PDNumPerPitchX * m_layout.i4BlockNumY * m_grid.PDNumPerPitchY;
    // With 960000 PD samples and a factor of 96, the budget is 10000 samples. A window of 200 x
    // 100 then keeps 10000 / 20000 = 0.5 of its cells, one of 10000 or fewer samples keeps all,
    // and one of 40000 or more keeps 0.25.
    const float kept = zv::limit(zv::share(zv::divide(pdSamples, m_tuning.TouchRgnFctr),
                                           int64_t{gradients.width} * gradients.height),
                                 kLeastKeptShare, 1);
    // A share of 1 would give the cell count itself, one past the last rank, hence the upper
    // limit. With 24 cells and a share of 0.5 the rank is 12.
    const int rank =
        std::min(zv::truncate(kept * static_cast<float>(grid.count())), grid.count() - 1);
    // The loop below reads cellSums by cell index, so the list must keep its order here.
    const uint32_t threshold = sortList(cellSums.get(), grid.count(), rank);

    const focus::ShiftRange shifts{start, end};
    const focus::ExclusionMask mask(zv::Plane{useClipMap ? leftClipMap : nullptr, width, rows},
                                    rightClipMap, 1, shifts);
    const focus::RegionPlanes planes{
        {left, width, rows}, {right, width, rows}, mask.plane(), shifts, grid, factor,
        m_tuning.GradDst - 1};
    Pool pool(shifts);
    for (int cell = 0; cell < grid.count(); ++cell) {
        // The threshold is itself one of the sums, so the comparison must include equality. Cells
        // that tie with it all count: in a window with the same gradient everywhere, every cell is
        // used.
        if (cellSums[cell] >= threshold) {
            pool.add(focus::matchRegion(*this, planes, cell), cellSums[cell], grid.cellW * cellH);
        }
    }
    focus::handOut(evaluate(pool.sums, focus::scoreCurve(pool.sums)),
                   {pd, corr, curvature, range, usedRatio, peakCount});
    grad = pool.gradient();

    LOGV(kLog, "[calPDRgn] gThr=%d (%.2f, %d), numX=%d, numY=%d, rgnW=%d rgnH=%d, w=%d, h=%d\n",
         threshold, kept, rank, grid.numX, grid.numY, grid.cellW, cellH, width, rows);
    logCellGradients(grid, cellSums.get());
    sparse::lastValues().setMatch(pd, corr, curvature);
    return zv::kSuccess;
}

// Correlates one region and rates it on its own, as calPDRgn does for a whole pool. The index is
// the region's place in the planes, not in the image.
sparse::Region AfAssist::measureRegion(const focus::RegionPlanes& planes, int index,
                                       uint32_t gradientSum, int roiType, int iso)
{
    sparse::Region region{focus::matchRegion(*this, planes, index), gradientSum, 0, 0};
    const focus::CorrelationSums& sums = region.sums;
    // Without offered samples there is no curve to evaluate, and the share passed to calConf below
    // would divide by zero.
    if (sums.offered == 0) {
        return region;
    }
    const focus::ScoreCurve curve = focus::scoreCurve(sums);
    const float pd = curve.disparity(calSubPixelPeak);
    region.pd = planesAreMirrored() ? -pd : pd;

    const auto shape = focus::describeCurve(curve.scores, curve.best, m_tuning.CurvPntNum);
    const int gradient = focus::meanOfGradients(gradientSum, planes.grid.cellW * planes.grid.cellH);
    // The ratio is the share of samples that were left out: 200 offered and 150 counted give 0.25.
    // calConf also records its result, so each region replaces the confidence recorded for the one
    // before.
    region.confidence = calConf(
        shape.peak, shape.curvature, gradient, shape.range, static_cast<eAF_ROI_TYPE_T>(roiType),
        zv::share(sums.offered - sums.count, sums.offered), iso, shape.peakCount);
    return region;
}

// Measures a window that may hold several depths. Each region gets a disparity and a confidence of
// its own, m_depth chooses among the regions by these, and the sums of the chosen ones are pooled
// for the final curve. The regions are not correlated a second time.
int AfAssist::calPDMD(unsigned int* left, unsigned int* right, bool useClipMap,
                      unsigned short* leftClipMap, unsigned short* rightClipMap, PD_AREA_T& block,
                      int start, int end, float pdMax, float pdMin, unsigned short* gradMap,
                      int rowStep, int iso, float& pd, float& corr, float& curvature, float& range,
                      float& usedRatio, int& peakCount, int& grad, int& isMultiDepth)
{
    const auto gradients = planeOf(gradMap, block);
    const int factor = m_layout.i4DensityX;
    const int width = gradients.width * factor;
    // Rounded down, so that the cells stay within the gradient map: 50 gradient rows at a step of
    // 4 give 12 plane rows, whose cells cover at most 48 gradient rows.
    const int rows = zv::divide(gradients.height, rowStep);
    const focus::CellGrid grid =
        depthGrid(focus::regionColumns(gradients.width, factor), rows, m_tuning.subWindows);
    zv::Array<uint32_t> gradientSums;
    sumGrad(gradMap, gradients.width, gradients.height, grid.cellW, grid.cellH * rowStep, grid.numX,
            grid.numY, zv::into(gradientSums));

    const focus::ShiftRange shifts{start, end};
    const focus::ExclusionMask mask(zv::Plane{useClipMap ? leftClipMap : nullptr, width, rows},
                                    rightClipMap, 1, shifts);
    const focus::RegionPlanes planes{
        {left, width, rows}, {right, width, rows}, mask.plane(), shifts, grid, factor,
        m_tuning.GradDst - 1};
    std::vector<sparse::Region> regions;
    std::vector<float> disparities;
    std::vector<int> confidences;
    // The regions are listed as they lie in the image, which planes turned to the calibration's
    // orientation hold the other way round.
    const ePDWIN_ORIENTATION_T turned = planesTurn();
    for (int k = 0; k < grid.count(); ++k) {
        // Here k is the place in the image and index the place in the planes. The gradient sums
        // and the planes go by index, while the three lists, and with them m_depth's choice, go by
        // k.
        const int index = turned != ePDWIN_ORIENTATION_NONE
                              ? rotatePDPos(grid.numX, grid.numY, k % grid.numX, k / grid.numX)
                              : k;
        // The cell's sum covers all gradient rows, its area only plane rows. At a step of 2, a
        // cell of 16 x 4 covers 8 gradient rows: a sum of 12800 becomes 6400, and 6400 / 64 is the
        // same mean of 100 as 12800 / 128.
        const uint32_t gradientSum = zv::divide(gradientSums[index], rowStep);
        regions.push_back(measureRegion(planes, index, gradientSum, block.i4Type, iso));
        disparities.push_back(regions.back().pd);
        confidences.push_back(regions.back().confidence);
    }

    // This points into the two vectors, so it is made once they are complete; a later push_back
    // could move their storage.
    const focus::RegionMeasurements measured{
        grid.numX, grid.numY, disparities.data(), confidences.data(), {pdMax, pdMin}};
    // Back from PD samples to the pixels in which the window is given, undoing the density and the
    // row step.
    const int cellW = grid.cellW * factor;
    const int cellH = grid.cellH * rowStep * m_layout.i4DensityY;
    // Spans whole cells only, so it is smaller than the window where the grid left a remainder.
    const PD_AREA_T cells{block.i4X, block.i4Y, grid.numX * cellW, grid.numY * cellH, 0};
    // The choice read by selects and isMultiDepth below is the result of this run.
    m_depth.run(measured, focus::layOutRegions(cells, cellW, cellH, turned, m_layout.i4RawWidth,
                                               m_layout.i4RawHeight));
    m_depth.logLabels("");

    Pool pool(shifts);
    for (int k = 0; k < grid.count(); ++k) {
        if (m_depth.selects(k)) {
            pool.add(regions[k].sums, regions[k].gradientSum, grid.cellW * grid.cellH);
        }
    }
    const focus::ScoreCurve curve =
        focus::scoreCurve(pool.sums, focus::Precision::Double, focus::Ranking::Computed);
    focus::handOut(evaluate(pool.sums, curve), {pd, corr, curvature, range, usedRatio, peakCount});
    grad = pool.gradient();
    isMultiDepth = m_depth.isMultiDepth();
    logRegions(planes, measured, isMultiDepth);
    return zv::kSuccess;
}

// The first two numbers are ignored. The lists pd and conf are read as a grid of numX by numY.
int AfAssist::genClusteringResult(int, int, int numX, int numY, float pdMax, float pdMin, float* pd,
                                  int* conf, PD_AREA_T& window, bool* selected)
{
    return m_depth.cluster({numX, numY, pd, conf, {pdMax, pdMin}}, window, selected);
}

int AfAssist::perfMatching(unsigned int* a, unsigned int* b, bool useMask, unsigned int* mask,
                           int n, int sMin, int sMax, int& count, unsigned long long& sumB,
                           unsigned long long& sumBB, unsigned long long* sumA,
                           unsigned long long* sumAA, unsigned long long* sumAB)
{
    focus::matchRow(a, b, useMask ? mask : nullptr, n, {sMin, sMax},
                    {count, sumB, sumBB, sumA, sumAA, sumAB});
    return zv::kSuccess;
}

// Hands a new array of nx * ny sums to the caller, who must free it; the callers here let a
// zv::Array take it over. Whatever pointer *sums held before is overwritten, not freed.
void AfAssist::sumGrad(unsigned short* grad, int stride, int height, int cellW, int cellH, int nx,
                       int ny, unsigned int** sums)
{
    *sums = zv::zeroedArray<uint32_t>(zv::area(nx, ny)).release();
    focus::sumCells({grad, stride, height}, {nx, ny, cellW, cellH}, *sums);
}

unsigned int AfAssist::sortList(unsigned int* list, int n, int k)
{
    return focus::valueOfRank(list, n, k);
}

// Sorts in place, largest first. The temporal filter gets this method as its sorter.
void AfAssist::sortList(int* list, int n)
{
    focus::sortDescending(list, n);
}

} // namespace NS3A
