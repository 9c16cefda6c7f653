#include "sparse/debug_ring.h"

#include "common/files.h"
#include "common/records.h"
#include "sparse/debug_csv.h"
#include "sparse/settings.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>

namespace {

constexpr int kIdle = -1;
constexpr int kRecording = 1;
constexpr int kNoLens = -1;

} // namespace

PdDbgRecord gPdDbgData[kPdDbgRecordCount];
constinit zv::Relaxed<int32_t> gPdDbgDataCnt, gPdDbgFullSizeUsed, gPdDbgSceneCnt;
constinit zv::Relaxed<int32_t> gPdDbgStartLog{kIdle};
constinit zv::Relaxed<int32_t> gPdDbgLastLensPos{kNoLens};
constinit zv::Relaxed<int32_t> gPdDbgPitchX, gPdDbgDensityX;
constinit PdDbgExifSlot gPdDbgExifData[focus::kExifSlots];
constinit zv::Relaxed<int32_t> gPdDbgExifDataCnt;

namespace sparse {

constinit zv::Relaxed<int32_t> gPdDumpMode{kNoDump};

namespace {

constexpr int kLastRecord = kPdDbgRecordCount - 1;

/// Guards the ring and its counters. The ring belongs to the dump thread from the moment that it is
/// started, not only once it runs.
class RingGuard {
public:
    ~RingGuard() { joinThread(); }

    /// Waits for a dump in progress.
    std::unique_lock<std::mutex> lock()
    {
        std::unique_lock held(m_mutex);
        m_returned.wait(held, [this] { return !m_handedOver; });
        return held;
    }

    void handOver()
    {
        const auto held = lock();
        joinThread();
        pthread_t thread{};
        m_handedOver = pthread_create(&thread, nullptr, PdDumpThreadFunc, nullptr) == 0;
        if (m_handedOver) {
            m_thread = thread;
        }
    }

    /// The dump thread's turn.
    void runDump(void (*dump)())
    {
        const std::lock_guard held(m_mutex);
        dump();
        m_handedOver = false;
        m_returned.notify_all();
    }

private:
    void joinThread()
    {
        if (m_thread) {
            pthread_join(*m_thread, nullptr);
            m_thread.reset();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_returned;
    bool m_handedOver = false;
    std::optional<pthread_t> m_thread;
};

/// Built at load time, so that it outlasts every engine.
RingGuard gGuard;

/// The counter is exported, and a debugger may set it to anything.
int currentIndex()
{
    return std::clamp(gPdDbgDataCnt.get(), 0, kLastRecord);
}

void writeRing(FILE* stream, int mode)
{
    const int index = currentIndex();
    if (mode == kLensSweep) {
        writeLensSweep(stream, gPdDbgData, index);
    } else if (mode == kFreeRun && gPdDbgFullSizeUsed == 1) {
        writeFreeRun(stream, gPdDbgData, index);
    } else if (mode == kFreeRun) {
        writeFreeRun(stream, std::span(gPdDbgData, index), 0);
    }
}

void writeFile(const std::string& name, DumpMode mode)
{
    if (const zv::File file = zv::openFile(name, "wt")) {
        writeRing(file.get(), mode);
    }
    LOGV(kLog, "PDAF--mul_pdLog writeFile %s\n", name.c_str());
}

/// UTC, as it appears in file names.
std::optional<std::string> timestamp()
{
    constexpr int kFirstYear = 1900;

    const time_t now = std::time(nullptr);
    tm utc{};
    if (!gmtime_r(&now, &utc)) {
        return std::nullopt;
    }
    return zv::format("%d%02d%02d_%02d%02d%02d", kFirstYear + utc.tm_year, utc.tm_mon + 1,
                      utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

void dumpFreeRun()
{
    LOGV(kLog, "[PdDumpThreadFunc] enter\n");
    const std::string name = "//sdcard//pd_free_run_dump_" + timestamp().value_or("") + ".csv";

    // Two cameras that close within a second name the same file, and the first took all records.
    const bool empty = gPdDbgDataCnt == 0 && gPdDbgFullSizeUsed == 0;
    if (!empty || !zv::openFile(name, "r")) {
        writeFile(name, kFreeRun);
    }
    gPdDbgFullSizeUsed = 0;
    gPdDbgDataCnt = 0;
    LOGV(kLog, "[PdDumpThreadFunc] exit\n");
}

void dumpLensSweep()
{
    const int scene = gPdDbgSceneCnt;
    const std::optional<std::string> time = timestamp();
    writeFile(time ? zv::format("//sdcard//pd_dump_%03d_%s.csv", scene, time->c_str())
                   : zv::format("//sdcard//pd_dump_%d.csv", scene),
              kLensSweep);
    gPdDbgDataCnt = 0;
    gPdDbgLastLensPos = kNoLens;
    gPdDbgStartLog = kIdle;
    gPdDbgSceneCnt++;
}

/// At the end of the ring a free run starts over, and a sweep stays on the last record.
void advance(DumpMode mode)
{
    const int index = currentIndex();
    LOGV(kLog, "PDAF--mul_pdLog currLogCnt %d\n", index);
    if (index < kLastRecord) {
        gPdDbgDataCnt = index + 1;
    } else if (mode == kFreeRun) {
        gPdDbgDataCnt = 0;
        gPdDbgFullSizeUsed = 1;
    }
}

/// A sweep begins when the lens leaves its highest position, and ends at its lowest.
bool followSweep(int lens)
{
    const auto logState = [&](const char* when) {
        LOGV(kLog, "PDAF--mul_pdPos %s[%d] lensPos %d lastPos %d\n", when, currentIndex(), lens,
             gPdDbgLastLensPos.get());
    };

    logState("enter");
    if (gPdDbgStartLog == kIdle) {
        if (lens != zv::kMaxDac && gPdDbgLastLensPos == zv::kMaxDac) {
            gPdDbgStartLog = kRecording;
        }
        gPdDbgLastLensPos = lens;
    }
    if (gPdDbgStartLog == kRecording) {
        if (lens == 0) {
            dumpLensSweep();
            return true;
        }
        advance(kLensSweep);
    }
    logState("exit");
    return false;
}

} // namespace

void editRecord(const std::function<void(PdDbgRecord&)>& write)
{
    const auto lock = gGuard.lock();
    write(gPdDbgData[currentIndex()]);
}

bool finishRecord(int curLens)
{
    const int mode = gPdDumpMode;
    if (mode == kNoDump) {
        return false;
    }
    const auto lock = gGuard.lock();
    if (mode == kLensSweep) {
        return followSweep(curLens);
    }
    advance(kFreeRun);
    return false;
}

void startFreeRunDump()
{
    gGuard.handOver();
}

} // namespace sparse

void PdDbgWriteFile(FILE* stream)
{
    if (stream) {
        const auto lock = sparse::gGuard.lock();
        sparse::writeRing(stream, sparse::gPdDumpMode);
    }
}

void* PdDumpThreadFunc(void*)
{
    sparse::gGuard.runDump(sparse::dumpFreeRun);
    return nullptr;
}
