#include "ai/tuning.h"

#include "common/numeric.h"
#include "common/properties.h"

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

namespace ai {
namespace {

constexpr float kMaxImageWeight = 0.95F;
constexpr int kDefaultSwitches = 11110;

/// One row of the table: a member, its property, and the value that the record gives it.
struct Setting {
    std::variant<float*, int32_t*, bool*> member;
    const char* key = nullptr;
    std::optional<double> tuned = {};
    bool fractional = std::holds_alternative<float*>(member); ///< how the property is parsed

    void set(double value) const
    {
        if (auto* const* integer = std::get_if<int32_t*>(&member)) {
            **integer = zv::truncate(value);
        } else if (auto* const* flag = std::get_if<bool*>(&member)) {
            **flag = value != 0;
        } else {
            *std::get<float*>(member) = static_cast<float>(value);
        }
    }

    std::optional<double> property() const
    {
        if (!key) {
            return {};
        }
        return fractional ? std::optional<double>(zv::floatProperty(key))
                          : std::optional<double>(zv::intProperty(key));
    }
};

double whole(int32_t word, double fallback, double low, double high)
{
    return word == 0 ? fallback : std::clamp<double>(word, low, high);
}

double hundredths(int32_t word, double fallback, double high)
{
    return word == 0 ? fallback : std::clamp(word / 100.0, 0.0, high);
}

/// For the words that fall back to their default where others are clamped.
double upTo(int32_t word, int32_t fallback, int32_t high)
{
    return word >= 1 && word <= high ? word : fallback;
}

std::vector<Setting> settings(Tuning& t, const PD_AI_TUNING_T& r)
{
    const int32_t switches = r.i4Switches == 0 ? kDefaultSwitches : r.i4Switches;
    const auto digit = [&](int place) { return switches / place % 10 != 0 ? 1.0 : 0.0; };
    constexpr bool kFractional = true;

#define NAMED(name) &t.name, AI_PROPERTY(#name)
    // clang-format off
    return {
        {NAMED(twocluster),               digit(10), kFractional},
        {NAMED(useconf3IIR),              digit(100)},
        {NAMED(usepdstdmovement),         digit(1000)},
        {NAMED(usemodelsat),              digit(10000)},
        {NAMED(cvbuf.enable),             digit(100000), kFractional},
        {NAMED(centerroiconfiirratio),    hundredths(r.i4CenterRoiConfIirRatio, 0.2, 1)},
        {NAMED(centerroiconfthreshold),   whole(r.i4CenterRoiConfThreshold, 30, 0, 100)},
        {NAMED(roiswitchratiomin),        hundredths(r.i4RoiSwitchRatioMin, 0.65, 1)},
        {NAMED(roiswitchratiomax),        hundredths(r.i4RoiSwitchRatioMax, 0.75, 1)},
        {NAMED(clustermaxthd),            hundredths(r.i4ClusterMaxThd, 0.95, 1)},
        {NAMED(clusterinthd),             hundredths(r.i4ClusterInThd, 0.3, 1)},
        {NAMED(clusteroutthd),            hundredths(r.i4ClusterOutThd, 0.15, 1)},
        {NAMED(clusterdiffthd),           hundredths(r.i4ClusterDiffThd, 3, 24)},
        {NAMED(iir_slope),                hundredths(r.i4IirSlope, 0, 1)},
        {NAMED(medianlen),                whole(r.i4MedianLen, 3, 0, kHistoryLength)},
        {NAMED(adaptlen),                 whole(r.i4AdaptLen, 4, 0, kHistoryLength)},
        {NAMED(stdconfmergeweight),       hundredths(r.i4StdConfMergeWeight, 1, 1)},
        {NAMED(stdconfweight),            whole(r.i4StdConfWeight, 20, 0, 100)},
        {NAMED(conf3weight),              whole(r.i4Conf3Weight, 20, 0, 100)},
        {NAMED(conftargetpdstd),          hundredths(r.i4ConfTargetPdStd, 0.25, 10)},
        {NAMED(iir.min),                  hundredths(r.i4IirMin, 0.1, 1)},
        {NAMED(iir.max),                  hundredths(r.i4IirMax, 0.95, 1)},
        {NAMED(unstablecount),            whole(r.i4UnstableCount, 15, 0, 32)},
        {NAMED(roiswittodetailthd),       whole(r.i4RoiSwitToDetailThd, 4, 1, 10)},
        {NAMED(roiswittofullthd),         whole(r.i4RoiSwitToFullThd, 3, 1, 10)},
        {NAMED(pdstdmovementstdratio),    hundredths(r.i4PdStdMovementStdRatio, 1, 10)},
        {NAMED(pdstdmovementdacratiothd), hundredths(r.i4PdStdMovementDacRatioThd, 0.1, 1)},
        {NAMED(satlevel),                 whole(r.i4SatLevel, 960, 0, 1023)},
        {&t.maxdisp, "vendor.debug.pd.ai.maxdisp", hundredths(r.i4MaxDisp, 24, 30)},

        {&t.detailWeakThd,          nullptr, upTo(r.i4DetailWeakThd, 5500, 10000) / 100},
        {&t.fullWeakThd,            nullptr, upTo(r.i4FullWeakThd, 2000, 10000) / 100},
        {&t.detailWeakCntThd,       nullptr, upTo(r.i4DetailWeakCntThd, 10, 33)},
        {&t.detailWeakStrongCntThd, nullptr, upTo(r.i4DetailWeakStrongCntThd, 4, 33)},
        {&t.fullWeakCntThd,         nullptr, upTo(r.i4FullWeakCntThd, 30, 33)},
        {&t.fullWeakStrongCntThd,   nullptr, upTo(r.i4FullWeakStrongCntThd, 10, 33)},
        {&t.smallFaceIsoThd,        nullptr, upTo(r.i4SmallFaceIsoThd, 2800, 16000)},
        {&t.smallFaceConfPercent,   nullptr, upTo(r.i4SmallFaceConfPercent, 80, 100)},

        {NAMED(fp.enable)},
        {NAMED(modelDownScale), {}, kFractional},
        {NAMED(iir.image)},
        {NAMED(confscale)},
        {NAMED(moire.pd)},
        {NAMED(moire.conf)},
        {NAMED(cvroi.enable)},
        {&t.logLevel, AI_PROPERTY("log.enable")},
        {&t.dump, "vendor.dump.pd.enable"},
        {&t.dump, "vendor.dump.af.assist.ai.enable"}, // the later row wins
    };
    // clang-format on
#undef NAMED
}

} // namespace

void Tuning::load(const PD_AI_TUNING_T& record)
{
    const bool useRecord = zv::intProperty(AI_PROPERTY("param.usetuning"), 1) != 0;
    for (const Setting& setting : settings(*this, record)) {
        if (const auto value = setting.property()) {
            setting.set(*value);
        } else if (useRecord && setting.tuned) {
            setting.set(*setting.tuned);
        }
    }
    medianlen = std::min(medianlen, kHistoryLength);
    adaptlen = std::min(adaptlen, kHistoryLength);
    iir.image = zv::limit(iir.image, 0.0F, kMaxImageWeight);
}

} // namespace ai
