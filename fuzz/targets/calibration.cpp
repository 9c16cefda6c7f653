// Any bytes as a calibration stream of either family, followed by a layout and a frame.
#include "fuzz/bytes.h"
#include "fuzz/rig.h"

namespace {

using fuzz::bit;

// The first input byte is a set of switches whose bits are numbered here, and the rest is the
// calibration stream. The entry point turns the switches into the setup of a new rig and shoots
// once with the stream in place. The mutator gets its well-formed streams from validInput(), which
// reads the family and mode bits in the same way, so that a stream it writes fits the setup its
// variant byte selects.
enum VariantBit { kDual, kMirrored, kOwnLayout, kTwoDirections, kOtherTool, kNoTrailer, kLegacy };

// Gives 1 to 4: neither bit makes 1, two directions 2, the other tool 3, and both 4.
int dualModeOf(uint8_t variant)
{
    return 1 + bit(variant, kTwoDirections) + 2 * bit(variant, kOtherTool);
}

host::Bytes validInput(uint8_t variant)
{
    const fuzz::Setup setup;
    host::SparseCalibration sparse = calibrate(setup.sparseMode);
    host::DualCalibration dual = calibrate(setup.dualMode);
    sparse.secondPositionList = bit(variant, kOtherTool);
    dual.mode = dualModeOf(variant);
    if (bit(variant, kNoTrailer)) {
        sparse.trailer = dual.trailer = std::nullopt;
    }
    return fuzz::withVariant(variant,
                             bit(variant, kDual) ? writeStream(dual) : writeStream(sparse));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no variant byte, and data + 1 would lie past its end.
    if (size == 0) {
        return 0;
    }
    const uint8_t variant = data[0];
    fuzz::Rig rig(fuzz::Road::Offloaded);
    fuzz::Setup& setup = rig.setup;
    // An input of one byte gives an empty stream, not an absent one.
    setup.stream.emplace(data + 1, data + size);
    setup.dual = bit(variant, kDual);
    setup.calibrationMode = dualModeOf(variant);
    setup.calibratedLayout = bit(variant, kOwnLayout);
    setup.dualMode.directions = 1 + bit(variant, kTwoDirections);
    if (bit(variant, kMirrored)) {
        setup.sparseMode.orientation = setup.dualMode.orientation = ePDWIN_ORIENTATION_BOTH;
    }
    if (bit(variant, kLegacy)) {
        setup.tuning.replaced[fuzz::kKernelWord] = host::kLegacyPath;
    }

    // The processor serves an ordinary window, the CPU a touch window.
    rig.take.windows.replaced[fuzz::kWindowTypeWord] = eAF_ROI_TYPE_TOUCH;
    rig.take.picture = fuzz::Picture::Noise;
    rig.shoot();
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t capacity,
                                          unsigned seed)
{
    return fuzz::mutateBytes({data, capacity}, size, seed, validInput);
}
