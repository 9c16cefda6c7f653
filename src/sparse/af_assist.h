// The CPU engine for sparse PD sensors, whose PD pixel pairs repeat in a pitch pattern.
//
// Areas are in raw pixels of the crop. Operations that hand out an array through a pointer to a
// pointer allocate it with new[]. The engine conducts; the mathematics is in focus/.
#pragma once

#include "common/relaxed.h"
#include "focus/curve.h"
#include "focus/depth_report.h"
#include "focus/lens.h"
#include "focus/lens_filter.h"
#include "focus/offset_map.h"
#include "focus/plane_ledger.h"
#include "focus/regions.h"
#include "focus/tuning.h"
#include "focus/window_check.h"
#include "sparse/state.h"

#include <zorvane/af_assist.h>

#include <mutex>

namespace sparse {

/// The calibration's values at a block.
struct Conversion {
    float slope;  ///< DAC steps per pixel of disparity
    float offset; ///< 1/16 pixel
};

/// All that a window's result is made from.
struct Measurement {
    focus::Match match;
    int gradient = 0;
    float satRatio = 0;
    int roiType = 0;
};

struct Window;
struct Region;
struct LensMove;

} // namespace sparse

namespace NS3A {

/// The order of the virtual operations is part of the binary interface.
class ZORVANE_API AfAssist : public IAfAssist {
public:
    using RGNData_T = focus::RGNData_T;

    /// The CPU engine alone, without the layers that the factory puts on top.
    static AfAssist* getInstance(int sensorDev);

    explicit AfAssist(ext_ESensorDev_T sensorDev);
    ~AfAssist() override;

    void destroyInstance() override;
    int initAfAssist(PD_INIT_T& init, PD_CONFIG_T* config) override;
    int extractAFS(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin) override;
    int extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data,
                      void** pdWin) override;
    int extractAllAFS(int n, PD_EXTRACT_INPUT_T** in,
                      std::map<eAF_ASSIST_TYPE_T, PD_EXTRACT_DATA_T**>& data,
                      void** pdWin) override;
    int handleAFS(AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out,
                  AF_ASSIST_MD_OUTPUT_T* md) override;
    int handleAllAFS(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out,
                     AF_ASSIST_MD_OUTPUT_T* md) override;
    int handleAllAFS(int n, std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_INPUT_T**>& in,
                     std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_OUTPUT_T**>& out,
                     AF_ASSIST_MD_OUTPUT_T* md) override;
    int updatePDParam(PD_NVRAM_T& nvram) override;
    int setPDBlockInfo(PD_CONFIG_T& config, AF_ASSIST_CAPACITY_T* capacity) override;
    int getDebugInfo(EXT_AF_DEBUG_INFO_T& info) override;
    int getInfoForHybridAF(int* info) override;
    int setPDOrientation(ePDWIN_ORIENTATION_T orientation) override;
    int getVersion(AF_ASSIST_LIB_VERSION_T& version) override;
    int getWinParam(PD_EXTRACT_INPUT_T& in, PD_AREA_T& block) override;

    // The engine's own virtual operations, in the order of their slots.

    virtual int parseLRDiff(unsigned char* payload, int size);
    virtual int parseSlope(unsigned char* payload, int size);
    virtual int parseFocus(unsigned char* payload, int size);
    virtual int parseCaliData(unsigned char* data, int len);

    virtual int alignPDWin(PD_AREA_T& pdWin, PD_AREA_T& afWin);
    virtual int getPDSize(PD_AREA_T& area, int& width, int& height);
    virtual int getPDOffset(PD_AREA_T& from, PD_AREA_T& to, int& dx, int& dy);
    virtual int getPDBlock(PD_AREA_T& pdWin, PD_AREA_T& block);
    virtual int getPixelFromUnpackRaw(void* buffer, int x, int y, int stride);
    virtual int extractPDPixel(void* source, PD_AREA_T& block, unsigned short** left,
                               unsigned short** right, unsigned short** leftPos,
                               unsigned short** rightPos, int fromRaw);
    virtual int selectPDBlock(PD_AREA_T& window, unsigned short* left, unsigned short* right,
                              PD_AREA_T& block, int& gradVar, int& satCount);

    virtual int compPdRatio(PD_AREA_T& window, PD_AREA_T& block, unsigned short* right);
    virtual float interpRatio(int x, int y);
    virtual int interpMap(unsigned short** out, int& width, int& height, PD_AREA_T& block,
                          unsigned short* clipMap, unsigned short* positions);
    virtual int interpPD(unsigned short** outLeft, unsigned short** outRight, int& width,
                         int& height, PD_AREA_T& window, PD_AREA_T& block, unsigned short* left,
                         unsigned short* right, unsigned short* leftPos, unsigned short* rightPos,
                         int* groupSize);
    virtual int interpPDLine(unsigned short* dst, int dstWidth, unsigned short* positions,
                             unsigned short* samples, int count, int offset);
    virtual int interpMapLine(unsigned short* dst, int dstWidth, unsigned short* positions,
                              unsigned short* map, int count, int offset);

