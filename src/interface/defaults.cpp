// What the interface does for an engine that leaves an operation to it.
#include <zorvane/af_assist.h>

#include "common/log.h"
#include "common/records.h"
#include "focus/batch.h"

namespace NS3A {
namespace {

constexpr zv::Log kLog{"AfAssistIF"};

template <class Map>
int refuseKeys(const char* operation, const Map& entries)
{
    // Each key gets its own line. An empty map logs nothing but still fails.
    for (const auto& entry : entries) {
        LOGE_IN(kLog, operation, "Unknown Algo type 0x%X", static_cast<unsigned>(entry.first));
    }
    return zv::kFailure;
}

} // namespace

IAfAssist::~IAfAssist() = default;

int IAfAssist::uninit()
{
    // Success without any work lets an engine that has nothing to give back leave this as it is.
    return zv::kSuccess;
}

int IAfAssist::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in, PD_EXTRACT_DATA_T** data, void** pdWin)
{
    // The interface has no window operation of its own: the engine's serves.
    return focus::extractEach<focus::Dispatch::Virtual>(*this, kLog, n, in, data, pdWin);
}

int IAfAssist::extractAllAFS(int n, PD_EXTRACT_INPUT_T** in,
                             std::map<eAF_ASSIST_TYPE_T, PD_EXTRACT_DATA_T**>& data, void** pdWin)
{
    // The first classic key found decides; entries under other keys are then neither extracted nor
    // reported.
    for (const eAF_ASSIST_TYPE_T key : zv::kClassicKeys) {
        if (data.contains(key)) {
            return extractAllAFS(n, in, data.at(key), pdWin);
        }
    }
    return refuseKeys(__func__, data);
}

int IAfAssist::handleAllAFS(int n, AF_ASSIST_INPUT_T** in, AF_ASSIST_OUTPUT_T** out,
                            AF_ASSIST_MD_OUTPUT_T* md)
{
    return focus::handleEach<focus::Dispatch::Virtual>(*this, kLog, n, in, out, md);
}

int IAfAssist::handleAllAFS(int n, std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_INPUT_T**>& in,
                            std::map<eAF_ASSIST_TYPE_T, AF_ASSIST_OUTPUT_T**>& out,
                            AF_ASSIST_MD_OUTPUT_T* md)
{
    for (const eAF_ASSIST_TYPE_T key : zv::kClassicKeys) {
        // Input and output must both be there under the same key, since at() throws for a missing
        // one. A key in only one map is passed over and the next is tried.
        if (in.contains(key) && out.contains(key)) {
            return handleAllAFS(n, in.at(key), out.at(key), md);
        }
    }
    return refuseKeys(__func__, out);
}

std::shared_ptr<AF_ASSIST_MAP_DATA_T_> IAfAssist::deque()
{
    // A null pointer: there is no queue here to take from.
    return {};
}

int IAfAssist::enque(std::shared_ptr<AF_ASSIST_MAP_DATA_T_> /*data*/)
{
    // Nothing is stored: the parameter has no name and its reference goes when the call ends, so
    // deque() above still returns null.
    return zv::kSuccess;
}

} // namespace NS3A
