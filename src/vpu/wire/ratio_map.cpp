/*
 * Expands a coarse grid of gain ratios into 16-bit gains, one per sample. The dense variants go
 * through fillMap(), which reads the grid at each map position, while the V2 variants hand the
 * work to NS3A::PdUtils. Grids of 16-bit values first become ratios in ratiosOf(), so both grid
 * types share one path.
 */
#include "vpu/wire/ratio_map.h"

#include "common/numeric.h"
#include "focus/pd_utils.h"

#include <algorithm>
#include <vector>

namespace {

/// Where in its cell a grid value lies.
enum class Node { Centre, FarCorner };

std::vector<float> ratiosOf(const unsigned short* grid, int gx, int gy, int scale)
{
    std::vector<float> ratios(zv::area(gx, gy));
    std::transform(grid, grid + ratios.size(), ratios.begin(), [&](float value) {
        // A zero scale gives ratios of 0 instead of a division by zero; otherwise 512 at scale
        // 1024 becomes 0.5.
        return scale == 0 ? 0.0F : value / static_cast<float>(scale);
    });
    return ratios;
}

/// Writes ratio x scale + rounding, truncated.
void fillMap(zv::Plane<const float> nodes, Node node, int scale, float rounding,
             zv::Plane<unsigned short> map)
{
    // An empty grid leaves the map as it was.
    if (zv::area(nodes.width, nodes.height) == 0) {
        return;
    }
    const focus::RatioField grid{nodes, focus::RatioField::cellSize(map.width, nodes.width),
                                 focus::RatioField::cellSize(map.height, nodes.height)};
    // Coordinates passed to at() count from the first node. With cells 8 wide that node sits at u
    // 4 for Centre and at u 8 for FarCorner, so samples before it get negative coordinates.
    const int originX = node == Node::Centre ? grid.cellWidth / 2 : grid.cellWidth;
    const int originY = node == Node::Centre ? grid.cellHeight / 2 : grid.cellHeight;
    for (int v = 0; v < map.height; ++v) {
        for (int u = 0; u < map.width; ++u) {
            const float ratio = grid.at(u - originX, v - originY);
            map[v][u] = zv::truncate<unsigned short>(ratio * static_cast<float>(scale) + rounding);
        }
    }
}

} // namespace

void GenPDRatioFullMap(int gx, int gy, int scale, unsigned short* grid, int W, int H,
                       unsigned short* out)
{
    const std::vector<float> ratios = ratiosOf(grid, gx, gy, scale);
    // The 0.5 turns truncation into rounding: 1000.6 is stored as 1001 here, but as 1000 from a
    // float grid.
    fillMap({ratios.data(), gx, gy}, Node::FarCorner, scale, 0.5F, {out, W, H});
}

void GenPDRatioFullMap(int gx, int gy, int scale, float* grid, int W, int H, unsigned short* out)
{
    fillMap({grid, gx, gy}, Node::FarCorner, scale, 0.0F, {out, W, H});
}

void GenDualPDRatioFullMap(int gx, int gy, float* grid, int W, int H, unsigned short* out)
{
    fillMap({grid, gx, gy}, Node::Centre, wire::kUnityGain, 0.0F, {out, W, H});
}

void GenPDRatioFullMapV2(int gx, int gy, int scale, unsigned short* grid, int pitchX, int pitchY,
                         int offX, int offY, int densX, int densY, int blocksX, int blocksY,
                         int cropX, int cropY, int fullW, int fullH, unsigned short* pos, int nPos,
                         unsigned short* out)
{
    std::vector<float> ratios = ratiosOf(grid, gx, gy, scale);
    // The same offsets serve for the positions and for the cell size. The gains come out in units
    // of kUnityGain, whatever `scale` is.
    GenPDRatioFullMapV2(gx, gy, scale, ratios.data(), pitchX, pitchY, offX, offY, offX, offY, densX,
                        densY, blocksX, blocksY, cropX, cropY, fullW, fullH, pos, nPos, out);
}

void GenPDRatioFullMapV2(int gx, int gy, int /*scale*/, float* grid, int pitchX, int pitchY,
                         int offX, int offY, int sizeOffX, int sizeOffY, int densX, int densY,
                         int blocksX, int blocksY, int cropX, int cropY, int fullW, int fullH,
                         unsigned short* pos, int nPos, unsigned short* out)
{
    NS3A::PdUtils::GenPDRatioFullMapV2(gx, gy, grid, pitchX, pitchY, offX, offY, sizeOffX, sizeOffY,
                                       densX, densY, blocksX, blocksY, cropX, cropY, fullW, fullH,
                                       pos, nPos, out, wire::kUnityGain);
}
