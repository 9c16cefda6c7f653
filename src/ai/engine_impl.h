// The operations of ai::Engine, for the two files that instantiate it.
#pragma once

#include "ai/engine.h"

#include "common/instances.h"
#include "common/properties.h"
#include "focus/batch.h"
#include "focus/depth_report.h"
#include "focus/window_check.h"

#include <array>
#include <atomic>
#include <cstring>

namespace ai {

// Lifetime and configuration

template <class Derived, class Lower>
NS3A::IAfAssist* Engine<Derived, Lower>::instanceOf(int sensorDev)
{
    return &zv::perSensorInstance<Derived, eSensorDev_Main3>(sensorDev, [](int device) {
        LOGE_IN(zv::Log{Derived::kFamily.tag}, "getInstance", "sensor dev : %d ", device);
    });
}

template <class Derived, class Lower>
Engine<Derived, Lower>::Engine(ext_ESensorDev_T sensorDev)
    : Lower(sensorDev), m_aiLog{Derived::kFamily.tag, &aiLogLevel()}, m_aiWorker(*this, m_aiLog)
{
    const char* title = Derived::kFamily.title;
    LOGD(m_aiLog, "[contruct %s] + zepa:enable, tessaril:disable", title);
    this->m_tuningData = {};
    LOGD(m_aiLog, "[contruct %s] - log_en:%d  dump_en:%d", title, m_aiLog.level(), aiTuning().dump);
}

template <class Derived, class Lower>
Engine<Derived, Lower>::~Engine()
{
    profiler().timeProfPrint(false);
}

// A static of the template's member, so there is one table per engine family, shared by that
// family's sensor instances.
template <class Derived, class Lower>
zv::TimeProfiler& Engine<Derived, Lower>::profiler()
{
    static zv::NeverDestroyed<zv::TimeProfiler> table(Derived::kFamily.tag);
    return *table;
}

// The worker must be at rest before the models go, since its task uses them. Results are dropped
// too, so that none from before the release is delivered after a later initialisation.
template <class Derived, class Lower>
void Engine<Derived, Lower>::releaseLayers()
{
    LOGD(m_aiLog, "[destroy instance AI AF-Assist +]");
    m_aiWorker.settle();
    m_aiWorker.forgetResults();
    AIAfAssistAlgoBase::uninit();
    Lower::destroyInstance();
    derived().forgetLayout();
    LOGD(m_aiLog, "[destroy instance AI AF-Assist -]");
}

template <class Derived, class Lower>
int Engine<Derived, Lower>::initLayers(PD_INIT_T& init, PD_CONFIG_T* config)
{
    constexpr Family family = Derived::kFamily;
    m_aiWorker.settle();
    // The current value serves as the default, so an absent property keeps what an earlier
    // initialisation set, and 100 ms at first.
    mMaxWaitMs = zv::intProperty(AI_PROPERTY("max_wait_ms"), mMaxWaitMs);
    mSkipAlgo = zv::intProperty(AI_PROPERTY("skip.enable"), mSkipAlgo) != 0;
    if (m_aiLog.level() >= 2 || m_aiLog.level() < 0) {
        profiler().timeProfPrint(true);
    }

    // The engine's copy of the tuning is left to the layer below, which corrects what it takes.
    // The AI takes its part only when the layer below has taken the whole.
    if (family.listsTuningFirst) {
        logTuningWords(init.TuningData);
    }
    // The order matters: the AI base is initialised only after the lower layer has succeeded,
    // through the short-circuit below. If either one refuses, the call fails and the old results
    // and layout are left as they were.
    const int result = Lower::initAfAssist(init, config);
    const bool taken = result == zv::kSuccess && this->init(&init.TuningData);
    if (!family.listsTuningFirst) {
        logTuningWords(init.TuningData);
    }
    if (taken) {
        m_aiWorker.forgetResults();
        derived().forgetLayout();
    }

    LOGD(m_aiLog, "[initAfAssist] pd_version:%d ai_version:%d log_en:%d dump_en:%d skip_en:%d",
         family.pdVersion, kVersion, m_aiLog.level(), aiTuning().dump, mSkipAlgo);
    return zv::resultOf(taken);
}

template <class Derived, class Lower>
void Engine<Derived, Lower>::logTuningWords(const PD_ALGO_TUNING_T& tuning) const
{
    // Leaves before the text is built, as formatting every word is wasted work when the log is
    // off.
    if (!m_aiLog.on()) {
        return;
    }
    // The listing starts at sAI, so index 0 in the log is the first word of that member and not of
    // the whole tuning structure. The copy runs from there to the end of the structure, in whole
    // 32-bit words.
    constexpr size_t kStart = offsetof(PD_ALGO_TUNING_T, sAI);
    std::array<int32_t, (sizeof(PD_ALGO_TUNING_T) - kStart) / sizeof(int32_t)> words{};
    std::memcpy(words.data(), reinterpret_cast<const std::byte*>(&tuning) + kStart, sizeof words);
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        text += zv::format("%zu:%d ", i, words[i]);
    }
    LOGD(m_aiLog, "[tuning parameter] %s", text.c_str());
}

