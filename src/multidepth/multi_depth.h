// Decides whether a focus window holds a near subject in front of a farther background, and where.
//
// An engine cuts the window into a grid of blocks and measures a disparity and a confidence for
// each. Fuzzy c-means splits the disparities into three clusters; the lowest is the near layer, and
// the other two give the depth of the background. Morphology cleans the near mask, and its bounding
// box is smoothed over time. The scene is multi-depth when the near layer has a plausible size,
// lies far enough in front, and the depth map resembles that of the previous frame.
#pragma once

#include <zorvane/export.h>

#include <array>
#include <cstdint>

namespace pd {

/// Capacity of every per-block array.
inline constexpr int kMaxBlocks = 256;

/// Near, middle and far.
inline constexpr int kClusterCount = 3;

enum BlockLabel : int32_t { kLabelInvalid = 0, kLabelNear = 1, kLabelFar = 2 };

/// A BlockLabel per block, row by row.
struct ClusterMapResult : std::array<int32_t, kMaxBlocks> {};

/// Belongs to one engine and its thread. Never allocates.
class ZORVANE_API MultiDepth {
public:
    using PrintFunc = int (*)(const char* format, ...);

    /// The tuning; setPara applies the limits given here.
    struct InitParam {
        int32_t confThr = 0;         ///< least confidence of a valid block, 0..100
        int32_t minNearCount = 0;    ///< least size of the near layer, blocks, 3..50
        int32_t maxFrontPercent = 0; ///< largest share of the near layer, 30..100
        int32_t distThrLowPct = 0;   ///< depth gap needed at the usable span's low end; 0 means 3
        int32_t distThrHighPct = 0;  ///< the same at its high end, 0..50; percent of that span
        int32_t maxIter = 0;         ///< limit of the clustering's iterations, 1..30
        int32_t rangeLowPct = 0;     ///< where the usable span begins, percent of pdMin..pdMax
        int32_t rangeHighPct = 0;    ///< where it ends
        int32_t corrThr = 0;         ///< likeness needed between frames, 1/1000; 0 means 300
        int32_t boxStableDiff = 0;   ///< a box that moves by fewer blocks is stable, 1..10
        int32_t abnormalPct = 0;     ///< tolerated share of out-of-range blocks; 0 means 10
    };

    struct Input {
        int32_t count = 0; ///< numX * numY, at most kMaxBlocks
        int32_t numX = 0;
        int32_t numY = 0;
        std::array<double, kMaxBlocks> pd{};   ///< row by row; the nearer, the lower
        std::array<double, kMaxBlocks> conf{}; ///< 0..100
        double pdMin = 0;                      ///< the disparities that the lens can reach
        double pdMax = 0;
    };

    /// Grid columns and rows, inclusive. Empty when right < left or bottom < top.
    struct BoundingBox {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;

        bool operator==(const BoundingBox&) const = default;
    };

    /// Kept by the engine between frames: what a frame cannot tell keeps its last value.
    struct Output {
        ClusterMapResult label{};
        BoundingBox box; ///< around the near layer, smoothed over time
        /// A bit per cell of this frame's own (unsmoothed) box, row by row; set where it is near.
        std::array<uint32_t, kMaxBlocks / 32> map{};
        int32_t frontPercent = 0; ///< share of the near blocks
        bool isMultiDepth = false;
        int32_t corr = 0; ///< likeness to the previous frame's depth map, 0..1000
    };

    /// Kept by the engine between frames.
    struct HistoryInfo {
        bool valid = false; ///< a frame has been analysed
        std::array<double, kClusterCount> center{};
        /// The blocks' memberships: a row of `count` entries per cluster.
        std::array<int32_t, kClusterCount * kMaxBlocks> mbsPercent{};
        BoundingBox box; ///< as reported last
        std::array<double, kMaxBlocks> pd{};
        int32_t stableCount = 0; ///< stable frames in a row, 0..2
        bool isMultiDepth = false;
        bool isAbnormal = false;
    };

    /// The labels after each stage, for tuning tools.
    struct Intermediate {
        ClusterMapResult kMeans{};
        ClusterMapResult kMeansCleaned{};
        ClusterMapResult softMeans{};
        ClusterMapResult softMeansCleaned{};
        std::array<uint8_t, kMaxBlocks> nearMap{}; ///< Output::map, a byte per bit
    };

    MultiDepth();
    ~MultiDepth();

    int init();
    void setPara(const InitParam& param);

