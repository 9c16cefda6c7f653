// The records that the camera stack and the engines exchange: plain data, laid out naturally on a
// 64-bit platform, so that a caller with declarations of its own matches them byte for byte.
//
// Every pointer refers to the caller's memory and is used only during the call, except the planes
// of PD_EXTRACT_DATA_T. Reserved fields belong to the caller. A lens position is a DAC code,
// 0..1023; nearer subjects have the higher code.
#pragma once

#include <zorvane/tuning.h>

#include <cstddef>
#include <cstdint>

/// A sensor device. The CPU-only engines serve the first four.
enum ext_ESensorDev_T : int32_t {
    eSensorDev_Main = 1,
    eSensorDev_Sub = 2,
    eSensorDev_Main2 = 4,
    eSensorDev_Sub2 = 8,
    eSensorDev_Main3 = 16,
};

/// The family of a sensor, which decides on the engine.
enum ePD_SENSOR_TYPE_T : int32_t {
    ePD_SENSOR_SPARSE = 0, ///< PD pixel pairs repeat in a pitch pattern
    ePD_SENSOR_DUAL = 1,   ///< every pixel is split
};

/// Key of the map forms: bits 0..11 name the algorithm, bits 12..15 hold the frame's exposure.
/// Also the producer of a result.
enum eAF_ASSIST_TYPE_T : int32_t {
    eAF_ASSIST_TYPE_DEFAULT = 0,       ///< classic, second choice
    eAF_ASSIST_TYPE_PD_ALT = 8,        ///< classic, third choice
    eAF_ASSIST_TYPE_AI_ALT = 0x10,     ///< AI, second choice
    eAF_ASSIST_TYPE_PD = 0x100,        ///< classic correlation
    eAF_ASSIST_TYPE_AI = 0x200,        ///< neural network
    eAF_ASSIST_TYPE_AI_CENTER = 0x201, ///< results only: the network's centre-region mode
    eAF_ASSIST_TYPE_NONE = 0xFFFF,     ///< results only: skipped, failed or already delivered
};

enum eAF_ASSIST_EXPOSURE_T : int32_t {
    eAF_ASSIST_EXPOSURE_SINGLE = 0,
    eAF_ASSIST_EXPOSURE_SHORT = 1,  ///< kept for the next frame; yields no result
    eAF_ASSIST_EXPOSURE_NORMAL = 2, ///< merged with the short exposure where it saturates
};

/// What a window is for, 0..15. Values without a name are ordinary windows.
enum eAF_ROI_TYPE_T : int32_t {
    eAF_ROI_TYPE_NORMAL = 0,
    eAF_ROI_TYPE_TOUCH = 1,
    eAF_ROI_TYPE_FACE = 3,   ///< followed across frames by overlap
    eAF_ROI_TYPE_DETAIL = 4, ///< together they form the AI engines' detail region
    eAF_ROI_TYPE_COR = 5,    ///< rated with the tuning's i4Cor... words
    eAF_ROI_TYPE_SPOT = 6,
    eAF_ROI_TYPE_TOUCH_ALT = 7,
    eAF_ROI_TYPE_MULTI_DEPTH = 8, ///< analysed for a near and a far layer
    eAF_ROI_TYPE_BODY = 10,       ///< followed across frames by overlap
    eAF_ROI_TYPE_COUNT = 16,
};

/// How the PD data lies against the calibrated image: bit 0 mirrors X, bit 1 flips Y.
enum ePDWIN_ORIENTATION_T : int32_t {
    ePDWIN_ORIENTATION_NONE = 0,
    ePDWIN_ORIENTATION_MIRROR = 1,
    ePDWIN_ORIENTATION_FLIP = 2,
    ePDWIN_ORIENTATION_BOTH = 3,
};

/// A rectangle with the purpose of its window.
struct PD_AREA_T {
    int32_t i4X;    ///< left column, raw pixels
    int32_t i4Y;    ///< top row, raw pixels
    int32_t i4W;    ///< width, raw pixels
    int32_t i4H;    ///< height, raw pixels
    int32_t i4Type; ///< eAF_ROI_TYPE_T
};

