// Cleans the mask of near blocks, and takes its bounding box.
#include "multidepth/multi_depth.h"

#include "common/plane.h"
#include "common/records.h"

#include <algorithm>

namespace pd {
namespace {

constexpr int kWindowSide = 3;

/// Empty cells around the grid, so that the closing does not pull a subject to the edge.
constexpr int kBorder = 1;

/// A set cell with fewer set neighbours is noise.
constexpr int kLeastNeighbours = 2;

bool fitsMap(int rows, int cols)
{
    return zv::area(cols, rows) <= kMaxBlocks;
}

/// Calls visit(row, column, block) for the blocks of a grid, as far as a label array holds them.
template <class Visit>
void forEachBlock(int rows, int cols, Visit visit)
{
    const int blocks = static_cast<int>(std::min<size_t>(zv::area(cols, rows), kMaxBlocks));
    for (int block = 0, row = 0, col = 0; block < blocks; ++block) {
        visit(row, col, block);
        if (++col == cols) {
            col = 0;
            ++row;
        }
    }
}

bool& paddedCell(bool* map, int cols, int row, int col)
{
    return map[(row + kBorder) * (ptrdiff_t{cols} + 2 * kBorder) + col + kBorder];
}

/// What the window around one cell shows, as far as it lies on the map.
struct Window {
    bool centre;
    int cells;
    int set;
};

/// Replaces every cell by rule(its window), all at once. Cutting a window off at the map's edge
/// shows the same cells as moving its outside positions onto the centre's row or column would.
template <class Rule>
void filter(int rows, int cols, bool* map, int side, Rule rule)
{
    if (!fitsMap(rows, cols)) {
        return;
    }
    const int extent = std::max(side, 0);
    const int before = extent / 2;
    const int after = extent - before;

    std::array<bool, kMaxBlocks> result{};
    forEachBlock(rows, cols, [&](int row, int col, int cell) {
        Window window{.centre = map[cell], .cells = 0, .set = 0};
        for (int y = std::max(row - before, 0); y < std::min(row + after, rows); ++y) {
            for (int x = std::max(col - before, 0); x < std::min(col + after, cols); ++x) {
                ++window.cells;
                window.set += map[y * cols + x];
            }
        }
        result[cell] = rule(window);
    });
    std::copy_n(result.begin(), zv::area(cols, rows), map);
}

} // namespace

int MultiDepth::doMorphology(int rows, int cols)
{
    rows = storedBlocks(rows);
    cols = storedBlocks(cols);
    const int paddedRows = rows + 2 * kBorder;
    const int paddedCols = cols + 2 * kBorder;
    if (!fitsMap(paddedRows, paddedCols)) {
        return zv::kFailure;
    }
    std::array<bool, kMaxBlocks> map{};
    doBinarizationBoundaryAdd(rows, cols, &m_output.label, map.data());
    doRemoveSinglePoint(paddedRows, paddedCols, map.data(), kWindowSide);
    doDailation(paddedRows, paddedCols, map.data(), kWindowSide);
    doErosion(paddedRows, paddedCols, map.data(), kWindowSide);
    redoBinarizationBoundaryAdd(rows, cols, &m_output.label, map.data());
    morpholoryResultRefine(rows, cols);
    calBoundingBox(&m_morphologyBox, rows, cols, &m_output.label);
    return zv::kSuccess;
}

void MultiDepth::doBinarization(int rows, int cols, ClusterMapResult* labels, bool* map)
{
    forEachBlock(rows, cols,
                 [&](int, int, int block) { map[block] = (*labels)[block] == kLabelNear; });
}

void MultiDepth::doBinarizationBoundaryAdd(int rows, int cols, ClusterMapResult* labels, bool* map)
{
    forEachBlock(rows, cols, [&](int row, int col, int block) {
        paddedCell(map, cols, row, col) = (*labels)[block] == kLabelNear;
    });
}

void MultiDepth::redoBinarizationBoundaryAdd(int rows, int cols, ClusterMapResult* labels,
                                             bool* map)
{
    forEachBlock(rows, cols, [&](int row, int col, int block) {
        int32_t& label = (*labels)[block];
        if (paddedCell(map, cols, row, col)) {
            label = kLabelNear;
        } else if (label != kLabelInvalid) {
            label = kLabelFar;
        }
    });
}

void MultiDepth::doRemoveSinglePoint(int rows, int cols, bool* map, int k)
{
    filter(rows, cols, map, k,
           [](Window window) { return window.centre && window.set - 1 >= kLeastNeighbours; });
}

void MultiDepth::doDailation(int rows, int cols, bool* map, int k)
{
    filter(rows, cols, map, k, [](Window window) { return window.set > 0; });
}

void MultiDepth::doErosion(int rows, int cols, bool* map, int k)
{
    filter(rows, cols, map, k, [](Window window) { return window.set == window.cells; });
}

void MultiDepth::morpholoryResultRefine(int rows, int cols)
{
    forEachBlock(rows, cols, [this](int, int, int block) {
        int32_t& label = m_output.label[block];
        if (label == kLabelNear && m_backgroundDepth - m_input.pd[block] < m_distThr) {
            label = kLabelFar;
        }
    });
}

void MultiDepth::calBoundingBox(BoundingBox* box, int rows, int cols, ClusterMapResult* labels)
{
    *box = {.left = cols, .top = rows, .right = 0, .bottom = 0};
    forEachBlock(rows, cols, [&](int row, int col, int block) {
        if ((*labels)[block] == kLabelNear) {
            *box = {std::min(box->left, col), std::min(box->top, row), std::max(box->right, col),
                    std::max(box->bottom, row)};
        }
    });
}

void MultiDepth::translateActiveMapToSubjectiveMap(bool* gridMap, bool* boxMap, BoundingBox* box)
{
    // The box may date from an earlier frame with another grid.
    const int width = storedBlocks(int64_t{box->right} - box->left + 1);
    const int height = storedBlocks(int64_t{box->bottom} - box->top + 1);
    const int blocks = storedBlocks(int64_t{m_input.numX} * m_input.numY);
    forEachBlock(height, width, [&](int row, int col, int cell) {
        const int64_t block = (int64_t{box->top} + row) * m_input.numX + box->left + col;
        if (block >= 0 && block < blocks && gridMap[block]) {
            boxMap[cell] = true;
        }
    });
}

} // namespace pd
