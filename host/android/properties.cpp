// Android's system properties: a table that starts as ZORVANE_PROPS gives it.
#include "common/instances.h"
#include "host/android/stand_ins.h"
#include "platform/android.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

namespace host {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

// "a=1; b=x=y" gives a the value "1" and b the value "x=y", since only the first equals sign
// splits. Whitespace is dropped before an entry, but not within it or at its end. Entries without
// an equals sign are skipped, and the last of several equal keys wins.
Table fromEnvironment()
{
    const char* setting = std::getenv("ZORVANE_PROPS");
    std::istringstream entries(setting ? setting : "");
    Table table;
    for (std::string entry; std::getline(entries >> std::ws, entry, ';');) {
        if (const size_t equals = entry.find('='); equals != std::string::npos) {
            table[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
    }
    return table;
}

struct Properties {
    std::mutex mutex;
    Table table = fromEnvironment();
};

Properties& state()
{
    static zv::NeverDestroyed<Properties> properties;
    return *properties;
}

} // namespace

void setProperty(const std::string& key, const std::string& value)
{
    const std::lock_guard lock(state().mutex);
    state().table[key] = value;
}

void clearProperty(const std::string& key)
{
    const std::lock_guard lock(state().mutex);
    state().table.erase(key);
}

void resetProperties()
{
    const std::lock_guard lock(state().mutex);
    // Reads the variable again, so a change made to it since the last reset takes effect here.
    state().table = fromEnvironment();
}

} // namespace host

int __system_property_get(const char* key, char* value)
{
    host::Properties& properties = host::state();
    const std::lock_guard lock(properties.mutex);
    const auto entry = properties.table.find(key);
    // A missing key reads as an empty value of length 0. copy() adds no terminator and stops one
    // short of the capacity, which leaves room for it; the caller's array must hold
    // kPropertyValueMax characters.
    const size_t length =
        entry == properties.table.end() ? 0 : entry->second.copy(value, kPropertyValueMax - 1);
    value[length] = '\0';
    return static_cast<int>(length);
}

int32_t property_get_int32(const char* key, int32_t fallback)
{
    char text[kPropertyValueMax];
    __system_property_get(key, text);
    char* end = nullptr;
    // Base 0 also takes "0x10" as 16 and "010" as 8. Text after the digits is ignored, so "12ms"
    // gives 12.
    const long long value = std::strtoll(text, &end, 0);
    // Without any digits `end` stays at the start, which gives the fallback, as does a number
    // outside 32 bits such as 3000000000.
    return end != text && std::in_range<int32_t>(value) ? static_cast<int32_t>(value) : fallback;
}
