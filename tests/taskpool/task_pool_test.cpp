/*
 * Drives a single worker with its own and a shared queue, and then the pool that spreads batches
 * of sub-tasks over several workers. Work is added first and starts when run() or a failed wait
 * wakes the workers; the wait for a group by name or by pointer then tells whether all of it is
 * done. Results are mostly read only after such a wait, a promise or the destruction of the
 * worker, since these order the threads. Blocker holds a worker inside a task, so that states in
 * between can be checked without sleeping.
 */
#include "taskpool/task_thread_pool.h"

#include "tests/support/host_test.h"

#include <sys/prctl.h>

#include <array>
#include <future>

namespace {

using qvx::TaskQueue;
using qvx::TaskThreadPool;
using qvx::TaskWorkerThread;
using testing::Each;
using testing::ElementsAre;

using WorkerTest = HostTest;
using PoolTest = HostTest;

constexpr int kNoLimit = -1;

// Linux keeps at most 15 characters and a terminating zero for a thread's name, so
// "AFAssistTaskThd" just fits.
std::string threadName()
{
    char name[16] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

/// A task that keeps its worker busy until the test lets it go.
class Blocker {
public:
    // Good for one call only, since a promise can be set once. It cannot be copied either, so
    // tasks refer to it. release() may come before the wait, as the promise keeps its state.
    void operator()()
    {
        m_entered.set_value();
        m_released.get_future().wait();
    }
    void awaitEntry() { m_entered.get_future().wait(); }
    void release() { m_released.set_value(); }

private:
    std::promise<void> m_entered;
    std::promise<void> m_released;
};

TEST_F(WorkerTest, TakesItsOwnEntriesBeforeEachSharedOne)
{
    std::string order;
    const auto note = [&](char letter) { return [&order, letter] { order += letter; }; };
    std::promise<std::string> finished;
    TaskQueue shared;
    TaskWorkerThread worker("AFAssistTaskThd", &shared);
    EXPECT_THAT(logged("TaskPool"), HasLine("[AFAssistTaskThd] policy:0 priority:"));

    shared.push({note('S'), [&] { worker.addTask(note('c'), {}); }});
    shared.push({{}, note('!')});
    shared.push({note('T'), [&] { finished.set_value(threadName()); }});
    worker.addTask(note('a'), note('.'));
    worker.addTask(note('b'), {});
    // Everything is queued before this call, which makes the order certain: `a` with its callback,
    // `b`, then the shared S. Its callback adds `c` to the worker's own queue, so `c` precedes T.
    // The "!" is missing because the callback of an empty task is not called.
    worker.run();

    // Waiting here first is what makes it legal to read `order`, which the worker has written
    // without a lock.
    EXPECT_EQ(finished.get_future().get(), "AFAssistTaskThd");
    EXPECT_EQ(order, "a.bScT");
    EXPECT_FALSE(shared.pop().task);
}

TEST_F(WorkerTest, DiscardsWhatItWasNeverWokenFor)
{
    bool ran = false;
    {
        TaskWorkerThread worker("", nullptr);
        worker.addTask([&] { ran = true; }, [&] { ran = true; });
        // True despite the queued entry: the wait asks whether the worker is at rest, not whether
        // its queue is empty.
        EXPECT_TRUE(worker.wait(0));
    }
    EXPECT_FALSE(ran);
}

TEST_F(WorkerTest, FinishesItsDrainBeforeItStops)
{
    Blocker blocker;
    bool ran = false;
    {
        TaskWorkerThread worker("worker", nullptr);
        worker.addTask(std::ref(blocker), {});
        worker.run();
        blocker.awaitEntry();
        EXPECT_FALSE(worker.wait(0));
        EXPECT_FALSE(worker.wait(2));
        // Added while the worker is held and without another run(), so only the drain already
        // under way can pick it up. Releasing the blocker earlier could let that drain end first.
        worker.addTask([&] { ran = true; }, {});
        blocker.release();
    }
    EXPECT_TRUE(ran);
}

TEST_F(PoolTest, SubTasksKnowTheirPlaceInTheBatch)
{
    std::vector<std::pair<int, int>> calls;
    const auto record = [&](int index, int total) { calls.emplace_back(index, total); };
    TaskThreadPool pool("pool", 1);
    // A count of 0 still gives one call, as (0, 1), and the empty task gives none. Index 5 names
    // no worker in this pool of one, yet its sub-task runs. With one worker, `calls` needs no
    // lock.
    pool.addTaskByName("batch", record, 0, {});
    pool.addTaskByName("batch", {}, 1, {});
    pool.addTaskByName("batch", record, 2, {5, 0});
    pool.run();

    EXPECT_TRUE(pool.waitByName("batch", kNoLimit, 0));
    EXPECT_THAT(calls, ElementsAre(std::pair(0, 1), std::pair(0, 2), std::pair(1, 2)));
}

TEST_F(PoolTest, TheListSteersByValueOrByPosition)
{
    std::array<std::string, 3> byPointer;
    std::array<std::string, 3> byName;
    TaskThreadPool pool;
    pool.increaseSize("0", 1);
    pool.increaseSize("1", 2);
    pool.increaseSize("2", 3);
    // The number is the size to reach, not an increment, so a pool of three stays as it is.
    pool.increaseSize("never", 2);
    EXPECT_EQ(pool.getNumberOfThreads(), 3);

    // By pointer, the list's values name the workers and repeat: 2, 0, 2. By name, only the
    // position in the list counts: 0, 1, 0.
    pool.addTaskByPointer(&pool, [&](int i, int) { byPointer[i] = threadName(); }, 3, {2, 0});
    pool.addTaskByName("name", [&](int i, int) { byName[i] = threadName(); }, 3, {2, 0});
    pool.addTaskByPointer(&pool, [](int, int) {}, 2, {-1, 3}); // any worker takes these
    pool.run();

    EXPECT_TRUE(pool.waitByPointer(&pool, kNoLimit, 0) && pool.waitByName("name", kNoLimit, 0));
    EXPECT_THAT(byPointer, ElementsAre("2", "0", "2"));
    EXPECT_THAT(byName, ElementsAre("0", "1", "0"));
}

TEST_F(PoolTest, AFailedWaitWakesTheWorkersAndLeavesTheGroupPending)
{
    Blocker blocker;
    TaskThreadPool pool("pool", 1);
    pool.addTaskByName("", [&](int i, int) { i == 0 ? blocker() : void(); }, 2, {});
    // No run() comes before this, so the failed wait is what wakes the worker; without that,
    // awaitEntry() would never return.
    EXPECT_FALSE(pool.waitByPointer(nullptr, 0, 0));
    blocker.awaitEntry();

    EXPECT_FALSE(pool.waitByName("", 1, 3));
    EXPECT_TRUE(pool.waitByName("unknown", 0, 0));
    EXPECT_EQ(pool.getNumberOfWorkingThreads(), 1);
    EXPECT_EQ(pool.queuedTaskByPtr(false), 0);
    EXPECT_EQ(pool.queuedTaskByName(true), 2);
    EXPECT_THAT(logged("TaskPool"), testing::Contains(" 2"));

    blocker.release();
    EXPECT_TRUE(pool.waitByName("", 60'000, 1));
    EXPECT_EQ(pool.queuedTaskByName(false), 0);
}

TEST_F(PoolTest, WorkWaitsForTheFirstWorker)
{
    TaskThreadPool pool;
    pool.addTaskByName("early", [](int, int) {}, 1, {});
    // Without workers, even a wait with no limit returns at once and reports failure.
    EXPECT_FALSE(pool.waitByName("early", kNoLimit, 0));
    pool.increaseSize("late", 1);
    EXPECT_TRUE(pool.waitByName("early", kNoLimit, 0));
}

TEST_F(PoolTest, ThreadsAddWaitAndPollSideBySide)
{
    constexpr int kRounds = 200;
    constexpr int kBatch = 4;
    TaskThreadPool pool("pool", 2);
    pool.addTaskByName("idle", [](int, int) {}, 1, {});
    pool.run();
    pool.waitByName("idle", kNoLimit, 0);

    const auto client = [&] {
        std::array<int, kBatch> runs{}; // plain integers: the wait alone must order them
        for (int round = 1; round <= kRounds; ++round) {
            pool.addTaskByPointer(&runs, [&](int i, int) { ++runs[i]; }, kBatch, {0, 1, 7});
            // Asks for sizes from 0 to 4. Those below the present size change nothing, so the pool
            // grows from 2 to 4 workers, the bound checked below.
            pool.increaseSize("pool", round / 50);
            pool.run();
            EXPECT_TRUE(pool.waitByName("idle", 0, 0));
            EXPECT_LE(pool.getNumberOfWorkingThreads(), kRounds / 50);
            EXPECT_TRUE(pool.waitByPointer(&runs, kNoLimit, 0));
            EXPECT_THAT(runs, Each(round));
        }
    };
    const std::array clients{std::jthread(client), std::jthread(client), std::jthread(client)};
}

TEST_F(PoolTest, DestructionWithWorkInFlightLetsGoOfEveryTask)
{
    const auto churn = [] {
        for (int round = 0; round < 50; ++round) {
            const auto token = std::make_shared<int>();
            {
                TaskThreadPool pool("pool", 3);
                // Declared after the pool, so this copy of the token goes first, and a count of 1
                // proves that the pool has dropped its copies, run or not. Workers may call run()
                // while the pool is being destroyed.
                const auto task = [token, &pool](int, int) { pool.run(); };
                pool.addTaskByName("woken", task, 16, {0, 1, 2});
                pool.run();
                pool.addTaskByName("not woken", task, 4, {});
            }
            EXPECT_EQ(token.use_count(), 1);
        }
    };
    const std::array owners{std::jthread(churn), std::jthread(churn)};
}

} // namespace
