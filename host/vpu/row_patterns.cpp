/*
 * Turns the descriptor's positions and upsampling tables into plans that say, for each raw pixel,
 * which two samples it lies between and how far along. read must succeed before plan is called: it
 * loads the tables, or makes an even one, and then ties each row pattern of either side to a table
 * and a first pixel. plan combines the two for a given column and width. The tables are shared
 * between rows, while the rows are kept left side first.
 */
#include "host/vpu/row_patterns.h"

#include "common/numeric.h"
#include "vpu/wire/bytes.h"

namespace host::vpu {
namespace {

using Tap = RowPatterns::Tap;

constexpr int kWeightOne = 1 << UPSAMPLE_1D::kWeightBits;

// readRows uses x alone; y keeps the entries at their stored size.
struct Position {
    int16_t x;
    int16_t y;
};

/// The mode in the error record is 1 with tables.
wire::ErrorRecord unsupported(int density, bool withTables)
{
    return error(wire::ErrorCode::BadUpsampling, density, withTables);
}

/// The taps of a serialised table; none when it contradicts itself.
std::vector<Tap> tapsOf(const UPSAMPLE_1D& head, std::span<const uint8_t> table)
{
    // The end is computed in 64 bits, so a large 32-bit offset cannot wrap round to a small one.
    const auto holds = [&](uint64_t offset, uint64_t bytes) {
        return offset + bytes <= table.size();
    };
    if (!holds(head.weightOffset, head.period * sizeof(uint16_t)) ||
        !holds(head.indexOffset, head.period) || !holds(head.runOffset, head.runCount) ||
        head.blockLength > UINT8_MAX) {
        return {};
    }
    std::vector<Tap> taps;
    taps.reserve(head.period);
    for (uint32_t run = 0; run < head.runCount && taps.size() < head.period; ++run) {
        // Each run byte counts the pixel blocks that draw on one block of samples. With a block
        // length of 8, a byte of 2 covers 16 pixels, and in run 1 an index of 3 means sample 11. A
        // block length of 0 adds no taps and so ends in an empty result.
        const size_t pixels = table[head.runOffset + run] * head.blockLength;
        const size_t end = std::min<size_t>(taps.size() + pixels, head.period);
        for (size_t o = taps.size(); o < end; ++o) {
            const uint64_t sample = uint64_t{run} * head.blockLength + table[head.indexOffset + o];
            const int weight =
                wire::load<uint16_t>(table, head.weightOffset + o * sizeof(uint16_t));
            // plan relies on samples below sourceCount, and the 32-bit interpolation on weights of
            // at most one.
            if (sample >= head.sourceCount || weight > kWeightOne) {
                return {};
            }
            taps.push_back({static_cast<int>(sample), weight});
        }
    }
    return taps.size() == head.period ? taps : std::vector<Tap>{};
}

} // namespace

Failure RowPatterns::read(const VPU_PROC_INFO& info)
{
    m_density = info.densityLR;
    m_count = info.blockRows;
    // The list holds the left positions, then as many right ones: 8 columns by 4 rows make 64
    // positions, or 256 bytes.
    const size_t positions = 2 * size_t{info.blockColumns} * info.blockRows;
    if (positions == 0 || info.flowBytes < positions * sizeof(Position)) {
        return error(wire::ErrorCode::BadSize, info.flowBytes, positions * sizeof(Position));
    }
    Failure failure = info.tableCount != 0 ? readTables(info) : makeEvenTable();
    for (const Side side : {Side::Left, Side::Right}) {
        // The first failure is kept and the remaining steps are skipped.
        failure = failure ? failure : readRows(info, side);
    }
    return failure;
}

Failure RowPatterns::readTables(const VPU_PROC_INFO& info)
{
    std::span<const uint8_t> rest(info.tables + 0, info.tableBytes);
    for (int i = 0; i < info.tableCount; ++i) {
        const auto head = wire::load<UPSAMPLE_1D>(rest);
        // Tables lie back to back, so `bytes` also leads to the next one. A period must cover its
        // samples at the request's density: 8 samples at density 4 need 32 taps.
        if (head.bytes < sizeof head || head.bytes > rest.size() ||
            head.period != uint64_t{head.sourceCount} * m_density) {
            return unsupported(m_density, true);
        }
        m_tables.push_back(
            {static_cast<int>(head.sourceCount), tapsOf(head, rest.first(head.bytes))});
        if (m_tables.back().taps.empty()) {
            return unsupported(m_density, true);
        }
        rest = rest.subspan(head.bytes);
    }
    // tableParam is the first right table. If it equalled the count, readRows would take a
    // remainder by 0 for the right side.
    return info.tableParam < info.tableCount ? Failure{} : unsupported(m_density, true);
}

Failure RowPatterns::makeEvenTable()
{
    if (m_density != 4 && m_density != 8 && m_density != 16) {
        return unsupported(m_density, false);
    }
    Table& table = m_tables.emplace_back(Table{1, {}});
    for (int pixel = 0; pixel < m_density; ++pixel) {
        // The single sample repeats with every period. At density 8, pixel 3 gets 3 * 4096 / 8 =
        // 1536.
        table.taps.push_back({0, pixel * kWeightOne / m_density});
    }
    return std::nullopt;
}

Failure RowPatterns::readRows(const VPU_PROC_INFO& info, Side side)
{
    const size_t listBytes = info.flowBytes / 2;
    const std::span<const uint8_t> list(info.flowData + (side == Side::Right ? listBytes : 0),
                                        listBytes);
    // Each side has a table per row, or one for all rows.
    const size_t firstRight = info.tableCount != 0 ? info.tableParam : 0;
    const size_t firstTable = side == Side::Right ? firstRight : 0;
    // With 6 tables and a first right one of 3, the left rows cycle through 0 to 2 and the right
    // ones through 3 to 5. If it is 0, both sides share the whole list.
    const size_t endTable = side == Side::Left && firstRight != 0 ? firstRight : m_tables.size();
    const int pitch = m_density * info.blockColumns;

    for (size_t row = 0; row < info.blockRows; ++row) {
        const auto pixelOf = [&](size_t i) {
            return wire::load<Position>(list, (row * info.blockColumns + i) * sizeof(Position)).x;
        };
        // The even table knows one spacing, so every step between neighbours must equal the
        // density. Real tables describe uneven steps themselves.
        for (int i = 1; info.tableCount == 0 && i < info.blockColumns; ++i) {
            if (pixelOf(i) - pixelOf(i - 1) != m_density) {
                return unsupported(m_density, false);
            }
        }
        // The double remainder brings negative positions into the pitch: -3 in a pitch of 32
        // becomes 29.
        m_rows.push_back(
            // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult): pitch is positive
            {(pixelOf(0) % pitch + pitch) % pitch, firstTable + row % (endTable - firstTable)});
    }
    return std::nullopt;
}

RowPlan RowPatterns::plan(Side side, int pattern, int x, int width) const
{
    const Row& row = m_rows[side == Side::Right ? m_count + pattern : pattern];
    const Table& table = m_tables[row.table];
    const int64_t period = std::ssize(table.taps);

    // Finds where column x falls in the table. At density 4 with the even table, a first pixel of
    // 2 and x = 5, start is 18, phase 2 and base 16 / 4 - 5 = -1. The window thus opens halfway
    // between samples -1 and 0, both of which inWindow turns into 0. The next gap runs from pixel
    // 2 to 6, between samples 0 and 1.
    const int64_t start = int64_t{x} * m_density - row.firstPixel;
    int64_t phase = (start % period + period) % period;
    int64_t base = (start - phase) / period * table.sourceCount - x;
    const auto inWindow = [&](int64_t sample) {
        return static_cast<int>(zv::limit(sample, 0, width - 1));
    };

    const int pixels = width * m_density;
    RowPlan plan{{}, std::vector<int>(pixels + RowPlan::kLanes)};
    plan.gaps.reserve(width + 1);
    for (int pixel = 0; pixel < pixels;) {
        const int begin = pixel;
        const int sample = table.taps[phase].sample;
        // A gap also ends with the period, since base has to advance before the table starts over.
        while (pixel < pixels && phase < period && table.taps[phase].sample == sample) {
            plan.weights[pixel++] = table.taps[phase++].weight;
        }
        plan.gaps.push_back({begin, pixel, inWindow(base + sample), inWindow(base + sample + 1)});
        if (phase == period) {
            phase = 0;
            base += table.sourceCount;
        }
    }
    return plan;
}

} // namespace host::vpu
