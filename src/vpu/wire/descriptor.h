// The processing descriptor: the byte image in a request's settings buffer that tells the
// processor's PD program what to correlate.
//
//     magic | VPU_PROC_INFO | areas | per area: its ROIs, its queues | flow control | tables
//
// The magic puts everything on a 4-byte grid, addresses included. Those are the writer's own; the
// reader replaces them. PreparePDInfo fills the fields marked "writer", the engines the others.
#pragma once

#include "vpu/wire/buffer_info.h"
#include "vpu/wire/roi.h"
#include "vpu/wire/upsample_table.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

/// Most ROIs in one area.
inline constexpr int SIZE_QUEUE_ROI_INFO = 32;

namespace wire {

inline constexpr uint32_t kMagic = 0xC8302008;

/// The magic and the header.
inline constexpr size_t kHeadBytes = 204;

inline constexpr int kMaxDisparities = 48;

/// A ROI's index has 8 bits, and its first result slot 16.
inline constexpr size_t kMaxRois = 256;
inline constexpr int kMaxSlots = 0x10000;

/// The buffers of a correlation request.
enum Port : uint32_t {
    kPortSettings = 0,
    kPortRaw = 1, ///< left/right
    kPortGain = 2,
    kPortResult = 3,
    kPortRaw2 = 4, ///< top/bottom
};

/// Bits of iPDFlags.
enum PdFlag : uint32_t {
    kFlagRawRows = 0x1, ///< the program keeps a raw row and counts per ROI
    kFlagSparse = 0x2,
    kFlagDual = 0x4,
    kFlagChecksum = 0x100, ///< the checksum field is filled
    kFlagDensity16 = 0x400,
    kFlagGradientCoring = 0x800,
    kFlagRejectClipGradient = 0x1000, ///< clipped pixels stay out of the gradient
    kFlagRejectClip = 0x4000,         ///< clipped pixels stay out of the correlation
    kFlagRejectClipDense = 0x8000,    ///< only where they cluster (RjctClpPxlEn 2)
    kFlagPitchBinning = 0x10000,      ///< rows of the same pattern may be merged before upsampling
    kFlagSubWindows = 0x20000,        ///< there are more result slots than ROIs
    kFlagNccSums = 0x100000,
    kFlagUnpack = 0x01000000, ///< no correlation: see unpack_request.h
};

/// The buffers' geometry, the same in both kinds of request.
struct Geometry {
    /// The data option of a direction that the sensor delivers as 16-bit planes.
    static constexpr uint8_t kSummedRows = 4;

    struct Direction {
        int32_t rawWidth; ///< raw elements
        int32_t rawHeight;
        int32_t rawStride;
        int32_t width; ///< unpacked samples
        int32_t height;
    };

    Direction lr;
    Direction tb;
    uint16_t binningLR;
    uint16_t binningTB;
    uint8_t optionLR; ///< low bits that the program drops from a sample: 0 or kSummedRows
    uint8_t optionTB;
    uint8_t reserved[2];
    PD_RAW_PIXEL_FORMAT format;
};

/// With both data options 0.
Geometry geometryOf(const PD_BUFFER_INFO& info);

struct RoiEntry {
    uint8_t id;  ///< index into the ROI list
    uint8_t qid; ///< line queue
    uint8_t downscaleLR;
    uint8_t downscaleTB;
    uint8_t reserved0;
    uint8_t rid; ///< the program's working slot
    uint16_t x;
    uint16_t w;
    uint16_t rowsUsed; ///< what the row pattern leaves of the area's rows
    uint16_t coring;
    uint16_t flag; ///< RoiFlag
    uint16_t reserved1;
    int16_t searchMin;
    int16_t searchMax;
    uint16_t gridColumns;
    uint16_t gridRows;
    uint16_t subWidth; ///< of a sub-window, samples
    uint16_t subRows;  ///< of a sub-window, correlation rows
    uint16_t slot;     ///< its first block of NCC sums
};

struct QueueEntry {
    enum Flag : uint8_t { kStarts = 0x1, kEnds = 0x2 };

