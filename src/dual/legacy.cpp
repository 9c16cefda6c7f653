// The legacy road: the first direction only, one profile per side, and a fixed search.
#include "dual/window.h"

#include "dual/settings.h"
#include "focus/clipping.h"
#include "focus/legacy.h"
#include "focus/rows.h"

namespace NS3A {
namespace {

using dual::kLog;

/// The pairs whose two halves together reach `level`.
int countSaturatedPixels(const uint16_t* left, const uint16_t* right, size_t samples, int level)
{
    // Both halves are promoted to int before the addition, so the sum cannot wrap at 16 bits. With
    // a level of 1000, a pair of 600 and 400 counts although neither half gets there alone, and
    // 999 in total does not.
    int count = 0;
    for (size_t i = 0; i < samples; ++i) {
        count += left[i] + right[i] >= level;
    }
    return count;
}

} // namespace

// The steps feed one another: evalPDBlock gives the texture and the clipped count, sumPD the two
// profiles, calPD the disparity and its quality. The lens position and the confidence are derived
// from these, and the filter comes last because it takes the finished `out`.
void DualAfAssist::handleLegacy(const AF_ASSIST_INPUT_T& in, PD_AREA_T block,
                                AF_ASSIST_OUTPUT_T& out)
{
    const PD_EXTRACT_DATA_T& data = in.sExtract;
    // The slope and offset maps are looked up in PD samples, at the block, as on the direction
    // road; the window is in raw pixels, and a binned mode would find the slope of another place.
    PD_AREA_T area = block;
    // The samples are read as rows of exactly the block's width, with no stride passed along, so
    // `block` must take the size of the delivered data. `area` keeps the requested size for the
    // lens position.
    const PD_AREA_T held = m_channels.directionBlock(data.sPDBlk, 0);
    block.i4W = held.i4W;
    block.i4H = held.i4H;
    const int factor = m_channels.pdFormats[0].binning_factor_x;
    // The width is tested after stretching, because calPD matches profiles of that length. A block
    // that is too narrow or has no row gets the neutral output and does not reach the lens filter.
    if (!focus::canMatchProfiles(factor * block.i4W) || block.i4H < 1) {
        out = zv::neutralOutput(in, eAF_ASSIST_TYPE_PD);
        return;
    }

    int signalVar = 0;
    int satCount = 0;
    evalPDBlock(block, data.pu2PDL, data.pu2PDR, dual::gainOf(in), &signalVar, &satCount);
    zv::Array<uint32_t> left, right;
    int length = 0;
    sumPD(zv::into(left), zv::into(right), &length, block, data.pu2PDL, data.pu2PDR);
    float pd = 0;
    float corr = 0;
    float drop = 0;
    calPD(left.get(), right.get(), length, pd, corr, drop);

    // A mirrored orientation reverses the horizontal axis, so a match of 1.5 is reported as -1.5.
    // The sign must be settled here, since the lens position below is computed from `out.f4Pd`.
    out.f4Pd = zv::mirrors(m_orientation) ? -pd : pd;
    out.i4FocusDac = calFocusLensPos(area, out.f4Pd, in.i4CurLensPos, 0, false);
    out.i4Confidence = calConfidenceLevel(corr, drop, signalVar, satCount);
    out.u4FrameNum = in.u4FrameNum;
    out.i4AlgoType = eAF_ASSIST_TYPE_PD;
    filterFocusLensPos(&in, &out);
}

int DualAfAssist::evalPDBlock(PD_AREA_T& block, unsigned short* left, unsigned short* right,
                              int gainQ10, int* signalVar, int* satCount)
{
    const zv::Plane<const uint16_t> plane{left, block.i4W, block.i4H};
    // `over` follows the gain and decides the count handed back. `saturated` depends on the bit
    // depth alone and serves just the log line.
    const int over = focus::levelAtGain(m_tuningData.i4SaturateLevel, sampleBits(), gainQ10);
    const int saturated = focus::levelAtDepth(m_tuningData.i4SaturateLevel, sampleBits());
    *signalVar = focus::profileTexture(focus::columnProfile(plane)).variation;
    *satCount = focus::countClippedPairs(plane, {right, block.i4W, block.i4H}, over);

    LOGV(kLog, "[evalPDBlock] over %d sat %d gain %d overCnt %d satCnt %d", over, saturated,
         gainQ10, *satCount,
         countSaturatedPixels(left, right, zv::area(block.i4W, block.i4H), saturated));
    LOGV(kLog, "[evalPDBlock] PD block = (%d, %d, %d, %d), Signal var. = %d, Sat cnt. = %d\n",
         block.i4X, block.i4Y, block.i4W, block.i4H, *signalVar, *satCount);
    dual::lastValues().setBlock(block, *signalVar, *signalVar, *satCount);
    return zv::kSuccess;
}

// The two profiles are handed over through the pointers, and handleLegacy takes them into its own
// arrays. A block 64 wide with a binning factor of 2 gives profiles of 128 entries, and that
// length is what `n` reports.
int DualAfAssist::sumPD(unsigned int** leftProfile, unsigned int** rightProfile, int* n,
                        PD_AREA_T& block, unsigned short* left, unsigned short* right)
{
    auto leftSums = focus::columnProfile({left, block.i4W, block.i4H});
    auto rightSums = focus::columnProfile({right, block.i4W, block.i4H});
    *n = m_channels.pdFormats[0].binning_factor_x * block.i4W;
    *leftProfile = focus::stretched(*this, leftSums, *n);
    *rightProfile = focus::stretched(*this, rightSums, *n);
    return zv::kSuccess;
}

int DualAfAssist::interpVec(unsigned int* out, int outLen, unsigned int* in, int inLen)
{
    focus::stretchProfile({in, zv::area(inLen, 1)}, {out, zv::area(outLen, 1)});
    return zv::kSuccess;
}

// The results go to the caller and also to the last values kept for the engine. `drop` is what the
// log calls "corr var.", and handleLegacy passes it on to the confidence together with `corr`.
int DualAfAssist::calPD(unsigned int* left, unsigned int* right, int n, float& pd, float& corr,
                        float& drop)
{
    const focus::ProfileMatch match = focus::matchProfiles(left, right, n, focus::fitPeak);
    pd = match.pd;
    corr = match.corr;
    drop = match.drop;
    LOGV(kLog, "[cPD] pd = %f, corr. = %f, corr var. = %f\n", pd, corr, drop);
    dual::lastValues().setMatch(pd, corr, drop);
    return zv::kSuccess;
}

float DualAfAssist::corrCoef(unsigned int* a, unsigned int* b, int n)
{
    return focus::squaredCorrelation(a, b, n);
}

} // namespace NS3A
