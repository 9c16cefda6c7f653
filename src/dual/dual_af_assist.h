// The CPU engine for dual-pixel sensors, where every pixel is split into two halves.
//
// The sensor delivers up to two directions (left/right, top/bottom) in up to two exposures, each a
// virtual channel. Windows are in raw pixels of the crop, blocks in PD samples. Operations that
// hand out an array through a pointer to a pointer allocate it with new[]. The engine conducts; the
// mathematics is in focus/.
#pragma once

#include "common/relaxed.h"
#include "dual/state.h"
#include "focus/curve.h"
#include "focus/depth_report.h"
#include "focus/lens.h"
#include "focus/lens_filter.h"
#include "focus/plane_ledger.h"
#include "focus/tuning.h"
#include "focus/window_check.h"

#include <zorvane/af_assist.h>

#include <mutex>
#include <optional>

namespace dual {

/// What one direction adds to a window's confidence.
struct DirectionEvidence {
    int gradient = 0;
    int gradientCount = 0; ///< samples behind it
    int saturated = 0;     ///< or excluded
    int samples = 0;
};

/// All that a window's result is made from. The directions share one score curve.
struct Measurement {
    float pd = 0;
    focus::CurveShape shape;
    int gradient = 0; ///< over all directions
    int directionCount = 1;
    bool topBottom = false; ///< what a single direction is
    std::array<DirectionEvidence, kMaxDirections> directions{};

    /// The saturated share over all directions.
    float satRatio() const;
};

/// The directions that a window is measured in.
struct DirectionChoice {
    int first;
    int count;
};

struct Window;
struct Direction;
struct Region;

} // namespace dual

namespace NS3A {

/// The order of the virtual operations is part of the binary interface.
class ZORVANE_API DualAfAssist : public IAfAssist {
public:
    using RGNData_T = focus::RGNData_T;

    /// The CPU engine alone, without the layers that the factory puts on top.
    static DualAfAssist* getInstance(int sensorDev);

    explicit DualAfAssist(ext_ESensorDev_T sensorDev);
    ~DualAfAssist() override;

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

    virtual int parseLRDiff(unsigned char* payload, int size, bool twoDirections);
    virtual int parseSlope(unsigned char* payload, int size, bool twoDirections);
    virtual int parseCaliData(unsigned char* data, int len, int mode);

    virtual int alignPDWin(PD_AREA_T& pdWin, PD_AREA_T& afWin);
    virtual int getPDBlock(PD_AREA_T& pdWin, PD_AREA_T& block);
    virtual int extractPDPixel(void* source, PD_AREA_T& block, unsigned short* left,
                               unsigned short* right, bool hardware);

    virtual int evalPDBlock(PD_AREA_T& block, unsigned short* left, unsigned short* right,
                            int gainQ10, int* signalVar, int* satCount);
    virtual int compPdRatio(PD_AREA_T& window, PD_AREA_T& block, unsigned short* plane);
    virtual float interpRatio(int x, int y);
    virtual int interpVec(unsigned int* out, int outLen, unsigned int* in, int inLen);
    virtual int sumPD(unsigned int** leftProfile, unsigned int** rightProfile, int* n,
                      PD_AREA_T& block, unsigned short* left, unsigned short* right);
    virtual int calPD(unsigned int* left, unsigned int* right, int n, float& pd, float& corr,
                      float& drop);
    virtual float corrCoef(unsigned int* a, unsigned int* b, int n);

    virtual int calFocusLensPos(PD_AREA_T& block, float pd, int curLens, int direction,
                                bool rawCoordinates);
    /// `block` is in raw pixels.
    virtual float calFocusLensPosFP(PD_AREA_T& block, float pd, int curLens, int offsetIndex);
    /// In 1/16 pixel. `idx` is 1 for left/right and 2 for top/bottom; 3 and 4 are the AI's.
    virtual float interpPDOffset(PD_AREA_T& area, int idx);
    /// `area` is in PD samples of the full raw image.
    virtual float interpSlope(PD_AREA_T& area, int direction);
    virtual int calConfidenceLevel(float corr, float curvVar, int gradVar, int satCount);

