// Writes the calibration streams that a module's factory would. The defaults make streams that the
// engines accept; nothing is checked here, so that tests can also write streams that they must not.
#pragma once

#include <zorvane/records.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace host {

using Bytes = std::vector<uint8_t>;

struct Point {
    int x = 0;
    int y = 0;
};

/// Values at the centres of equal cells of the sensor, row after row.
struct Grid {
    int columns = 0;
    int rows = 0;
    std::vector<float> values{};
};

Grid uniformGrid(int columns, int rows, float value);

/// What later factory tools append to a stream.
struct Trailer {
    int version = 360;   ///< 342 brings the slope base, 343 the binning type, 360 dual offsets
    int slopeShift = 9;  ///< slopes are stored in units of 2^-slopeShift
    int binningType = 0; ///< 4: fractional binning
};

struct SparseCalibration {
    static constexpr int kVersionBase1024 = 14090110; ///< without a trailer, slopes in 1/1024
    static constexpr int kVersionBase512 = 15031311;  ///< without a trailer, slopes in 1/512

    PD_CONFIG_T layout{}; ///< raw size, offset, pitch, density, block counts and positions
    Grid ratios = uniformGrid(10, 8, 1.0F); ///< left gain over right gain
    Grid slopes = uniformGrid(8, 8, 20.0F); ///< DAC per raw pixel of disparity
    int version = kVersionBase512;
    int captures = 10;
    int focusDac = 500;
    bool secondPositionList = false;            ///< some tools repeat the positions
    std::optional<Trailer> trailer = Trailer{}; ///< needed for more than 255 blocks on an axis
};

struct DualCalibration {
    struct Direction {
        Grid ratios = uniformGrid(10, 8, 1.0F); ///< left (top) gain over right (bottom) gain
        Grid slopes = uniformGrid(8, 8, 20.0F); ///< DAC per raw pixel of disparity
        std::array<float, 16> offsets{};        ///< disparity at true focus, 4 x 4, within +-2
        int focusDac = 500;
    };

    int mode = 1; ///< 1..4; the even modes also hold the top/bottom direction
    Direction leftRight{};
    Direction topBottom{}; ///< its grids have the sizes of leftRight's
    int rawWidth = 4032;
    int rawHeight = 3024;
    bool halfWidth = false; ///< rawWidth counts both halves of each pixel
    int version = 16033001;
    int captures = 10;
    std::optional<Trailer> trailer = Trailer{};
};

Bytes writeStream(const SparseCalibration& calibration);
Bytes writeStream(const DualCalibration& calibration);

/// The records for initAfAssist. Throw std::length_error when the stream does not fit.
PD_INIT_T initRecord(const SparseCalibration& calibration, const PD_ALGO_TUNING_T& tuning);
PD_INIT_T initRecord(const DualCalibration& calibration, const PD_ALGO_TUNING_T& tuning);

/// The same content for updatePDParam.
PD_NVRAM_T nvramRecord(const PD_INIT_T& init);

} // namespace host
