// The road of a multi-depth window: a grid of regions, each correlated in all directions, of which
// the analysis selects the near ones.
#include "dual/window.h"

#include "focus/regions.h"

#include <array>

namespace dual {

/// One region of the grid, or several of them added up.
struct Region {
    /// What one direction found in it.
    struct Part {
        // The cell sums are 32 bits wide, and a pooled region adds up several of them, so the
        // total needs more room.
        int64_t gradientSum = 0;
        int gradientCount = 0;
        int offered = 0;
        // The difference between `offered` and this is the number of excluded samples.
        int compared = 0;
    };

    // Regions that are added up must have been built for the same shift range; measureRegions
    // gives them all the window's.
    explicit Region(focus::ShiftRange shifts) : sums(shifts) {}

    // Raw sums are added, not finished results, so a pooled region is measured like one larger
    // region and each sample weighs the same. Sums of 100 over 10 samples and 600 over 20 give a
    // mean of 23.3, not the 20 that averaging 10 and 30 would give.
    Region& operator+=(const Region& other)
    {
        sums += other.sums;
        for (int slot = 0; slot < kMaxDirections; ++slot) {
            parts[slot].gradientSum += other.parts[slot].gradientSum;
            parts[slot].gradientCount += other.parts[slot].gradientCount;
            parts[slot].offered += other.parts[slot].offered;
            parts[slot].compared += other.parts[slot].compared;
        }
        return *this;
    }

    /// `measured` with the texture of the region. Excluded samples count as saturated.
    Measurement completing(Measurement measured) const
    {
        for (int slot = 0; slot < kMaxDirections; ++slot) {
            const Part& part = parts[slot];
            measured.directions[slot] = {
                focus::meanOfGradients(part.gradientSum, part.gradientCount), part.gradientCount,
                part.offered - part.compared, part.offered};
        }
        // The mean is taken over the samples of both directions together, so the one with more
        // samples weighs more. The count is widened first so that the addition cannot overflow an
        // int.
        measured.gradient =
            focus::meanOfGradients(parts[0].gradientSum + parts[1].gradientSum,
                                   int64_t{parts[0].gradientCount} + parts[1].gradientCount);
        return measured;
    }

    // The correlation of both directions is pooled here, while `parts` keeps their texture and
    // sample counts apart.
    focus::CorrelationSums sums;
    std::array<Part, kMaxDirections> parts{};
};

/// Where the cells of `grid`, on the planes of `direction` whose rows sum `groupSize` rows each,
/// lie in `window`. A direction may be transposed, and binned on one axis.
focus::RegionLayout layOut(const PD_AREA_T& window, const Direction& direction,
                           const focus::CellGrid& grid, int groupSize)
{
    const PD_AREA_T& planes = direction.block;
    // Take cells of 20 by 8, groups of 2 rows and a transposed direction. A cell then covers 16
    // rows, which run across the window. If the planes have 128 rows for a window 256 wide, the
    // scale is 2 and the cell is 32 wide; its height comes from the 20 columns in the same way.
    const int rows = grid.cellH * groupSize;
    const auto [across, down] =
        direction.transposed ? std::pair{rows, grid.cellW} : std::pair{grid.cellW, rows};
    const auto [wide, high] = direction.transposed ? std::pair{planes.i4H, planes.i4W}
                                                   : std::pair{planes.i4W, planes.i4H};
    return {window.i4X, window.i4Y, across * zv::divide(window.i4W, wide),
            down * zv::divide(window.i4H, high)};
}

} // namespace dual

