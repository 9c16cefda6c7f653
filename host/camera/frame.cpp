/*
 * Owns a frame's memory, on the heap or in a memfd mapping, and fills the input records from it.
 * The extraction record points into the frame's buffers, so those must outlive its use.
 */
#include "host/camera/frame.h"

#include <cerrno>
#include <system_error>

#include <sys/mman.h>
#include <unistd.h>

namespace host {

Buffer::Buffer(size_t size, bool shared) : m_size(size)
{
    if (!shared) {
        m_memory = {std::make_unique<uint8_t[]>(size).release(), std::default_delete<uint8_t[]>()};
        return;
    }
    m_fd = memfd_create("camera", MFD_CLOEXEC);
    void* mapping = ftruncate(m_fd, static_cast<off_t>(size)) == 0
                        ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0)
                        : MAP_FAILED;
    if (mapping == MAP_FAILED) {
        // Saved first, since close may overwrite errno. No deleter is set yet, so the descriptor
        // has to be closed here.
        const int error = errno;
        close(m_fd);
        throw std::system_error(error, std::generic_category(), "shared frame buffer");
    }
    // Captures the size and descriptor by value, so the release still works after the Buffer has
    // been moved.
    m_memory = {static_cast<uint8_t*>(mapping), [size, fd = m_fd](uint8_t* memory) {
                    munmap(memory, size);
                    close(fd);
                }};
}

std::span<uint16_t> Buffer::samples() const
{
    return {reinterpret_cast<uint16_t*>(data()), size() / sizeof(uint16_t)};
}

PD_EXTRACT_INPUT_T Frame::extractInput(uint32_t frameNumber, const PD_AREA_T& window) const
{
    return {
        frameNumber, raw.data(), pd.data(), pd.fd(), window, {}, quads.empty() ? nullptr : &quads};
}

AF_ASSIST_INPUT_T Frame::handleInput(uint32_t frameNumber) const
{
    constexpr int kLastDac = 1023;
    constexpr int kUnitGain = 1024;
    constexpr int kBaseIso = 100;

    AF_ASSIST_INPUT_T input{};
    input.u4FrameNum = frameNumber;
    input.i4CurLensPos = shot.lens;
    input.i4LensPosMax = kLastDac;
    // Multiplies before dividing to keep the fraction: ISO 150 gives 1536, while dividing first
    // would give 1024.
    input.i4Gain = shot.iso * kUnitGain / kBaseIso;
    input.i4ISO = shot.iso;
    return input;
}

} // namespace host
