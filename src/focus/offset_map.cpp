/*
 * Turns packed tuning words into the offset maps of one direction and evaluates them for a lens
 * position. OffsetMaps::decodeWeights() has to run before build(), which multiplies the cells by
 * the decoded masks and, in extended modes, grows the 4 x 4 cells to the whole map.
 * OffsetGrid::lay() places the cells on the slope grid, where at() interpolates between them.
 * LensRamp takes the ends of its ramp from the decoded maps and weighs one map value by where the
 * lens lies between them.
 */
#include "focus/offset_map.h"

#include "common/numeric.h"
#include "common/properties.h"
#include "focus/configuration.h"

#include <algorithm>

namespace focus {
namespace {

// With a map side of 8 and a tuned side of 4 this is 2, so the tuned rows and columns are 2 to 5.
// The extension functions below spell these indices out and do not follow a change of either side.
constexpr int kMargin = (kMapSide - kTunedSide) / 2;

/// A percentage as a factor; `fallback` for 0.
float percentOr(int percent, float fallback)
{
    // Since 0 means not set, a field can give the factor 0 only where the fallback is 0.
    return percent != 0 ? static_cast<float>(percent) / 100 : fallback;
}

OffsetMask decodeMask(int32_t word, OffsetMask fallback)
{
    // Three decimal digits per field: 90080070 reads as corner 0.70, side 0.80 and centre 0.90.
    return {.corner = percentOr(word % 1000, fallback.corner),
            .side = percentOr(word / 1000 % 1000, fallback.side),
            .centre = percentOr(word / 1'000'000, fallback.centre)};
}

void decodeWeight(int32_t word, BiasRule bias, float centre, float corner, OffsetSet& set)
{
    set.P_center = percentOr(word / 1000 % 1000, centre);
    set.P_corner = percentOr(word % 1000, corner);
    // The word 13070045 passes sign 1 and 3 tenths to the rule, beside the weights 0.70 and 0.45.
    // Unlike the weights, the bias has no fallback.
    set.Bias = bias(word / 10'000'000, word / 1'000'000 % 10);
}

void applyOverrides(const OffsetOverrides& overrides, OffsetSet& set)
{
    set.P_center = percentOr(overrides.StartWeight, set.P_center);
    set.P_corner = percentOr(overrides.EndWeight, set.P_corner);
    // Held in 64 bits, where the product of two 32-bit values fits. A Bias of 5 gives -0.5 with a
    // BiasNegative of 1, and 0.5 with -1.
    if (const int64_t tenths = overrides.Bias; tenths != 0) {
        set.Bias = static_cast<float>(-tenths * overrides.BiasNegative) / 10;
    }
    OffsetMask& mask = set.PdOffsetMask;
    mask.corner = percentOr(overrides.MaskCorner, mask.corner);
    mask.side = percentOr(overrides.MaskSide, mask.side);
    mask.centre = percentOr(overrides.MaskCenter, mask.centre);
    set.InfW = percentOr(overrides.InfW, set.InfW);
}

/// The cells of an 8 x 8 offset map by row and column. Each cell is summed in the order written
/// below: mirrored cells added in mirrored order would round apart.
struct Cells {
    std::array<float, kMapSide * kMapSide>& map;
    float& operator()(int row, int column) const { return map[row * kMapSide + column]; }
};

/// The ring around the tuned cells continues their trend.
void continueTrend(Cells m)
{
    // Column 2 lies 1.5 columns from the middle of its row, so one more column outward is 1 / 1.5
    // of the difference between them.
    constexpr float kTwoThirds = 2.0F / 3;
    // Columns 2 and 5 go on in a straight line: 10 in row 2 after 8 in row 3 gives 12 in row 1.
    m(1, 2) = 2 * m(2, 2) - m(3, 2);
    m(1, 5) = 2 * m(2, 5) - m(3, 5);
    m(6, 2) = 2 * m(5, 2) - m(4, 2);
    m(6, 5) = 2 * m(5, 5) - m(4, 5);
    // The mean stands for column 3.5. With 10, 8 and 6 in columns 2 to 4 it is 7, and column 1
    // gets 10 + 2/3 * 3 = 12.
    const float h2 = (m(2, 3) + m(2, 4)) / 2;
    const float h5 = (m(5, 3) + m(5, 4)) / 2;
    m(2, 1) = m(2, 2) + kTwoThirds * (m(2, 2) - h2);
    m(2, 6) = m(2, 5) + kTwoThirds * (m(2, 5) - h2);
    m(5, 1) = m(5, 2) + kTwoThirds * (m(5, 2) - h5);
    m(5, 6) = m(5, 5) + kTwoThirds * (m(5, 5) - h5);
    // The cells between take the outward step of the nearest column or row already continued, so
    // those above must come first.
    m(1, 3) = m(2, 3) + m(1, 2) - m(2, 2);
    m(1, 4) = m(2, 4) + m(1, 5) - m(2, 5);
    m(6, 3) = m(5, 3) + m(6, 2) - m(5, 2);
    m(6, 4) = m(5, 4) + m(6, 5) - m(5, 5);
    m(3, 1) = m(3, 2) + m(2, 1) - m(2, 2);
    m(4, 1) = m(4, 2) + m(5, 1) - m(5, 2);
    m(3, 6) = m(3, 5) + m(2, 6) - m(2, 5);
    m(4, 6) = m(4, 5) + m(5, 6) - m(5, 5);
    // The ring's corners add the steps of both directions: 10 at (2, 2) with 12 at (2, 1) and at
    // (1, 2) gives 14.
    m(1, 1) = m(2, 1) + m(1, 2) - m(2, 2);
    m(1, 6) = m(2, 6) + m(1, 5) - m(2, 5);
    m(6, 1) = m(6, 2) + m(5, 1) - m(5, 2);
    m(6, 6) = m(6, 5) + m(5, 6) - m(5, 5);
}

/// The outer rows fall to 0 in the corners.
void fallToCorners(Cells m)
{
    // Set first, because the averages here and in fillSides() read these zeros.
    m(0, 0) = m(0, 7) = m(7, 0) = m(7, 7) = 0;
    m(0, 3) = (m(1, 2) + 2 * m(1, 3) + m(1, 4)) / 4;
    m(0, 4) = (m(1, 3) + 2 * m(1, 4) + m(1, 5)) / 4;
    m(7, 3) = (m(6, 2) + 2 * m(6, 3) + m(6, 4)) / 4;
    m(7, 4) = (m(6, 3) + 2 * m(6, 4) + m(6, 5)) / 4;
    m(0, 2) = m(1, 2) + m(0, 3) - m(1, 3);
    m(0, 5) = m(1, 5) + m(0, 4) - m(1, 4);
    m(7, 2) = m(6, 2) + m(7, 3) - m(6, 3);
    m(7, 5) = m(6, 5) + m(7, 4) - m(6, 4);
    // The corner's 0 counts for a third of the mean and pulls the edge down: 12, 9 and 0 give 7.
    m(0, 1) = (m(1, 1) + m(0, 2) + m(0, 0)) / 3;
    m(0, 6) = (m(1, 6) + m(0, 5) + m(0, 7)) / 3;
    m(7, 1) = (m(6, 1) + m(7, 2) + m(7, 0)) / 3;
    m(7, 6) = (m(6, 6) + m(7, 5) + m(7, 7)) / 3;
}

/// The left and right columns, from the top and from the bottom toward the middle.
void fillSides(Cells m)
{
    m(1, 0) = (m(1, 1) + m(0, 1) + m(0, 0)) / 3;
    m(1, 7) = (m(1, 6) + m(0, 6) + m(0, 7)) / 3;
    m(6, 0) = (m(6, 1) + m(7, 1) + m(7, 0)) / 3;
    m(6, 7) = (m(6, 6) + m(7, 6) + m(7, 7)) / 3;
    // Each mean includes the side cell just written nearer the corner, so rows 1 and 6 must
    // precede 2 and 5, and those 3 and 4.
    m(2, 0) = (m(2, 1) + m(1, 1) + m(1, 0)) / 3;
    m(2, 7) = (m(2, 6) + m(1, 6) + m(1, 7)) / 3;
    m(5, 0) = (m(6, 1) + m(5, 1) + m(6, 0)) / 3;
    m(5, 7) = (m(5, 6) + m(6, 6) + m(6, 7)) / 3;
    m(3, 0) = (m(3, 1) + m(2, 1) + m(2, 0)) / 3;
    m(3, 7) = (m(3, 6) + m(2, 6) + m(2, 7)) / 3;
    m(4, 0) = (m(5, 1) + m(4, 1) + m(5, 0)) / 3;
    m(4, 7) = (m(5, 6) + m(4, 6) + m(5, 7)) / 3;
}

/// Extends the tuned 4 x 4 cells in the middle of an 8 x 8 map to the whole map.
void extend(OffsetSet& set)
{
    // Each step reads cells that an earlier one wrote, so the order is fixed. None of them writes
    // a tuned cell.
    const Cells cells{set.PdOffsetMap};
    continueTrend(cells);
    fallToCorners(cells);
    fillSides(cells);
}

/// The centres of `count` cells in the middle of `slopeCentres`.
void placeCells(std::span<const int> slopeCentres, int count, std::span<int> centres)
{
    // `count` must not exceed the number of slope centres, or this unsigned difference wraps.
    // lay() has fits() check the size first.
    const size_t spare = slopeCentres.size() - count;
    for (int i = 0; i < count; ++i) {
        const int* centre = &slopeCentres[spare / 2 + i];
        // An even surplus takes slope centres over: 4 cells of 8 use numbers 2 to 5. An odd one
        // puts each cell halfway between two, rounded up: 4 of 7 start between numbers 1 and 2,
        // where 100 and 201 give 151.
        centres[i] = spare % 2 == 0 ? centre[0] : (centre[0] + centre[1] + 1) / 2;
    }
}

void logCentres(const char* name, std::span<const int> columns, std::span<const int> rows,
                const zv::Log& log)
{
    for (size_t row = 0; row < rows.size(); ++row) {
        std::string pairs;
        for (const int column : columns) {
            pairs += zv::format(" (%d,%d)", column, rows[row]);
        }
        LOGD(log, "[PDCAF][%s](%zu)%s\n", name, row, pairs.c_str());
    }
}

struct GridSize {
    int columns;
    int rows;
};

/// Each digit of the word names the cells of one axis; 0 takes the mode's.
GridSize sizeAskedFor(int32_t word, OffsetMode mode)
{
    // 46 asks for 4 columns and 6 rows, 60 for 6 columns and the mode's rows. The column part is
    // not cut to one digit: 128 asks for 12, which fits() then judges.
    return {word / 10 != 0 ? word / 10 : mode.side(), word % 10 != 0 ? word % 10 : mode.side()};
}

} // namespace

OffsetMode OffsetMode::of(int setting)
{
    // `measured` stays false in each case, so build() uses the tuning's cells unless a caller sets
    // it. Other settings keep LensModel::None, for which LensRamp::apply() gives 0.
    switch (setting) {
    case 0:
        return {.PdOffsetMode = 1};
    case 1:
        return {.model = LensModel::Blend, .extended = true};
    case 2:
        return {.model = LensModel::Blend};
    case 3:
        return {.model = LensModel::Ramp};
    default:
        return {};
    }
}

OffsetOverrides OffsetOverrides::fromProperties()
{
    // A property cannot force the value 0: setting the one for InfW to 0 leaves the tuned weight
    // in place.
    return {.StartRatio = zv::intProperty("vendor.pd.offset.start.ratio", 0),
            .EndRatio = zv::intProperty("vendor.pd.offset.end.ratio", 0),
            .StartWeight = zv::intProperty("vendor.pd.offset.start.weight", 0),
            .EndWeight = zv::intProperty("vendor.pd.offset.end.weight", 0),
            .Bias = zv::intProperty("vendor.pd.offset.bias", 0),
            .BiasNegative = zv::intProperty("vendor.pd.offset.bias.negative", 0),
            .MaskCorner = zv::intProperty("vendor.pd.offset.mask.corner", 0),
            .MaskSide = zv::intProperty("vendor.pd.offset.mask.side", 0),
            .MaskCenter = zv::intProperty("vendor.pd.offset.mask.center", 0),
            .InfW = zv::intProperty("vendor.pd.offset.infw", 0)};
}

OffsetWords OffsetWords::leftRight(const PD_ALGO_TUNING_T& record)
{
    // Matched to the members by position, so the order here must follow the declaration. The map
    // is a view into the record, which has to outlive the result.
    return {record.i4PdOffsetMask2,   record.i4PdOffsetInfW,  record.i4PdOffsetMask,
            record.i4PdOffsetWeight2, record.i4PdOffsetDecay, record.i4PdOffsetWeight,
            record.i4PdOffsetCenter,  record.i4PdOffsetMap};
}

OffsetWords OffsetWords::topBottom(const PD_ALGO_TUNING_T& record)
{
    return {record.i4PdOffsetTBMask2,   record.i4PdOffsetTBInfW,  record.i4PdOffsetTBMask,
            record.i4PdOffsetTBWeight2, record.i4PdOffsetTBDecay, record.i4PdOffsetTBWeight,
            record.i4PdOffsetTBCenter,  record.i4PdOffsetTBMap};
}

float OffsetMask::at(int row, int column) const
{
    // Indices count within the tuned 4 x 4 cells, not the 8 x 8 map: (0, 3) is a corner, (0, 1) a
    // side and (1, 2) the centre.
    const auto outer = [](int index) { return index == 0 || index == kTunedSide - 1; };
    if (outer(row) && outer(column)) {
        return corner;
    }
    return outer(row) || outer(column) ? side : centre;
}

bool OffsetGrid::fits(int32_t word, OffsetMode mode, const SlopeGrid& slopes, const zv::Log& log,
                      const char* operation, int code)
{
    const auto [columns, rows] = sizeAskedFor(word, mode);
    if (!within(columns, 1, slopes.gridX) || !within(rows, 1, slopes.gridY)) {
        LOGE_AT(log, operation, code, "Size(%d, %d) of PDOffset Grid is not supported\n", columns,
                rows);
        return false;
    }
    return true;
}

bool OffsetGrid::lay(int32_t word, OffsetMode mode, const SlopeGrid& slopes, const zv::Log& log,
                     const char* operation, int code)
{
    if (!fits(word, mode, slopes, log, operation, code)) {
        return false;
    }
    const auto [columns, rows] = sizeAskedFor(word, mode);
    PdOffsetGridX = columns;
    PdOffsetGridY = rows;
    // Entries of an earlier, larger grid stay behind the new ones; at() cuts them off by the grid
    // size.
    placeCells(slopes.columns(), columns, PdOffsetPosX);
    placeCells(slopes.rows(), rows, PdOffsetPosY);
    if (log.on()) {
        logCentres("Corr_slope", slopes.slopeCenterX, slopes.rows(), log);
        logCentres("Corr_comp.", std::span(PdOffsetPosX).first(mode.side()),
                   std::span(PdOffsetPosY).first(rows), log);
    }
    return true;
}

void OffsetMaps::decodeWeights(const OffsetWords& words, BiasRule bias,
                               const OffsetOverrides& overrides)
{
    constexpr float kDefaultStart = 0.15F;
    constexpr float kDefaultEnd = 0.45F;
    constexpr float kDefaultWeight = 0.7F;

    // An override wins over the tuning, and the tuning over the default. A decay word of 2000
    // starts the ramp at 0.20 and, its last two digits being 0, ends it at the default 0.45.
    DecayS = percentOr(overrides.StartRatio, percentOr(words.decay / 100, kDefaultStart));
    DecayE = percentOr(overrides.EndRatio, percentOr(words.decay % 100, kDefaultEnd));

    auto& [first, second] = sets;
    decodeWeight(words.weight, bias, kDefaultWeight, kDefaultWeight, first);
    first.PdOffsetMask = decodeMask(words.mask, {1, 1, 1});
    first.InfW = percentOr(words.infW % 1000, 1);
    // This has to happen before the second set is decoded, which thereby inherits the overrides
    // wherever its own fields are 0. Its bias is not inherited but comes from weight2.
    applyOverrides(overrides, first);

    decodeWeight(words.weight2, bias, first.P_center, first.P_corner, second);
    second.PdOffsetMask = decodeMask(words.mask2, first.PdOffsetMask);
    // An infW word of 50080 holds 0.80 for the first set and 0.50 for the second.
    second.InfW = percentOr(words.infW / 1000, first.InfW);
}

void OffsetMaps::build(const OffsetWords& words, OffsetMode mode,
                       const std::optional<MeasuredOffsets>& measured)
{
    constexpr int kSetField = 10'000;
    constexpr float kLowestOffset = -32;

    auto& [first, second] = sets;
    const bool useMeasured = mode.measured && measured;
    if (mode.model == LensModel::Blend) {
        // Pixels become 1/16 pixel: a largest offset of 1.5 gives 24. The cells then hold their
        // distance below it, so one measured as 0.5 becomes 24 - 8 = 16.
        first.PdOffsetCenter = useMeasured
                                   ? std::max(kLowestOffset, 16 * std::ranges::max(*measured))
                                   : percentOr(words.center, 0);
        second.PdOffsetCenter = percentOr(words.center / kSetField, first.PdOffsetCenter);
    }

    for (int k = 0; k < kTunedCells; ++k) {
        const int row = k / kTunedSide;
        const int column = k % kTunedSide;
        // Extended, cell 5 (row 1, column 1) goes to (1 + 2) * 8 + 1 + 2 = 27. Otherwise the cells
        // fill the first 16 entries, 4 to a row.
        const int cell = mode.extended ? (row + kMargin) * kMapSide + column + kMargin : k;
        const auto masked = [&](const OffsetSet& set, float value) {
            return mode.extended ? value * set.PdOffsetMask.at(row, column) : value;
        };

        first.PdOffsetMap[cell] =
            masked(first, useMeasured ? first.PdOffsetCenter - 16 * (*measured)[k]
                                      : percentOr(words.map[k] % kSetField, 0));
        // The word 8001250 holds 12.50 for the first set and 8.00 for the second. With nothing in
        // the upper part, the second set copies the first's finished cell, including the first's
        // mask factor.
        const int own = words.map[k] / kSetField;
        second.PdOffsetMap[cell] =
            own != 0 ? masked(second, percentOr(own, 0)) : first.PdOffsetMap[cell];
    }
    if (mode.extended) {
        // Follows the loop because the border is derived from the masked cells.
        std::ranges::for_each(sets, extend);
    }
}

void OffsetMaps::logWeights(const char* direction, const SlopeGrid& slopes, const OffsetGrid& grid,
                            const zv::Log& log) const
{
    const OffsetSet& set = sets[0];
    LOGV(log,
         "[PDCAF][INIT]%s DecayS:%f, DecayE:%f, P_center:%f, P_corner:%f, Bias:%f, InfW:%f, "
         "GridX:(%d,%d), GridY:(%d,%d)\n",
         direction, DecayS, DecayE, set.P_center, set.P_corner, set.Bias, set.InfW, slopes.gridX,
         grid.PdOffsetGridX, slopes.gridY, grid.PdOffsetGridY);

    const OffsetMask& mask = set.PdOffsetMask;
    for (int row = 0; row < kTunedSide; ++row) {
        LOGV(log, "[PDCAF][MASK]%s%s(%d) (%f) (%f) (%f) (%f)\n", direction, *direction ? " " : "",
             row, mask.at(row, 0), mask.at(row, 1), mask.at(row, 2), mask.at(row, 3));
    }
}

void OffsetMaps::logCells(const char* direction, OffsetMode mode, const OffsetGrid& grid,
                          const zv::Log& log) const
{
    const OffsetSet& set = sets[0];
    LOGV(log, "[PDCAF][Center]%s %f\n", direction, set.PdOffsetCenter);
    for (int row = 0; row < grid.PdOffsetGridY; ++row) {
        const auto cells =
            std::span(set.PdOffsetMap).subspan(grid.PdOffsetGridY * row, mode.side());
        LOGV(log, "[PDCAF][Map]%s(%d)%s\n", direction, row, zv::join(" %f", cells).c_str());
    }
}

LensRamp::LensRamp(const OffsetMaps& maps, LensRange range, int lens)
{
    const auto position = [&](float share) -> int64_t {
        return zv::truncate(share * static_cast<float>(range.MaxPos - range.MinPos) +
                            static_cast<float>(range.MinPos));
    };
    // On a range of 100 to 500, shares of 0.25 and 0.75 put the ramp at 200 to 400, and a lens at
    // 250 has 150 of 200 steps left. Past the end m_toEnd is negative; before the start it exceeds
    // m_length.
    const int64_t end = position(maps.DecayE);
    m_length = end - position(maps.DecayS);
    m_toEnd = end - lens;
}

float LensRamp::apply(LensModel model, const OffsetSet& set, float value) const
{
    switch (model) {
    case LensModel::Blend:
        return blend(set, value);
    case LensModel::Ramp:
        return fade(set, value);
    case LensModel::None:
        break;
    }
    return 0;
}

float LensRamp::blend(const OffsetSet& set, float value) const
{
    const float centre = set.PdOffsetCenter * set.P_center;
    // This return and the next also guard the division: only 0 < m_toEnd <= m_length gets past
    // them. If the start is not before the end, no position does, and the ramp becomes a step.
    if (m_toEnd <= 0) {
        return value * set.P_corner - centre;
    }
    if (m_toEnd > m_length) {
        return -(centre * set.InfW);
    }
    // t is 0 at the end and 1 at the start, where the formula meets the two returns above. Value
    // 8, centre 10, P_corner and InfW 0.5 and t 0.75 give 0.25 * 8 * 0.5 - 10 * 0.625 = -5.25.
    const float t = static_cast<float>(m_toEnd) / static_cast<float>(m_length);
    return (1 - t) * value * set.P_corner - centre * (1 - t * (1 - set.InfW));
}

float LensRamp::fade(const OffsetSet& set, float value) const
{
    if (m_toEnd <= 0) {
        return 0;
    }
    // Opposite to blend(), the map value counts in full before the start and fades to 0 at the
    // end. P_center 0.5 and value 8 give -4, and -3 with 150 of 200 steps left.
    const float whole = -(set.P_center * value);
    return m_toEnd > m_length ? whole
                              : whole * static_cast<float>(m_toEnd) / static_cast<float>(m_length);
}

} // namespace focus
