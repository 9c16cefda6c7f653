/*
 * Builds, compares and frees tables that upsample irregularly spaced samples in one dimension. A
 * table is a single aligned block with its own header at the front, followed by weights, source
 * indexes and runs. Creation sizes the block from the pattern's period, then fills it from the
 * taps that the focus code computes. The variant for many rows builds a table per row for the left
 * and right sides and collapses those that are equal. Each table owns its block, which must go
 * back through ReleaseUpsample1D.
 */
#include "vpu/wire/upsample_table.h"

#include "common/numeric.h"
#include "focus/bilinear_upsample.h"
#include "vpu/wire/log.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <tuple>
#include <utility>

namespace {

using Tables = std::vector<UPSAMPLE_1D*>;

// Applies to the block and to each section in it. The release must name the same alignment as the
// allocation.
constexpr uint32_t kSectionAlignment = 64;
// Holds the UPSAMPLE_1D that is placed at the start of the block. It must stay a multiple of the
// alignment, since the weights begin right after it.
constexpr uint32_t kHeadRoom = 128;

// fillTable copies the step unchanged, so the marker for uneven steps must have one value on both
// sides.
static_assert(static_cast<uint32_t>(focus::kIrregularStep) == UPSAMPLE_1D::kUnevenSteps);

/// Far beyond any sensor's pattern; keeps a nonsensical one from being worked through.
constexpr int64_t kMaxSources = 1 << 22;

UPSAMPLE_1D* allocateTable(uint32_t period, uint32_t pitch, uint32_t samples, uint32_t blockLength)
{
    UPSAMPLE_1D head{};
    head.blockLength = blockLength;
    head.sourceCount = period / pitch * samples;
    head.period = period;
    head.scale = pitch / samples;
    head.runCapacity = period / blockLength + 1;
    head.weightOffset = kHeadRoom;
    // Weights take two bytes each, indexes and runs one. With a period of 32 and blocks of 16, the
    // weights start at 128, the indexes at 192 and the 3 possible runs at 256, for 320 bytes in
    // all.
    head.indexOffset = head.weightOffset + zv::alignUp(2 * period, kSectionAlignment);
    head.runOffset = head.indexOffset + zv::alignUp(period, kSectionAlignment);
    head.bytes = head.runOffset + zv::alignUp(head.runCapacity, kSectionAlignment);

    head.block =
        static_cast<uint8_t*>(operator new(head.bytes, std::align_val_t{kSectionAlignment}));
    std::fill_n(head.block, head.bytes, 0);
    head.weights = reinterpret_cast<uint16_t*>(head.block + head.weightOffset);
    head.indexes = head.block + head.indexOffset;
    head.runs = head.block + head.runOffset;
    // The returned pointer is also the start of the block, so freeing the block frees the header
    // with it.
    return new (head.block) UPSAMPLE_1D(head);
}

void fillTable(UPSAMPLE_1D& table, focus::UpsampleTaps taps)
{
    const std::vector<uint8_t> runs =
        focus::groupIntoRuns(taps.source, static_cast<int>(table.blockLength));
    std::ranges::copy(taps.weight, table.weights);
    std::ranges::copy(taps.source, table.indexes);
    std::ranges::copy(runs, table.runs);
    table.runCount = runs.size();
    table.step = taps.step;
}

/// Appends one row's table; false when there is none.
template <class T>
bool appendRow(Tables& tables, int P, int N, int stride, T* list, int row, int V)
{
    // The start of a row is worked out in 64 bits: with 4 samples and a stride of 3, row 2 begins
    // at element 24.
    UPSAMPLE_1D* table = CreateUpsample1D(P, N, stride, list + int64_t{row} * N * stride, V);
    if (table) {
        tables.push_back(table);
    }
    return table != nullptr;
}

} // namespace

template <class T>
UPSAMPLE_1D* CreateUpsample1D(int P, int N, int stride, T* pos, int V)
{
    const int period = focus::patternPeriod(P, N, V);
    // Refused before anything is allocated. The product is the number of samples in a whole
    // period, taken in 64 bits so that a large pattern cannot wrap around the limit.
    if (N < 1 || period <= N || int64_t{period} / P * N > kMaxSources) {
        return nullptr;
    }
    std::vector<int> positions(N);
    for (int i = 0; i < N; ++i) {
        positions[i] = pos[ptrdiff_t{i} * stride];
    }
    UPSAMPLE_1D* table = allocateTable(period, P, N, V);
    fillTable(*table, focus::patternTaps(P, positions, period));
    return table;
}