    /// Every message goes through `print`; null silences them.
    void setPrintFunc(const PrintFunc& print);
    PrintFunc getPrintFunc() const;

    /// Analyses one frame. Always returns 0.
    int run(const Input& input, Output& output, HistoryInfo& history);

    /// While a record is installed, run fills it, and tries plain k-means for comparison.
    void setIntermediate(Intermediate* stages, HistoryInfo& history);
    int initHistory(HistoryInfo& history);

    // The stages of run. They work on the object's copies of the last records that run was given.

    // Judgement

    /// True when too many confident blocks lie beyond the lens's reach, as on a fine pattern.
    bool isHighFrequencyScene();

    /// How far the near layer must lie in front of the background, in disparity.
    double calDisThr();
    bool isMulti();
    void calFrontPercent();
    int calDepthMapCorrelation();
    void doMdTemporalSmooth();
    void smoothingBoundingBox();
    void generateMap();

    /// Sets the cells of `boxMap` (the size of `box`) that are set in `gridMap`; clears none.
    void translateActiveMapToSubjectiveMap(bool* gridMap, bool* boxMap, BoundingBox* box);

    // Clustering. `x` holds the disparities of the valid blocks, as getValidData collects them.

    /// With fewer than three valid blocks, the results of the last frame stay.
    int doSoftMeansCluster();
    int getValidData(double* x, int n);

    /// Starts the memberships from a crisp split into thirds.
    void setDefaultMBSFunc(double* x);

    /// Reports the samples whose memberships do not add up to 1.
    void setDefaultMBSFuncByHis();
    int calSoftMeansCluster(const double* x);

    /// Spreads the samples' memberships over the first `nb` blocks.
    void updateMBSFunc(int nb);
    double calBackGroundDepth(const double* x);
    void doClusterThdJudgement();

    /// The membership from which a block is near. Sorts `list`, the samples' near memberships.
    double getMBSFuncThdBySize(double* list);
    void getClusterResult(int nb);
    int calKMeansCluster(ClusterMapResult* labels);
    void getSimulateIntermediate(ClusterMapResult* labels);

    // Morphology. A map holds at most kMaxBlocks cells; a larger one is left as it is.

    /// Returns 1, and changes nothing, when the grid with its border does not fit a map.
    int doMorphology(int rows, int cols);
    void doBinarization(int rows, int cols, ClusterMapResult* labels, bool* map);

    /// From labels to a map with a border of one cell, and back.
    void doBinarizationBoundaryAdd(int rows, int cols, ClusterMapResult* labels, bool* map);
    void redoBinarizationBoundaryAdd(int rows, int cols, ClusterMapResult* labels, bool* map);

    /// In place, with a k x k window.
    void doRemoveSinglePoint(int rows, int cols, bool* map, int k);
    void doDailation(int rows, int cols, bool* map, int k);
    void doErosion(int rows, int cols, bool* map, int k);

    /// Relabels as far the near blocks that lie too close to the background.
    void morpholoryResultRefine(int rows, int cols);
    void calBoundingBox(BoundingBox* box, int rows, int cols, ClusterMapResult* labels);

    // Arithmetic

    int clipValue(int v, int lo, int hi);

    /// The line through (x0, y0) and (x1, y1) at x, rounded.
    int get1DInterpolation(int x, int x0, int x1, int y0, int y1);

private:
    using Memberships = std::array<std::array<double, kMaxBlocks>, kClusterCount>;

    /// As many of `count` blocks as the arrays hold.
    ZORVANE_LOCAL static int storedBlocks(int64_t count);

    ZORVANE_LOCAL bool isValidBlock(int block) const;
    ZORVANE_LOCAL int minNearPercent() const;
    ZORVANE_LOCAL void labelBlocks();
    ZORVANE_LOCAL void printVersion() const;

    BoundingBox m_morphologyBox; ///< around this frame's near layer
    PrintFunc m_print __attribute__((format(printf, 1, 2)));
    Memberships m_sampleMemberships{};
    Memberships m_blockMemberships{};
    int m_sampleCount = 0;
    double m_nearThreshold = 0;
    std::array<double, kClusterCount> m_centres{};
    double m_backgroundDepth = 0;
    double m_distThr = 0;
    InitParam m_param;
    HistoryInfo m_history;
    Input m_input;
    Output m_output;
    Intermediate* m_intermediate = nullptr;
};

} // namespace pd
