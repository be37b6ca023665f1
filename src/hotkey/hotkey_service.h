#pragma once
// The system's side of a global hotkey: one combination grabbed, each press reported.

#include <cstdint>
#include <functional>

namespace vok::hotkey {

class HotkeyService {
 public:
  virtual ~HotkeyService() = default;
  // Grabs one combination (stored key code and modifier flags); onPress runs on the main
  // thread once per press, never for a held key's repeats. False when the system refused it.
  virtual bool grab(std::uint16_t keyCode, std::uint32_t modifiers,
                    std::function<void()> onPress) = 0;
  // Releases what is grabbed; safe when nothing is.
  virtual void ungrab() = 0;
};

}  // namespace vok::hotkey
