/*
 * Answers the calls of a C inference interface with a model blob, two bound buffers and the
 * block-matching estimator. A handle is a Runtime on the heap, from create to release. The calls
 * between go through withRuntime(), and those that need a model through withNetwork(), which turn
 * injected faults, null arguments and an absent network into status codes. The order is to create,
 * load a network, bind both tensors and run the inference; loading again drops the bindings.
 */
#include "host/inference/runtime.h"

#include "host/control.h"
#include "host/inference/estimator.h"

#include <cstring>
#include <fstream>
#include <optional>

namespace host {
namespace {

struct Runtime {
    QuorinEnvironment environment;
    // Empty until a load succeeds.
    std::optional<Network> network;
    // Both buffers belong to the caller and must stay valid for as long as inferences use them.
    const void* input = nullptr;
    void* output = nullptr;
};

enum class Tensor { Input, Output };

QuorinDimensions dimensionsOf(const Network& network, Tensor tensor, bool padded)
{
    const auto shape = [padded](uint32_t height, uint32_t width, uint32_t channels) {
        // Padding changes only the channels, which become 4 whatever the network has.
        return QuorinDimensions{1, height, width, padded ? Network::kPaddedChannels : channels};
    };
    return tensor == Tensor::Input
               ? shape(network.height, network.width, Network::kInputChannels)
               : shape(network.outputHeight(), network.outputWidth(), network.outputChannels);
}

/// The layout in which the caller's buffer holds a tensor.
QuorinDimensions boundDimensions(const Runtime& runtime, Tensor tensor)
{
    const QuorinEnvironment& environment = runtime.environment;
    // The environment decides whether the caller's buffers are padded. Reads the network without a
    // check, so it may be called only once one is loaded.
    const bool padded =
        tensor == Tensor::Input ? environment.suppressInput : environment.suppressOutput;
    return dimensionsOf(*runtime.network, tensor, padded);
}

size_t bytesOf(const Network& network, QuorinDimensions dimensions)
{
    // The leading dimension is left out, as it is 1. A half-float input of 128 x 64 with 2
    // channels takes 32768 bytes, and padded to 4 channels 65536.
    return network.sampleBytes() * dimensions.h * dimensions.w * dimensions.c;
}

/// Runs `step` unless the call is to fail, or lacks its handle or its `argument`.
template <class Step>
int withRuntime(const char* call, void* handle, const void* argument, Step step)
{
    // Asked before the arguments are checked, so that calls with bad ones are counted and held as
    // well.
    if (shouldFail(call)) {
        return kQuorinFault;
    }
    return handle && argument ? step(*static_cast<Runtime*>(handle)) : kQuorinBadArgument;
}

template <class Step>
int withNetwork(const char* call, void* handle, const void* argument, Step step)
{
    return withRuntime(call, handle, argument, [&](Runtime& runtime) {
        return runtime.network ? step(runtime) : kQuorinBadNetwork;
    });
}

// Everything is checked on a local copy first, so a rejected blob leaves the earlier network and
// its buffers in place.
QuorinStatus load(Runtime& runtime, const void* blob, size_t size)
{
    Network network;
    if (size != sizeof network) {
        return kQuorinBadNetwork;
    }
    // Copied rather than cast, since the caller's bytes need not be aligned for a Network.
    std::memcpy(&network, blob, size);
    if (!isRunnable(network)) {
        return kQuorinBadNetwork;
    }
    // Buffers that were bound may be too small now.
    runtime = {runtime.environment, network};
    return kQuorinOk;
}

// Here `padded` comes from the entry point and not from the environment, so both sizes can be
// asked for whatever the buffers will hold.
int querySize(const char* call, void* handle, Tensor tensor, bool padded, size_t* size)
{
    return withNetwork(call, handle, size, [&](const Runtime& runtime) {
        *size = bytesOf(*runtime.network, dimensionsOf(*runtime.network, tensor, padded));
        return kQuorinOk;
    });
}

int queryPaddedDimensions(const char* call, void* handle, Tensor tensor,
                          QuorinDimensions* dimensions)
{
    return withNetwork(call, handle, dimensions, [&](const Runtime& runtime) {
        *dimensions = dimensionsOf(*runtime.network, tensor, true);
        return kQuorinOk;
    });
}

// `Pointer` is const void* for the input and void* for the output, so one function serves both
// slots without casting const away.
template <class Pointer>
int bind(const char* call, void* handle, Tensor tensor, Pointer Runtime::* slot, Pointer buffer,
         size_t size, int fd)
{
    return withNetwork(call, handle, buffer, [&](Runtime& runtime) {
        // The size needed depends on the network, so binding comes after loading. A larger buffer
        // is accepted. The descriptor only has to be non-negative, as the data is reached through
        // the pointer.
        if (fd < 0 || size < bytesOf(*runtime.network, boundDimensions(runtime, tensor))) {
            return kQuorinBadBuffer;
        }
        runtime.*slot = buffer;
        return kQuorinOk;
    });
}

} // namespace
} // namespace host