    virtual int projectPD2Vec(unsigned int** left, unsigned int** right, unsigned short* leftPlane,
                              unsigned short* rightPlane, int width, int height);
    virtual int calPD(unsigned int* left, unsigned int* right, int n, float& pd, float& corr,
                      float& drop);
    virtual float corrCoef(unsigned int* a, unsigned int* b, int n);

    virtual int calFocusLensPos(float slope, float offset, float pd, int curLens);
    virtual float calFocusLensPosFP(float slope, float offset, float pd, int curLens);
    virtual int calFocusLensPosConf(float slope, float offset, float pd, int curLens, int& conf);
    virtual float interpSlope(PD_AREA_T& block);
    /// In 1/16 pixel. Set 1 serves the engine's own disparities, set 2 the AI's.
    virtual float interpPDOffset(PD_AREA_T& block, int lensPos, int set);
    virtual int calConfidenceLevel(PD_AREA_T& block, float corr, float drop, int gradVar,
                                   int satCount);

    virtual int checkTuningParam();
    virtual int initPDOffsetMap();

    virtual int interpVec(unsigned int* dst, int dstLen, unsigned int* src, int srcLen);
    virtual int sumPD(unsigned int** left, unsigned int** right, int& n, PD_AREA_T& window,
                      PD_AREA_T& block, unsigned short* leftPlane, unsigned short* rightPlane);

    /// Correlates the most textured cells of a touch window.
    virtual int calPDRgn(unsigned int* left, unsigned int* right, bool useClipMap,
                         unsigned short* leftClipMap, unsigned short* rightClipMap,
                         PD_AREA_T& block, int start, int end, unsigned short* gradMap, int rowStep,
                         float& pd, float& corr, float& curvature, float& range, float& usedRatio,
                         int& peakCount, int& grad);
    /// Correlates a grid of regions, and then the near ones together.
    virtual int calPDMD(unsigned int* left, unsigned int* right, bool useClipMap,
                        unsigned short* leftClipMap, unsigned short* rightClipMap, PD_AREA_T& block,
                        int start, int end, float pdMax, float pdMin, unsigned short* gradMap,
                        int rowStep, int iso, float& pd, float& corr, float& curvature,
                        float& range, float& usedRatio, int& peakCount, int& grad,
                        int& isMultiDepth);
    virtual void sumGrad(unsigned short* grad, int stride, int height, int cellW, int cellH, int nx,
                         int ny, unsigned int** sums);
    /// The value of rank k, 0 being the largest.
    virtual unsigned int sortList(unsigned int* list, int n, int k);
    /// Sorts in place, largest first.
    virtual void sortList(int* list, int n);
    virtual int perfMatching(unsigned int* a, unsigned int* b, bool useMask, unsigned int* mask,
                             int n, int sMin, int sMax, int& count, unsigned long long& sumB,
                             unsigned long long& sumBB, unsigned long long* sumA,
                             unsigned long long* sumAA, unsigned long long* sumAB);
    virtual int genClusteringResult(int, int, int numX, int numY, float pdMax, float pdMin,
                                    float* pd, int* conf, PD_AREA_T& window, bool* selected);

    /// Moves a new frame to the handled slot and returns 1; 0 for the same frame again.
    virtual int preprocHandle(unsigned int frame, int iso);

    // Layout

    void ComputeBinningScale(const PD_CONFIG_T& config);
    void SetNonBinningRawSizeAndBlockNum(PD_CONFIG_T& config);
    void ScaleFocusWindowForBinning(PD_EXTRACT_INPUT_T& in);
    void RestoreFocusWindowForBinning(PD_EXTRACT_INPUT_T& in);
    void ScaleMinBlockWidthAndHeight(int& width, int& height);
    int CheckPDPairsAlignedWithPitch();
    void ComputePrerequisite();
    void getRotatePosBuff(int* left, int* right, int count);

    // Preprocessing and extraction

    bool preprocExtract(PD_EXTRACT_INPUT_T* in, int key, bool* skip);
    int blendingPDRawNESE(eAF_ASSIST_EXPOSURE_T expo, int satLevel, float satRatioThr, int w, int h,
                          unsigned short* src, unsigned short* dst, bool copyOnly);
    int blendingPDRaw(int iso, int iso0, int iso1, int iso2, int w, int h, unsigned short* histA,
                      unsigned short* histB, unsigned short* src, unsigned short* dst);
    int rotatePDInfo(PD_AREA_T& block, unsigned short** left, unsigned short** right,
                     unsigned short** leftPos, unsigned short** rightPos);
    void rotatePDWin(PD_AREA_T& area);
    int rotatePDPos(int width, int height, int x, int y);

