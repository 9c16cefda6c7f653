// Steers the stand-ins for the device, and shows what they saw. Safe from any thread.
//
// From the shell, ZORVANE_PROPS ("key=value;key=value") sets properties, ZORVANE_ROOT names the
// folder that stands for "/", and ZORVANE_LOG (debug, info, error, off) the lowest priority that is
// printed on standard error.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#define HOST_API __attribute__((visibility("default")))

namespace host {

/// Back to how the process started: properties, faults, delays, gates, counts, queues, log and
/// trace. A temporary root is emptied; the files under ZORVANE_ROOT stay.
HOST_API void reset();

// Properties

HOST_API void setProperty(const std::string& key, const std::string& value);
HOST_API void clearProperty(const std::string& key);

// Log and trace

struct LogLine {
    int priority;
    std::string tag;
    std::string text;
};

/// While on, lines of every priority are kept for takeLog() and not printed.
HOST_API void captureLog(bool on = true);

/// The lines captured since the last call.
HOST_API std::vector<LogLine> takeLog();

HOST_API void enableTrace(bool on = true);

/// The names of the trace sections begun since the last call.
HOST_API std::vector<std::string> takeTrace();

/// Sections begun and not yet ended, over all threads.
HOST_API int openTraceSections();

// Device files

/// Where a device path lies on this machine.
HOST_API std::filesystem::path hostPath(std::string_view devicePath);

enum class Accelerator { Vision, Inference };

/// What the kernel's counter of queued tasks reads. Until this is called, a file at the counter's
/// path under the root is read, and without one the queue is empty.
HOST_API void setQueueLength(Accelerator accelerator, int tasks);

// ION

enum class IonFlavour { Aosp, Legacy };

/// The library asks once per process, so choose before its first buffer.
HOST_API void setIonFlavour(IonFlavour flavour);

/// Driver descriptors, handles, shared descriptors and mappings that are still held.
HOST_API int liveIonResources();

// Faults
//
// A call is named by its function ("ion_alloc_fd", "mmap"); loading a library by the library's name
// ("libvisdra.so"). Each stand-in lists its names, and its other mishaps, in its own header.

inline constexpr int kForever = -1;

/// Fails `times` calls in a row, beginning with the `nth` from now.
HOST_API void failCall(std::string_view call, int nth = 1, int times = 1);

/// Sleeps each call for `delay`, to stir the order of threads in a soak: no outcome may rest on it.
HOST_API void delayCall(std::string_view call, std::chrono::milliseconds delay);

/// Ends all failures and delays, and opens all gates.
HOST_API void clearFaults();

/// How often a call was made since reset(), held ones included.
HOST_API int callCount(std::string_view call);

// Gates
//
// A test steers time with them, never with the clock. A held call is counted, and then waits at its
// gate until the test opens it. Waiting for callers has no time limit: only a hang trips it.

/// Holds the calls of `call`, beginning with the `nth` from now, until releaseCalls().
HOST_API void holdCalls(std::string_view call, int nth = 1);

/// Returns once `callers` calls of `call` wait at its gate.
HOST_API void awaitHeldCalls(std::string_view call, int callers = 1);

/// Lets the calls that wait at the gate of `call` go on, and all later ones pass.
HOST_API void releaseCalls(std::string_view call);

/// For the stand-ins: counts a call, holds it at its gate, sleeps its delay, and tells whether it
/// must fail.
HOST_API bool shouldFail(std::string_view call);

} // namespace host
