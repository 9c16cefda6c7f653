// The slots of preprocessed frames.
#include "focus/staging.h"

#include <string>
#include <utility>

namespace focus {

void Slot::mark(uint32_t frameNum, int fd, void* address)
{
    frame = frameNum;
    sourceFd = fd;
    source = address;
    used = frameNum != zv::kNoFrame;
}

bool Slot::ensureBuffer(const char* owner, int number, int width, int height)
{
    // An existing buffer is kept whatever size is passed. Without one, a zero or negative side
    // skips creation and ends in the failure branch below.
    if (!buffer && width > 0 && height > 0) {
        // Clears the old frame number first, so that holds() cannot match a buffer that has no
        // samples yet.
        mark(zv::kNoFrame);
        buffer = std::make_shared<NS3A::ImgBuf>();
        buffer->create_buf(owner + std::to_string(number), width, height, 1, sizeof(uint16_t),
                           true);
    }
    if (!buffer || !buffer->is_valid()) {
        *this = {};
        return false;
    }
    return true;
}

void Slot::release(const char* owner, int number)
{
    if (buffer) {
        buffer->release_buf(owner + std::to_string(number));
    }
    *this = {};
}

bool SlotPair::ensureBuffers(const char* owner, BufferLabels labels, int width, int height)
{
    return filling.ensureBuffer(owner, labels[0], width, height) &&
           handled.ensureBuffer(owner, labels[1], width, height);
}

void SlotPair::release(const char* owner, BufferLabels labels)
{
    filling.release(owner, labels[0]);
    handled.release(owner, labels[1]);
}

bool FrameState::advance(uint32_t frame, int frameIso, std::span<SlotPair> pairs)
{
    // A second call for the same frame must not exchange the slots again, or filling and handled
    // would trade back.
    if (frame == lastHandled) {
        return false;
    }
    lastHandled = frame;
    iso = frameIso;
    for (SlotPair& pair : pairs) {
        std::swap(pair.filling, pair.handled);
        // Frame numbers can come again, and old samples must not answer to them.
        pair.filling.frame = zv::kNoFrame;
        // The flag `used` is left as it was, since it tells about the buffer's last filling;
        // mark() would clear it.
        pair.filling.sourceFd = -1;
        pair.filling.source = nullptr;
    }
    return true;
}

void FrameState::forgetFrames()
{
    lastHandled = zv::kNoFrame;
    BlendLevel = 0;
}

} // namespace focus
