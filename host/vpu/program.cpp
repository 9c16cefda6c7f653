/*
 * Runs one request on its port buffers and turns a failure into an error record at the start of
 * the result. The descriptor is checked before a flag in its head chooses between unpacking and
 * correlation.
 */
#include "host/vpu/program.h"

#include "host/vpu/stages.h"
#include "vpu/wire/bytes.h"
#include "vpu/wire/unpack_request.h"

namespace host::vpu {
namespace {

Failure runRequest(const Ports& ports)
{
    const std::span<const uint8_t> settings = ports[wire::kPortSettings].bytes;
    const auto head = wire::load<wire::UnpackRequest>(settings);

    // Reading a descriptor rewrites its addresses, so the program works on a copy of its own.
    const size_t stated = std::max<size_t>(head.bytes, wire::kHeadBytes);
    // A stated size beyond the buffer is cut to it: 5000 in a buffer of 4096 gives 4096 bytes.
    const auto descriptor = settings.first(std::min(stated, settings.size()));
    std::vector<uint8_t> image(descriptor.begin(), descriptor.end());
    const wire::DescriptorCheck check = wire::readDescriptor(image);
    if (!check.info) {
        return error(static_cast<wire::ErrorCode>(check.status), check.stated, check.wanted);
    }
    return (head.flags & wire::kFlagUnpack) != 0 ? unpackFrame(ports)
                                                 : correlateRois(*check.info, ports);
}

} // namespace

bool runProgram(const Ports& ports)
{
    const std::span<uint8_t> result = ports[wire::kPortResult].bytes;
    if (result.size() < sizeof(wire::ErrorRecord)) {
        return false;
    }
    if (const Failure failure = runRequest(ports)) {
        // The return value stays true after a failed request; the record alone tells of it.
        wire::store(result, 0, *failure);
    }
    return true;
}

} // namespace host::vpu
