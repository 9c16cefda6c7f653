// The engine that the factory hands out for sparse PD sensors.
#pragma once

#include "ai/engine.h"
#include "vpu/vpu_af_assist.h"

namespace NS3A {

class ZORVANE_API AIAfAssistAlgoSparse : public ai::Engine<AIAfAssistAlgoSparse, VPUAfAssist> {
public:
    static IAfAssist* getInstance(int sensorDev);

    explicit AIAfAssistAlgoSparse(ext_ESensorDev_T sensorDev);
    ~AIAfAssistAlgoSparse() override;

    /// The AI result of one window, inferred on the caller's thread.
    int handleAFS(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out) override;
    using VPUAfAssist::handleAFS;

    /// Left/right only: the caller's PD buffer or, with "cvbuf.enable", the preprocessed one.
    bool getPDRawInTwoPlane(PD_EXTRACT_INPUT_T* in, unsigned short** left, unsigned short** right,
                            eDISPARITY_DIRECTION_T direction) override;
    float getSlope(PD_AREA_T roi) override;
    float disparityToDAC(PD_AREA_T roi, float slope, float disparity, int lens,
                         eDISPARITY_DIRECTION_T direction) override;

private:
    friend Engine;

    ZORVANE_LOCAL static constexpr ai::Family kFamily{.tag = "AIAfAssistAlgoSparse",
                                                      .title = "AI AF-Assist",
                                                      .pdVersion = 21272001,
                                                      .listsTuningFirst = false,
                                                      .emptyBatch = "is valid ",
                                                      .emptyBatchEnd = ""};

    ZORVANE_LOCAL bool configureModels(const PD_CONFIG_T& config);
    ZORVANE_LOCAL void scaleWindow(PD_EXTRACT_INPUT_T& in) { ScaleFocusWindowForBinning(in); }
};

} // namespace NS3A
