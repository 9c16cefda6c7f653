// A model, its runtime, and the buffers through which a region passes.
//
// The extraction fills a slot's source buffer while the runtime may still read its input buffer;
// the inference then exchanges the two, so no sample is ever copied.
#pragma once

#include "ai/kernels/half.h"
#include "ai/regions.h"
#include "common/img_buf.h"
#include "platform/models.h"
#include "platform/quorin.h"

#include <array>
#include <map>
#include <string>

namespace NS3A {

struct AI_RUNTIME_t {
    void* runtime = nullptr; ///< null until the model's first inference
    void* inBuf = nullptr;   ///< the buffer last bound as input
    int32_t inFd = -1;
    size_t iSz = 0; ///< bytes of the input
    size_t iPadSz = 0;
    void* outBuf = nullptr; ///< the same for the output
    int32_t outFd = -1;
    size_t oSz = 0;
    size_t oPadSz = 0;
    AI_MODEL_INFO_t info{};
};

/// The buffers of one region for one model.
struct ZORVANE_API AIModelIOBuf {
    bool bUpdated = false;  ///< mSrcBuf holds a new input
    bool bReady = false;    ///< the slot is inferred on this frame
    bool bInBound = false;  ///< the runtime is bound to mInBuf
    bool bOutBound = false; ///< the runtime is bound to mOutBuf
    ImgBuf mSrcBuf;
    ImgBuf mInBuf;
    ImgBuf mOutBuf;

    size_t create_hw_out_buf(std::string name, size_t w, size_t h, size_t ch, size_t bytesPerCh,
                             bool cached);
    bool release_hw_out_buf(std::string name);
    bool release_hw_in_buf(std::string name);
    void swap_in_and_src();

    /// Leaves no buffer behind unless all three have their expected size.
    bool create_all_buffer(std::string name, size_t inExpected, size_t inW, size_t inH, size_t inC,
                           size_t inBytes, size_t outExpected, size_t outW, size_t outH,
                           size_t outC, size_t outBytes);
};

struct ZORVANE_API AIInferenceResource {
    explicit AIInferenceResource(AI_RUNTIME_t* runtime) : pRuntime(runtime) {}

    void release();

    AI_RUNTIME_t* pRuntime;
    std::array<AIModelIOBuf, ai::kSlotCount> mIOBufs; ///< by ai::Region
};

} // namespace NS3A

namespace ai {

/// By the model's input width.
using Resources = std::map<unsigned, NS3A::AIInferenceResource>;

/// The narrowest model of at least this input width, or null.
NS3A::AIInferenceResource* resourceFor(Resources& resources, unsigned modelWidth);

/// The slots whose buffers go when a frame does not use them. The full field keeps its buffers
/// while it runs on every other frame.
std::span<NS3A::AIModelIOBuf> releasableSlots(NS3A::AIInferenceResource& resource,
                                              RegionState state);

inline constexpr QuorinQoS kQoS{1, 2, 50, 0, 100, 0, {}};

/// The numbers by which the platform's memory tools tell the buffers apart.
enum class BufferSite {
    SourceCreated = 1710,
    SourceUnused = 1985,
    OutputCreated = 2275,
    OutputOfWrongSize = 2283,
    InputMismatched = 2336,
    OutputMismatched = 2337,
    OutputWithoutSource = 2344,
    InputUnused = 3990,
    OutputUnused = 4000,
    ModelReleased = 4100,
};

std::string bufferUser(BufferSite site);

/// Calls `use` with the buffer's samples, if they are floating-point ones.
template <class Use>
void withFloatingSamples(const NS3A::ImgBuf& buffer, AI_PDAF_BUFFER_TYPE type, Use use)
{
    if (type == AI_PDAF_BUFFER_FLOAT) {
        use(buffer.as<const float>());
    } else if (type == AI_PDAF_BUFFER_HALF) {
        use(buffer.as<const Half>());
    }
}

} // namespace ai
