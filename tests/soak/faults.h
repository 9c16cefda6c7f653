// What the soak does to the device. A fault is the whole process's, so it may strike either sensor.
#pragma once

#include "host/control.h"
#include "tests/soak/dice.h"

#include <vector>

namespace soak {

/// The calls of the stand-ins that are made to fail.
std::vector<const char*> fallibleCalls(host::IonFlavour flavour);

/// The conditions of a storm.
struct Weather {
    host::IonFlavour flavour = host::IonFlavour::Aosp;
    int frames = 0;          ///< per sensor
    bool impatient = false;  ///< no frame waits for its inference, so changes meet running tasks
    bool corrupting = false; ///< the processor may lie in ways that nobody can notice
};

/// Sets a failure, a delay or a queue length.
void injectFault(Dice& dice, const Weather& weather);

void endFaults();

} // namespace soak