template <class Derived, class Lower>
int Engine<Derived, Lower>::updateLayers(PD_NVRAM_T& nvram)
{
    // Settling comes before the lower layer changes the calibration, which the worker reads
    // without a lock. Results computed with the old calibration are forgotten only when the new
    // one was accepted.
    m_aiWorker.settle();
    const int result = Lower::updatePDParam(nvram);
    if (result == zv::kSuccess) {
        m_aiWorker.forgetResults();
    }
    return result;
}

template <class Derived, class Lower>
int Engine<Derived, Lower>::orientLayers(ePDWIN_ORIENTATION_T orientation)
{
    m_aiWorker.settle();
    const int result = Lower::setPDOrientation(orientation);
    if (result == zv::kSuccess) {
        m_aiWorker.forgetResults();
        // Recorded only on success, so this copy stays in step with the orientation that the lower
        // layer works with.
        mPDOrientation = orientation;
    }
    return result;
}

template <class Derived, class Lower>
int Engine<Derived, Lower>::configureLayers(PD_CONFIG_T& config, AF_ASSIST_CAPACITY_T* capacity)
{
    const zv::TraceSection trace("setPDBlockInfo");
    // Unlike the other setters, this one drops results and layout before asking the lower layer,
    // so they are gone even if the new configuration is refused.
    m_aiWorker.settle();
    m_aiWorker.forgetResults();
    derived().forgetLayout();
    derived().logLayout(config);

    int result = zv::kFailure;
    {
        const zv::TraceSection lower("super::setPDBlockInfo");
        result = Lower::setPDBlockInfo(config, capacity);
    }

    // The AI path takes its planes and its calibration from the CPU engine.
    const zv::TraceSection models("AIAfAssistAlgoBase::initModel");
    // Evaluated left to right, and after the lower layer has been configured, because the CPU
    // capability tested here belongs to the new configuration. The models are set up only when the
    // channel was found and that capability is present.
    const bool ready = derived().findChannel(config) &&
                       zv::hasCapability(this->m_capacity, AF_ASSIST_CAPACITY_T::CPU) &&
                       derived().configureModels(config);
    // This bit is what modelsAreReady() reads, so it decides whether the map forms use the AI at
    // all until the next configuration.
    zv::setCapability(this->m_capacity, AF_ASSIST_CAPACITY_T::AI, ready);
    if (ready) {
        m_aiWorker.logBacklog();
    } else {
        // Releases whatever the AI base still holds, from an earlier configuration or from a setup
        // that failed halfway.
        AIAfAssistAlgoBase::uninit();
    }
    // Copied after the AI bit was set, so the caller sees it. A failure of the models shows only
    // here, because the return value is the lower layer's.
    if (capacity) {
        *capacity = this->m_capacity;
    }
    return result;
}

template <class Derived, class Lower>
bool Engine<Derived, Lower>::modelsAreReady() const
{
    return zv::hasCapability(this->m_capacity, AF_ASSIST_CAPACITY_T::AI);
}

// What the AI base asks of the engine below

