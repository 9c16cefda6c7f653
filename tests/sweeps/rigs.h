// The sensors of tests/buffers, each on an engine of the factory's, with one frame buffer that a
// window's scene is painted into before the window is measured. Only the part of the frame that
// the window's block reads is painted: the rest keeps what earlier windows left.
#pragma once

#include "host/vpu/faults.h"
#include "tests/sweeps/scenes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace sweeps {

using buffers::kLens;
using buffers::kSlope;

/// What became of a window. The engine either measures its block or refuses it, at getWinParam,
/// at extraction and at handling alike, as one that holds no PD sample; anything else is a fault.
struct Outcome {
    AF_ASSIST_OUTPUT_T out{};
    bool served = false;  ///< every call took the window, and its result is a measurement
    bool refused = false; ///< getWinParam and extraction said that its block holds no PD sample,
                          ///< and no result came of it
    std::string calls;    ///< what each call said, for a window that is neither
};

/// A sensor mode, configured on an engine, and a window's measurement in it.
class Rig {
public:
    Rig() = default;
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
    virtual ~Rig()
    {
        if (m_engine != nullptr) {
            m_engine->destroyInstance();
        }
    }

    /// Paints `scene` where `window` reads, then extracts and handles the window with `key`.
    Outcome measure(const PD_AREA_T& window, const Scene& scene, eAF_ASSIST_TYPE_T key)
    {
        PD_EXTRACT_INPUT_T request = buffers::windowOfFrame(++m_frame, window);
        PD_AREA_T block{}; // left empty where getWinParam refuses the window
        const int chosen = m_engine->getWinParam(request, block);
        paint(window, block, brightness == 1 ? scene : buffers::dimmed(scene, brightness), request);

        const int runs = host::callCount(host::vpu::kRunReq);
        const buffers::Handled result = buffers::extractAndHandle(*m_engine, request, key);
        const int ran = host::callCount(host::vpu::kRunReq) - runs;
        offloaded += ran;
        return judge(chosen, result, ran, key);
    }

    /// A window from `least` up to `most` raw pixels wide and high, on a logarithmic scale,
    /// anywhere in the image.
    PD_AREA_T drawWindow(Dice& dice, std::pair<int, int> least, std::pair<int, int> most) const
    {
        const auto size = [&dice](int low, int high) {
            return static_cast<int>(std::lround(dice.logUniform(low, std::max(low, high))));
        };
        const int w = size(least.first, most.first);
        const int h = size(least.second, most.second);
        return {dice.between(0, width - w - 1), dice.between(0, height - h - 1), w, h,
                eAF_ROI_TYPE_NORMAL};
    }

    int width = 0; ///< of the mode's raw image
    int height = 0;
    int offloaded = 0;               ///< frames that the vision processor ran
    double brightness = 1;           ///< of every scene
    std::vector<std::string> errors; ///< lines of error priority, from the configuration on

protected:
    /// What became of a window whose calls returned `chosen` and `result`, the processor having
    /// run `ran` times; keeps the lines of error priority.
    Outcome judge(int chosen, const buffers::Handled& result, int ran, eAF_ASSIST_TYPE_T key)
    {
        int noSample = 0; // lines that say so
        for (host::LogLine& line : host::takeLog()) {
            noSample += line.text.find("holds no PD sample") != std::string::npos ? 1 : 0;
            if (line.priority >= ANDROID_LOG_ERROR) {
                errors.push_back(std::move(line.text));
            }
        }
        const auto [extracted, handled, out] = result;
        const bool measured = out.i4AlgoType == eAF_ASSIST_TYPE_PD;
        Outcome outcome;
        outcome.out = out;
        outcome.served = chosen == 0 && extracted == 0 && handled == 0 && noSample == 0 && measured;
        // The CPU refuses the window's extraction; the processor's extraction takes the frame and
        // leaves the window out, and with no other window its handling has nothing to run.
        outcome.refused = chosen != 0 && noSample == 2 && handled != 0 && !measured && ran == 0 &&
                          (key != eAF_ASSIST_TYPE_DEFAULT || extracted != 0);
        if (!outcome.served && !outcome.refused) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "getWinParam %d, extraction %d, handling %d, %d lines of no PD sample, "
                          "result of type 0x%X, %d runs",
                          chosen, extracted, handled, noSample, out.i4AlgoType, ran);
            outcome.calls = text;
        }
        return outcome;
    }

    virtual void paint(const PD_AREA_T& window, const PD_AREA_T& block, const Scene& scene,
                       PD_EXTRACT_INPUT_T& in) = 0;

    NS3A::IAfAssist* m_engine = nullptr;

private:
    uint32_t m_frame = 0;
};

/// The sparse sensor of tests/buffers: 640 x 480, a block of four pairs every 16 pixels from 8 on,
/// a PD stream of two planes.
class SparseRig : public Rig {
public:
    static constexpr int kWidth = buffers::sparse::kWidth, kHeight = buffers::sparse::kHeight;
    static constexpr int kOffset = buffers::sparse::kOffset, kPitch = buffers::sparse::kPitch;
    static constexpr int kDensity = buffers::sparse::kDensity;
    static constexpr int kPerPitch = buffers::sparse::kPerPitch;
    static constexpr int kBlocksX = buffers::sparse::kBlocksX;
    static constexpr int kBlocksY = buffers::sparse::kBlocksY;
    static constexpr int kColumns = kPerPitch * kBlocksX, kRows = kPerPitch * kBlocksY;

