// Counts, delays, failures and gates of the stand-ins' calls.
//
// A known call takes no lock: it costs next to nothing, and it does not order the calling threads,
// which would hide their races from the thread sanitizer. Only a held call takes its gate's lock,
// which orders it after the test that opens the gate, as the test means it to.
#include "common/instances.h"
#include "common/relaxed.h"
#include "host/android/stand_ins.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <forward_list>
#include <limits>
#include <mutex>
#include <thread>

namespace host {
namespace {

constexpr int64_t kNoCall = std::numeric_limits<int64_t>::max();

/// Where the held calls of a name wait.
struct Gate {
    std::mutex mutex;
    std::condition_variable moved; ///< a call came to the gate, or the gate opened
    int waiting = 0;               ///< under the mutex
};

struct Call {
    Call(std::string_view callName, Call* nextCall) : name(callName), next(nextCall) {}

    const std::string name;
    Call* const next;
    zv::Relaxed<int64_t> count;
    zv::Relaxed<int64_t> failFrom; ///< the calls numbered failFrom..failUntil - 1 fail
    zv::Relaxed<int64_t> failUntil;
    zv::Relaxed<int64_t> delayMs;
    /// The calls numbered from this on wait at the gate. Written under the gate's mutex.
    zv::Relaxed<int64_t> holdFrom = kNoCall;
    Gate gate;
};

/// A list that only grows, at its head.
constinit std::atomic<Call*> gCalls = nullptr;

Call* find(std::string_view name)
{
    Call* call = gCalls.load(std::memory_order_acquire);
    while (call && call->name != name) {
        call = call->next;
    }
    return call;
}

Call& named(std::string_view name)
{
    if (Call* known = find(name)) {
        return *known;
    }
    static zv::NeverDestroyed<std::mutex> mutex;
    static zv::NeverDestroyed<std::forward_list<Call>> storage;
    const std::lock_guard lock(*mutex);
    if (!find(name)) {
        gCalls = &storage->emplace_front(name, gCalls.load());
    }
    return *find(name);
}

/// Lets the call numbered `number` pass once the gate opens.
void waitAtGate(Call& call, int64_t number)
{
    Gate& gate = call.gate;
    std::unique_lock lock(gate.mutex);
    ++gate.waiting;
    gate.moved.notify_all();
    gate.moved.wait(lock, [&] { return number < call.holdFrom; });
    --gate.waiting;
}

void open(Call& call)
{
    const std::lock_guard lock(call.gate.mutex);
    call.holdFrom = kNoCall;
    call.gate.moved.notify_all();
}

} // namespace

void failCall(std::string_view call, int nth, int times)
{
    Call& entry = named(call);
    const int64_t first = entry.count + nth - 1;
    entry.failUntil = 0;
    entry.failFrom = first;
    entry.failUntil = times == kForever ? std::numeric_limits<int64_t>::max() : first + times;
}

void delayCall(std::string_view call, std::chrono::milliseconds delay)
{
    named(call).delayMs = delay.count();
}

void clearFaults()
{
    for (Call* call = gCalls; call; call = call->next) {
        call->failUntil = 0;
        call->delayMs = 0;
        open(*call);
    }
}

void holdCalls(std::string_view call, int nth)
{
    Call& entry = named(call);
    const std::lock_guard lock(entry.gate.mutex);
    entry.holdFrom = entry.count + nth - 1;
}

void awaitHeldCalls(std::string_view call, int callers)
{
    Gate& gate = named(call).gate;
    std::unique_lock lock(gate.mutex);
    gate.moved.wait(lock, [&] { return gate.waiting >= callers; });
}

void releaseCalls(std::string_view call)
{
    open(named(call));
}

int callCount(std::string_view call)
{
    const Call* entry = find(call);
    return entry ? static_cast<int>(entry->count) : 0;
}

bool shouldFail(std::string_view call)
{
    Call& entry = named(call);
    const int64_t number = entry.count++;
    if (number >= entry.holdFrom) {
        waitAtGate(entry, number);
    }
    const bool fails = number >= entry.failFrom && number < entry.failUntil;
    std::this_thread::sleep_for(std::chrono::milliseconds(entry.delayMs.get()));
    return fails;
}

void resetCalls()
{
    clearFaults();
    for (Call* call = gCalls; call; call = call->next) {
        call->count = 0;
    }
}

void reset()
{
    resetCalls();
    resetFiles();
    resetLog();
    resetProperties();
    resetTrace();
}

} // namespace host
