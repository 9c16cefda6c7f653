// Brings a described model to life: creates its runtime, loads the network and learns its sizes.

#include "ai/algo_base.h"

#include "common/properties.h"

#include <utility>

namespace NS3A {
namespace {

constexpr char kOperation[] = "initQuorinRuntime";
constexpr int kNotLoaded = 5;
constexpr uint32_t kDevice = 4;
constexpr uint32_t kCores = 1;
constexpr unsigned kAllSizesKnown = 0x3F;

int create(AI_RUNTIME_t& rt, const QuorinEnvironment& environment, const zv::Log& log)
{
    const int w = rt.info.iW;
    const int h = rt.info.iH;
    const ai::Section section("rt_api_create", ai::kStepCreateRuntime,
                              ai::TraceName("rt_api_create_%d_%d", w, h));
    LOGD(log, "rt_api_create + %d_%d", w, h);
    const int error = QuorinRuntime_create(&environment, &rt.runtime);
    LOGD(log, "rt_api_create - %d_%d", w, h);
    if (error != 0) {
        LOGE_IN(log, kOperation, "runtime is NOT created. err:0x%x", error);
    }
    return error;
}

/// Returns a bit for each query that was answered.
unsigned querySizes(AI_RUNTIME_t& rt, QuorinDimensions& out, const zv::Log& log)
{
    const ai::Section section("rt_api_getSize", ai::kStepQuerySizes,
                              ai::TraceName("rt_api_getSize_%p", rt.runtime));
    LOGD(log, "rt_api_getSize + %p", rt.runtime);
    QuorinDimensions in{};
    const std::array errors{QuorinRuntime_getSingleInputSize(rt.runtime, &rt.iSz),
                            QuorinRuntime_getSingleInputPaddedSize(rt.runtime, &rt.iPadSz),
                            QuorinRuntime_getSingleInputPaddedDimensions(rt.runtime, &in),
                            QuorinRuntime_getSingleOutputSize(rt.runtime, &rt.oSz),
                            QuorinRuntime_getSingleOutputPaddedSize(rt.runtime, &rt.oPadSz),
                            QuorinRuntime_getSingleOutputPaddedDimensions(rt.runtime, &out)};
    LOGD(log, "rt_api_getSize - %p", rt.runtime);
    LOGD(log,
         "runtime (%p) IO Info: [In]Size:%8zu  PaddedSize:%8zu  "
         "PaddedDims(N,H,W,C):(%3d,%3d,%3d,%3d) [Out]Size:%8zu  PaddedSize:%8zu  "
         "PaddedDims(N,H,W,C):(%3d,%3d,%3d,%3d)",
         rt.runtime, rt.iSz, rt.iPadSz, in.n, in.h, in.w, in.c, rt.oSz, rt.oPadSz, out.n, out.h,
         out.w, out.c);

    unsigned answered = 0;
    for (size_t i = 0; i < errors.size(); ++i) {
        answered |= errors[i] == 0 ? 1U << i : 0;
    }
    return answered;
}

int loadBlob(AI_RUNTIME_t& rt, const AI_MODEL_INFO_t& model, const zv::Log& log)
{
    int error = 0;
    {
        const ai::Section section("rt_api_load", ai::kStepLoadFromBuffer,
                                  ai::TraceName("rt_api_load_%p", rt.runtime));
        error = QuorinRuntime_loadNetworkFromBuffer(rt.runtime, model.modelBuf, model.modelSz);
    }
    QuorinDimensions output{};
    const unsigned answered = querySizes(rt, output, log);
    if (error != 0 || answered != kAllSizesKnown) {
        LOGE_IN(log, kOperation,
                "runtime (%p) %s fail : load network from buffer:%d query_status:0x%x", rt.runtime,
                kOperation, 0, answered);
        return kNotLoaded;
    }

    AI_MODEL_INFO_t& info = rt.info;
    if (info.oC < 1) {
        info.oC = static_cast<int32_t>(output.c);
    }
    LOGD(log,
         "runtime (%p) iSz:%zu iPadSz:%zu oSz:%zu oPadSz:%zu framework:0x%x modelSz:%d offset:%d "
         "scale:.%f eBufType:%d iW:%d iH:%d iC:%d oW:%d oH:%d oC:%d isOutDownScale:%d isNNConf:%d "
         "nByte:%d",
         rt.runtime, rt.iSz, rt.iPadSz, rt.oSz, rt.oPadSz, info.framework, info.modelSz,
         info.offset, info.scale, info.eBufType, info.iW, info.iH, info.iC, info.oW, info.oH,
         info.oC, info.isOutDownScale, info.isNNConf, static_cast<int>(info.nByte));
    return 0;
}

/// `info` as the properties describe a model file; nothing when one of them is missing.
std::optional<AI_MODEL_INFO_t> describedByProperties(AI_MODEL_INFO_t info)
{
    const auto take = [](auto& field, const auto& value) {
        field = value.value_or(0);
        return value.has_value();
    };
    if (!take(info.offset, zv::intProperty(AI_PROPERTY("offset"))) ||
        !take(info.scale, zv::floatProperty(AI_PROPERTY("scale"))) ||
        !take(info.iW, zv::intProperty(AI_PROPERTY("in.width"))) ||
        !take(info.iH, zv::intProperty(AI_PROPERTY("in.height"))) ||
        !take(info.iC, zv::intProperty(AI_PROPERTY("in.channels"))) ||
        !take(info.oW, zv::intProperty(AI_PROPERTY("out.width"))) ||
        !take(info.oH, zv::intProperty(AI_PROPERTY("out.height"))) ||
        !take(info.oC, zv::intProperty(AI_PROPERTY("out.channels")))) {
        return {};
    }
    info.framework = AI_PDAF_TYPE_FILE;
    info.modelBuf = nullptr;
    info.modelSz = 0;
    info.eBufType = AI_PDAF_BUFFER_UNKNOWN;
    info.isOutDownScale = info.oW < info.iW && info.oH < info.iH;
    info.isNNConf = false;
    return info;
}

int loadFromFile(AI_RUNTIME_t& rt, const zv::Log& log)
{
    const std::optional<std::string> path = zv::textProperty(AI_PROPERTY("path.zepa"));
    const auto info = path ? describedByProperties(rt.info) : std::nullopt;
    if (!info || !isFileExist(path->c_str())) {
        LOGE_IN(log, kOperation,
                "runtime (%p) load model from file fail. please checking property setting",
                rt.runtime);
        return kNotLoaded;
    }

    const ai::Section section("rt_api_load", ai::kStepLoadFromFile,
                              ai::TraceName("rt_api_load_%p", rt.runtime));
    if (const int error = QuorinRuntime_loadNetworkFromFile(rt.runtime, path->c_str())) {
        LOGE_IN(log, kOperation, "runtime (%p) load model from %s fail. err:0x%x", rt.runtime,
                path->c_str(), error);
        return error;
    }
    LOGD(log, "runtime (%p) load model from %s is done", rt.runtime, path->c_str());
    rt.info = *info;
    return 0;
}

int setQoS(void* runtime, const zv::Log& log)
{
    constexpr QuorinQoS qos = ai::kQoS;
    const ai::Section section("rt_api_setQoS", ai::kStepFirstQoS,
                              ai::TraceName("rt_api_setQoS_%d_%d_%d_%p", qos.boost, qos.deadline,
                                            qos.abortTime, runtime));
    LOGD(log, "%d_%d_%d_%p rt_api_setQoS +", qos.boost, qos.deadline, qos.abortTime, runtime);
    const int error = QuorinRuntime_setQoSOption(runtime, &qos);
    LOGD(log, "%d_%d_%d_%p rt_api_setQoS -", qos.boost, qos.deadline, qos.abortTime, runtime);
    if (error != 0) {
        LOGE_IN(log, kOperation, "runtime (%p) set QoS fail. err:0x%x", runtime, error);
        return error;
    }
    LOGD(log, "runtime (%p) QoS(%d/%d/%d/%d/%d)", runtime, qos.preference, qos.priority, qos.boost,
         qos.deadline, qos.abortTime);
    return 0;
}

} // namespace

bool AIAfAssistAlgoBase::initQuorinRuntime(AI_RUNTIME_t& rt, bool fromLibrary, bool quality,
                                           bool suppress)
{
    const ai::Section section(kOperation, ai::kStepInitRuntime);
    const QuorinEnvironment environment{kDevice, kCores, 0, suppress, suppress, 0};

    int error = create(rt, environment, m_baseLog);
    if (!rt.runtime) {
        return false;
    }
    if (error == 0) {
        error = fromLibrary ? loadFromLibrary(rt, quality) : loadFromFile(rt, m_baseLog);
        closeModelLibrary();
    }
    if (error == 0) {
        error = setQoS(rt.runtime, m_baseLog);
    }
    if (error != 0) {
        LOGE(m_baseLog, "runtime (%p) %s:fail. releaseing runtime handle..", rt.runtime, __func__);
        QuorinRuntime_release(std::exchange(rt.runtime, nullptr));
        return false;
    }
    LOGD(m_baseLog,
         "runtime (%p) load model from buffer is done. env(%d/%d) io suppress(in:%d, out:%d)]",
         rt.runtime, environment.device, environment.cores, environment.suppressInput,
         environment.suppressOutput);
    return true;
}

/// Asks for the model again: the blob that was described went away with the library.
int AIAfAssistAlgoBase::loadFromLibrary(AI_RUNTIME_t& rt, bool quality)
{
    {
        const ai::Section section("load_model_resource", ai::kStepOpenForLoading,
                                  ai::TraceName("load_model_resource_%p", rt.runtime));
        if (!openModelLibrary(kOperation)) {
            return kNotLoaded;
        }
    }

    const AI_MODEL_INFO_t& info = rt.info;
    AI_MODEL_INFO_t model{};
    model.eBufType = AI_PDAF_BUFFER_UNKNOWN;
    {
        const ai::Section section("get_ai_model", ai::kStepQueryForLoading,
                                  ai::TraceName("get_ai_model_%p_%d_%d_%d_%d_%d", rt.runtime,
                                                info.framework, info.iW, info.eBufType,
                                                info.isOutDownScale, info.isNNConf));
        if (!mGetAIModel(info.framework, info.iW, info.iH, &model, quality, info.eBufType,
                         info.isOutDownScale, info.isNNConf)) {
            LOGD(m_baseLog,
                 "runtime (%p) can not find model. query info(w:%d, h:%d, quality:%d, "
                 "buffer_fmt:%d, is_output_down_scale:%d, model conf.:%d)",
                 rt.runtime, info.iW, info.iH, quality, info.eBufType, info.isOutDownScale,
                 info.isNNConf);
            return kNotLoaded;
        }
    }
    return loadBlob(rt, model, m_baseLog);
}

} // namespace NS3A
