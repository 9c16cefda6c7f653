// Valid requests for the processor, whose descriptors and results the fuzzers then spoil.
#pragma once

#include "fuzz/bytes.h"
#include "tests/processor/request.h"

namespace fuzz {

/// The request of a variant, described and not yet run. It is the same each time.
inline Request& requestOf(uint8_t variant)
{
    constexpr std::array kFormats{PD_RAW_FMT_SPARSE, PD_RAW_FMT_SPARSE, PD_RAW_FMT_RAW10,
                                  PD_RAW_FMT_RAW10_TWO_DIR};
    constexpr size_t kVariants = 32;
    constexpr double kDisparity = 3;

    static std::array<std::optional<Request>, kVariants> requests;
    std::optional<Request>& request = requests[variant % kVariants];
    if (request) {
        return *request;
    }
    request.emplace(kFormats[variant % kFormats.size()]);
    request->rois = {{10, 8, 32, 16, 0, -20, 20, 0, 2, 2, 1, 1, 0, 0, 0x300}};
    if (bit(variant, 2)) {
        request->flags &= ~wire::kFlagNccSums;
    }
    if (bit(variant, 3)) {
        request->rois.push_back({30, 16, 48, 32, 0, -10, 12, 0, 2, 2, 2, 2, 0, 0, 0x300});
        request->flags |= wire::kFlagSubWindows;
    }
    if (bit(variant, 4)) {
        request->flags |= wire::kFlagRejectClip | wire::kFlagRejectClipGradient;
    }
    request->render(kDisparity, bit(variant, 4) ? 1.5 : 1);
    request->describe(/*withTables=*/variant % kFormats.size() == 1);
    return *request;
}

} // namespace fuzz
