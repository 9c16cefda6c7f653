#include "common/properties.h"

#include "common/numeric.h"
#include "platform/android.h"

#include <cmath>
#include <cstdlib>

namespace zv {

std::optional<std::string> textProperty(const char* key)
{
    char value[kPropertyValueMax] = {};
    if (__system_property_get(key, value) <= 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> intProperty(const char* key)
{
    const auto text = textProperty(key);
    if (!text) {
        return std::nullopt;
    }
    return leadingInteger(text->c_str());
}

std::optional<float> floatProperty(const char* key)
{
    const auto text = textProperty(key);
    if (!text) {
        return std::nullopt;
    }
    const float value = std::strtof(text->c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0F;
}

int leadingInteger(const char* text)
{
    using Limits = std::numeric_limits<int>;
    return static_cast<int>(limit(std::strtoll(text, nullptr, 10), Limits::min(), Limits::max()));
}

} // namespace zv
