// What the engines need to know about the caller's records: results, keys, orientations, lists.
#pragma once

#include <zorvane/records.h>

#include <array>
#include <cstring>

namespace zv {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;

constexpr int resultOf(bool succeeded)
{
    return succeeded ? kSuccess : kFailure;
}

inline constexpr int kMaxDac = 1023;
inline constexpr int kMaxConfidence = 100;

/// The frame number of a buffer that holds no frame.
inline constexpr uint32_t kNoFrame = ~0U;

/// The planes of an extraction's record, in the order in which the engines cut them: the sparse
/// engine all four, the dual-pixel one the first two.
inline constexpr std::array kPlaneFields{&PD_EXTRACT_DATA_T::pu2PDL, &PD_EXTRACT_DATA_T::pu2PDR,
                                         &PD_EXTRACT_DATA_T::pu2PosL, &PD_EXTRACT_DATA_T::pu2PosR};

/// The keys that the classic engines serve, in the order of preference.
inline constexpr std::array kClassicKeys{eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_DEFAULT,
                                         eAF_ASSIST_TYPE_PD_ALT};

constexpr eAF_ASSIST_TYPE_T algorithmOf(int key)
{
    return static_cast<eAF_ASSIST_TYPE_T>(key & 0xFFF);
}

constexpr eAF_ASSIST_EXPOSURE_T exposureOf(int key)
{
    return static_cast<eAF_ASSIST_EXPOSURE_T>((key >> 12) & 0xF);
}

constexpr eAF_ROI_TYPE_T roiTypeOf(const PD_AREA_T& area)
{
    return static_cast<eAF_ROI_TYPE_T>(area.i4Type);
}

constexpr bool isTouch(int roiType)
{
    return roiType == eAF_ROI_TYPE_TOUCH || roiType == eAF_ROI_TYPE_TOUCH_ALT;
}

constexpr bool mirrors(ePDWIN_ORIENTATION_T orientation)
{
    return (orientation & ePDWIN_ORIENTATION_MIRROR) != 0;
}

constexpr bool flips(ePDWIN_ORIENTATION_T orientation)
{
    return (orientation & ePDWIN_ORIENTATION_FLIP) != 0;
}

/// Where `area` lies once its `width` x `height` image is mirrored and flipped.
constexpr PD_AREA_T reoriented(PD_AREA_T area, ePDWIN_ORIENTATION_T orientation, int width,
                               int height)
{
    if (mirrors(orientation)) {
        area.i4X = width - area.i4X - area.i4W;
    }
    if (flips(orientation)) {
        area.i4Y = height - area.i4Y - area.i4H;
    }
    return area;
}

/// True for a non-empty area that lies wholly inside a `width` x `height` image.
constexpr bool liesInside(const PD_AREA_T& area, int width, int height)
{
    return area.i4X >= 0 && area.i4Y >= 0 && area.i4W >= 1 && area.i4H >= 1 &&
           int64_t{area.i4X} + area.i4W <= width && int64_t{area.i4Y} + area.i4H <= height;
}

/// The same for an area that may be empty.
constexpr bool fitsInside(const PD_AREA_T& area, int width, int height)
{
    return area.i4X >= 0 && area.i4Y >= 0 && area.i4W >= 0 && area.i4H >= 0 &&
           int64_t{area.i4X} + area.i4W <= width && int64_t{area.i4Y} + area.i4H <= height;
}

/// True for a non-empty area that starts inside the raw image and is smaller than it.
constexpr bool startsInside(const PD_AREA_T& area, const PD_CONFIG_T& layout)
{
    return area.i4W >= 1 && area.i4W < layout.i4RawWidth && area.i4H >= 1 &&
           area.i4H < layout.i4RawHeight && area.i4X >= 0 && area.i4X < layout.i4RawWidth &&
           area.i4Y >= 0 && area.i4Y < layout.i4RawHeight;
}

/// The result of a window that was not measured: the lens stays where it is.
constexpr AF_ASSIST_OUTPUT_T neutralOutput(const AF_ASSIST_INPUT_T& in, eAF_ASSIST_TYPE_T producer)
{
    return {in.u4FrameNum, in.i4CurLensPos, 0, 0.0F, 0, 0, producer};
}

constexpr void setCapability(AF_ASSIST_CAPACITY_T& word, AF_ASSIST_CAPACITY_T::Bit bit, bool on)
{
    word.u4Bits = on ? word.u4Bits | bit : word.u4Bits & ~bit;
}

constexpr bool hasCapability(AF_ASSIST_CAPACITY_T word, AF_ASSIST_CAPACITY_T::Bit bit)
{
    return (word.u4Bits & bit) != 0;
}

/// Entry 0 of a caller's list (see PD_LIST_T); null without a list.
template <class Entry>
Entry* listEntries(const void* list)
{
    PD_LIST_T<Entry> head{};
    if (list) {
        std::memcpy(&head, list, sizeof head);
    }
    return head.pEntries;
}

} // namespace zv
