// libvisdra.so: streams and requests. A request runs the PD program on a thread of its own, on
// mappings of the descriptors that were attached to it.

#include "host/control.h"
#include "host/vpu/faults.h"
#include "host/vpu/program.h"
#include "platform/visdra.h"
#include "vpu/wire/result.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <string_view>

namespace host::vpu {
namespace {

constexpr uint64_t kPdAlgorithmHandle = 1;
constexpr int kDriverVersion = 1;

/// A buffer on a port. Like the device, the driver looks the descriptor up for every run: its
/// number may have come to mean another buffer since.
class Attachment {
public:
    explicit Attachment(const VPU_BUFFER_DESC& description)
        : m_plane(description.planes[0]), m_height(description.height)
    {}

    /// Empty when the descriptor is closed or its buffer too small.
    Buffer resolve()
    {
        const size_t end = size_t{m_plane.offset} + m_plane.length;
        struct stat status{};
        if (fstat(m_plane.fd, &status) != 0 || static_cast<size_t>(status.st_size) < end) {
            return {};
        }
        if (const Identity identity{status.st_dev, status.st_ino};
            !m_mapping || identity != m_identity) {
            void* address = mmap(nullptr, end, PROT_READ | PROT_WRITE, MAP_SHARED, m_plane.fd, 0);
            if (address == MAP_FAILED) {
                return {};
            }
            m_mapping.reset(static_cast<uint8_t*>(address), [end](void* p) { munmap(p, end); });
            m_identity = identity;
        }
        return {{m_mapping.get() + m_plane.offset, m_plane.length}, m_plane.stride, m_height};
    }

private:
    using Identity = std::pair<dev_t, ino_t>;

    VPU_BUFFER_DESC::Plane m_plane;
    uint32_t m_height;
    std::shared_ptr<uint8_t> m_mapping;
    Identity m_identity;
};

void fillWithNoise(std::span<uint8_t> bytes)
{
    std::ranges::generate(bytes, std::minstd_rand(callCount(kProgram)));
}

bool process(const Ports& ports)
{
    if (shouldFail(kProgram)) {
        return true;
    }
    if (!runProgram(ports)) {
        return false;
    }
    const std::span<uint8_t> result = ports[wire::kPortResult].bytes;
    if (shouldFail(kGarbage)) {
        fillWithNoise(result);
    }
    if (shouldFail(kCorrupt)) {
        fillWithNoise(result.subspan(wire::kResultStampBytes));
    }
    return true;
}

class Request final : public VpuRequest {
public:
    virtual ~Request() = default;

    bool addBuffer(const VPU_BUFFER_DESC* buffer) override
    {
        if (shouldFail(kAddBuffer) || m_run.valid() || !buffer || buffer->planeCount != 1 ||
            buffer->port >= kPortCount || buffer->planes[0].offset % sizeof(uint64_t) != 0) {
            return false;
        }
        m_attachments.insert_or_assign(buffer->port, Attachment(*buffer));
        return true;
    }

    bool setProperty(const VPU_POWER_PARAM* power) override
    {
        return !shouldFail(kSetProperty) && power;
    }

    bool getResult() override { return !shouldFail(kGetResult) && m_hasResult; }

    bool start()
    {
        finish();
        m_hasResult = false;
        Ports ports;
        for (auto& [port, attachment] : m_attachments) {
            ports[port] = attachment.resolve();
            if (ports[port].bytes.empty()) {
                return false;
            }
        }
        try {
            m_run = std::async(std::launch::async, process, ports);
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    /// False when there was no run to wait for.
    bool finish()
    {
        if (!m_run.valid()) {
            return false;
        }
        m_hasResult = m_run.get();
        return true;
    }

private:
    std::map<uint32_t, Attachment> m_attachments; ///< by port
    bool m_hasResult = false;
    std::future<bool> m_run; ///< last, so that a run ends before its mappings do
};

/// Serves one thread at a time.
class Stream final : public VpuStream {
public:
    virtual ~Stream() = default;

    uint64_t getAlgo(const char* name) override
    {
        const bool known = name && std::string_view(name) == visdra::kPdAlgorithm;
        return !shouldFail(kGetAlgo) && known ? kPdAlgorithmHandle : 0;
    }

    VpuRequest* acquire(uint64_t algo, int /*options*/) override
    {
        return !shouldFail(kAcquire) && algo == kPdAlgorithmHandle ? &m_requests.emplace_back()
                                                                   : nullptr;
    }

    void release(VpuRequest* request) override
    {
        shouldFail(kRelease);
        m_requests.remove_if([&](const Request& own) { return &own == request; });
    }

    bool runReq(VpuRequest* request, int /*mode*/) override
    {
        Request* own = find(request);
        return !shouldFail(kRunReq) && own && own->start();
    }

    /// Even a wait that fails leaves the buffers at rest.
    bool waitReq(VpuRequest* request) override
    {
        Request* own = find(request);
        const bool finished = own && own->finish();
        return !shouldFail(kWaitReq) && finished;
    }

    void dispose() override
    {
        shouldFail(kDispose);
        delete this;
    }

private:
    Request* find(const VpuRequest* request)
    {
        const auto own =
            std::ranges::find_if(m_requests, [&](const Request& r) { return &r == request; });
        return own == m_requests.end() ? nullptr : &*own;
    }

    std::list<Request> m_requests;
};

} // namespace
} // namespace host::vpu

extern "C" {

HOST_API VpuStream* createInstanceDLOpen(const char* /*algorithm*/)
{
    return host::shouldFail(host::vpu::kCreateStream) ? nullptr : new host::vpu::Stream;
}

HOST_API void destroyInstanceDLOpen(VpuStream* stream)
{
    host::shouldFail(host::vpu::kDestroyStream);
    delete static_cast<host::vpu::Stream*>(stream);
}

HOST_API int getVPUVersionDLOpen()
{
    return host::vpu::kDriverVersion;
}
}
