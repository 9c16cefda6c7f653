#include "host/inference/runtime.h"

#include "ai/kernels/half.h"
#include "host/control.h"
#include "host/inference/network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>

namespace {

using ai::Half;

/// The stand-in only wants buffers to have a descriptor.
constexpr int kFd = 3;

AI_MODEL_INFO_t model(int width, AI_PDAF_BUFFER_TYPE type = AI_PDAF_BUFFER_HALF,
                      bool downscaled = true)
{
    AI_MODEL_INFO_t info{};
    EXPECT_TRUE(GetAIModel(AI_PDAF_TYPE_DISPARITY, width, kAnyModelHeight, &info, true, type,
                           downscaled, true));
    return info;
}

class Runtime {
public:
    explicit Runtime(bool padded = true)
    {
        const QuorinEnvironment environment{4, 1, 0, padded, padded, 0};
        EXPECT_EQ(QuorinRuntime_create(&environment, &m_handle), 0);
    }
    Runtime(const Runtime&) = delete;
    ~Runtime() { QuorinRuntime_release(m_handle); }

    operator void*() const { return m_handle; }

    int load(const AI_MODEL_INFO_t& info) const
    {
        return QuorinRuntime_loadNetworkFromBuffer(m_handle, info.modelBuf, info.modelSz);
    }

private:
    void* m_handle = nullptr;
};

struct Scene {
    float disparity = 0;
    float contrast = 0.05F;
    float noise = 0.004F;