// On failure `tables` and `rOffset` keep what they had, because the new tables are gathered in
// local lists first. R is used only when rOffset is given too.
template <class T>
bool CreateUpsample1D(int* rOffset, Tables* tables, int P, int N, int rows, int stride, T* L, T* R,
                      int V)
{
    Tables left;
    Tables right;
    for (int row = 0; row < rows; ++row) {
        if (!appendRow(left, P, N, stride, L, row, V) ||
            (rOffset && R && !appendRow(right, P, N, stride, R, row, V))) {
            LOGE(wire::kLog, "CreateUpsample1D failed @ %d", row);
            ReleaseUpsample1D(&left);
            ReleaseUpsample1D(&right);
            return false;
        }
    }
    // When the right side matches the left row for row, one set serves both, and the offset below
    // becomes 0.
    if (std::ranges::equal(left, right, CmpUpsample1D)) {
        ReleaseUpsample1D(&right);
    }
    RemoveSameUpsample1D(&left);
    RemoveSameUpsample1D(&right);
    // Taken before `left` is moved away. If the left side collapsed to one table and the right
    // kept 8, the offset is 1, the index of the first right table.
    if (rOffset) {
        *rOffset = right.empty() ? 0 : static_cast<int>(left.size());
    }
    ReleaseUpsample1D(tables);
    *tables = std::move(left);
    tables->insert(tables->end(), right.begin(), right.end());
    return true;
}

template UPSAMPLE_1D* CreateUpsample1D(int, int, int, int*, int);
template UPSAMPLE_1D* CreateUpsample1D(int, int, int, short*, int);
template UPSAMPLE_1D* CreateUpsample1D(int, int, int, unsigned short*, int);
template bool CreateUpsample1D(int*, Tables*, int, int, int, int, int*, int*, int);
template bool CreateUpsample1D(int*, Tables*, int, int, int, int, short*, short*, int);
template bool CreateUpsample1D(int*, Tables*, int, int, int, int, unsigned short*, unsigned short*,
                               int);

bool CmpUpsample1D(const UPSAMPLE_1D* a, const UPSAMPLE_1D* b)
{
    // A missing or released table equals nothing, not even itself.
    if (!a || !b || !a->block || !b->block) {
        return false;
    }
    const auto shape = [](const UPSAMPLE_1D& t) {
        return std::tie(t.bytes, t.blockLength, t.sourceCount, t.period, t.weightOffset,
                        t.indexOffset, t.runOffset, t.scale, t.runCapacity, t.runCount);
    };
    // The shapes are compared first, since equal periods and run counts are what keep the element
    // comparisons within both blocks. Pointers are left out because they differ between equal
    // tables.
    return shape(*a) == shape(*b) && std::equal(a->weights, a->weights + a->period, b->weights) &&
           std::equal(a->indexes, a->indexes + a->period, b->indexes) &&
           std::equal(a->runs, a->runs + a->runCount, b->runs);
}

// All or nothing: A, A, A becomes A, while A, A, B stays as it is, because a shorter list could no
// longer be indexed by row.
void RemoveSameUpsample1D(Tables* tables)
{
    const auto likeFirst = [&](const UPSAMPLE_1D* t) { return CmpUpsample1D(tables->front(), t); };
    if (tables->size() < 2 || !std::ranges::all_of(*tables, likeFirst)) {
        return;
    }
    Tables copies(tables->begin() + 1, tables->end());
    ReleaseUpsample1D(&copies);
    tables->resize(1);
}

void ReleaseUpsample1D(Tables* tables)
{
    for (UPSAMPLE_1D* table : *tables) {
        ReleaseUpsample1D(table);
    }
    tables->clear();
}

void ReleaseUpsample1D(UPSAMPLE_1D* table)
{
    if (table) {
        // For a table from CreateUpsample1D the header lies in the freed block, so its pointer is
        // dead afterwards. For a header held elsewhere, as in UPSAMPLE_1D_CPP, the cleared pointer
        // makes a second release do nothing.
        operator delete(std::exchange(table->block, nullptr), std::align_val_t{kSectionAlignment});
    }
}

int LeastCommonMultiple(int a, int b)
{
    const int64_t divisor = std::gcd(int64_t{a}, int64_t{b});
    // The product is formed in 64 bits before the division: 12 and 18 give 216 / 6 = 36. The
    // result must fit an int.
    return static_cast<int>(zv::divide(int64_t{a} * b, divisor));
}

// The zeroed base has a null block, so the destructor has nothing to free.
UPSAMPLE_1D_CPP::UPSAMPLE_1D_CPP() : UPSAMPLE_1D{} {}

UPSAMPLE_1D_CPP::UPSAMPLE_1D_CPP(int P, int N, int stride, int* pos, int V) : UPSAMPLE_1D{}
{
    init(P, N, stride, pos, V);
}

UPSAMPLE_1D_CPP::~UPSAMPLE_1D_CPP()
{
    ReleaseUpsample1D(this);
}

bool UPSAMPLE_1D_CPP::init(int P, int N, int stride, int* pos, int V)
{
    // The old table goes first, so a failed init leaves the object empty and not with its former
    // content.
    ReleaseUpsample1D(this);
    const UPSAMPLE_1D* table = CreateUpsample1D(P, N, stride, pos, V);
    // Copies the header out of the block, which stays allocated and now belongs to this object.
    static_cast<UPSAMPLE_1D&>(*this) = table ? *table : UPSAMPLE_1D{};
    return table != nullptr;
}

// Two empty objects compare as unequal, since CmpUpsample1D needs a block on both sides.
bool UPSAMPLE_1D_CPP::operator==(const UPSAMPLE_1D_CPP& other) const
{
    return CmpUpsample1D(this, &other);
}

bool UPSAMPLE_1D_CPP::operator!=(const UPSAMPLE_1D_CPP& other) const
{
    return !CmpUpsample1D(this, &other);
}
