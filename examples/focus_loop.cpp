// Brings a defocused lens into focus, frame by frame.
//
// configure() and measure() are the calls that a camera stack makes, and can be copied. All that is
// in the namespace `host` stands in for the device: the sensor, its calibration and the scene.
#include "host/camera/sensor.h"
#include "host/camera/tuning.h"
#include "host/control.h"

#include <zorvane/af_assist.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <unistd.h>

namespace {

// Printed for --help and after an unknown option. Nothing ties this text to parse(), so an option
// added or renamed there has to be changed here by hand.
constexpr const char* kUsage = R"(Usage: focus_loop [option]...
Focuses a simulated camera, and prints a line per frame. Exits with 1 if focus is not reached.

  --sensor=sparse|dual        the sensor family (default: sparse)
  --directions=1|2            dual sensor: left/right alone (default), or top/bottom too
  --scene=patches|lines|flat  what it looks at (default: patches); lines need two directions
  --no-offload                correlate on the CPU, not on the vision processor
  --help                      show this text
)";

constexpr int kSubjectDac = 620;
constexpr int kStartDac = 320;
// Inclusive on both sides: with the subject at 620, a lens from 616 to 624 counts as in focus.
constexpr int kToleranceDac = 4;
// The loop runs for all of these, even if the lens is in focus sooner.
constexpr uint32_t kFrames = 6;
// A classic result moves the lens from this confidence upwards; with 19 the lens stays where it
// is.
constexpr int kTrustedConfidence = 20;

// The defaults here are the ones that kUsage promises.
struct Options {
    bool dual = false;
    int directions = 1;
    host::Texture texture = host::Texture::Patches;
    bool offload = true;
    bool help = false;
};

// Zeroed by measure() before the engine sees it, so an output that the engine leaves alone still
// has frame number 0, which printFrame() shows as dashes.
struct Measurement {
    AF_ASSIST_OUTPUT_T classic;
    AF_ASSIST_OUTPUT_T ai;
};

/// Returns the roads that the engine can use.
std::optional<AF_ASSIST_CAPACITY_T> configure(NS3A::IAfAssist& engine, const host::Sensor& sensor)
{
    PD_INIT_T init = sensor.initRecord(host::defaultTuning());
    PD_CONFIG_T layout = sensor.layout();
    AF_ASSIST_CAPACITY_T roads{};
    // The || keeps the three calls in this order and stops at the first that returns a status
    // other than 0.
    if (engine.initAfAssist(init, nullptr) != 0 ||
        engine.setPDOrientation(ePDWIN_ORIENTATION_NONE) != 0 ||
        engine.setPDBlockInfo(layout, &roads) != 0) {
        return std::nullopt;
    }
    return roads;
}

/// Measures one window with both algorithms. More windows make the arrays of pointers longer.
std::optional<Measurement> measure(NS3A::IAfAssist& engine, PD_EXTRACT_INPUT_T window,
                                   const AF_ASSIST_INPUT_T& lensState)
{
    // Each algorithm gets its own copy of the lens state, because extraction fills the sExtract
    // inside it and one record could not hold the planes of both.
    AF_ASSIST_INPUT_T classic = lensState;
    AF_ASSIST_INPUT_T ai = lensState;
    Measurement result{};

    // One entry per window in each array; their length has to match the count of 1 that both
    // engine calls receive.
    std::array windows{&window};
    std::array classicData{&classic.sExtract}, aiData{&ai.sExtract};
    std::array classicIn{&classic}, aiIn{&ai};
    std::array classicOut{&result.classic}, aiOut{&result.ai};
    // The first entry spells out std::pair so that the map's key and value types can be deduced;
    // the bare braces of the second could not supply them.
    std::map data{std::pair{eAF_ASSIST_TYPE_PD, classicData.data()},
                  {eAF_ASSIST_TYPE_AI, aiData.data()}};
    std::map in{std::pair{eAF_ASSIST_TYPE_PD, classicIn.data()}, {eAF_ASSIST_TYPE_AI, aiIn.data()}};
    std::map out{std::pair{eAF_ASSIST_TYPE_PD, classicOut.data()},
                 {eAF_ASSIST_TYPE_AI, aiOut.data()}};

    // Handling runs only if extraction succeeded. It finds the planes without any copying, since
    // `data` and `in` point at the same two records.
    if (engine.extractAllAFS(1, windows.data(), data, nullptr) == 0 &&
        engine.handleAllAFS(1, in, out, nullptr) == 0) {
        return result;
    }
    // The planes of a window that was not handled stay with the caller.
    const PD_EXTRACT_DATA_T& left = classic.sExtract;
    for (const uint16_t* plane : {left.pu2PDL, left.pu2PDR, left.pu2PosL, left.pu2PosR}) {
        delete[] plane;
    }
    return std::nullopt;
}

