// Runs the AI base's inference beside the caller, one frame at a time, and keeps its results.
//
// There are two banks of records. The task works in one while the other holds what was published
// last; a task that succeeds exchanges them. The caller fills the task's bank only while no task is
// pending, so the task needs no lock until it publishes.
#pragma once

#include "ai/algo_base.h"
#include "taskpool/task_thread_pool.h"

#include <array>
#include <memory>
#include <mutex>
#include <span>

namespace ai {

/// A result without a measurement.
constexpr AF_ASSIST_OUTPUT_T emptyOutput(uint32_t frame, eAF_ASSIST_TYPE_T producer)
{
    return {frame, 0, 0, 0.0F, 0, 0, producer};
}

/// All operations belong to the caller's thread.
class Worker {
public:
    /// The most windows of one task; further ones get no AI result.
    static constexpr size_t kBankSize = 36;

    /// The log's tag also names the tasks.
    Worker(NS3A::AIAfAssistAlgoBase& algorithm, const zv::Log& log);

    /// True when no task is pending, now or within `milliseconds`.
    bool waitUntilIdle(int milliseconds);

    /// Starts a task on copies of the inputs, and on the model inputs made last, which the task
    /// owns from now on. Only while idle.
    void triggerAICalculation(std::span<AF_ASSIST_INPUT_T* const> in);

    /// Copies the published results. One that was copied before has eAF_ASSIST_TYPE_NONE.
    void deliver(std::span<AF_ASSIST_OUTPUT_T* const> out);

    /// Lets a pending task finish, so that the engine can be reconfigured.
    void settle();

    /// Forgets all results: those of an earlier configuration are never delivered.
    void forgetResults();

    /// Logs what the pool still has to do, if anything.
    void logBacklog();

    /// Joins the thread. Nothing else may be called afterwards.
    void stop() { mTaskPool.reset(); }

private:
    struct Bank {
        Bank();

        std::array<AF_ASSIST_INPUT_T, kBankSize> inputs{};
        std::array<AF_ASSIST_OUTPUT_T, kBankSize> outputs{};
        std::array<AF_ASSIST_INPUT_T*, kBankSize> in{}; ///< the records, as the AI base takes them
        std::array<AF_ASSIST_OUTPUT_T*, kBankSize> out{};
        size_t count = 0;
    };

    void aiCalculationTask();

    NS3A::AIAfAssistAlgoBase& m_algorithm;
    const zv::Log m_log;
    const std::string m_taskName;

    std::mutex mResultMutex; ///< guards the published bank and the exchange; taken alone
    std::unique_ptr<Bank> m_published = std::make_unique<Bank>();
    std::unique_ptr<Bank> m_task = std::make_unique<Bank>();

    std::unique_ptr<qvx::TaskThreadPool> mTaskPool; ///< last, so that its thread ends first
};

} // namespace ai