template <class Derived, class Lower>
PD_AREA_T Engine<Derived, Lower>::blockOfWindow(PD_AREA_T& window)
{
    // Two steps: the window is first aligned to the PD grid, then the block is derived from the
    // aligned window and not from the caller's.
    PD_AREA_T aligned{};
    PD_AREA_T block{};
    this->alignPDWin(aligned, window);
    this->getPDBlock(aligned, block);
    LOGV_AT(3, m_aiLog,
            "type:%d af_win:(%4d,%4d,%4d,%4d) pd_win:(%4d,%4d,%4d,%4d) pd_blk:(%4d,%4d,%4d,%4d)",
            window.i4Type, window.i4X, window.i4Y, window.i4W, window.i4H, aligned.i4X, aligned.i4Y,
            aligned.i4W, aligned.i4H, block.i4X, block.i4Y, block.i4W, block.i4H);
    return block;
}

template <class Derived, class Lower>
bool Engine<Derived, Lower>::isPlaneQuery(const PD_EXTRACT_INPUT_T* in,
                                          NS3A::eDISPARITY_DIRECTION_T direction,
                                          NS3A::eDISPARITY_DIRECTION_T last) const
{
    if (!in || direction > last) {
        LOGE_IN(m_aiLog, "getPDRawInTwoPlane", "wrong query information !! in:%p dir:%d",
                static_cast<const void*>(in), direction);
        return false;
    }
    return true;
}

template <class Derived, class Lower>
NS3A::ImgBuf* Engine<Derived, Lower>::stagedBuffer(const focus::SlotPair& slots, int index,
                                                   uint32_t frame) const
{
    constexpr char kOperation[] = "getPDRawInTwoPlane";
    // A missing buffer is logged only at a raised level, while a buffer of another frame is an
    // error. In both cases the caller gets null and must do without the plane.
    if (!slots.filling.buffer) {
        LOGV_AT(2, m_aiLog, "%s can not get filtered image idx:%d raw_ptr:%p", kOperation, index,
                addressOf(slots.filling));
        return nullptr;
    }
    if (!slots.filling.holds(frame)) {
        LOGE_IN(m_aiLog, kOperation,
                "#(%d) can not get filtered pd raw by magic number !! [%d]%d/%p, [%d]%d/%p", frame,
                index, slots.filling.frame, addressOf(slots.filling), index + 1,
                slots.handled.frame, addressOf(slots.handled));
        return nullptr;
    }
    // The slot keeps ownership. The pointer is good only as long as the slot holds this buffer.
    return slots.filling.buffer.get();
}

// The forms that serve the AI alone

template <class Derived, class Lower>
int Engine<Derived, Lower>::extractOneForAi(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data,
                                            void* /*pdWin*/)
{
    // Shared by all instances of this engine class, so the hint is logged once per process and not
    // once per frame.
    static std::atomic_flag warned;
    if (!warned.test_and_set()) {
        LOGE_IN(m_aiLog, "extractAFS",
                "Please call extractAllAFS insteal of extractAFS for better performance");
    }
    // Wraps the single window as an array of one and goes through the derived class's array form,
    // so its checks and staging apply here too. The pointers refer to locals and are used only
    // during the call.
    PD_EXTRACT_INPUT_T* input = &in;
    PD_EXTRACT_DATA_T* output = &data;
    return derived().extractAllAFS(1, &input, &output, nullptr);
}

template <class Derived, class Lower>
int Engine<Derived, Lower>::extractForAi(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                                         void** pdWin)
{
    if (n < 1) {
        LOGE_IN(m_aiLog, kExtraction, "The size of input array (%d) is valid ", n);
        return zv::kSuccess;
    }
    if (!focus::requireRecords(m_aiLog, kExtraction, n, in, data) ||
        !focus::admitsExtraction(m_aiLog, kExtraction, this->isReleased(), n, in)) {
        return zv::kFailure;
    }
    if (!in[0]->pPDBuf) {
        LOGE_IN(m_aiLog, kExtraction, "#(%d) PD raw buffer is null", in[0]->u4FrameNum);
        return zv::kFailure;
    }
    if (mSkipAlgo) {
        return zv::kSuccess;
    }
    // Changes the caller's records in place, and they stay scaled on return, as no engine below
    // reads them in this form. Passing the same records again would scale them a second time.
    for (PD_EXTRACT_INPUT_T* input : std::span(in, n)) {
        derived().scaleWindow(*input);
    }
    const zv::TraceSection trace("extractAllAFS(AI)");
    const zv::ProfiledSection profiled(&profiler(), "extractAllAFS(AI)", kStepExtract);
    // Records the frame and the configuration that the inputs belong to. The handling compares
    // both and refuses inputs of any other frame or configuration.
    m_aiInputs.stage(in[0]->u4FrameNum, this->m_planes.configuration());
    return AIAfAssistAlgoBase::extractAllAFS(n, in, data, pdWin);
}

