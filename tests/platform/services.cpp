// The properties and trace of the device: our declarations follow the platform's own, and a
// function that they declare otherwise cannot be declared again. The platform declares the bodies
// of its trace sections inside its inline functions, which is enough for that.
#include <cutils/properties.h>
#include <cutils/trace.h>

#include "platform/android.h"

static_assert(kCameraTraceTag == ATRACE_TAG_CAMERA);
