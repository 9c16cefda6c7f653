// The vision processor's driver library, libvisdra.so, as far as the library uses it.
//
// The driver is loaded at run time. A stream serves one algorithm; a request carries ION buffers on
// numbered ports and can be run any number of times. All objects belong to the driver.
#pragma once

#include <cstddef>
#include <cstdint>

/// One buffer of a request.
struct VPU_BUFFER_DESC {
    struct Plane {
        int32_t fd;      ///< ION share descriptor
        uint32_t offset; ///< bytes
        uint32_t stride; ///< bytes per row
        uint32_t length; ///< bytes
    };

    uint32_t planeCount;
    Plane planes[3];
    uint32_t reserved;
    uint32_t width;  ///< bytes
    uint32_t height; ///< rows
    uint32_t port;
};

/// The power settings of a request.
struct VPU_POWER_PARAM {
    static constexpr uint8_t kAnyOppStep = 255;

    uint8_t opp_step = kAnyOppStep; ///< operating point
    uint8_t boost = 0;
    uint8_t reserved0[6] = {};
    uint32_t softLimit = 0;
    uint32_t reserved1 = 0;
    uint8_t unset0 = 0xFF; ///< the `unset` fields leave further choices to the driver
    uint8_t reserved2[3] = {};
    uint32_t unset1[2] = {~0U, ~0U};
};

static_assert(sizeof(VPU_BUFFER_DESC) == 68 && offsetof(VPU_BUFFER_DESC, planes) == 4);
static_assert(offsetof(VPU_BUFFER_DESC, width) == 56 && offsetof(VPU_BUFFER_DESC, port) == 64);
static_assert(sizeof(VPU_POWER_PARAM) == 28 && offsetof(VPU_POWER_PARAM, softLimit) == 8);
static_assert(offsetof(VPU_POWER_PARAM, unset0) == 16 && offsetof(VPU_POWER_PARAM, unset1) == 20);

class VpuRequest {
public:
    virtual bool addBuffer(const VPU_BUFFER_DESC* buffer) = 0;
    virtual bool setProperty(const VPU_POWER_PARAM* power) = 0;

    /// True when the finished request left a result.
    virtual bool getResult() = 0;

protected:
    ~VpuRequest() = default;
};

class VpuStream {
public:
    /// An opaque handle; 0 when there is no such algorithm.
    virtual uint64_t getAlgo(const char* name) = 0;

    /// Null on failure. `options` is always 0.
    virtual VpuRequest* acquire(uint64_t algo, int options) = 0;
    virtual void release(VpuRequest* request) = 0;

    /// Starts a request without waiting for it; true when it was queued. `mode` is always 1.
    virtual bool runReq(VpuRequest* request, int mode) = 0;

    /// Blocks until the request has finished; true on success.
    virtual bool waitReq(VpuRequest* request) = 0;

    /// Ends a stream whose algorithm could not be obtained, in place of destroyInstanceDLOpen.
    virtual void dispose() = 0;

protected:
    ~VpuStream() = default;
};

/// The library and its entry points, each with the name under which it is looked up.
namespace visdra {

inline constexpr const char* kLibrary = "libvisdra.so";
inline constexpr const char* kPdAlgorithm = "vpu_lib_pdaf";

using CreateInstance = VpuStream*(const char* algorithm);
inline constexpr const char* kCreateInstance = "createInstanceDLOpen";

using DestroyInstance = void(VpuStream* stream);
inline constexpr const char* kDestroyInstance = "destroyInstanceDLOpen";

using GetVersion = int();
inline constexpr const char* kGetVersion = "getVPUVersionDLOpen";

} // namespace visdra
