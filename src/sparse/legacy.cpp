// The legacy path: one profile per side, a fixed search, and a plain table for the confidence.
#include "sparse/af_assist.h"

#include "focus/clipping.h"
#include "focus/confidence.h"
#include "focus/legacy.h"
#include "focus/rows.h"
#include "sparse/debug_ring.h"
#include "sparse/settings.h"

namespace NS3A {
namespace {

using sparse::kLog;

/// Copies as many values as a debug record has room for.
template <class Values, size_t Room>
void keep(const Values& values, int32_t (&field)[Room])
{
    // The smaller of the two sizes bounds the copy: values beyond Room are dropped, and a shorter
    // list leaves the tail of the field as it was.
    std::copy_n(values.begin(), std::min(values.size(), Room), field);
}

// The caller owns the returned array: release() gives it up here, and handleLegacy takes it into a
// zv::Array through zv::into.
uint32_t* newCopy(const std::vector<uint32_t>& values)
{
    auto copy = zv::uninitialisedArray<uint32_t>(values.size());
    std::ranges::copy(values, copy.get());
    return copy.release();
}

} // namespace

// Runs the steps in the order of their data: the block first, then the two profiles, the match,
// and last the lens position and the confidence.
void AfAssist::handleLegacy(const AF_ASSIST_INPUT_T& in, AF_ASSIST_OUTPUT_T& out)
{
    const PD_EXTRACT_DATA_T& data = in.sExtract;
    // A copy, because the helpers take the window by non-const reference while the input is const.
    PD_AREA_T window = data.sPDWin;
    PD_AREA_T block{};
    int gradVar = 0;
    int satCount = 0;
    selectPDBlock(window, data.pu2PDL, data.pu2PDR, block, gradVar, satCount);
    // A block too narrow for the match, or without a row, ends the work here; the whole output is
    // replaced, so no field keeps an earlier value.
    if (!focus::canMatchProfiles(block.i4W) || block.i4H < 1) {
        out = zv::neutralOutput(in, eAF_ASSIST_TYPE_PD);
        return;
    }
    // Must follow selectPDBlock, which fills in the block and counts the clipped samples before
    // the right plane is handed to the gain step.
    compensateGain(window, block, data.pu2PDR);
    const auto [slope, offset] = conversionAt(block, in.i4CurLensPos);

    zv::Array<uint32_t> left, right;
    int length = 0;
    // Both branches yield two profiles of `length` values. sumPD adds up the columns first and
    // stretches the sums; the other branch interpolates whole planes and adds up their columns
    // afterwards.
    if (sparse::gPdSumEnable) {
        sumPD(zv::into(left), zv::into(right), length, window, block, data.pu2PDL, data.pu2PDR);
    } else {
        zv::Array<uint16_t> leftPlane, rightPlane;
        int rows = 0;
        interpPD(zv::into(leftPlane), zv::into(rightPlane), length, rows, window, block,
                 data.pu2PDL, data.pu2PDR, data.pu2PosL, data.pu2PosR, nullptr);
        projectPD2Vec(zv::into(left), zv::into(right), leftPlane.get(), rightPlane.get(), length,
                      rows);
    }

    float corr = 0;
    float drop = 0;
    // Writes the phase difference straight into the output, where calFocusLensPos reads it next;
    // corr and drop only feed the confidence.
    calPD(left.get(), right.get(), length, out.f4Pd, corr, drop);
    out.i4FocusDac = calFocusLensPos(slope, offset, out.f4Pd, in.i4CurLensPos);
    out.i4Confidence = calConfidenceLevel(block, corr, drop, gradVar, satCount);
    out.u4FrameNum = in.u4FrameNum;
    out.i4AlgoType = eAF_ASSIST_TYPE_PD;
}

// Takes the whole window as the block instead of searching for one, and measures its texture and
// clipping on the way.
int AfAssist::selectPDBlock(PD_AREA_T& window, unsigned short* left, unsigned short* right,
                            PD_AREA_T& block, int& gradVar, int& satCount)
{
    const auto plane = planeOf(left, window);
    // The texture figures come from the column sums of the left plane alone, whereas the clipping
    // count below looks at both planes.
    const auto texture = focus::profileTexture(focus::columnProfile(plane));
    const int level = focus::levelAtDepth(m_tuningData.i4SaturateLevel, m_layout.i4RawBits);
    gradVar = texture.variation;
    // The worse side counts: 3 clipped samples on the left and 7 on the right give 7, not 10.
    satCount = std::max(focus::countClipped(plane, level),
                        focus::countClipped(planeOf(right, window), level));
    // The plane's size in samples becomes pixels: 32 samples across at a density of 8 make a block
    // 256 wide. The type is read before the assignment, so the caller's value survives.
    block = {window.i4X, window.i4Y, m_layout.i4DensityX * plane.width,
             m_layout.i4DensityY * plane.height, block.i4Type};

    sparse::lastValues().setBlock(block, gradVar, texture.mean, satCount);
    sparse::record([&](PdDbgRecord& record) {
        gPdDbgPitchX = m_layout.i4PitchX;
        gPdDbgDensityX = m_layout.i4DensityX;
        record.x = block.i4X;
        record.y = block.i4Y;
        record.w = block.i4W;
        record.h = block.i4H;
        keep(texture.differences, record.gradients);
        record.gradVariation = gradVar;
        record.gradMean = texture.mean;
        record.satCount = satCount;
    });
    LOGV(kLog, "[sPDBlock] PD block = (%d, %d, %d, %d), S var. = %d, S Cnt. = %d\n", block.i4X,
         block.i4Y, block.i4W, block.i4H, gradVar, satCount);
    return zv::kSuccess;
}

int AfAssist::sumPD(unsigned int** left, unsigned int** right, int& n, PD_AREA_T& window,
                    PD_AREA_T& block, unsigned short* leftPlane, unsigned short* rightPlane)
{
    // Only the width and height of this plane are used, so it needs no samples behind it.
    const auto size = planeOf(nullptr, block);
    // Turns the block's distance from the window into samples: 64 pixels at a pitch of 32 with 4
    // samples per pitch start the crop at column 8.
    const int dx = m_grid.PDNumPerPitchX * zv::divide(block.i4X - window.i4X, m_layout.i4PitchX);
    const int dy = m_grid.PDNumPerPitchY * zv::divide(block.i4Y - window.i4Y, m_layout.i4PitchY);
    const auto profileOf = [&](unsigned short* plane) {
        return focus::columnProfile(planeOf(plane, window).crop(dx, dy, size.width, size.height));
    };
    auto leftSums = profileOf(leftPlane);
    auto rightSums = profileOf(rightPlane);
    // Has to come before the stretching, so that both outputs are built from the levelled sums.
    const auto means = focus::levelProfiles(leftSums, rightSums);
    LOGV(kLog, "[sPD] l-m = %d, r-m = %d\n", means.left, means.right);

    // One value per pixel of the block's width, as in the interpolating path: 32 sums at a density
    // of 8 give 256 values.
    n = m_layout.i4DensityX * size.width;
    *left = focus::stretched(*this, leftSums, n);
    *right = focus::stretched(*this, rightSums, n);
    return zv::kSuccess;
}

int AfAssist::projectPD2Vec(unsigned int** left, unsigned int** right, unsigned short* leftPlane,
                            unsigned short* rightPlane, int width, int height)
{
    LOGV(kLog, "[proj]\n");
    const auto leftSums = focus::columnProfile({leftPlane, width, height});
    auto rightSums = focus::columnProfile({rightPlane, width, height});
    // The left sums are const, so levelling can change the right profile only.
    const auto means = focus::levelProfiles(leftSums, rightSums);
    LOGV(kLog, "[proj] l-m = %d, r-m = %d\n", means.left, means.right);

    // Recorded after the levelling, so the record shows the values that the match will see, as far
    // as they fit.
    sparse::record([&](PdDbgRecord& record) {
        keep(leftSums, record.leftSignal);
        keep(rightSums, record.rightSignal);
    });
    *left = newCopy(leftSums);
    *right = newCopy(rightSums);
    return zv::kSuccess;
}

int AfAssist::interpVec(unsigned int* dst, int dstLen, unsigned int* src, int srcLen)
{
    // The source goes first here, the reverse of this method's own parameter order. Both buffers
    // stay the caller's.
    focus::stretchProfile({src, zv::area(srcLen, 1)}, {dst, zv::area(dstLen, 1)});
    return zv::kSuccess;
}

// Hands calSubPixelPeak to the matcher as a callback and spreads the match over the three
// references. The return value is the same for every match, so a poor one shows only in corr and
// drop.
int AfAssist::calPD(unsigned int* left, unsigned int* right, int n, float& pd, float& corr,
                    float& drop)
{
    const focus::ProfileMatch match = focus::matchProfiles(left, right, n, calSubPixelPeak);
    pd = match.pd;
    corr = match.corr;
    drop = match.drop;
    LOGV(kLog, "[cPD] pd = %f, r. = %f, r var. = %f\n", pd, corr, drop);
    recordCurve(match.curve, pd, corr, drop);
    return zv::kSuccess;
}

// Yields the squared coefficient, so a limit meant for the plain one has to be squared as well:
// 0.9 becomes 0.81.
float AfAssist::corrCoef(unsigned int* a, unsigned int* b, int n)
{
    return focus::squaredCorrelation(a, b, n);
}

} // namespace NS3A
