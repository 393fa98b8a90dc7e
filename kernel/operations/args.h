#pragma once
// Reading a call's arguments: a missing argument is null, never an error of its own.

#include "kernel/operation_table.h"

namespace kx {

inline Value argAt(const Args& args, size_t i) { return i < args.size() ? args[i] : Value(nullptr); }

}  // namespace kx
