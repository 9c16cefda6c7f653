// The configuration and the batch calls of vpu::Offload, for the two files that instantiate it.
#pragma once

#include "vpu/offload.h"

#include "common/instances.h"
#include "common/trace.h"
#include "focus/batch.h"
#include "focus/depth_report.h"
#include "focus/window_check.h"
#include "vpu/batch.h"
#include "vpu/request_cycle.h"

#include <cstring>

namespace vpu {

// Lifetime and configuration

template <class Derived, class Cpu>
Derived* Offload<Derived, Cpu>::offloadingInstance(int sensorDev)
{
    return &zv::perSensorInstance<Derived, eSensorDev_Main3>(sensorDev, [](int device) {
        LOGE_IN(vpuLog(), "getInstance", "i4SensorDev = %d", device);
    });
}

template <class Derived, class Cpu>
Unit& Offload<Derived, Cpu>::vpuUnit()
{
    // All sensors' instances of one engine class share this unit, and with it the log level, the
    // warn-once flags and the dump counter. The other engine class gets a unit of its own, because
    // a local static exists once for each instantiation of the template.
    static zv::NeverDestroyed<Unit> unit(Derived::kOffloadFamily.tag);
    return *unit;
}

template <class Derived, class Cpu>
Offload<Derived, Cpu>::Offload(ext_ESensorDev_T sensorDev, const char* greeting) : Cpu(sensorDev)
{
    LOGD(vpuLog(), "%s", greeting);
    // The return value is dropped on purpose: the call lets the property overwrite isVPUEnable, so
    // that the line below logs the value that counts.
    wantsOffload();
    vpuUnit().readSettings();
    LOGD(vpuLog(), "[contruct VPU PD] enable:%d log:%d dump:%d\n", isVPUEnable, vpuLog().level(),
         vpuUnit().gVpuDumpCount.get());
}

template <class Derived, class Cpu>
void Offload<Derived, Cpu>::shutDownProcessor(const char* farewell)
{
    LOGD(vpuLog(), "%s", farewell);
    if (vpuLog().on()) {
        vpuUnit().printProfile(false);
    }
    // runCycle holds the same mutex from planning to decoding, so this waits until a request under
    // way has ended before the stream and the buffers go.
    const std::lock_guard lock(m_FrameMutex);
    releaseVPU();
    releaseION();
    LOGV_AT(1, vpuLog(), "%s end", farewell);
}

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::initOffload(PD_INIT_T& init, PD_CONFIG_T* config)
{
    readProperty(VPU_PROPERTY("skip.enable"), isVPUSkip);
    vpuUnit().readSettings();
    readProperty(VPU_PROPERTY("power.boost"), m_u4PowerBoost);
    readProperty(VPU_PROPERTY("extres.sum.enable"), isNCCSumEnable);
    if (vpuLog().level() >= 2) {
        vpuUnit().printProfile(true);
    }

    const int result = Cpu::initAfAssist(init, config);
    const int algorithm = this->m_tuning.DefaultPDAlgo;
    // Algorithms 0 and 2 leave the switch as it was, and any other value turns it off. The
    // conjunction never turns it on: an engine that was already off stays off here even under
    // algorithm 0.
    isVPUEnable = isVPUEnable && (algorithm == 0 || algorithm == 2);
    isPDRatioMapReady = false;
    // Asked again after the algorithm test so that the property has the last word. With algorithm
    // 1 the test has just switched the offload off, and a property that says on brings it back.
    wantsOffload();
    return result;
}

template <class Derived, class Cpu>
bool Offload<Derived, Cpu>::wantsOffload()
{
    readProperty(VPU_PROPERTY("enable"), isVPUEnable);
    return isVPUEnable;
}

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::announceOffload(int result, AF_ASSIST_CAPACITY_T* capacity)
{
    // This bit is what offloads() and both map forms go by later. It is written on every
    // configuration, so a layout that the CPU part refused, or for which it lacks its own
    // capability, does not keep the bit of the layout before. The caller's copy is taken
    // afterwards and therefore shows it.
    zv::setCapability(this->m_capacity, AF_ASSIST_CAPACITY_T::VPU,
                      isVPUEnable && result == zv::kSuccess &&
                          zv::hasCapability(this->m_capacity, AF_ASSIST_CAPACITY_T::CPU));
    if (capacity) {
        *capacity = this->m_capacity;
    }
    return result;
}

template <class Derived, class Cpu>
void Offload<Derived, Cpu>::restartProcessor()
{
    const zv::TraceSection trace("ReleaseVPU", m_pVpuStream != nullptr);
    releaseVPU();
    // The gain map belongs to the old layout, just as the stream does. If the flag stayed set, the
    // next frame would go on using that map.
    isPDRatioMapReady = false;
}

template <class Derived, class Cpu>
bool Offload<Derived, Cpu>::offloads() const
{
    // Both tests are needed. The capability dates from the last setPDBlockInfo, while initOffload
    // may have changed the switch since then.
    return isVPUEnable && zv::hasCapability(this->m_capacity, AF_ASSIST_CAPACITY_T::VPU);
}

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::orient(ePDWIN_ORIENTATION_T orientation)
{
    const int result = Cpu::setPDOrientation(orientation);
    // The processor follows only an orientation that the CPU engine has accepted. After a refusal
    // both keep the previous one, so their search ranges still agree.
    if (result == zv::kSuccess) {
        i4VPUOrientation = orientation;
    }
    return result;
}

template <class Derived, class Cpu>
ePDWIN_ORIENTATION_T Offload<Derived, Cpu>::vpuOrientation() const
{
    // The stored value can be any integer that the caller cast to the enumeration. Whatever lies
    // outside NONE to BOTH counts as NONE, so that the mirror tests see only known values.
    const bool known =
        i4VPUOrientation >= ePDWIN_ORIENTATION_NONE && i4VPUOrientation <= ePDWIN_ORIENTATION_BOTH;
    return known ? i4VPUOrientation : ePDWIN_ORIENTATION_NONE;
}

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::reportVersion(AF_ASSIST_LIB_VERSION_T& version)
{
    if (!isVPUEnable) {
        return Cpu::getVersion(version);
    }
    version = Derived::kOffloadFamily.version;
    return zv::kSuccess;
}

template <class Derived, class Cpu>
bool Offload<Derived, Cpu>::requireGainGrid()
{
    constexpr int kDefaultColumns = 32;
    constexpr int kDefaultRows = 24;
    constexpr int kDefaultRowsPerGroup = 4;

    const focus::RatioGrid& grid = this->m_calibration.ratioGrid;
    // One side of zero is enough to miss the grid: 32 columns by 0 rows is as unusable as 0 by 0.
    if (grid.gridX != 0 && grid.gridY != 0) {
        return true;
    }
    LOGE_IN(vpuLog(), "CheckAndGenPDRatioFullMap", "Grid is zero!!\n");
    // The defaults overwrite the engine's tuning in place and therefore outlast this call. The
    // result is false all the same, so a caller can tell that there is no calibrated grid to build
    // a gain map from.
    this->m_tuningData.i4FocusPDSizeX = kDefaultColumns;
    this->m_tuningData.i4FocusPDSizeY = kDefaultRows;
    this->m_tuning.DZFctr = kDefaultRowsPerGroup;
    return false;
}

// Extraction. The map forms name the array forms of this class: the AI engines override them.

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::extractOne(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin)
{
    if (!isVPUEnable) {
        return Cpu::extractAFS(in, data, pdWin);
    }
    // test_and_set returns the earlier value, so only the first call logs. The flag sits in the
    // shared unit, which makes it one line per engine class and not one per sensor.
    if (!vpuUnit().gWarnOnceExtractAFS.test_and_set()) {
        LOGE_IN(vpuLog(), "extractAFS",
                "Please call extractAllAFS insteal of extractAFS for better performance");
    }
    PD_EXTRACT_INPUT_T* input = &in;
    PD_EXTRACT_DATA_T* output = &data;
    // A batch of one. A null pdWin travels on as a null array, not as an array that holds a null
    // pointer.
    return this->extractAllAFS(1, &input, &output, pdWin ? &pdWin : nullptr);
}

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::extractAll(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                                      void** pdWin)
{
    constexpr char kOperation[] = "extractAllAFS";
    if (!focus::admitsExtraction(vpuLog(), kOperation, this->isReleased(), n, in)) {
        return zv::kFailure;
    }
    if (isVPUSkip) {
        // The records stay as the caller left them. handleAll answers with neutral outputs under
        // the same switch, without looking at any block.
        return zv::kSuccess;
    }
    const auto onCpu = [&] {
        const auto section = vpuUnit().section(kExtractAllOnCpu);
        return Cpu::extractAllAFS(n, in, data, pdWin);
    };
    if (!offloads()) {
        return onCpu();
    }

    const auto section = vpuUnit().section(kExtractAllOffloaded);
    // An empty batch is a failure here, while extractByKey has already returned success for it
    // before it gets this far. The test must come before in[0] is read below.
    if (n < 1) {
        LOGE_IN(vpuLog(), kOperation, "The size of input array is zero %d", n);
        return zv::kFailure;
    }
    if (!this->requireConfiguration(kOperation) ||
        !focus::requireRecords(vpuLog(), kOperation, n, in, data)) {
        return zv::kFailure;
    }
    // The frame is staged once, from the first record, and its number is then noted for all n
    // windows. The records of one call must therefore belong to the same frame.
    const Extraction extraction = engine().stageForProcessor(*in[0]);
    if (extraction == Extraction::Failed) {
        return zv::kFailure;
    }
    // This is the number that notesAreCurrent compares with when the frame is handled. A failed
    // staging returns before it, so the ledger never names a frame on the strength of a failure.
    this->m_planes.stage(in[0]->u4FrameNum); // over the frame that the buffers held
    if (extraction == Extraction::OnCpu) {
        return onCpu();
    }
    for (int i = 0; i < n; ++i) {
        engine().noteWindow(*in[i], *data[i], pdWin ? pdWin[i] : nullptr);
    }
    return zv::kSuccess;
}

// The record is cleared first and filled only when all tests pass. A refused window thus ends with
// a block of 0 by 0 and no planes, which planRoads recognises as the road None. One bad window
// does not stop the others of the batch.
template <class Derived, class Cpu>
void Offload<Derived, Cpu>::noteBlock(PD_AREA_T afWin, const void* pdWin, PD_EXTRACT_DATA_T& data)
{
    const auto refuse = [](const char* kind, const PD_AREA_T& area) {
        LOGE_IN(vpuLog(), "extractAllAFS", "[extractAFS] %s Win x:%d, y:%d, w:%d, h:%d is wrong",
                kind, area.i4X, area.i4Y, area.i4W, area.i4H);
    };
    data = {};
    PD_AREA_T window{};
    PD_AREA_T block{};
    if (!zv::startsInside(afWin, this->m_layout)) {
        refuse("AF", afWin);
    } else {
        if (pdWin) {
            // The caller's window is read only up to i4Type, since the type is set from the AF
            // window at the end. A window supplied this way serves as the block too, whereas
            // otherwise the block is worked out from the aligned window.
            std::memcpy(&window, pdWin, offsetof(PD_AREA_T, i4Type));
            block = window;
        } else {
            this->alignPDWin(window, afWin);
            this->getPDBlock(window, block);
        }
        // The samples are tested first, with the log at hand. The PD line further down is kept for
        // blocks that do hold samples but whose window starts outside the layout, or which the
        // processor's planes do not hold completely.
        const bool holdsSamples =
            focus::holdsSamples(block, this->pdSamplesOf(block), "extractAllAFS", vpuLog());
        if (holdsSamples && zv::startsInside(window, this->m_layout) &&
            engine().holdsBlock(block)) {
            data.sPDWin = window;
            data.sPDBlk = block;
        } else if (holdsSamples) {
            refuse("PD", block);
        }
    }
    // The type is set for refused windows too. It does not disturb the test for an empty block,
    // which looks at width and height only.
    data.sPDWin.i4Type = data.sPDBlk.i4Type = afWin.i4Type;
}

/// A failed entry is extracted again, which would lose the planes of its first windows.
template <class Derived, class Cpu>
bool Offload<Derived, Cpu>::extractAllOrNone(int n, PD_EXTRACT_INPUT_T** in,
                                             PD_EXTRACT_DATA_T** data, void** pdWin)
{
    constexpr int kCount = Derived::kOffloadFamily.planeCount;

    if (!focus::requireRecords(vpuLog(), "extractAllAFS", n, data)) {
        return false;
    }
    // The records may still carry pointers from an earlier use. They are dropped before
    // extraction, so that the release after a failure meets only planes that this attempt has
    // made.
    for (PD_EXTRACT_DATA_T* record : std::span(data, n)) {
        forgetPlanes(*record, kCount);
    }
    if (extractAll(n, in, data, pdWin) == zv::kSuccess) {
        return true;
    }
    for (PD_EXTRACT_DATA_T* record : std::span(data, n)) {
        // sizedBy is a pointer to a member: it picks the area of the record that gives the planes
        // their size, which is not the same one in both families.
        this->m_planes.release(*record, record->*Derived::kOffloadFamily.sizedBy);
    }
    return false;
}

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::extractByKey(int n, PD_EXTRACT_INPUT_T** in,
                                        ByKey<PD_EXTRACT_DATA_T>& data, void** pdWin)
{
    if (n < 1) {
        return zv::kSuccess;
    }
    if (!focus::admitsExtraction(vpuLog(), "extractAllAFS", this->isReleased(), n, in)) {
        return zv::kFailure;
    }
    if (!zv::hasCapability(this->m_capacity, AF_ASSIST_CAPACITY_T::VPU)) {
        return Cpu::extractAllAFS(n, in, data, pdWin);
    }

    // Extraction may scale the windows in place, and each entry must start from the caller's.
    std::vector<PD_AREA_T> windows(n);
    // Taken before the first attempt. The windows are put back after a failed attempt and before
    // the CPU extracts the remaining entries; otherwise a window scaled once would be scaled
    // again.
    std::transform(in, in + n, windows.begin(), [](const auto* input) { return input->sAfWin; });
    const auto restoreWindows = [&] {
        for (int i = 0; i < n; ++i) {
            in[i]->sAfWin = windows[i];
        }
    };

    // At most one key is served here, because the buffers hold a single frame. A key whose
    // extraction fails stays in the map: the next key is tried, and when none succeeds the CPU
    // extracts the whole map after the loop.
    for (const eAF_ASSIST_TYPE_T algorithm : kOffloadKeys) {
        const auto entry = focus::findAlgorithm(data, algorithm);
        if (entry == data.end()) {
            continue;
        }
        bool skip = false;
        if (!vpuUnit().profiled(kPreprocess,
                                [&] { return this->preprocExtract(in[0], entry->first, &skip); })) {
            return zv::kFailure;
        }
        // With skip set, the entry counts as served although nothing is extracted for it, and the
        // remaining entries still go to the CPU.
        if (!skip && !extractAllOrNone(n, in, entry->second, pdWin)) {
            restoreWindows();
            continue;
        }
        // Erasing from a copy leaves the caller's map complete. The copy holds the same record
        // arrays, so what the CPU extracts still reaches the caller.
        ByKey<PD_EXTRACT_DATA_T> others = data;
        others.erase(entry->first);
        if (!others.empty()) {
            restoreWindows();
            Cpu::extractAllAFS(n, in, others, pdWin);
        }
        return zv::kSuccess;
    }
    return Cpu::extractAllAFS(n, in, data, pdWin);
}

// Handling

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::handleOne(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out)
{
    if (!isVPUEnable) {
        return Cpu::handleAFS(in, out, nullptr);
    }
    if (!vpuUnit().gWarnOnceHandleAFS.test_and_set()) {
        LOGE_IN(vpuLog(), "handleAFS",
                "Please call handleAllAFS insteal of handleAFS for better performance");
    }
    AF_ASSIST_INPUT_T* input = &in;
    AF_ASSIST_OUTPUT_T* output = &out;
    return this->handleAllAFS(1, &input, &output, nullptr);
}

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::handleAll(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out,
                                     AF_ASSIST_MD_OUTPUT_T* md)
{
    focus::clearReport(md);
    if (n < 1) {
        return zv::kSuccess;
    }
    if (!focus::admitsHandling(vpuLog(), kHandling, this->isReleased(), n, in, out)) {
        return zv::kFailure;
    }
    const Batch batch{std::span(in, n), std::span(out, n), md};
    if (isVPUSkip) {
        fillNeutral(batch);
        return zv::kSuccess;
    }
    // Blocks noted for the processor are refused even where the CPU serves now, unless their frame
    // is the one in the buffers: it would find no planes, or another frame's samples.
    if (!notesAreCurrent(batch)) {
        return zv::kFailure;
    }
    if (!offloads()) {
        return handleWithoutProcessor(batch);
    }
    if (!this->requireConfiguration(kHandling)) {
        return zv::kFailure;
    }
    const int result = vpuUnit().profiled(kHandleAllOffloaded, [&] { return runCycle(batch); });
    vpuUnit().endFrame();
    return result;
}

/// The blocks that extraction noted without planes lie in the buffers of the configuration then,
/// which hold the samples of the latest frame extracted, and of no other.
template <class Derived, class Cpu>
bool Offload<Derived, Cpu>::notesAreCurrent(const Batch& batch)
{
    const focus::PlaneLedger& ledger = this->m_planes;
    for (const AF_ASSIST_INPUT_T* in : batch.in) {
        const PD_EXTRACT_DATA_T& data = in->sExtract;
        // No planes but a block with a size marks a window that waits for the processor. Say such
        // a window is of frame 12 and frame 13 has been staged since: the check fails, and the
        // whole batch becomes neutral. A block of 0 by 0 passes, as there is nothing to read for
        // it.
        const bool isNoted =
            !data.pu2PDL && !data.pu2PDR && (data.sPDBlk.i4W != 0 || data.sPDBlk.i4H != 0);
        if (isNoted && !focus::isStaged(ledger.staged(), in->u4FrameNum, ledger.configuration(),
                                        kHandling, vpuLog())) {
            fillNeutral(batch, eAF_ASSIST_TYPE_NONE);
            return false;
        }
    }
    return true;
}

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::handleWithoutProcessor(const Batch& batch)
{
    const auto isComplete = [](const AF_ASSIST_INPUT_T* in) {
        return hasPlanes(in->sExtract, Derived::kOffloadFamily.planeCount);
    };
    // The CPU handles the batch completely or not at all. A single window without its full set of
    // planes makes the whole frame neutral, and this still counts as success.
    if (!std::ranges::all_of(batch.in, isComplete)) {
        LOGV_AT(1, vpuLog(), "Skip an invalid frame for CPU.");
        giveUp(batch);
        return zv::kSuccess;
    }
    const int result = vpuUnit().profiled(kHandleAllOnCpu, [&] {
        // The report is not handed on, so it stays as handleAll cleared it.
        return Cpu::handleAllAFS(batch.size(), batch.in.data(), batch.out.data(), nullptr);
    });
    vpuUnit().endFrame();
    for (int i = 0; i < batch.size(); ++i) {
        logCpuWindow(vpuLog(), "CPU", batch, i);
    }
    return result;
}

template <class Derived, class Cpu>
void Offload<Derived, Cpu>::giveUp(const Batch& batch)
{
    fillNeutral(batch);
    for (AF_ASSIST_INPUT_T* in : batch.in) {
        this->m_planes.release(in->sExtract, in->sExtract.*Derived::kOffloadFamily.sizedBy);
    }
}

template <class Derived, class Cpu>
int Offload<Derived, Cpu>::handleByKey(int n, ByKey<AF_ASSIST_INPUT_T>& in,
                                       ByKey<AF_ASSIST_OUTPUT_T>& out, AF_ASSIST_MD_OUTPUT_T* md)
{
    focus::clearReport(md);
    if (n < 1) {
        return zv::kSuccess;
    }
    if (!focus::admitsHandling(vpuLog(), kHandling, this->isReleased(), n, in, out)) {
        return zv::kFailure;
    }
    // Served keys are erased from these copies and not from the caller's maps. What is left in
    // them at the end is the CPU's share.
    ByKey<AF_ASSIST_INPUT_T> otherIn = in;
    ByKey<AF_ASSIST_OUTPUT_T> otherOut = out;
    const bool offloading = zv::hasCapability(this->m_capacity, AF_ASSIST_CAPACITY_T::VPU);
    const auto serve = [&](eAF_ASSIST_TYPE_T algorithm) -> std::optional<int> {
        const auto inputs = focus::findAlgorithm(otherIn, algorithm);
        const auto outputs = focus::findAlgorithm(otherOut, algorithm);
        if (inputs == otherIn.end() || outputs == otherOut.end()) {
            return std::nullopt;
        }
        const std::optional<int> status =
            offloading ? handleKey(n, inputs->first, inputs->second, outputs->second, md)
                       : refuseStaleNotes(n, inputs->second, outputs->second);
        // A failure status counts as served too. Only an empty result leaves the key in the maps
        // for the CPU to handle below.
        if (status) {
            otherIn.erase(inputs);
            otherOut.erase(outputs);
        }
        return status;
    };
    std::optional<int> served;
    for (const eAF_ASSIST_TYPE_T algorithm : kOffloadKeys) {
        // Once one key has a status, later offload keys are not tried and stay with the CPU.
        if (!served) {
            served = serve(algorithm);
        }
    }
    LOGD_IF(Derived::kOffloadFamily.logsReportAddress, vpuLog(), "VPU sMDOutput %x\n",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(md)));

