// The simulated sensor modules: a lens, a PD sensor in one of its modes, and the factory's
// calibration of the two. The default modes are the reference geometries; the small ones render
// ten times as fast.
#pragma once

#include "host/camera/calibration.h"
#include "host/camera/frame.h"
#include "host/camera/scene.h"

#include <zorvane/records.h>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace host {

/// What the modes of both families have in common.
struct Readout {
    int width = 0; ///< the whole sensor, as it was calibrated
    int height = 0;
    ePDWIN_ORIENTATION_T orientation = ePDWIN_ORIENTATION_NONE;
    /// The part that is read out, after the orientation. The engines take a crop to half the width
    /// or less for binning.
    std::optional<PD_AREA_T> crop{};
    int binning = 1;        ///< sensor pixels per image pixel, on each axis
    float slope = 20;       ///< DAC per sensor pixel of disparity
    float imbalance = 0.1F; ///< how far the two halves' gains part at the sensor's edge
    int rowPadding = 0;     ///< bytes after each row of a packed raw image or a dual sensor's data
    bool shared = false;    ///< buffers come with share descriptors
};

/// A raw image holds its PD pixels alone: the others, which no engine reads, stay black.
enum class SparseSource { PdBuffer, PackedRaw, Raw16 };

enum class SparsePattern {
    Regular,   ///< every row has its pairs in the same, evenly spaced columns
    Staggered, ///< every other row is shifted
    Uneven,    ///< every other column is shifted
};

/// Binning shrinks the image and its windows; the PD data keeps the sensor's resolution.
struct SparseMode : Readout {
    SparseMode(int sensorWidth = 4000, int sensorHeight = 3000) : Readout{sensorWidth, sensorHeight}
    {}

    SparseSource source = SparseSource::PdBuffer;
    SparsePattern pattern = SparsePattern::Regular;
    Point origin{0, 0}; ///< of the first PD block
    Point pitch{16, 16};
    Point density{8, 8};
    bool driverPositions = true; ///< false: the engine works the positions out from the calibration
};

enum class DualSource {
    Raw10,      ///< virtual channels of packed pairs
    Planes16,   ///< virtual channels of two 16-bit planes
    HostBuffer, ///< no channel buffers: pPDBuf alone
};

/// Whatever the source, pPDBuf holds the left/right direction's normal exposure. Its 16-bit
/// layouts hold the samples in the first format's bits, 16 beside 16-bit planes; its RAW10 ones in
/// 10, which the engines beside 16-bit planes rate as 16-bit samples.
struct DualMode : Readout {
    DualMode(int sensorWidth = 4032, int sensorHeight = 3024) : Readout{sensorWidth, sensorHeight}
    {}

    DualSource source = DualSource::Raw10;
    int hostFormat = 2; ///< layout of pPDBuf, 0..4; the vision processor takes 2 and 3 alone
    int pdBinning = 8;  ///< image pixels per PD sample, on each axis
    int directions = 1; ///< 2 adds top/bottom
    int exposures = 1;  ///< 2 adds a short one
};

inline SparseMode smallSparse()
{
    return {1280, 960};
}
inline DualMode smallDual()
{
    return {1280, 960};
}

using SensorMode = std::variant<SparseMode, DualMode>;

/// What the factory measures of a module.
SparseCalibration calibrate(const SparseMode& mode);
DualCalibration calibrate(const DualMode& mode);

class Sensor {
public:
    virtual ~Sensor() = default;

    virtual ePD_SENSOR_TYPE_T type() const = 0;
    virtual const Readout& readout() const = 0;

    /// The record for initAfAssist.
    virtual PD_INIT_T initRecord(const PD_ALGO_TUNING_T& tuning) const = 0;

    /// The record for setPDBlockInfo. Its list of formats lives as long as the sensor.
    virtual PD_CONFIG_T layout() const = 0;

    /// Renders into the buffers that `frame` has from this sensor, as a driver's pool would; an
    /// empty frame gets new ones.
    virtual void expose(const Scene& scene, const Shot& shot, Frame& frame) const = 0;

    Frame capture(const Scene& scene, const Shot& shot) const;

    /// The size of the image, in whose pixels windows are given.
    Point imageSize() const;

    PD_AREA_T window(Region region, eAF_ROI_TYPE_T type = eAF_ROI_TYPE_NORMAL) const;

    /// Windows of `size`, spread evenly over the image. The defaults give the reference frame's.
    std::vector<PD_AREA_T> windowGrid(int columns = 6, int rows = 6, Point size = {256, 192}) const;
};

std::unique_ptr<Sensor> makeSensor(const SensorMode& mode);

} // namespace host
