// The AI path, without the sensor family: from a frame's PD planes to a result per window.
//
//   models.cpp, runtime.cpp  describe the models at configuration; load each on its first use
//   extract.cpp              on the caller's thread: cut the regions out as model inputs
//   inference.cpp            on the worker: take the inputs over and run the networks
//   results.cpp              turn the output maps into lens targets
//
// Locks are taken in the order mutex_inference, mutex_model, mutex_data. The extraction holds the
// last two, the inference the first, and mutex_data only for a moment; so the next frame is
// extracted while this one is inferred. A slot has two input buffers: the extraction fills the
// source, and queueing a task exchanges it with the input, which the task owns from then on. So a
// result carries the frame number of the inputs that it was computed from, and the extraction
// never waits for the worker.
#pragma once

#include "ai/history.h"
#include "ai/model_confidence.h"
#include "ai/readings.h"
#include "ai/sections.h"
#include "common/files.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

/// True when the path opens for reading.
ZORVANE_API bool isFileExist(const char* path);

namespace NS3A {

enum eDISPARITY_DIRECTION_T : uint32_t {
    eDISPARITY_DIRECTION_LR = 0,
    eDISPARITY_DIRECTION_TB = 1,
};

class ZORVANE_API AIAfAssistAlgoBase {
public:
    using PDData_T = ai::PDData_T;

    AIAfAssistAlgoBase();
    virtual ~AIAfAssistAlgoBase();

    /// Reads the AI words of the record and the AI properties. Always true.
    virtual bool init(const PD_ALGO_TUNING_T* tuning);

    /// Releases the models. The history and the region state stay.
    virtual void uninit();

    /// Makes the frame's model inputs, and records each window as it is used. Fails also when the
    /// frame asks for no region at all.
    virtual int extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** out,
                              void** reserved);

    /// Infers the inputs made last, or those claimed for it. A failed inference releases the
    /// models.
    virtual int handleAllAFS(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out);

    /// Gives the inputs made last to the handleAllAFS about to be started on another thread, which
    /// must not be running: the next extraction makes its inputs in other buffers.
    ZORVANE_LOCAL void claimInputs(int frame);

    /// The frame's two planes of a direction, the second directly after the first.
    virtual bool getPDRawInTwoPlane(PD_EXTRACT_INPUT_T* in, unsigned short** left,
                                    unsigned short** right, eDISPARITY_DIRECTION_T direction) = 0;

    /// The block that the classic extraction would use for a window.
    virtual PD_AREA_T getCVROISetting(PD_AREA_T& window) = 0;

    // These two are called where the inference runs, with windows corrected for the orientation.
    virtual float getSlope(PD_AREA_T roi) = 0;
    virtual float disparityToDAC(PD_AREA_T roi, float slope, float disparity, int lens,
                                 eDISPARITY_DIRECTION_T direction) = 0;

    /// Replaces the geometry (see ai::Geometry) and describes the models. False, with no model
    /// left, when the AI path cannot run.
    bool initModel(ePDWIN_ORIENTATION_T orientation, int bayerW, int bayerH, int pdSrcW, int pdSrcH,
                   int offX, int offY, int binX, int binY, bool is_pdp);

    /// Appends a model's description; the model library must be open.
    bool createAIRuntime(AI_PDAF_TYPE type, int width, int height, bool quality,
                         AI_PDAF_BUFFER_TYPE bufType, bool isOutDownScale, bool modelConf,
                         bool suppress);

    /// Creates a model's runtime and loads its network, from the library or from the file that the
    /// properties name.
    bool initQuorinRuntime(AI_RUNTIME_t& rt, bool fromLibrary, bool quality, bool suppress);

    /// Call with mutex_inference and mutex_model held. Always true.
    bool releaseModel();

    /// True while the accelerator's queue has room for another task.
    bool isXEUResourceAvailable();

    void rotatePDWin(PD_AREA_T& area);

protected:
    ZORVANE_LOCAL const ai::Tuning& aiTuning() const { return m_aiTuning; }
    ZORVANE_LOCAL const zv::Relaxed<int32_t>& aiLogLevel() const { return m_baseLogLevel; }

private:
    // models.cpp
    ZORVANE_LOCAL bool adoptGeometry(const ai::Geometry& geometry);
    ZORVANE_LOCAL int chooseFullWidth();
    ZORVANE_LOCAL bool describeModels(int fullW);
    ZORVANE_LOCAL bool openModelLibrary(const char* operation);
    ZORVANE_LOCAL void closeModelLibrary();

