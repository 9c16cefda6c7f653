// Where a frame's preprocessed PD data waits for extraction, or for a device.
#pragma once

#include "common/img_buf.h"
#include "common/plane.h"
#include "common/records.h"

#include <array>
#include <memory>
#include <span>

namespace focus {

struct Slot {
    uint32_t frame = zv::kNoFrame;        ///< the frame that `buffer` holds
    std::shared_ptr<NS3A::ImgBuf> buffer; ///< 16-bit samples: the left plane, then the right
    int sourceFd = -1;                    ///< the caller's buffer behind it, if that is shared
    void* source = nullptr;
    bool used = false; ///< the buffer was filled the last time round

    bool holds(uint32_t frameNum) const
    {
        return buffer && frame == frameNum && frame != zv::kNoFrame;
    }

    /// True when it stands for no frame, neither in its own buffer nor in the caller's.
    bool isEmpty() const { return frame == zv::kNoFrame && sourceFd < 0; }

    /// Records what the slot stands for. With kNoFrame the buffer holds nothing.
    void mark(uint32_t frameNum, int fd = -1, void* address = nullptr);

    /// Makes a buffer if there is none, labelled with the owner's tag and a number. False, and
    /// no buffer, when it is not valid.
    bool ensureBuffer(const char* owner, int number, int width, int height);

    void release(const char* owner, int number);

    /// Both planes of the buffer, each with the buffer's own pitch.
    std::span<uint16_t> samples() const { return {buffer->as<uint16_t>(), buffer->w * buffer->h}; }
};

/// The numbers by which field logs know what was done to the two buffers of a pair.
using BufferLabels = std::array<int, 2>;

/// Extraction fills one slot while a device may still read the other.
struct SlotPair {
    Slot filling; ///< the frame that is being extracted
    Slot handled; ///< the frame that preprocHandle saw last

    /// The slot of the last frame, whether or not preprocHandle has moved it yet.
    const Slot& latest() const { return filling.isEmpty() ? handled : filling; }

    /// Makes the buffers that are missing. False when one of them is not valid.
    bool ensureBuffers(const char* owner, BufferLabels labels, int width, int height);

    /// Gives the buffers back and forgets their frames.
    void release(const char* owner, BufferLabels labels);
};

/// What preprocessing remembers from one frame to the next.
struct FrameState {
    uint32_t lastHandled = zv::kNoFrame;
    int iso = 0;        ///< of that frame
    int BlendLevel = 0; ///< strength of the temporal blend, 0..4
    int lastExposure = eAF_ASSIST_EXPOSURE_SINGLE;

    /// For a frame other than the last one: exchanges the slots of every pair, and returns true.
    bool advance(uint32_t frame, int frameIso, std::span<SlotPair> pairs);

    /// For a stream that ends; what is known about its light stays.
    void forgetFrames();
};

} // namespace focus