// The windows are restored whether or not the extraction succeeded, because on failure the lower
// engine is given the same windows.
template <class Derived, class Lower>
int Engine<Derived, Lower>::extractAtModelScale(int n, PD_EXTRACT_INPUT_T** in,
                                                PD_EXTRACT_DATA_T** data, void** pdWin)
{
    const std::span inputs(in, n);
    for (PD_EXTRACT_INPUT_T* input : inputs) {
        derived().scaleWindow(*input);
    }
    const int result = AIAfAssistAlgoBase::extractAllAFS(n, in, data, pdWin);
    // The engine below takes the windows as the caller gave them, and scales them itself.
    for (PD_EXTRACT_INPUT_T* input : inputs) {
        derived().restoreWindow(*input);
    }
    return result;
}

template <class Derived, class Lower>
int Engine<Derived, Lower>::handleAtOnce(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out)
{
    static std::atomic_flag warned;
    if (!warned.test_and_set()) {
        LOGE_IN(m_aiLog, "handleAFS",
                "Please call handleAllAFS insteal of handleAFS for better performance");
    }
    if (!focus::admitsHandling(m_aiLog, "handleAFS", this->isReleased(), in, out)) {
        return zv::kFailure;
    }
    // Without matching inputs the output is still written, as an empty result of type NONE with
    // the frame's number, so the caller never reads old contents.
    if (!aiInputsAreCurrent(in.u4FrameNum)) {
        out = emptyOutput(in.u4FrameNum, eAF_ASSIST_TYPE_NONE);
        return zv::kFailure;
    }
    AF_ASSIST_INPUT_T* input = &in;
    AF_ASSIST_OUTPUT_T* output = &out;
    m_aiWorker.settle(); // a queued task infers the inputs that it was given first
    return AIAfAssistAlgoBase::handleAllAFS(1, &input, &output);
}

/// The model inputs that extraction prepared are those of the configuration then, and of the
/// latest frame extracted, and of no other.
template <class Derived, class Lower>
bool Engine<Derived, Lower>::aiInputsAreCurrent(uint32_t frame) const
{
    return focus::isStaged(m_aiInputs, frame, this->m_planes.configuration(), kHandling, m_aiLog);
}

// The frame road

template <class Derived, class Lower>
int Engine<Derived, Lower>::extractFrame(int n, PD_EXTRACT_INPUT_T** in,
                                         ByKey<PD_EXTRACT_DATA_T>& data, void** pdWin)
{
    if (n < 1) {
        LOGE_IN(m_aiLog, kExtraction, "The size of input array %s(%d)%s",
                Derived::kFamily.emptyBatch, n, Derived::kFamily.emptyBatchEnd);
        return zv::kSuccess;
    }
    if (!focus::admitsExtraction(m_aiLog, kExtraction, this->isReleased(), n, in)) {
        return zv::kFailure;
    }
    if (mSkipAlgo) {
        return zv::kSuccess;
    }

    // A copy, so that taking the AI's key out leaves the caller's map as it was. The entries still
    // point to the caller's records, which are thus filled directly.
    ByKey<PD_EXTRACT_DATA_T> others = data;
    bool served = false;
    for (const eAF_ASSIST_TYPE_T algorithm : kAiKeys) {
        const auto entry = findAlgorithm(others, algorithm);
        // At most one key is served by the AI. Once that has happened, or while the models are not
        // ready, further AI keys stay in the copy and go to the engine below.
        if (served || !modelsAreReady() || entry == others.end()) {
            continue;
        }
        bool skipFrame = false;
        // A failure here ends the whole frame, classic algorithms included. Only a failed model
        // extraction further down lets the frame go on.
        if (!focus::requireRecords(m_aiLog, kExtraction, n, in, entry->second) ||
            !this->preprocExtract(in[0], entry->first, &skipFrame)) {
            return zv::kFailure;
        }
        m_aiInputs.stage(in[0]->u4FrameNum, this->m_planes.configuration());
        // A frame that preprocessing asks to skip counts as served. If the extraction fails, the
        // key is not erased, and the lower engine handles it with the others.
        served = skipFrame || extractAtModelScale(n, in, entry->second, pdWin) == zv::kSuccess;
        if (served) {
            others.erase(entry);
        }
    }
    const int classic = Lower::extractAllAFS(n, in, others, pdWin);
    // One side is enough: a failed classic extraction is covered by a served AI key, and the other
    // way round.
    return served || classic == zv::kSuccess ? zv::kSuccess : zv::kFailure;
}