    virtual int checkTuningParam();
    virtual void genPdRatioFullMap();
    virtual int initPDOffsetMapLR();
    virtual int initPDOffsetMapTB();

    /// The value of rank k, 0 being the largest.
    virtual unsigned int sortList(unsigned int* list, int n, int k);
    /// Sorts in place, largest first.
    virtual void sortList(int* list, int n);

    /// Moves a new frame to the handled slots and returns 1; 0 for the same frame again.
    virtual int preprocHandle(unsigned int frame, int iso);
    /// Lets a derived engine unpack the frame on a device; false leaves it to the CPU.
    virtual bool unpackRAW10_HW(eAF_ASSIST_EXPOSURE_T expo, int satLevel, float satRatioThr,
                                QUAD_PD_INPUT_T* quad, std::shared_ptr<ImgBuf> dir0Buf,
                                std::shared_ptr<ImgBuf> dir1Buf, int frame);

    // Layout

    int initDPDInfo();
    void StoreProperties();

    // Preprocessing and extraction

    bool preprocExtract(PD_EXTRACT_INPUT_T* in, int key, bool* skip);
    void unpackRAW10(void* src, int stride, int width, int height, unsigned short* even,
                     unsigned short* odd, int w);
    int blendingPDRawNESE(eAF_ASSIST_EXPOSURE_T expo, int satLevel, float satRatioThr, int w, int h,
                          unsigned short* src, unsigned short* dst, bool copyOnly, int countOnDst);
    int blendingPDRaw(int iso, int iso0, int iso1, int iso2, int w, int h, unsigned short* histA,
                      unsigned short* histB, unsigned short* src, unsigned short* dst);
    void writeRawDump(const char* path, const void* data, int w, int h);
    void rotatePDWin(PD_AREA_T& area);
    void rotatePDBlk(PD_AREA_T& block);
    int rotatePDInfo(PD_AREA_T& block, unsigned short* left, unsigned short* right);

    // Conditioning

    void transpose(unsigned short* src, int srcStride, int cols, int rows, unsigned short* dst,
                   int dstStride, int, int);
    void countStrangePair(unsigned short* left, unsigned short* right, PD_AREA_T& block, int level,
                          int* saturatedCount, int** leftFlags, int** rightFlags);
    void sumPDData(int** sums, unsigned short* plane, PD_AREA_T& block);
    void sumItrpData(unsigned int** out, unsigned short* plane, int width, int height,
                     int rowsPerGroup);
    void calGrad(int* plane, int* flags, PD_AREA_T& block, int& grad, int shift);
    void calGrad(int* sums, int* flags, PD_AREA_T& block, int& grad, unsigned short** map,
                 int shift);
    int getCoringThr(int iso, int baseIso, eAF_ROI_TYPE_T type);
    int interpPD(unsigned int** left, unsigned int** right, int& width, int& height, int w,
                 int rows, unsigned int* leftSums, unsigned int* rightSums);
    int interpPD(unsigned short** left, unsigned short** right, int& width, int& height,
                 PD_AREA_T& block, unsigned short* inLeft, unsigned short* inRight);
    int interpPDLineUpSample(unsigned int* out, int outLen, unsigned int* in, int inLen,
                             unsigned int rows, int factor);
    void interpPDLine(unsigned short* out, int outLen, unsigned short* in, int inLen,
                      unsigned short* pos);
    void applyGaussFilt(unsigned int* plane, PD_AREA_T& block);

    // Correlation

