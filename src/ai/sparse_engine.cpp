#include "ai/sparse_engine.h"

#include "ai/engine_impl.h"
#include "sparse/axis.h"

template class ai::Engine<NS3A::AIAfAssistAlgoSparse, NS3A::VPUAfAssist>;

namespace NS3A {
namespace {

constexpr int kAiOffsetSet = 2;

int sourceWidth(const PD_CONFIG_T& layout)
{
    return sparse::Axis::x(layout).planeSamples();
}

/// Of both planes together.
int sourceHeight(const PD_CONFIG_T& layout)
{
    return 2 * sparse::Axis::y(layout).planeSamples();
}

/// Where the PD data begins, in pixels of the crop, in which windows are given. The layout's PD
/// offset counts in pixels of the full raw image.
int firstSample(const sparse::Axis& axis)
{
    return zv::saturate(int64_t{axis.offset} - axis.cropStart);
}

} // namespace

IAfAssist* AIAfAssistAlgoSparse::getInstance(int sensorDev)
{
    return instanceOf(sensorDev);
}

AIAfAssistAlgoSparse::AIAfAssistAlgoSparse(ext_ESensorDev_T sensorDev) : Engine(sensorDev) {}

AIAfAssistAlgoSparse::~AIAfAssistAlgoSparse()
{
    stopWorker();
}

/// Goes by the engine's own copy of the layout, which is at the calibration's scale, as the windows
/// are once scaled for binning.
bool AIAfAssistAlgoSparse::configureModels(const PD_CONFIG_T& /*config*/)
{
    return initModel(mPDOrientation, m_layout.i4RawWidth, m_layout.i4RawHeight,
                     sourceWidth(m_layout), sourceHeight(m_layout),
                     firstSample(sparse::Axis::x(m_layout)), firstSample(sparse::Axis::y(m_layout)),
                     m_layout.i4DensityX, m_layout.i4DensityY, false);
}

bool AIAfAssistAlgoSparse::getPDRawInTwoPlane(PD_EXTRACT_INPUT_T* in, unsigned short** left,
                                              unsigned short** right,
                                              eDISPARITY_DIRECTION_T direction)
{
    *left = *right = nullptr;
    if (!isPlaneQuery(in, direction, eDISPARITY_DIRECTION_LR)) {
        return false;
    }
    const int w = sourceWidth(m_layout);
    const int h = sourceHeight(m_layout);

    if (!aiTuning().cvbuf.enable) {
        *left = static_cast<uint16_t*>(in->pPDBuf);
        *right = *left ? *left + zv::area(w, h) / 2 : nullptr;
        LOGV_AT(2, m_aiLog, "%s dir:%d va:%p/%p/%p w:%d h:%d", __func__, direction, in->pPDBuf,
                static_cast<void*>(*left), static_cast<void*>(*right), w, h);
    } else if (ImgBuf* staged = stagedBuffer(m_staging.slots, 0, in->u4FrameNum)) {
        *left = staged->as<uint16_t>();
        *right = ai::secondPlane(*staged, w, h);
        LOGV_AT(2, m_aiLog, "%s dir:%d vd:%d va:%p/%p w:%zu h:%zu c:%zu size_in_byte:%zu", __func__,
                direction, staged->is_valid(), staged->va, static_cast<void*>(*right), staged->w,
                staged->h, staged->chPerPixel, staged->size);
    }
    return *left && *right;
}

float AIAfAssistAlgoSparse::getSlope(PD_AREA_T roi)
{
    return interpSlope(roi);
}

float AIAfAssistAlgoSparse::disparityToDAC(PD_AREA_T roi, float slope, float disparity, int lens,
                                           eDISPARITY_DIRECTION_T direction)
{
    const float offset = interpPDOffset(roi, lens, kAiOffsetSet);
    const float target = calFocusLensPosFP(slope, offset, disparity, lens);
    LOGV_AT(3, m_aiLog,
            "roi:(x:%d y:%d w:%d h:%d type:%d) slope:%.3f disparity:%3f disparity_direction:%d "
            "disparity_offset:%.3f current_lens_position:%d target_lens_position:%.3f",
            roi.i4X, roi.i4Y, roi.i4W, roi.i4H, roi.i4Type, slope, disparity, direction, offset,
            lens, target);
    return target;
}

// What the two AI engines share

void AIAfAssistAlgoSparse::destroyInstance()
{
    releaseLayers();
}

int AIAfAssistAlgoSparse::initAfAssist(PD_INIT_T& init, PD_CONFIG_T* config)
{
    return initLayers(init, config);
}

int AIAfAssistAlgoSparse::setPDOrientation(ePDWIN_ORIENTATION_T orientation)
{
    return orientLayers(orientation);
}

int AIAfAssistAlgoSparse::setPDBlockInfo(PD_CONFIG_T& config, AF_ASSIST_CAPACITY_T* capacity)
{
    return configureLayers(config, capacity);
}

int AIAfAssistAlgoSparse::extractAFS(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin)
{
    return extractOneForAi(in, data, pdWin);
}

int AIAfAssistAlgoSparse::handleAFS(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out)
{
    return handleAtOnce(in, out);
}

int AIAfAssistAlgoSparse::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in,
                                        ai::ByKey<PD_EXTRACT_DATA_T>& data, void** pdWin)
{
    return extractFrame(n, in, data, pdWin);
}

int AIAfAssistAlgoSparse::handleAllAFS(int n, ai::ByKey<AF_ASSIST_INPUT_T>& in,
                                       ai::ByKey<AF_ASSIST_OUTPUT_T>& out,
                                       AF_ASSIST_MD_OUTPUT_T* md)
{
    return handleFrame(n, in, out, md);
}

int AIAfAssistAlgoSparse::updatePDParam(PD_NVRAM_T& nvram)
{
    return updateLayers(nvram);
}

int AIAfAssistAlgoSparse::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                                        void** pdWin)
{
    return extractForAi(n, in, data, pdWin);
}

PD_AREA_T AIAfAssistAlgoSparse::getCVROISetting(PD_AREA_T& window)
{
    return blockOfWindow(window);
}

} // namespace NS3A
