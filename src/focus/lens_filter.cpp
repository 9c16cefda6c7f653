/*
 * Keeps a map of recent windows and averages each one's lens targets to steady them. follow finds
 * a window's history by its key, lets a face or body window take over one that it overlaps, or
 * starts a new one from the current output and returns null. A history that it returns lacks this
 * frame's target until smooth records it. Both age and follow discard histories that have gone
 * unused.
 */
#include "focus/lens_filter.h"

#include <algorithm>
#include <numeric>

namespace focus {
namespace {

constexpr int kMaxAge = 16;        ///< windows
constexpr uint32_t kMaxIdle = 100; ///< frames
constexpr float kLeastOverlap = 0.4F;

uint32_t keyOf(const PD_AREA_T& window)
{
    const auto field = [](int value, int shift) { return static_cast<uint32_t>(value) << shift; };
    return field(window.i4Y, 20) + field(window.i4X, 12) + field(window.i4W, 8) +
           field(window.i4H, 0);
}

void pushFront(RGNData_T::List& list, int value)
{
    std::shift_right(list.begin(), list.end(), 1);
    list.front() = value;
}

float intersectionOverUnion(const PD_AREA_T& a, const PD_AREA_T& b)
{
    const auto shared = [](int64_t start0, int size0, int64_t start1, int size1) {
        const int64_t length = std::min(start0 + size0, start1 + size1) - std::max(start0, start1);
        // Windows that lie apart give a negative length; without the limit, two negative lengths
        // would multiply to a false overlap.
        return static_cast<float>(std::max<int64_t>(length, 0));
    };
    const auto area = [](const PD_AREA_T& r) { return static_cast<float>(int64_t{r.i4W} * r.i4H); };
    const float both = shared(a.i4X, a.i4W, b.i4X, b.i4W) * shared(a.i4Y, a.i4H, b.i4Y, b.i4H);
    return static_cast<float>(both / std::max<double>(area(a) + area(b) - both, 0.1));
}

int middleThirdMean(const RGNData_T::List& sorted, int size)
{
    // Entries at both ends of the sorted list are left out: size 8 averages entries 2 to 5, and
    // size 3 takes only the middle one.
    const int first = size / 3;
    const int last = (2 * size + 2) / 3;
    const auto sum = std::accumulate(sorted.begin() + first, sorted.begin() + last, int64_t{0});
    return static_cast<int>(sum / std::max(last - first, 1));
}

/// The newest target when none has any confidence.
int confidenceWeightedMean(const RGNData_T& history, int size)
{
    int64_t sum = 0;
    int64_t weight = 0;
    for (int k = 0; k < size; ++k) {
        sum += int64_t{history.target[k]} * history.confidence[k];
        weight += history.confidence[k];
    }
    return weight > 0 ? static_cast<int>(sum / weight) : history.target.front();
}

} // namespace

int RGNData_T::blendedLens(int blendLevel) const
{
    // The weights of levels 1 to 4 add up to 4, 2, 4 and 8, which the shifts divide by.
    switch (blendLevel) {
    case 1:
        return (3 * lens[0] + lens[1]) >> 2;
    case 2:
        return (lens[0] + lens[1]) >> 1;
    case 3:
        return (2 * lens[0] + lens[1] + lens[2]) >> 2;
    case 4:
        return (3 * (lens[0] + lens[1]) + 2 * lens[2]) >> 3;
    default:
        return lens[0];
    }
}

void LensFilter::age()
{
    for (auto entry = m_histories.begin(); entry != m_histories.end(); ++entry) {
        if (++entry->second.age >= kMaxAge) {
            // Erasing invalidates `entry`, so the loop has to end here; later entries keep their
            // age in this call.
            m_histories.erase(entry);
            return;
        }
    }
}

RGNData_T* LensFilter::follow(const AF_ASSIST_INPUT_T& in, const AF_ASSIST_OUTPUT_T& out,
                              const zv::Log& log)
{
    const PD_AREA_T& window = in.sExtract.sPDWin;
    const auto known = m_histories.find(keyOf(window));
    if (RGNData_T* history = known != m_histories.end() ? &known->second : inherit(window, log)) {
        pushFront(history->lens, in.i4CurLensPos);
        history->frame = in.u4FrameNum;
        history->age = 0;
        return history;
    }

    // Idle histories are cleared out only when a new one starts: at frame 150, one last used at
    // frame 49 is dropped and one at 50 stays.
    std::erase_if(m_histories,
                  [&](const auto& entry) { return entry.second.frame + kMaxIdle < in.u4FrameNum; });
    RGNData_T& fresh = m_histories[keyOf(window)];
    // Filling the lists lets blendedLens and the means work on the next frame without meeting
    // unset entries.
    fresh.lens.fill(in.i4CurLensPos);
    fresh.target.fill(out.i4FocusDac);
    fresh.confidence.fill(out.i4Confidence);
    fresh.window = window;
    fresh.frame = in.u4FrameNum;
    return nullptr;
}

RGNData_T* LensFilter::inherit(const PD_AREA_T& window, const zv::Log& log)
{
    if (window.i4Type != eAF_ROI_TYPE_FACE && window.i4Type != eAF_ROI_TYPE_BODY) {
        return nullptr;
    }
    auto closest = m_histories.end();
    float overlap = kLeastOverlap;
    for (auto entry = m_histories.begin(); entry != m_histories.end(); ++entry) {
        const PD_AREA_T& old = entry->second.window;
        const float iou = old.i4Type == window.i4Type ? intersectionOverUnion(window, old) : 0;
        // An overlap of exactly 0.4 is not enough, and of equal overlaps the first one found wins.
        if (iou > overlap) {
            overlap = iou;
            closest = entry;
        }
    }
    if (closest == m_histories.end()) {
        return nullptr;
    }
    LOGV_AT(2, log, window.i4Type == eAF_ROI_TYPE_FACE ? "[IOU] face %f\n" : "[IOU] body %f\n",
            overlap);
    // Extracting the node changes its key without copying the lists. follow has already failed to
    // find the new key, so the insert cannot meet a duplicate.
    auto moved = m_histories.extract(closest);
    moved.key() = keyOf(window);
    moved.mapped().window = window;
    return &m_histories.insert(std::move(moved)).position->second;
}

void LensFilter::record(RGNData_T& history, const AF_ASSIST_OUTPUT_T& out)
{
    // smooth calls this before it replaces the target, so its means do not feed into later ones.
    pushFront(history.target, out.i4FocusDac);
    pushFront(history.confidence, out.i4Confidence);
}

int LensFilter::mean(const RGNData_T& history, const RGNData_T::List& sorted,
                     const TemporalTuning& tuning, const zv::Log& log) const
{
    // The weighted mean reads the history itself, because sorting the targets parts them from
    // their confidences.
    const int result = tuning.TempFilt2Typ == TemporalTuning::kConfidenceWeighted
                           ? confidenceWeightedMean(history, tuning.TempFilt2Sz)
                           : middleThirdMean(sorted, tuning.TempFilt2Sz);
    const auto& t = history.target;
    LOGV_AT(2, log, "[FIR2] out %d in %d %d %d %d %d %d %d %d size %d\n", result, t[0], t[1], t[2],
            t[3], t[4], t[5], t[6], t[7], static_cast<int>(m_histories.size()));
    return result;
}

} // namespace focus