void printHeading(FILE* report, const host::Sensor& sensor, AF_ASSIST_CAPACITY_T roads)
{
    const auto state = [&](uint32_t road) { return (roads.u4Bits & road) != 0 ? "on" : "off"; };
    std::fprintf(report, "%s sensor, %d x %d; vision processor %s, AI %s; subject at DAC %d\n\n",
                 sensor.type() == ePD_SENSOR_DUAL ? "Dual-pixel" : "Sparse", sensor.imageSize().x,
                 sensor.imageSize().y, state(AF_ASSIST_CAPACITY_T::VPU),
                 state(AF_ASSIST_CAPACITY_T::AI), kSubjectDac);
    std::fputs("                     |         classic         |           AI\n"
               "frame  lens  defocus | disparity  target  conf | disparity  target  conf\n",
               report);
}

// Shows the position at which the frame was exposed, not the one that it leads to. The first line
// reads lens 320, defocus 320 - 620 = -300.
void printFrame(FILE* report, uint32_t number, int lens, const Measurement& result)
{
    std::fprintf(report, "%5u  %4d  %+7d", number, lens, lens - kSubjectDac);
    for (const AF_ASSIST_OUTPUT_T& output : {result.classic, result.ai}) {
        // focus() counts frames from 1, so 0 cannot stand for a measured one.
        if (output.i4AlgoType == eAF_ASSIST_TYPE_NONE || output.u4FrameNum == 0) {
            std::fprintf(report, " | %9s  %6s  %4s", "-", "-", "-"); // nothing new yet
        } else {
            std::fprintf(report, " | %+9.2f  %6d  %4d", output.f4Pd, output.i4FocusDac,
                         output.i4Confidence);
        }
    }
    std::fputc('\n', report);
}

// A closed loop: the target found in one frame is the lens position for the next. The verdict uses
// the position chosen after the last frame, at which no frame has been taken.
bool focus(NS3A::IAfAssist& engine, const host::Sensor& sensor, const host::Scene& scene,
           FILE* report)
{
    const auto roads = configure(engine, sensor);
    if (!roads) {
        std::fputs("The engine refused its configuration.\n", stderr);
        return false;
    }
    printHeading(report, sensor, *roads);

    // The AI expects a detail window in every frame.
    const PD_AREA_T window = sensor.window(host::centre(0.2F), eAF_ROI_TYPE_DETAIL);
    host::Frame frame;
    int lens = kStartDac;
    for (uint32_t number = 1; number <= kFrames; ++number) {
        sensor.expose(scene, {.lens = lens, .take = number}, frame);
        const auto result =
            measure(engine, frame.extractInput(number, window), frame.handleInput(number));
        // A refused frame still uses up one of the kFrames, and the next is exposed at the same
        // lens position.
        if (!result) {
            std::fprintf(stderr, "The engine refused frame %u.\n", number);
            continue;
        }
        printFrame(report, number, lens, *result);
        // Only the classic result steers the lens; the AI's is just printed. A target of 618 with
        // confidence 60 puts the next exposure at 618, two steps from the subject.
        if (result->classic.i4Confidence >= kTrustedConfidence) {
            lens = result->classic.i4FocusDac;
        }
    }

    const int distance = std::abs(lens - kSubjectDac);
    std::fprintf(report, "\n%s: the lens is %d DAC from the subject.\n",
                 distance <= kToleranceDac ? "In focus" : "Out of focus", distance);
    return distance <= kToleranceDac;
}

