/*
 * Hands a frame's windows to a named task on a pool and gives back the results of the last task
 * that succeeded. triggerAICalculation fills the caller's bank and queues aiCalculationTask, which
 * runs the algorithm and exchanges the two bank pointers under mResultMutex; deliver then copies
 * from the published bank. The caller has to see the worker idle before the next trigger or
 * forgetResults, because both write to the bank that a running task uses.
 */
#include "ai/worker.h"

#include "common/records.h"

#include <algorithm>

namespace ai {
namespace {

constexpr int kNoTimeLimit = -1;

} // namespace

Worker::Bank::Bank()
{
    for (size_t i = 0; i < kBankSize; ++i) {
        // Until a task has filled a record, it reads as an empty AI result of frame 0.
        outputs[i] = emptyOutput(0, eAF_ASSIST_TYPE_AI);
        // These pointers lead into the bank itself, so a bank must stay where it is; publishing
        // therefore exchanges the unique_ptrs and not the banks.
        in[i] = &inputs[i];
        out[i] = &outputs[i];
    }
}

Worker::Worker(NS3A::AIAfAssistAlgoBase& algorithm, const zv::Log& log)
    : m_algorithm(algorithm), m_log(log), m_taskName(log.tag),
      mTaskPool(std::make_unique<qvx::TaskThreadPool>("AFAssistTaskThd", 1))
{}

bool Worker::waitUntilIdle(int milliseconds)
{
    return mTaskPool->waitByName(m_taskName, milliseconds, 0);
}

void Worker::triggerAICalculation(std::span<AF_ASSIST_INPUT_T* const> in)
{
    {
        const std::lock_guard lock(mResultMutex);
        // The span must not be empty, since its front names the frame below. Of 40 windows the
        // first 36 are copied.
        m_task->count = std::min(in.size(), kBankSize);
        std::ranges::transform(in.first(m_task->count), m_task->inputs.begin(),
                               [](const AF_ASSIST_INPUT_T* input) { return *input; });
    }
    m_algorithm.claimInputs(static_cast<int>(in.front()->u4FrameNum));
    mTaskPool->addTaskByName(m_taskName, [this](int, int) { aiCalculationTask(); }, 1, {});
    mTaskPool->run();
}

void Worker::aiCalculationTask()
{
    const std::string traceName = m_taskName + "::handleAllAFS";
    const zv::TraceSection trace(traceName.c_str());
    Bank& bank = *m_task;

    const uint32_t frame = bank.inputs.front().u4FrameNum;
    LOGV_AT(1, m_log, "#(%d) ai af-assist calculation +", frame);
    const int result =
        m_algorithm.handleAllAFS(static_cast<int>(bank.count), bank.in.data(), bank.out.data());
    LOGV_AT(1, m_log, "#(%d) ai af-assist calculation -", frame);

    // After a failure the older results stay published, and the next trigger refills the same
    // bank.
    if (result == zv::kSuccess) {
        const std::lock_guard lock(mResultMutex);
        std::swap(m_published, m_task);
    }
}

void Worker::deliver(std::span<AF_ASSIST_OUTPUT_T* const> out)
{
    const std::lock_guard lock(mResultMutex);
    Bank& bank = *m_published;
    const uint32_t frame = bank.count > 0 ? bank.outputs.front().u4FrameNum : 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i < bank.count) {
            *out[i] = bank.outputs[i];
            bank.outputs[i].i4AlgoType = eAF_ASSIST_TYPE_NONE;
        } else {
            *out[i] = emptyOutput(frame, eAF_ASSIST_TYPE_AI);
        }
    }
}

void Worker::settle()
{
    waitUntilIdle(kNoTimeLimit);
}

void Worker::forgetResults()
{
    const std::lock_guard lock(mResultMutex);
    m_published->count = m_task->count = 0;
}

void Worker::logBacklog()
{
    const int working = mTaskPool->getNumberOfWorkingThreads();
    LOGD_IF(working != 0 || mTaskPool->queuedTaskByName(false) != 0, m_log,
            "Working Threads %d, Tasksin Queue %d", working, mTaskPool->queuedTaskByName(true));
}

} // namespace ai
