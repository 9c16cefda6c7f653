/*
 * Stands between the AI base and the host's runtime, so that a test can see the width and first
 * sample a network was given and replace its answer. The binding wrappers note each runtime's
 * buffers, and the inference wrapper uses them once the real network has run. The wrappers reach
 * the test's object through one file-wide pointer, so an object must exist while inferences run.
 */
#include "tests/ai/scripted_base.h"

#include <map>
#include <span>

namespace {

constexpr size_t kPaddedChannels = 4;

struct Binding {
    const void* input = nullptr;
    std::span<ai::Half> output;
};

ScriptedBase* current = nullptr;
std::map<void*, Binding> bindings;

} // namespace

extern "C" {

// With the linker's wrap option, a call to X lands in __wrap_X, and __real_X names the original. C
// linkage keeps these names unmangled.
decltype(QuorinRuntime_setSingleInput) __real_QuorinRuntime_setSingleInput;
decltype(QuorinRuntime_setSingleOutput) __real_QuorinRuntime_setSingleOutput;
decltype(QuorinRuntime_inference) __real_QuorinRuntime_inference;

int __wrap_QuorinRuntime_setSingleInput(void* runtime, const void* buffer, size_t size, int fd)
{
    bindings[runtime].input = buffer;
    return __real_QuorinRuntime_setSingleInput(runtime, buffer, size, fd);
}

int __wrap_QuorinRuntime_setSingleOutput(void* runtime, void* buffer, size_t size, int fd)
{
    bindings[runtime].output = {static_cast<ai::Half*>(buffer), size / sizeof(ai::Half)};
    return __real_QuorinRuntime_setSingleOutput(runtime, buffer, size, fd);
}

int __wrap_QuorinRuntime_inference(void* runtime)
{
    // The real network runs first, or it would overwrite the scripted answer; on an error nothing
    // is recorded.
    if (const int error = __real_QuorinRuntime_inference(runtime)) {
        return error;
    }
    QuorinDimensions input{};
    QuorinRuntime_getSingleInputPaddedDimensions(runtime, &input);
    const Binding& bound = bindings.at(runtime);
    current->inferredWidths.push_back(static_cast<int>(input.w));
    current->firstInputSample = ai::toFloat(*static_cast<const ai::Half*>(bound.input));

    if (current->answer) {
        const Answer answer = current->answer(static_cast<int>(input.w));
        // Channels 0 and 2 of each pixel are replaced, while 1 and 3 keep the network's values. In
        // an output of eight halves, indices 0 and 4 get the disparity, 2 and 6 the uncertainty.
        for (size_t i = 0; i < bound.output.size(); i += kPaddedChannels) {
            bound.output[i] = ai::toHalf(answer.disparity);
            bound.output[i + 2] = ai::toHalf(answer.uncertainty);
        }
    }
    return 0;
}
}

ScriptedBase::ScriptedBase()
{
    current = this;
}

ScriptedBase::~ScriptedBase()
{
    current = nullptr;
}

bool ScriptedBase::configure(ePDWIN_ORIENTATION_T orientation)
{
    const PD_ALGO_TUNING_T tuning{};
    // The 2 * kRows = 384 rows cover both halves, stacked as in `planes`: 256 * 384 = 98304
    // samples.
    return init(&tuning) && initModel(orientation, kColumns * kBinning, kRows * kBinning, kColumns,
                                      2 * kRows, 0, 0, kBinning, kBinning, false);
}

std::vector<AF_ASSIST_OUTPUT_T> ScriptedBase::run(std::vector<PD_AREA_T> windows)
{
    // The records are sized up front, because the pointer lists below would dangle if a vector
    // grew.
    const size_t n = windows.size();
    std::vector<PD_EXTRACT_INPUT_T> requests(n);
    std::vector<AF_ASSIST_INPUT_T> inputs(n);
    std::vector<AF_ASSIST_OUTPUT_T> outputs(n);
    std::vector<PD_EXTRACT_INPUT_T*> request;
    std::vector<PD_EXTRACT_DATA_T*> data;
    std::vector<AF_ASSIST_INPUT_T*> in;
    std::vector<AF_ASSIST_OUTPUT_T*> out;
    ++frame;
    for (size_t i = 0; i < n; ++i) {
        requests[i].u4FrameNum = inputs[i].u4FrameNum = frame;
        requests[i].sAfWin = windows[i];
        inputs[i].i4CurLensPos = lens;
        inputs[i].i4LensPosMax = 1000;
        inputs[i].i4ISO = iso;
        request.push_back(&requests[i]);
        data.push_back(&inputs[i].sExtract);
        in.push_back(&inputs[i]);
        out.push_back(&outputs[i]);
    }

    inferredWidths.clear();
    extracted = extractAllAFS(static_cast<int>(n), request.data(), data.data(), nullptr);
    handled = handleAllAFS(static_cast<int>(n), in.data(), out.data());
    return outputs;
}

bool ScriptedBase::getPDRawInTwoPlane(PD_EXTRACT_INPUT_T* /*in*/, unsigned short** left,
                                      unsigned short** right,
                                      NS3A::eDISPARITY_DIRECTION_T direction)
{
    *left = planes.data();
    *right = *left + planes.size() / 2;
    // True for left/right alone; the pointers are set in either case and hold until `planes` is
    // resized.
    return direction == NS3A::eDISPARITY_DIRECTION_LR;
}

float ScriptedBase::disparityToDAC(PD_AREA_T roi, float usedSlope, float disparity, int lensPos,
                                   NS3A::eDISPARITY_DIRECTION_T /*direction*/)
{
    convertedRoi = roi;
    // With slope 20, a disparity of 3 at lens 500 gives 500 - 60 = 440.
    return static_cast<float>(lensPos) - usedSlope * disparity;
}