inline constexpr int PD_CALI_DATA_SIZE = 7168; ///< capacity of a calibration stream, bytes
inline constexpr int PD_MAX_PAIR_NUM = 16;     ///< most PD pixel pairs in one pitch

/// Calibration and tuning, for initAfAssist.
struct PD_INIT_T {
    uint8_t CaliData[PD_CALI_DATA_SIZE]; ///< the module's calibration stream
    int32_t i4CaliSize;                  ///< valid bytes of CaliData
    int32_t i4CalibMode;                 ///< dual-pixel sensors: variant of the stream, 1..4
    PD_ALGO_TUNING_T TuningData;
};

/// Calibration and tuning, for updatePDParam. A size of 0 updates the tuning alone.
struct PD_NVRAM_T {
    uint8_t CaliData[PD_CALI_DATA_SIZE];
    int32_t i4CaliSize;
    int32_t i4CalibMode;
    PD_ALGO_TUNING_T TuningData;
};

/// What pVcInfo and pQuadInput point to: any object whose first member is the address of entry 0.
/// A std::vector of entries fits too.
template <class Entry>
struct PD_LIST_T {
    Entry* pEntries;
};

/// One virtual channel of a dual-pixel sensor.
struct DUAL_PD_FORMAT_T {
    int32_t stride;           ///< bytes per row
    int32_t width;            ///< row length as RAW10 bytes: 5/2 per left/right pair
    int32_t height;           ///< rows
    int32_t bits;             ///< bits per sample
    int32_t binning_factor_x; ///< raw pixels per PD sample
    int32_t binning_factor_y; ///< raw rows per PD row
    int32_t format;           ///< layout of pPDBuf, 0..4
    int32_t exp_lvl;          ///< exposure; the smallest comes first
    int32_t data_type;        ///< bits 4..7 = 1: top/bottom; bits 8..11 = 1: 16-bit planes
    int32_t vc_idx;           ///< virtual-channel index
};

/// The sensor's PD layout in its current mode. Lengths are in raw pixels.
struct PD_CONFIG_T {
    int32_t i4RawWidth; ///< the cropped raw image
    int32_t i4RawHeight;
    int32_t i4RawStride; ///< bytes per row of a packed raw image
    int32_t i4RawBits;   ///< bits per sample
    int32_t i4RawPacked; ///< non-zero: 10 bits per sample, lowest bit first; 0: 16-bit samples
    int32_t i4OffsetX;   ///< origin of the first PD block in the full raw image
    int32_t i4OffsetY;
    int32_t i4PitchX; ///< size of a PD block, the period of the pattern
    int32_t i4PitchY;
    int32_t i4BlockNumX; ///< PD blocks per axis
    int32_t i4BlockNumY;
    int32_t i4PosL[PD_MAX_PAIR_NUM][2]; ///< (x, y) of the first block's left PD pixels, full raw
    int32_t i4PosR[PD_MAX_PAIR_NUM][2]; ///< the same for its right PD pixels
    int32_t i4PairNum;                  ///< pairs per block
    int32_t i4DensityX;                 ///< raw pixels per PD sample
    int32_t i4DensityY;
    int32_t i4FullRawWidth; ///< the whole sensor
    int32_t i4FullRawHeight;
    int32_t i4FullRawOffsetX; ///< where the crop starts in the full raw image
    int32_t i4FullRawOffsetY;
    int32_t i4VcNum;        ///< dual-pixel sensors: entries of pVcInfo
    const void* pVcInfo;    ///< dual-pixel sensors: a PD_LIST_T of DUAL_PD_FORMAT_T
    int32_t i4BlockInfoSrc; ///< non-zero: positions from the driver; 0: from the calibration
    int32_t i4BinningType;  ///< 4: fractional binning
};

/// One frame's buffer of one virtual channel; entry k belongs to format k.
struct QUAD_PD_INPUT_T {
    int32_t reserved0;
    int32_t i4Stride; ///< bytes per row
    void* pVa;        ///< CPU address, or null
    int32_t i4Fd;     ///< ION share descriptor; below 1: none
    int32_t reserved1;
};

