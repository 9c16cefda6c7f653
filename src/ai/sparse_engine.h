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

    // The AI base's hooks, in its slots

    /// Left/right only: the caller's PD buffer or, with "cvbuf.enable", the preprocessed one.
    bool getPDRawInTwoPlane(PD_EXTRACT_INPUT_T* in, unsigned short** left, unsigned short** right,
                            eDISPARITY_DIRECTION_T direction) override;
    PD_AREA_T getCVROISetting(PD_AREA_T& window) override;
    float getSlope(PD_AREA_T roi) override;
    float disparityToDAC(PD_AREA_T roi, float slope, float disparity, int lens,
                         eDISPARITY_DIRECTION_T direction) override;

    // What the class adds to the AI base's table, in the order of those slots.

    /// Releases the models and the engine's resources; the object stays.
    void destroyInstance() override;
    int initAfAssist(PD_INIT_T& init, PD_CONFIG_T* config) override;
    int setPDOrientation(ePDWIN_ORIENTATION_T orientation) override;
    /// Also reports in `capacity` whether the AI can serve.
    int setPDBlockInfo(PD_CONFIG_T& config, AF_ASSIST_CAPACITY_T* capacity) override;
    /// AI extraction only, like the array form.
    int extractAFS(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin) override;
    /// The AI result of one window, inferred on the caller's thread.
    int handleAFS(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out) override;
    int extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, ai::ByKey<PD_EXTRACT_DATA_T>& data,
                      void** pdWin) override;
    int handleAllAFS(int n, ai::ByKey<AF_ASSIST_INPUT_T>& in, ai::ByKey<AF_ASSIST_OUTPUT_T>& out,
                     AF_ASSIST_MD_OUTPUT_T* md) override;
    /// Lets a running inference end first.
    int updatePDParam(PD_NVRAM_T& nvram) override;

    /// AI extraction only. Overrides the AI base's form and the interface's, so adds no slot.
    int extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                      void** pdWin) override;

    // The interface's single and array forms of handling stay classic.
    using AIAfAssistAlgoBase::handleAllAFS;
    using VPUAfAssist::handleAFS;
    using VPUAfAssist::handleAllAFS;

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
    ZORVANE_LOCAL void restoreWindow(PD_EXTRACT_INPUT_T& in) { RestoreFocusWindowForBinning(in); }
};

} // namespace NS3A
