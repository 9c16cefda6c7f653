// The stand-in for the vision processor's driver, libvisdra.so: what can be made to go wrong.
//
// Pass a name to host::failCall, host::holdCalls, host::delayCall or host::callCount. A busy
// processor is host::setQueueLength(Accelerator::Vision, 3).
#pragma once

namespace host::vpu {

/// Loading the library, and the driver's calls; each then gives its null, 0 or false.
inline constexpr const char* kLoad = "libvisdra.so";
inline constexpr const char* kCreateStream = "createInstanceDLOpen";
inline constexpr const char* kGetAlgo = "getAlgo";
inline constexpr const char* kAcquire = "acquire";
inline constexpr const char* kAddBuffer = "addBuffer";
inline constexpr const char* kSetProperty = "setProperty";
inline constexpr const char* kRunReq = "runReq";
inline constexpr const char* kWaitReq = "waitReq";
inline constexpr const char* kGetResult = "getResult";

/// Mishaps of a run, on the processor's thread, that the driver does not notice.
inline constexpr const char* kProgram = "vpu_program"; ///< writes nothing; held, a run that lasts
inline constexpr const char* kGarbage = "vpu_garbage"; ///< noise over the whole result buffer
inline constexpr const char* kCorrupt = "vpu_corrupt"; ///< noise over all but its first 8 bytes

/// These cannot fail; they are counted, so that a test can see that all was given back.
inline constexpr const char* kRelease = "release";
inline constexpr const char* kDispose = "dispose";
inline constexpr const char* kDestroyStream = "destroyInstanceDLOpen";

} // namespace host::vpu
