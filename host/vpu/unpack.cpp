// A dual-pixel frame into two 16-bit planes per direction, its two exposures merged.

#include "common/records.h"
#include "focus/blend.h"
#include "focus/clipping.h"
#include "focus/phase_planes.h"
#include "focus/raw10.h"
#include "host/vpu/stages.h"
#include "vpu/wire/bytes.h"
#include "vpu/wire/unpack_request.h"

#include <algorithm>

namespace host::vpu {
namespace {

/// What one direction is to be made of.
struct Channel {
    wire::Geometry::Direction size;
    uint32_t outputPort;
    uint32_t normalPort;
    uint32_t shortPort;
    bool reversed; ///< the readout runs backwards on this axis
};

// True when `rows` full strides fit in the buffer, the last row's padding included: 10 rows at
// stride 100 need 1000 bytes even if each row uses only 80. The stride is capped at INT32_MAX
// because callers narrow it to int. An empty buffer fails for any non-zero `rows` and `rowBytes`.
bool holdsRows(const Buffer& buffer, uint64_t rows, uint64_t rowBytes)
{
    return buffer.stride <= INT32_MAX && rowBytes <= buffer.stride &&
           rows * buffer.stride <= buffer.bytes.size();
}

/// Fills both halves of `planes` from one exposure; false when `source` is too small for that.
bool readExposure(const Buffer& source, bool packed, const Channel& channel,
                  zv::Plane<uint16_t> planes)
{
    // The smaller of request and output wins, so a larger frame is cropped instead of written past
    // the plane. The height is halved because both phases share one plane of rows.
    const int width = std::min(channel.size.width, planes.width);
    const int height = std::min(channel.size.height, planes.height / 2);
    const auto phases = focus::phasePlanes(planes, width, height, channel.reversed);

    // A packed source yields both phases from `height` rows; the separate layout needs twice as
    // many rows, of 16-bit samples.
    if (packed && holdsRows(source, height, focus::raw10Bytes(width))) {
        focus::unpackRaw10(source.bytes.data(), static_cast<int>(source.stride), phases.first,
                           phases.second);
    } else if (!packed && holdsRows(source, 2 * height, width * sizeof(uint16_t))) {
        focus::copySeparatePlanes(source.bytes.data(), source.stride, phases);
    } else {
        return false;
    }
    // What earlier frames left in the padding must not count as saturated.
    for (int y = 0; y < planes.height; ++y) {
        std::ranges::fill(planes.row(y).subspan(width), 0);
    }
    return true;
}

// The normal exposure goes straight into the output port and the short one into a temporary image,
// to be merged over it. `saturated` is set only on success, but the output may already be
// overwritten when the short exposure is refused.
Failure unpackChannel(const wire::UnpackRequest& request, const Channel& channel,
                      const Ports& ports, uint32_t& saturated)
{
    const PD_RAW_PIXEL_FORMAT format = request.geometry.format;
    const bool packed = format == PD_RAW_FMT_RAW10 || format == PD_RAW_FMT_RAW10_TWO_DIR;
    const Buffer& output = ports[channel.outputPort];
    // Two rows are the least that give each phase one, and a stride of at least one sample keeps
    // the plane's width above 0.
    if (channel.size.width < 1 || channel.size.height < 1 || output.height < 2 ||
        !holdsRows(output, output.height, sizeof(uint16_t))) {
        return error(wire::ErrorCode::BadFormat, format, channel.outputPort);
    }
    // The plane is as wide as the stride, padding included: 4096 bytes give 2048 columns.
    const zv::Plane<uint16_t> planes{reinterpret_cast<uint16_t*>(output.bytes.data()),
                                     static_cast<int>(output.stride / sizeof(uint16_t)),
                                     static_cast<int>(output.height)};
    if (!readExposure(ports[channel.normalPort], packed, channel, planes)) {
        return error(wire::ErrorCode::BadFormat, format, channel.normalPort);
    }
    // An empty short port means a single exposure, so clipping is counted on the normal samples
    // alone.
    if (ports[channel.shortPort].bytes.empty()) {
        saturated = focus::countClipped(planes, request.saturationLevel);
        return std::nullopt;
    }

    // Same dimensions as the output, so that both exposures line up value by value in the merge.
    Image<uint16_t> other(planes.width, planes.height);
    if (!readExposure(ports[channel.shortPort], packed, channel, other.plane())) {
        return error(wire::ErrorCode::BadFormat, format, channel.shortPort);
    }
    const focus::MergeRule rule{request.saturationLevel, request.mergeThreshold, true};
    saturated =
        focus::mergeExposures(other.values(), {planes.data, other.values().size()}, rule).count;
    return std::nullopt;
}

} // namespace

Failure unpackFrame(const Ports& ports)
{
    const auto request = wire::load<wire::UnpackRequest>(ports[wire::kPortSettings].bytes);
    const wire::Geometry& geometry = request.geometry;
    if (geometry.format != PD_RAW_FMT_RAW10 && geometry.format != PD_RAW_FMT_RAW10_TWO_DIR &&
        geometry.format != PD_RAW_FMT_PLANES && geometry.format != PD_RAW_FMT_PLANES_TWO_DIR) {
        return error(wire::ErrorCode::BadFormat, geometry.format, wire::kPortSettings);
    }
    const auto orientation = static_cast<ePDWIN_ORIENTATION_T>(request.orientation);
    // Mirroring reverses only the left/right channel, flipping only the top/bottom one.
    const Channel leftRight{geometry.lr, wire::kPortUnpackedLR, wire::kPortNormalLR,
                            wire::kPortShortLR, zv::mirrors(orientation)};
    const Channel topBottom{geometry.tb, wire::kPortUnpackedTB, wire::kPortNormalTB,
                            wire::kPortShortTB, zv::flips(orientation)};

    // The counts start at 0, so a format with one direction reports 0 for top/bottom.
    wire::UnpackResult result{kProgramVersion, 0, 0};
    Failure failure = unpackChannel(request, leftRight, ports, result.saturatedLR);
    if (!failure && wire::directionCount(geometry.format) == 2) {
        failure = unpackChannel(request, topBottom, ports, result.saturatedTB);
    }
    // After a failure in either direction the result port stays unwritten and the first error is
    // returned.
    if (!failure) {
        wire::store(ports[wire::kPortResult].bytes, 0, result);
    }
    return failure;
}

} // namespace host::vpu