// Returns false for an unknown argument and leaves the options as they were. If an option is
// repeated, the last one wins.
bool parse(std::string_view argument, Options& options)
{
    if (argument == "--sensor=sparse" || argument == "--sensor=dual") {
        options.dual = argument.ends_with("dual");
    } else if (argument == "--directions=1" || argument == "--directions=2") {
        // The condition lets through only '1' and '2' as the last character, so the subtraction
        // gives 1 or 2.
        options.directions = argument.back() - '0';
    } else if (argument == "--scene=patches") {
        options.texture = host::Texture::Patches;
    } else if (argument == "--scene=lines") {
        options.texture = host::Texture::HorizontalLines;
    } else if (argument == "--scene=flat") {
        options.texture = host::Texture::Flat;
    } else if (argument == "--no-offload") {
        options.offload = false;
    } else if (argument == "--help") {
        options.help = true;
    } else {
        return false;
    }
    return true;
}

// The number of directions reaches the dual mode alone, which is why main() turns down two
// directions on a sparse sensor first.
std::unique_ptr<host::Sensor> openSensor(const Options& options)
{
    host::SparseMode sparse;
    host::DualMode dual;
    sparse.shared = dual.shared = true;
    dual.directions = options.directions;
    return options.dual ? host::makeSensor(dual) : host::makeSensor(sparse);
}

/// The library prints listings to standard output, which a device discards. This does too, and
/// returns a stream to where standard output went before.
FILE* setAsideStandardOutput()
{
    // The copy must be made before freopen() below takes standard output away; afterwards there
    // would be nothing left to copy.
    const int copy = dup(STDOUT_FILENO);
    FILE* before = copy >= 0 ? fdopen(copy, "w") : nullptr;
    if (before && !std::freopen("/dev/null", "w", stdout)) {
        std::fputs("Cannot silence the library's listings.\n", before);
    }
    // Without a copy, standard output is not redirected and the report goes to standard error
    // instead.
    return before ? before : stderr;
}

} // namespace

int main(int argc, char** argv)
{
    // Differs from EXIT_FAILURE, so a script can tell a mistyped option from a lens that missed
    // focus.
    constexpr int kBadUsage = 2;

    Options options;
    for (int i = 1; i < argc; ++i) {
        if (!parse(argv[i], options)) {
            std::fprintf(stderr, "Unknown option %s\n\n%s", argv[i], kUsage);
            return kBadUsage;
        }
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return EXIT_SUCCESS;
    }
    // Checked after the whole command line is read, so --directions=2 may come before
    // --sensor=dual.
    if (options.directions == 2 && !options.dual) {
        std::fputs("Only a dual-pixel sensor has two directions: add --sensor=dual.\n", stderr);
        return kBadUsage;
    }
    // Set before the engine is created, so that it is in place whenever the engine first reads it.
    if (!options.offload) {
        host::setProperty("vendor.debug.pd.vpu.enable", "0");
    }

    const auto sensor = openSensor(options);
    // Comes after the usage text, which belongs on the real standard output, and before the engine
    // exists, so that its listings are discarded from the start.
    FILE* report = setAsideStandardOutput();
    NS3A::IAfAssist* engine = NS3A::IAfAssist::createInstance(eSensorDev_Main, sensor->type());
    const bool focused = focus(*engine, *sensor, host::wall(kSubjectDac, options.texture), report);
    // The engine goes first; the sensor that configured it lives until main() returns.
    engine->destroyInstance();
    std::fclose(report);
    return focused ? EXIT_SUCCESS : EXIT_FAILURE;
}
