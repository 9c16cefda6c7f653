// Where the PD program keeps its working arrays in the processor's two local memories, for each of
// its PD arrangements: 2x1 (sparse), dual (one direction) and quad (two).
//
// Memory 1 holds the line buffers; memory 0 the base block, the blocks of NCC sums and the result.
// With null memory the functions only measure, and the addresses they state count from 0. Nothing
// is written at or beyond `end`.
#pragma once

#include "vpu/wire/descriptor.h"
#include "vpu/wire/result.h"

struct MEM_INFO_BASE {
    uint8_t* rawRow; ///< null without wire::kFlagRawRows
    uint8_t* lineA;
    uint8_t* lineB;
    uint16_t geometry[6];
    uint32_t blockBytes; ///< of C, and of D
    uint8_t* blockD;
    uint8_t* blockC;
    uint8_t* secondBlock; ///< quad: block C again; else null
    uint32_t tableWords;  ///< of E1, and of E2
    uint32_t* tableE1;
    uint32_t* tableE2;
};

/// One set of line buffers. A table has an entry per queue.
struct MEM_INFO_BUFFER {
    using LineTable = uint8_t***; ///< [queue][line]

    uint32_t lineBytes; ///< of tables 0 and 1
    LineTable table0;
    LineTable table1;
    LineTable rawTable0; ///< both null without pitch binning
    LineTable rawTable1;
    LineTable table2; ///< has no lines of its own
    uint32_t lineBytes2;
    LineTable table3;
    uint32_t lineBytes3;
    uint8_t** table4; ///< one line per queue
    LineTable table5;
    uint32_t maskWords; ///< per line of tables 6 and 7
    LineTable table6;
    LineTable table7;
    uint8_t** table8; ///< a 16-byte record per queue
    uint8_t** table9; ///< a block per queue; null without wire::kFlagGradientCoring
    uint8_t* lineMemory;
    uint32_t lineMemoryBytes;
    uint32_t lines; ///< per queue
    uint32_t queues;
};

struct VPU_MEM_INFO {
    MEM_INFO_BASE base;
    MEM_INFO_BUFFER raw; ///< 2x1 only
    MEM_INFO_BUFFER buffer;
    uint32_t sumBlockCount;
    uint32_t reserved;
    uint32_t slots;
    uint32_t blocksPerSlot;
    MEM_INFO_ROI* sumBlocks;
    MEM_INFO_RESULT result;
};

static_assert(sizeof(MEM_INFO_BASE) == 88 && sizeof(MEM_INFO_BUFFER) == 152);
static_assert(sizeof(VPU_MEM_INFO) == 504);

/// These three lay out one region and return its bytes.
ZORVANE_API int CalPtrBuffer(MEM_INFO_BUFFER* out, unsigned char* mem, unsigned char* end,
                             int width, int queues, int lines, unsigned int flags, char clear,
                             unsigned short rawLines);
ZORVANE_API int CalPtrBase(MEM_INFO_BASE* out, unsigned char* mem, unsigned char* end,
                           unsigned int flags, int rawWidth, int areaWidth, int roiWidth, int ext,
                           int, int, char clear);
ZORVANE_API int CalPtrBaseQuadPD(MEM_INFO_BASE* out, unsigned char* mem, unsigned char* end,
                                 unsigned int, unsigned short w0, unsigned short w1,
                                 unsigned short w2, unsigned short w3, unsigned short w4,
                                 int roiWidth, int roiHeight, int extLR, int extTB, int, int,
                                 char clear);

/// These three lay out everything, print each region and move *mem0 and *mem1 past what they used.
ZORVANE_API void CalPtrDualPD(const VPU_PROC_INFO* info, unsigned char** mem0, unsigned char** mem1,
                              unsigned char* end0, unsigned char* end1, VPU_MEM_INFO* out);
ZORVANE_API void CalPtr2by1PD(const VPU_PROC_INFO* info, unsigned char** mem0, unsigned char** mem1,
                              unsigned char* end0, unsigned char* end1, VPU_MEM_INFO* out);
ZORVANE_API void CalPtrQuadPD(const VPU_PROC_INFO* info, unsigned short a1, unsigned short a2,
                              unsigned short a3, unsigned short a4, unsigned short a5,
                              unsigned short a6, unsigned char** mem0, unsigned char** mem1,
                              unsigned char* end0, unsigned char* end1, VPU_MEM_INFO* out);
