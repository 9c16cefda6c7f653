// The dual-pixel sensor: both halves of every sample, in a virtual channel per direction and
// exposure.
#include "host/camera/families.h"

#include <algorithm>

namespace host {
namespace {

// Layouts of the host's PD buffer. The others, 2 and 3, are packed as a RAW10 channel.
constexpr int kInterleaved16 = 0;
constexpr int kPlanar16 = 1;
constexpr int kOnePairPerGroup = 4;

// Bits of a format's data type.
constexpr int kTopBottomData = 0x010;
// Combined with the direction bit, a top/bottom channel of 16-bit planes has the type 0x111.
constexpr int kPlanes16Data = 0x101;

/// Four samples of RAW10 take five bytes.
constexpr size_t kGroupBytes = 5;

/// The two halves of one direction, in the order in which they are sent.
struct Planes {
    // Both planes are stored row after row without padding, `width` samples to a row.
    const uint16_t* first;
    const uint16_t* second;
    size_t width;
    size_t height;
};

// The upper eight bits of each sample get a byte of their own, and the lowest two share the fifth
// byte, with a's at the bottom. A sample of 513 in a gives 128 in the first byte and 1 in the
// last.
void packGroup(uint8_t* group, int a, int b, int c, int d)
{
    group[0] = static_cast<uint8_t>(a >> 2);
    group[1] = static_cast<uint8_t>(b >> 2);
    group[2] = static_cast<uint8_t>(c >> 2);
    group[3] = static_cast<uint8_t>(d >> 2);
    group[4] = static_cast<uint8_t>((a & 3) | (b & 3) << 2 | (c & 3) << 4 | (d & 3) << 6);
}

/// Packs one or two pairs into each group.
void writeRaw10(const Planes& planes, size_t pairsPerGroup, uint8_t* out, size_t stride)
{
    for (size_t y = 0; y < planes.height; ++y) {
        const uint16_t* first = planes.first + y * planes.width;
        const uint16_t* second = planes.second + y * planes.width;
        uint8_t* group = out + y * stride;
        for (size_t x = 0; x < planes.width; x += pairsPerGroup, group += kGroupBytes) {
            // False for the last group of an odd width and whenever a group holds one pair; the
            // other two samples are then zero, and nothing is read past the row. A width of 5
            // makes groups at x = 0, 2 and 4, the last with a single pair.
            const bool full = pairsPerGroup == 2 && x + 1 < planes.width;
            packGroup(group, first[x], second[x], full ? first[x + 1] : 0,
                      full ? second[x + 1] : 0);
        }
    }
}

void writePlanar(const Planes& planes, int shift, uint8_t* out, size_t stride)
{
    // `out` is not reset between the planes, so the second starts height * stride bytes after the
    // first and the buffer must hold twice that. Rows are written as 16-bit words, so the stride
    // has to be even.
    for (const uint16_t* plane : {planes.first, planes.second}) {
        for (size_t y = 0; y < planes.height; ++y, plane += planes.width, out += stride) {
            std::transform(plane, plane + planes.width, reinterpret_cast<uint16_t*>(out),
                           [shift](uint16_t sample) { return sample << shift; });
        }
    }
}

void writeInterleaved(const Planes& planes, int shift, uint8_t* out, size_t stride)
{
    for (size_t y = 0; y < planes.height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(out + y * stride);
        for (size_t x = 0; x < planes.width; ++x) {
            // A pair takes four bytes, first half then second, so a row needs at least 4 * width
            // bytes.
            row[2 * x] = static_cast<uint16_t>(planes.first[y * planes.width + x] << shift);
            row[2 * x + 1] = static_cast<uint16_t>(planes.second[y * planes.width + x] << shift);
        }
    }
}

// Two pairs share a group and an odd one takes a whole group: 5 pairs need 3 groups, or 15 bytes.
int raw10Bytes(int pairs)
{
    return (pairs + 1) / 2 * static_cast<int>(kGroupBytes);
}

// Bytes from one row of the host buffer to the next. For planar data this is a row of one plane,
// which is why allocate() doubles the size. With one pair per group the mode's padding is not
// added.
int hostStride(const DualMode& mode, int pairs)
{
    switch (mode.hostFormat) {
    case kInterleaved16:
        return 4 * pairs + mode.rowPadding;
    case kPlanar16:
        return 2 * pairs + mode.rowPadding;
    case kOnePairPerGroup:
        return static_cast<int>(kGroupBytes) * pairs;
    default:
        return raw10Bytes(pairs) + mode.rowPadding;
    }
}

std::vector<float> sampleCentres(int count, int spacing)
{
    std::vector<float> centres;
    centres.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Centres in units of the raw image: a spacing of 2 gives 1, 3, 5 and so on.
        centres.push_back((static_cast<float>(i) + 0.5F) * static_cast<float>(spacing));
    }
    return centres;
}

// Holds what follows from the mode and does not change after construction; the buffers live in the
// Frame passed to expose(). layout() hands out the address of m_formats, so the sensor must stay
// alive as long as that layout is in use.
class DualSensor final : public Sensor {
public:
    explicit DualSensor(const DualMode& mode);