    int8_t index;
    uint8_t downscaleLR;
    uint8_t flag;
    uint8_t reserved;
    uint16_t x;
    uint16_t w;
};

#pragma pack(push, 4)

struct AreaEntry {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
    int32_t nProcROI;
    int32_t queueCount;
    uint16_t rowsTaken; ///< both 0 without a row pattern
    uint16_t rowsSkipped;
    uint32_t reserved;
    RoiEntry* roiEntries;
    QueueEntry* queueEntries;

    std::span<RoiEntry> rois() const { return {roiEntries + 0, static_cast<size_t>(nProcROI)}; }
    std::span<QueueEntry> queues() const
    {
        return {queueEntries + 0, static_cast<size_t>(queueCount)};
    }
};

} // namespace wire

struct VPU_PROC_INFO {
    uint8_t* image;         ///< writer: where the magic lies
    uint32_t nVPUProcBytes; ///< writer: of the whole image
    uint32_t iPDFlags;      ///< wire::PdFlag
    uint32_t checksum;      ///< 0: none
    uint32_t extraFlags;    ///< GetExtraResultFlags; dual-pixel sensors only
    wire::Geometry geometry;
    uint16_t iPDRawBufWidthTB; ///< the program's top/bottom raw buffer
    uint16_t rawBufHeightTB;
    int32_t roiCount;  ///< entries of the ROI list, placed or not
    int32_t slotTotal; ///< writer: sub-windows of all ROIs
    uint16_t RjctClpPxlH;
    uint16_t RjctClpPxlV;
    uint16_t clipClusterH; ///< 3 with kFlagRejectClipDense, else 0
    uint16_t clipClusterV;
    uint16_t clipRows;        ///< the larger of RjctClpPxlV and clipClusterV
    uint16_t saturationLevel; ///< in the units of the PD data
    uint16_t GradDst;
    uint16_t densityLR;    ///< raw pixels per sample across
    uint16_t densityTB;    ///< raw rows per top/bottom sample; 0 for sparse sensors
    uint16_t blockColumns; ///< sparse sensors: samples of the position list's pattern
    uint16_t blockRows;
    uint16_t maxGridColumns; ///< writer, as is all that follows but `disparities`
    uint16_t maxGridRows;
    uint16_t reserved0;
    int32_t nQueueCount;
    int32_t workSlots; ///< result slots that the program holds at a time
    int32_t minAreaX;
    int32_t maxAreaWidth;
    int32_t maxRoiWidth;
    int32_t maxRoiHeight;
    int32_t disparities; ///< of the widest search, at most wire::kMaxDisparities
    int32_t minDownscaleLR;
    int32_t iMinROIDownscaleX; ///< the smallest top/bottom downscale
    int32_t areaCount;
    uint32_t reserved1;
    wire::AreaEntry* areaEntries;
    uint32_t flowBytes;
    uint32_t reserved2;
    uint8_t* flowData; ///< sparse sensors: the position list
    uint16_t tableCount;
    uint16_t tableParam; ///< index of the first right table; 0: the left ones serve
    uint32_t tableBytes;
    uint8_t* tables;

    std::span<wire::AreaEntry> areas() const
    {
        return {areaEntries + 0, static_cast<size_t>(areaCount)};
    }
};

#pragma pack(pop)

static_assert(sizeof(wire::Geometry) == 52 && offsetof(wire::Geometry, tb) == 20);
static_assert(offsetof(wire::Geometry, binningLR) == 40 && offsetof(wire::Geometry, format) == 48);
static_assert(sizeof(wire::RoiEntry) == 32 && offsetof(wire::RoiEntry, rid) == 0x05);
static_assert(offsetof(wire::RoiEntry, flag) == 0x0E &&
              offsetof(wire::RoiEntry, searchMin) == 0x12);
