// The rig's frames: their buffers, their content and their way through the engine.
#include "fuzz/rig.h"

#include "common/numeric.h"
#include "dual/host_buffer.h"
#include "dual/state.h"
#include "host/control.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace fuzz {
namespace {

/// Larger frames show nothing new, and take long.
constexpr double kMaxBufferBytes = 4 << 20;

// Samples outside the packed formats take two bytes each.
constexpr int kSampleBytes = sizeof(uint16_t);
constexpr int kGroupBytes = 5;

// Sizes are doubles, since a product of words may not fit an integer.

double sparsePdBytes(const PD_CONFIG_T& layout)
{
    // The leading 2.0 carries the products over to doubles, but the quotients in parentheses are
    // integer ones, so neither density may be zero. With 20 by 15 blocks, pitches of 32 and
    // densities of 8, this is 2 * 2 * (20 * 4) * (15 * 4) = 19200 bytes.
    return 2.0 * kSampleBytes * layout.i4BlockNumX * (layout.i4PitchX / layout.i4DensityX) *
           layout.i4BlockNumY * (layout.i4PitchY / layout.i4DensityY);
}

double rawBytes(const PD_CONFIG_T& layout)
{
    // Only packed frames heed i4RawStride. Otherwise a row is its pixels without padding: 640 of
    // them take 1280 bytes.
    const double row = layout.i4RawPacked ? layout.i4RawStride : kSampleBytes * layout.i4RawWidth;
    return row * layout.i4RawHeight;
}

double dualPdBytes(const PD_CONFIG_T& layout, const DUAL_PD_FORMAT_T& format)
{
    // In the pair-per-group format the width decides and the stride is ignored: a raw width of 640
    // with a binning factor of 8 gives 80 groups, or 400 bytes a row. The planar format doubles
    // the total for its second plane.
    const double row = format.format == dual::kPairPerGroup
                           ? kGroupBytes * (layout.i4RawWidth / format.binning_factor_x)
                           : format.stride;
    return row * format.height * (format.format == dual::kPlanar ? 2 : 1);
}

// The stride of one channel buffer, which may differ from that of the PD data. With separate
// planes, each group of five bytes becomes two samples a plane: a stride of 800 gives 1600 / 5 * 2
// = 640 bytes. Twice a large stride may not fit 32 bits, hence the 64-bit product and the
// saturation.
int32_t channelStride(const DUAL_PD_FORMAT_T& format)
{
    return dual::hasSeparatePlanes(format.data_type)
               ? zv::saturate(int64_t{2} * format.stride / kGroupBytes * kSampleBytes)
               : format.stride;
}

// Noise, Black and White never get here, since expose() renders only the pictures before Noise.
// The default is therefore the plain wall.
host::Scene sceneOf(Picture picture)
{
    constexpr int kFar = 440;
    constexpr int kNear = 600;

    switch (picture) {
    case Picture::TwoDepths:
        return host::twoDepths(kFar, kNear, host::centre(0.3F));
    case Picture::Highlight:
        return host::withHighlight(host::wall(kFar), host::centre(0.3F));
    case Picture::Flat:
        return host::wall(kFar, host::Texture::Flat);
    case Picture::Lines:
        return host::wall(kNear, host::Texture::HorizontalLines);
    default:
        return host::wall(kNear);
    }
}

/// `rendered` is repeated or cut where a changed layout has given `buffer` another size.
void fill(const host::Buffer& buffer, const host::Buffer& rendered, Picture picture)
{
    const std::span bytes(buffer.data(), buffer.size());
    if (picture == Picture::Noise) {
        // Seeded with the size alone, so a buffer of the same size gets the same noise on each run
        // and a finding can be repeated.
        std::ranges::generate(buffer.samples(), std::minstd_rand(bytes.size()));
    } else if (picture == Picture::Black || picture == Picture::White || rendered.size() == 0) {
        // An empty rendering counts as black. It must not reach the loop below, whose step would
        // be zero and which would never end.
        std::ranges::fill(bytes, picture == Picture::White ? 0xFF : 0);
    } else {
        // A buffer of 1000 bytes and a rendering of 400 give copies at 0, 400 and 800, the last
        // cut to 200 bytes.
        for (size_t at = 0; at < bytes.size(); at += rendered.size()) {
            std::memcpy(&bytes[at], rendered.data(), std::min(rendered.size(), bytes.size() - at));
        }
    }
}

// Gives the address of each record, or of the member that `part` names. The pointers hold only
// while `records` is not resized. records[0] stands in an unevaluated operand, so an empty vector
// is fine.
template <class Record, class Part = std::identity>
auto pointersTo(std::vector<Record>& records, Part part = {})
{
    std::vector<decltype(&std::invoke(part, records[0]))> pointers(records.size());
    std::ranges::transform(records, pointers.begin(),
                           [part](Record& record) { return &std::invoke(part, record); });
    return pointers;
}

// Owns the pointer arrays that the maps of mapOf() refer to.
template <class Record>
using Arrays = std::map<eAF_ASSIST_TYPE_T, std::vector<Record*>>;

// The map has the form the engine takes: the exposure is packed into the key above bit 11, so key
// 1 with exposure 2 becomes 1 | 2 << 12 = 8193. The values point into `arrays`, which must outlive
// the map and stay unchanged meanwhile.
template <class Record>
auto mapOf(Arrays<Record>& arrays, eAF_ASSIST_EXPOSURE_T exposure)
{
    constexpr int kExposureShift = 12;

    std::map<eAF_ASSIST_TYPE_T, Record**> map;
    for (auto& [key, array] : arrays) {
        map[static_cast<eAF_ASSIST_TYPE_T>(key | exposure << kExposureShift)] = array.data();
    }
    return map;
}

} // namespace

