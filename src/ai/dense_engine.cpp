/*
 * Adapts dual-pixel sensor modes to the shared AI engine: it picks the left/right channel out of a
 * mode's format list, describes the models from it, and hands the extraction that channel's two
 * planes. The chosen format is kept in mVcFormats, which the plane lookup reads again for each
 * frame, so configuration has to come first. Slopes and lens targets come from the classic
 * engine's calibration. The methods at the end only forward to the engine template, where the
 * sequence of a frame is run.
 */
#include "ai/dense_engine.h"

#include "ai/engine_impl.h"
#include "common/numeric.h"
#include "focus/raw10.h"

#include <algorithm>
#include <ranges>

// Generates the template's members for this pair of bases here, where engine_impl.h supplies their
// definitions.
template class ai::Engine<NS3A::AIAfAssistAlgoDense, NS3A::VPUDualAfAssist>;

namespace NS3A {
namespace {

constexpr int kAiLeftRightOffsets = 3;
constexpr int kPdStream = 1;
constexpr int kPlanesStart = 0; ///< pixels of the crop, on either axis
constexpr size_t kLongestLine = 1023;

std::span<const DUAL_PD_FORMAT_T> formatsOf(const PD_CONFIG_T& config)
{
    // A null list gives an empty span whatever the count says. A negative count is clamped before
    // the cast, which would otherwise turn it into a huge size.
    const auto* first = zv::listEntries<const DUAL_PD_FORMAT_T>(config.pVcInfo);
    return {first, first ? static_cast<size_t>(std::max(config.i4VcNum, 0)) : 0};
}

bool isLeftRight(const DUAL_PD_FORMAT_T& format)
{
    // Only bits 4 to 7 decide, and the low four carry the footprint: 0x01 is left/right with
    // footprint 1, while 0x11 is not left/right.
    return (format.data_type & 0xF0) == 0;
}

int footprintOf(const DUAL_PD_FORMAT_T& format)
{
    return format.data_type & 0xF;
}

int sourceWidth(const DUAL_PD_FORMAT_T& format)
{
    return focus::raw10Pairs(format.width);
}

/// Of both planes together.
int sourceHeight(const DUAL_PD_FORMAT_T& format)
{
    // Doubled in 64 bits, so an extreme height saturates instead of overflowing int. A plane
    // height of 756 gives 1512.
    return zv::saturate(int64_t{format.height} * 2);
}

/// True when the buffer has the channel's rows, each followed by the padding of its stride.
bool holdsPaddedRows(const ImgBuf& buffer, const DUAL_PD_FORMAT_T& format)
{
    const int pitch = focus::raw10Pairs(format.stride);
    // The pitch must exceed the width, since rows without padding can be used in place.
    // std::cmp_equal compares signed with unsigned by value, so a negative pitch cannot match a
    // buffer's width.
    return buffer.va && pitch > sourceWidth(format) && std::cmp_equal(buffer.w, pitch) &&
           std::cmp_equal(buffer.h, sourceHeight(format));
}

/// Copies the first `width` samples of every row, leaving no gap between them.
void copyRows(const ImgBuf& buffer, int width, std::vector<uint16_t>& samples)
{
    // clear keeps the capacity, so later frames of the same layout reuse the allocation. Pointers
    // into the previous copy no longer refer to valid samples after this.
    samples.clear();
    for (size_t y = 0; y < buffer.h; ++y) {
        const uint16_t* row = buffer.as<uint16_t>() + y * buffer.w;
        samples.insert(samples.end(), row, row + width);
    }
}

std::string listBuffers(std::span<const focus::SlotPair> directions)
{
    std::string text;
    int index = 0;
    for (const focus::SlotPair& pair : directions) {
        // Direction d gets the indices 2d for the filling slot and 2d + 1 for the handled one.
        for (const focus::Slot* slot : {&pair.filling, &pair.handled}) {
            text += zv::format("(%d,%p)", index++, ai::addressOf(*slot));
        }
    }
    return text;
}

} // namespace

IAfAssist* AIAfAssistAlgoDense::getInstance(int sensorDev)
{
    return instanceOf(sensorDev);
}

AIAfAssistAlgoDense::AIAfAssistAlgoDense(ext_ESensorDev_T sensorDev) : Engine(sensorDev) {}

AIAfAssistAlgoDense::~AIAfAssistAlgoDense()
{
    // The worker must end while this object is still whole: inference calls the virtual getSlope
    // and disparityToDAC, and once this body returns the overrides and the members of this class
    // are gone.
    stopWorker();
}

void AIAfAssistAlgoDense::logLayout(const PD_CONFIG_T& config)
{
    if (m_aiLog.level() < 2) {
        return;
    }
    const zv::TraceSection trace("showFmt");
    std::string text = "vc info : (idx/stride/width/height/bits/binning_factor_x/binning_factor_y/"
                       "format/exp_lvl/data_type/vc_idx) : ";
    const std::span formats = formatsOf(config);
    // Stops adding entries once the line is long enough; the last one may overshoot and is cut by
    // substr below.
    for (size_t i = 0; i < formats.size() && text.size() < kLongestLine; ++i) {
        const DUAL_PD_FORMAT_T& f = formats[i];
        text += zv::format("(%zu/%d/%d/%d/%d/%d/%d/%d/%d/0x%x/0x%x)", i, f.stride, f.width,
                           f.height, f.bits, f.binning_factor_x, f.binning_factor_y, f.format,
                           f.exp_lvl, f.data_type, f.vc_idx);
    }
    LOGD(m_aiLog, "%s", text.substr(0, kLongestLine).c_str());
}

bool AIAfAssistAlgoDense::findChannel(const PD_CONFIG_T& config)
{
    // Entries are appended, so mVcFormats must be empty on entry, which forgetLayout ensures;
    // otherwise a second configuration would count the old channel too. The limit applies to the
    // list before filtering, so a left/right entry beyond kMaxFormats is not seen.
    std::ranges::copy_if(formatsOf(config) | std::views::take(dual::kMaxFormats),
                         std::back_inserter(mVcFormats), isLeftRight);
    if (mVcFormats.size() != 1) {
        LOGE_IN(m_aiLog, "setPDBlockInfo",
                "data buffer footprint information is not correct : using two tolrx I/F for LR "
                "data");
        return false;
    }
    return true;
}

/// The windows and a channel's PD planes both begin at the crop's first pixel. The crop's offset in
/// the full raw image is the lens formula's to add.
bool AIAfAssistAlgoDense::configureModels(const PD_CONFIG_T& config)
{
    // front() needs a non-empty list, so this may run only after findChannel has returned true.
    const DUAL_PD_FORMAT_T& format = mVcFormats.front();
    // The source height covers both planes, one above the other, while the raw size is that of the
    // crop. The last argument is true only for footprint 1, as with data_type 0x01.
    return initModel(mPDOrientation, config.i4RawWidth, config.i4RawHeight, sourceWidth(format),
                     sourceHeight(format), kPlanesStart, kPlanesStart, format.binning_factor_x,
                     format.binning_factor_y, footprintOf(format) == kPdStream);
}

bool AIAfAssistAlgoDense::getPDRawInTwoPlane(PD_EXTRACT_INPUT_T* in, unsigned short** left,
                                             unsigned short** right,
                                             eDISPARITY_DIRECTION_T direction)
{
    *left = *right = nullptr;
    // Has to pass before anything else, because the direction then indexes the staging slots and
    // the frame number is read through `in`.
    if (!isPlaneQuery(in, direction, eDISPARITY_DIRECTION_TB)) {
        return false;
    }
    const focus::SlotPair& slots = m_staging.slots[direction];
    ImgBuf* staged = stagedBuffer(slots, 2 * static_cast<int>(direction), in->u4FrameNum);
    if (!staged) {
        // The buffers are listed only when the filling slot has none and the level is at least 3;
        // the query fails either way.
        LOGD_IF(!slots.filling.buffer && m_aiLog.level() >= 3, m_aiLog,
                "%s no filtered pd raw image : %s", __func__, listBuffers(m_staging.slots).c_str());
        return false;
    }

    LOGV_AT(3, m_aiLog, "%s dir:%d ptr:%p", __func__, direction, static_cast<void*>(staged));
    // Without a channel a blank format stands in, as front() on an empty vector is undefined. Its
    // height of 0 then reaches secondPlane.
    const DUAL_PD_FORMAT_T format = mVcFormats.empty() ? DUAL_PD_FORMAT_T{} : mVcFormats.front();
    const int w = sourceWidth(format);
    const int h = sourceHeight(format);
    if (direction == eDISPARITY_DIRECTION_LR && w > 0 && holdsPaddedRows(*staged, format)) {
        // The copy closes the gaps, so the second plane starts at exactly half the samples. With 4
        // samples per row and 3 rows per plane, 6 rows give 24 samples and the right plane begins
        // at 12. These pointers last until the next copy or forgetLayout; in the other branch they
        // point into the staged buffer itself.
        copyRows(*staged, w, m_unpadded);
        *left = m_unpadded.data();
        *right = *left + m_unpadded.size() / 2;
    } else {
        *left = staged->as<uint16_t>();
        *right = ai::secondPlane(*staged, w, h);
    }
    LOGV_AT(3, m_aiLog,
            "%s dir:%d footprint:%d vd:%d va:%p/%p/%p w:%zu(%d) h:%zu(%d) c:%zu size_in_byte:%zu",
            __func__, direction, footprintOf(format), staged->is_valid(), staged->va,
            static_cast<void*>(*left), static_cast<void*>(*right), staged->w, w, staged->h, h,
            staged->chPerPixel, staged->size);
    return *left && *right;
}

float AIAfAssistAlgoDense::getSlope(PD_AREA_T roi)
{
    // Scales the slope from the calibration's raw width to that of the current mode. A calibration
    // 4000 wide and a mode 2000 wide give 2, so a slope of 0.5 becomes 1.0. The lower bound of 1
    // keeps a smaller or zero quotient from wiping out the slope.
    const int binning = zv::divide(m_calibration.layout.i4RawWidth, m_layout.i4RawWidth);
    return interpSlope(roi, eDISPARITY_DIRECTION_LR) * static_cast<float>(std::max(binning, 1));
}

float AIAfAssistAlgoDense::disparityToDAC(PD_AREA_T roi, float slope, float disparity, int lens,
                                          eDISPARITY_DIRECTION_T direction)
{
    // The direction, like the slope, goes only into the log line; the target depends on the
    // window, the disparity and the lens position.
    const float target = calFocusLensPosFP(roi, disparity, lens, kAiLeftRightOffsets);
    LOGV_AT(3, m_aiLog,
            "roi:(%d,%d,%d,%d,%d) slope:%.3f disparity:%f disparity_direction:%d "
            "current_lens_position:%d target_lens_position:%.3f",
            roi.i4X, roi.i4Y, roi.i4W, roi.i4H, roi.i4Type, slope, disparity, direction, lens,
            target);
    return target;
}

// What the two AI engines share

void AIAfAssistAlgoDense::destroyInstance()
{
    releaseLayers();
}

int AIAfAssistAlgoDense::initAfAssist(PD_INIT_T& init, PD_CONFIG_T* config)
{
    return initLayers(init, config);
}

int AIAfAssistAlgoDense::setPDOrientation(ePDWIN_ORIENTATION_T orientation)
{
    return orientLayers(orientation);
}

int AIAfAssistAlgoDense::setPDBlockInfo(PD_CONFIG_T& config, AF_ASSIST_CAPACITY_T* capacity)
{
    return configureLayers(config, capacity);
}

int AIAfAssistAlgoDense::extractAFS(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin)
{
    return extractOneForAi(in, data, pdWin);
}

int AIAfAssistAlgoDense::handleAFS(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out)
{
    // Takes the direct route for one window, whereas the keyed array form below goes through
    // handleFrame.
    return handleAtOnce(in, out);
}

int AIAfAssistAlgoDense::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in,
                                       ai::ByKey<PD_EXTRACT_DATA_T>& data, void** pdWin)
{
    // The keyed form runs the engine's whole frame step; the overload with plain pointer arrays
    // further down calls extractForAi instead.
    return extractFrame(n, in, data, pdWin);
}

int AIAfAssistAlgoDense::handleAllAFS(int n, ai::ByKey<AF_ASSIST_INPUT_T>& in,
                                      ai::ByKey<AF_ASSIST_OUTPUT_T>& out, AF_ASSIST_MD_OUTPUT_T* md)
{
    return handleFrame(n, in, out, md);
}

int AIAfAssistAlgoDense::updatePDParam(PD_NVRAM_T& nvram)
{
    return updateLayers(nvram);
}

int AIAfAssistAlgoDense::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                                       void** pdWin)
{
    return extractForAi(n, in, data, pdWin);
}

PD_AREA_T AIAfAssistAlgoDense::getCVROISetting(PD_AREA_T& window)
{
    return blockOfWindow(window);
}

} // namespace NS3A
