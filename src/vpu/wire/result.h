// What the processor's PD program leaves in the result buffer: an error record, or
//
//     header | gradients | saturations | curves | trailer | counts | blocks of NCC sums
//
// With two directions there are two groups of results, and entry i + ROI count is the top/bottom
// twin of entry i. In the processor's own memory a table of the curves' addresses comes first.
#pragma once

#include "vpu/wire/descriptor.h"
#include "vpu/wire/ncc_sums.h"

#include <span>
#include <string>
#include <vector>

namespace wire {

/// Bits of GetExtraResultFlags and of the trailer's flags.
enum ResultFlag : uint32_t {
    kResultCounts = 0x1,   ///< a count per entry follows the trailer
    kResultNccSums = 0x10, ///< trailer only
    kResultLeftRight = 0x100,
    kResultTopBottom = 0x200,
    kResultTwoGroups = kResultLeftRight | kResultTopBottom,
};

constexpr int groupCount(uint32_t extraFlags)
{
    return (extraFlags & kResultTwoGroups) == kResultTwoGroups ? 2 : 1;
}

struct ResultHeader {
    uint32_t nResBytes;   ///< from here to the end of the counts; 0: an ErrorRecord
    uint16_t nROI;        ///< entries of all groups
    uint16_t curveLength; ///< the disparities, rounded up to 16
    uint32_t cycles[8];
};

struct ResultTrailer {
    uint32_t projectionRight; ///< sums of `projectionCount` samples
    uint32_t projectionLeft;
    uint32_t projectionCount;
    uint32_t version; ///< of the program
    uint32_t flags;   ///< ResultFlag
    uint32_t hasCounts;
    uint32_t filledRois;
    uint32_t memoryUsed[2]; ///< bytes, of kLocalMemoryBytes each
    uint32_t reserved[7];
};

inline constexpr uint32_t kLocalMemoryBytes = 102400;

enum class ErrorCode : uint32_t {
    NoResult = 0,
    BadMagic = 1, ///< details: the magic found, the one expected
    BadChecksum = 2,
    BadSize = 3,
    OutOfMemory = 4,   ///< bytes left, bytes needed
    NoRois = 5,        ///< the count
    BadUpsampling = 6, ///< factor, mode
    BadFormat = 7,     ///< format, port
    MergedRois = 8,    ///< area, its ROI count, the ROI
};

struct ErrorRecord {
    uint32_t zero = 0;
    ErrorCode code = ErrorCode::NoResult;
    uint32_t details[3] = {};
};

static_assert(sizeof(ResultHeader) == 40 && offsetof(ResultHeader, cycles) == 8);
static_assert(sizeof(ResultTrailer) == 64 && offsetof(ResultTrailer, memoryUsed) == 28);
static_assert(sizeof(ErrorRecord) == 20);

/// The engines zero this much of the buffer before a run, so that silence reads as NoResult.
inline constexpr size_t kResultStampBytes = 8;

/// The text for the error record that `result` begins with: "VPU Error ...".
std::string describeError(std::span<const uint8_t> result);

} // namespace wire

/// The addresses of a result's fields. Packed, since PreparePDResult puts it after a magic.
#pragma pack(push, 4)
struct MEM_INFO_RESULT {
    wire::ResultHeader* header;
    uint16_t* nROI;
    uint16_t* curveLength;
    uint32_t* cycles;
    uint32_t* gradients;   ///< per entry
    uint32_t* saturations; ///< per entry, samples
    uint8_t* curveTable;   ///< the curves' addresses; processor side only
    wire::ResultTrailer* trailer;
    uint32_t* counts;
    uint8_t* start; ///< the header again
    uint8_t* end;
};
#pragma pack(pop)

static_assert(sizeof(MEM_INFO_RESULT) == 88);

/// A decoded result: views into the result buffer.
struct VPU_RESULT_INFO {
    MEM_INFO_RESULT main{};                     ///< without curveTable, counts and end
    uint32_t* counts = nullptr;                 ///< per entry; null unless present
    wire::NccBlocks nccBlocks;                  ///< empty without sums
    std::vector<std::vector<uint32_t*>> curves; ///< [ROI][group], Q16, from the search minimum
};

/// The wire::ResultFlag bits that size the result of a request with these iPDFlags.
ZORVANE_API unsigned int GetExtraResultFlags(unsigned int flags, int rawFormat);

/// Lays a result out at `mem` as the processor does (null only measures) and returns its size. It
/// is cleared when `clear` is set and it ends below `end`.
ZORVANE_API int CalPtrResult(MEM_INFO_RESULT* out, unsigned char* mem, unsigned char* end, int nROI,
                             int disparities, char clear, unsigned int extra);

/// The room that a result and its NCC blocks take. Returns *nccBytes, or without sums *mainBytes.
ZORVANE_API int CalPDResultBytes(int nROI, int disparities, unsigned int flags, int rawFormat,
                                 int slots, int* mainBytes, int* nccBytes);

/// Makes `buf` an empty result that carries its own addresses.
ZORVANE_API MEM_INFO_RESULT* PreparePDResult(int nROI, int disparities,
                                             std::vector<unsigned char>& buf, unsigned int extra);

/// For a buffer that is known to hold all that its header announces. A result straight from the
/// processor goes to wire::decodeResult, which takes the buffer's size.
ZORVANE_API bool DecodePDResult(unsigned char* result, VPU_PROC_INFO* info,
                                std::vector<PD_ROI_INFO_T_>& rois, VPU_RESULT_INFO* out,
                                int logLevel);

/// Whether two results agree bit for bit; the differences are logged.
ZORVANE_API bool CheckPDResult(unsigned char* cur, unsigned char* ref);

/// Logs every ROI's fit, with `offset` added to its disparity; a negative level logs compactly.
ZORVANE_API void PrintPDResult(std::vector<PD_ROI_INFO_T_>& rois, VPU_RESULT_INFO* result,
                               int level, int offset);

namespace wire {

/// Where the fields of a result lie, in bytes from its header.
struct ResultLayout {
    ResultLayout(size_t entryCount, int disparities, bool withCounts);

    size_t curve(size_t entry) const { return curves + entry * curveLength * sizeof(uint32_t); }

    /// With the table of addresses, as the result lies in the processor's memory.
    size_t localBytes() const;

    size_t entries;
    size_t curveLength;
    size_t gradients;
    size_t saturations;
    size_t curves;
    size_t trailer;
    size_t counts;
    size_t end;
};

/// The layout of the answer to a descriptor.
ResultLayout resultLayout(const VPU_PROC_INFO& info);

/// Where the NCC blocks of a result begin.
size_t nccOffset(const ResultHeader& header);

/// The result buffer that a descriptor needs.
struct ResultBytes {
    int main = 0;
    int ncc = 0;

    size_t total() const { return static_cast<size_t>(main) + static_cast<size_t>(ncc); }
};
ResultBytes resultBytes(const VPU_PROC_INFO& info);

/// Decodes the answer to `info` from any bytes (8-byte aligned). On success all that `out` points
/// to lies inside `result`, and every curve and block holds info.disparities entries. False, after
/// logging why, for an error record or a result that fits neither the request nor the buffer.
bool decodeResult(std::span<uint8_t> result, const VPU_PROC_INFO& info,
                  std::vector<PD_ROI_INFO_T_>& rois, VPU_RESULT_INFO& out, int logLevel);

} // namespace wire
