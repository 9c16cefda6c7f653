#include "ai/resources.h"

#include "ai/sections.h"

namespace NS3A {
namespace {

constexpr zv::Log kLog{ai::kBaseTag};

} // namespace

size_t AIModelIOBuf::create_hw_out_buf(std::string name, size_t w, size_t h, size_t ch,
                                       size_t bytesPerCh, bool cached)
{
    bOutBound = false;
    return mOutBuf.create_buf(std::move(name), w, h, ch, bytesPerCh, cached);
}

bool AIModelIOBuf::release_hw_out_buf(std::string name)
{
    bOutBound = false;
    return mOutBuf.release_buf(std::move(name));
}

bool AIModelIOBuf::release_hw_in_buf(std::string name)
{
    bInBound = false;
    return mInBuf.release_buf(std::move(name));
}

void AIModelIOBuf::swap_in_and_src()
{
    bInBound = false;
    swap(mSrcBuf, mInBuf);
}

bool AIModelIOBuf::create_all_buffer(std::string name, size_t inExpected, size_t inW, size_t inH,
                                     size_t inC, size_t inBytes, size_t outExpected, size_t outW,
                                     size_t outH, size_t outC, size_t outBytes)
{
    bUpdated = bReady = bInBound = false;
    const size_t source = mSrcBuf.create_buf(name, inW, inH, inC, inBytes, true);
    const size_t input = mInBuf.create_buf(name, inW, inH, inC, inBytes, true);
    const size_t output = create_hw_out_buf(name, outW, outH, outC, outBytes, true);
    if (source == inExpected && input == inExpected && output == outExpected) {
        LOGD(kLog,
             "I/O imgbuf is created : Input:(W:%zu)*(H:%zu)*(C:%zu)*(%zu)=%zu BYTE,  "
             "Output:(W:%zu)*(H:%zu)*(C:%zu)*(%zu)=%zu BYTE",
             inW, inH, inC, inBytes, input, outW, outH, outC, outBytes, output);
        return true;
    }

    LOGE(kLog,
         "create I/O imgbuf fail : [SRC]expected:%zu/allocated:%zu, "
         "[input]expected:%zu/allocated:%zu/(W:%zu)*(H:%zu)*(C:%zu)*(Byte:%zu), "
         "[Output]expected:%zu/allocated:%zu/(W:%zu)*(H:%zu)*(C:%zu)*(Byte:%zu)",
         inExpected, source, inExpected, input, inW, inH, inC, inBytes, outExpected, output, outW,
         outH, outC, outBytes);
    mSrcBuf.release_buf(name);
    release_hw_in_buf(name);
    release_hw_out_buf(name);
    return false;
}

void AIInferenceResource::release()
{
    const std::string user = ai::bufferUser(ai::BufferSite::ModelReleased);
    for (AIModelIOBuf& slot : mIOBufs) {
        slot.bUpdated = slot.bReady = false;
        if (slot.mSrcBuf.is_valid()) {
            slot.mSrcBuf.release_buf(user);
        }
        if (slot.mInBuf.is_valid()) {
            slot.release_hw_in_buf(user);
        }
        if (slot.mOutBuf.is_valid()) {
            slot.release_hw_out_buf(user);
        }
    }
}

} // namespace NS3A

namespace ai {

NS3A::AIInferenceResource* resourceFor(Resources& resources, unsigned modelWidth)
{
    const auto found = resources.lower_bound(modelWidth);
    return found == resources.end() ? nullptr : &found->second;
}

std::span<NS3A::AIModelIOBuf> releasableSlots(NS3A::AIInferenceResource& resource,
                                              RegionState state)
{
    return std::span(resource.mIOBufs)
        .subspan(state == RegionState::FullAlternate ? kDetail : kFull);
}

std::string bufferUser(BufferSite site)
{
    return kBaseTag + std::to_string(static_cast<int>(site));
}

} // namespace ai
