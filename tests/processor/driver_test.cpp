/*
 * Drives the stream and request interface of the loaded library, with memfd files as the shared
 * buffers. Each test starts with one acquired request that carries four ports. A run passes
 * through start, wait and result, and the answer is then read back from the result port's file and
 * decoded. Faults and holds, set by name, make chosen calls fail or pause.
 */
#include "common/files.h"
#include "host/vpu/faults.h"
#include "platform/visdra.h"
#include "tests/processor/request.h"
#include "tests/support/host_test.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>

namespace {

namespace faults = host::vpu;

/// A stream with one request, whose buffers are shared memory.
class Driver : public HostTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library) << zv::SharedLibrary::lastError();
        stream =
            library.find<visdra::CreateInstance>(visdra::kCreateInstance)(visdra::kPdAlgorithm);
        request = stream->acquire(stream->getAlgo(visdra::kPdAlgorithm), 0);
        ASSERT_NE(request, nullptr);
        content.render(8);
        content.describe();
        std::ranges::fill(content.buffers[wire::kPortResult], 0);
        // share() copies the bytes, so the content must be rendered and described before this
        // loop; later changes to it reach the request only through a file.
        for (uint32_t port = 0; port < fds.size(); ++port) {
            fds[port] = share(port);
            const auto bytes = static_cast<uint32_t>(content.buffers[port].size());
            const VPU_BUFFER_DESC buffer{1, {{fds[port], 0, bytes, bytes}}, 0, bytes, 1, port};
            ASSERT_TRUE(request->addBuffer(&buffer));
        }
    }

    // This runs even if SetUp stopped early, hence the null check; for descriptors still at -1,
    // close merely fails.
    void TearDown() override
    {
        if (stream) {
            library.find<visdra::DestroyInstance>(visdra::kDestroyInstance)(stream);
        }
        std::ranges::for_each(fds, close);
    }

    int share(uint32_t port)
    {
        const int fd = memfd_create("port", 0);
        const auto& bytes = content.buffers[port];
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), std::ssize(bytes));
        return fd;
    }

    bool run()
    {
        return stream->runReq(request, 1) && stream->waitReq(request) && request->getResult();
    }

    bool decode()
    {
        auto& bytes = content.buffers[wire::kPortResult];
        // pread takes its own offset, which matters because share() left the file position at the
        // end.
        return pread(fds[wire::kPortResult], bytes.data(), bytes.size(), 0) > 0 && content.decode();
    }

    zv::SharedLibrary library{visdra::kLibrary, RTLD_LAZY};
    Request content{PD_RAW_FMT_SPARSE};
    std::array<int, 4> fds{-1, -1, -1, -1};
    VpuStream* stream = nullptr;
    VpuRequest* request = nullptr;
};

TEST_F(Driver, RunsARequestOnWhatItsDescriptorsMeanNow)
{
    ASSERT_TRUE(run() && decode());
    EXPECT_NEAR(content.fit().pd, 8, 0.15);

    content.render(-8);
    const int next = share(wire::kPortRaw);
    // The request keeps its descriptor number while dup2 puts another file behind it, so a mapping
    // kept from the first run would still give 8.
    dup2(next, fds[wire::kPortRaw]);
    close(next);
    ASSERT_TRUE(run() && decode());
    EXPECT_NEAR(content.fit().pd, -8, 0.15);

    // The file is now shorter than the size given when the buffer was added, so the run is refused
    // and there is nothing to wait for.
    ASSERT_EQ(ftruncate(fds[wire::kPortRaw], 100), 0);
    EXPECT_FALSE(stream->runReq(request, 1));
    EXPECT_FALSE(stream->waitReq(request));
}

TEST_F(Driver, FailsAsTold)
{
    host::failCall(faults::kProgram);
    EXPECT_TRUE(run());
    EXPECT_FALSE(decode());
    EXPECT_THAT(errors(), HasLine("VPU return without pd results"));

    for (const char* call : {faults::kRunReq, faults::kWaitReq, faults::kGetResult}) {
        host::failCall(call);
        EXPECT_FALSE(run()) << call;
        // A fault strikes once, and the same request works again afterwards.
        EXPECT_TRUE(run() && decode()) << call;
    }
    host::failCall(faults::kGarbage);
    EXPECT_TRUE(run());
    EXPECT_FALSE(decode());
    EXPECT_EQ(stream->getAlgo("another"), 0U);
}

TEST_F(Driver, ARunningRequestCanBeReleased)
{
    host::holdCalls(faults::kProgram);
    ASSERT_TRUE(stream->runReq(request, 1));
    host::awaitHeldCalls(faults::kProgram);
    EXPECT_FALSE(request->getResult()) << "not before the wait";

    // The release waits for the run, which goes on only once the release has begun.
    host::holdCalls(faults::kRelease);
    std::jthread releasing([&] { stream->release(request); });
    host::awaitHeldCalls(faults::kRelease);
    host::releaseCalls(faults::kRelease);
    host::releaseCalls(faults::kProgram);
    releasing.join();
    // Once the release has returned the run is over, and the result lies in the test's own file,
    // which outlives the request.
    EXPECT_TRUE(decode());
}

TEST_F(Driver, ExportsOnlyItsEntryPoints)
{
    EXPECT_NE(library.find<visdra::GetVersion>(visdra::kGetVersion), nullptr);
    EXPECT_EQ(library.find<void()>("_Z19GetExtraResultFlagsji"), nullptr);
}

} // namespace
