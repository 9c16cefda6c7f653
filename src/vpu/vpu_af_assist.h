// The sparse engine with its correlation on the vision processor.
//
// The processor reads the caller's PD buffer in place when that is shared and needs no blending;
// the buffer must then stay as it is until the frame has been handled.
#pragma once

#include "sparse/af_assist.h"
#include "vpu/offload.h"

namespace NS3A {

class ZORVANE_API VPUAfAssist : public vpu::Offload<VPUAfAssist, AfAssist> {
public:
    /// This engine alone, without the layer that the factory puts on top.
    static VPUAfAssist* getInstance(int sensorDev);

    explicit VPUAfAssist(ext_ESensorDev_T sensorDev);
    ~VPUAfAssist() override;

    // What this engine replaces of the CPU engine, in the order of the slots.

    void destroyInstance() override;
    int initAfAssist(PD_INIT_T& init, PD_CONFIG_T* config) override;
    /// With the offload on, the array form with one window.
    int extractAFS(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin) override;
    /// Offloaded, the windows' blocks without planes.
    int extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                      void** pdWin) override;
    int extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, vpu::ByKey<PD_EXTRACT_DATA_T>& data,
                      void** pdWin) override;
    int handleAllAFS(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out,
                     AF_ASSIST_MD_OUTPUT_T* md) override;
    int handleAllAFS(int n, vpu::ByKey<AF_ASSIST_INPUT_T>& in, vpu::ByKey<AF_ASSIST_OUTPUT_T>& out,
                     AF_ASSIST_MD_OUTPUT_T* md) override;
    int updatePDParam(PD_NVRAM_T& nvram) override;
    int setPDBlockInfo(PD_CONFIG_T& config, AF_ASSIST_CAPACITY_T* capacity) override;
    /// Kept for the processor even when the CPU engine refuses it.
    int setPDOrientation(ePDWIN_ORIENTATION_T orientation) override;
    /// The offload's version while it is on, else the CPU engine's.
    int getVersion(AF_ASSIST_LIB_VERSION_T& version) override;
    int preprocHandle(unsigned int frame, int iso) override;

    /// Goes with extractAFS. The interface's form stays the CPU engine's, and needs planes.
    virtual int handleAFS(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out);
    using AfAssist::handleAFS;

    /// Hands the gain map to the processor, once per configuration; 1 when it did so now.
    int CheckAndGenPDRatioFullMap();
    void rotatePDWin(PD_AREA_T& area);

    /// Whether the processor can upsample the layout's rows; builds the tables for that.
    bool checkVPUCompatibility();
    void releaseResizer();

private:
    friend Offload;

    ZORVANE_LOCAL static constexpr vpu::Family kOffloadFamily{.tag = "VPUAfAssist",
                                                              .version = {1, 21272001},
                                                              .settingsUser = "VPUAfAssist1294",
                                                              .planeCount = 4,
                                                              .sizedBy = &PD_EXTRACT_DATA_T::sPDWin,
                                                              .skipsShortExposures = true,
                                                              .fallbackReportsDepth = true,
                                                              .logsReportAddress = true,
                                                              .statusAfterBadResult = zv::kFailure};

    // Configuration
    ZORVANE_LOCAL bool configureProcessor(bool layoutIsAccepted);
    ZORVANE_LOCAL bool shareSlots();
    ZORVANE_LOCAL bool listPositions();
    ZORVANE_LOCAL bool chooseUpsampling();
    ZORVANE_LOCAL void condensePositions();
    ZORVANE_LOCAL void dumpGainMap(std::span<const uint16_t> map);

    // The steps of a frame
    ZORVANE_LOCAL vpu::Extraction stageForProcessor(const PD_EXTRACT_INPUT_T& in);
    ZORVANE_LOCAL void noteWindow(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin);
    ZORVANE_LOCAL bool holdsBlock(const PD_AREA_T& block) const;
    ZORVANE_LOCAL std::optional<int> startRequest(const vpu::Batch& batch);
    ZORVANE_LOCAL void dumpFrame(int lens);
    ZORVANE_LOCAL PD_ROI_INFO_T_ roiOf(const vpu::Batch& batch, int index);
    ZORVANE_LOCAL PD_AREA_T processorPlane() const { return {0, 0, i4VPURawW, i4VPURawH / 2, 0}; }
    ZORVANE_LOCAL VPU_PROC_INFO* writeDescriptor(std::vector<PD_ROI_INFO_T_>& rois,
                                                 unsigned int& bytes);
    ZORVANE_LOCAL void completeDescriptor(VPU_PROC_INFO& info) const;
    ZORVANE_LOCAL int dumpNumber(const vpu::Batch& /*batch*/) const { return i4VPUDumpIdx; }
    ZORVANE_LOCAL VpuRequest* requestForFrame(uint32_t& resultBytes);
    ZORVANE_LOCAL void flushFrame();
    ZORVANE_LOCAL bool extractForFallback(const vpu::Batch& batch, int index);

    // Results
    ZORVANE_LOCAL static void logDecoded(const VPU_RESULT_INFO& result);
    ZORVANE_LOCAL void conclude(const vpu::Batch& batch, const vpu::WindowResult& result);
    ZORVANE_LOCAL wire::NccFit fitPooledSums(const vpu::Batch& batch,
                                             const vpu::WindowResult& result);
    ZORVANE_LOCAL void selectNearCells(const vpu::Batch& batch, const vpu::WindowResult& result,
                                       int group, bool* selected);

    int i4VPURawW = 0;                ///< PD samples
    int i4VPURawH = 0;                ///< rows of both planes
    bool isPitchBinningEnable = true; ///< list a pattern's repeating rows once
    bool isUpsample1DEnable = false;  ///< tables even where the fixed upsampling would serve
    std::vector<int16_t> pPDPos;      ///< (x, y) in a block: its left pixels, then its right ones
    int i4PitchBinShift = 0;          ///< the list has been halved this many times
    std::vector<UPSAMPLE_1D*> vUpsample1D; ///< owned; see releaseResizer
    int i4Upsample1DOffset = 0;
    int i4VPUDumpIdx = 0;
};

} // namespace NS3A