template <class Derived, class Lower>
int Engine<Derived, Lower>::handleFrame(int n, ByKey<AF_ASSIST_INPUT_T>& in,
                                        ByKey<AF_ASSIST_OUTPUT_T>& out, AF_ASSIST_MD_OUTPUT_T* md)
{
    // Cleared before any check, so every early return leaves an empty report behind.
    focus::clearReport(md);
    if (n < 1) {
        return zv::kSuccess;
    }
    // Taken before the checks and the classic algorithms, so the time budget covers the whole call
    // and not just the wait.
    const Clock::time_point start = Clock::now();
    if (!focus::admitsHandling(m_aiLog, kHandling, this->isReleased(), n, in, out)) {
        return zv::kFailure;
    }
    if (mSkipAlgo || isShortExposure(in)) {
        return skipHandling(n, out);
    }

    // Copies again: the AI's entries are taken out of them, and what remains is the classic
    // engine's share. The caller's maps keep all their keys.
    ByKey<AF_ASSIST_INPUT_T> classicIn = in;
    ByKey<AF_ASSIST_OUTPUT_T> classicOut = out;
    const AiRecords records = takeAiRecords(classicIn, classicOut);
    if ((records.in && !focus::requireRecords(m_aiLog, kHandling, n, records.in)) ||
        (records.out && !focus::requireRecords(m_aiLog, kHandling, n, records.out))) {
        return zv::kFailure;
    }
    const auto handleClassic = [&] {
        return Lower::handleAllAFS(n, classicIn, classicOut, md) == 0 ? zv::kSuccess : zv::kFailure;
    };
    // The classic results do not depend on the AI. If its records or models are missing, its
    // outputs are emptied, with frame number 0 when there are no inputs to take one from, and the
    // classic part runs as usual.
    if (!records.in || !records.out || !modelsAreReady()) {
        for (int i = 0; records.out && i < n; ++i) {
            *records.out[i] =
                emptyOutput(records.in ? records.in[i]->u4FrameNum : 0, eAF_ASSIST_TYPE_AI);
        }
        return handleClassic();
    }
    if (!aiInputsAreCurrent(records.in[0]->u4FrameNum)) {
        for (int i = 0; i < n; ++i) {
            *records.out[i] = emptyOutput(records.in[i]->u4FrameNum, eAF_ASSIST_TYPE_NONE);
        }
        return handleClassic();
    }

    const std::span inputs(records.in, n);
    const uint32_t frame = inputs.front()->u4FrameNum;
    this->preprocHandle(frame, inputs.front()->i4ISO);
    // The task is launched before the classic work so that the two overlap. With a budget of 100
    // ms and 30 ms of classic work, up to 70 ms remain to wait for the worker.
    const bool launched = triggerAtStart(inputs);
    const int result = handleClassic();
    const bool idle = awaitTask(frame, start);
    // Runs even when the wait timed out. It precedes the second trigger, so this call hands out
    // what finished tasks have left before a new one is queued.
    m_aiWorker.deliver(std::span(records.out, n));
    // Here the wait was for an earlier frame's task. This frame's inference starts only now, so
    // its result can reach the caller in a later call at the earliest.
    if (!launched) {
        triggerAtEnd(inputs, idle);
    }
    return result;
}

