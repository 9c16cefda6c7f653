// The engine that the factory hands out for dual-pixel sensors. Its AI path needs a sensor mode
// with exactly one left/right channel.
#pragma once

#include "ai/engine.h"
#include "vpu/vpu_dual_af_assist.h"

#include <vector>

namespace NS3A {

class ZORVANE_API AIAfAssistAlgoDense : public ai::Engine<AIAfAssistAlgoDense, VPUDualAfAssist> {
public:
    static IAfAssist* getInstance(int sensorDev);

    explicit AIAfAssistAlgoDense(ext_ESensorDev_T sensorDev);
    ~AIAfAssistAlgoDense() override;

    // The AI base's hooks, in its slots

    /// The planes as preprocessing unpacked them; a copy where that left padding between the rows.
    bool getPDRawInTwoPlane(PD_EXTRACT_INPUT_T* in, unsigned short** left, unsigned short** right,
                            eDISPARITY_DIRECTION_T direction) override;
    PD_AREA_T getCVROISetting(PD_AREA_T& window) override;
    float getSlope(PD_AREA_T roi) override;

    /// `slope` is only logged: the engine below looks up its own.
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
    virtual int handleAFS(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out);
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
    using VPUDualAfAssist::handleAFS;
    using VPUDualAfAssist::handleAllAFS;

private:
    friend Engine;

    ZORVANE_LOCAL static constexpr ai::Family kFamily{.tag = "AIAfAssistAlgoDense",
                                                      .title = "AI AF-Assist Algo Dense",
                                                      .pdVersion = 21234001,
                                                      .listsTuningFirst = true,
                                                      .emptyBatch = "",
                                                      .emptyBatchEnd = " is valid "};

    ZORVANE_LOCAL bool findChannel(const PD_CONFIG_T& config);
    ZORVANE_LOCAL bool configureModels(const PD_CONFIG_T& config);
    ZORVANE_LOCAL void logLayout(const PD_CONFIG_T& config);
    /// The copy of the planes is sized by the layout, and goes with it.
    ZORVANE_LOCAL void forgetLayout()
    {
        mVcFormats.clear();
        m_unpadded = std::vector<uint16_t>(); // not `= {}`, which keeps the capacity
    }

    std::vector<DUAL_PD_FORMAT_T> mVcFormats; ///< the left/right channels of the sensor mode
    std::vector<uint16_t> m_unpadded;         ///< both planes of a channel with padded rows
};

} // namespace NS3A