/// One window to extract. All windows of a frame carry the same buffers.
struct PD_EXTRACT_INPUT_T {
    uint32_t u4FrameNum;
    void* pRawBuf;     ///< the raw image, or null
    void* pPDBuf;      ///< PD samples, or null; sparse: the left 16-bit plane, then the right
                       ///< (docs/buffers.md)
    int32_t i4PDBufFd; ///< ION share descriptor of pPDBuf; negative: none
    /// The focus window, raw pixels of the image that the mode delivers, from its top left. The
    /// sparse engine may scale it in place by the sensor's binning: set it for every frame.
    PD_AREA_T sAfWin;
    int32_t reserved[2];
    const void* pQuadInput; ///< dual-pixel sensors: a PD_LIST_T of QUAD_PD_INPUT_T; else null
};

/// One window's samples on their way from extraction to handling.
///
/// Extraction allocates the planes with new[]; handling deletes them and nulls the pointers. The
/// planes of a window that is refused or never handled are the caller's to delete[].
struct PD_EXTRACT_DATA_T {
    PD_AREA_T sPDWin;  ///< sparse: the block that the planes hold; dual: the aligned window
    uint16_t* pu2PDL;  ///< left samples
    uint16_t* pu2PDR;  ///< right samples
    uint16_t* pu2PosL; ///< sparse: column of each left sample in the block, raw pixels
    uint16_t* pu2PosR; ///< sparse: the columns used for the right samples
    PD_AREA_T sPDBlk;  ///< dual: the block that the planes hold, PD samples
};

/// One window to handle.
struct AF_ASSIST_INPUT_T {
    uint32_t u4FrameNum;
    PD_EXTRACT_DATA_T sExtract; ///< extract into it: handling nulls its pointers, not a copy's
    int32_t i4CurLensPos;       ///< DAC during this frame's exposure
    /// Usable lens range, DAC. The kernel road and the vision processor halve or clear the
    /// confidence of a target outside it, so a range left at 0..0 gives confidence 0.
    int32_t i4LensPosMin;
    int32_t i4LensPosMax;
    int32_t reserved0[2];
    int32_t i4Gain; ///< sensor gain, 1024 = 1x; 0 or less counts as 1x
    int32_t i4ISO;
    int32_t reserved1[17];
};

/// One window's result.
struct AF_ASSIST_OUTPUT_T {
    uint32_t u4FrameNum;  ///< the frame that was measured
    int32_t i4FocusDac;   ///< where the lens should go, DAC
    int32_t i4Confidence; ///< 0..100
    float f4Pd;           ///< disparity, raw pixels (but see i4PdOffsetMode in the tuning)
    /// Saturated share of the block, percent; from the AI, the share of its detail region. The
    /// CPU's legacy road writes neither this nor i4PeakCnt (docs/integration.md, "Roads").
    int32_t i4SatPercent;
    /// Peaks of the score curve; a sparse multi-depth window's verdict; the AI's confidence.
    int32_t i4PeakCnt;
    int32_t i4AlgoType; ///< the producer, eAF_ASSIST_TYPE_T
};

/// The multi-depth report of a window of ROI type 8; one per call of handleAllAFS. Bounds are
/// inclusive, in the units of the engine's block.
struct AF_ASSIST_MD_OUTPUT_T {
    uint32_t u4NearMap[8]; ///< a bit per cell of the near layer's box, set where the cell is near
    int32_t i4NumX;        ///< columns of the region grid
    int32_t i4NumY;        ///< rows of the region grid
    int32_t i4FocusDac;    ///< the window's target, DAC
    int32_t i4Confidence;  ///< 0..100
    int32_t i4WinLeft;     ///< the window
    int32_t i4WinTop;
    int32_t i4WinRight;
    int32_t i4WinBottom;
    int32_t i4BoxLeft; ///< the box around the near layer
    int32_t i4BoxTop;
    int32_t i4BoxRight;
    int32_t i4BoxBottom;
    int32_t i4Corr;         ///< likeness to the previous frame's depth map, 0..1000
    int32_t i4IsMultiDepth; ///< 1: the window holds several depth layers
};

