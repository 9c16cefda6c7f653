// The buffers and the request cache, without an engine.
#include "host/vpu/faults.h"
#include "tests/support/host_test.h"
#include "vpu/vpu_af_base.h"

namespace {

using NS3A::VPUAfBase;

// Inherits the class under test, so the tests call its protected functions and read its buffers
// directly.
class BaseTest : public HostTest, protected VPUAfBase {
protected:
    BaseTest() { initPDInfo(64, 32, 64, 32, 1, 1, PD_RAW_FMT_SPARSE, -1, -1); }

    static int acquired() { return host::callCount(host::vpu::kAcquire); }
    static int released() { return host::callCount(host::vpu::kRelease); }
};

TEST_F(BaseTest, RequestIsKeptWhileItsBuffersStay)
{
    ASSERT_TRUE(initION("test", {}, {}, true) && checkAndInitVPU());
    VPU_PROC_INFO info{};
    info.roiCount = info.slotTotal = 1;
    info.disparities = 41;
    const int fd = m_vBufPDRaw[0]->fd;
    uint32_t bytes = 0;

    // The first call acquires a request. The same arguments then return the same pointer, and the
    // count of acquisitions stays at one.
    VpuRequest* request = getVPURequest(&info, fd, -1, &bytes);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(m_pBufResCorrOut->size, bytes + 1024);
    EXPECT_EQ(getVPURequest(&info, fd, -1, &bytes), request);
    EXPECT_EQ(acquired(), 1);

    // Another raw buffer makes the kept request useless: it is released and a second one acquired.
    getVPURequest(&info, m_vBufPDRaw2[0]->fd, -1, &bytes);
    EXPECT_EQ(released(), 1);
    info.roiCount = 30; // the request carries a result buffer that is now too small
    getVPURequest(&info, m_vBufPDRaw2[0]->fd, -1, &bytes);
    EXPECT_EQ(released(), 2);

    // Both refusals come before a request is acquired, so the total stays at three: the first
    // request, the one for the other buffer and the one for 30 windows.
    EXPECT_EQ(getVPURequest(&info, fd, fd, &bytes), nullptr);
    EXPECT_EQ(getVPURequest(std::map<uint32_t, BufInfo>{{0, {1, 1, 1, -1}}}), nullptr);
    EXPECT_EQ(acquired(), 3);
}

TEST_F(BaseTest, DescriptorsThatMakeTheSameKeyDoNotShareARequest)
{
    ASSERT_TRUE(initION("test", {}, {}, true) && checkAndInitVPU());
    // Only the descriptor on port 1 changes. 15 acquires a request, 17 replaces it, and the second
    // 17 finds it again: two acquired, one released.
    for (const int raw : {15, 17, 17}) {
        const std::map<uint32_t, BufInfo> ports{
            {0, {1, 1, 1, 4}}, {1, {1, 1, 1, raw}}, {2, {1, 1, 1, 5}}, {3, {1, 1, 1, 12}}};
        ASSERT_NE(getVPURequest(ports), nullptr);
    }
    EXPECT_EQ(acquired(), 2);
    EXPECT_EQ(released(), 1);
}

TEST_F(BaseTest, BuffersMustFitTheLayout)
{
    const auto small = std::make_shared<NS3A::ImgBuf>();
    small->create_buf("test", 100, 1, 1, 1, true);
    EXPECT_FALSE(initION("test", small, {}, true));
    EXPECT_THAT(errors(), HasLine("not matched (in: 100, cur: 8192)"));

    // With the last argument false, just the setting buffer is made and the raw slots stay empty.
    EXPECT_TRUE(initION("test", {}, {}, false));
    EXPECT_EQ(m_pBufSettIn->size, 42880U);
    EXPECT_TRUE(m_vBufPDRaw.empty());

    host::failCall(host::vpu::kLoad);
    EXPECT_FALSE(checkAndInitVPU());
    EXPECT_TRUE(checkAndInitVPU()) << "a failed load is tried again";

    // A refused layout also blocks the two later steps, which need its sizes.
    EXPECT_FALSE(initPDInfo(101, 32, 0, 0, 1, 1, PD_RAW_FMT_RAW10, -1, -1));
    EXPECT_FALSE(initION("test", {}, {}, false));
    EXPECT_FALSE(checkAndInitVPU());
}

TEST_F(BaseTest, QueueLengthIsReadPerAccelerator)
{
    host::setQueueLength(host::Accelerator::Vision, 12);
    host::setQueueLength(host::Accelerator::Inference, 1);
    EXPECT_EQ(getQueueLen(kVisionQueue), 12);
    EXPECT_EQ(getQueueLen(kInferenceQueue), 1);
    // An identifier that is neither queue yields -1, not a length.
    EXPECT_EQ(getQueueLen(4), -1);
}

} // namespace
