// What the processor must know of a sparse layout: its buffers, its pattern and its gains.
#include "vpu/vpu_af_assist.h"

#include "common/trace.h"
#include "focus/gain.h"
#include "sparse/axis.h"
#include "vpu/wire/log.h"
#include "vpu/wire/positions.h"
#include "vpu/wire/ratio_map.h"

#include <algorithm>
#include <bit>

namespace NS3A {
namespace {

using sparse::Axis;
using wire::kLog;

constexpr char kOperation[] = "setPDBlockInfo";

constexpr int kValuesPerPosition = 2;
constexpr int kTableBlockPixels = 32;

static_assert(focus::kSparseGainBits == wire::kGainBits, "the processor takes the CPU's gain map");

bool liesBeforeOffset(const PD_CONFIG_T& layout, int pair)
{
    const int32_t* left = layout.i4PosL[pair];
    const int32_t* right = layout.i4PosR[pair];
    if (std::min(left[0], right[0]) >= layout.i4OffsetX &&
        std::min(left[1], right[1]) >= layout.i4OffsetY) {
        return false;
    }
    LOGE_IN(kLog, "checkVPUCompatibility",
            "Pair position does not support negative offset (L %d,%d R %d,%d)", left[0], left[1],
            right[0], right[1]);
    return true;
}

/// True when all pixels of both sides are 8 apart, or all 16.
bool isEvenlySpaced(const PD_CONFIG_T& layout, int columns)
{
    std::optional<int> reference;
    for (int pair = 0; pair < layout.i4PairNum; ++pair) {
        // A row's first pixel follows its last one in the block before.
        const bool wraps = pair % columns == 0;
        const int before = wraps ? pair + columns - 1 : pair - 1;
        const auto stepIn = [&](const auto& list) {
            return zv::saturate(int64_t{list[pair][0]} - list[before][0] +
                                (wraps ? layout.i4PitchX : 0));
        };
        const auto& left = layout.i4PosL;
        const auto& right = layout.i4PosR;
        const int step = stepIn(left);
        reference = reference.value_or(step);
        if (step != *reference || step != stepIn(right) || (step != 8 && step != 16)) {
            LOGD(kLog,
                 "The current PD sensor(PDPxPos) is not supported by fast upsampling mode. (%d,%d) "
                 "diff:L %d R %d pre %d (L %d,%d;%d,%d R %d,%d;%d,%d)\n",
                 pair % columns, pair / columns, step, stepIn(right), *reference, left[pair][0],
                 left[pair][1], left[before][0], left[before][1], right[pair][0], right[pair][1],
                 right[before][0], right[before][1]);
            return false;
        }
    }
    return true;
}

} // namespace

int VPUAfAssist::setPDBlockInfo(PD_CONFIG_T& config, AF_ASSIST_CAPACITY_T* capacity)
{
    const zv::TraceSection trace(kOperation);
    const int result = AfAssist::setPDBlockInfo(config, capacity);
    isVPUEnable = wantsOffload() && configureProcessor(result == zv::kSuccess);
    return announceOffload(result, capacity);
}

/// False when the processor is unfit. A layout that the CPU engine has refused says nothing of
/// that.
bool VPUAfAssist::configureProcessor(bool layoutIsAccepted)
{
    if (m_layout.i4PairNum == 0) {
        LOGE_IN(kLog, kOperation, "[Failback CPU] The length of PD Pos list is ZERO!!");
        return false;
    }
    if (!layoutIsAccepted) {
        return true;
    }
    const int width = Axis::x(m_layout).planeSamples();
    const int height = 2 * Axis::y(m_layout).planeSamples();
    LOGD(kLog, "[setPDBlockInfo] raw size %d %d old(%d,%d) i4PairNum %d searchRange %d\n", width,
         height, i4VPURawW, i4VPURawH, m_layout.i4PairNum, wire::kMaxDisparities);
    i4VPURawW = width;
    i4VPURawH = height;
    if (!shareSlots()) {
        return false;
    }

    const std::lock_guard lock(m_FrameMutex);
    restartProcessor();
    if (!m_pBufGain) {
        LOGE_IN(kLog, kOperation, "[Failback CPU] Gain buffer's pointer is null");
        return false;
    }
    if (!listPositions() || !chooseUpsampling()) {
        return false;
    }
    condensePositions();
    return true;
}

/// Makes the buffers, with the CPU engine's two slots as the processor's raw buffers.
bool VPUAfAssist::shareSlots()
{
    const zv::TraceSection trace("InitION");
    preprocExtract(nullptr, eAF_ASSIST_TYPE_PD, nullptr);

    const std::lock_guard stagingLock(m_mutex);
    const std::lock_guard frameLock(m_FrameMutex);
    const int rows = i4VPURawH / 2;
    if (!initPDInfo(i4VPURawW, rows, i4VPURawW, rows, 1, 1, PD_RAW_FMT_SPARSE, -1, -1)) {
        LOGE_IN(kLog, kOperation, "[Failback CPU] PD info is not supported. (w:%d,h:%d,fmt:%d)",
                i4VPURawW, rows, PD_RAW_FMT_SPARSE);
        return false;
    }
    auto& [filling, handled] = m_staging.slots;
    if (!initION(kOffloadFamily.tag, filling.buffer, handled.buffer, true)) {
        LOGE_IN(kLog, kOperation, "[Failback CPU] Fail to init ion");
        return false;
    }
    filling = {.buffer = m_vBufPDRaw.front()};
    handled = {.buffer = m_vBufPDRaw2.front()};
    return true;
}

/// In the order of the block's cells. As on the CPU, a right pixel counts in its partner's column.
bool VPUAfAssist::listPositions()
{
    const int pairs = m_layout.i4PairNum;
    pPDPos.clear();
    for (const auto* rows : {m_layout.i4PosL, m_layout.i4PosR}) {
        for (int pair = 0; pair < pairs; ++pair) {
            pPDPos.push_back(static_cast<int16_t>(m_layout.i4PosL[pair][0]));
            pPDPos.push_back(static_cast<int16_t>(rows[pair][1]));
        }
    }
    const Axis x = Axis::x(m_layout);
    const Axis y = Axis::y(m_layout);
    if (!CheckPDPos(pPDPos.data(), &pPDPos[pPDPos.size() / 2], x.samples(), y.samples(), x.offset,
                    y.offset, x.density, y.density, pairs)) {
        LOGE_IN(kLog, kOperation, "[Failback CPU] PD info is not supported. (CheckPDPos)");
        return false;
    }
    return true;
}

bool VPUAfAssist::chooseUpsampling()
{
    const Axis x = Axis::x(m_layout);
    const Axis y = Axis::y(m_layout);
    int16_t* left = pPDPos.data();
    int16_t* right = left + pPDPos.size() / 2;
    const int support = CheckPDFixUpsampleSupport(left, right, x.samples(), y.samples(), x.offset,
                                                  y.offset, x.pitch, m_layout.i4PairNum);
    releaseResizer();
    if (support < 1 && !isUpsample1DEnable) {
        if (support < 0) {
            LOGE_IN(kLog, kOperation,
                    "[Failback CPU] PD info is not supported. (CheckPDFixUpsampleSupport %d)",
                    support);
        }
        return support == 0;
    }
    if (!CreateUpsample1D(nullptr, &vUpsample1D, x.pitch, x.samples(), y.samples(),
                          kValuesPerPosition, left, right, kTableBlockPixels)) {
        releaseResizer();
        LOGE_IN(kLog, kOperation, "[Failback CPU] PD info is not supported. (CreateUpsample1D)");
        return false;
    }
    LOGD(kLog, "Upsample1D size:%zu offset:%d", vUpsample1D.size(), i4Upsample1DOffset);
    return true;
}

/// Counts the positions from the block's corner, and drops the rows that only repeat earlier ones.
void VPUAfAssist::condensePositions()
{
    const Axis x = Axis::x(m_layout);
    const Axis y = Axis::y(m_layout);
    for (size_t i = 0; i < pPDPos.size(); i += kValuesPerPosition) {
        const int column = pPDPos[i];
        const int row = pPDPos[i + 1];
        pPDPos[i] = static_cast<int16_t>(column - x.offset);
        pPDPos[i + 1] = static_cast<int16_t>(row - y.offset);
        LOGV_AT(2, vpuLog(), "[init] PD Pos %zu %3d %3d => %3d %3d offset %d %d",
                i / kValuesPerPosition, column, row, pPDPos[i], pPDPos[i + 1], x.offset, y.offset);
    }

    auto* list = reinterpret_cast<uint16_t*>(pPDPos.data());
    i4PitchBinShift = isPitchBinningEnable
                          ? std::max(CheckRepeatedPitchPosY(list, x.samples(), y.samples()), 0)
                          : 0;
    const ptrdiff_t side = std::ssize(pPDPos) / 2;
    const ptrdiff_t kept = side >> i4PitchBinShift;
    pPDPos.erase(pPDPos.begin() + kept, pPDPos.begin() + side);
    pPDPos.resize(2 * kept);
}

bool VPUAfAssist::checkVPUCompatibility()
{
    const int pairs = m_layout.i4PairNum;
    const int columns = Axis::x(m_layout).samples();
    const int rows = Axis::y(m_layout).samples();
    const int64_t cells = int64_t{columns} * rows;
    if (pairs != cells || columns < 1 || pairs < 1 || pairs > PD_MAX_PAIR_NUM) {
        LOGE(kLog, "Pair size(%d) does not match the BlkInfo(%d,%dx%d)", pairs, zv::saturate(cells),
             columns, rows);
        return false;
    }
    for (int pair = 0; pair < pairs; ++pair) {
        if (liesBeforeOffset(m_layout, pair)) {
            return false;
        }
    }
    if (isEvenlySpaced(m_layout, columns) && !isUpsample1DEnable) {
        return true;
    }

    using Coordinates = std::array<int, kValuesPerPosition * PD_MAX_PAIR_NUM>;
    auto left = std::bit_cast<Coordinates>(m_layout.i4PosL);
    auto right = std::bit_cast<Coordinates>(m_layout.i4PosR);
    if (!CreateUpsample1D(&i4Upsample1DOffset, &vUpsample1D, m_layout.i4PitchX, columns, rows,
                          kValuesPerPosition, left.data(), right.data(), kTableBlockPixels)) {
        LOGE(kLog, "CreateUpsample1D failed");
        releaseResizer();
        return false;
    }
    LOGD(kLog, "Upsample1D size:%zu offset:%d", vUpsample1D.size(), i4Upsample1DOffset);
    return true;
}

void VPUAfAssist::releaseResizer()
{
    ReleaseUpsample1D(&vUpsample1D);
    i4Upsample1DOffset = 0;
}

int VPUAfAssist::CheckAndGenPDRatioFullMap()
{
    if (isPDRatioMapReady || !m_pBufGain || !offloads()) {
        return 0;
    }
    isPDRatioMapReady = true;
    const std::span map(m_pBufGain->as<uint16_t>(), m_pBufGain->w);
    if (requireGainGrid()) {
        // The CPU engine's own map, so that both roads see the same samples.
        AfAssist::CheckAndGenPDRatioFullMap();
        std::copy_n(m_pattern.PDRatioFullMap.get(), map.size(), map.data());
        if (!m_flow.isEnableFastPDRatio) {
            m_pattern.PDRatioFullMap.reset(); // its presence would switch that shortcut on
        }
        if (vpuUnit().dumps()) {
            dumpGainMap(map);
        }
    } else {
        std::ranges::fill(map, wire::kUnityGain);
    }
    m_pBufGain->flush(0);
    return 1;
}

/// As the calibration saw it.
void VPUAfAssist::dumpGainMap(std::span<const uint16_t> map)
{
    const bool mirror = zv::mirrors(m_orientation);
    const bool flip = zv::flips(m_orientation);
    std::vector<uint16_t> calibrated(map.begin(), map.end());
    RotateData(mirror, flip, calibrated.data(), i4VPURawW, i4VPURawH / 2);
    vpuUnit().dump(zv::format("/data/vendor/pd/pd_gain_%06d_x%d_y%d_w%d_h%d_u16.raw", i4VPUDumpIdx,
                              Axis::x(m_layout).reversedIf(mirror).offset,
                              Axis::y(m_layout).reversedIf(flip).offset, i4VPURawW, i4VPURawH / 2),
                   calibrated.data(), map.size_bytes());
}

void VPUAfAssist::rotatePDWin(PD_AREA_T& area)
{
    area = zv::reoriented(area, vpuOrientation(), m_layout.i4RawWidth, m_layout.i4RawHeight);
}

} // namespace NS3A
