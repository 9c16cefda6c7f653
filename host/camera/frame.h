// A frame as the sensor's driver hands it over. Heap buffers have exactly the size that the layout
// promises, so that a sanitizer sees any read beyond them.
#pragma once

#include <zorvane/records.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace host {

class Buffer {
public:
    Buffer() = default;

    /// Zeroed. A shared buffer has a descriptor, as ION memory does.
    Buffer(size_t size, bool shared);

    uint8_t* data() const { return m_memory.get(); }
    size_t size() const { return m_memory ? m_size : 0; }
    int fd() const { return m_memory ? m_fd : -1; }
    std::span<uint16_t> samples() const;

private:
    std::unique_ptr<uint8_t[], std::function<void(uint8_t*)>> m_memory;
    size_t m_size = 0;
    int m_fd = -1;
};

/// The conditions under which a frame is taken.
struct Shot {
    int lens = 500;
    int iso = 100;
    eAF_ASSIST_EXPOSURE_T exposure = eAF_ASSIST_EXPOSURE_SINGLE; ///< sparse sensors only
    uint32_t take = 0; ///< frames of different takes differ in their noise
};

struct Frame {
    Shot shot;
    Buffer raw;                         ///< sparse: the raw image, if that is the source
    Buffer pd;                          ///< what pPDBuf points to
    std::vector<Buffer> channels;       ///< dual: one per virtual channel
    std::vector<QUAD_PD_INPUT_T> quads; ///< dual: describes `channels`

    /// The record with which `window` is extracted. Valid while the frame stays where it is.
    PD_EXTRACT_INPUT_T extractInput(uint32_t frameNumber, const PD_AREA_T& window) const;

    /// The record with which a window is handled, over the whole lens range; sExtract is empty.
    AF_ASSIST_INPUT_T handleInput(uint32_t frameNumber) const;
};

} // namespace host