    // Conditioning

    int CheckAndGenPDRatioFullMap();
    void getBlkFromWin(unsigned short** out, unsigned short* plane, PD_AREA_T& window,
                       PD_AREA_T& block);
    void identClipPxl(unsigned short* left, unsigned short* right, PD_AREA_T& block, int& count,
                      unsigned short** leftClipMap, unsigned short** rightClipMap);
    int getCoringThr(int iso, int baseIso, eAF_ROI_TYPE_T type);
    void calGrad(unsigned short* plane, unsigned short* clipMap, PD_AREA_T& block, int coringEn,
                 int coring, int& grad, unsigned short** gradMap);
    int calGrad(unsigned short* plane, unsigned short* clipMap, PD_AREA_T& block, int coringEn,
                int coring, int& grad);
    void sumItrpData(unsigned int** out, unsigned short* plane, int width, int height,
                     int groupSize);
    void sumItrpMap(unsigned short** out, unsigned short* map, int width, int height,
                    int groupSize);
    void applyGaussFilt(unsigned int* plane, PD_AREA_T& block);

    // Correlation

    void calSrchRng(float slope, int curLens, int& start, int& end);
    int calPD2D(unsigned int* left, unsigned int* right, bool useClipMap,
                unsigned short* leftClipMap, unsigned short* rightClipMap, PD_AREA_T& block,
                int start, int end, float& pd, float& corr, float& curvature, float& range,
                float& usedRatio, int& peakCount);
    int calPD2D(unsigned int* left, unsigned int* right, PD_AREA_T& block, int start, int end,
                float& pd, float& corr, float& curvature, float& range);
    void calCurveProp(float* curve, int from, int to, float& peak, float& curvature, float& range,
                      int& peakCount);

    // Confidence and lens target

    int calConf(float corr, float curv, int grad, float range, eAF_ROI_TYPE_T type, float satRatio,
                int iso, int peakCount);
    float compSlope(int lensPos, float pd, float slope);
    void calFocusLensPosFIR(const AF_ASSIST_INPUT_T* in, float slope, float offset, float pd,
                            AF_ASSIST_OUTPUT_T* out);

protected:
    /// True when calibration and layout were both accepted; else logs an error for `operation`.
    ZORVANE_LOCAL bool requireConfiguration(const char* operation) const;

    /// From destroyInstance to the next setPDBlockInfo, which every frame must wait for.
    ZORVANE_LOCAL bool isReleased() const { return m_released; }

    /// extractAFS past its door: the frame's number may be any, also zv::kNoFrame.
    ZORVANE_LOCAL int extractWindow(PD_EXTRACT_INPUT_T& in, PD_EXTRACT_DATA_T& data, void* pdWin);

    /// True when the source holds every sample of `block`.
    ZORVANE_LOCAL bool canExtract(const PD_AREA_T& block, bool fromRaw) const;

    /// The PD columns of a block's whole pitches, and its rows: extraction keeps at least one
    /// block row of a block one pixel high or more.
    ZORVANE_LOCAL focus::SampleCount pdSamplesOf(const PD_AREA_T& block) const;

    /// The step between the block rows that are kept of a window of this type, at least 1.
    ZORVANE_LOCAL int rowStep(int roiType, const char* operation) const;

    /// Slope and offset at a block that lies as the calibration saw it.
    ZORVANE_LOCAL sparse::Conversion conversionAt(PD_AREA_T& block, int curLens);

    /// True for a multi-depth window, when the tuning has a region grid for it.
    ZORVANE_LOCAL bool analysesDepth(const PD_AREA_T& block) const;

    /// `pd` with the correction that fractional binning needs.
    ZORVANE_LOCAL float withBinningCorrection(float pd) const;

    /// A window's result before the temporal filter.
    ZORVANE_LOCAL AF_ASSIST_OUTPUT_T rate(const AF_ASSIST_INPUT_T& in,
                                          const sparse::Measurement& measured,
                                          sparse::Conversion conversion);

    const ext_ESensorDev_T m_sensorDev;
    ePDWIN_ORIENTATION_T m_orientation = ePDWIN_ORIENTATION_NONE;
    AF_ASSIST_CAPACITY_T m_capacity{};

    sparse::Calibration m_calibration; ///< the one in force
    PD_ALGO_TUNING_T m_tuningData{};
    focus::Tuning m_tuning;
    sparse::Flow m_flow;

    PD_CONFIG_T m_layout{}; ///< the sensor mode's, at the calibration's scale
    sparse::Binning m_binning;
    sparse::BlockGrid m_grid;
    sparse::Pattern m_pattern;

