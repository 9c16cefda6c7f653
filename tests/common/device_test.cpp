// Properties, files and libraries, through the host's stand-ins.
#include "common/files.h"
#include "common/properties.h"
#include "platform/device.h"
#include "tests/support/host_test.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using DeviceTest = HostTest;

// A failed open, a failed read and an empty file all give nullopt, so a caller cannot tell them
// apart; a counter that holds 0 still gives a value.
std::optional<int> readCounter(const char* devicePath)
{
    constexpr size_t kLongestCounter = 32;

    const int fd = zv::device::open(devicePath, O_RDONLY);
    if (fd < 0) {
        return std::nullopt;
    }
    // The extra byte stays zero, so the text is terminated even when the read fills all 32
    // characters.
    char text[kLongestCounter + 1] = {};
    const ssize_t length = read(fd, text, kLongestCounter);
    // Closing comes before the length is judged, so the early return below leaks no descriptor.
    zv::device::close(fd);
    if (length <= 0) {
        return std::nullopt;
    }
    return zv::leadingInteger(text);
}

TEST_F(DeviceTest, PropertiesAreDecimalAndSaturate)
{
    // Integers stop at the first character that is not a digit and clamp to the range of int:
    // "1e99" gives 1, "010" gives ten rather than octal eight, and 4294967296 gives INT_MAX though
    // the float holds it exactly. As a float, "1e99" gives 0, and so does "nan".
    const struct {
        const char* text;
        int integer;
        float number;
    } cases[] = {{"12", 12, 12},  {" -3.5x", -3, -3.5F},
                 {"010", 10, 10}, {"on", 0, 0},
                 {"nan", 0, 0},   {"4294967296", INT_MAX, 4294967296.0F},
                 {"1e99", 1, 0},  {"-99999999999999999999", INT_MIN, -1e20F}};
    for (const auto& [text, integer, number] : cases) {
        host::setProperty("key", text);
        EXPECT_EQ(zv::intProperty("key", 7), integer) << text;
        EXPECT_EQ(zv::floatProperty("key"), number) << text;
    }

    host::setProperty("key", std::string(200, '1'));
    EXPECT_EQ(zv::textProperty("key"), std::string(kPropertyValueMax - 1, '1'));
    // An empty value counts as unset and yields the default 7, whereas the unreadable "on" above
    // yields 0.
    host::setProperty("key", "");
    EXPECT_EQ(zv::intProperty("key", 7), 7);
    EXPECT_EQ(zv::floatProperty("absent"), std::nullopt);
}

TEST_F(DeviceTest, DumpsLandUnderTheRoot)
{
    for (const std::string folder :
         {"/data/vendor/pd/", "/data/vendor/pdo/", "/sdcard//", "/sdcard/pd/", "/../../"}) {
        EXPECT_TRUE(zv::writeDump(folder + "dump.raw", "abc", 3)) << folder;
        EXPECT_EQ(fs::file_size(host::hostPath(folder + "dump.raw")), 3U);
    }
    // Leading ".." steps are dropped, so a path cannot climb out of the host's root.
    EXPECT_EQ(host::hostPath("/../../dump.raw"), host::hostPath("/") / "dump.raw");
    EXPECT_FALSE(zv::writeDump("/no/such/folder.raw", "abc", 3));
}

TEST_F(DeviceTest, CountersReadAsTheyAreSet)
{
    const char* vision = "/sys/devices/platform/xeusys/queue/dsp_task_num";
    const char* inference = "/sys/devices/platform/xeusys/queue/dla_task_num";
    host::setQueueLength(host::Accelerator::Vision, 12);
    EXPECT_EQ(readCounter(vision), 12);
    EXPECT_EQ(readCounter(inference), 0);

    std::ofstream(host::hostPath(inference)) << "3\n";
    EXPECT_EQ(readCounter(inference), 3);
    // The truncated file still opens; it is the read of zero bytes that makes the result nullopt.
    fs::resize_file(host::hostPath(inference), 0);
    EXPECT_EQ(readCounter(inference), std::nullopt);
    fs::remove(host::hostPath(inference));

    // Counting starts here: two failures in a row from the second open, so the first and fourth
    // reads succeed.
    host::failCall(vision, 2, 2);
    for (const bool readable : {true, false, false, true}) {
        EXPECT_EQ(readCounter(vision).has_value(), readable);
    }
}

TEST_F(DeviceTest, LibrariesLoadByNameOrSayWhyNot)
{
    const char* name = "libzorvane_host.so";
    const zv::SharedLibrary library(name, RTLD_NOW);
    ASSERT_TRUE(library);
    EXPECT_NE(library.find<void()>("atrace_end_body"), nullptr);
    EXPECT_EQ(library.find<void()>("no_such_function"), nullptr);

    // The library loaded above is still held, so only the armed failure can make this second load
    // fail.
    host::failCall(name);
    const zv::SharedLibrary refused(name, RTLD_NOW);
    EXPECT_FALSE(refused);
    EXPECT_THAT(zv::SharedLibrary::lastError(), testing::HasSubstr(name));
    EXPECT_EQ(refused.find<void()>("atrace_end_body"), nullptr);
}

} // namespace
