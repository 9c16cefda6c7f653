// The disparity that a sensor still measures at true focus, in 1/16 pixel.
//
// It changes over the image, which a small tuned map describes, and with the lens position: a ramp
// leads from one value near infinity to the map's. There are two sets of everything, the first for
// the classic engines' disparities and the second for the AI's. What the tuning leaves out of the
// second set is taken from the first.
#pragma once

#include "common/log.h"
#include "common/relaxed.h"
#include "focus/grids.h"
#include "focus/lens.h"

#include <zorvane/records.h>

#include <array>
#include <optional>
#include <span>

namespace focus {

inline constexpr int kTunedSide = 4; ///< of the cells that the tuning holds
inline constexpr int kTunedCells = kTunedSide * kTunedSide;
inline constexpr int kMapSide = kMaxSlopeCells;

/// How the offset follows the lens.
enum class LensModel { None, Blend, Ramp };

/// What a value of vendor.pd.offset.comp asks for.
struct OffsetMode {
    LensModel model = LensModel::None;
    bool extended = false; ///< the tuned cells are masked, and extended to 8 x 8
    bool measured = false; ///< the calibration's offsets replace the first set's cells
    int PdOffsetMode = 0;  ///< unless 0, replaces the tuning's i4PdOffsetMode

    /// The modes that both engines know.
    static OffsetMode of(int setting);

    int side() const { return extended ? kMapSide : kTunedSide; }
};

/// Properties that replace values of the first set. Percent; 0 is not set.
struct OffsetOverrides {
    zv::Relaxed<int32_t> StartRatio, EndRatio;
    zv::Relaxed<int32_t> StartWeight, EndWeight;
    zv::Relaxed<int32_t> Bias, BiasNegative; ///< tenths of a pixel, and their negated factor
    zv::Relaxed<int32_t> MaskCorner, MaskSide, MaskCenter;
    zv::Relaxed<int32_t> InfW;

    static OffsetOverrides fromProperties();
};

/// The packed tuning words of one direction.
struct OffsetWords {
    int32_t mask2, infW, mask, weight2, decay, weight, center;
    std::span<const int32_t, kTunedCells> map;

    static OffsetWords leftRight(const PD_ALGO_TUNING_T& record);
    static OffsetWords topBottom(const PD_ALGO_TUNING_T& record);
};

/// The calibration's offsets of one direction, in pixels, row by row.
using MeasuredOffsets = std::array<float, kTunedCells>;

/// The factors on the tuned cells, by where they lie.
struct OffsetMask {
    float corner = 0;
    float side = 0;
    float centre = 0;

    float at(int row, int column) const;
};

struct OffsetSet {
    std::array<float, kMapSide * kMapSide> PdOffsetMap{};
    float PdOffsetCenter = 0;
    float P_center = 0; ///< weight of the centre value
    float P_corner = 0; ///< weight of the map
    float Bias = 0;     ///< pixels
    float InfW = 0;     ///< further weight of the centre value near infinity
    OffsetMask PdOffsetMask;

    /// In 1/16 pixel.
    float bias() const { return 16 * Bias; }
};

/// Where the cells of the maps lie: on the middle part of the slope grid. Empty until one is laid.
struct OffsetGrid {
    int PdOffsetGridX = 0;
    int PdOffsetGridY = 0;
    std::array<int, kMapSide> PdOffsetPosX{};
    std::array<int, kMapSide> PdOffsetPosY{};

    /// False, with an error of `operation`, for a size that the slope grid cannot carry.
    static bool fits(int32_t word, OffsetMode mode, const SlopeGrid& slopes, const zv::Log& log,
                     const char* operation, int code);

    /// Takes the size that `word` asks for. One that the slope grid cannot carry changes nothing,
    /// and is an error of `operation`.
    bool lay(int32_t word, OffsetMode mode, const SlopeGrid& slopes, const zv::Log& log,
             const char* operation, int code);

    /// The value at `point` when cell k holds cell(k).
    template <class Cell>
    float at(GridPoint point, Cell cell) const
    {
        return interpolate(std::span(PdOffsetPosX).first(PdOffsetGridX),
                           std::span(PdOffsetPosY).first(PdOffsetGridY), point, cell);
    }
};

/// The bias in pixels from the two top fields of a weight word; the engines read the sign
/// differently.
using BiasRule = float (*)(int sign, int tenths);

/// The offsets of one direction.
struct OffsetMaps {
    float DecayS = 0; ///< where the ramp starts, as a share of the lens range
    float DecayE = 0;
    std::array<OffsetSet, 2> sets;

    /// Everything but the cells and the centre values.
    void decodeWeights(const OffsetWords& words, BiasRule bias, const OffsetOverrides& overrides);

    /// The cells and the centre values; it needs the masks.
    void build(const OffsetWords& words, OffsetMode mode,
               const std::optional<MeasuredOffsets>& measured = {});

    /// The debug lines of the two steps. `direction` is the dual engine's label, or empty.
    void logWeights(const char* direction, const SlopeGrid& slopes, const OffsetGrid& grid,
                    const zv::Log& log) const;
    void logCells(const char* direction, OffsetMode mode, const OffsetGrid& grid,
                  const zv::Log& log) const;
};

/// Where a lens position lies on the ramp.
class LensRamp {
public:
    LensRamp(const OffsetMaps& maps, LensRange range, int lens);

    /// What a map's `value` amounts to at that position.
    float apply(LensModel model, const OffsetSet& set, float value) const;

private:
    float blend(const OffsetSet& set, float value) const;
    float fade(const OffsetSet& set, float value) const;

    int64_t m_length; ///< DAC steps from the start to the end
    int64_t m_toEnd;  ///< and from the lens to the end
};

} // namespace focus
