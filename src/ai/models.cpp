// Configuration: which models a PD geometry gets. They are only described here.

#include "ai/algo_base.h"

#include "common/numeric.h"
#include "common/properties.h"
#include "common/records.h"

#include <dlfcn.h>

#include <algorithm>

namespace NS3A {
namespace {

struct ModelSize {
    int width;
    int height;
};

// The widths have to differ, since initModel files the resources by width and try_emplace keeps
// the first of two equal keys.
constexpr ModelSize kRegionModels[] = {{384, 96}, {256, 160}, {192, 160}, {128, 160},
                                       {96, 192}, {64, 192},  {32, 96}};
constexpr int kFullWidth = 512;
constexpr int kWideFullWidth = 576; ///< for sources just too wide for the other
constexpr int kWidthStep = 32;
constexpr int kPaddedInputChannels = 4;

/// True when buffers made from the description hold what the kernels write and read.
bool isUsable(const AI_MODEL_INFO_t& info)
{
    // Formats other than float and half count as one byte a sample. oC is left out of the test
    // because createAIRuntime may have set it to 0.
    const size_t sampleBytes = info.eBufType == AI_PDAF_BUFFER_FLOAT  ? sizeof(float)
                               : info.eBufType == AI_PDAF_BUFFER_HALF ? sizeof(ai::Half)
                                                                      : 1;
    return std::min({info.iW, info.iH, info.oW, info.oH}) >= 1 && info.iC >= 2 &&
           info.nByte >= sampleBytes;
}

} // namespace

// Builds the set of models anew for one geometry: it releases the old set, checks the geometry,
// opens the library, describes the models, closes the library and creates the resources. A false
// return leaves no models behind, though the stored geometry may already be the new one.
bool AIAfAssistAlgoBase::initModel(ePDWIN_ORIENTATION_T orientation, int bayerW, int bayerH,
                                   int pdSrcW, int pdSrcH, int offX, int offY, int binX, int binY,
                                   bool is_pdp)
{
    const ai::Section section("initModel", ai::kStepInitModel);
    // Both locks are held to the end, inference before model. Code that takes both must keep this
    // order, or two threads can deadlock.
    const std::lock_guard inference(mutex_inference);
    const std::lock_guard model(mutex_model);

    // The old models go first, so that a refused geometry is never paired with them.
    releaseModel();
    if (!adoptGeometry(
            {orientation, bayerW, bayerH, pdSrcW, pdSrcH, offX, offY, binX, binY, is_pdp})) {
        return false;
    }

    m_modelQuality = zv::intProperty(AI_PROPERTY("quality"), 1) != 0;
    {
        const ai::Section opening("load_model_resource", ai::kStepOpenForDescribing,
                                  ai::TraceName("load_model_resource_%d_%d", pdSrcW, pdSrcH / 2));
        if (!openModelLibrary(__func__)) {
            return false;
        }
    }

    suppressIO = zv::intProperty(AI_PROPERTY("suppressio.enable"), 1) != 0;
    // chooseFullWidth also stores factorX and factorY in the geometry, so it is needed for more
    // than its result. When describing stops halfway, releaseModel drops the models already listed
    // and closes the library.
    if (!describeModels(chooseFullWidth())) {
        LOGE(m_baseLog, "cconfigure runtime fail");
        releaseModel();
        return false;
    }
    closeModelLibrary();

    const zv::TraceSection trace("create_inference_resource");
    // Each resource receives the address of its entry in mRuntimes, so this runs after the last
    // push_back, and the entries must not move afterwards. The key is the width that the model
    // reports, which may differ from the one asked for.
    for (AI_RUNTIME_t& rt : mRuntimes) {
        mResources.try_emplace(rt.info.iW, &rt);
    }
    return true;
}

// Stores the geometry before checking it, so a refused one stays in m_pdGeometry.
bool AIAfAssistAlgoBase::adoptGeometry(const ai::Geometry& geometry)
{
    ai::Geometry& g = m_pdGeometry = geometry;
    if (g.is_pdp && g.isSound()) {
        // Only a sound geometry is divided here; an unsound one falls through to the error below.
        // A bayerH of 3072 with a binY of 2 gives 1536 rows, and planes of 384 rows then make
        // mbinY 4. A remainder is refused because mbinY holds whole factors.
        const int rows = g.bayerH / g.binY;
        if (rows % g.planeHeight() != 0) {
            LOGE_IN(m_baseLog, "initModel",
                    "unexpected mbin binning factor : (%d/%d)=%d mod %d is not 0!!", g.bayerH,
                    g.binY, rows, g.planeHeight());
            return false;
        }
        g.mbinY = rows / g.planeHeight();
    }
    if (!g.isSound()) {
        LOGE_IN(m_baseLog, "initModel",
                "unusable geometry : bayer:(%d,%d) pd_source:(%d,%d) offset:(%d,%d) "
                "binning:(%d,%d)",
                g.bayerW, g.bayerH, g.pdSrcW, g.pdSrcH, g.offX, g.offY, g.binX, g.binY);
        return false;
    }
    return true;
}

int AIAfAssistAlgoBase::chooseFullWidth()
{
    ai::Geometry& g = m_pdGeometry;
    // A source width of 520 aligns to 544, which lies between the two limits and gets the model of
    // 576. A width of 640 gets 512.
    const int aligned = zv::alignUp(g.pdSrcW, kWidthStep);
    const int fullW =
        aligned > kFullWidth && aligned < kWideFullWidth ? kWideFullWidth : kFullWidth;
    // Says how many source columns go to one model column: 640 / 512 = 1.25. The lower bound of 1
    // means that narrower sources are not stretched.
    g.factorX = std::max(static_cast<float>(g.pdSrcW) / static_cast<float>(fullW), 1.0F);
    g.factorY = 1;

    LOGD(m_baseLog,
         "bayer:(%d,%d) pd_source:(%d,%d) pd_img(%d,%d) suitable_max_model:%d->%d "
         "orientation:%d(m:%d f:%d) bayer_to_pd_raw_coordinate_offset:(%d,%d) "
         "pd_source_to_model_domain_bin_factor:(%f,%f) "
         "bayer_to_pd_raw_coordinate_binning_factor:(%d,%d) is_pdp:%d mbin bin factor:(%d,%d)",
         g.bayerW, g.bayerH, g.pdSrcW, g.pdSrcH, g.pdSrcW, g.planeHeight(), aligned, fullW,
         g.orientation, zv::mirrors(g.readout()), zv::flips(g.readout()), g.offX, g.offY, g.factorX,
         g.factorY, g.binX, g.binY, g.is_pdp, g.mbinX, g.mbinY);
    return fullW;
}

bool AIAfAssistAlgoBase::describeModels(int fullW)
{
    const AI_PDAF_BUFFER_TYPE type =
        m_aiTuning.fp.enable != 0 ? AI_PDAF_BUFFER_HALF : AI_PDAF_BUFFER_UINT8;
    const ai::Section section("create_runtimes", ai::kStepDescribeAll,
                              ai::TraceName("create_runtimes_%d_%d_%d_%d", type,
                                            m_aiTuning.modelDownScale, m_pdGeometry.is_pdp,
                                            suppressIO));
    const auto describe = [&](ModelSize size) {
        return createAIRuntime(AI_PDAF_TYPE_DISPARITY, size.width, size.height, m_modelQuality,
                               type, m_aiTuning.modelDownScale, true, suppressIO);
    };
    // The full-width model comes first and so heads mRuntimes. Both && and all_of stop at the
    // first failure, so a single refused size fails the whole set.
    return describe({fullW, kAnyModelHeight}) && std::ranges::all_of(kRegionModels, describe);
}

bool AIAfAssistAlgoBase::createAIRuntime(AI_PDAF_TYPE type, int width, int height, bool quality,
                                         AI_PDAF_BUFFER_TYPE bufType, bool isOutDownScale,
                                         bool modelConf, bool suppress)
{
    const ai::Section section("createAIRuntime", ai::kStepDescribe);
    if (!mGetAIModel) {
        return false;
    }

    AI_MODEL_INFO_t described{};
    described.eBufType = AI_PDAF_BUFFER_UNKNOWN;
    {
        const ai::Section query("get_ai_model", ai::kStepQueryForDescribing,
                                ai::TraceName("get_ai_model_%d_%d_%d_%d_%d", width, height, quality,
                                              bufType, isOutDownScale));
        if (!mGetAIModel(type, width, height, &described, quality, bufType, isOutDownScale,
                         modelConf)) {
            return false;
        }
    }

    // The copy is adjusted, while `described` keeps the library's own answer for the log.
    AI_MODEL_INFO_t info = described;
    // Ends the name even if the library filled the whole array.
    info.name[sizeof info.name - 1] = '\0';
    if (suppress) {
        // Has to come before isUsable, so that the check sees the channel count that the buffers
        // will have.
        info.iC = kPaddedInputChannels;
        info.oC = 0; // only the runtime knows how it pads the output
    }
    if (!isUsable(info)) {
        return false;
    }
    // The entry has no runtime handle yet, and releaseModel skips the handle of such entries.
    mRuntimes.push_back({.info = info});
    LOGD(m_baseLog,
         "model info(iW:%4d/%4d iH:%4d/%4d iC:%2d->%2d oC:%2d->%2d, quality:%d, bFmt:%d, "
         "is_output_down_scale:%d, model conf.:%d)",
         width, info.iW, height, info.iH, described.iC, info.iC, described.oC, info.oC, quality,
         bufType, isOutDownScale, modelConf);
    return true;
}

// Works on an empty or half-built set too, so initModel can call it both at the start and after a
// failure. It takes no lock itself: initModel holds both mutexes around it. The result is always
// true.
bool AIAfAssistAlgoBase::releaseModel()
{
    const zv::TraceSection trace("ReleaseModel");
    LOGD(m_baseLog, "[%s] +", __func__);

    for (const AI_RUNTIME_t& rt : mRuntimes) {
        if (rt.runtime) {
            LOGD(m_baseLog, "rt_api_release + %p", rt.runtime);
            QuorinRuntime_release(rt.runtime);
            LOGD(m_baseLog, "rt_api_release -");
        }
    }
    mRuntimes.clear();
    LOGD(m_baseLog, "all rt is released");

    for (auto& [width, resource] : mResources) {
        resource.release();
    }
    mResources.clear();
    LOGD(m_baseLog, "all inference resource is released");

    if (mLibHandle) {
        closeModelLibrary();
        LOGD(m_baseLog, "dlclosed");
    }
    LOGD(m_baseLog, "[%s] -", __func__);
    return true;
}

bool AIAfAssistAlgoBase::openModelLibrary(const char* operation)
{
    // RTLD_NOW resolves the library's undefined symbols during loading, so a missing function
    // fails here and not at its first call.
    mLibHandle = zv::SharedLibrary(kModelLibrary, RTLD_NOW);
    if (!mLibHandle) {
        LOGE_IN(m_baseLog, operation, "loading models handle fail:%s",
                zv::SharedLibrary::lastError());
        return false;
    }
    mGetAIModel = mLibHandle.find<decltype(GetAIModel)>(kModelQuery);
    if (!mGetAIModel) {
        // The error text is read before the library is closed, since a later loader call may
        // replace it.
        LOGE_IN(m_baseLog, operation, "dlsym method GetAIModel is fail:%s",
                zv::SharedLibrary::lastError());
        closeModelLibrary();
        return false;
    }
    LOGD(m_baseLog, "loading models resource is done.");
    return true;
}

// The query function lives inside the library, so its pointer is cleared before the handle goes.
// createAIRuntime then returns false until the library is opened again.
void AIAfAssistAlgoBase::closeModelLibrary()
{
    mGetAIModel = nullptr;
    mLibHandle = {};
}

} // namespace NS3A
