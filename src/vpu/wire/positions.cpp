/*
 * Sorts, checks and mirrors lists of PD pixel positions in the caller's arrays, one (x, y) pair
 * per pixel. CheckPDPos() brings both lists into cell order by calling settle() for the slots from
 * 0 up. CheckPDFixUpsampleSupport() measures steps between list neighbours, so it relies on lists
 * that are already in that order. RotatePitchPos() keeps the order while it mirrors the pitch.
 */
#include "vpu/wire/positions.h"

#include "common/numeric.h"
#include "focus/pd_utils.h"
#include "vpu/wire/log.h"

#include <algorithm>
#include <cstdint>
#include <optional>

using wire::kLog;

namespace {

struct Cells {
    int nx, ny, offX, offY, densX, densY;
    int capacity; ///< pairs in a list
};

/// Sends the pairs at `slot` to their own cells until the slot holds its own.
template <class T>
bool settle(T* list, char side, int slot, const Cells& cells)
{
    T* const pair = list + 2 * slot;
    // Each swap puts one pair into its own cell, so pairs with distinct cells settle within this
    // bound. Two pairs for the same later cell would swap for ever; the bound ends that with
    // false.
    for (int exchanges = 0; exchanges < cells.capacity; ++exchanges) {
        const int64_t column = zv::divide(int64_t{pair[0]} - cells.offX, cells.densX);
        const int64_t row = zv::divide(int64_t{pair[1]} - cells.offY, cells.densY);
        if (column < 0 || row < 0) {
            LOGE_IN(kLog, "CheckPDPos",
                    "Pair position does not support negative offset (%c %d,%d offset %d,%d density "
                    "%d,%d)",
                    side, pair[0], pair[1], cells.offX, cells.offY, cells.densX, cells.densY);
            return false;
        }
        // The modulo folds a pixel beyond the pattern back into it. With 4 x 2 cells, densities 4
        // and 2 and offset (8, 0), the pair (20, 2) has column 3 and row 1, so its target is 3 + 1
        // * 4 = 7.
        const int64_t target = column % cells.nx + row % cells.ny * cells.nx;
        // Lower slots already hold their own pairs, so a smaller target means a shared cell. A
        // target past the capacity must not reach the swap, which would write outside the list.
        if (target >= cells.capacity || target <= slot) {
            return target == slot && cells.capacity > 1;
        }
        std::swap_ranges(pair, pair + 2, list + 2 * target);
    }
    return false;
}

constexpr bool isFixedStep(int64_t step)
{
    return step == 4 || step == 8 || step == 16;
}

} // namespace

template <class T>
bool CheckPDPos(T* L, T* R, int nx, int ny, int offX, int offY, int densX, int densY, int maxN)
{
    if (nx < 1 || ny < 1) {
        return true;
    }
    const Cells cells{nx, ny, offX, offY, densX, densY, maxN};
    // The slots must go upwards for that test to hold. On false both lists may be left partly
    // sorted.
    for (int slot = 0; slot < int64_t{nx} * ny; ++slot) {
        if (slot >= maxN || !settle(L, 'L', slot, cells) || !settle(R, 'R', slot, cells)) {
            return false;
        }
    }
    return true;
}

template <class T>
int CheckPDFixUpsampleSupport(T* L, T* R, int nx, int ny, int offX, int offY, int pitchX, int total)
{
    if (total != int64_t{nx} * ny || total == 0) {
        return -1;
    }
    std::optional<int64_t> reference;
    bool needsTables = false;
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const T* left = L + 2 * (j * nx + i);
            const T* right = R + 2 * (j * nx + i);
            if (std::min(left[0], right[0]) < offX || std::min(left[1], right[1]) < offY) {
                LOGE(kLog,
                     "Pair position does not support negative offset "
                     "(L:%d,%d,R:%d,%d,offset:%d,%d)",
                     left[0], left[1], right[0], right[1], offX, offY);
                return -1;
            }
            // The first pixel's neighbour is the row's last one in the pitch before.
            const auto stepTo = [&](const T* pixel) {
                // With nx 2, x values 4 and 12 and pitchX 16, the first step is 4 - (12 - 16) = 8
                // and the second 12 - 4 = 8.
                return int64_t{pixel[0]} -
                       (i > 0 ? pixel[-2] : pixel[2 * (nx - 1)] - int64_t{pitchX});
            };
            const int64_t step = stepTo(left);
            reference = reference.value_or(step);
            const bool fixed = step == *reference && step == stepTo(right) && isFixedStep(step);
            LOGD_IF(!fixed && !needsTables, kLog,
                    "The current PD sensor(PDPxPos) is not supported by fast upsampling mode. "
                    "(%d,%d) diff:L %d R %d pre %d (L:%d,%d,R:%d,%d,offset:%d,%d)\n",
                    i, j, static_cast<int>(step), static_cast<int>(stepTo(right)),
                    static_cast<int>(*reference), left[0], left[1], right[0], right[1], offX, offY);
            // The scan goes on after an irregular pixel, since a later one before the offset still
            // has to give -1.
            needsTables |= !fixed;
        }
    }
    return needsTables ? 1 : 0;
}

template bool CheckPDPos(int*, int*, int, int, int, int, int, int, int);
template bool CheckPDPos(short*, short*, int, int, int, int, int, int, int);
template bool CheckPDPos(unsigned short*, unsigned short*, int, int, int, int, int, int, int);
template int CheckPDFixUpsampleSupport(int*, int*, int, int, int, int, int, int);
template int CheckPDFixUpsampleSupport(short*, short*, int, int, int, int, int, int);
template int CheckPDFixUpsampleSupport(unsigned short*, unsigned short*, int, int, int, int, int,
                                       int);

int CheckRepeatedPitchPosY(unsigned short* pos, int nx, int ny)
{
    return focus::rowRepeatExponent<unsigned short>(pos, nx, ny, false);
}

void RotateData(bool mirror, bool flip, unsigned short* data, int w, int h)
{
    NS3A::PdUtils::RotateData(mirror, flip, data, w, h);
}

void RotatePitchPos(bool mirror, bool flip, short* pos, int nx, int ny, int pitchX, short pitchY)
{
    if (nx < 1 || ny < 1) {
        return;
    }
    const auto pair = [&](int i, int j) { return pos + 2 * (ptrdiff_t{j} * nx + i); };
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            short* const here = pair(i, j);
            short* const there = pair(mirror ? nx - 1 - i : i, flip ? ny - 1 - j : j);
            // Partners are swapped once, from the lower address; without the test the second visit
            // would undo it.
            if (here < there) {
                std::swap_ranges(here, here + 2, there);
            }
            // Done after the swap, so each entry is converted once, when the loop reaches it. With
            // pitchX 16, x values 4 and 12 become 3 and 11.
            here[0] = mirror ? static_cast<short>(int64_t{pitchX} - 1 - here[0]) : here[0];
            here[1] = flip ? static_cast<short>(pitchY - 1 - here[1]) : here[1];
        }
    }
}
