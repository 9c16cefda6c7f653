// The debug lines about the decoded tuning that both CPU engines write. Each engine calls them in
// its own order, between lines of its own.
#pragma once

#include "common/log.h"
#include "focus/tuning.h"

namespace focus {

/// Every line is written only while `log` is on.
struct TuningListing {
    const Tuning& tuning;
    zv::Log log;

    void kernelAndAxes() const;
    void algorithm() const;
    void rangeFactor() const;
    void blockSize() const;
    void faceAxes() const;
    void spotAxes() const;
    void corAxes() const;
    void peakFactors() const;
    void isoFactor() const;
    void faceCoring() const;
    void temporalFilters() const;
    void subWindows() const;

    void list(const char* name, const GradientAxis& axis) const;
    void list(const char* name, const SharpnessAxis& axis) const;
};

/// The same log with its optional lines switched on.
zv::Log alwaysOn(const zv::Log& log);

} // namespace focus
