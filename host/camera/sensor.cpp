/*
 * Turns a readout's orientation, crop and binning into the geometry and gains that both sensor
 * families share. makeView gives each half its disparity and its loss per sample, while gainRatios
 * tabulates the same shading for the calibration, so the two have to agree. Windows are measured
 * in the image pixels that commonLayout works out.
 */
#include "host/camera/sensor.h"

#include "host/camera/families.h"

#include <cmath>

namespace host {
namespace {

/// The second half's loss of gain per axis at the sensor's far edge. It grows linearly from the
/// centre, mostly along the axis on which the pixels are split.
struct Shading {
    float x = 0;
    float y = 0;
};

// The left and top halves are the reference and lose nothing, which lets gainRatios use the second
// half's loss alone.
Shading shadingOf(const Readout& readout, Half half)
{
    constexpr float kAcross = 0.25F;

    switch (half) {
    case Half::Right:
        return {readout.imbalance, readout.imbalance * kAcross};
    case Half::Bottom:
        return {readout.imbalance * kAcross, readout.imbalance};
    default:
        return {};
    }
}

/// -1 at one end of `length`, 1 at the other.
float fromCentre(float position, int length)
{
    return 2 * position / static_cast<float>(length) - 1;
}

/// One axis of a readout, in sensor pixels.
struct Span {
    int sensor;
    int cropStart;
    int cropSize;
};

// Positions count from the crop's edge in units of `scale`, but the loss depends on the place on
// the whole sensor. With a crop start of 1000 and a scale of 2, position 500 lies at 2000, the
// centre of a 4000 pixel sensor, and loses nothing.
Axis makeAxis(std::vector<float> positions, Span span, int scale, float edgeLoss)
{
    Axis axis{span.cropSize / scale, std::move(positions)};
    for (const float position : axis.positions) {
        const float onSensor =
            static_cast<float>(span.cropStart) + position * static_cast<float>(scale);
        axis.loss.push_back(edgeLoss * fromCentre(onSensor, span.sensor));
    }
    return axis;
}

} // namespace

PD_CONFIG_T commonLayout(const Readout& readout)
{
    const PD_AREA_T crop = cropOf(readout);
    PD_CONFIG_T layout{};
    // Binning shrinks the image size alone; the full size and the offsets below stay in sensor
    // pixels.
    layout.i4RawWidth = crop.i4W / readout.binning;
    layout.i4RawHeight = crop.i4H / readout.binning;
    layout.i4RawBits = kSampleBits;
    layout.i4FullRawWidth = readout.width;
    layout.i4FullRawHeight = readout.height;
    layout.i4FullRawOffsetX = crop.i4X;
    layout.i4FullRawOffsetY = crop.i4Y;
    return layout;
}

Grid gainRatios(const Readout& readout, Half second)
{
    const Shading shading = shadingOf(readout, second);
    Grid grid{10, 8};
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column) {
            // Taken at cell centres, over the whole sensor and without orientation or crop. For
            // left/right at an imbalance of 0.1, the first cell is 1 - 0.09 - 0.022, about 0.89.
            grid.values.push_back(
                1 + shading.x * fromCentre(static_cast<float>(column) + 0.5F, grid.columns) +
                shading.y * fromCentre(static_cast<float>(row) + 0.5F, grid.rows));
        }
    }
    return grid;
}

View makeView(const Readout& readout, Half half, int scale, std::vector<float> columns,
              std::vector<float> rows)
{
    const PD_AREA_T crop = cropOf(readout);
    const Shading shading = shadingOf(readout, half);
    const float signX = mirrors(readout) ? -1 : 1;
    const float signY = flips(readout) ? -1 : 1;
    // The interface has one sign for a window's disparity, that of X; top/bottom data follows it.
    const float disparityPerDac = signX / (readout.slope * static_cast<float>(scale));
    // Mirroring or flipping reverses the positions but not the sensor's shading, so the loss
    // changes sign with them.
    return {
        half,
        makeAxis(std::move(columns), {readout.width, crop.i4X, crop.i4W}, scale, signX * shading.x),
        makeAxis(std::move(rows), {readout.height, crop.i4Y, crop.i4H}, scale, signY * shading.y),
        disparityPerDac};
}

Frame Sensor::capture(const Scene& scene, const Shot& shot) const
{
    Frame frame;
    expose(scene, shot, frame);
    return frame;
}

Point Sensor::imageSize() const
{
    const PD_CONFIG_T image = commonLayout(readout());
    return {image.i4RawWidth, image.i4RawHeight};
}

PD_AREA_T Sensor::window(Region region, eAF_ROI_TYPE_T type) const
{
    const auto pixel = [](float fraction, int size) {
        return static_cast<int>(std::lround(fraction * static_cast<float>(size)));
    };
    // Rounds both edges and subtracts, so regions that share an edge give windows that neither
    // overlap nor leave a gap.
    const Point size = imageSize();
    const int x = pixel(region.left, size.x);
    const int y = pixel(region.top, size.y);
    return {x, y, pixel(region.right, size.x) - x, pixel(region.bottom, size.y) - y, type};
}

std::vector<PD_AREA_T> Sensor::windowGrid(int columns, int rows, Point size) const
{
    const Point image = imageSize();
    std::vector<PD_AREA_T> windows;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            // Leaves equal gaps, up to rounding, between the window origins and at both ends: six
            // 256 wide windows on a 4000 wide image start at 534 and end at 3465.
            windows.push_back({(image.x - size.x) * column / (columns + 1),
                               (image.y - size.y) * row / (rows + 1), size.x, size.y,
                               eAF_ROI_TYPE_NORMAL});
        }
    }
    return windows;
}

std::unique_ptr<Sensor> makeSensor(const SensorMode& mode)
{
    if (const auto* sparse = std::get_if<SparseMode>(&mode)) {
        return makeSparseSensor(*sparse);
    }
    return makeDualSensor(std::get<DualMode>(mode));
}

} // namespace host