namespace NS3A {

// Adds one direction's correlation to every region and returns where its cells lie in the window.
// The caller runs it once per direction on the same regions, which is how the two directions end
// up in one sum.
focus::RegionLayout DualAfAssist::matchRegions(const dual::Window& window, int slot,
                                               std::span<dual::Region> regions)
{
    dual::Direction direction = prepareDirection(window, window.directions.first + slot);
    const int columns = direction.block.i4W;
    const int rows = direction.rows;
    zv::Array<uint16_t> gradientMap;
    int wholeGradient = 0;
    // The gradient is taken from the sums before they are stretched, so it describes real samples
    // and not interpolated ones. The map holds 16-bit values, and separate planes pass a shift for
    // their wider samples.
    calGrad(direction.leftSums.get(), direction.leftFlags.get(), direction.block, wholeGradient,
            zv::into(gradientMap), m_channels.separatePlanes() ? dual::kWideGradientShift : 0);
    stretchDirection(direction);

    // The grid turns with a transposed plane, so that both directions of a region see one place.
    const focus::SubWindowTuning& tuning = m_tuning.subWindows;
    const int numX = direction.transposed ? tuning.SubWinNumY : tuning.SubWinNumX;
    const int numY = direction.transposed ? tuning.SubWinNumX : tuning.SubWinNumY;
    const focus::CellGrid grid = focus::evenGrid(columns, rows, numX, numY, direction.factor);
    std::vector<uint32_t> gradientSums(grid.count());
    sumGrad(gradientMap.get(), columns, rows, grid.cellW, grid.cellH, numX, numY,
            gradientSums.data());

    // The left flags take part only when strange pairs are to be excluded; the right flags are
    // passed in either case.
    const focus::ExclusionMask mask(
        zv::Plane{m_window.strangePairs ? direction.leftFlags.get() : nullptr, columns, rows},
        direction.rightFlags.get(), direction.factor, window.shifts);
    const focus::RegionPlanes planes{{direction.leftStretched.get(), direction.width, rows},
                                     {direction.rightStretched.get(), direction.width, rows},
                                     mask.plane(),
                                     window.shifts,
                                     grid,
                                     direction.factor,
                                     m_tuning.GradDst - 1};
    for (int cell = 0; cell < grid.count(); ++cell) {
        // A transposed plane counts its cells the other way round. With a tuning of 4 by 3 regions
        // its grid has 3 columns and 4 rows, so cell 5 is column 2 of row 1. That is region row 2,
        // column 1, and the index is 2 * 4 + 1 = 9.
        dual::Region& region =
            regions[direction.transposed ? cell % numX * numY + cell / numX : cell];
        const focus::CorrelationSums sums = focus::matchRegion(*this, planes, cell);
        region.sums += sums;
        // Each row of the planes already sums `DZFctr` rows of samples, so the count is multiplied
        // by it to give a mean per sample: a 16 by 4 cell with a factor of 4 stands for 256.
        region.parts[slot] = {gradientSums[cell], grid.cellW * grid.cellH * m_tuning.DZFctr,
                              sums.offered, sums.count};
    }
    return dual::layOut(window.in.sExtract.sPDBlk, direction, grid, m_tuning.DZFctr);
}

// There is no measurement when the window has no samples, when the cells are empty, or when the
// analysis selects no region.
std::optional<dual::Measurement> DualAfAssist::measureRegions(const dual::Window& window)
{
    if (!hasSamples(window)) {
        return std::nullopt;
    }
    const AF_ASSIST_INPUT_T& in = window.in;
    const int numX = m_tuning.subWindows.SubWinNumX;
    const int numY = m_tuning.subWindows.SubWinNumY;
    std::vector<dual::Region> regions(zv::area(numX, numY), dual::Region(window.shifts));
    std::array<focus::RegionLayout, dual::kMaxDirections> layouts{};
    for (int slot = 0; slot < window.directions.count; ++slot) {
        layouts[slot] = matchRegions(window, slot, regions);
    }
    // The cells of a grid share one size, so the first region tells whether any of them has
    // samples.
    if (regions.front().sums.offered == 0) {
        return std::nullopt;
    }

    std::vector<float> disparities;
    std::vector<int> confidences;
    for (const dual::Region& region : regions) {
        // The single regions are measured just to choose among them, in single precision. The
        // result handed back comes from the pooled sums in double precision.
        const dual::Measurement measured =
            region.completing(describe(window, region.sums, focus::Precision::Single));
        disparities.push_back(measured.pd);
        confidences.push_back(confidenceOf(in, measured, measured.gradient, measured.satRatio()));
    }

    // The window is const, while interpSlope and genClusteringResult take their areas by plain
    // reference, so both get copies.
    PD_AREA_T block = window.block;
    PD_AREA_T asDelivered = in.sExtract.sPDBlk;
    // The limits follow from the slope of the first direction and from the travel left between the
    // current lens position and the two ends. The analysis gets them as the range of disparities.
    const auto [pdMax, pdMin] = focus::reachableDisparities(interpSlope(block, 0), in.i4CurLensPos,
                                                            {in.i4LensPosMin, in.i4LensPosMax});
    // The array has a fixed size and is indexed by region below, so numX * numY must stay within
    // `kMaxRegions`.
    std::array<bool, focus::DepthAnalysis::kMaxRegions> selected{};
    genClusteringResult(window.shifts.start, window.shifts.end, numX, numY, pdMax, pdMin,
                        disparities.data(), confidences.data(), asDelivered, selected.data());
    // The box is placed after the clustering, and with the layouts of the directions actually
    // matched; the rest of the array was never filled.
    m_depth.placeBox(std::span(layouts).first(window.directions.count));

    // The pool starts empty and takes in just the selected regions, so the others have no
    // influence on the final disparity or texture.
    dual::Region pooled(window.shifts);
    for (size_t k = 0; k < regions.size(); ++k) {
        if (selected[k]) {
            pooled += regions[k];
        }
    }
    if (pooled.sums.offered == 0) {
        return std::nullopt;
    }
    return pooled.completing(describe(window, pooled.sums, focus::Precision::Double));
}

// The first two arguments, the shift range, are not used. `pd` and `conf` hold one entry per
// region in row order, and `selected` receives one flag for each.
int DualAfAssist::genClusteringResult(int, int, int numX, int numY, float pdMax, float pdMin,
                                      float* pd, int* conf, PD_AREA_T& window, bool* selected)
{
    return m_depth.cluster({numX, numY, pd, conf, {pdMax, pdMin}}, window, selected);
}

void DualAfAssist::sumGrad(unsigned short* map, int stride, int height, int regionWidth,
                           int regionHeight, int regionsX, int regionsY, unsigned int* sums)
{
    // `sums` needs room for regionsX * regionsY entries; matchRegions sizes it from the grid's
    // cell count.
    focus::sumCells({map, stride, height}, {regionsX, regionsY, regionWidth, regionHeight}, sums);
}

unsigned int DualAfAssist::sortList(unsigned int* list, int n, int k)
{
    return focus::valueOfRank(list, n, k);
}

void DualAfAssist::sortList(int* list, int n)
{
    // The list is sorted in place with the largest value first, which the name does not tell.
    focus::sortDescending(list, n);
}

} // namespace NS3A