// Gives the frame buffers of exactly the size that the accepted layout implies, so that a step
// beyond them is noticed. Reads m_formats and m_dual, which announceMode() has settled before.
void Rig::allocateFrame(const PD_CONFIG_T& layout)
{
    bool affordable = true;
    const auto allocate = [&](double bytes) {
        // The limit holds for each buffer, not for their sum. Once one exceeds it, `affordable`
        // stays false, and the later ones are not allocated either. A size of zero or less gives
        // an empty buffer but does not give up the frame.
        affordable &= bytes <= kMaxBufferBytes;
        return affordable && bytes > 0
                   ? host::Buffer(static_cast<size_t>(bytes), m_sensor->readout().shared)
                   : host::Buffer();
    };

    host::Frame& frame = m_frame.emplace();
    frame.pd = allocate(m_dual ? dualPdBytes(layout, m_formats[0]) : sparsePdBytes(layout));
    if (!m_dual && setup.sparseMode.source != host::SparseSource::PdBuffer) {
        frame.raw = allocate(rawBytes(layout));
    }
    if (m_dual && setup.dualMode.source != host::DualSource::HostBuffer) {
        // announceMode() has cut i4VcNum to the number of formats, so the range below stays within
        // m_formats.
        std::vector<int32_t> strides(layout.i4VcNum);
        std::transform(m_formats.begin(), m_formats.begin() + layout.i4VcNum, strides.begin(),
                       channelStride);
        // Must come before the buffers are sized: the engine is told these strides through the
        // quads, and each buffer has to match the stride announced for it.
        setup.channelStrides.applyTo(std::as_writable_bytes(std::span(strides)));
        frame.quads.resize(strides.size());
        for (size_t i = 0; i < strides.size(); ++i) {
            const double planes = dual::hasSeparatePlanes(m_formats[i].data_type) ? 2 : 1;
            // The reference is used up before the next emplace_back, which may move the elements.
            const host::Buffer& buffer =
                frame.channels.emplace_back(allocate(planes * strides[i] * m_formats[i].height));
            frame.quads[i] = {0, strides[i], buffer.data(), buffer.fd(), 0};
        }
    }
    // Without a frame, shoot() returns before it calls for extraction.
    if (!affordable) {
        m_frame.reset();
    }
}

// Fills the buffers of m_frame anew for the next take. m_frame must hold a frame.
void Rig::expose()
{
    ++take.shot.take;
    // Relies on the order of Picture: those before Noise need a rendered scene, the others are
    // made by fill() alone. A new scene belongs before Noise.
    if (take.picture < Picture::Noise) {
        m_sensor->expose(sceneOf(take.picture), take.shot, m_rendered);
    }
    m_frame->shot = take.shot;
    fill(m_frame->raw, m_rendered.raw, take.picture);
    fill(m_frame->pd, m_rendered.pd, take.picture);
    for (size_t i = 0; i < m_frame->channels.size(); ++i) {
        // A changed layout may have more channels than the sensor rendered. Those get the PD data
        // instead.
        const bool rendered = i < m_rendered.channels.size();
        fill(m_frame->channels[i], rendered ? m_rendered.channels[i] : m_rendered.pd, take.picture);
    }
}

// The windows of the next request: a fixed set cut or extended to windowCount, then patched.
std::vector<PD_AREA_T> Rig::windows() const
{
    const std::array usual{m_sensor->window(host::centre(0.5F)),
                           m_sensor->window({0.1F, 0.1F, 0.4F, 0.4F}, eAF_ROI_TYPE_FACE),
                           m_sensor->window({0.7F, 0.6F, 1, 1}, eAF_ROI_TYPE_DETAIL),
                           m_sensor->window(host::centre(1)),
                           m_sensor->window(host::centre(0.7F), eAF_ROI_TYPE_MULTI_DEPTH)};

    std::vector<PD_AREA_T> windows(usual.begin(), usual.end());
    // A count of 2 keeps the centre and the face window; a count of 7 gives all five and two more
    // copies of the face window. The patch follows, so that it can reach the copies too.
    windows.resize(take.windowCount, usual[1]);
    take.windows.applyTo(std::as_writable_bytes(std::span(windows)));
    return windows;
}

