// What the two offloading engines share: a CPU engine joined to the vision processor.
//
// Extraction only chooses each window's block, and leaves the frame where the processor can read
// it. Handling sends all blocks in one request, computes the windows that came with planes
// meanwhile, and rates the processor's curves with the CPU engine's own steps. When the processor
// is busy, the CPU cuts the same blocks out of the same buffers after all.
#pragma once

#include "common/records.h"
#include "focus/batch.h"
#include "focus/correlation.h"
#include "vpu/unit.h"
#include "vpu/vpu_af_base.h"
#include "vpu/window_result.h"

#include <zorvane/af_assist.h>

#include <span>

namespace vpu {

/// From this many queued tasks on, the CPU is done sooner than the processor.
inline constexpr int kBusyQueue = 3;

/// The operation on whose behalf all steps of a request report errors.
inline constexpr char kHandling[] = "handleAllAFS";

constexpr uint32_t flagIf(bool condition, wire::PdFlag flag)
{
    return condition ? flag : 0U;
}

/// Where the two engines differ in a value.
struct Family {
    const char* tag;
    AF_ASSIST_LIB_VERSION_T version;
    const char* settingsUser;               ///< labels a settings buffer that had to grow
    int planeCount;                         ///< that the CPU extracts per window
    PD_AREA_T PD_EXTRACT_DATA_T::* sizedBy; ///< the area by which the CPU reads them
    bool skipsShortExposures;               ///< they come as frames of their own
    bool fallbackReportsDepth;              ///< a busy frame fills the multi-depth report too
    bool logsReportAddress;
    int statusAfterBadResult;
};

/// The records of one call.
struct Batch {
    std::span<AF_ASSIST_INPUT_T*> in;
    std::span<AF_ASSIST_OUTPUT_T*> out;
    AF_ASSIST_MD_OUTPUT_T* md;

    int size() const { return static_cast<int>(in.size()); }
    const AF_ASSIST_INPUT_T& first() const { return *in.front(); }
};

/// The windows of a request.
struct Plan {
    enum class Road {
        Processor,
        Cpu,  ///< it came with planes
        None, ///< extraction has refused it
    };

    std::vector<Road> roads;
    std::vector<PD_ROI_INFO_T_> rois; ///< empty entries for the other two roads
    int disparities = 0;              ///< of the widest search
};

/// Who extracts a frame.
enum class Extraction { Offloaded, OnCpu, Failed };

using focus::ByKey;

/// `Derived` supplies kOffloadFamily and these steps, in the order of a frame:
///   Extraction stageForProcessor(in)        leaves the frame in a buffer for the processor
///   void noteWindow(in, data, pdWin)        extracts one window, mostly by noteBlock
///   bool holdsBlock(block)                  whether the processor's planes have all of it
///   optional<int> startRequest(batch)       gain map and stream; a status ends the frame
///   PD_ROI_INFO_T_ roiOf(batch, i)
///   PD_AREA_T processorPlane()
///   VPU_PROC_INFO* writeDescriptor(rois, bytes)
///   void completeDescriptor(info)           the header fields of its own family
///   int dumpNumber(batch)
///   VpuRequest* requestForFrame(resultBytes)
///   void flushFrame()
///   void logDecoded(result)
///   void conclude(batch, result)            one window's output
///   bool extractForFallback(batch, i)       the planes of a noted block
template <class Derived, class Cpu>
class ZORVANE_API Offload : public Cpu, public NS3A::VPUAfBase {
protected:
    // What both engines' operations of the same names do. They are not virtual, so that each
    // engine class declares and exports its own.

    /// extractAFS
    ZORVANE_LOCAL int extractOne(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin);
    /// extractAllAFS, array form
    ZORVANE_LOCAL int extractAll(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                                 void** pdWin);
    /// extractAllAFS, map form
    ZORVANE_LOCAL int extractByKey(int n, PD_EXTRACT_INPUT_T** in, ByKey<PD_EXTRACT_DATA_T>& data,
                                   void** pdWin);
    /// handleAllAFS, array form
    ZORVANE_LOCAL int handleAll(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out,
                                AF_ASSIST_MD_OUTPUT_T* md);
    /// handleAllAFS, map form
    ZORVANE_LOCAL int handleByKey(int n, ByKey<AF_ASSIST_INPUT_T>& in,
                                  ByKey<AF_ASSIST_OUTPUT_T>& out, AF_ASSIST_MD_OUTPUT_T* md);
    /// setPDOrientation
    ZORVANE_LOCAL int orient(ePDWIN_ORIENTATION_T orientation);
    /// getVersion
    ZORVANE_LOCAL int reportVersion(AF_ASSIST_LIB_VERSION_T& version);

