// Where the samples of a sparse sensor's rows lie on the raw-pixel grid, as the descriptor's
// position list and upsampling tables tell it. Without tables the samples must be evenly spaced.
#pragma once

#include "host/vpu/stages.h"

namespace host::vpu {

enum class Side { Left, Right };

/// How one row of a window is upsampled.
struct RowPlan {
    /// Pixels are interpolated this many at a time, so the weights run on as far past the row.
    static constexpr int kLanes = 8;

    /// The pixels from `begin` up to `end`, which lie between the same two samples.
    struct Gap {
        int begin;
        int end;
        int sample;
        int next;
    };

    std::vector<Gap> gaps;
    std::vector<int> weights; ///< by pixel: its distance from the gap's first sample, Q12
};

class RowPatterns {
public:
    /// A pixel lies at weight / 4096 from a sample toward the next.
    struct Tap {
        int sample;
        int weight;
    };

    Failure read(const VPU_PROC_INFO& info);

    /// Row y of the plane has the pattern y % count().
    int count() const { return m_count; }

    /// For the `width` samples from column `x` on, counting from that column. Pixels beyond the
    /// outer samples take those.
    RowPlan plan(Side side, int pattern, int x, int width) const;

private:
    /// One period of a row, from its first sample on.
    struct Table {
        int sourceCount;
        std::vector<Tap> taps;
    };

    struct Row {
        int firstPixel; ///< of its first sample, in the pitch
        size_t table;
    };

    Failure readTables(const VPU_PROC_INFO& info);
    Failure makeEvenTable();
    Failure readRows(const VPU_PROC_INFO& info, Side side);

    int m_density = 1;
    int m_count = 1;
    std::vector<Table> m_tables;
    std::vector<Row> m_rows; ///< the left ones, then the right ones
};

} // namespace host::vpu
