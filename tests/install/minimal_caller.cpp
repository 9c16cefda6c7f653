// The least that a caller of the installed library does. scripts/check-install builds it with the
// flags of pkg-config alone.
#include <zorvane/af_assist.h>

#include <cstdlib>

int main()
{
    for (const int family : {ePD_SENSOR_SPARSE, ePD_SENSOR_DUAL}) {
        NS3A::IAfAssist* engine = NS3A::IAfAssist::createInstance(eSensorDev_Main, family);
        AF_ASSIST_LIB_VERSION_T version{};
        if (!engine || engine->getVersion(version) != 0 || version.i4Major != 1) {
            return EXIT_FAILURE;
        }
        engine->destroyInstance();
    }
    return EXIT_SUCCESS;
}