    /// Waves of 4 to 40 pixels in several directions.
    float at(float x, float y) const
    {
        float sum = 0;
        float slant = 0.3F;
        for (const float period : {4.3F, 6.1F, 9.7F, 15.1F, 23.3F, 40.0F}) {
            sum += std::sin(2 * std::numbers::pi_v<float> * (x + slant * y) / period + period);
            slant *= -1.3F;
        }
        return contrast * sum;
    }
};

struct Reading {
    float disparity;
    float uncertainty;
};

/// Runs a model on a scene, and averages its output as the engines do.
template <class T>
Reading measure(const AI_MODEL_INFO_t& info, const Scene& scene, bool padded = true)
{
    const int inChannels = padded ? 4 : info.iC;
    const int outChannels = padded ? 4 : info.oC;
    std::mt19937 random;
    std::normal_distribution<float> noise;
    std::vector<T> input(info.iW * info.iH * inChannels);
    for (int i = 0; i < info.iW * info.iH; ++i) {
        for (const int isLeft : {0, 1}) {
            const float value = scene.at(i % info.iW - isLeft * scene.disparity, i / info.iW) +
                                scene.noise * noise(random);
            input[i * inChannels + isLeft] =
                static_cast<T>(std::is_integral_v<T> ? 128.5F + 128 * value : value);
        }
    }

    std::vector<T> output(info.oW * info.oH * outChannels);
    const Runtime runtime(padded);
    EXPECT_EQ(runtime.load(info), 0);
    EXPECT_EQ(QuorinRuntime_setSingleInput(runtime, input.data(), input.size() * sizeof(T), kFd),
              0);
    EXPECT_EQ(QuorinRuntime_setSingleOutput(runtime, output.data(), output.size() * sizeof(T), kFd),
              0);
    EXPECT_EQ(QuorinRuntime_inference(runtime), 0);

    float sum = 0;
    float weights = 0;
    for (size_t i = 0; i < output.size(); i += outChannels) {
        const float weight = 1 / std::max(static_cast<float>(output[i + 2]) * info.scale, 1e-4F);
        sum += weight * (static_cast<float>(output[i]) - info.offset) * info.scale;
        weights += weight;
    }
    return {sum / weights, static_cast<float>(info.oW * info.oH) / weights};
}

TEST(Estimator, FindsDisparitiesToAFractionOfAPixel)
{
    for (const int width : {32, 384}) {
        for (const float disparity : {0.0F, 0.03F, -0.06F, 0.3F, -0.5F, 1.875F, -3.7F}) {
            const Reading reading = measure<Half>(model(width), {disparity});
            EXPECT_NEAR(reading.disparity, disparity, 0.01 + 0.05 * std::abs(disparity)) << width;
            EXPECT_LT(reading.uncertainty, 0.1) << width;
        }
    }
}

TEST(Estimator, UncertaintyRisesWithNoiseAndOnFlatPatches)
{
    const auto uncertainty = [](float contrast, float noise) {
        return measure<Half>(model(128), {0.4F, contrast, noise}).uncertainty;
    };
    EXPECT_GT(uncertainty(0.05F, 0.1F), 3 * uncertainty(0.05F, 0.004F));
    EXPECT_GT(uncertainty(0, 0.02F), 4);
    EXPECT_GT(uncertainty(0, 0), 4);
}

TEST(Estimator, ServesEveryTypeAndLayout)
{
    for (const bool plain : {false, true}) {
        const Scene scene{1.25F};
        EXPECT_NEAR(
            measure<float>(model(96, AI_PDAF_BUFFER_FLOAT, !plain), scene, !plain).disparity, 1.25,
            0.06);
        EXPECT_NEAR(
            measure<uint8_t>(model(96, AI_PDAF_BUFFER_UINT8, plain), scene, !plain).disparity, 1.25,
            0.1);
    }
}

TEST(Models, DescriptionsAgreeWithTheRuntime)
{
    const std::pair<int, int> sizes[] = {{576, -1},  {512, -1}, {384, 96}, {256, 160}, {192, 160},
                                         {128, 160}, {96, 192}, {64, 192}, {32, 96}};
    for (const auto& [width, height] : sizes) {
        for (const auto type : {AI_PDAF_BUFFER_UINT8, AI_PDAF_BUFFER_HALF, AI_PDAF_BUFFER_FLOAT}) {
            AI_MODEL_INFO_t info{};
            ASSERT_TRUE(
                GetAIModel(AI_PDAF_TYPE_DISPARITY, width, height, &info, false, type, true, true));
            const Runtime runtime;
            ASSERT_EQ(runtime.load(info), 0);
            size_t size[4];
            QuorinDimensions out{};
            QuorinRuntime_getSingleInputSize(runtime, &size[0]);
            QuorinRuntime_getSingleInputPaddedSize(runtime, &size[1]);
            QuorinRuntime_getSingleOutputSize(runtime, &size[2]);
            QuorinRuntime_getSingleOutputPaddedSize(runtime, &size[3]);
            QuorinRuntime_getSingleOutputPaddedDimensions(runtime, &out);
            EXPECT_EQ(size[0], info.nByte * width * info.iH * info.iC);
            EXPECT_EQ(size[1], info.nByte * width * info.iH * 4);
            EXPECT_EQ(size[2], info.nByte * info.oW * info.oH * info.oC);
            EXPECT_EQ(size[3], info.nByte * info.oW * info.oH * out.c);
        }
    }
    AI_MODEL_INFO_t info{};
    EXPECT_FALSE(
        GetAIModel(AI_PDAF_TYPE_DISPARITY, 32, 97, &info, true, AI_PDAF_BUFFER_HALF, true, true));
}

TEST(InferenceRuntime, RefusesMisuseAndFailsOnRequest)
{
    const Runtime runtime;
    std::vector<Half> buffer(32 * 96 * 4);
    const size_t bytes = buffer.size() * sizeof(Half);
    EXPECT_EQ(QuorinRuntime_inference(nullptr), host::kQuorinBadArgument);
    EXPECT_EQ(QuorinRuntime_inference(runtime), host::kQuorinBadNetwork);
    EXPECT_EQ(QuorinRuntime_loadNetworkFromBuffer(runtime, buffer.data(), sizeof(host::Network)),
              host::kQuorinBadNetwork);

    host::failCall("QuorinRuntime_loadNetworkFromBuffer");
    EXPECT_EQ(runtime.load(model(32)), host::kQuorinFault);
    EXPECT_EQ(runtime.load(model(32)), 0);
    EXPECT_EQ(QuorinRuntime_setSingleInput(runtime, buffer.data(), bytes - 1, kFd),
              host::kQuorinBadBuffer);
    EXPECT_EQ(QuorinRuntime_setSingleInput(runtime, buffer.data(), bytes, kFd), 0);
    EXPECT_EQ(QuorinRuntime_inference(runtime), host::kQuorinBadBuffer);
}

TEST(InferenceRuntime, LoadsABlobFromADevicePath)
{
    constexpr char kPath[] = "/data/vendor/models/inference_test.bin";
    const std::filesystem::path file = host::hostPath(kPath);
    const AI_MODEL_INFO_t info = model(64);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(static_cast<const char*>(info.modelBuf), info.modelSz);

    const Runtime runtime;
    QuorinDimensions input{};
    EXPECT_EQ(QuorinRuntime_loadNetworkFromFile(runtime, kPath), 0);
    EXPECT_EQ(QuorinRuntime_getSingleInputPaddedDimensions(runtime, &input), 0);
    EXPECT_EQ(std::tuple(input.n, input.h, input.w, input.c), std::tuple(1U, 192U, 64U, 4U));

    std::filesystem::remove(file);
    EXPECT_EQ(QuorinRuntime_loadNetworkFromFile(runtime, kPath), host::kQuorinBadNetwork);
}

} // namespace
