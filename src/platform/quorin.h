// The inference runtime, libquorin_runtime.so, as far as the library uses it.
//
// A runtime holds one network with one input and one output tensor. Calls return 0 on success and
// an error code otherwise. One runtime serves one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

/// How a runtime is created. With suppression the runtime converts no tensor: it reads and writes
/// the accelerator's own padded layout, whose input has four channels.
struct QuorinEnvironment {
    uint32_t device;
    uint32_t cores;
    uint8_t reserved0;
    uint8_t suppressInput;
    uint8_t suppressOutput;
    uint8_t reserved1;
};

/// Quality of service of a runtime's later inferences.
struct QuorinQoS {
    uint32_t preference;
    uint32_t priority;
    uint8_t boost;
    uint8_t reserved0;
    uint16_t deadline;
    uint16_t abortTime;
    uint8_t reserved1[10];
};

struct QuorinDimensions {
    uint32_t n;
    uint32_t h;
    uint32_t w;
    uint32_t c;
};

static_assert(sizeof(QuorinEnvironment) == 12 && offsetof(QuorinEnvironment, suppressInput) == 9);
static_assert(sizeof(QuorinQoS) == 24 && offsetof(QuorinQoS, deadline) == 10);
static_assert(sizeof(QuorinDimensions) == 16);

#pragma GCC visibility push(default)
extern "C" {

int QuorinRuntime_create(const QuorinEnvironment* environment, void** runtime);
void QuorinRuntime_release(void* runtime);

/// The blob is not needed afterwards.
int QuorinRuntime_loadNetworkFromBuffer(void* runtime, const void* blob, size_t size);
int QuorinRuntime_loadNetworkFromFile(void* runtime, const char* path);

// Sizes are in bytes; the padded ones hold under suppression.
int QuorinRuntime_getSingleInputSize(void* runtime, size_t* size);
int QuorinRuntime_getSingleInputPaddedSize(void* runtime, size_t* size);
int QuorinRuntime_getSingleInputPaddedDimensions(void* runtime, QuorinDimensions* dimensions);
int QuorinRuntime_getSingleOutputSize(void* runtime, size_t* size);
int QuorinRuntime_getSingleOutputPaddedSize(void* runtime, size_t* size);
int QuorinRuntime_getSingleOutputPaddedDimensions(void* runtime, QuorinDimensions* dimensions);

int QuorinRuntime_setQoSOption(void* runtime, const QuorinQoS* qos);

/// Binds an ION buffer, by address and share descriptor, until the next one is bound.
int QuorinRuntime_setSingleInput(void* runtime, const void* buffer, size_t size, int fd);
int QuorinRuntime_setSingleOutput(void* runtime, void* buffer, size_t size, int fd);

/// Runs the network on the bound buffers and returns when the output is written.
int QuorinRuntime_inference(void* runtime);
}
#pragma GCC visibility pop
