// The library's entry point: hands out the top layer of a sensor family's engine.
#include <zorvane/af_assist.h>

#include "ai/dense_engine.h"
#include "ai/sparse_engine.h"
#include "common/log.h"

namespace NS3A {

IAfAssist* IAfAssist::createInstance(int sensorDev, int pdSensorType)
{
    LOGD(zv::Log{"AfAssistIF"}, "i4PDSensorType = %d\n", pdSensorType);
    switch (pdSensorType) {
    case ePD_SENSOR_SPARSE:
        return AIAfAssistAlgoSparse::getInstance(sensorDev);
    case ePD_SENSOR_DUAL:
        return AIAfAssistAlgoDense::getInstance(sensorDev);
    default:
        return nullptr;
    }
}

} // namespace NS3A
