// Any bytes as the settings of a request: through the descriptor's reader, and through the
// processor's program with the other buffers of a valid request.
#include "fuzz/requests.h"
#include "host/control.h"
#include "vpu/wire/unpack_request.h"

namespace {

// The first byte picks a valid request, and the rest replaces that request's settings. Each input
// goes first through the descriptor's reader, with a listing if bit 6 is set, and then through the
// processor's program. The mutator starts from the request's own settings or, with bit 7, from a
// request to unpack.
constexpr int kUnpackingBit = 7;
constexpr int kListingBit = 6;

host::Bytes validInput(uint8_t variant)
{
    const Request& request = fuzz::requestOf(variant);
    host::Bytes settings = request.buffers[wire::kPortSettings];
    settings.resize(request.info->nVPUProcBytes);
    if (fuzz::bit(variant, kUnpackingBit)) {
        // An unpacking request needs just the head, and it takes its geometry from the full
        // request.
        settings.resize(wire::kHeadBytes);
        wire::store(settings, 0, wire::UnpackRequest{.geometry = request.info->geometry});
    }
    return fuzz::withVariant(variant, settings);
}

// Works on a copy of its own, so run() still gets the input's bytes as they came.
void read(host::Bytes image, bool list)
{
    VPU_PROC_INFO* info = wire::readDescriptor(image).info;
    if (info && list) {
        std::vector<PD_ROI_INFO_T_> rois;
        CvtVPUProcINFO2ROIInfo(info, rois);
        PrintVPUProcINFO(info, 2);
    }
}

void run(const Request& request, host::Bytes settings)
{
    // A copy: the request is shared, and must be unchanged for the next input.
    auto buffers = request.buffers;
    buffers[wire::kPortSettings] = std::move(settings);
    // Copies of the raw buffer give these four ports memory of its size.
    for (const auto port :
         {wire::kPortNormalLR, wire::kPortNormalTB, wire::kPortShortLR, wire::kPortShortTB}) {
        buffers[port] = buffers[wire::kPortRaw];
    }
    host::vpu::Ports ports;
    for (size_t port = 0; port < ports.size(); ++port) {
        ports[port] = {buffers[port], Request::kWidth * sizeof(uint16_t), 2 * Request::kHeight};
    }
    host::vpu::runProgram(ports);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    host::captureLog();
    const host::Bytes settings(data + 1, data + size);
    read(settings, fuzz::bit(data[0], kListingBit));
    run(fuzz::requestOf(data[0]), settings);
    host::takeLog();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t capacity,
                                          unsigned seed)
{
    return fuzz::mutateBytes({data, capacity}, size, seed, validInput);
}
