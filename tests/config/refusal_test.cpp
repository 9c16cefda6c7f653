// Refused configurations, and frames whose configuration changed between extraction and handling.
#include "tests/config/fixture.h"

#include <functional>

namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;

// These endings tell the two outcomes of a refusal apart: an engine with an accepted configuration
// keeps serving from it, one without has nothing to serve from and refuses frames.
constexpr char kGoesOn[] = "going on with the last accepted ones";
constexpr char kNoneYet[] = "until a calibration is accepted";
constexpr char kStale[] = "was extracted before the configuration changed";

float slopeAt(NS3A::AfAssist& engine, int x, int y)
{
    PD_AREA_T block = around(x, y);
    return engine.interpSlope(block);
}

// Refuses the same record twice, first on a fresh engine and then on a configured one, because
// what must survive differs: nothing in the first case, the whole accepted configuration in the
// second.
TEST_F(Sparse, SlopesThatCannotCarryTheOffsetGridAreRefusedWhole)
{
    Calibration coarse = calibration;
    // The value 30 differs from the 20 expected of the accepted slopes, so that a slope leaking
    // out of the refused record would show in slopeAt() below.
    coarse.slopes = host::uniformGrid(4, 4, 30); // the tuning asks for 8 x 8 offset cells
    ASSERT_EQ(camera.tuning.i4PdOffsetGrid, 0);
    PD_INIT_T refused = host::initRecord(coarse, camera.tuning);

    EXPECT_EQ(init(refused), 1);
    // ElementsAre wants exactly these two errors in this order: the reason first, then the state
    // in which the engine is left.
    EXPECT_THAT(errors(), ElementsAre(HasSubstr("Size(8, 8) of PDOffset Grid is not supported"),
                                      HasSubstr(kNoneYet)));
    EXPECT_EQ(announce(camera.sensor().layout()), 1);
    EXPECT_EQ(capacity.u4Bits, 0U);
    expectFrameRefused();

    configure();
    // Without this, errors logged before the second refusal would count in the exact match below.
    clearLog();
    PD_CONFIG_T layout{};
    EXPECT_EQ(engine.initAfAssist(refused, &layout), 1);
    EXPECT_THAT(errors(), ElementsAre(HasSubstr("Size(8, 8)"), HasSubstr(kGoesOn)));
    // The record was zeroed above; a refused initAfAssist must not fill in a layout.
    EXPECT_EQ(layout.i4RawWidth, 0);
    EXPECT_FLOAT_EQ(slopeAt(engine, 100, 100), 20);
    expectFrameWorks();
    EXPECT_EQ(announce(camera.sensor().layout()), 0);
    EXPECT_EQ(capacity.u4Bits, AF_ASSIST_CAPACITY_T::CPU);
}

TEST_F(Dual, RefusedCalibrationOpensNoRoad)
{
    calibration.leftRight.slopes.values[3] = 4; // below the least slope
    EXPECT_EQ(init(), 1);
    EXPECT_THAT(errors(), HasLine(kNoneYet));
    // Unlike the sparse engine above, which returns 1 here, this one accepts the layout, so only
    // the zero capacity bits tell the caller that it cannot work yet.
    EXPECT_EQ(announce(camera.sensor().layout()), 0); // the layout itself is taken
    EXPECT_EQ(capacity.u4Bits, 0U);
    expectFrameRefused();

    calibration.leftRight.slopes.values[3] = 20;
    EXPECT_EQ(init(), 0);
    expectFrameWorks();
    // Announced again because the capacity checked next still holds the answer from before the
    // calibration was accepted.
    EXPECT_EQ(announce(camera.sensor().layout()), 0);
    EXPECT_EQ(capacity.u4Bits, AF_ASSIST_CAPACITY_T::CPU);
}

