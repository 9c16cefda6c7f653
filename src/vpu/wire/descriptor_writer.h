// The descriptor for ROIs that have been grouped into areas; PreparePDInfo gives each its own.
//
// The processor works through the areas in order. A ROI reads its rows from a line queue and sums
// into a working slot; both are scarce, so the writer hands them on from one area to the next.
#pragma once

#include "vpu/wire/descriptor.h"

#include <optional>

namespace wire {

struct DescriptorContent {
    std::span<const PD_ROI_INFO_T_> rois;
    std::span<const PD_MERGED_AREA_T_> areas; ///< not empty
    int density = 0;                          ///< raw pixels per sample across
    int rawFormat = 0;
    std::span<const uint8_t> flowData = {};
    std::span<UPSAMPLE_1D* const> tables = {};
    int tableParam = 0;
};

/// Writes as much of the image as `buffer` holds and returns its full size; nothing for an area
/// with too many ROIs. The header fields that the engines fill are left as they are.
std::optional<size_t> writeDescriptor(const DescriptorContent& content, std::span<uint8_t> buffer);

} // namespace wire
