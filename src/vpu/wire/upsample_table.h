// Tables that stretch a row of unevenly spaced PD samples back to the raw-pixel grid.
//
// Output pixel o of a period lies between the source samples b + index[o] and b + index[o] + 1, at
// weight[o] / 4096 from the first. Pixels come in blocks; the runs tell how many blocks in a row
// share the base b, which then advances by a block's length. So the indexes fit in 8 bits.
//
// The templates exist for int, short and unsigned short.
#pragma once

#include <zorvane/export.h>

#include <cstddef>
#include <cstdint>
#include <vector>

/// The head of a table. Its arrays follow in the same allocation, each on a 64-byte boundary.
struct ZORVANE_API UPSAMPLE_1D {
    static constexpr uint32_t kUnevenSteps = ~0U;
    static constexpr int kWeightBits = 12;

    uint32_t bytes;       ///< of the whole table
    uint32_t blockLength; ///< output pixels
    uint8_t* block;       ///< the allocation, which this address owns
    uint32_t sourceCount; ///< source samples per period
    uint32_t period;      ///< output pixels
    uint16_t* weights;
    uint8_t* indexes;
    uint8_t* runs;
    uint32_t weightOffset; ///< bytes from the table's start
    uint32_t indexOffset;
    uint32_t runOffset;
    uint32_t scale; ///< output pixels per source sample, rounded down
    uint32_t runCapacity;
    uint32_t runCount;
    uint32_t step; ///< between any two neighbouring samples, or kUnevenSteps
    uint32_t reserved;
};

static_assert(sizeof(UPSAMPLE_1D) == 80 && offsetof(UPSAMPLE_1D, sourceCount) == 16);
static_assert(offsetof(UPSAMPLE_1D, weights) == 24 && offsetof(UPSAMPLE_1D, weightOffset) == 48);
static_assert(offsetof(UPSAMPLE_1D, scale) == 60 && offsetof(UPSAMPLE_1D, step) == 72);

/// The table for `N` ascending positions in a pitch of `P` pixels, read every `stride` elements,
/// with blocks of `V` pixels. Null when there is nothing to upsample.
template <class T>
ZORVANE_API UPSAMPLE_1D* CreateUpsample1D(int P, int N, int stride, T* pos, int V);

/// Replaces `tables` by those of every row of `L`; rows that are all alike get one. With `rOffset`
/// and `R`, the right rows' tables follow from index *rOffset, or are the left ones (0).
template <class T>
ZORVANE_API bool CreateUpsample1D(int* rOffset, std::vector<UPSAMPLE_1D*>* tables, int P, int N,
                                  int rows, int stride, T* L, T* R, int V);

/// True for two tables of the same content.
ZORVANE_API bool CmpUpsample1D(const UPSAMPLE_1D* a, const UPSAMPLE_1D* b);

/// Keeps only the first table when all are alike.
ZORVANE_API void RemoveSameUpsample1D(std::vector<UPSAMPLE_1D*>* tables);

ZORVANE_API void ReleaseUpsample1D(std::vector<UPSAMPLE_1D*>* tables);
ZORVANE_API void ReleaseUpsample1D(UPSAMPLE_1D* table);

ZORVANE_API int LeastCommonMultiple(int a, int b);

/// A copy of a table's head that owns the table.
class ZORVANE_API UPSAMPLE_1D_CPP : public UPSAMPLE_1D {
public:
    UPSAMPLE_1D_CPP();
    UPSAMPLE_1D_CPP(int P, int N, int stride, int* pos, int V);
    UPSAMPLE_1D_CPP(const UPSAMPLE_1D_CPP&) = delete;
    UPSAMPLE_1D_CPP& operator=(const UPSAMPLE_1D_CPP&) = delete;
    ~UPSAMPLE_1D_CPP();

    /// False, and empty, when there is no table for these positions.
    bool init(int P, int N, int stride, int* pos, int V);

    bool operator==(const UPSAMPLE_1D_CPP& other) const;
    bool operator!=(const UPSAMPLE_1D_CPP& other) const;
};