TEST_F(Dual, RatiosOfARefusedStreamNeverReachTheEngine)
{
    configure();
    const auto ratio = [&] { return engine.interpRatio(80, 60); };
    const float calibrated = ratio();
    ASSERT_NEAR(calibrated, 1, 0.01);

    Calibration brighter = calibration;
    brighter.leftRight.ratios = host::uniformGrid(10, 8, 2);
    // One slope below the least spoils the record, while its ratios of 2 stand well apart from the
    // calibrated 1. Had they been stored before the slopes were checked, ratio() would change.
    brighter.leftRight.slopes.values[0] = 4;
    EXPECT_EQ(update(host::initRecord(brighter, camera.tuning)), 1);
    EXPECT_EQ(ratio(), calibrated);

    brighter.leftRight.ratios.values[5] = 3.5F;
    host::Bytes stream = host::writeStream(brighter);
    // Parsing starts 12 bytes into the stream, and the length shrinks by the same 12 so that it
    // still ends with the buffer.
    EXPECT_EQ(engine.parseLRDiff(stream.data() + 12, static_cast<int>(stream.size()) - 12, false),
              1);
    EXPECT_EQ(ratio(), calibrated);
    expectFrameWorks();
}

/// Both families: a frame is extracted, the configuration changes, and the frame is handled.
template <class Fixture>
class StaleFrame : public Fixture {};

using Families = testing::Types<Sparse, Dual>;
TYPED_TEST_SUITE(StaleFrame, Families);

TYPED_TEST(StaleFrame, IsRefusedAfterEveryConfigurationCall)
{
    // A sparse extraction keeps every second block row; after the tuning of the calls, which keeps
    // them all, handling would read twice the rows that the planes hold.
    PD_ALGO_TUNING_T& tuning = this->camera.tuning;
    // Each call must succeed and make the frame stale, even announcing the same layout again: an
    // accepted call counts, whether or not it alters anything. The lambdas capture by reference
    // and so see the tuning as it stands when they run.
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"initAfAssist", [&] { return this->init(); }},
        {"updatePDParam", [&] { return this->retune(); }},
        {"setPDOrientation",
         [&] { return this->engine.setPDOrientation(ePDWIN_ORIENTATION_NONE); }},
        {"setPDBlockInfo", [&] { return this->announce(this->camera.sensor().layout()); }},
    };
    this->configure();
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        tuning.i4SmplFctrCfg = 1;
        ASSERT_EQ(this->retune(), 0);
        host::Request request = this->camera.request(this->camera.capture());
        ASSERT_EQ(request.extract(this->engine), 0);
        // Has to come after the extraction, so that the planes are cut under factor 1 and the call
        // that follows finds 0.
        tuning.i4SmplFctrCfg = 0;
        ASSERT_EQ(call(), 0);

        this->clearLog();
        const host::Results results = request.handle(this->engine);
        // A refused frame is still answered: the result carries its frame number and lens
        // position, with zeros and type NONE for the rest.
        EXPECT_EQ(results.status, 1);
        EXPECT_THAT(this->errors(), ElementsAre(HasSubstr(kStale)));
        EXPECT_THAT(results.classic(), FieldsAre(this->camera.frameNumber(), this->camera.lens, 0,
                                                 0.0F, 0, 0, eAF_ASSIST_TYPE_NONE));
        // The caller still owns the planes; the request deletes them.
        EXPECT_NE(request.handleInputs.at(eAF_ASSIST_TYPE_PD)[0].sExtract.pu2PDL, nullptr);
        // Only the old frame is refused; one extracted after the call goes through.
        this->expectFrameWorks();
    }
}

TYPED_TEST(StaleFrame, AllOfARefusedCallIsNoChange)
{
    this->configure();
    host::Request request = this->camera.request(this->camera.capture());
    ASSERT_EQ(request.extract(this->engine), 0);
    EXPECT_EQ(this->engine.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(4)), 1);
    PD_INIT_T spoiled = this->record();
    spoiled.CaliData[0] = 'X';
    EXPECT_EQ(this->init(spoiled), 1);
    // Handled normally although two calls came between, since both were refused and the
    // configuration of the extraction still holds.
    EXPECT_EQ(request.handle(this->engine).status, 0);
}

} // namespace
