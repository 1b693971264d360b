#pragma once
// Sound through ALSA: recorded wave files and the system voice (espeak-ng),
// played in order on a thread of the player's own, so that the caller
// never waits for the sound card. A caller that paces several sounds
// (spoken numbers) queues each at its time from its own timers.
//
//   devices::SoundPlayer player;                 // the "default" device
//   if (!player.Play("voice/7.wav")) ...         // unreadable: nothing queued
//   devices::Speak(player, "NO DATA");
//
// Free of Qt.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devices {

// Samples ready to play: 16-bit, interleaved.
struct SoundClip {
  std::vector<std::int16_t> samples;
  unsigned rate = 22050;
  unsigned channels = 1;
};

// A WAV file (PCM, 8 or 16 bits, any rate and channels) read as a clip.
// False, with `error` set, for a file that cannot be read or is not such a
// WAV.
bool ReadWav(const std::string& path, SoundClip& clip, std::string& error);

class SoundPlayer {
 public:
  // device: an ALSA PCM name; config: ALSA configuration text defining it
  // (empty: the system's configuration).
  explicit SoundPlayer(std::string device = "default", std::string config = {});
  ~SoundPlayer();  // plays what is queued, then closes the device
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Queues a WAV file; false (nothing queued) when it cannot be read.
  bool Play(const std::string& wavPath);
  void Play(SoundClip clip);
  // Waits until everything queued has been played.
  void Wait();
  // The last device error ("" none): a device that cannot be opened or
  // written loses the sound, never the caller's work.
  std::string LastError() const;

 private:
  void Run();
  void Write(const SoundClip& clip);
  void CloseDevice();

  std::string device_, config_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<SoundClip> queue_;
  bool busy_ = false, stop_ = false;
  std::string error_;
  void* pcm_ = nullptr;  // snd_pcm_t*, the worker's
  unsigned rate_ = 0, channels_ = 0;
  std::thread worker_;
};

// The system voice saying `text` (espeak-ng, voice `voice`) as a clip;
// false when the voice is not installed or says nothing.
bool SpeechClip(const std::string& text, SoundClip& clip, const std::string& voice = "en");
// Queues the spoken text on the player; false as SpeechClip.
bool Speak(SoundPlayer& player, const std::string& text, const std::string& voice = "en");

}  // namespace devices
