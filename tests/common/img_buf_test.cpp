/*
 * Runs ImgBuf through creation, cache synchronisation, swapping and release on the host's ion
 * driver, in its Aosp and Legacy flavours. SetUp selects the flavour and counts the open
 * descriptors before a test makes a buffer; expectGone later compares against that count and the
 * driver's own tally of live resources. Failures are injected by call name through host::failCall,
 * and the tests then look for the matching log line. The two flavours make different driver calls,
 * so legacy() picks the expected calls and messages.
 */
#include "common/img_buf.h"

#include "host/ion/driver.h"
#include "tests/support/host_test.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

namespace {

using host::IonFlavour;
using NS3A::ImgBuf;
using testing::IsEmpty;
using testing::Not;

// The product of the four numbers that create() passes: 2048, the size that the expected log lines
// quote.
constexpr size_t kBytes = 64 * 8 * 2 * 2;

// Gives the size in bytes, or 0 when the allocation failed.
size_t create(ImgBuf& buffer)
{
    return buffer.create_buf("test", 64, 8, 2, 2, true);
}

// The iterator's own descriptor is counted too, but equally in every call, so comparing two
// results cancels it.
auto openDescriptors()
{
    return std::ranges::distance(std::filesystem::directory_iterator("/proc/self/fd"));
}

/// The `nth` of a call fails, and `line` must be logged.
struct Mishap {
    const char* call;
    // Counted from the moment the failure is armed, not from the start of the test.
    int nth;
    const char* line;
};

class ImgBufTest : public HostTest, public testing::WithParamInterface<IonFlavour> {
protected:
    void SetUp() override
    {
        // Initialised once, by the first case that runs in this process; a later case of the other
        // flavour sees a mismatch and is skipped.
        static const IonFlavour flavourOfProcess = GetParam();
        if (GetParam() != flavourOfProcess) {
            GTEST_SKIP() << "a process has one flavour; CTest gives each case its own";
        }
        host::setIonFlavour(GetParam());
        m_descriptors = openDescriptors();
    }

    static bool legacy() { return GetParam() == IonFlavour::Legacy; }

    // Usable only when no other buffer is alive, because it demands zero live resources in the
    // whole driver.
    void expectGone(ImgBuf& buffer) const
    {
        EXPECT_FALSE(buffer.is_valid());
        EXPECT_EQ(std::tuple(buffer.va, buffer.fd, buffer.hd), std::tuple(nullptr, -1, -1));
        EXPECT_EQ(buffer.size + buffer.w + buffer.h + buffer.chPerPixel, 0U);
        EXPECT_EQ(host::liveIonResources(), 0);
        EXPECT_EQ(openDescriptors(), m_descriptors);
    }

