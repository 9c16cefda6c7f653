// The AI layer's settings. Each comes from a word of the tuning record, from a system property of
// its own name, or from both, and then the property wins.
#pragma once

#include <zorvane/tuning.h>

#include <cstdint>

namespace ai {

/// Frames in a window's history.
inline constexpr int kHistoryLength = 32;

struct Tuning {
    struct Switch {
        bool enable = false;
    };

    // Model inputs
    Switch cvbuf; ///< sparse: read the engine's preprocessed planes, not the caller's
    Switch cvroi; ///< place windows as the classic extraction does
    struct {
        int32_t enable = 2; ///< non-zero: half-precision models; 0: 8-bit ones
    } fp;
    bool modelDownScale = true; ///< models whose output is smaller than their input
    int32_t usemodelsat = 1;    ///< 1: report the saturation of the detail model's input
    int32_t satlevel = 960;     ///< level of a saturated 10-bit sample

    // When the full-field model runs: confidences 0..100, and frames in a row
    float detailWeakThd = 70;
    float fullWeakThd = 70;
    int32_t detailWeakCntThd = 10; ///< only logged
    int32_t detailWeakStrongCntThd = 10;
    int32_t fullWeakCntThd = 10;
    int32_t fullWeakStrongCntThd = 10; ///< only logged

    // Which model leads
    float centerroiconfiirratio = 0.2F; ///< weight of a model's earlier confidence
    float centerroiconfthreshold = 30;  ///< a detail model this confident always leads
    float roiswitchratiomin = 0.65F; ///< else it needs this share of the other's to keep the lead
    float roiswitchratiomax = 0.75F; ///< and this share to win it back
    int32_t roiswittodetailthd = 4;  ///< frames
    int32_t roiswittofullthd = 3;    ///< frames

    // Two depths in one region
    int32_t twocluster = 1;
    float clusterinthd = 0.3F;   ///< near share that begins the two-depth state
    float clusteroutthd = 0.15F; ///< near share that keeps it
    float clusterdiffthd = 3;    ///< least distance of the depths, raw pixels
    float clustermaxthd = 0.95F; ///< near share from which there is one depth again

    // From a disparity to a lens target
    float maxdisp = 24;  ///< raw pixels
    float iir_slope = 0; ///< share by which the slope is reduced
    bool usepdstdmovement = true;
    float pdstdmovementstdratio = 1;       ///< uncertainties taken off the disparity of a long move
    float pdstdmovementdacratiothd = 0.1F; ///< share of the lens range that makes a move long

    // Confidence
    float conf3weight = 20; ///< lost per raw pixel of uncertainty
    float confscale = 1;
    float stdconfweight = 20; ///< only logged
    struct {
        float pd = 0;     ///< smaller disparities may be moire
        int32_t conf = 0; ///< and get this confidence
    } moire;
    int32_t smallFaceIsoThd = 2800;
    int32_t smallFaceConfPercent = 80;

    // Filters over time
    int32_t medianlen = 3;         ///< frames
    int32_t adaptlen = 4;          ///< frames that measure the spread
    float stdconfmergeweight = 1;  ///< share of the raw targets' spread against the medians'
    int32_t useconf3IIR = 1;       ///< non-zero: the model's uncertainty stands for the spread
    float conftargetpdstd = 0.25F; ///< spread that needs no filtering, raw pixels
    int32_t unstablecount = 15;    ///< frames over which the filter recovers from a lens move
    struct {
        float min = 0.1F; ///< bounds on the weight of a window's earlier target
        float max = 0.95F;
        float image = 0; ///< weight of the earlier full-field input; 0: off
    } iir;

    int32_t logLevel = 0;
    bool dump = false;

    /// Takes the record, then the properties. What neither names keeps its value.
    void load(const PD_AI_TUNING_T& record);
};

/// The key of one of the AI layer's properties.
#define AI_PROPERTY(name) "vendor.debug.af.assist.ai." name

} // namespace ai
