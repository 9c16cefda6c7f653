// The classic results of a fixed set of frames, bit for bit. Every architecture, compiler and
// optimisation must give the table in recorded_results.txt.
//
// After a change that is meant to alter results, write the table anew and review its difference:
//
//     ZORVANE_RECORD=1 build/release/bin/system_test --gtest_filter='Recorded*'
#include "host/camera/camera.h"
#include "host/vpu/faults.h"
#include "tests/support/host_test.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <sstream>

namespace {

using host::Camera;
using host::DualMode;
using host::DualSource;
using host::SparseMode;

// The default lens path of 310, 533 and 702 lies on both sides of this position: 210 below it, 13
// above it and 182 above it.
constexpr int kSubjectDac = 520;
constexpr int kWallDac = 380;

// The members with defaults come last, so an entry in the list may stop after its mode. `arrange`
// is then a no-op, and the take keeps the wall and the two windows that record() sets up.
struct Take {
    std::string name;
    host::SensorMode mode;
    std::function<void(Camera&)> arrange = [](Camera&) {};
    std::vector<int> lensPath{310, 533, 702};
};

// Works on its own copy, so one base mode can serve many takes. It returns the concrete type, not
// the variant, which is why a result such as `twoDirections` can be passed through it again.
template <class Mode, class Change>
Mode with(Mode mode, Change change)
{
    change(mode);
    return mode;
}

// Puts a single window in place of the default pair, so that `windows[0]` carries the type by
// which record() chooses between the single and the map form.
void lookAtTwoDepths(Camera& camera, eAF_ROI_TYPE_T type)
{
    camera.scene = host::twoDepths(kWallDac, kSubjectDac, {0.2F, 0.3F, 0.55F, 0.8F});
    camera.windows = {camera.sensor().window(host::centre(0.8F), type)};
}

/// What both families are shown.
std::vector<Take> commonTakes(const std::string& family, const host::SensorMode& mode)
{
    // The plain function pointer restricts the arrangements below to lambdas without captures. The
    // reference to `mode` is used only while the list is being built, and each take holds its own
    // copy.
    const auto take = [&](const char* name, void (*arrange)(Camera&)) {
        return Take{family + " " + name, mode, arrange};
    };
    return {
        take("plain", [](Camera&) {}),
        take("touch", [](Camera& c) { lookAtTwoDepths(c, eAF_ROI_TYPE_TOUCH); }),
        take("multi-depth", [](Camera& c) { lookAtTwoDepths(c, eAF_ROI_TYPE_MULTI_DEPTH); }),
        take("legacy", [](Camera& c) { c.tuning.i4KenrCfg = host::kLegacyPath; }),
        take("clipped",
             [](Camera& c) {
                 // Builds on the wall that record() has already placed. The second window has the
                 // very region of the highlight, while the first is larger around the same centre.
                 c.scene = host::withHighlight(c.scene, host::centre(0.1F));
                 c.windows = {c.sensor().window(host::centre(0.5F)),
                              c.sensor().window(host::centre(0.1F))};
             }),
        take("dim and filtered",
             [](Camera& c) {
                 // Relies on the defaults of record(): the wall supplies `surfaces[0]`, and the
                 // grid of two by one supplies `windows[1]`. The ISO of 2000 lies above the coring
                 // setting of 1600.
                 c.iso = 2000;
                 c.scene.noise = 12;
                 c.scene.surfaces[0].contrast = 110;
                 c.tuning.i4GradCoringISO = 1600;
                 c.tuning.i4TempFilt2En = 1;
                 c.windows[1].i4Type = eAF_ROI_TYPE_FACE;
             }),
        take("coarse rows", [](Camera& c) { c.tuning.i4KenrCfg = 402, c.tuning.i4DSREn = 1; }),
    };
}

// The order here is the order of the table, which is compared by position, so a take put in the
// middle shifts all that follow. There are 11 special takes and 3 times 7 common ones; two have
// one lens position and 30 have three, which makes 92 frames on each road and 184 in the table.
std::vector<Take> takes()
{
    const auto turned = [](auto& m) {
        m.orientation = ePDWIN_ORIENTATION_BOTH;
        m.crop = PD_AREA_T{64, 48, 1120, 832, 0};
    };
    const auto everyWindow = [](Camera& c) { c.windows = c.sensor().windowGrid(); };
    const SparseMode sparse = host::smallSparse();
    const DualMode dual = host::smallDual();
    const DualMode twoDirections = with(dual, [](auto& m) { m.directions = 2; });

    std::vector<Take> all{
        {"sparse reference", SparseMode{}, everyWindow, {410}},
        {"sparse turned", with(sparse, turned)},
        {"sparse staggered",
         with(sparse, [](auto& m) { m.pattern = host::SparsePattern::Staggered; })},
        {"sparse uneven", with(sparse, [](auto& m) { m.pattern = host::SparsePattern::Uneven; })},
        {"sparse packed raw",
         with(sparse, [](auto& m) { m.source = host::SparseSource::PackedRaw; })},
        {"dual reference", DualMode{}, everyWindow, {410}},
        {"dual turned", with(twoDirections, turned)},
        {"dual fine samples", with(dual, [](auto& m) { m.pdBinning = 4; })},
        {"dual planes", with(twoDirections, [](auto& m) { m.source = DualSource::Planes16; })},
        {"dual host buffer", with(dual, [](auto& m) { m.source = DualSource::HostBuffer; })},
        {"dual two exposures",
         with(twoDirections, [](auto& m) { m.exposures = 2, m.shared = true; }),
         [](Camera& c) { c.scene = host::withHighlight(c.scene, host::centre(0.6F)); }},
    };
    for (const auto& family : {commonTakes("sparse", sparse), commonTakes("dual", dual),
                               commonTakes("two directions", twoDirections)}) {
        all.insert(all.end(), family.begin(), family.end());
    }
    return all;
}

/// FNV-1a. It tells a change of the simulated camera from a change of the library.
uint32_t fingerprint(const host::Frame& frame)
{
    uint32_t hash = 2166136261U;
    // The hash runs on from one buffer to the next, so the order of raw, PD and channels is part
    // of the value. An empty buffer leaves it unchanged, and the product wraps modulo 2^32 on
    // every platform.
    const auto add = [&](const host::Buffer& buffer) {
        for (const uint8_t byte : std::span(buffer.data(), buffer.size())) {
            hash = (hash ^ byte) * 16777619U;
        }
    };
    add(frame.raw);
    add(frame.pd);
    std::ranges::for_each(frame.channels, add);
    return hash;
}

// Each line starts with spaces because framesOf() takes a line without one for the heading of the
// next frame.
void print(std::ostream& out, const host::Results& results)
{
    // Nine digits tell any two floats apart.
    out << std::setprecision(std::numeric_limits<float>::max_digits10);
    for (const AF_ASSIST_OUTPUT_T& window : results.outputs.at(eAF_ASSIST_TYPE_PD)) {
        out << "    target " << window.i4FocusDac << " confidence " << window.i4Confidence << " pd "
            << window.f4Pd << " saturated " << window.i4SatPercent << " peaks " << window.i4PeakCnt
            << '\n';
    }
    // A report without columns prints nothing, so the mere presence of this line is compared too.
    if (const AF_ASSIST_MD_OUTPUT_T& md = results.multiDepth; md.i4NumX != 0) {
        out << "    layered " << md.i4IsMultiDepth << " likeness " << md.i4Corr << " box "
            << md.i4BoxLeft << ' ' << md.i4BoxTop << ' ' << md.i4BoxRight << ' ' << md.i4BoxBottom
            << " near " << testing::PrintToString(md.u4NearMap) << '\n';
    }
}

// Appends one take on one road to the table. A failed configure() leaves only this function, not
// the test; the take's frames are then absent, and the count of frames no longer matches.
void record(std::ostream& out, const Take& take, bool offloaded)
{
    // Set before the engine is created, and to either value explicitly, since the property would
    // otherwise keep what the previous call gave it.
    host::setProperty("vendor.debug.pd.vpu.enable", offloaded ? "1" : "0");
    const bool isSparse = std::holds_alternative<SparseMode>(take.mode);
    Camera camera(*NS3A::IAfAssist::createInstance(eSensorDev_Sub,
                                                   isSparse ? ePD_SENSOR_SPARSE : ePD_SENSOR_DUAL),
                  take.mode);
    // These defaults must come before `arrange`, which replaces them or builds on them, and
    // configure() must come after it to see the altered tuning and windows.
    camera.scene = host::wall(kSubjectDac);
    camera.windows = camera.sensor().windowGrid(2, 1);
    take.arrange(camera);
    ASSERT_EQ(camera.configure(), 0) << take.name;

    // On the CPU, only the single form reports multi-depth.
    const bool single = !offloaded && camera.windows[0].i4Type == eAF_ROI_TYPE_MULTI_DEPTH;
    // One camera runs the whole path without a new configure(), so the order of the lens positions
    // matters wherever an engine carries something over from the frame before.
    for (const int lens : take.lensPath) {
        camera.lens = lens;
        const host::Frame& frame = camera.capture();
        // The counter runs on through the test, so only the difference belongs to this frame. With
        // it in the heading, a frame that moves from the processor to the CPU changes the table
        // even if its results stay equal.
        const int runsBefore = host::callCount(host::vpu::kRunReq);
        const host::Results results =
            camera.run(frame, host::Form::Map, single ? host::Form::Single : host::Form::Map);
        EXPECT_EQ(results.status, 0) << take.name;
        out << take.name << (offloaded ? ", offloaded" : ", CPU") << ", lens " << lens << ": frame "
            << fingerprint(frame) << ", processor runs "
            << host::callCount(host::vpu::kRunReq) - runsBefore << '\n';
        print(out, results);
    }
}

/// A frame's heading with the lines below it.
std::vector<std::string> framesOf(std::istream& table)
{
    std::vector<std::string> frames;
    for (std::string line; std::getline(table, line);) {
        // The check for an empty list keeps back() valid when the first line is indented. A file
        // that cannot be opened gives no frames at all, which the comparison of sizes reports.
        if (frames.empty() || !line.starts_with(' ')) {
            frames.emplace_back();
        }
        frames.back() += line + '\n';
    }
    return frames;
}

using RecordedFrames = HostTest;

TEST_F(RecordedFrames, GiveTheRecordedResults)
{
    std::stringstream table;
    for (const Take& take : takes()) {
        record(table, take, false);
        record(table, take, true);
    }
    // Any value of the variable will do, even an empty one. The temporary stream closes at the end
    // of the statement, so the file is complete when it is read below, and a recording run
    // compares the table with itself.
    if (std::getenv("ZORVANE_RECORD")) {
        std::ofstream(RECORDED_RESULTS) << table.str();
    }

    std::ifstream file(RECORDED_RESULTS);
    const std::vector<std::string> recorded = framesOf(file);
    const std::vector<std::string> computed = framesOf(table);
    // Must stop the test on a difference, as the loop indexes both lists by the same position.
    ASSERT_EQ(computed.size(), recorded.size()) << RECORDED_RESULTS;
    for (size_t i = 0; i < computed.size(); ++i) {
        EXPECT_TRUE(computed[i] == recorded[i])
            << "recorded: " << recorded[i] << "computed: " << computed[i];
    }
}

} // namespace
