// What the two sensor families share behind sensor.h: how a readout maps the image onto the sensor.
#pragma once

#include "host/camera/optics.h"
#include "host/camera/sensor.h"

namespace host {

/// The share of the light that a short exposure gathers.
inline constexpr float kShortExposure = 0.25F;

std::unique_ptr<Sensor> makeSparseSensor(const SparseMode& mode);
std::unique_ptr<Sensor> makeDualSensor(const DualMode& mode);

inline bool mirrors(const Readout& readout)
{
    return (readout.orientation & ePDWIN_ORIENTATION_MIRROR) != 0;
}

inline bool flips(const Readout& readout)
{
    return (readout.orientation & ePDWIN_ORIENTATION_FLIP) != 0;
}

/// The part of the oriented sensor that is read out.
inline PD_AREA_T cropOf(const Readout& readout)
{
    return readout.crop.value_or(PD_AREA_T{0, 0, readout.width, readout.height, 0});
}

/// A layout with the fields that both families fill alike.
PD_CONFIG_T commonLayout(const Readout& readout);

/// The gain of the left half over the right, or of the top over the bottom, as the factory finds
/// it.
Grid gainRatios(const Readout& readout, Half second);

/// A view that samples the crop at `columns` and `rows`, in units of `scale` sensor pixels.
View makeView(const Readout& readout, Half half, int scale, std::vector<float> columns,
              std::vector<float> rows);

} // namespace host
