/*
 * Writes model tensors and PD planes to raw files for debugging. Each dump puts the frame number
 * and the sizes into the file name, hands the bytes to one shared helper, and logs the path with
 * the file pointer. The source and prepared-input dumps run whenever they are called. The
 * inference dumps first pass a gate whose state is shared by all engines and guarded by a mutex.
 */
#include "ai/dumps.h"

#include "ai/sections.h"
#include "common/files.h"
#include "common/instances.h"
#include "common/plane.h"
#include "common/properties.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace ai {
namespace {

constexpr zv::Log kLog{kBaseTag};
// Counts the 16 characters of the folder as well, so 75 are left for the name. A longer name loses
// its end, where the region and the suffix stand.
constexpr size_t kMaxInferencePath = 91;

/// Returns the file, still open, for the log line; empty when it could not be opened.
zv::File write(const std::string& path, const void* data, size_t bytes)
{
    zv::File file = zv::openFile(path, "wb");
    if (file) {
        std::fwrite(data, 1, bytes, file.get());
    }
    return file;
}

/// Shared by all engines.
class DumpPause {
public:
    /// Nothing while paused; else how many more frames a step lets through.
    std::optional<int> admit()
    {
        // Read anew on every call, so the pause can be changed while the program runs. An absent
        // property reads as -1, which does not pause.
        const int pause = zv::intProperty(AI_PROPERTY("dump.pause"), -1);
        const std::lock_guard lock(m_mutex);
        if (pause != 0) {
            m_remembered = pause;
        } else if (m_remembered > 0) {
            // Loads the step only once, on the first call that sees 0 after a positive value. With
            // 3 and then 0, the calls return 2, 1 and 0, and the next one returns nothing.
            m_framesLeft = std::exchange(m_remembered, 0);
        }
        if (pause > 0 || (pause == 0 && m_framesLeft == 0)) {
            return {};
        }
        // The clamp serves the unpaused case, where the count may already be 0 and the call must
        // still return a value.
        m_framesLeft = std::max(m_framesLeft - 1, 0);
        return m_framesLeft;
    }

private:
    std::mutex m_mutex;
    int m_remembered = -1;
    int m_framesLeft = 0;
};

void dumpTensor(std::string name, const NS3A::ImgBuf& tensor, int framesLeft)
{
    // The prefix and the model's name come from outside, and must not lead out of the folder.
    std::ranges::replace(name, '/', '_');
    const std::string path = ("/data/vendor/pd/" + name).substr(0, kMaxInferencePath);
    const zv::File file = write(path, tensor.va, tensor.size);
    LOGD(kLog, "DUMP:%d buffer:%s fp:%p", framesLeft, path.c_str(), static_cast<void*>(file.get()));
}

} // namespace

void dumpSource(int frame, bool topBottom, const uint16_t* planes, const Geometry& geometry)
{
    const std::string path =
        zv::format("/data/vendor/pdo/%06d_src_pd_raw_w_%d_h_%d_c_%d_dir_%d_u16.raw", frame,
                   geometry.pdSrcW, geometry.pdSrcH, topBottom, 1);
    // The area covers both planes, so a single write starting at the first plane stores the second
    // one too.
    const zv::File file =
        write(path, planes, zv::area(geometry.pdSrcW, geometry.pdSrcH) * sizeof *planes);
    LOGD(kLog, "DUMP_%s:%s fp:%p", topBottom ? "TB" : "LR", path.c_str(),
         static_cast<void*>(file.get()));
}

void dumpPreparedInput(int frame, Region region, const NS3A::ImgBuf& input)
{
    const std::string path =
        zv::format("/data/vendor/pdo/%06d_%s_mSrcBuf_w%zu_h%zu_c%zu_sx%f_sy%f.raw", frame,
                   kRegionNames[region], input.w, input.h, input.chPerPixel, input.userData.mScaleX,
                   input.userData.mScaleY);
    if (const zv::File file = write(path, input.va, input.size)) {
        LOGD(kLog, "DUMP:%s fp:%p", path.c_str(), static_cast<void*>(file.get()));
    }
}

void dumpInference(const Batch& batch, const Readings& readings)
{
    static zv::NeverDestroyed<DumpPause> pause;
    // Asked once per batch and not per region, so all regions of a frame use up one step together.
    const std::optional<int> framesLeft = pause->admit();
    if (!framesLeft) {
        return;
    }

    const std::string prefix = zv::textProperty("vendor.dump.pd.prefix").value_or("pd_raw");
    for (const Region region : kRegions) {
        const NS3A::AIInferenceResource* resource = readings.source(region);
        if (!resource) {
            continue;
        }
        const char* model = resource->pRuntime->info.name;
        const NS3A::ImgBuf& in = resource->mIOBufs[region].mInBuf;
        const NS3A::ImgBuf& out = resource->mIOBufs[region].mOutBuf;
        dumpTensor(zv::format("%s_%06d_1_dl_i_w%zu_h%zu_c%zu_%s_sx%f_sy%f_%s.raw", prefix.c_str(),
                              batch.frame, in.w, in.h, in.chPerPixel, model, in.userData.mScaleX,
                              in.userData.mScaleY, kRegionNames[region]),
                   in, *framesLeft);
        dumpTensor(zv::format("%s_%06d_1_dl_o_w%zu_h%zu_c%zu_%s_%s.raw", prefix.c_str(),
                              batch.frame, out.w, out.h, out.chPerPixel, model,
                              kRegionNames[region]),
                   out, *framesLeft);
    }
}

} // namespace ai