/// The roads that a layout can use.
struct AF_ASSIST_CAPACITY_T {
    enum Bit : uint32_t { CPU = 1U << 0, VPU = 1U << 1, AI = 1U << 2 };

    uint32_t u4Bits;
};

struct AF_ASSIST_LIB_VERSION_T {
    int32_t i4Major;
    int32_t i4Minor;
};

// The caller's own records: the library never looks into them.
struct AF_ASSIST_MAP_DATA_T_;
struct EXT_AF_DEBUG_INFO_T;

static_assert(sizeof(PD_AREA_T) == 20);
static_assert(sizeof(PD_INIT_T) == 8484 && offsetof(PD_INIT_T, TuningData) == 7176);
static_assert(sizeof(PD_NVRAM_T) == 8484 && offsetof(PD_NVRAM_T, TuningData) == 7176);
static_assert(sizeof(DUAL_PD_FORMAT_T) == 40 && offsetof(DUAL_PD_FORMAT_T, data_type) == 32);

static_assert(sizeof(PD_CONFIG_T) == 352);
static_assert(offsetof(PD_CONFIG_T, i4PosL) == 44 && offsetof(PD_CONFIG_T, i4PosR) == 172);
static_assert(offsetof(PD_CONFIG_T, i4PairNum) == 300 && offsetof(PD_CONFIG_T, i4VcNum) == 328);
static_assert(offsetof(PD_CONFIG_T, pVcInfo) == 336 && offsetof(PD_CONFIG_T, i4BinningType) == 348);

static_assert(sizeof(QUAD_PD_INPUT_T) == 24 && offsetof(QUAD_PD_INPUT_T, i4Stride) == 4);
static_assert(offsetof(QUAD_PD_INPUT_T, pVa) == 8 && offsetof(QUAD_PD_INPUT_T, i4Fd) == 16);

static_assert(sizeof(PD_EXTRACT_INPUT_T) == 64);
static_assert(offsetof(PD_EXTRACT_INPUT_T, pRawBuf) == 8);
static_assert(offsetof(PD_EXTRACT_INPUT_T, i4PDBufFd) == 24);
static_assert(offsetof(PD_EXTRACT_INPUT_T, sAfWin) == 28);
static_assert(offsetof(PD_EXTRACT_INPUT_T, pQuadInput) == 56);

static_assert(sizeof(PD_EXTRACT_DATA_T) == 80);
static_assert(offsetof(PD_EXTRACT_DATA_T, pu2PDL) == 24);
static_assert(offsetof(PD_EXTRACT_DATA_T, sPDBlk) == 56);

static_assert(sizeof(AF_ASSIST_INPUT_T) == 184 && offsetof(AF_ASSIST_INPUT_T, sExtract) == 8);
static_assert(offsetof(AF_ASSIST_INPUT_T, i4CurLensPos) == 88);
static_assert(offsetof(AF_ASSIST_INPUT_T, i4Gain) == 108);
static_assert(offsetof(AF_ASSIST_INPUT_T, i4ISO) == 112);

static_assert(sizeof(AF_ASSIST_OUTPUT_T) == 28 && offsetof(AF_ASSIST_OUTPUT_T, f4Pd) == 12);

static_assert(sizeof(AF_ASSIST_MD_OUTPUT_T) == 88);
static_assert(offsetof(AF_ASSIST_MD_OUTPUT_T, i4NumX) == 32);
static_assert(offsetof(AF_ASSIST_MD_OUTPUT_T, i4WinLeft) == 48);
static_assert(offsetof(AF_ASSIST_MD_OUTPUT_T, i4BoxLeft) == 64);

static_assert(sizeof(AF_ASSIST_CAPACITY_T) == 4 && sizeof(AF_ASSIST_LIB_VERSION_T) == 8);
