// System properties. An absent key and an empty value are the same.
#pragma once

#include <optional>
#include <string>

namespace zv {

std::optional<std::string> textProperty(const char* key);

/// The value's leading decimal integer, saturated; 0 when it has none.
std::optional<int> intProperty(const char* key);

/// The value's leading decimal number; 0 when it has none or is not finite.
std::optional<float> floatProperty(const char* key);

inline int intProperty(const char* key, int fallback)
{
    return intProperty(key).value_or(fallback);
}

/// atoi that saturates.
int leadingInteger(const char* text);

} // namespace zv
