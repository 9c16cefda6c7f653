// Memory that the CPU shares with the vision processor and the AI accelerator.
//
// A buffer comes from ION, is mapped into the process and is known to the devices by its share
// descriptor. All buffers use one driver handle, open from the first buffer to the last. Both the
// AOSP and the legacy flavour of ION are served; the first allocation finds out which one is there.
#pragma once

#include <zorvane/export.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace NS3A {

/// One buffer serves one thread at a time.
class ZORVANE_API ImgBuf {
public:
    /// The owner's own notes; the AI engines keep a model region here.
    struct UserData {
        int32_t mGrabX = 0; ///< the region in the PD source, PD samples
        int32_t mGrabY = 0;
        int32_t mGrabW = 0;
        int32_t mGrabH = 0;
        float mScaleX = 0; ///< PD samples per pixel of the buffer
        float mScaleY = 0;
    };

    ImgBuf() = default;
    ImgBuf(const ImgBuf&) = delete;
    ImgBuf& operator=(const ImgBuf&) = delete;
    ~ImgBuf();

    /// Replaces the buffer by a new one, labelled `user`. Returns its bytes, 0 on failure.
    size_t create_buf(std::string user, size_t width, size_t height, size_t channels,
                      size_t bytesPerCh, bool cached);

    /// Leaves the buffer empty. False only when the driver was never opened.
    bool release_buf(std::string user);

    bool is_valid();

    /// Before a device reads what the CPU wrote. A length of 0 means the whole buffer.
    bool flush(size_t len);

    /// Before the CPU reads what a device wrote.
    bool invalid(size_t len);

    /// The id of the system heap, or -1.
    static int getHeapId(int ionFd);

    template <class T>
    T* as() const
    {
        return static_cast<T*>(va);
    }

    void* va = nullptr; ///< CPU address
    int32_t fd = -1;    ///< share descriptor
    int32_t hd = -1;    ///< handle; legacy ION only
    size_t size = 0;    ///< bytes
    size_t w = 0;       ///< pixels
    size_t h = 0;       ///< rows
    size_t chPerPixel = 0;
    int32_t logEnable = 0;
    UserData userData;

private:
    // All but the last two need mMutex.
    ZORVANE_LOCAL static bool openDriver(const char* operation);
    ZORVANE_LOCAL static void openAospDriver(const char* operation);
    ZORVANE_LOCAL static void closeDriver();
    ZORVANE_LOCAL bool allocateAosp(unsigned flags);
    ZORVANE_LOCAL bool allocateLegacy(unsigned flags);
    ZORVANE_LOCAL bool freeMemory();
    ZORVANE_LOCAL bool freeAosp();
    ZORVANE_LOCAL bool freeLegacy();
    ZORVANE_LOCAL void clear();
    ZORVANE_LOCAL void nameBuffer(const std::string& user);

    static int32_t mIONType;
    static int32_t mIONDrvHandle;
    static int32_t mHeapId;
    static int32_t mNumberBuffers;
    static std::mutex mMutex; ///< guards the above, and every allocation and release
};

/// Exchanges everything but logEnable.
ZORVANE_API void swap(ImgBuf& a, ImgBuf& b) noexcept;

} // namespace NS3A
