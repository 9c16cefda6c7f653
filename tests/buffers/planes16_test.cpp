// The host's dual-pixel sensor of 16-bit planes, through the forms that read pPDBuf alone: the
// single and array forms of the CPU engine. In the layouts of 16-bit words pPDBuf holds the samples
// in the first format's 16 bits, as docs/buffers.md says, and is measured as the map form measures
// the channels. A RAW10 layout holds 10 bits, which the engine rates as 16-bit samples.
#include "dual/dual_af_assist.h"
#include "host/camera/camera.h"
#include "tests/support/host_test.h"

#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr int kToleranceDac = 16;

enum class Forms { Single, Array };

/// Extracts and handles `frame` in the single forms or the array forms of both calls.
host::Results runAlone(host::Camera& camera, NS3A::IAfAssist& engine, const host::Frame& frame,
                       Forms forms)
{
    host::Request request = camera.request(frame);
    std::vector<AF_ASSIST_INPUT_T>& inputs = request.handleInputs.begin()->second;
    if (forms == Forms::Single) {
        EXPECT_EQ(request.extract(engine, host::Form::Single), 0);
        return request.handle(engine, host::Form::Single);
    }
    std::vector<PD_EXTRACT_INPUT_T*> in;
    std::vector<PD_EXTRACT_DATA_T*> data;
    for (size_t i = 0; i < inputs.size(); ++i) {
        in.push_back(&request.extractInputs[i]);
        data.push_back(&inputs[i].sExtract);
    }
    EXPECT_EQ(engine.extractAllAFS(static_cast<int>(in.size()), in.data(), data.data(), nullptr),
              0);
    return request.handle(engine, host::Form::Array);
}

/// A subject in one half of the image before a wall at another depth, with a window on each; its
/// place, the depths, the textures, the lens and the orientation are drawn.
struct Draw {
    host::DualMode mode = host::smallDual();
    host::Scene scene;
    int lens = 0;
    int subjectDac = 0;
    int wallDac = 0;
    host::Region subject, wall;
};

Draw draw(std::mt19937& random)
{
    const auto between = [&](int low, int high) {
        return std::uniform_int_distribution(low, high)(random);
    };
    const auto share = [&](int lowPercent, int highPercent) {
        return static_cast<float>(between(lowPercent, highPercent)) / 100;
    };
    Draw d;
    d.mode.source = host::DualSource::Planes16;
    d.mode.orientation = static_cast<ePDWIN_ORIENTATION_T>(between(0, 3));
    // Both within the search's reach, 9 raw pixels of disparity at most.
    d.lens = between(300, 700);
    d.subjectDac = d.lens + between(-180, 180);
    do {
        d.wallDac = d.lens + between(-180, 180);
    } while (std::abs(d.wallDac - d.subjectDac) < 150);

    // The subject lies in the left or the right half, the wall's window in the other.
    const bool left = between(0, 1) == 0;
    const float x = (left ? 0 : 0.5F) + share(3, 12);
    const float y = share(5, 50);
    const host::Region region{x, y, x + share(32, 36), y + share(30, 45)};
    d.scene = host::twoDepths(d.wallDac, d.subjectDac, region);
    d.scene.seed = static_cast<uint32_t>(random());
    const float inset = 0.04F;
    d.subject = {region.left + inset, region.top + inset, region.right - inset,
                 region.bottom - inset};
    const float wallX = (left ? 0.5F : 0) + share(8, 20);
    const float wallY = share(5, 60);
    d.wall = {wallX, wallY, wallX + share(20, 25), wallY + share(20, 30)};
    return d;
}

void PrintTo(const Draw& d, std::ostream* out)
{
    *out << "orientation " << d.mode.orientation << ", lens " << d.lens << ", subject "
         << d.subjectDac << " at (" << d.subject.left << ", " << d.subject.top << "), wall "
         << d.wallDac << ", texture seed " << d.scene.seed;
}

/// The outputs of the frame that `d` draws, in `forms`, from an engine of its own: a dual-pixel
/// engine's results depend on the windows that it handled before.
std::vector<AF_ASSIST_OUTPUT_T> measure(const Draw& d, std::optional<Forms> forms)
{
    NS3A::DualAfAssist engine(eSensorDev_Main);
    host::Camera camera(engine, d.mode);
    camera.keys = {eAF_ASSIST_TYPE_DEFAULT};
    camera.scene = d.scene;
    camera.lens = d.lens;
    camera.windows = {camera.sensor().window(d.subject), camera.sensor().window(d.wall)};
    EXPECT_EQ(camera.configure(), 0);
    const host::Frame& frame = camera.capture();
    const host::Results results =
        forms ? runAlone(camera, engine, frame, *forms) : camera.run(frame);
    EXPECT_EQ(results.status, 0);
    return results.outputs.at(eAF_ASSIST_TYPE_DEFAULT);
}

TEST_F(HostTest, ADualPdBufferBeside16BitPlanesIsMeasuredInTheSingleAndArrayForms)
{
    const unsigned seed = testing::UnitTest::GetInstance()->random_seed();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (--gtest_random_seed)");
    std::mt19937 random(seed);

    for (int i = 0; i < 6; ++i) {
        Draw d = draw(random);
        for (const int hostFormat : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message()
                         << testing::PrintToString(d) << ", pPDBuf format " << hostFormat);
            d.mode.hostFormat = hostFormat;
            // The map form reads the channels, the others pPDBuf alone.
            const std::vector<AF_ASSIST_OUTPUT_T> channels = measure(d, std::nullopt);
            ASSERT_EQ(channels.size(), 2U);
            EXPECT_GT(channels[0].i4Confidence, 0);
            EXPECT_GT(channels[1].i4Confidence, 0);
            EXPECT_NEAR(channels[0].i4FocusDac, d.subjectDac, kToleranceDac);
            EXPECT_NEAR(channels[1].i4FocusDac, d.wallDac, kToleranceDac);

            for (const Forms forms : {Forms::Single, Forms::Array}) {
                SCOPED_TRACE(forms == Forms::Single ? "single forms" : "array forms");
                const std::vector<AF_ASSIST_OUTPUT_T> alone = measure(d, forms);
                for (size_t window = 0; window < channels.size(); ++window) {
                    const AF_ASSIST_OUTPUT_T& out = alone.at(window);
                    const AF_ASSIST_OUTPUT_T& expected = channels[window];
                    SCOPED_TRACE(testing::Message() << "window " << window);
                    if (hostFormat != 2) {
                        EXPECT_EQ(out.i4FocusDac, expected.i4FocusDac);
                        EXPECT_EQ(out.f4Pd, expected.f4Pd);
                        EXPECT_EQ(out.i4Confidence, expected.i4Confidence);
                        continue;
                    }
                    // A RAW10 layout's samples are rated as 16-bit ones, 64 times too faint, and
                    // rounded otherwise in the gain's compensation.
                    EXPECT_NEAR(out.i4FocusDac, expected.i4FocusDac, 1);
                    EXPECT_NEAR(out.f4Pd, expected.f4Pd, 0.01F);
                    EXPECT_EQ(out.i4Confidence, 0);
                }
            }
            EXPECT_THAT(errors(), testing::IsEmpty());
        }
    }
}

} // namespace
