// What a step of a script can do. The kept inputs name properties and faults by their place in the
// lists here: add new ones at the end.
#include "fuzz/script.h"

#include "host/control.h"
#include "host/vpu/faults.h"

#include <algorithm>

namespace fuzz {
namespace {

// The table of verbs at the end ties each name to an action on the rig or on the device around it.
// Most actions only store something: a mode, a word to replace or add to, a property, a fault. The
// verbs of the last group make the rig call the engine, so the order of steps decides which
// changes a call meets. Some actions reduce their value to a valid choice with pick(), others hand
// it on whole. The verbs that change many settings share scramble(), which draws them from a seed.
constexpr const char* kVendor = "vendor.";
constexpr const char* kVpu = "vendor.debug.pd.vpu.";
constexpr const char* kAi = "vendor.debug.af.assist.ai.";

// Not the switches of the debug ring, whose content outlives an engine.
// clang-format off
constexpr std::array kProperties{
    "debug.pd.enable", "debug.pd.flowopt.enable", "debug.pd.algo", "debug.pd.downsampling",
    "debug.pd.c0", "debug.pd.c3", "debug.pdsystrace", "sum.pd.enable", "dump.pd.enable",
    "cali_dump.pd.enable", "debug.pd.dump.enable", "debug.af_motor.position", "pd.offset.comp",
    "pd.offset.type", "pd.offset.start.ratio", "pd.offset.end.ratio", "pd.offset.start.weight",
    "pd.offset.end.weight", "pd.offset.bias", "pd.offset.bias.negative", "pd.offset.mask.corner",
    "pd.offset.mask.side", "pd.offset.mask.center", "pd.offset.infw", "debug.pd.ai.maxdisp"};
constexpr std::array kVpuProperties{
    "enable", "log.enable", "dump.enable", "skip.enable", "extres.sum.enable", "pre.unpack.enable",
    "pitchbinning.enable", "upsample1d.enable", "power.boost", "power.softlimit"};
constexpr std::array kAiProperties{
    "log.enable", "skip.enable", "param.usetuning", "quality", "suppressio.enable", "fp.enable",
    "modelDownScale", "cvroi.enable", "cvbuf.enable", "twocluster", "useconf3IIR", "usemodelsat",
    "usepdstdmovement", "iir.image", "iir.min", "iir.max", "iir_slope", "confscale", "moire.pd",
    "moire.conf", "medianlen", "adaptlen", "unstablecount", "satlevel", "conf3weight",
    "conftargetpdstd", "stdconfmergeweight", "centerroiconfiirratio", "centerroiconfthreshold",
    "roiswitchratiomin", "roiswitchratiomax", "roiswittodetailthd", "roiswittofullthd",
    "clustermaxthd", "clusterinthd", "clusteroutthd", "clusterdiffthd", "pdstdmovementstdratio",
    "pdstdmovementdacratiothd", "dump.pause"};
// A name must match the one its call passes to shouldFail() to the letter; otherwise the fault
// waits for a call that never comes.
constexpr std::array kFaults{
    host::vpu::kGarbage, host::vpu::kCorrupt, host::vpu::kProgram, host::vpu::kAcquire,
    host::vpu::kAddBuffer, host::vpu::kRunReq, host::vpu::kWaitReq, host::vpu::kGetResult,
    host::vpu::kGetAlgo, "ion_alloc_fd", "mmap", "GetAIModel", "QuorinRuntime_inference"};
// A key's place here is its bit in chooseKeys(), and the chosen keys reach the take in this order.
constexpr std::array kKeys{
    eAF_ASSIST_TYPE_PD, eAF_ASSIST_TYPE_AI, eAF_ASSIST_TYPE_DEFAULT, eAF_ASSIST_TYPE_PD_ALT,
    eAF_ASSIST_TYPE_AI_ALT};
// clang-format on

template <class Record>
constexpr size_t kWords = sizeof(Record) / sizeof(int32_t);

// The number of cases in changeReadout(), its default included. A new case must raise it, or no
// step reaches that case. scrambleMode() also takes it as the border between the readout's
// settings and the family's.
constexpr size_t kReadoutSettings = 7;
// The number of cases in changeSparseMode() and in changeDualMode() alike, because scrambleMode()
// hands one index to both.
constexpr size_t kFamilySettings = 5;
constexpr size_t kPatchedWindows = 4;
constexpr size_t kMaxChannels = 4;
// Records are patched by 32-bit words, so a step's index is a word's place in the record and not a
// field's.
constexpr size_t kTuningWords = kWords<PD_ALGO_TUNING_T>;
constexpr size_t kLayoutWords = kWords<PD_CONFIG_T>;
// Windows lie one after another: word w of window n has the index n * kWords<PD_AREA_T> + w. Only
// the first four can be patched, though a take may have more.
constexpr size_t kWindowWords = kPatchedWindows * kWords<PD_AREA_T>;
constexpr size_t kFormatWords = kMaxChannels * kWords<DUAL_PD_FORMAT_T>;
constexpr size_t kLensWords = 7;
constexpr size_t kResultWords = 1024;
constexpr size_t kCalibrationWords = 320;

/// One of 0 .. count - 1.
template <class T = int, class Count>
T pick(int32_t value, Count count)
{
    // The remainder is taken unsigned, so that a negative value also gives a valid choice: -1 with
    // a count of 4 gives 3, where a signed remainder would give -1. The count must not be zero.
    return static_cast<T>(static_cast<uint32_t>(value) % static_cast<uint32_t>(count));
}

// The lowest bit gives the sign and the halved value the distance: 10 gives 5, and 11 gives -5.
// The result stays within 39 either way.
int32_t nudge(int32_t value)
{
    constexpr int kReach = 40;
    return pick(value, 2) == 0 ? pick(value / 2, kReach) : -pick(value / 2, kReach);
}

/// The sensor's modes stay valid, and small.
void changeReadout(host::Readout& readout, size_t index, int32_t value)
{
    constexpr std::array<host::Point, 5> kSizes{
        {{640, 480}, {256, 192}, {1280, 384}, {700, 522}, {2304, 256}}};
    const host::Point size = kSizes[pick(value, kSizes.size())];
    // Each margin stays below a quarter of the side, so a crop that loses it at both ends keeps
    // more than half: a width of 640 loses at most 159 on each side and keeps 322.
    const int left = pick(value, readout.width / 4);
    const int top = pick(value / 2, readout.height / 4);

    switch (index) {
    case 0:
        readout.width = size.x;
        readout.height = size.y;
        // A crop cut from the old size could reach beyond a smaller new one.
        readout.crop.reset();
        break;
    case 1:
        readout.orientation = pick<ePDWIN_ORIENTATION_T>(value, 4);
        break;
    case 2:
        readout.crop = {left, top, readout.width - 2 * left, readout.height - 2 * top, 0};
        break;
    case 3:
        readout.binning = 1 + pick(value, 2);
        break;
    case 4:
        // Even numbers only, from 0 to 30.
        readout.rowPadding = 2 * pick(value, 16);
        break;
    case 5:
        // From 1 to 100, so the slope is never zero.
        readout.slope = static_cast<float>(1 + pick(value, 100));
        break;
    default:
        readout.shared = pick<bool>(value, 2);
    }
}

// Both families get the step, whichever is in use, so a later `dual` does not lose the changes
// made to the readout.
void changeReadouts(Rig& rig, size_t index, int32_t value)
{
    changeReadout(rig.setup.sparseMode, index, value);
    changeReadout(rig.setup.dualMode, index, value);
}

void changeSparseMode(Rig& rig, size_t index, int32_t value)
{
    // A pitch and its density.
    constexpr std::array<std::array<host::Point, 2>, 8> kBlocks{{{{{16, 16}, {8, 8}}},
                                                                 {{{32, 32}, {8, 8}}},
                                                                 {{{32, 32}, {16, 8}}},
                                                                 {{{8, 16}, {8, 16}}},
                                                                 {{{16, 32}, {8, 4}}},
                                                                 {{{24, 24}, {12, 8}}},
                                                                 {{{16, 8}, {4, 4}}},
                                                                 {{{64, 32}, {32, 16}}}}};
    host::SparseMode& mode = rig.setup.sparseMode;
    switch (index) {
    case 0:
        mode.source = pick<host::SparseSource>(value, 3);
        break;
    case 1:
        mode.pattern = pick<host::SparsePattern>(value, 3);
        break;
    case 2:
        mode.origin = {pick(value, 32), pick(value / 2, 32)};
        break;
    case 3:
        // Both picks use the same value and so the same row. In each row the density divides the
        // pitch on both axes, which separate picks would not ensure.
        mode.pitch = kBlocks[pick(value, kBlocks.size())][0];
        mode.density = kBlocks[pick(value, kBlocks.size())][1];
        break;
    default:
        mode.driverPositions = pick<bool>(value, 2);
    }
}

void changeDualMode(Rig& rig, size_t index, int32_t value)
{
    host::DualMode& mode = rig.setup.dualMode;
    switch (index) {
    case 0:
        mode.source = pick<host::DualSource>(value, 3);
        break;
    case 1:
        mode.hostFormat = pick(value, 5);
        // Choosing a format also selects the host buffer, whatever source an earlier step chose. A
        // later step with index 0 can change the source again, and the format stays.
        mode.source = host::DualSource::HostBuffer;
        break;
    case 2:
        mode.pdBinning = 4 << pick(value, 3);
        // Gives 4, 8 or 16.
        break;
    case 3:
        mode.directions = 1 + pick(value, 2);
        break;
    default:
        mode.exposures = 1 + pick(value, 2);
    }
}

// The verb `format` can reach this word too, but stores its value as it is. Here the word gets one
// of the eight types listed.
void changeDataType(Rig& rig, size_t channel, int32_t value)
{
    constexpr std::array kTypes{0x000, 0x001, 0x010, 0x011, 0x100, 0x101, 0x110, 0x111};
    constexpr size_t kWord = offsetof(DUAL_PD_FORMAT_T, data_type) / sizeof(int32_t);
    // The patch counts words across all channels, so the channel's whole records come before the
    // word's place in its own.
    rig.setup.formats.replaced[channel * kWords<DUAL_PD_FORMAT_T> + kWord] =
        kTypes[pick(value, kTypes.size())];
}

// Keeps the type below eAF_ROI_TYPE_COUNT, whereas `window` can put any value in the same word.
void changeWindowType(Rig& rig, size_t window, int32_t value)
{
    rig.take.windows.replaced[window * kWords<PD_AREA_T> + kWindowTypeWord] =
        pick(value, eAF_ROI_TYPE_COUNT);
}

/// Seldom many: those take long.
void countWindows(Rig& rig, size_t, int32_t value)
{
    // Only these exact values ask for many windows. Others come down to 0 to 5: 17 stays 17, but
    // 18 gives 0.
    constexpr std::array kMany{17, 33, 65, 129, 257};
    rig.take.windowCount = std::ranges::count(kMany, value) != 0 ? value : pick(value, 6);
}

/// The fourth exposure has no name.
void changeExposure(Rig& rig, size_t, int32_t value)
{
    rig.take.shot.exposure = pick<eAF_ASSIST_EXPOSURE_T>(value, 4);
}

// The table allows two indices, one for each accelerator that has a counter, so the cast stays in
// range. The length is 0 to 4.
void changeQueue(Rig&, size_t accelerator, int32_t value)
{
    host::setQueueLength(static_cast<host::Accelerator>(accelerator), pick(value, 5));
}

void injectFault(Rig&, size_t fault, int32_t value)
{
    // The failure starts at one of the next four calls of that name, counted from now, and lasts
    // for one to three calls. A value of 6 lets two calls pass and fails the two after them. A
    // second fault of the same name replaces the first.
    host::failCall(kFaults[fault], 1 + pick(value, 4), 1 + pick(value / 4, 3));
}

void chooseKeys(Rig& rig, size_t, int32_t value)
{
    // Adding 1 after the remainder leaves out the empty set: the result is 1 to 31, one bit per
    // key. A value of 4 gives 5, binary 00101, which chooses the first and the third key.
    const int chosen = 1 + pick(value, (1 << kKeys.size()) - 1);
    rig.take.keys.clear();
    for (size_t i = 0; i < kKeys.size(); ++i) {
        if ((chosen >> i & 1) != 0) {
            rig.take.keys.push_back(kKeys[i]);
        }
    }
}

// Takes whole numbers and fractions: 250 is stored as "250", while `ai-percent` divides it by 100
// first and stores "2.500000".
void setProperty(const char* prefix, const char* name, auto value)
{
    host::setProperty(std::string(prefix) + name, std::to_string(value));
}

/// Gives one in 2, 4, 8 ... of `count` settings a value: there are too many to try one by one.
void scramble(size_t count, size_t sparseness, int32_t seed, auto set)
{
    // The seed is the step's value, so a script makes the same changes each time it is played. The
    // draws follow the order of the settings, so one appended at the end leaves the values of
    // those before it as they were.
    std::mt19937 random(seed);
    for (size_t i = 0; i < count; ++i) {
        // A sparseness of 0 changes about one setting in 2, and 4 about one in 32. An unchanged
        // setting keeps what earlier steps gave it.
        if (random() % (2U << sparseness) == 0) {
            set(i, tellingValue(random));
        }
    }
}

// Indices 0 to 6 go to the readout of both families. From 7 on, the index less 7 goes to the
// sparse and the dual mode, where the same number stands for different settings.
void scrambleMode(Rig& rig, size_t sparseness, int32_t seed)
{
    scramble(kReadoutSettings + kFamilySettings, sparseness, seed, [&](size_t i, int32_t value) {
        if (i < kReadoutSettings) {
            changeReadouts(rig, i, value);
        } else {
            changeSparseMode(rig, i - kReadoutSettings, value);
            changeDualMode(rig, i - kReadoutSettings, value);
        }
    });
}

void scrambleTuning(Rig& rig, size_t sparseness, int32_t seed)
{
    scramble(kTuningWords, sparseness, seed,
             [&](size_t word, int32_t value) { rig.setup.tuning.replaced[word] = value; });
}

// These values go to the device's properties and not into the rig's setup. All names share the
// prefix, which setProperty() puts before each.
void scrambleProperties(const char* prefix, std::span<const char* const> names, size_t sparseness,
                        int32_t seed)
{
    scramble(names.size(), sparseness, seed,
             [&](size_t i, int32_t value) { setProperty(prefix, names[i], value); });
}

// Gives 48 words in a row the same value, where `result` replaces one. The patch is reached
// through resultPatch() and not through the rig, which is why the rig has no name here.
void fillResult(Rig&, size_t index, int32_t value)
{
    constexpr size_t kRun = 48;
    for (size_t word = index; word < index + kRun; ++word) {
        resultPatch().replaced[word] = value;
    }
}

// A verb's action, in terms of `rig`, its `setup` and `take`, the index `i` and the value `v`.
#define DO(...)                                                                                    \
    [](Rig& rig, [[maybe_unused]] size_t i, [[maybe_unused]] int32_t v) {                          \
        [[maybe_unused]] Setup& setup = rig.setup;                                                 \
        [[maybe_unused]] Take& take = rig.take;                                                    \
        __VA_ARGS__;                                                                               \
    }

// clang-format off
constexpr Verb kVerbs[] = {
    // The sensor
    {"dual",          1,                4,  DO(setup.dual = v != 0)},
    {"readout",       kReadoutSettings, 10, changeReadouts},
    {"sparse-mode",   kFamilySettings,  6,  changeSparseMode},
    {"dual-mode",     kFamilySettings,  6,  changeDualMode},
    {"modes",         2,                6,  scrambleMode},
    {"binning-type",  1,                1,  DO(setup.trailer.binningType = pick(v, 5))},

    // The records that configure the engine; "+" moves a word a little
    {"calibration",   kCalibrationWords, 2,  DO(setup.calibration.replaced[i] = v)},
    {"tuning",        kTuningWords,      24, DO(setup.tuning.replaced[i] = v)},
    {"tunings",       5,                 10, scrambleTuning},
    {"legacy",        1,                 1,  DO(setup.tuning.replaced[kKernelWord] = 0)},
    {"orientation",   1,                 1,  DO(setup.orientation = v)},
    {"layout",        kLayoutWords,      6,  DO(setup.layout.replaced[i] = v)},
    {"layout+",       kLayoutWords,      6,  DO(setup.layout.added[i] = nudge(v))},
    {"format",        kFormatWords,      6,  DO(setup.formats.replaced[i] = v)},
    {"format+",       kFormatWords,      4,  DO(setup.formats.added[i] = nudge(v))},
    {"data-type",     kMaxChannels,      2,  changeDataType},
    {"stride",        kMaxChannels,      1,  DO(setup.channelStrides.replaced[i] = v)},

    // The device
    {"property",      kProperties.size(),    8, DO(setProperty(kVendor, kProperties[i], v))},
    {"properties",    2,                     2, DO(scrambleProperties(kVendor, kProperties, i, v))},
    {"vpu-property",  kVpuProperties.size(), 3, DO(setProperty(kVpu, kVpuProperties[i], v))},
    {"ai-property",   kAiProperties.size(),  4, DO(setProperty(kAi, kAiProperties[i], v))},
    {"ai-percent",    kAiProperties.size(),  2, DO(setProperty(kAi, kAiProperties[i], v / 100.0))},
    {"ai-properties", 3,                     3, DO(scrambleProperties(kAi, kAiProperties, i, v))},
    {"queue",         2,                     1, changeQueue},
    {"fault",         kFaults.size(),        2, injectFault},
    {"result",        kResultWords,          3, DO(resultPatch().replaced[i] = v)},
    {"results",       kResultWords,          2, fillResult},

    // The frames
    {"picture",       1,               3, DO(take.picture = pick<Picture>(v, Picture::Count))},
    {"focus",         1,               2, DO(take.shot.lens = pick(v, 1024))},
    {"exposure",      1,               3, changeExposure},
    {"frame-number",  1,               1, DO(take.frameNumber = v)},
    {"windows",       1,               2, countWindows},
    {"window",        kWindowWords,    8, DO(take.windows.replaced[i] = v)},
    {"type",          kPatchedWindows, 6, changeWindowType},
    {"block",         kWindowWords,    3, DO(take.blocks.replaced[i] = v)},
    {"block+",        kWindowWords,    3, DO(take.blocks.added[i] = nudge(v))},
    {"lens",          kLensWords,      6, DO(take.lens.replaced[i] = v)},
    {"keys",          1,               2, chooseKeys},
    {"extraction",    1,               2, DO(take.extraction = pick<Form>(v, Form::Count))},
    {"handling",      1,               2, DO(take.handling = pick<Form>(v, Form::Count))},
    {"no-pd-buffer",  1,               1, DO(take.withholdsPdBuffer = v != 0)},
    {"no-channels",   1,               1, DO(take.withholdsChannels = v != 0)},
    {"depth",         1,               1, DO(take.wantsDepth = v != 0)},

    // The calls
    {"init",          1, 1, DO(rig.initialise())},
    {"update",        2, 2, DO(rig.update(i != 0))},
    {"mode",          1, 2, DO(rig.announceMode())},
    {"frame",         1, 5, DO(rig.shoot())},
    {"destroy",       1, 1, DO(rig.destroy())},
};
// clang-format on
#undef DO

} // namespace

// The table is a constant that lasts as long as the program, so the span and the names in it stay
// valid for any caller.
std::span<const Verb> verbs()
{
    return kVerbs;
}

} // namespace fuzz