    // The log is cleared first, so a line left by an earlier round of the loop cannot satisfy the
    // check for this one.
    void arm(const Mishap& mishap)
    {
        clearLog();
        host::failCall(mishap.call, mishap.nth);
    }

private:
    ptrdiff_t m_descriptors = 0;
};

TEST_P(ImgBufTest, SharesItsBytesThroughItsDescriptor)
{
    ImgBuf buffer;
    ASSERT_EQ(buffer.create_buf(std::string(60, 'x'), 64, 8, 2, 2, true), kBytes);
    // Only the legacy flavour keeps a buffer handle; in the other one hd stays -1 even for a live
    // buffer.
    EXPECT_EQ(buffer.hd >= 0, legacy());
    std::memset(buffer.va, 0x5A, kBytes);
    EXPECT_TRUE(buffer.flush(0));

    uint8_t last = 0;
    // Reads the last byte, at offset 2047, through the descriptor: the mapping and the descriptor
    // must cover the same memory over its full length.
    EXPECT_EQ(pread(buffer.fd, &last, 1, kBytes - 1), 1);
    EXPECT_EQ(last, 0x5A);
    EXPECT_EQ(pwrite(buffer.fd, "A", 1, 0), 1);
    // A length beyond the end of the buffer is accepted.
    EXPECT_TRUE(buffer.invalid(kBytes + 100));
    EXPECT_EQ(*buffer.as<char>(), 'A');

    EXPECT_TRUE(buffer.release_buf("test"));
    expectGone(buffer);
    EXPECT_FALSE(buffer.flush(0));
    EXPECT_FALSE(buffer.invalid(0));
    // Releasing a buffer that holds nothing succeeds and logs no error, unlike flush and invalid,
    // which return false.
    EXPECT_TRUE(buffer.release_buf("again"));
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_P(ImgBufTest, TheDriverIsOpenFromTheFirstBufferToTheLast)
{
    const std::string closed = "all buffer resource are released";
    ImgBuf first;
    {
        ImgBuf second;
        create(first);
        create(second);
        // Creating over a live buffer must let go of the earlier allocation; otherwise the driver
        // would not be reported closed after this block.
        create(second);
        first.release_buf("test");
        EXPECT_THAT(logged(), Not(HasLine(closed)));
    }
    EXPECT_THAT(logged(), HasLine(closed));
    expectGone(first);

    EXPECT_EQ(create(first), kBytes);
    // One open for the first two buffers together, and one more because the driver had been closed
    // in between.
    EXPECT_EQ(host::callCount(legacy() ? "qv_ion_open" : "/dev/ion"), 2);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_P(ImgBufTest, AFailedAllocationLeavesNothingBehind)
{
    // A row stands for one expected line, so ion_query_heap_cnt appears twice: its single failure
    // is logged by the query and again by the step that needed the heap id.
    const std::vector<Mishap> aosp{
        {"/dev/ion", 1, "fail to get ion driver handle : -1 "},
        {"ion_query_heap_cnt", 1, "ion_query_heap_cnt failed: "},
        {"ion_query_get_heaps", 1, "ion_query_get_heaps failed: "},
        {host::ion::kNoSystemHeap, 1, "get_ion_heap_id failed: ion_system_heap heap_cnt 1"},
        {"ion_query_heap_cnt", 1, "fail to get heap id : "},
        {"ion_alloc_fd", 1, "fail to ion_alloc_fd: Cannot allocate memory (12)"},
        {"mmap", 1, "BufSizeInByte:2048, Error:Cannot allocate memory (12))"}};
    const std::vector<Mishap> vendor{{"qv_ion_open", 1, "fail to get ion driver handle : -1 "},
                                     {"ion_alloc_mm", 1, "fail to get ion buffer handle"},
                                     {"ion_share", 1, "fail to get ion buffer shared fd"},
                                     {"ion_mmap", 1, "fd:-1, BufSizeInByte:2048)"}};
    for (const Mishap& mishap : legacy() ? vendor : aosp) {
        SCOPED_TRACE(mishap.call);
        ImgBuf buffer;
        arm(mishap);
        EXPECT_EQ(create(buffer), 0U);
        EXPECT_THAT(errors("AfAssistUtils"), HasLine(mishap.line));
        EXPECT_THAT(errors(), HasLine("buffer is not created : fd(-1)"));
        expectGone(buffer);
        // The armed failure is used up, so the same object must now allocate normally.
        EXPECT_EQ(create(buffer), kBytes);
    }
}

TEST_P(ImgBufTest, AFailedReleaseStillTakesItsOtherSteps)
{
    // The count tells apart the uses of one call: the first close is the shared descriptor, the
    // second the driver. Likewise the first ion_free drops the reference taken by ion_import, the
    // second that of ion_alloc_mm.
    const std::vector<Mishap> aosp{{"munmap", 1, "ion unmap failed: "},
                                   {"close", 1, "Unable to close shared fd: "},
                                   {"close", 2, "release buffer maintainer resource fail"}};
    const std::vector<Mishap> vendor{{"ion_import", 1, "fail to get import share buffer fd:"},
                                     {"ion_free", 1, "(free ion_import ref cnt)"},
                                     {"ion_munmap", 1, "fail to mem unmap"},
                                     {"ion_share_close", 1, "fail to close share fd"},
                                     {"ion_free", 2, "(free ion_alloc_mm ref cnt)"},
                                     {"ion_close", 1, "release buffer maintainer resource fail"}};
    for (const Mishap& mishap : legacy() ? vendor : aosp) {
        SCOPED_TRACE(mishap.line);
        ImgBuf buffer;
        ASSERT_EQ(create(buffer), kBytes);
        // Armed after creation, so that only the calls made by the release are counted.
        arm(mishap);
        EXPECT_TRUE(buffer.release_buf("test"));
        EXPECT_THAT(errors(), HasLine(mishap.line));
        expectGone(buffer);
    }
}

TEST_P(ImgBufTest, LabelsAreOptionalButSynchronisationIsNot)
{
    ImgBuf buffer;
    host::failCall("ioctl");
    // The third argument is how many calls fail; 0 leaves the call working in the flavour that is
    // not legacy.
    host::failCall("ion_custom_ioctl", 1, legacy() ? 1 : 0);
    EXPECT_EQ(create(buffer), kBytes);
    EXPECT_THAT(errors(), HasLine("fail to set dma buf name [64x8_test]"));

    if (legacy()) {
        EXPECT_THAT(errors(), HasLine("ion_custom_ioctl(ION_MM_SET_DEBUG_INFO) returns -1"));
        // Two failures in a row, one for the flush and one for the invalidation.
        host::failCall("ion_custom_ioctl", 1, 2);
        EXPECT_FALSE(buffer.flush(16));
        EXPECT_FALSE(buffer.invalid(16));
        EXPECT_THAT(errors(), HasLine("ion cache sync failed"));
        return;
    }
    // Here one synchronisation takes two ioctls, a start and an end, and nth chooses which of them
    // fails.
    for (const auto& [nth, phase] : {std::pair{1, "_start failed: -1"}, {2, "_end failed: -1"}}) {
        host::failCall("ioctl", nth);
        EXPECT_FALSE(buffer.flush(0));
        EXPECT_THAT(errors(), HasLine(std::string("ion ioctl sync_rw") + phase));
        host::failCall("ioctl", nth);
        EXPECT_FALSE(buffer.invalid(0));
        EXPECT_THAT(errors(), HasLine(std::string("ion ioctl sync_read") + phase));
    }
}

TEST_P(ImgBufTest, RefusesEmptyAndOverflowingSizes)
{
    // With a 64-bit size_t, (2^62 + 1) * 4 wraps round to 4, a plausible size, so checking the
    // product for zero would not catch it.
    for (const size_t width : {size_t{0}, SIZE_MAX, (size_t{1} << 62) + 1}) {
        ImgBuf buffer;
        EXPECT_EQ(buffer.create_buf("test", width, 4, 1, 1, false), 0U) << width;
        expectGone(buffer);
    }
}

TEST_P(ImgBufTest, GivesBackABufferOnDescriptorZero)
{
    // Holds the driver open beforehand, so that the driver's descriptor does not take the number 0
    // freed below.
    ImgBuf keepsDriverOpen;
    create(keepsDriverOpen);
    const int resources = host::liveIonResources();
    const int input = dup(STDIN_FILENO);
    // POSIX hands out the lowest free number, so the next descriptor opened is 0. The buffer that
    // gets it is refused, and its resources must be returned.
    close(STDIN_FILENO);

    ImgBuf buffer;
    EXPECT_EQ(create(buffer), 0U);
    EXPECT_EQ(host::liveIonResources(), resources);
    dup2(input, STDIN_FILENO);
    close(input);
}

TEST_P(ImgBufTest, LogsItsLifeOnRequest)
{
    host::setProperty("vendor.camera.ion.alloc.free.log.enable", "1");
    // One byte below the 2048 that create() allocates, so the buffer counts as large enough to
    // log.
    host::setProperty("vendor.camera.ion.alloc.free.log.size.threshold", "2047");
    {
        ImgBuf buffer;
        create(buffer);
    }
    EXPECT_THAT(logged(), HasLine("size(   2048) w(  64) h(   8) chPerPixel( 2) user(test)"));
    EXPECT_THAT(logged(), HasLine("user(AfAssistUtils83)"));
    // These two lines belong to the legacy flavour, and must be absent in the other.
    for (const char* line : {"ion alloc size = 2048, caller", "ion free size = 2048, caller"}) {
        EXPECT_EQ(testing::Value(logged(), HasLine(line)), legacy());
    }
}

TEST_P(ImgBufTest, SwapMovesAllButTheLogSwitch)
{
    ImgBuf full;
    ImgBuf empty;
    create(full);
    full.userData.mScaleY = 2;
    // Set on one side only: after the swap the other side must still read 0, while size and
    // userData have moved across.
    full.logEnable = 1;
    swap(full, empty);

    EXPECT_EQ(std::tuple(empty.size, empty.userData.mScaleY, empty.logEnable),
              std::tuple(kBytes, 2, 0));
    EXPECT_TRUE(empty.flush(0));
    empty.release_buf("test");
    // Holds only after the release above, since the memory had moved to the other object and was
    // still live until then.
    expectGone(full);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_P(ImgBufTest, ThreadsShareTheDriver)
{
    {
        // The inner block ends the vector's life, which joins the threads, so the checks below see
        // their finished work. With four threads creating and destroying, the last buffer may go
        // at any moment, and the driver may close and reopen while others allocate.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([] {
                for (int i = 0; i < 200; ++i) {
                    ImgBuf buffer;
                    EXPECT_TRUE(create(buffer) == kBytes && buffer.flush(0));
                }
            });
        }
    }
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_EQ(host::liveIonResources(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ion, ImgBufTest, testing::Values(IonFlavour::Aosp, IonFlavour::Legacy),
                         [](const auto& flavour) {
                             // The suffix names the flavour, which lets a runner select the cases
                             // of one flavour for each process.
                             return flavour.param == IonFlavour::Aosp ? "Aosp" : "Legacy";
                         });

} // namespace