void Rig::shoot()
{
    // A script may have done these steps itself, in which case they are not repeated here.
    if (!m_initialised) {
        initialise();
    }
    if (!m_sensor) {
        announceMode();
    }
    if (!m_frame) {
        return;
    }
    expose();
    host::Request request(*m_frame, ++take.frameNumber, windows(), take.keys);
    for (PD_EXTRACT_INPUT_T& input : request.extractInputs) {
        // Both the pointer and the descriptor go, so that neither way to the buffer remains.
        if (take.withholdsPdBuffer) {
            input.pPDBuf = nullptr;
            input.i4PDBufFd = -1;
        }
        if (take.withholdsChannels) {
            input.pQuadInput = nullptr;
        }
    }
    extract(request);
    handle(request); // also after a refusal: those windows have no planes
    host::takeLog();
}

// Runs extraction in the form that `take` asks for. The results are written into the sExtract
// parts of request.handleInputs, where handle() then finds them.
void Rig::extract(host::Request& request)
{
    const auto n = static_cast<int>(take.windowCount);
    const bool givesBlocks = !take.blocks.empty();
    std::vector<PD_AREA_T> blocks(n);
    std::vector<void*> pdWin(n);
    for (int i = 0; givesBlocks && i < n; ++i) {
        // A copy, so that the question leaves the request's own input as it was.
        PD_EXTRACT_INPUT_T input = request.extractInputs[i];
        engine().getWinParam(input, blocks[i]);
        pdWin[i] = &blocks[i];
    }
    // Without a patch this changes nothing, and the entries of pdWin stay null, which is also what
    // the single form then passes.
    take.blocks.applyTo(std::as_writable_bytes(std::span(blocks)));

    std::vector in = pointersTo(request.extractInputs);
    Arrays<PD_EXTRACT_DATA_T> data;
    for (auto& [key, inputs] : request.handleInputs) {
        data[key] = pointersTo(inputs, &AF_ASSIST_INPUT_T::sExtract);
    }
    auto map = mapOf(data, take.shot.exposure);
    // The record array of the lowest key. There must be at least one key. The array and single
    // forms fill only this one, while the map form offers them all.
    PD_EXTRACT_DATA_T** first = map.begin()->second;

    if (take.extraction == Form::Map) {
        engine().extractAllAFS(n, in.data(), map, givesBlocks ? pdWin.data() : nullptr);
    } else if (take.extraction == Form::Array) {
        engine().extractAllAFS(n, in.data(), first, givesBlocks ? pdWin.data() : nullptr);
    } else {
        for (int i = 0; i < n; ++i) {
            engine().extractAFS(*in[i], *first[i], pdWin[i]);
        }
    }
}

// Passes the extracted windows on to the engine, one output for each window and key. It needs the
// same request that extract() has filled.
void Rig::handle(host::Request& request)
{
    const auto n = static_cast<int>(take.windowCount);
    std::map<eAF_ASSIST_TYPE_T, std::vector<AF_ASSIST_OUTPUT_T>> outputs;
    Arrays<AF_ASSIST_INPUT_T> in;
    Arrays<AF_ASSIST_OUTPUT_T> out;
    for (auto& [key, inputs] : request.handleInputs) {
        for (AF_ASSIST_INPUT_T& input : inputs) {
            // Word 0 of this patch is i4CurLensPos, and the fields before it are out of its reach.
            take.lens.applyTo(std::as_writable_bytes(std::span(&input, 1))
                                  .subspan(offsetof(AF_ASSIST_INPUT_T, i4CurLensPos)));
        }
        // Sized before the pointers are taken. Later keys do not disturb them, since a std::map
        // leaves its elements in place.
        outputs[key].resize(n);
        in[key] = pointersTo(inputs);
        out[key] = pointersTo(outputs[key]);
    }
    auto inMap = mapOf(in, take.shot.exposure);
    auto outMap = mapOf(out, take.shot.exposure);
    AF_ASSIST_INPUT_T** firstIn = inMap.begin()->second;
    AF_ASSIST_OUTPUT_T** firstOut = outMap.begin()->second;
    AF_ASSIST_MD_OUTPUT_T report{};
    // In the single form all windows share this one report.
    AF_ASSIST_MD_OUTPUT_T* md = take.wantsDepth ? &report : nullptr;

    if (take.handling == Form::Map) {
        engine().handleAllAFS(n, inMap, outMap, md);
    } else if (take.handling == Form::Array) {
        engine().handleAllAFS(n, firstIn, firstOut, md);
    } else {
        for (int i = 0; i < n; ++i) {
            engine().handleAFS(*firstIn[i], *firstOut[i], md);
        }
    }
}

} // namespace fuzz
