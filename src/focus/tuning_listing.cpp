/*
 * Writes the tuning to the debug log, one group of parameters per method. The methods read a
 * referenced Tuning and change nothing, so an engine can call them in whatever order its log
 * needs, but the Tuning must outlive the listing. The lines show what the Tuning holds at the time
 * of the call, with defaults and clamps already applied, and not the words of the caller's record.
 * A log from alwaysOn makes the lines appear even when the engine's own switch is off.
 */
#include "focus/tuning_listing.h"

namespace focus {

void TuningListing::kernelAndAxes() const
{
    LOGV(log, "KenrEn = %d, DZFctr = %d, SmplFctr = %d\n", tuning.KenrEn, tuning.DZFctr,
         tuning.SmplFctr);
    list("CurvThd", tuning.confidence.CurvThd);
    list("GradThd", tuning.confidence.GradThd);
}

void TuningListing::algorithm() const
{
    LOGV(log, "DefaultPDAlgo = %d\n", tuning.DefaultPDAlgo);
}

void TuningListing::rangeFactor() const
{
    LOGV(log, "R2F X = %s\n", zv::join("%.3f ", tuning.confidence.R2F.X).c_str());
    LOGV(log, "R2F Y = %s\n", zv::join("%.3f ", tuning.confidence.R2F.Y).c_str());
}

void TuningListing::blockSize() const
{
    LOGV(log, "SzAlignEn = %d, SzAlignMaxW = %d, SzAlignMaxH = %d\n", tuning.SzAlignEn,
         tuning.SzAlignMaxW, tuning.SzAlignMaxH);
}

void TuningListing::faceAxes() const
{
    // An entry that the record left out shows up here with the value of GradThd or CurvThd at the
    // same place.
    list("FaceGradThd", tuning.confidence.FaceGradThd);
    list("FaceCurvThd", tuning.confidence.FaceCurvThd);
}

void TuningListing::spotAxes() const
{
    list("SpotGradThd", tuning.confidence.SpotGradThd);
    list("SpotCurvThd", tuning.confidence.SpotCurvThd);
}

void TuningListing::corAxes() const
{
    list("CorGradThd", tuning.confidence.CorGradThd);
    list("CorCurvThd", tuning.confidence.CorCurvThd);
}

void TuningListing::peakFactors() const
{
    const ConfidenceTuning& confidence = tuning.confidence;
    LOGV(log, "TwoPeaksFctr = %d, ThreePeaksFctr = %d, FourPeaksFctr = %d\n",
         confidence.TwoPeaksFctr, confidence.ThreePeaksFctr, confidence.FourPeaksFctr);
}

void TuningListing::isoFactor() const
{
    const ConfidenceTuning& confidence = tuning.confidence;
    LOGV(log, "ISO2F X = %s\n", zv::join("%d ", confidence.ISO2F.X).c_str());
    LOGV(log, "ISO2F Y = %s\n", zv::join("%d ", confidence.ISO2F.Y).c_str());
    LOGV(log, "ISOConfBound = %d, CorrConfX = %d, CorrConfY = %d\n", confidence.ISOConfBound,
         confidence.CorrConfX, confidence.CorrConfY);
}

void TuningListing::faceCoring() const
{
    LOGV(log, "FaceCorThd = %s\n", zv::join("%d ", tuning.FaceCorThd).c_str());
}

void TuningListing::temporalFilters() const
{
    const TemporalTuning& temporal = tuning.temporal;
    LOGV(log,
         "TempFiltEn = %d, TempFiltISO = %d, %d, %d, TempFilt2En = %d, TempFilt2Typ = %d, "
         "TempFilt2Sz = %d, \n",
         temporal.TempFiltEn, temporal.TempFiltISO[0], temporal.TempFiltISO[1],
         temporal.TempFiltISO[2], temporal.TempFilt2En, temporal.TempFilt2Typ,
         temporal.TempFilt2Sz);
}

void TuningListing::subWindows() const
{
    const SubWindowTuning& grid = tuning.subWindows;
    // For a grid that is off because its column count was 0, the line reads En = 0 with NumX = 1,
    // since the count is clamped when it is decoded.
    LOGV(log, "SubWin En = %d, NumX = %d, NumY = %d, Rjct = %d\n", grid.SubWinEn, grid.SubWinNumX,
         grid.SubWinNumY, grid.SubWinRjct);
}

void TuningListing::list(const char* name, const GradientAxis& axis) const
{
    LOGV(log, "%s = %s\n", name, zv::join("%d ", axis).c_str());
}

void TuningListing::list(const char* name, const SharpnessAxis& axis) const
{
    // Sharpness is decoded in steps of 1/100000, so fewer than five decimals could print a small
    // threshold as 0.
    LOGV(log, "%s = %s\n", name, zv::join("%.5f ", axis).c_str());
}

zv::Log alwaysOn(const zv::Log& log)
{
    // Static, because the returned log keeps the address of the switch and is used after this
    // function has returned.
    static constinit const zv::Relaxed<int32_t> kOn{1};
    return {log.tag, &kOn};
}

} // namespace focus