    ePD_SENSOR_TYPE_T type() const override { return ePD_SENSOR_DUAL; }
    const Readout& readout() const override { return m_mode; }
    PD_INIT_T initRecord(const PD_ALGO_TUNING_T& tuning) const override;
    PD_CONFIG_T layout() const override;
    void expose(const Scene& scene, const Shot& shot, Frame& frame) const override;

private:
    void allocate(Frame& frame) const;
    void writeHostBuffer(const Planes& planes, const Buffer& buffer) const;
    void writeChannel(const Planes& planes, const QUAD_PD_INPUT_T& channel) const;

    DualMode m_mode;
    Point m_plane;             ///< the PD plane's size, in samples
    std::vector<View> m_views; ///< in the order of Half
    std::vector<DUAL_PD_FORMAT_T> m_formats;
};

DualSensor::DualSensor(const DualMode& mode) : m_mode(mode)
{
    const PD_CONFIG_T image = commonLayout(mode);
    // Whole division: raw pixels that do not fill a last PD sample are left out.
    m_plane = {image.i4RawWidth / mode.pdBinning, image.i4RawHeight / mode.pdBinning};
    // All four views are made even for one direction, so that expose() can index them by fixed
    // numbers: 0 and 1 for left and right, 2 and 3 for top and bottom.
    for (const Half half : {Half::Left, Half::Right, Half::Top, Half::Bottom}) {
        m_views.push_back(makeView(mode, half, mode.binning,
                                   sampleCentres(m_plane.x, mode.pdBinning),
                                   sampleCentres(m_plane.y, mode.pdBinning)));
    }

    const bool wide = mode.source == DualSource::Planes16;
    for (int channel = 0; channel < mode.exposures * mode.directions; ++channel) {
        // Directions alternate within each exposure. With two of each, channels 0 and 1 are
        // left/right and top/bottom of exposure 0, and channels 2 and 3 those of exposure 1. With
        // one direction the remainder is always 0, so no channel is top/bottom.
        const bool topBottom = channel % mode.directions == 1;
        m_formats.push_back(
            {.stride = hostStride(mode, m_plane.x),
             .width = raw10Bytes(m_plane.x),
             .height = m_plane.y,
             .bits = wide ? 16 : kSampleBits,
             .binning_factor_x = mode.pdBinning,
             .binning_factor_y = mode.pdBinning,
             .format = mode.hostFormat,
             .exp_lvl = channel / mode.directions,
             .data_type = (wide ? kPlanes16Data : 0) | (topBottom ? kTopBottomData : 0),
             .vc_idx = channel});
    }
}

PD_INIT_T DualSensor::initRecord(const PD_ALGO_TUNING_T& tuning) const
{
    return host::initRecord(calibrate(m_mode), tuning);
}

PD_CONFIG_T DualSensor::layout() const
{
    PD_CONFIG_T layout = commonLayout(m_mode);
    layout.i4VcNum = static_cast<int32_t>(m_formats.size());
    layout.pVcInfo = &m_formats;
    return layout;
}

void DualSensor::allocate(Frame& frame) const
{
    const auto stride = static_cast<size_t>(m_formats[0].stride);
    const auto rows = static_cast<size_t>(m_formats[0].height);
    // Planar data puts the second half's rows after the first's, hence twice the rows.
    frame.pd = Buffer(stride * rows * (m_mode.hostFormat == kPlanar16 ? 2 : 1), m_mode.shared);
    // With the host buffer as the only source, the frame has no channels or quads, and expose()
    // must not index them.
    if (m_mode.source == DualSource::HostBuffer) {
        return;
    }
    // A channel's rows are its own, whatever the layout of pPDBuf, whose rows the stride of the
    // formats gives.
    const bool wide = m_mode.source == DualSource::Planes16;
    // 16-bit planes take two bytes per sample, RAW10 five bytes per two pairs.
    const int row = wide ? 2 * m_plane.x : raw10Bytes(m_plane.x);
    const size_t rowBytes = static_cast<size_t>(row) + static_cast<size_t>(m_mode.rowPadding);
    // One buffer per format, so that channels, quads and m_formats share their indices.
    while (frame.channels.size() < m_formats.size()) {
        const Buffer& buffer =
            frame.channels.emplace_back(rowBytes * rows * (wide ? 2 : 1), m_mode.shared);
        frame.quads.push_back({0, static_cast<int32_t>(rowBytes), buffer.data(), buffer.fd(), 0});
    }
}

void DualSensor::writeHostBuffer(const Planes& planes, const Buffer& buffer) const
{
    // A 16-bit word holds the first format's bits; a RAW10 group holds 10 whatever they are.
    const auto stride = static_cast<size_t>(m_formats[0].stride);
    // Zero when the format holds just the sample bits. For 16-bit formats it moves the samples to
    // the top of the word.
    const int shift = m_formats[0].bits - kSampleBits;
    if (m_mode.hostFormat == kInterleaved16) {
        writeInterleaved(planes, shift, buffer.data(), stride);
    } else if (m_mode.hostFormat == kPlanar16) {
        writePlanar(planes, shift, buffer.data(), stride);
    } else {
        // Any host format that is not listed, such as 2 or 3, is packed with two pairs to a group.
        writeRaw10(planes, m_mode.hostFormat == kOnePairPerGroup ? 1 : 2, buffer.data(), stride);
    }
}

void DualSensor::writeChannel(const Planes& planes, const QUAD_PD_INPUT_T& channel) const
{
    auto* out = static_cast<uint8_t*>(channel.pVa);
    const auto stride = static_cast<size_t>(channel.i4Stride);
    if (m_mode.source == DualSource::Planes16) {
        // Channels of 16-bit planes always hold their samples at the top of the word.
        writePlanar(planes, 16 - kSampleBits, out, stride);
    } else {
        writeRaw10(planes, 2, out, stride);
    }
}

void DualSensor::expose(const Scene& scene, const Shot& shot, Frame& frame) const
{
    frame.shot = shot;
    // Buffers are made at a frame's first exposure and then written over, so a frame must not be
    // passed between sensors whose modes need other sizes.
    if (!frame.pd.data()) {
        allocate(frame);
    }
    const size_t width = m_views[0].columns.positions.size();
    const size_t height = m_views[0].rows.positions.size();
    // Shared by all channels: each one must be written out before the next is rendered.
    std::vector<uint16_t> leading(width * height);
    std::vector<uint16_t> trailing(width * height);
    for (size_t channel = 0; channel < m_formats.size(); ++channel) {
        const DUAL_PD_FORMAT_T& format = m_formats[channel];
        const bool topBottom = (format.data_type & kTopBottomData) != 0;
        // Level 0 exposes in full and any other level for the short time. The last field differs
        // between two exposures of one take and from take to take: take 3 gives 6 and 7.
        const Shutter shutter{shot.lens, format.exp_lvl == 0 ? 1 : kShortExposure,
                              2 * shot.take + static_cast<uint32_t>(format.exp_lvl)};
        render(scene, m_views[topBottom ? 2 : 0], shutter, leading.data(), width);
        render(scene, m_views[topBottom ? 3 : 1], shutter, trailing.data(), width);

        // The right (or bottom) half is sent first, unless the readout runs backwards on that axis.
        Planes planes{trailing.data(), leading.data(), width, height};
        // The host buffer receives channel 0 alone. It is written before the swap below, so its
        // halves keep the same order whichever way the readout runs.
        if (channel == 0) {
            writeHostBuffer(planes, frame.pd);
        }
        if (topBottom ? flips(m_mode) : mirrors(m_mode)) {
            // Exchanges the pointers only; the samples stay where they are.
            std::swap(planes.first, planes.second);
        }
        if (m_mode.source != DualSource::HostBuffer) {
            writeChannel(planes, frame.quads[channel]);
        }
    }
}

} // namespace

DualCalibration calibrate(const DualMode& mode)
{
    const Grid slopes = uniformGrid(8, 8, mode.slope);
    // The number of directions serves as the mode, so 1 writes left/right alone and 2 writes both.
    // topBottom is filled in either case, and writeStream() leaves it out for an odd mode. Fields
    // not named here keep their defaults.
    return {.mode = mode.directions,
            .leftRight = {gainRatios(mode, Half::Right), slopes},
            .topBottom = {gainRatios(mode, Half::Bottom), slopes},
            .rawWidth = mode.width,
            .rawHeight = mode.height};
}

std::unique_ptr<Sensor> makeDualSensor(const DualMode& mode)
{
    return std::make_unique<DualSensor>(mode);
}

} // namespace host
