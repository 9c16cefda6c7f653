// The sparse sensor: one left and one right pixel, one above the other, in each cell of a pattern.
#include "host/camera/families.h"

#include <algorithm>
#include <stdexcept>

namespace host {
namespace {

// The left half comes first here, and the views, the pair lists and the planes of the PD buffer
// all take their order from it.
constexpr std::array kHalves{Half::Left, Half::Right};

// Assumes that the pitch is a multiple of the density: a pitch of 64 with a density of 16 gives 4
// cells, and a remainder would be dropped.
Point cellsPerBlock(const SparseMode& mode)
{
    return {mode.pitch.x / mode.density.x, mode.pitch.y / mode.density.y};
}

/// Where a cell's pixel lies in its block, on the unturned sensor. The left pixel is the upper one
/// in every other row, so that slanted detail shows no disparity in the sum.
Point calibratedPixel(const SparseMode& mode, Point cell, Half half)
{
    const bool oddRow = cell.y % 2 != 0;
    const bool shifted = (mode.pattern == SparsePattern::Staggered && oddRow) ||
                         (mode.pattern == SparsePattern::Uneven && cell.x % 2 != 0);
    // True for the left pixel in odd rows and for the right pixel in even ones. With a density of
    // 16, row 0 has its left pixel at y = 7 and its right one at 8, while row 1 has them at 24 and
    // 23. The two are adjacent in every row.
    const bool lower = oddRow == (half == Half::Left);
    // With a density of 16, cell 0 has its pixel at x = 7, or at 11 when it is shifted by a
    // quarter of a cell.
    return {cell.x * mode.density.x + mode.density.x / 2 - 1 + (shifted ? mode.density.x / 4 : 0),
            cell.y * mode.density.y + mode.density.y / 2 - (lower ? 0 : 1)};
}

/// The same in the order of the readout.
Point orientedPixel(const SparseMode& mode, Point cell, Half half)
{
    const Point cells = cellsPerBlock(mode);
    // Reversing both the cell index and the pixel keeps the pairs in rising order after a mirror
    // or flip. With a pitch of 64 and a density of 16, mirrored cell 0 is calibrated cell 3, whose
    // unshifted pixel at 55 lands at 63 - 55 = 8.
    const Point pixel = calibratedPixel(mode,
                                        {mirrors(mode) ? cells.x - 1 - cell.x : cell.x,
                                         flips(mode) ? cells.y - 1 - cell.y : cell.y},
                                        half);
    return {mirrors(mode) ? mode.pitch.x - 1 - pixel.x : pixel.x,
            flips(mode) ? mode.pitch.y - 1 - pixel.y : pixel.y};
}

/// The whole blocks that a crop holds along one axis of the oriented sensor.
struct BlockRun {
    int start;
    int count;
};

// All lengths are in unbinned pixels. Blocks that the crop cuts at either end are left out.
BlockRun blocksInCrop(int sensor, int origin, int pitch, bool reversed, int cropStart, int cropSize)
{
    const int length = (sensor - origin) / pitch * pitch;
    // Blocks are laid from the origin of the unturned sensor, so on a reversed axis the part that
    // is too short for a block comes first. A sensor of 4032 with origin 24 and pitch 64 holds 62
    // blocks, or 3968 pixels, which start at 24, or at 4032 - 24 - 3968 = 40 when reversed.
    const int first = reversed ? sensor - origin - length : origin;
    // Rounds up to the next block edge. With the first block at 24 and a crop from 100, two blocks
    // of 64 are skipped and the start is 152; a crop of 1000 then holds (1100 - 152) / 64 = 14
    // whole blocks.
    const int start = first + (std::max(cropStart - first, 0) + pitch - 1) / pitch * pitch;
    return {start, (std::min(first + length, cropStart + cropSize) - start) / pitch};
}

void listPositions(const SparseMode& mode, PD_CONFIG_T& layout)
{
    const Point cells = cellsPerBlock(mode);
    layout.i4PairNum = cells.x * cells.y;
    // Checked before anything is written, since the position arrays are filled up to this count.
    if (layout.i4PairNum > PD_MAX_PAIR_NUM) {
        throw std::invalid_argument("a PD block holds too many pairs");
    }
    for (const Half half : kHalves) {
        auto& positions = half == Half::Left ? layout.i4PosL : layout.i4PosR;
        for (int pair = 0; pair < layout.i4PairNum; ++pair) {
            // Pairs run row by row through the block, an order that viewOf() relies on to find a
            // row of cells.
            const Point pixel = orientedPixel(mode, {pair % cells.x, pair / cells.x}, half);
            positions[pair][0] = layout.i4OffsetX + pixel.x;
            positions[pair][1] = layout.i4OffsetY + pixel.y;
        }
    }
}

/// The layout at the sensor's own resolution.
PD_CONFIG_T unbinnedLayout(SparseMode mode)
{
    // The mode is a copy, so the caller keeps its binning. Only layout() applies that later.
    mode.binning = 1;
    const PD_AREA_T crop = cropOf(mode);
    const BlockRun across =
        blocksInCrop(mode.width, mode.origin.x, mode.pitch.x, mirrors(mode), crop.i4X, crop.i4W);
    const BlockRun down =
        blocksInCrop(mode.height, mode.origin.y, mode.pitch.y, flips(mode), crop.i4Y, crop.i4H);

    PD_CONFIG_T layout = commonLayout(mode);
    layout.i4RawPacked = mode.source == SparseSource::PackedRaw ? 1 : 0;
    // Packed rows are rounded up to whole bytes: 4001 samples of 10 bits take 5002 bytes, plus the
    // padding. Unpacked samples take two bytes each, and no padding is added.
    layout.i4RawStride =
        layout.i4RawPacked != 0 ? (crop.i4W * kSampleBits + 7) / 8 + mode.rowPadding : crop.i4W * 2;
    layout.i4OffsetX = across.start;
    layout.i4OffsetY = down.start;
    layout.i4BlockNumX = across.count;
    layout.i4BlockNumY = down.count;
    layout.i4PitchX = mode.pitch.x;
    layout.i4PitchY = mode.pitch.y;
    layout.i4DensityX = mode.density.x;
    layout.i4DensityY = mode.density.y;
    layout.i4BlockInfoSrc = mode.driverPositions ? 1 : 0;
    // Must follow the offsets, which are added to every position.
    listPositions(mode, layout);
    return layout;
}

/// Replaces pixel `x` of a row of 10-bit samples packed lowest bit first.
void storePacked(uint8_t* row, size_t x, uint16_t sample)
{
    // Ten bits reach into two bytes at any x, as the shift is 0, 2, 4 or 6. Pixel 3 starts at bit
    // 30, so it takes the top two bits of byte 3 and all of byte 4. The mask keeps the neighbours'
    // bits, and the sample must not exceed kMaxSample.
    uint8_t* bytes = row + x * kSampleBits / 8;
    const size_t shift = x * kSampleBits % 8;
    const int word = ((bytes[0] | bytes[1] << 8) & ~(kMaxSample << shift)) | sample << shift;
    bytes[0] = static_cast<uint8_t>(word);
    bytes[1] = static_cast<uint8_t>(word >> 8);
}

// The constructor works out the layout and the sampling positions once, and every exposure renders
// from those views, either into separate planes or into the raw image.
class SparseSensor final : public Sensor {
public:
    explicit SparseSensor(const SparseMode& mode);

