#pragma once
// The desktop's own choice of sound devices: the microphone and the speaker that the user's
// system uses when an application names none, and the watch that tells when its devices change.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vn::platform {

// The default input and output by the names the user sees them under (on Linux the sound
// server's descriptions of its default source and sink). A side is empty when the desktop has no
// default for it or its sound service cannot be reached; asking never takes longer than
// DESKTOP_AUDIO_WAIT.
struct DesktopAudioDefaults {
  std::string input;
  std::string output;
};

inline constexpr std::chrono::milliseconds DESKTOP_AUDIO_WAIT{500};

DesktopAudioDefaults desktop_audio_defaults();

// Watches the desktop's sound devices on a thread of its own: `changed` is called on that thread
// each time a device comes or goes or a default changes (not at start). The constructor returns
// once the watch is subscribed to the sound service, or could not be, waiting DESKTOP_AUDIO_WAIT
// at most: a change after the return is told. Without a sound service it watches nothing and
// never calls.
class DesktopAudioWatch {
 public:
  using Changed = std::function<void()>;
  explicit DesktopAudioWatch(Changed changed);
  ~DesktopAudioWatch();
  DesktopAudioWatch(const DesktopAudioWatch&) = delete;
  DesktopAudioWatch& operator=(const DesktopAudioWatch&) = delete;

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

}  // namespace vn::platform
