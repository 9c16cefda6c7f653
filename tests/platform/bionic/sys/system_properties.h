// The device's C library declares __system_property_get and the size of a value here; Debian does
// not ship that header. The utility header only includes it, and nothing of it is checked.
#pragma once
