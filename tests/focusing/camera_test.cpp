// The simulated camera itself, on which the other tests rest.
#include "host/camera/sensor.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

/// FNV-1a.
uint32_t checksum(const host::Buffer& buffer)
{
    // The sum wraps modulo 2^32 by design, and the order of the bytes matters.
    return std::accumulate(buffer.data(), buffer.data() + buffer.size(), 2166136261U,
                           [](uint32_t sum, uint8_t byte) { return (sum ^ byte) * 16777619U; });
}

TEST(SimulatedSensor, RendersTheSameBitsOnEveryMachine)
{
    // The checksums below hold for exactly this scene and shot: a change to either, or to a single
    // rendered bit, calls for new values.
    const host::Scene scene = host::withHighlight(host::twoDepths(300, 600), host::centre(0.1F));
    const host::Shot shot{.lens = 417, .take = 3};
    EXPECT_EQ(checksum(host::makeSensor(host::smallSparse())->capture(scene, shot).pd),
              0xC7746141U);
    EXPECT_EQ(checksum(host::makeSensor(host::smallDual())->capture(scene, shot).pd), 0xCFBFDE3DU);
}

TEST(SimulatedSensor, ReusedBuffersKeepNothingOfTheLastFrame)
{
    host::SparseMode mode = host::smallSparse();
    // The comparison reads `raw`, which this source has to fill, since two empty buffers would
    // have equal checksums.
    mode.source = host::SparseSource::PackedRaw;
    const auto sensor = host::makeSensor(mode);

    host::Frame frame = sensor->capture(host::wall(100), {});
    // The frame still holds the wall at 100, so whatever the second exposure fails to overwrite
    // shows up against a fresh capture.
    sensor->expose(host::wall(700), {}, frame);
    EXPECT_EQ(checksum(frame.raw), checksum(sensor->capture(host::wall(700), {}).raw));
}

} // namespace
