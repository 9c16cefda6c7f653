// The AI base over a made-up sensor, with the host's runtime. A test can dictate what the networks
// answer: the linker routes the base's calls through the wrappers in scripted_base.cpp.
#pragma once

#include "ai/algo_base.h"

#include <functional>
#include <vector>

/// What a network says of every pixel, in its input's pixels.
struct Answer {
    float disparity;
    float uncertainty;
};

class ScriptedBase : public NS3A::AIAfAssistAlgoBase {
public:
    static constexpr int kBinning = 8;
    static constexpr int kColumns = 256;
    static constexpr int kRows = 192;

    ScriptedBase();
    ~ScriptedBase() override;

    /// Reads the properties and describes the models. One base at a time.
    bool configure(ePDWIN_ORIENTATION_T orientation = ePDWIN_ORIENTATION_NONE);

    /// Extracts and handles a frame, and leaves the two results in `extracted` and `handled`.
    std::vector<AF_ASSIST_OUTPUT_T> run(std::vector<PD_AREA_T> windows);

    bool getPDRawInTwoPlane(PD_EXTRACT_INPUT_T* in, unsigned short** left, unsigned short** right,
                            NS3A::eDISPARITY_DIRECTION_T direction) override;
    PD_AREA_T getCVROISetting(PD_AREA_T& /*window*/) override { return classicBlock; }
    float getSlope(PD_AREA_T /*roi*/) override { return slope; }
    float disparityToDAC(PD_AREA_T roi, float usedSlope, float disparity, int lensPos,
                         NS3A::eDISPARITY_DIRECTION_T direction) override;

    std::function<Answer(int modelWidth)> answer = [](int) { return Answer{0, 0.01F}; };
    std::vector<uint16_t> planes = std::vector<uint16_t>(2 * kColumns * kRows, 300);
    PD_AREA_T classicBlock{};
    float slope = 20;
    int lens = 500;
    int iso = 100;
    uint32_t frame = 0;

    int extracted = 0;
    int handled = 0;
    PD_AREA_T convertedRoi{};
    std::vector<int> inferredWidths; ///< of the last frame
    float firstInputSample = 0;      ///< of the last half-precision inference
};
