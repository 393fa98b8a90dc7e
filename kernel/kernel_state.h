#pragma once
// The process-wide flags the dispatcher and the lock gate look at.

namespace kx {

struct KernelState {
  // Calls outside the allowed set are refused while true.
  bool locked = false;
  // A wrapped device key exists.
  bool lockEnabled = false;
  // The profile has been opened at least once in this kernel's life; never returns to false.
  bool ready = false;
  // The settings file exists but could not be read; settings are never written.
  bool settingsFrozen = false;
};

}  // namespace kx