    // runtime.cpp
    ZORVANE_LOCAL int loadFromLibrary(AI_RUNTIME_t& rt, bool quality);

    // extract.cpp
    ZORVANE_LOCAL void advanceRegionState(int frame, bool touch, bool face);
    ZORVANE_LOCAL void dumpSources(PD_EXTRACT_INPUT_T& in);
    ZORVANE_LOCAL bool prepareRegions(PD_EXTRACT_INPUT_T& in,
                                      std::span<const std::optional<PD_AREA_T>> boxes);
    ZORVANE_LOCAL bool prepareRegion(PD_EXTRACT_INPUT_T& in, ai::Region region, PD_AREA_T box);
    ZORVANE_LOCAL bool fillInput(PD_EXTRACT_INPUT_T& in, ImgBuf& input, AI_PDAF_BUFFER_TYPE type,
                                 int neededWidth);
    ZORVANE_LOCAL void filterInput(ImgBuf& input);
    ZORVANE_LOCAL void releaseUnusedSources();

    // inference.cpp
    ZORVANE_LOCAL int inferInputs(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out);
    ZORVANE_LOCAL void claimSlots(int frame);
    ZORVANE_LOCAL std::optional<ai::RegionState> handOver(int frame);
    ZORVANE_LOCAL bool takeOver(int frame, AI_RUNTIME_t& rt, AIModelIOBuf& slot);
    ZORVANE_LOCAL void createRuntime(AI_RUNTIME_t& rt);
    ZORVANE_LOCAL bool inferAll(int frame);
    ZORVANE_LOCAL void releaseUnusedBuffers(int frame, ai::RegionState state);

    // results.cpp
    /// Leaves the outputs of `refused` windows alone.
    ZORVANE_LOCAL bool postProcess(std::span<AF_ASSIST_INPUT_T*> in,
                                   const std::vector<bool>& refused, AF_ASSIST_OUTPUT_T** out,
                                   ai::RegionState state);
    ZORVANE_LOCAL AF_ASSIST_OUTPUT_T windowResult(const ai::Batch& batch,
                                                  const ai::Readings& readings, int index,
                                                  const AF_ASSIST_INPUT_T& in);
    ZORVANE_LOCAL ai::Measurement measure(const PD_AREA_T& window, ai::Region region,
                                          const AIAFUtils::ClusterRoiOutput_T& reading,
                                          const AF_ASSIST_INPUT_T& in);

    std::mutex mutex_inference;
    std::mutex mutex_model;
    std::mutex mutex_data;

    // Configuration: written under mutex_inference and mutex_model, read under either.
    ai::Tuning m_aiTuning;
    zv::Relaxed<int32_t> m_baseLogLevel;
    const zv::Log m_baseLog{ai::kBaseTag, &m_baseLogLevel};
    ai::Geometry m_pdGeometry;
    bool m_modelQuality = true;
    bool suppressIO = true;
    std::vector<AI_RUNTIME_t> mRuntimes; ///< never grows while mResources points into it
    ai::Resources mResources;

    // The extraction's, under mutex_data.
    ai::RegionState regionState = ai::RegionState::Full;
    std::vector<float> mIIRImage; ///< the filtered full-field input; empty: start afresh

    // Under mutex_data: the inputs claimed for the task that is pending.
    struct Claim {
        bool isPending = false;
        std::optional<ai::RegionState> state; ///< under which they were made; none: no input
        std::string idleSlots;                ///< those without a new input, for the log
    } m_claim;

    // The inference's, under mutex_inference.
    zv::SharedLibrary mLibHandle; ///< open only during a query
    decltype(&GetAIModel) mGetAIModel = nullptr;
    ai::ModelConfidence m_modelConfidence;
    std::array<bool, ai::kRegionCount> clusterTwoDepth{};
    ai::History m_windowHistory;
};

} // namespace NS3A
