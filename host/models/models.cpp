// libzorvane.models.so on the host: every size that the engines ask for, in every variant, as
// parameters for the estimator of host/inference/.
//
// Faults (host/control.h): "GetAIModel" makes a query find nothing.
#include "platform/models.h"

#include "host/control.h"
#include "host/inference/network.h"

#include <algorithm>
#include <cstdio>

namespace host {
namespace {

// Each shape gives three families, one for each sample type, of eight variants.
struct Shape {
    int width;
    int height;
    int maxShift; ///< larger for the narrow models, whose regions arrive enlarged
};

// The widths all differ, so a query with kAnyModelHeight still matches one shape only.
constexpr std::array<Shape, 9> kShapes{{{576, 192, 5},
                                        {512, 192, 5},
                                        {384, 96, 6},
                                        {256, 160, 6},
                                        {192, 160, 6},
                                        {128, 160, 6},
                                        {96, 192, 6},
                                        {64, 192, 8},
                                        {32, 96, 8}}};

constexpr std::array kTypes{AI_PDAF_BUFFER_UINT8, AI_PDAF_BUFFER_HALF, AI_PDAF_BUFFER_FLOAT};

/// A variant is a set of these.
enum Option : unsigned { kQuality = 1, kDownscaled = 2, kUncertainty = 4, kVariants = 8 };

// Each option changes one field by itself: variant 5, quality with uncertainty, gives a window
// radius of 3, 3 output channels and an output step of 1; variant 0 gives 2, 1 and 1.
constexpr Network networkOf(const Shape& shape, AI_PDAF_BUFFER_TYPE type, unsigned variant)
{
    return {.type = type,
            .width = shape.width,
            .height = shape.height,
            .outputStep = (variant & kDownscaled) ? Network::kCell : 1,
            .outputChannels = (variant & kUncertainty) ? 3 : 1,
            .maxShift = shape.maxShift,
            .windowRadius = (variant & kQuality) ? 3 : 2};
}

/// The blobs lie in the library's own image, as trained ones would, and go when it is closed.
constexpr auto kNetworks = [] {
    // 9 shapes by 3 types make 27 families of 8 networks. A family is found by searching, a
    // variant by its index, which is the set of option bits itself.
    std::array<std::array<Network, kVariants>, kShapes.size() * kTypes.size()> networks;
    auto family = networks.begin();
    for (const Shape& shape : kShapes) {
        for (const AI_PDAF_BUFFER_TYPE type : kTypes) {
            for (unsigned variant = 0; variant < kVariants; ++variant) {
                (*family)[variant] = networkOf(shape, type, variant);
            }
            ++family;
        }
    }
    return networks;
}();

// The info points at the network without copying it, so the network has to outlive it, as the
// entries of kNetworks do until the library is closed. The variant must be the one the network was
// built from: the two flags and the name's suffix come from it, the sizes from the network. The
// name tells only width and quality, such as m576q or m576.
AI_MODEL_INFO_t describe(const Network& network, unsigned variant)
{
    // Only byte samples carry an offset and a scale of their own; the other types get 0 and 1,
    // which change nothing.
    const bool bytes = network.type == AI_PDAF_BUFFER_UINT8;
    AI_MODEL_INFO_t info{.framework = AI_PDAF_TYPE_DISPARITY,
                         .modelBuf = &network,
                         .modelSz = sizeof network,
                         .offset = bytes ? Network::kByteOffset : 0,
                         .scale = bytes ? Network::kByteStep : 1,
                         .eBufType = network.type,
                         .iW = network.width,
                         .iH = network.height,
                         .iC = Network::kInputChannels,
                         .oW = network.outputWidth(),
                         .oH = network.outputHeight(),
                         .oC = network.outputChannels,
                         .isOutDownScale = (variant & kDownscaled) != 0,
                         .isNNConf = (variant & kUncertainty) != 0,
                         .nByte = network.sampleBytes(),
                         .name = {}};
    // Short, since it goes into dump names of limited length.
    std::snprintf(info.name, sizeof info.name, "m%d%s", network.width,
                  (variant & kQuality) ? "q" : "");
    return info;
}

} // namespace
} // namespace host

bool GetAIModel(AI_PDAF_TYPE type, int width, int height, AI_MODEL_INFO_t* info, bool quality,
                AI_PDAF_BUFFER_TYPE bufType, bool isOutDownScale, bool modelConf)
{
    using namespace host;

    if (shouldFail(__func__) || type != AI_PDAF_TYPE_DISPARITY || !info) {
        return false;
    }
    // The variants of a family share type, width and height, so the first one speaks for all.
    const auto family = std::ranges::find_if(kNetworks, [&](const auto& variants) {
        const Network& network = variants.front();
        return network.type == bufType && network.width == width &&
               (network.height == height || height == kAnyModelHeight);
    });
    if (family == kNetworks.end()) {
        return false;
    }
    // Each bool becomes 0 or 1 times its bit: quality and modelConf without isOutDownScale give 1
    // | 0 | 4 = 5. The result is at most 7, which stays inside a family of 8.
    const unsigned variant =
        quality * kQuality | isOutDownScale * kDownscaled | modelConf * kUncertainty;
    *info = describe((*family)[variant], variant);
    return true;
}
