#include "ai/readings.h"

#include "ai/sections.h"
#include "common/numeric.h"
#include "common/records.h"

#include <climits>
#include <tuple>

namespace ai {
namespace {

/// Start and length in a map of `mapSize` pixels, of a run that begins `offset` raw pixels into the
/// map. What begins outside, or is too long, reaches to the map's last pixel.
std::pair<int, int> placeRun(int offset, int length, float scale, int mapSize)
{
    const int begin = offset < 0 ? INT_MAX : zv::truncate(static_cast<float>(offset) / scale);
    const int end = zv::truncate(static_cast<float>(length) / scale + static_cast<float>(begin));
    const int start = begin < mapSize ? begin : 0;
    return {start, end >= start && end - start < mapSize ? end - start : mapSize - 1 - start};
}

} // namespace

MapPlace placeInMap(const PD_AREA_T& window, const NS3A::AIModelIOBuf& slot,
                    const Geometry& geometry)
{
    const NS3A::ImgBuf& input = slot.mInBuf;
    const NS3A::ImgBuf& map = slot.mOutBuf;
    const NS3A::ImgBuf::UserData& grab = input.userData;
    const auto scale = [](float samplesPerPixel, int binning, size_t inputSize, size_t mapSize) {
        return samplesPerPixel * static_cast<float>(binning) *
               (static_cast<float>(inputSize) / static_cast<float>(mapSize));
    };

    MapPlace place{{},
                   scale(grab.mScaleX, geometry.binX, input.w, map.w),
                   scale(grab.mScaleY, geometry.rawRowsPerRow(), input.h, map.h)};
    std::tie(place.rect.x, place.rect.w) =
        placeRun(window.i4X - geometry.offX - geometry.binX * grab.mGrabX, window.i4W, place.scaleX,
                 static_cast<int>(map.w));
    std::tie(place.rect.y, place.rect.h) =
        placeRun(window.i4Y - geometry.offY - geometry.rawRowsPerRow() * grab.mGrabY, window.i4H,
                 place.scaleY, static_cast<int>(map.h));
    return place;
}

Readings::Readings(const Batch& batch, Resources& resources)
    : m_batch(batch), m_full(batch.windows.size()), m_own(batch.windows.size())
{
    const zv::TraceSection trace("prepare_cluster");
    for (size_t i = 0; i < batch.windows.size(); ++i) {
        const PD_AREA_T& window = batch.windows[i];
        if (window.i4W <= 0 || window.i4H <= 0) {
            continue; // refused: it is measured nowhere
        }
        place(i, kFull, &batch.full);

        const std::optional<Region> region = regionOf(window.i4Type);
        if (region == kDetail) {
            place(i, kDetail, &batch.detail);
        } else if (region) {
            m_hasSubject = true;
            place(i, *region, resourceFor(resources, batch.geometry.modelWidthFor(window.i4W)));
        }
    }
}

void Readings::place(size_t window, Region region, const NS3A::AIInferenceResource* resource)
{
    Map& map = m_maps[region];
    if (!resource || !resource->mIOBufs[region].bReady) {
        map = {};
        return;
    }
    const PD_AREA_T& area = m_batch.windows[window];
    const auto [x, y, w, h] = placeInMap(area, resource->mIOBufs[region], m_batch.geometry).rect;
    map.resource = resource;
    map.rois.push_back({x, y, w, h, area.i4Type, static_cast<int32_t>(window), true});
}

void Readings::cluster(std::array<bool, kRegionCount>& twoDepth)
{
    const zv::TraceSection trace("run_cluster");
    for (const Region region : kRegions) {
        if (source(region)) {
            clusterRegion(region, twoDepth[region]);
        }
    }
    LOGV_AT(1, m_batch.log, "#(%d) %s", m_batch.frame, listing().c_str());
}

void Readings::clusterRegion(Region region, bool& twoDepth)
{
    const Tuning& tuning = m_batch.tuning;
    const Map& map = m_maps[region];
    const NS3A::AIModelIOBuf& slot = map.resource->mIOBufs[region];
    const AI_MODEL_INFO_t& info = map.resource->pRuntime->info;
    const bool split =
        tuning.twocluster != 0 && (region == kTouch || (region == kDetail && !m_hasSubject));

    std::vector<AIAFUtils::ClusterRoiOutput_T> results(map.rois.size());
    withFloatingSamples(slot.mOutBuf, info.eBufType, [&](const auto* samples) {
        float unionVal = 0;
        float unionSum = 0;
        float unionWeight = 0;
        int roiPixels = 0;
        AIAFUtils::PdClusterFP(results, twoDepth, unionVal, unionSum, unionWeight, roiPixels,
                               map.rois, samples, static_cast<int>(slot.mOutBuf.chPerPixel),
                               static_cast<int>(slot.mOutBuf.h), static_cast<int>(slot.mOutBuf.w),
                               nullptr, info.scale, static_cast<float>(info.offset),
                               m_batch.pixelFactor(slot), zv::mirrors(m_batch.geometry.readout()),
                               split, true, tuning.conf3weight, tuning.clusterinthd,
                               tuning.clusteroutthd, tuning.clusterdiffthd, tuning.clustermaxthd);
    });

    auto& byWindow = region == kFull ? m_full : m_own;
    for (size_t i = 0; i < results.size(); ++i) {
        byWindow[map.rois[i].idx] = results[i];
    }
}

std::string Readings::listing() const
{
    std::string text =
        zv::format("Roi output : size(%zu), "
                   "(idx/type/fullval/fullconf/detailval/detailconf/isFore/forepixel/pixel):",
                   m_own.size());
    for (size_t i = 0; i < m_own.size(); ++i) {
        const AIAFUtils::ClusterRoiOutput_T& own = m_own[i];
        text += zv::format("(%zu/%d/%.3f/%.3f/%.3f/%.3f/%d/%d/%d) ", i, m_batch.windows[i].i4Type,
                           m_full[i].val, m_full[i].conf, own.val, own.conf, own.isFore,
                           own.forePixel, own.pixel);
    }
    return text;
}

} // namespace ai