    void calSrchRng(PD_AREA_T& block, int curLens, int& start, int& end);
    /// Correlates one direction and hands out its sums, so that the directions can be pooled.
    int calPDStat(unsigned int* left, unsigned int* right, bool useMask, int* leftFlags,
                  int* rightFlags, PD_AREA_T& block, int start, int end, float& pd, float& corr,
                  float& curvature, float& range, float& usedRatio, int& peakCount, int& count,
                  unsigned long long& sumR, unsigned long long& sumR2, unsigned long long* sumL,
                  unsigned long long* sumL2, unsigned long long* sumLR);
    int calPD2D(unsigned int* left, unsigned int* right, bool useMask, int* leftFlags,
                int* rightFlags, PD_AREA_T& block, int start, int end, float& pd, float& corr,
                float& curvature, float& range, float& usedRatio, int& peakCount);
    int perfMatching(unsigned int* left, unsigned int* right, bool useMask, unsigned int* mask,
                     int cols, int start, int end, int& count, unsigned long long& sumR,
                     unsigned long long& sumR2, unsigned long long* sumL, unsigned long long* sumL2,
                     unsigned long long* sumLR);
    int scaleMap(int* leftFlags, int* rightFlags, int w, int rows, int factor, int start, int end,
                 unsigned int* mask);
    float curveFit(int* x, float* y, int peakMode);
    void calCurveProp(float* curve, int from, int to, float& peak, float& curvature, float& range,
                      int& peakCount);
    void sumGrad(unsigned short* map, int stride, int height, int regionWidth, int regionHeight,
                 int regionsX, int regionsY, unsigned int* sums);
    int genClusteringResult(int, int, int numX, int numY, float pdMax, float pdMin, float* pd,
                            int* conf, PD_AREA_T& window, bool* selected);

    // Confidence and lens target

    int calConf(float corr, float curv, int grad, float range, eAF_ROI_TYPE_T type, float satRatio,
                int iso, int peakCount);
    int calConfWithPos(int conf, int pos);
    float compPDOffset(int lensPos, float offset, int idx);
    void filterFocusLensPos(const AF_ASSIST_INPUT_T* in, AF_ASSIST_OUTPUT_T* out);

protected:
    /// True when calibration and layout were both accepted; else logs an error for `operation`.
    ZORVANE_LOCAL bool requireConfiguration(const char* operation) const;

    /// From destroyInstance to the next setPDBlockInfo, which every frame must wait for.
    ZORVANE_LOCAL bool isReleased() const { return m_released; }

    /// The PD samples of a block in the direction that has the fewest.
    ZORVANE_LOCAL focus::SampleCount pdSamplesOf(const PD_AREA_T& block) const;

    /// Gives `data` the planes of `block` from the latest slots, which must hold `frame`.
    ZORVANE_LOCAL bool extractFromSlots(uint32_t frame, const PD_AREA_T& block,
                                        PD_EXTRACT_DATA_T& data);

    /// All configured directions, or the one that a single-direction offset mode asks for.
    ZORVANE_LOCAL dual::DirectionChoice chooseDirections() const;

    /// True for a multi-depth window, when the tuning has a region grid for it.
    ZORVANE_LOCAL bool analysesDepth(const PD_AREA_T& block) const;

    /// The confidence of a measurement's curve, given a texture and a saturated share.
    ZORVANE_LOCAL int confidenceOf(const AF_ASSIST_INPUT_T& in, const dual::Measurement& measured,
                                   int gradient, float satRatio);

    /// A window's result before the temporal filter. `block` lies as the calibration saw it; the
    /// two directions' line goes to `log`.
    ZORVANE_LOCAL AF_ASSIST_OUTPUT_T rate(const AF_ASSIST_INPUT_T& in, PD_AREA_T& block,
                                          const dual::Measurement& measured, const zv::Log& log);

    const ext_ESensorDev_T m_sensorDev;
    ePDWIN_ORIENTATION_T m_orientation = ePDWIN_ORIENTATION_NONE;
    AF_ASSIST_CAPACITY_T m_capacity{};

    dual::Calibration m_calibration; ///< the one in force
    PD_ALGO_TUNING_T m_tuningData{};
    focus::Tuning m_tuning;

    PD_CONFIG_T m_layout{}; ///< the sensor mode's
    dual::Geometry m_geometry;
    dual::Channels m_channels;
    zv::Array<uint32_t> m_pdRatioFullMap; ///< gain per PD sample, Q10

    std::mutex m_mutex; ///< guards m_staging
    dual::Staging m_staging;

    focus::PlaneLedger m_planes; ///< of every window handed out, and their configuration

