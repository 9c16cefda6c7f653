// What libzorvane.so shows to its callers. Everything unmarked is hidden.
#pragma once

/// Exports a class, function or variable.
#define ZORVANE_API __attribute__((visibility("default")))

/// Hides an internal member of an exported class.
#define ZORVANE_LOCAL __attribute__((visibility("hidden")))
