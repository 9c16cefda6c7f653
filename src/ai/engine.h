// What the two AI engines share: the AI base joined to the offloading engine of a sensor family.
//
// On every frame the map forms give the AI key's windows to the AI base and all others to the
// engine below. The inference runs on a worker while the caller's thread computes the classic
// results; the call then waits for it, but not beyond its time budget. So an AI result belongs to
// this frame or to an earlier one, as its frame number tells, and is delivered once.
//
// The worker reads tuning, calibration and layout without a lock. Every operation that changes
// them therefore lets the worker settle first.
#pragma once

#include "ai/algo_base.h"
#include "ai/keys.h"
#include "ai/worker.h"
#include "focus/plane_ledger.h"
#include "focus/staging.h"

#include <zorvane/af_assist.h>

#include <chrono>
#include <utility>

namespace ai {

/// The operation on whose behalf both forms of the engine's extraction report errors.
inline constexpr char kExtraction[] = "extractAllAFS";

/// How a family's engine shows in the log.
struct Family {
    const char* tag;
    const char* title;
    int pdVersion;
    bool listsTuningFirst;  ///< before the initialisation, which may change the log level
    const char* emptyBatch; ///< the complaint about a frame without windows, around the count
    const char* emptyBatchEnd;
};

/// For the log.
inline void* addressOf(const focus::Slot& slot)
{
    return slot.buffer ? slot.buffer->va : nullptr;
}

/// The second of two planes that together are `width` x `height`; null for a buffer of another
/// size.
inline uint16_t* secondPlane(const NS3A::ImgBuf& buffer, int width, int height)
{
    const bool fits = std::cmp_equal(buffer.w, width) && std::cmp_equal(buffer.h, height);
    return fits && buffer.va ? buffer.as<uint16_t>() + zv::area(width, height) / 2 : nullptr;
}

/// `Derived` supplies the AI base's four hooks and kFamily, and
///   bool configureModels(const PD_CONFIG_T&)  calls initModel for the accepted layout
/// It may replace the hooks that do nothing here, and its destructor must call stopWorker().
template <class Derived, class Lower>
class ZORVANE_API Engine : public NS3A::AIAfAssistAlgoBase, public Lower {
protected:
    // What both engines' operations of the same names do. They are not virtual, so that each
    // engine class declares and exports its own, and orders its table of them.

    /// destroyInstance
    ZORVANE_LOCAL void releaseLayers();
    /// initAfAssist
    ZORVANE_LOCAL int initLayers(PD_INIT_T& init, PD_CONFIG_T* config);
    /// setPDOrientation
    ZORVANE_LOCAL int orientLayers(ePDWIN_ORIENTATION_T orientation);
    /// setPDBlockInfo
    ZORVANE_LOCAL int configureLayers(PD_CONFIG_T& config, AF_ASSIST_CAPACITY_T* capacity);
    /// updatePDParam
    ZORVANE_LOCAL int updateLayers(PD_NVRAM_T& nvram);

    /// extractAFS: AI extraction only, like the array form.
    ZORVANE_LOCAL int extractOneForAi(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin);
    /// extractAllAFS, array form: AI extraction only.
    ZORVANE_LOCAL int extractForAi(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                                   void** pdWin);
    /// The AI base's extraction, with the windows at the scale of the models' geometry during the
    /// call and as the caller gave them after it.
    ZORVANE_LOCAL int extractAtModelScale(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                                          void** pdWin);

    /// extractAllAFS, map form: the AI's key to the AI, the others to the engine below.
    ZORVANE_LOCAL int extractFrame(int n, PD_EXTRACT_INPUT_T** in, ByKey<PD_EXTRACT_DATA_T>& data,
                                   void** pdWin);
    /// handleAllAFS, map form
    ZORVANE_LOCAL int handleFrame(int n, ByKey<AF_ASSIST_INPUT_T>& in,
                                  ByKey<AF_ASSIST_OUTPUT_T>& out, AF_ASSIST_MD_OUTPUT_T* md);

    /// getCVROISetting
    ZORVANE_LOCAL PD_AREA_T blockOfWindow(PD_AREA_T& window);

    /// The engine of a sensor device; any other value gets the main sensor's.
    ZORVANE_LOCAL static NS3A::IAfAssist* instanceOf(int sensorDev);

    ZORVANE_LOCAL explicit Engine(ext_ESensorDev_T sensorDev);
    ZORVANE_LOCAL ~Engine() override;

    /// The worker calls the derived class's hooks, so it must end before that class does.
    ZORVANE_LOCAL void stopWorker() { m_aiWorker.stop(); }

    /// Infers one window on the caller's thread.
    ZORVANE_LOCAL int handleAtOnce(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out);

    /// False, with an error line, unless there is an input and `direction` is at most `last`.
    ZORVANE_LOCAL bool isPlaneQuery(const PD_EXTRACT_INPUT_T* in,
                                    NS3A::eDISPARITY_DIRECTION_T direction,
                                    NS3A::eDISPARITY_DIRECTION_T last) const;

    /// The buffer in which preprocessing left a frame, or null. `index` is for the log.
    ZORVANE_LOCAL NS3A::ImgBuf* stagedBuffer(const focus::SlotPair& slots, int index,
                                             uint32_t frame) const;

    // Hooks
    ZORVANE_LOCAL void logLayout(const PD_CONFIG_T& /*config*/) {}
    ZORVANE_LOCAL bool findChannel(const PD_CONFIG_T& /*config*/) { return true; }
    ZORVANE_LOCAL void forgetLayout() {}
    /// From the image's pixels to the models' geometry, and back.
    ZORVANE_LOCAL void scaleWindow(PD_EXTRACT_INPUT_T& /*in*/) {}
    ZORVANE_LOCAL void restoreWindow(PD_EXTRACT_INPUT_T& /*in*/) {}

    const zv::Log m_aiLog;
    ePDWIN_ORIENTATION_T mPDOrientation = ePDWIN_ORIENTATION_NONE;

private:
    using Clock = std::chrono::steady_clock;

    ZORVANE_LOCAL static zv::TimeProfiler& profiler();
    ZORVANE_LOCAL Derived& derived() { return static_cast<Derived&>(*this); }
    ZORVANE_LOCAL bool modelsAreReady() const;
    ZORVANE_LOCAL bool aiInputsAreCurrent(uint32_t frame) const;
    ZORVANE_LOCAL void logTuningWords(const PD_ALGO_TUNING_T& tuning) const;
    ZORVANE_LOCAL int skipHandling(int n, const ByKey<AF_ASSIST_OUTPUT_T>& out) const;
    ZORVANE_LOCAL bool triggerAtStart(std::span<AF_ASSIST_INPUT_T*> in);
    ZORVANE_LOCAL bool awaitTask(uint32_t frame, Clock::time_point start);
    ZORVANE_LOCAL void triggerAtEnd(std::span<AF_ASSIST_INPUT_T*> in, bool idle);

    bool mSkipAlgo = false; ///< debug switch: the map forms do nothing
    int mMaxWaitMs = 100;   ///< time budget of a frame's handling
    Worker m_aiWorker;
    focus::StagedFrame m_aiInputs; ///< whose model inputs the last AI extraction prepared
};

} // namespace ai