    explicit SparseRig(const PD_ALGO_TUNING_T& tuning) : m_layout(buffers::sparse::layout())
    {
        width = kWidth;
        height = kHeight;
        host::SparseCalibration calibration;
        calibration.layout = m_layout;
        calibration.slopes = host::uniformGrid(8, 8, kSlope);
        PD_INIT_T init = host::initRecord(calibration, tuning);
        m_engine = &buffers::configured(ePD_SENSOR_SPARSE, init, m_layout);
        m_stream.resize(2 * kColumns * kRows);
    }

protected:
    /// Each sample where its pair's pixel lies; the block, or a refused block's window, and a
    /// pitch around it.
    void paint(const PD_AREA_T& window, const PD_AREA_T& block, const Scene& scene,
               PD_EXTRACT_INPUT_T& in) override
    {
        const auto range = [](int start, int size, int count) {
            const int first = std::max((start - kOffset) / kPitch - 1, 0);
            const int last = std::min((start + size - kOffset) / kPitch + 1, count - 1);
            return std::pair{first * kPerPitch, (last + 1) * kPerPitch};
        };
        const PD_AREA_T& area = block.i4W > 0 && block.i4H > 0 ? block : window;
        const auto [left, right] = range(area.i4X, area.i4W, kBlocksX);
        const auto [top, bottom] = range(area.i4Y, area.i4H, kBlocksY);
        for (int row = top; row < bottom; ++row) {
            for (int column = left; column < right; ++column) {
                const int pair = row % kPerPitch * kPerPitch + column % kPerPitch;
                const int x = column / kPerPitch * kPitch, y = row / kPerPitch * kPitch;
                m_stream[row * kColumns + column] =
                    scene(true, x + m_layout.i4PosL[pair][0], y + m_layout.i4PosL[pair][1]);
                m_stream[(kRows + row) * kColumns + column] =
                    scene(false, x + m_layout.i4PosR[pair][0], y + m_layout.i4PosR[pair][1]);
            }
        }
        in.pPDBuf = m_stream.data();
    }

private:
    PD_CONFIG_T m_layout{};
    std::vector<uint16_t> m_stream;
};

/// The dual-pixel sensor of tests/buffers: 1280 x 960, one RAW10 left/right channel at `binning`,
/// in a mode that shows 1 / `crop` of the full image on each axis.
class DualRig : public Rig {
public:
    static constexpr int kWidth = 1280, kHeight = 960;

    DualRig(int binning, int crop, const PD_ALGO_TUNING_T& tuning) : m_binning(binning)
    {
        width = kWidth;
        height = kHeight;
        m_pairs = kWidth / binning;
        m_rows = kHeight / binning;
        m_stride = (m_pairs + 1) / 2 * 5;
        m_formats = {buffers::raw10Channel(m_stride, m_rows, binning)};
        host::DualCalibration calibration;
        calibration.rawWidth = crop * kWidth;
        calibration.rawHeight = crop * kHeight;
        calibration.leftRight.slopes = host::uniformGrid(8, 8, kSlope);
        PD_INIT_T init = host::initRecord(calibration, tuning);
        PD_CONFIG_T layout{};
        layout.i4RawWidth = kWidth;
        layout.i4RawHeight = kHeight;
        layout.i4FullRawWidth = crop * kWidth;
        layout.i4FullRawHeight = crop * kHeight;
        layout.i4RawBits = 10;
        layout.i4VcNum = 1;
        layout.pVcInfo = &m_formats; // a PD_LIST_T, as a vector is
        // A layout that the processor cannot take switches the offload off for the rest of the
        // engine's life; the property switches it on again.
        host::setProperty("vendor.debug.pd.vpu.enable", "1");
        m_engine = &buffers::configured(ePD_SENSOR_DUAL, init, layout);
        m_bytes.resize(static_cast<size_t>(m_stride) * m_rows);
        m_channels = {{0, m_stride, m_bytes.data(), -1, 0}};
    }

protected:
    /// The window and the block (none where it was refused), and two samples around them; right
    /// (bottom) half first.
    void paint(const PD_AREA_T& window, const PD_AREA_T& chosen, const Scene& scene,
               PD_EXTRACT_INPUT_T& in) override
    {
        const PD_AREA_T inWindow{window.i4X / m_binning, window.i4Y / m_binning, 0, 0, 0};
        const PD_AREA_T& block = chosen.i4W > 0 && chosen.i4H > 0 ? chosen : inWindow;
        const int left = std::max(std::min(window.i4X / m_binning, block.i4X) - 2, 0);
        const int top = std::max(std::min(window.i4Y / m_binning, block.i4Y) - 2, 0);
        const int right = std::min(
            std::max((window.i4X + window.i4W) / m_binning, block.i4X + block.i4W) + 2, m_pairs);
        const int bottom = std::min(
            std::max((window.i4Y + window.i4H) / m_binning, block.i4Y + block.i4H) + 2, m_rows);
        const double b = m_binning;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                uint8_t* group = &m_bytes[static_cast<size_t>(y) * m_stride + x / 2 * 5];
                const double cx = b * (x + 0.5), cy = b * (y + 0.5);
                buffers::storeRaw10(group, 2 * (x % 2), scene(false, cx, cy));
                buffers::storeRaw10(group, 2 * (x % 2) + 1, scene(true, cx, cy));
            }
        }
        in.pQuadInput = &m_channels;
    }

private:
    int m_binning;
    int m_pairs, m_rows, m_stride;
    std::vector<DUAL_PD_FORMAT_T> m_formats;
    std::vector<uint8_t> m_bytes;
    std::vector<QUAD_PD_INPUT_T> m_channels;
};

} // namespace sweeps
