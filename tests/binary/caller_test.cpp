// A camera stack that was built from declarations of its own. This file must not include a header
// of the library, not even through another.
#include "tests/binary/module.h"

#include <gtest/gtest.h>

#include <map>

namespace caller {

// The records below reach the engine as raw memory, so the order, width and padding of their
// fields must equal the library's; the names are free.
struct Area {
    int32_t x, y, w, h, type;
};

// On a 64-bit target `raw` sits at offset 8, after 4 bytes of padding, `window` at 28 and `quads`
// at 56.
struct ExtractInput {
    uint32_t frame;
    void* raw;
    void* pd;
    int32_t pdFd;
    Area window;
    int32_t reserved[2];
    const void* quads;
};

struct Extract {
    Area window;
    uint16_t* planes[4];
    Area block;
};

struct Input {
    uint32_t frame;
    Extract extract;
    int32_t lens, lensMin, lensMax;
    int32_t reserved[2];
    int32_t gain, iso;
    int32_t more[17];
};

struct Output {
    uint32_t frame;
    int32_t target, confidence;
    float disparity;
    int32_t saturated, peaks, producer;
};

// A virtual call through this class depends on the slot number, so the order of declarations must
// agree with the library's. The destructor takes slots 0 and 1, close() is 2, extractMap() 7,
// handleMap() 10 and enque() 19.
struct Engine {
    virtual ~Engine() = default;
    virtual void close() = 0;
    virtual int init(void* record, void* layout) = 0;
    virtual int uninit() = 0;
    virtual int extractOne(ExtractInput&, Extract&, void*) = 0;
    virtual int extractArray(int, ExtractInput**, Extract**, void**) = 0;
    virtual int extractMap(int, ExtractInput**, std::map<int, Extract**>&, void**) = 0;
    virtual int handleOne(Input&, Output&, void*) = 0;
    virtual int handleArray(int, Input**, Output**, void*) = 0;
    virtual int handleMap(int, std::map<int, Input**>&, std::map<int, Output**>&, void*) = 0;
    virtual int update(void* record) = 0;
    virtual int setLayout(void* layout, uint32_t* capability) = 0;
    virtual int debugInfo(void*) = 0;
    virtual int leastWindow(int*) = 0;
    virtual int setOrientation(int) = 0;
    virtual int version(int32_t* majorAndMinor) = 0;
    virtual int blockOf(ExtractInput&, Area&) = 0;
    virtual std::shared_ptr<void> deque() = 0;
    virtual int enque(std::shared_ptr<void>) = 0;
};

// The label names the symbol of NS3A::IAfAssist::createInstance(int, int). That mangled name holds
// no return type, so this declaration links although it returns another class.
Engine* createInstance(int device, int family) asm("_ZN4NS3A9IAfAssist14createInstanceEii");

} // namespace caller

namespace {

constexpr int kSubjectDac = 620;
constexpr int kStartDac = 320;
constexpr int kClassic = 0x100;
constexpr int kAi = 0x200;
constexpr int kDetailWindow = 4;
constexpr uint32_t kAllRoads = 7;

// The sanitizer would object that the engine is no caller::Engine, which is the very point.
#define FOREIGN_CALLS __attribute__((no_sanitize("vptr")))

FOREIGN_CALLS void configure(caller::Engine& engine, Module& module)
{
    // Starts at 0, so that the expected 7 must have been written by setLayout().
    uint32_t capability = 0;
    EXPECT_EQ(engine.init(module.initRecord(), nullptr), 0);
    EXPECT_EQ(engine.setOrientation(0), 0);
    EXPECT_EQ(engine.setLayout(module.layout(), &capability), 0);
    EXPECT_EQ(capability, kAllRoads);
}

struct Measurement {
    caller::Output classic;
    caller::Output ai;
};

FOREIGN_CALLS Measurement measure(caller::Engine& engine, Module::Buffers buffers, uint32_t frame,
                                  int lens)
{
    const caller::Area window{512, 384, 256, 192, kDetailWindow};
    caller::ExtractInput source{frame, nullptr, buffers.pd, -1, window, {}, buffers.quads};
    caller::Input classic{frame, {}, lens, 0, 1023, {}, 1024, 100, {}};
    // Copied before extraction, so that each algorithm fills and reads an extract of its own.
    caller::Input ai = classic;
    Measurement result{};

    caller::ExtractInput* sources[] = {&source};
    caller::Extract* extracts[] = {&classic.extract, &ai.extract};
    caller::Input* inputs[] = {&classic, &ai};
    caller::Output* outputs[] = {&result.classic, &result.ai};
    // Each key leads to an array of one pointer: `extracts + 1` starts at the AI record, and the
    // count of 1 passed below holds for each key.
    std::map<int, caller::Extract**> extractsByKey{{kClassic, extracts}, {kAi, extracts + 1}};
    std::map<int, caller::Input**> inputsByKey{{kClassic, inputs}, {kAi, inputs + 1}};
    std::map<int, caller::Output**> outputsByKey{{kClassic, outputs}, {kAi, outputs + 1}};
    EXPECT_EQ(engine.extractMap(1, sources, extractsByKey, nullptr), 0);
    EXPECT_EQ(engine.handleMap(1, inputsByKey, outputsByKey, nullptr), 0);
    return result;
}

// The attribute covers a single function, so the virtual call sits here and not in the test's
// body, whose function the macro declares.
FOREIGN_CALLS void close(caller::Engine& engine)
{
    engine.close();
}

class OwnDeclarations : public testing::TestWithParam<int> {};
// The parameter picks both the module and the engine, 0 for sparse and 1 for dual-pixel, so that
// the two match.
INSTANTIATE_TEST_SUITE_P(, OwnDeclarations, testing::Values(0, 1));

TEST_P(OwnDeclarations, FocusTheSensor)
{
    constexpr uint32_t kFrames = 8;

    const auto module = Module::open(GetParam());
    caller::Engine* engine = caller::createInstance(1, GetParam());
    ASSERT_NE(engine, nullptr);
    configure(*engine, *module);

    int lens = kStartDac;
    Measurement result{};
    for (uint32_t frame = 1; frame <= kFrames; ++frame) {
        result = measure(*engine, module->expose(kSubjectDac, lens), frame, lens);
        EXPECT_EQ(result.classic.frame, frame);
        EXPECT_EQ(result.classic.producer, kClassic);
        EXPECT_GE(result.classic.confidence, 50);
        EXPECT_EQ(result.ai.frame, frame);
        // Bit 0 is ignored: both 0x200 and 0x201 pass.
        EXPECT_EQ(result.ai.producer & ~1, kAi);
        // Closes the loop: the next frame is exposed where this one's classic result sent the
        // lens. Eight frames must bring it from 320 to within 4 of 620.
        lens = result.classic.target;
    }
    EXPECT_NEAR(lens, kSubjectDac, 4);
    EXPECT_NEAR(result.ai.target, kSubjectDac, 15);
    close(*engine);
}

} // namespace