    ZORVANE_LOCAL explicit Offload(ext_ESensorDev_T sensorDev, const char* greeting);

    /// The engine of a sensor device; any other value gets the main sensor's.
    ZORVANE_LOCAL static Derived* offloadingInstance(int sensorDev);

    ZORVANE_LOCAL static Unit& vpuUnit();
    ZORVANE_LOCAL static const zv::Log& vpuLog() { return vpuUnit().log; }

    /// All of initAfAssist but a family's own switches and lines.
    ZORVANE_LOCAL int initOffload(PD_INIT_T& init, PD_CONFIG_T* config);
    /// isVPUEnable, once the property has had its say.
    ZORVANE_LOCAL bool wantsOffload();
    /// Ends setPDBlockInfo, whose CPU part gave `result`.
    ZORVANE_LOCAL int announceOffload(int result, AF_ASSIST_CAPACITY_T* capacity);
    /// For a new layout: the next frame opens a new stream and builds a new gain map.
    ZORVANE_LOCAL void restartProcessor();
    /// The destructor's work.
    ZORVANE_LOCAL void shutDownProcessor(const char* farewell);

    /// True when the offload is on, and its buffers are those of the layout in force.
    ZORVANE_LOCAL bool offloads() const;
    ZORVANE_LOCAL ePDWIN_ORIENTATION_T vpuOrientation() const;

    /// Without a calibrated gain grid the tuning counts for nothing either.
    ZORVANE_LOCAL bool requireGainGrid();

    /// The single form of handling; no multi-depth report.
    ZORVANE_LOCAL int handleOne(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out);

    /// Notes a window and its block, without planes; both are empty for a window that is wrong.
    ZORVANE_LOCAL void noteBlock(PD_AREA_T afWin, const void* pdWin, PD_EXTRACT_DATA_T& data);

    /// The entry for `area`, in samples, with its search range as the buffers lie.
    ZORVANE_LOCAL PD_ROI_INFO_T_ roiFor(const PD_AREA_T& area, focus::ShiftRange shifts) const;

    /// Gives every window the neutral output, and releases the planes that the CPU would have
    /// served; all others stay with the caller.
    ZORVANE_LOCAL void giveUp(const Batch& batch);

    bool isPDRatioMapReady = false;
    VPU_PROC_INFO* pVPUProcInfo = nullptr; ///< inside the staging area
    bool isVPUEnable = true;               ///< once off, only the property switches it on again
    bool isNCCSumEnable = true;
    bool isVPUSkip = false; ///< debug switch: no extraction, neutral outputs
    ePDWIN_ORIENTATION_T i4VPUOrientation = ePDWIN_ORIENTATION_NONE;
    int32_t i4VPUElfVer = 0; ///< of the processor's program, as its last result told

private:
    ZORVANE_LOCAL Derived& engine() { return static_cast<Derived&>(*this); }

    ZORVANE_LOCAL bool extractAllOrNone(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                                        void** pdWin);
    ZORVANE_LOCAL std::optional<int> handleKey(int n, eAF_ASSIST_TYPE_T key, AF_ASSIST_INPUT_T** in,
                                               AF_ASSIST_OUTPUT_T** out, AF_ASSIST_MD_OUTPUT_T* md);
    ZORVANE_LOCAL int handleWithoutProcessor(const Batch& batch);
    ZORVANE_LOCAL std::optional<int> refuseStaleNotes(int n, AF_ASSIST_INPUT_T** in,
                                                      AF_ASSIST_OUTPUT_T** out);
    ZORVANE_LOCAL bool notesAreCurrent(const Batch& batch);

    // The request cycle
    ZORVANE_LOCAL int runCycle(const Batch& batch);
    ZORVANE_LOCAL std::optional<Plan> planRoads(const Batch& batch);
    ZORVANE_LOCAL void listRois(const Batch& batch, Plan& plan);
    ZORVANE_LOCAL bool prepareDescriptor(Plan& plan);
    ZORVANE_LOCAL bool fillHeader(const Plan& plan);
    ZORVANE_LOCAL int runRequest(const Batch& batch, Plan& plan);
    ZORVANE_LOCAL int awaitRequest(const Batch& batch, Plan& plan, VpuRequest& request);
    ZORVANE_LOCAL int handleCpuWindows(const Batch& batch, const Plan& plan);
    ZORVANE_LOCAL int readResult(const Batch& batch, Plan& plan);
    ZORVANE_LOCAL int fallBack(const Batch& batch, const Plan& plan, bool cpuWindowsAreDone);
};

} // namespace vpu