static_assert(sizeof(wire::QueueEntry) == 8 && offsetof(wire::QueueEntry, x) == 4);
static_assert(sizeof(wire::AreaEntry) == 48 && offsetof(wire::AreaEntry, rowsTaken) == 0x18);
static_assert(offsetof(wire::AreaEntry, roiEntries) == 0x20);

static_assert(sizeof wire::kMagic + sizeof(VPU_PROC_INFO) == wire::kHeadBytes);
static_assert(offsetof(VPU_PROC_INFO, iPDFlags) == 0x0C);
static_assert(offsetof(VPU_PROC_INFO, geometry) == 0x18);
static_assert(offsetof(VPU_PROC_INFO, roiCount) == 0x50);
static_assert(offsetof(VPU_PROC_INFO, saturationLevel) == 0x62);
static_assert(offsetof(VPU_PROC_INFO, maxGridColumns) == 0x6E);
static_assert(offsetof(VPU_PROC_INFO, nQueueCount) == 0x74);
static_assert(offsetof(VPU_PROC_INFO, disparities) == 0x8C);
static_assert(offsetof(VPU_PROC_INFO, areaEntries) == 0xA0);
static_assert(offsetof(VPU_PROC_INFO, flowData) == 0xB0);
static_assert(offsetof(VPU_PROC_INFO, tables) == 0xC0);

/// Writes the descriptor for `rois`, which it first moves into the `width` x `height` plane and
/// trims to even columns and whole row patterns. Returns the header inside `buffer`, or null: then
/// *bytes is the size needed, 0 for a list that the fields cannot index, and untouched when no ROI
/// could be placed. A null buffer only measures.
ZORVANE_API VPU_PROC_INFO* PreparePDInfo(std::vector<PD_ROI_INFO_T_>& rois, int width, int height,
                                         int densityX, int rawFormat, unsigned char* buffer,
                                         unsigned int* bytes, unsigned int bufferSize,
                                         unsigned short* flowData, unsigned long flowBytes,
                                         std::vector<UPSAMPLE_1D*>* tables, int tableParam, char,
                                         char);

/// Room for `n` areas of `n` ROIs with a queue each, and `extra` bytes.
ZORVANE_API int CalPDInfoBytes(int, int n, int extra);

/// The sum of the 32-bit words and the trailing bytes; 0 for a buffer that is not 4-byte aligned.
ZORVANE_API unsigned int CalBufferCheckSum4Align(void* buffer, int length);
ZORVANE_API unsigned int CalBufferCheckSum4AlignTmp(void* buffer, int length);

/// wire::readDescriptor with the failure printed; returns the wire::DescriptorStatus.
ZORVANE_API int UnpackVPUProcINFO2(void* buffer, unsigned int length, VPU_PROC_INFO** out);

/// The ROI list, as far as the descriptor holds it.
ZORVANE_API void CvtVPUProcINFO2ROIInfo(VPU_PROC_INFO* info, std::vector<PD_ROI_INFO_T_>& rois);

/// Level 1 logs the areas, level 2 also their ROIs and queues.
ZORVANE_API void PrintVPUProcINFO(VPU_PROC_INFO* info, int level);

namespace wire {

/// Whether the descriptor's fields can index all of these ROIs and their sub-windows.
bool canDescribe(std::span<const PD_ROI_INFO_T_> rois);

enum class DescriptorStatus { Ok = 0, BadMagic = 1, BadChecksum = 2, BadSize = 3 };

struct DescriptorCheck {
    DescriptorStatus status = DescriptorStatus::Ok;
    uint32_t stated = 0;           ///< on failure: the magic, checksum or size that the image holds
    uint32_t wanted = 0;           ///< and the one that it should hold
    VPU_PROC_INFO* info = nullptr; ///< on success
};

/// The program's entry check, on any bytes: verifies the magic, the checksum and that all sections
/// lie inside `image`, and points the image's addresses at them.
DescriptorCheck readDescriptor(std::span<uint8_t> image);

} // namespace wire
