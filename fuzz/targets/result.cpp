// Any bytes as the processor's answer to a valid request, and what the engines then do with it.
#include "fuzz/requests.h"
#include "host/control.h"

namespace {

// The first byte picks the request, and its top two bits the log level; the rest is taken for the
// processor's answer. Only an answer that decodes goes on to the printing and the fits, which
// follow the pointers and sums of the decoded result. The mutator starts from what the program
// really answers to the same request.
constexpr int kHalfWindow = 3;
constexpr int kLogLevelShift = 6;

host::Bytes validInput(uint8_t variant)
{
    Request& request = fuzz::requestOf(variant);
    // The program leaves its answer in the request's own result buffer, which is then copied out.
    host::vpu::runProgram(request.ports());
    return fuzz::withVariant(variant, request.buffers[wire::kPortResult]);
}

/// Reads all that the decoder has vouched for.
void fitAll(VPU_RESULT_INFO& result, int disparities)
{
    for (const auto& groups : result.curves) {
        for (const uint32_t* curve : groups) {
            wire::fitCurve({curve, static_cast<size_t>(disparities)}, 0, kHalfWindow);
        }
    }
    for (auto& groups : result.nccBlocks) {
        for (auto& blocks : groups) {
            for (MEM_INFO_ROI& block : blocks) {
                wire::fitSums(block, disparities, 0, kHalfWindow);
                AddNCCSum(disparities, &block, &blocks.front());
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    host::captureLog();
    const Request& request = fuzz::requestOf(data[0]);
    // Levels 0 to 3: a first byte of 0x41 gives 1, and 0xC1 gives 3.
    const int logLevel = data[0] >> kLogLevelShift;
    host::Bytes bytes(data + 1, data + size);
    // The decoder gets its own copy of the windows, as the request is shared between inputs.
    std::vector rois = request.rois;

    VPU_RESULT_INFO result;
    if (wire::decodeResult(bytes, *request.info, rois, result, logLevel)) {
        if (logLevel > 0) {
            PrintPDResult(rois, &result, logLevel == 1 ? -1 : logLevel, 0);
        }
        fitAll(result, request.info->disparities);
    }
    host::takeLog();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t capacity,
                                          unsigned seed)
{
    return fuzz::mutateBytes({data, capacity}, size, seed, validInput);
}
