// Requests for the PD program, put together as the engines do, on a scene of known disparities.
#pragma once

#include "host/vpu/program.h"
#include "vpu/wire/bytes.h"
#include "vpu/wire/curve_fit.h"
#include "vpu/wire/ratio_map.h"
#include "vpu/wire/result.h"

#include <cmath>
#include <functional>

// Builds the input of one program run in memory and reads the answer back. render() paints a
// texture whose shift between the two halves of a port is the known disparity, describe() fills
// the settings from rois and flags and sizes the result buffer, and run() executes the program and
// decodes its result, from which fit() takes a curve. Set rois and flags before describe(), and
// call that before run() or decode(), since info is null until then.
struct Request {
    static constexpr int kWidth = 96; ///< samples
    static constexpr int kHeight = 64;
    static constexpr int kDensity = 8;

    using Disparity = std::function<double(int x, int y)>;

    /// A texture along one axis, at a raw pixel.
    static double texture(double at)
    {
        // The amplitudes add up to 280, so values stay between 120 and 680 and, at brightness 1,
        // below the saturationLevel of 920 that describe() sets.
        return 400 + 120 * std::sin(at / 9) + 90 * std::sin(at / 14.3 + 1) + 70 * std::sin(at / 31);
    }

    /// `pattern` holds the columns of a sparse sensor's two samples, for each of its two rows.
    explicit Request(PD_RAW_PIXEL_FORMAT rawFormat, std::array<short, 4> columns = {2, 10, 6, 14})
        : format(rawFormat), pattern(columns)
    {
        flags |= format == PD_RAW_FMT_SPARSE ? wire::kFlagSparse : wire::kFlagDual;
        CalPDBuferInfo(kWidth, kHeight, kWidth, kHeight, 1, 1, format, &layout, -1, -1);
        for (const auto port : {wire::kPortRaw, wire::kPortGain, wire::kPortRaw2}) {
            buffers[port].resize(2 * kWidth * kHeight * sizeof(uint16_t));
        }
        std::ranges::fill(samples(wire::kPortGain), wire::kUnityGain);
    }

    std::span<uint16_t> samples(wire::Port port)
    {
        return {reinterpret_cast<uint16_t*>(buffers[port].data()), buffers[port].size() / 2};
    }

    void render(const Disparity& disparity, double brightness = 1)
    {
        // Rows 0 to 63 get the texture shifted by the disparity, rows 64 to 127 the same texture
        // unshifted. Both `at` and the disparity are in raw pixels.
        const auto paint = [&](wire::Port port, int x, int y, double at) {
            samples(port)[y * kWidth + x] = std::lround(brightness * texture(at - disparity(x, y)));
            samples(port)[(kHeight + y) * kWidth + x] = std::lround(brightness * texture(at));
        };
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Two neighbouring samples share a cell of 16 raw columns, and the pattern places
                // them within it. By default x = 5, y = 3 gives 32 + pattern[3] = 46, where a dual
                // sensor has 5 * 8 = 40.
                const int sparseColumn = x / 2 * 2 * kDensity + pattern[y % 2 * 2 + x % 2];
                paint(wire::kPortRaw, x, y,
                      format == PD_RAW_FMT_SPARSE ? sparseColumn : x * kDensity);
                paint(wire::kPortRaw2, x, y, y * kDensity);
            }
        }
    }

    void render(double disparity, double brightness = 1)
    {
        render([=](int, int) { return disparity; }, brightness);
    }

    VPU_PROC_INFO& describe(bool withTables = false)
    {
        std::vector<unsigned short> positions;
        for (size_t i = 0; i < 2 * pattern.size(); ++i) {
            positions.insert(positions.end(), {static_cast<unsigned short>(pattern[i % 4]), 0});
        }
        std::vector<UPSAMPLE_1D*> tables;
        if (withTables) {
            CreateUpsample1D<unsigned short>(nullptr, &tables, 2 * kDensity, 2, 2, 2,
                                             positions.data(), nullptr, 32);
        }
        std::vector<uint8_t>& settings = buffers[wire::kPortSettings];
        settings.assign(16384, 0);
        info = PreparePDInfo(rois, kWidth, kHeight, kDensity, format, settings.data(), nullptr,
                             settings.size(), positions.data(), positions.size() * 2, &tables, 0, 0,
                             0);
        ReleaseUpsample1D(&tables);
        info->iPDFlags = flags;
        info->geometry = wire::geometryOf(layout);
        info->roiCount = static_cast<int>(rois.size());
        info->RjctClpPxlH = info->RjctClpPxlV = 1;
        info->saturationLevel = 920;
        info->GradDst = 2;
        info->densityLR = info->densityTB = kDensity;
        info->blockColumns = info->blockRows = 2;
        // Counts the integers from -20 to 20, both included, the range in the default entry of
        // rois. fit() repeats the number, so the two must change together.
        info->disparities = 41;
        // Sized from the fields set above, so this stays last. Bytes that the program leaves
        // unwritten keep 0xAA instead of passing for zeros.
        buffers[wire::kPortResult].assign(wire::resultBytes(*info).total(), 0xAA);
        return *info;
    }

    host::vpu::Ports ports()
    {
        host::vpu::Ports attached;
        for (size_t port = 0; port < attached.size(); ++port) {
            attached[port].bytes = buffers[port];
        }
        return attached;
    }

    bool decode() { return wire::decodeResult(buffers[wire::kPortResult], *info, rois, result, 0); }
    // When the program fails nothing is decoded, and result keeps what an earlier run left there.
    bool run() { return host::vpu::runProgram(ports()) && decode(); }

    wire::NccFit fit(int roi = 0, int group = 0, int subWindow = 0)
    {
        MEM_INFO_ROI& block = result.nccBlocks.at(roi).at(group).at(subWindow);
        return wire::fitSums(block, 41, rois[roi].searchMin, 3).value();
    }

    PD_RAW_PIXEL_FORMAT format;
    std::array<short, 4> pattern;
    uint32_t flags = wire::kFlagNccSums;
    PD_BUFFER_INFO layout{};
    std::vector<PD_ROI_INFO_T_> rois{{10, 8, 64, 48, 0, -20, 20, 0, 2, 2, 1, 1, 0, 0, 0x300}};
    std::array<std::vector<uint8_t>, host::vpu::kPortCount> buffers;
    VPU_PROC_INFO* info = nullptr;
    VPU_RESULT_INFO result;
};