/// Empties the outputs of every algorithm, except for their frame numbers.
template <class Derived, class Lower>
int Engine<Derived, Lower>::skipHandling(int n, const ByKey<AF_ASSIST_OUTPUT_T>& out) const
{
    LOGD_IF(!mSkipAlgo && m_aiLog.level() >= 1, m_aiLog, "skip frame. exp type:%d",
            eAF_ASSIST_EXPOSURE_SHORT);
    for (const auto& [key, records] : out) {
        if (!focus::requireRecords(m_aiLog, kHandling, n, records)) {
            return zv::kFailure;
        }
        // The frame number is read from the record before the record is overwritten. Under the
        // debug switch each output keeps its algorithm as type; for a short exposure the type is
        // NONE.
        for (AF_ASSIST_OUTPUT_T* record : std::span(records, n)) {
            *record = emptyOutput(record->u4FrameNum, mSkipAlgo ? key : eAF_ASSIST_TYPE_NONE);
        }
    }
    return zv::kSuccess;
}

template <class Derived, class Lower>
bool Engine<Derived, Lower>::triggerAtStart(std::span<AF_ASSIST_INPUT_T*> in)
{
    const uint32_t frame = in.front()->u4FrameNum;
    // A wait of 0 ms only asks for the state and does not hold up the classic work. Both
    // conditions are fetched before the test so that the log line can show the two of them.
    const bool idle = m_aiWorker.waitUntilIdle(0);
    const bool queueIsShort = isXEUResourceAvailable();
    if (!idle || !queueIsShort) {
        LOGV_AT(1, m_aiLog,
                "#(%d) trigger ai af-assist calculation later. (zepa is valid:%d)(calculation "
                "thread is finished:%d)",
                frame, queueIsShort, idle);
        return false;
    }
    LOGV_AT(1, m_aiLog,
            "#(%d) ai af-assist calculation does not exist. trigger ai af-assist calculation.",
            frame);
    m_aiWorker.triggerAICalculation(in);
    return true;
}

/// Waits for what is left of the time budget. True when the worker was seen to be idle.
template <class Derived, class Lower>
bool Engine<Derived, Lower>::awaitTask(uint32_t frame, Clock::time_point start)
{
    // Rounded up, so that the wait cannot overrun the budget: 29.2 ms count as 30 and leave 70 of
    // 100.
    const auto elapsed = static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - start).count());
    // The worker is not even asked once the budget is used up, and the frame then gets no second
    // trigger either. A budget of 0 or less means never waiting.
    if (elapsed >= mMaxWaitMs) {
        LOGV_AT(1, m_aiLog,
                "#(%d) skip wait result in %d ms. calculating af-assist cv algorithm takes %d ms",
                frame, mMaxWaitMs, elapsed);
        return false;
    }
    if (!m_aiWorker.waitUntilIdle(mMaxWaitMs - elapsed)) {
        LOGV_AT(1, m_aiLog,
                "#(%d) wait ai af-assist result in %d ms failed. calculating af-assist cv "
                "algorithm takes %d ms",
                frame, mMaxWaitMs, elapsed);
        return false;
    }
    return true;
}

/// The second chance of a frame that found the worker or the accelerator busy.
template <class Derived, class Lower>
void Engine<Derived, Lower>::triggerAtEnd(std::span<AF_ASSIST_INPUT_T*> in, bool idle)
{
    const uint32_t frame = in.front()->u4FrameNum;
    // Asked again, since the queue may have drained during the classic work. The worker's state
    // comes from the wait just made. If either is still busy, this frame is not inferred at all.
    const bool queueIsShort = isXEUResourceAvailable();
    if (!idle || !queueIsShort) {
        LOGD(m_aiLog,
             "#(%d) ai af-assist calculation is not triggered!! (zepa is valid:%d)(calculation "
             "thread is finished:%d)",
             frame, queueIsShort, idle);
        return;
    }
    LOGV_AT(1, m_aiLog,
            "#(%d) previours ai af-assist calculation is done. trigger ai af-assist calculation",
            frame);
    m_aiWorker.triggerAICalculation(in);
}

} // namespace ai