using namespace host;

int QuorinRuntime_create(const QuorinEnvironment* environment, void** runtime)
{
    // There is no handle yet, so withRuntime() cannot serve here. On failure the caller's pointer
    // is left untouched.
    if (shouldFail(__func__)) {
        return kQuorinFault;
    }
    if (!environment || !runtime) {
        return kQuorinBadArgument;
    }
    *runtime = new Runtime{*environment, std::nullopt};
    return kQuorinOk;
}

void QuorinRuntime_release(void* runtime)
{
    // The result is dropped: a release is counted and can be held, but it cannot fail. Deleting a
    // null handle does nothing.
    shouldFail(__func__);
    delete static_cast<Runtime*>(runtime);
}

int QuorinRuntime_loadNetworkFromBuffer(void* runtime, const void* blob, size_t size)
{
    // The name is taken here because __func__ inside a helper would name the helper, and faults
    // are set by the name of the call.
    return withRuntime(__func__, runtime, blob,
                       [&](Runtime& self) { return load(self, blob, size); });
}

int QuorinRuntime_loadNetworkFromFile(void* runtime, const char* path)
{
    return withRuntime(__func__, runtime, path, [&](Runtime& self) {
        // One byte more than a blob, so that a longer file shows.
        char blob[sizeof(Network) + 1];
        std::ifstream file(hostPath(path), std::ios::binary);
        // A file that is absent gives a count of 0, and one that is too long a count of
        // sizeof(Network) + 1. load() refuses both for their size.
        return load(self, blob, file.read(blob, sizeof blob).gcount());
    });
}

int QuorinRuntime_getSingleInputSize(void* runtime, size_t* size)
{
    return querySize(__func__, runtime, Tensor::Input, false, size);
}

int QuorinRuntime_getSingleInputPaddedSize(void* runtime, size_t* size)
{
    return querySize(__func__, runtime, Tensor::Input, true, size);
}

int QuorinRuntime_getSingleInputPaddedDimensions(void* runtime, QuorinDimensions* dimensions)
{
    return queryPaddedDimensions(__func__, runtime, Tensor::Input, dimensions);
}

int QuorinRuntime_getSingleOutputSize(void* runtime, size_t* size)
{
    return querySize(__func__, runtime, Tensor::Output, false, size);
}

int QuorinRuntime_getSingleOutputPaddedSize(void* runtime, size_t* size)
{
    return querySize(__func__, runtime, Tensor::Output, true, size);
}

int QuorinRuntime_getSingleOutputPaddedDimensions(void* runtime, QuorinDimensions* dimensions)
{
    return queryPaddedDimensions(__func__, runtime, Tensor::Output, dimensions);
}

int QuorinRuntime_setQoSOption(void* runtime, const QuorinQoS* qos)
{
    // The host has no scheduler to tell.
    return withRuntime(__func__, runtime, qos, [](Runtime&) { return kQuorinOk; });
}

int QuorinRuntime_setSingleInput(void* runtime, const void* buffer, size_t size, int fd)
{
    return bind(__func__, runtime, Tensor::Input, &Runtime::input, buffer, size, fd);
}

int QuorinRuntime_setSingleOutput(void* runtime, void* buffer, size_t size, int fd)
{
    return bind(__func__, runtime, Tensor::Output, &Runtime::output, buffer, size, fd);
}

int QuorinRuntime_inference(void* runtime)
{
    // There is no other argument to check, so the handle is passed in its place.
    return withNetwork(__func__, runtime, runtime, [](const Runtime& self) {
        if (!self.input || !self.output) {
            return kQuorinBadBuffer;
        }
        // The channel counts come from the same dimensions that bind() measured the buffers
        // against, so padded pixels are stepped over correctly.
        estimateDisparity(*self.network, self.input,
                          static_cast<int>(boundDimensions(self, Tensor::Input).c), self.output,
                          static_cast<int>(boundDimensions(self, Tensor::Output).c));
        return kQuorinOk;
    });
}