    std::mutex m_mutex; ///< guards m_staging
    sparse::Staging m_staging;

    focus::PlaneLedger m_planes; ///< of every window handed out, and their configuration

    zv::Relaxed<focus::LensRange> m_lensRange; ///< the AI engine's worker reads it too
    sparse::WindowState m_window;
    focus::LensFilter m_lensFilter;
    focus::DepthAnalysis m_depth;

private:
    // Configuration
    /// Takes a calibration stream, or keeps the one in force without `data`, and the tuning:
    /// both or neither.
    ZORVANE_LOCAL int configure(unsigned char* data, int len, const PD_ALGO_TUNING_T& tuning,
                                const char* operation);
    ZORVANE_LOCAL bool parseBlocks(unsigned char* data, int len);
    ZORVANE_LOCAL static bool offsetGridFits(const PD_ALGO_TUNING_T& tuning,
                                             const focus::SlopeGrid& slopes);
    ZORVANE_LOCAL bool applyLayout();
    ZORVANE_LOCAL void compareWithCalibratedPositions();

    sparse::Calibration m_reading; ///< what the block readers fill, until it is taken whole
    focus::OffsetGrid m_offsetGrid;
    focus::OffsetMaps m_offsetMaps;
    bool m_layoutAccepted = false; ///< by the last setPDBlockInfo
    bool m_layoutUsable = false;   ///< it was accepted, and suits the calibration in force
    bool m_released = false;       ///< see isReleased()

    // Preprocessing, extraction, gain and interpolation
    ZORVANE_LOCAL void stageFrame(const PD_EXTRACT_INPUT_T& in, eAF_ASSIST_EXPOSURE_T exposure);
    ZORVANE_LOCAL void filterFrame(const uint16_t* samples);
    ZORVANE_LOCAL bool chooseBlock(PD_AREA_T afWin, PD_AREA_T& block);
    ZORVANE_LOCAL bool liesInPdArea(const PD_AREA_T& block) const;
    ZORVANE_LOCAL int extractBlock(const PD_EXTRACT_INPUT_T& in, PD_AREA_T block,
                                   PD_EXTRACT_DATA_T& data);
    ZORVANE_LOCAL bool applyGainMap(PD_AREA_T window, int step, unsigned short* right);
    ZORVANE_LOCAL bool applyGainField(const PD_AREA_T& window, const PD_AREA_T& block, int step,
                                      unsigned short* right);

    // The road of one window
    ZORVANE_LOCAL void handleLegacy(const AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out);
    ZORVANE_LOCAL void handleWindow(const AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out,
                                    AF_ASSIST_MD_OUTPUT_T* md);
    ZORVANE_LOCAL void compensateGain(PD_AREA_T& window, PD_AREA_T& block, unsigned short* right);
    ZORVANE_LOCAL sparse::Window prepareWindow(const AF_ASSIST_INPUT_T& in);
    ZORVANE_LOCAL sparse::Measurement measure(const AF_ASSIST_INPUT_T& in, sparse::Window& window);
    ZORVANE_LOCAL void sumPlanes(const PD_EXTRACT_DATA_T& data, sparse::Window& window,
                                 int groupSize);
    ZORVANE_LOCAL void sumClipMaps(const PD_EXTRACT_DATA_T& data, sparse::Window& window,
                                   int groupSize);
    ZORVANE_LOCAL void correlate(const AF_ASSIST_INPUT_T& in, sparse::Window& window, int groupSize,
                                 sparse::Measurement& measured);
    ZORVANE_LOCAL focus::CorrelationSums correlateBlock(const uint32_t* left, const uint32_t* right,
                                                        uint16_t* leftClipMap,
                                                        uint16_t* rightClipMap, PD_AREA_T& block,
                                                        focus::ShiftRange shifts);
    ZORVANE_LOCAL sparse::Region measureRegion(const focus::RegionPlanes& planes, int index,
                                               uint32_t gradientSum, int roiType, int iso);
    /// The match of a curve, its disparity as the calibration would have seen it.
    ZORVANE_LOCAL focus::Match evaluate(const focus::CorrelationSums& sums,
                                        const focus::ScoreCurve& curve) const;
    ZORVANE_LOCAL sparse::LensMove lensMove(float slope, float offset, float pd, int curLens);
    ZORVANE_LOCAL zv::Plane<unsigned short> planeOf(unsigned short* samples, PD_AREA_T& area);
    ZORVANE_LOCAL bool planesAreMirrored() const;
    /// How the planes of a window are turned against the image: not at all when they lie as read.
    ZORVANE_LOCAL ePDWIN_ORIENTATION_T planesTurn() const;
    ZORVANE_LOCAL static void recordCurve(const focus::ScoreCurve& curve, float pd, float corr,
                                          float drop);
};

} // namespace NS3A