    // The processor's key may have left this frame's report, which the other keys must keep.
    const int others = Cpu::handleAllAFS(n, otherIn, otherOut, nullptr);
    // The status of the served key wins, even when it is a failure and the CPU succeeded with the
    // other keys. The CPU's status counts only when no key was served.
    return served.value_or(others);
}

/// Where the processor no longer serves, its key still refuses blocks that it noted under an
/// earlier layout; everything else goes to the CPU.
template <class Derived, class Cpu>
std::optional<int> Offload<Derived, Cpu>::refuseStaleNotes(int n, AF_ASSIST_INPUT_T** in,
                                                           AF_ASSIST_OUTPUT_T** out)
{
    // Null records give an empty result as well: the key then goes to the CPU engine like any
    // other. They must be ruled out first, because notesAreCurrent dereferences them.
    if (!focus::requireRecords(vpuLog(), kHandling, n, in, out) ||
        notesAreCurrent({std::span(in, n), std::span(out, n), nullptr})) {
        return std::nullopt;
    }
    return zv::kFailure;
}

/// Nothing when the CPU should try the key after all.
template <class Derived, class Cpu>
std::optional<int>
Offload<Derived, Cpu>::handleKey(int n, eAF_ASSIST_TYPE_T key, AF_ASSIST_INPUT_T** in,
                                 AF_ASSIST_OUTPUT_T** out, AF_ASSIST_MD_OUTPUT_T* md)
{
    if (!focus::requireRecords(vpuLog(), kHandling, n, in, out)) {
        return std::nullopt;
    }
    const Batch batch{std::span(in, n), std::span(out, n), md};
    const eAF_ASSIST_EXPOSURE_T exposure = zv::exposureOf(key);
    if (Derived::kOffloadFamily.skipsShortExposures && exposure == eAF_ASSIST_EXPOSURE_SHORT) {
        LOGV_AT(1, vpuLog(), "[%d] Skip frame (exp type %d)", in[0]->u4FrameNum, exposure);
        fillNeutral(batch, eAF_ASSIST_TYPE_NONE);
        return zv::kSuccess;
    }
    // handleAll makes the same check, but its failure would end in the empty result below and send
    // the key to the CPU. Checked here, a stale frame is refused for good and never reaches
    // preprocHandle.
    if (!notesAreCurrent(batch)) {
        return zv::kFailure; // the CPU would find no planes either
    }
    this->preprocHandle(in[0]->u4FrameNum, in[0]->i4ISO);
    if (handleAll(n, in, out, md) == zv::kSuccess) {
        return zv::kSuccess;
    }
    return std::nullopt;
}

} // namespace vpu
