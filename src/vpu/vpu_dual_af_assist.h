// The dual engine with its correlation on the vision processor, which also unpacks the frame when
// the channels come in shared buffers.
#pragma once

#include "dual/dual_af_assist.h"
#include "vpu/offload.h"

namespace vpu {

struct Evidence;

} // namespace vpu

namespace NS3A {

class ZORVANE_API VPUDualAfAssist : public vpu::Offload<VPUDualAfAssist, DualAfAssist> {
public:
    /// This engine alone, without the layer that the factory puts on top.
    static VPUDualAfAssist* getInstance(int sensorDev);

    explicit VPUDualAfAssist(ext_ESensorDev_T sensorDev);
    ~VPUDualAfAssist() override;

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
    /// With the offload on, the array form with one window; does not fill `md`.
    int handleAFS(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out,
                  AF_ASSIST_MD_OUTPUT_T* md) override;
    int handleAllAFS(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out,
                     AF_ASSIST_MD_OUTPUT_T* md) override;
    int handleAllAFS(int n, vpu::ByKey<AF_ASSIST_INPUT_T>& in, vpu::ByKey<AF_ASSIST_OUTPUT_T>& out,
                     AF_ASSIST_MD_OUTPUT_T* md) override;
    int setPDBlockInfo(PD_CONFIG_T& config, AF_ASSIST_CAPACITY_T* capacity) override;
    /// Kept for the processor even when the CPU engine refuses it.
    int setPDOrientation(ePDWIN_ORIENTATION_T orientation) override;
    /// The offload's version while it is on, else the CPU engine's.
    int getVersion(AF_ASSIST_LIB_VERSION_T& version) override;
    bool unpackRAW10_HW(eAF_ASSIST_EXPOSURE_T expo, int satLevel, float satRatioThr,
                        QUAD_PD_INPUT_T* quad, std::shared_ptr<ImgBuf> dir0Buf,
                        std::shared_ptr<ImgBuf> dir1Buf, int frame) override;

    bool checkVPUCompatibility();

    /// Hands the processor its gain map, which is unity throughout; false without a buffer for it.
    bool CheckAndGenPDRatioFullMap();

    void rotatePDBlk(PD_AREA_T& block); ///< PD samples
    void rotatePDWin(PD_AREA_T& area);  ///< raw pixels

private:
    friend Offload;
    using Ports = std::map<uint32_t, BufInfo>;

    ZORVANE_LOCAL static constexpr vpu::Family kOffloadFamily{.tag = "VPUDualAfAssist",
                                                              .version = {1, 21234001},
                                                              .settingsUser = "VPUDualAfAssist1156",
                                                              .planeCount = 2,
                                                              .sizedBy = &PD_EXTRACT_DATA_T::sPDBlk,
                                                              .skipsShortExposures = false,
                                                              .fallbackReportsDepth = false,
                                                              .logsReportAddress = false,
                                                              .statusAfterBadResult = zv::kSuccess};

    /// True for a configured direction that comes as 16-bit planes, its rows already summed.
    ZORVANE_LOCAL bool comesSummed(int direction) const;

    // Configuration
    ZORVANE_LOCAL bool configureProcessor(const dual::Geometry& before);
    ZORVANE_LOCAL bool describeBuffers();
    /// Switches the offload off, with an error line for `operation`, unless `step` has succeeded.
    ZORVANE_LOCAL bool requireStep(bool succeeded, const char* step, const char* operation);

    // The steps of a frame
    ZORVANE_LOCAL vpu::Extraction stageForProcessor(const PD_EXTRACT_INPUT_T& in);
    ZORVANE_LOCAL void noteWindow(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin);
    ZORVANE_LOCAL bool holdsBlock(const PD_AREA_T& block) const;
    ZORVANE_LOCAL std::optional<int> startRequest(const vpu::Batch& batch);
    ZORVANE_LOCAL vpu::SharedBuffer framePlanes(int direction) const;
    ZORVANE_LOCAL void dumpFrame(const AF_ASSIST_INPUT_T& in) const;
    ZORVANE_LOCAL PD_ROI_INFO_T_ roiOf(const vpu::Batch& batch, int index);
    ZORVANE_LOCAL PD_AREA_T processorPlane() const;
    ZORVANE_LOCAL VPU_PROC_INFO* writeDescriptor(std::vector<PD_ROI_INFO_T_>& rois,
                                                 unsigned int& bytes);
    ZORVANE_LOCAL void completeDescriptor(VPU_PROC_INFO& info) const;
    ZORVANE_LOCAL static int dumpNumber(const vpu::Batch& batch);
    ZORVANE_LOCAL VpuRequest* requestForFrame(uint32_t& resultBytes);
    ZORVANE_LOCAL void flushFrame();
    ZORVANE_LOCAL bool extractForFallback(const vpu::Batch& batch, int index);

    // Results
    ZORVANE_LOCAL static void logDecoded(const VPU_RESULT_INFO& result);
    ZORVANE_LOCAL void conclude(const vpu::Batch& batch, const vpu::WindowResult& result);
    ZORVANE_LOCAL vpu::Evidence startEvidence() const;
    ZORVANE_LOCAL dual::Measurement measureCurves(const vpu::WindowResult& result,
                                                  const PD_AREA_T& block) const;
    ZORVANE_LOCAL dual::Measurement measureSums(const AF_ASSIST_INPUT_T& in,
                                                const vpu::WindowResult& result, PD_AREA_T& block);
    ZORVANE_LOCAL void selectNearRegions(const AF_ASSIST_INPUT_T& in,
                                         const vpu::WindowResult& result, PD_AREA_T& block,
                                         bool* selected);

    // Unpacking
    ZORVANE_LOCAL bool addFramePorts(Ports& ports, const QUAD_PD_INPUT_T* quad,
                                     std::span<const vpu::SharedBuffer> outputs) const;
    ZORVANE_LOCAL static bool addOutputPort(Ports& ports, int direction,
                                            const vpu::SharedBuffer& planes);
    ZORVANE_LOCAL bool addChannelPort(Ports& ports, const QUAD_PD_INPUT_T* quad, int direction,
                                      int exposure) const;
    ZORVANE_LOCAL std::optional<PD_BUFFER_INFO> channelBufferInfo(const Ports& ports) const;
    ZORVANE_LOCAL bool addRequestPorts(Ports& ports);
    ZORVANE_LOCAL bool runUnpacking(const Ports& ports);

    bool isVPUPreUnpack = true;
};

} // namespace NS3A