    ePD_SENSOR_TYPE_T type() const override { return ePD_SENSOR_SPARSE; }
    const Readout& readout() const override { return m_mode; }
    PD_INIT_T initRecord(const PD_ALGO_TUNING_T& tuning) const override;
    PD_CONFIG_T layout() const override;
    void expose(const Scene& scene, const Shot& shot, Frame& frame) const override;

private:
    View viewOf(Half half, int cellRow) const;
    void exposePlanes(const Scene& scene, const Shutter& shutter, Buffer& buffer) const;
    void exposeRaw(const Scene& scene, const Shutter& shutter, Buffer& buffer) const;

    SparseMode m_mode;
    // At full resolution, whatever the mode's binning.
    PD_CONFIG_T m_layout;
    std::vector<View> m_views; ///< for each half, one per row of cells in a block
};

SparseSensor::SparseSensor(const SparseMode& mode) : m_mode(mode), m_layout(unbinnedLayout(mode))
{
    // viewOf() reads m_layout, which is complete by now. All left views come before the right
    // ones.
    for (const Half half : kHalves) {
        for (int cellRow = 0; cellRow < cellsPerBlock(mode).y; ++cellRow) {
            m_views.push_back(viewOf(half, cellRow));
        }
    }
}

View SparseSensor::viewOf(Half half, int cellRow) const
{
    // Views sample at pixel centres. exposeRaw() gets the index back by dropping the half.
    const auto middleOf = [](int pixel) { return static_cast<float>(pixel) + 0.5F; };
    const int cells = cellsPerBlock(m_mode).x;
    const auto* pairs = (half == Half::Left ? m_layout.i4PosL : m_layout.i4PosR) + cellRow * cells;

    std::vector<float> columns;
    columns.reserve(m_layout.i4BlockNumX * cells);
    for (int column = 0; column < m_layout.i4BlockNumX * cells; ++column) {
        // With 4 cells across, column 5 is pair 1 of block 1. The raw offset is taken off because
        // exposeRaw() uses these positions as indices into its buffer.
        columns.push_back(middleOf(pairs[column % cells][0] + column / cells * m_mode.pitch.x -
                                   m_layout.i4FullRawOffsetX));
    }
    std::vector<float> rows;
    rows.reserve(m_layout.i4BlockNumY);
    for (int block = 0; block < m_layout.i4BlockNumY; ++block) {
        // The first pair speaks for the whole row of cells, since a pixel's y does not depend on
        // its column.
        rows.push_back(middleOf(pairs[0][1] + block * m_mode.pitch.y - m_layout.i4FullRawOffsetY));
    }
    return makeView(m_mode, half, 1, std::move(columns), std::move(rows));
}

PD_INIT_T SparseSensor::initRecord(const PD_ALGO_TUNING_T& tuning) const
{
    // Qualified, because the member of the same name hides the free function.
    return host::initRecord(calibrate(m_mode), tuning);
}

PD_CONFIG_T SparseSensor::layout() const
{
    // Binning reduces the raw size and the block counts. Pitch, density and positions stay as they
    // are at full resolution.
    PD_CONFIG_T binned = m_layout;
    binned.i4RawWidth /= m_mode.binning;
    binned.i4RawHeight /= m_mode.binning;
    binned.i4BlockNumX /= m_mode.binning;
    binned.i4BlockNumY /= m_mode.binning;
    return binned;
}

void SparseSensor::expose(const Scene& scene, const Shot& shot, Frame& frame) const
{
    const float light = shot.exposure == eAF_ASSIST_EXPOSURE_SHORT ? kShortExposure : 1;
    frame.shot = shot;
    if (m_mode.source == SparseSource::PdBuffer) {
        exposePlanes(scene, {shot.lens, light, shot.take}, frame.pd);
    } else {
        exposeRaw(scene, {shot.lens, light, shot.take}, frame.raw);
    }
}

void SparseSensor::exposePlanes(const Scene& scene, const Shutter& shutter, Buffer& buffer) const
{
    const size_t width = m_views[0].columns.positions.size();
    const size_t cellRows = m_views.size() / kHalves.size();
    const size_t plane = width * cellRows * m_views[0].rows.positions.size();
    // A frame that already has a buffer is written in place, so it must come from a sensor with
    // the same layout.
    if (!buffer.data()) {
        buffer = Buffer(kHalves.size() * plane * sizeof(uint16_t), m_mode.shared);
    }
    for (size_t i = 0; i < m_views.size(); ++i) {
        // The left plane precedes the right. Within a plane the rows of cells alternate: with two
        // per block, view 3 is the right half's second row and fills every other row from row 1 of
        // the second plane.
        uint16_t* firstRow = &buffer.samples()[i / cellRows * plane + i % cellRows * width];
        render(scene, m_views[i], shutter, firstRow, cellRows * width);
    }
}

void SparseSensor::exposeRaw(const Scene& scene, const Shutter& shutter, Buffer& buffer) const
{
    const auto stride = static_cast<size_t>(m_layout.i4RawStride);
    if (!buffer.data()) {
        buffer = Buffer(stride * static_cast<size_t>(m_layout.i4RawHeight), m_mode.shared);
    }
    for (const View& view : m_views) {
        const size_t width = view.columns.positions.size();
        // Rendered closely packed first, as the pixels lie scattered in the raw image. Pixels
        // outside the pattern are not written.
        std::vector<uint16_t> samples(width * view.rows.positions.size());
        render(scene, view, shutter, samples.data(), width);

        const uint16_t* sample = samples.data();
        for (const float y : view.rows.positions) {
            uint8_t* row = buffer.data() + static_cast<size_t>(y) * stride;
            for (const float x : view.columns.positions) {
                if (m_layout.i4RawPacked != 0) {
                    storePacked(row, static_cast<size_t>(x), *sample++);
                } else {
                    reinterpret_cast<uint16_t*>(row)[static_cast<size_t>(x)] = *sample++;
                }
            }
        }
    }
}

} // namespace

SparseCalibration calibrate(const SparseMode& mode)
{
    // Positions are calibrated on the whole, unturned sensor, while the gain ratios are taken from
    // the mode as given.
    SparseMode factory = mode;
    factory.orientation = ePDWIN_ORIENTATION_NONE;
    factory.crop.reset();
    return {.layout = unbinnedLayout(factory),
            .ratios = gainRatios(mode, Half::Right),
            .slopes = uniformGrid(8, 8, mode.slope)};
}

std::unique_ptr<Sensor> makeSparseSensor(const SparseMode& mode)
{
    // The constructor throws std::invalid_argument when a block has more pairs than the layout can
    // list.
    return std::make_unique<SparseSensor>(mode);
}

} // namespace host
