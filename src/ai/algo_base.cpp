/*
 * Implements the AI base's lifetime and its small services: loading the tuning, releasing the
 * models, polling the accelerator queue and reorienting windows. init, uninit and the destructor
 * take mutex_inference before mutex_model, so they wait for a running inference or extraction
 * before changing what those use. The queue poll and the reorientation take no lock themselves.
 */
#include "ai/algo_base.h"

#include "common/records.h"
#include "platform/device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

// A null path gives false without an attempt to open it.
bool isFileExist(const char* path)
{
    return path && zv::openFile(path, "r");
}

namespace NS3A {
namespace {

constexpr char kQueueCounter[] = "/sys/devices/platform/xeusys/queue/dla_task_num";
constexpr int kAccelerators = 2;

} // namespace

AIAfAssistAlgoBase::AIAfAssistAlgoBase() = default;

AIAfAssistAlgoBase::~AIAfAssistAlgoBase()
{
    const std::lock_guard inference(mutex_inference);
    const std::lock_guard model(mutex_model);
    releaseModel();
}

bool AIAfAssistAlgoBase::init(const PD_ALGO_TUNING_T* tuning)
{
    const std::lock_guard inference(mutex_inference);
    const std::lock_guard model(mutex_model);
    ai::Tuning& t = m_aiTuning;
    // A null record is replaced by a value-initialised one, so load still runs and sets the
    // tuning.
    t.load(tuning ? tuning->sAI : PD_AI_TUNING_T{});
    // m_baseLog reads its level through a pointer to this member, so the level has to be stored
    // before the line below is logged.
    m_baseLogLevel = t.logLevel;
    LOGD(m_baseLog,
         "[init] ai_version:%d log_en:%d dump_en:%d cvbuf:%d cvroi:%d fp:%d modelDownScale:%d "
         "twocluster:%d useconf3IIR:%d usepdstdmovement:%d usemodelsat:%d",
         ai::kVersion, t.logLevel, t.dump, t.cvbuf.enable, t.cvroi.enable, t.fp.enable,
         t.modelDownScale, t.twocluster, t.useconf3IIR, t.usepdstdmovement, t.usemodelsat);
    return true;
}

void AIAfAssistAlgoBase::uninit()
{
    // Logged before the lock is taken, so when uninit blocks, the last line names the mutex it
    // waits for.
    LOGD(m_baseLog, "[mutex_inference]");
    const std::lock_guard inference(mutex_inference);
    LOGD(m_baseLog, "[mutex_model]");
    const std::lock_guard model(mutex_model);
    releaseModel();
}

bool AIAfAssistAlgoBase::isXEUResourceAvailable()
{
    const int fd = zv::device::open(kQueueCounter, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LOGE(m_baseLog, "open dla_task_num for get queue num fail (%d)", fd);
        return true;
    }
    // Reading one byte less than the zeroed buffer holds keeps the text terminated for strtol.
    char text[32] = {};
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    zv::device::close(fd);
    if (length < 0) {
        LOGE(m_baseLog, "read queue length fail (%zd)", length);
    }

    // A failed read becomes -1 and so reports no room, unlike a failed open, which reports room
    // above. Counts 0 and 1 give true, 2 gives false.
    const long tasks = length < 0 ? -1 : std::strtol(text, nullptr, 10);
    LOGV_AT(1, m_baseLog, "%ld tasks in %d ZEPAs", tasks, kAccelerators);
    return tasks >= 0 && tasks < kAccelerators;
}

void AIAfAssistAlgoBase::rotatePDWin(PD_AREA_T& area)
{
    area = zv::reoriented(area, m_pdGeometry.readout(), m_pdGeometry.bayerW, m_pdGeometry.bayerH);
}

} // namespace NS3A
