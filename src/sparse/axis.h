// Between raw pixels and the PD samples that a sparse layout spreads over them.
#pragma once

#include "common/numeric.h"

#include <zorvane/records.h>

namespace sparse {

/// A layout along one axis, in raw pixels.
struct Axis {
    int raw;
    int fullRaw;
    int cropStart;
    int offset;
    int pitch;
    int density;
    int blocks;

    static Axis x(const PD_CONFIG_T& layout);
    static Axis y(const PD_CONFIG_T& layout);

    /// PD samples per pitch.
    int samples() const { return zv::divide(pitch, density); }

    /// A number of samples, rounded toward zero to whole pitches.
    int64_t inWholePitches(int64_t count) const { return zv::divide(count, samples()) * samples(); }

    /// The end of the last block; only for a layout whose values are bounded.
    int end() const { return offset + blocks * pitch; }

    /// Of the whole PD plane.
    int planeSamples() const { return samples() * blocks; }

    /// In the whole blocks of `pixels`.
    int samplesIn(int pixels) const { return samples() * zv::divide(pixels, pitch); }

    /// What is left of them when only every `step`-th block is kept; at least one block's.
    int keptSamples(int pixels, int step) const
    {
        const int64_t kept = zv::divideUp<int64_t>(zv::divide(pixels, pitch), step);
        return samples() * static_cast<int>(std::max<int64_t>(kept, 1));
    }

    /// The distance of kept sample `index` from the first, in samples of the whole plane.
    int sourceSample(int index, int step) const
    {
        return index + zv::divide(index, samples()) * samples() * (step - 1);
    }

    /// The sample of the PD plane at a pixel of the raw image.
    int sampleAt(int pixel) const
    {
        return zv::saturate(zv::divide(int64_t{pixel} + cropStart - offset, density));
    }

    /// The axis as it lies when the sensor is read out from the other end.
    Axis reversedIf(bool reversed) const
    {
        Axis axis = *this;
        if (reversed) {
            axis.offset = fullRaw - end();
            axis.cropStart = fullRaw - cropStart - raw;
        }
        return axis;
    }
};

inline Axis Axis::x(const PD_CONFIG_T& layout)
{
    return {layout.i4RawWidth, layout.i4FullRawWidth, layout.i4FullRawOffsetX, layout.i4OffsetX,
            layout.i4PitchX,   layout.i4DensityX,     layout.i4BlockNumX};
}

inline Axis Axis::y(const PD_CONFIG_T& layout)
{
    return {layout.i4RawHeight, layout.i4FullRawHeight, layout.i4FullRawOffsetY, layout.i4OffsetY,
            layout.i4PitchY,    layout.i4DensityY,      layout.i4BlockNumY};
}

} // namespace sparse
