#include "tests/soak/faults.h"

#include "host/ion/driver.h"
#include "host/vpu/faults.h"
#include "platform/models.h"

#include <array>

namespace soak {
namespace {

namespace vpu = host::vpu;

constexpr const char* kInference = "QuorinRuntime_inference";
// Shared by injectFault() and endFaults(), so that each queue that can be lengthened is also
// reset.
constexpr std::array kAccelerators{host::Accelerator::Vision, host::Accelerator::Inference};

constexpr std::array kSystemCalls{"open", "close"};

constexpr std::array kAospIonCalls{"/dev/ion",
                                   "ion_query_heap_cnt",
                                   "ion_query_get_heaps",
                                   host::ion::kNoSystemHeap,
                                   "ion_alloc_fd",
                                   "mmap",
                                   "munmap",
                                   "ioctl"};

constexpr std::array kLegacyIonCalls{
    "qv_ion_open", "ion_close",       "ion_alloc_mm", "ion_import", "ion_free",
    "ion_share",   "ion_share_close", "ion_mmap",     "ion_munmap", "ion_custom_ioctl"};

constexpr std::array kDriverCalls{vpu::kLoad,      vpu::kCreateStream, vpu::kGetAlgo, vpu::kAcquire,
                                  vpu::kAddBuffer, vpu::kSetProperty,  vpu::kRunReq,  vpu::kWaitReq,
                                  vpu::kGetResult, vpu::kProgram,      vpu::kGarbage};

constexpr std::array kRuntimeCalls{kModelLibrary,
                                   kModelQuery,
                                   "QuorinRuntime_create",
                                   "QuorinRuntime_loadNetworkFromBuffer",
                                   "QuorinRuntime_getSingleInputSize",
                                   "QuorinRuntime_getSingleInputPaddedSize",
                                   "QuorinRuntime_getSingleInputPaddedDimensions",
                                   "QuorinRuntime_getSingleOutputSize",
                                   "QuorinRuntime_getSingleOutputPaddedSize",
                                   "QuorinRuntime_getSingleOutputPaddedDimensions",
                                   "QuorinRuntime_setQoSOption",
                                   "QuorinRuntime_setSingleInput",
                                   "QuorinRuntime_setSingleOutput",
                                   kInference};

/// Mostly one call soon; sometimes a later one, a few in a row, or all until the storm ends.
void failSoon(Dice& dice, const char* call)
{
    // Repeated entries are weights: the very next call is hit in 2 of 7 draws, and a single call
    // fails in 3 of 6. This draw has its own statement because C++ leaves the order of argument
    // evaluation open, and a seed must give the same course everywhere.
    const int nth = dice.pick({1, 1, 2, 3, 4, 6, 9});
    host::failCall(call, nth, dice.pick({1, 1, 1, 2, 5, host::kForever}));
}

} // namespace

// The soak test expects each name listed here to have been called at least once, so a call that
// the library doesn't make on this flavour must stay out. vpu::kCorrupt is drawn separately, in
// injectFault().
std::vector<const char*> fallibleCalls(host::IonFlavour flavour)
{
    using Calls = std::span<const char* const>;
    const Calls ion = flavour == host::IonFlavour::Legacy ? Calls(kLegacyIonCalls) : kAospIonCalls;
    std::vector<const char*> all;
    for (const Calls calls :
         {Calls(kSystemCalls), ion, Calls(kDriverCalls), Calls(kRuntimeCalls)}) {
        all.insert(all.end(), calls.begin(), calls.end());
    }
    return all;
}

void injectFault(Dice& dice, const Weather& weather)
{
    // Each roll happens only if those before it missed. A queue change thus has a chance of 1/8, a
    // delay 7/8 * 1/12 or about 7%, and a corruption, in a storm that allows it, about 27%; the
    // rest are failing calls.
    if (dice.oneIn(8)) {
        const host::Accelerator accelerator = dice.pick(kAccelerators);
        host::setQueueLength(accelerator, dice.between(0, 4));
    } else if (dice.oneIn(12)) {
        const char* call = dice.pick({kInference, vpu::kProgram, "QuorinRuntime_create"});
        host::delayCall(call, std::chrono::milliseconds(dice.between(0, 3)));
    } else if (weather.corrupting && dice.oneIn(3)) {
        failSoon(dice, vpu::kCorrupt);
    } else {
        failSoon(dice, dice.pick(fallibleCalls(weather.flavour)));
    }
}

void endFaults()
{
    host::clearFaults();
    // A length of 0 is also within what injectFault() may draw, so a later draw can undo an
    // earlier one before the storm ends.
    for (const host::Accelerator accelerator : kAccelerators) {
        host::setQueueLength(accelerator, 0);
    }
}

} // namespace soak