    zv::Relaxed<focus::LensRange> m_lensRange; ///< the AI engine's worker reads it too
    dual::WindowState m_window;
    focus::LensFilter m_lensFilter;
    focus::DepthAnalysis m_depth;

private:
    // Configuration
    /// Takes a calibration stream, or keeps the one in force without `data`, and the tuning:
    /// both or neither.
    ZORVANE_LOCAL int configure(unsigned char* data, int len, int mode,
                                const PD_ALGO_TUNING_T& tuning, const char* operation);
    ZORVANE_LOCAL bool parseBlocks(unsigned char* data, int len, int mode);
    ZORVANE_LOCAL static bool offsetGridFits(const PD_ALGO_TUNING_T& tuning,
                                             const focus::SlopeGrid& slopes);
    ZORVANE_LOCAL bool applyLayout();
    ZORVANE_LOCAL void placeSlopeCells();
    ZORVANE_LOCAL int followCalibration();

    dual::Calibration m_reading; ///< what the block readers fill, until it is taken whole
    bool m_layoutUsable = false;
    bool m_released = false; ///< see isReleased()
    focus::OffsetGrid m_offsetGrid;
    std::array<focus::OffsetMaps, dual::kMaxDirections> m_offsetMaps; ///< left/right, top/bottom

    // Preprocessing, extraction and gain
    ZORVANE_LOCAL bool ensureSlots();
    ZORVANE_LOCAL void stageFrame(uint32_t frame, QUAD_PD_INPUT_T* quad);
    ZORVANE_LOCAL bool readChannel(const QUAD_PD_INPUT_T* quad, int direction, int exposure,
                                   uint16_t* planes);
    ZORVANE_LOCAL void mergeSecondExposure(const QUAD_PD_INPUT_T* quad, int direction,
                                           int satLevel);
    ZORVANE_LOCAL void dumpSlots(uint32_t frame);
    ZORVANE_LOCAL PD_AREA_T directionPlane(int direction) const;
    ZORVANE_LOCAL bool chooseBlock(PD_AREA_T afWin, PD_AREA_T& window, PD_AREA_T& block,
                                   const char* operation);
    ZORVANE_LOCAL bool extractFromHost(void* source, const PD_AREA_T& block,
                                       PD_EXTRACT_DATA_T& data);

    // The road of one window
    ZORVANE_LOCAL void handleLegacy(const AF_ASSIST_INPUT_T& in, PD_AREA_T block,
                                    AF_ASSIST_OUTPUT_T& out);
    ZORVANE_LOCAL void handleWindow(const AF_ASSIST_INPUT_T& in, PD_AREA_T block,
                                    AF_ASSIST_OUTPUT_T& out, AF_ASSIST_MD_OUTPUT_T* md);
    ZORVANE_LOCAL int sampleBits() const;
    ZORVANE_LOCAL int saturationLevel(int gainQ10) const;
    ZORVANE_LOCAL bool hasSamples(const dual::Window& window) const;
    ZORVANE_LOCAL dual::Direction layOutDirection(const dual::Window& window, int index) const;
    ZORVANE_LOCAL dual::Direction prepareDirection(const dual::Window& window, int index);
    ZORVANE_LOCAL void stretchDirection(dual::Direction& direction);
    ZORVANE_LOCAL std::optional<dual::Measurement> measureDirections(const dual::Window& window);
    ZORVANE_LOCAL std::optional<dual::Measurement> measureRegions(const dual::Window& window);
    /// Returns where the regions lie in the window.
    ZORVANE_LOCAL focus::RegionLayout matchRegions(const dual::Window& window, int slot,
                                                   std::span<dual::Region> regions);
    ZORVANE_LOCAL dual::Measurement describe(const dual::Window& window,
                                             const focus::CorrelationSums& sums,
                                             focus::Precision precision) const;
    ZORVANE_LOCAL focus::CorrelationSums correlateRows(const uint32_t* left, const uint32_t* right,
                                                       zv::Plane<int> leftFlags,
                                                       const int* rightFlags,
                                                       focus::ShiftRange shifts,
                                                       const focus::MatchOutputs& outputs) const;
    ZORVANE_LOCAL PD_AREA_T inFullRaw(const PD_AREA_T& block, bool rawCoordinates) const;
};

} // namespace NS3A
