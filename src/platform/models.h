// The model library, which is loaded at run time and hands out networks with their descriptions.
//
// Tensors are interleaved, row by row. An input holds the right plane in channel 0 and the left in
// channel 1; an output holds the disparity in channel 0 and its uncertainty in channel 2.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr char kModelLibrary[] = "libzorvane.models.so";
inline constexpr char kModelQuery[] = "GetAIModel";

/// In place of a height: whichever the model of that width has.
inline constexpr int kAnyModelHeight = -1;

enum AI_PDAF_TYPE : uint32_t {
    AI_PDAF_TYPE_DISPARITY = 4, ///< the family that the engines ask for
    AI_PDAF_TYPE_FILE = 5,      ///< loaded from a file, not from the library
};

enum AI_PDAF_BUFFER_TYPE : uint32_t {
    AI_PDAF_BUFFER_UINT8 = 0,
    AI_PDAF_BUFFER_HALF = 2,
    AI_PDAF_BUFFER_FLOAT = 3,
    AI_PDAF_BUFFER_UNKNOWN = 4, ///< the preset before a query
};

struct AI_MODEL_INFO_t {
    AI_PDAF_TYPE framework;
    const void* modelBuf; ///< the blob; valid only while the library is open
    uint32_t modelSz;     ///< its bytes
    int32_t offset;       ///< disparity = (output - offset) * scale, input pixels
    float scale;
    AI_PDAF_BUFFER_TYPE eBufType;
    int32_t iW; ///< input width, height and channels
    int32_t iH;
    int32_t iC;
    int32_t oW; ///< output width, height and channels
    int32_t oH;
    int32_t oC;
    uint8_t isOutDownScale; ///< the output is smaller than the input
    uint8_t isNNConf;       ///< the output has an uncertainty channel
    uint64_t nByte;         ///< bytes per sample
    char name[32];
};

static_assert(sizeof(AI_MODEL_INFO_t) == 104);
static_assert(offsetof(AI_MODEL_INFO_t, modelBuf) == 8 && offsetof(AI_MODEL_INFO_t, iW) == 32);
static_assert(offsetof(AI_MODEL_INFO_t, nByte) == 64 && offsetof(AI_MODEL_INFO_t, name) == 72);

/// Fills `info` and returns true when the library has such a model.
extern "C" [[gnu::visibility("default")]] bool GetAIModel(AI_PDAF_TYPE type, int width, int height,
                                                          AI_MODEL_INFO_t* info, bool quality,
                                                          AI_PDAF_BUFFER_TYPE bufType,
                                                          bool isOutDownScale, bool modelConf);
