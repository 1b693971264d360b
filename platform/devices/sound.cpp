/*
 * Turns WAV files and spoken text into 16-bit clips and plays them in order on a worker thread.
 * Callers add clips to a queue under a mutex; the worker takes one at a time and writes it to ALSA
 * with the mutex released, so queueing does not wait for the sound card. One condition variable
 * tells the worker of new clips and tells waiting callers that a clip is done. The device handle
 * and its format belong to the worker alone and need no lock. Speech has a lock of its own, since
 * the voice library's state is shared by the process.
 */
#include "platform/devices/sound.h"

#include <alsa/asoundlib.h>
#include <espeak-ng/speak_lib.h>

#include <cstring>
#include <fstream>

namespace devices {

namespace {

// Little-endian: the bytes 22 56 00 00 (hex) give 0x5622, which is 22050. The top byte is widened
// before its shift, because shifting it as an int could reach the sign bit.
std::uint32_t U32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t U16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

// Walks the chunks up to the first "data" chunk, which must come after "fmt ". On failure the clip
// may already hold the file's rate and channels, so use it only after true.
bool ReadWav(const std::string& path, SoundClip& clip, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    error = path + " is not a WAV file";
    return false;
  }
  unsigned bits = 0, format = 0;
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const unsigned char* chunk = bytes.data() + at;
    const std::uint32_t size = U32(chunk + 4);
    const size_t body = at + 8;
    // Compared with the bytes left rather than by adding to the offset; the loop condition ensures
    // that the subtraction cannot wrap.
    if (size > bytes.size() - body) {
      error = path + ": a chunk runs past the end of the file";
      return false;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      format = U16(chunk + 8);
      clip.channels = U16(chunk + 10);
      clip.rate = U32(chunk + 12);
      bits = U16(chunk + 22);
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat || format != 1 || (bits != 8 && bits != 16) || clip.channels == 0 || clip.channels > 8 ||
          clip.rate < 1000 || clip.rate > 192000) {
        error = path + ": only 8- and 16-bit PCM WAV files are played";
        return false;
      }
      clip.samples.clear();
      if (bits == 16) {
        clip.samples.resize(size / 2);
        // An odd last byte is dropped by size / 2 above.
        for (size_t i = 0; i < clip.samples.size(); ++i) clip.samples[i] = std::int16_t(U16(bytes.data() + body + 2 * i));
      } else {
        clip.samples.resize(size);
        // 8-bit WAV samples are unsigned with silence at 128: 128 becomes 0, 0 becomes -32768 and
        // 255 becomes 32512.
        for (size_t i = 0; i < size; ++i) clip.samples[i] = std::int16_t((int(bytes[body + i]) - 128) << 8);
      }
      return true;
    }
    // Chunks are padded to an even length: a 5-byte chunk at offset 12 has its body at 20, and the
    // next chunk starts at 26.
    at = body + size + (size & 1);
  }
  error = path + ": no sound data";
  return false;
}

SoundPlayer::SoundPlayer(std::string device, std::string config)
    : device_(std::move(device)), config_(std::move(config)), worker_([this] { Run(); }) {}

// The worker leaves its loop only once the queue is empty, so this blocks until the clips still
// queued have been written and the device has drained.
SoundPlayer::~SoundPlayer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

bool SoundPlayer::Play(const std::string& wavPath) {
  SoundClip clip;
  std::string error;
  if (!ReadWav(wavPath, clip, error)) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    return false;
  }
  Play(std::move(clip));
  return true;
}

void SoundPlayer::Play(SoundClip clip) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(clip));
  }
  // Wakes all, because callers in Wait sleep on the same variable; a single wake-up could go to
  // one of them and leave the worker asleep.
  cv_.notify_all();
}

void SoundPlayer::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::string SoundPlayer::LastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void SoundPlayer::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) break;  // stopping with nothing left
    SoundClip clip = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop, so that Wait cannot see an empty queue while this clip
    // is still to be written.
    busy_ = true;
    lock.unlock();
    Write(clip);
    lock.lock();
    busy_ = false;
    cv_.notify_all();
  }
  lock.unlock();
  CloseDevice();
}

void SoundPlayer::CloseDevice() {
  if (!pcm_) return;
  auto* pcm = static_cast<snd_pcm_t*>(pcm_);
  // Lets the sound already buffered finish; closing at once would cut it off.
  snd_pcm_drain(pcm);
  snd_pcm_close(pcm);
  pcm_ = nullptr;
}

// The device stays open while clips keep its format, so that a recording
// device (the file plug-in) receives one stream.
void SoundPlayer::Write(const SoundClip& clip) {
  // Takes the mutex itself, so Write has to be called with it released, as Run does. The message
  // stays after later clips succeed.
  auto fail = [this](const std::string& what, int err) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = what + ": " + snd_strerror(err);
  };
  if (pcm_ && (rate_ != clip.rate || channels_ != clip.channels)) CloseDevice();
  if (!pcm_) {
    snd_pcm_t* pcm = nullptr;
    int err = 0;
    if (config_.empty()) {
      err = snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    } else {
      snd_config_t* conf = nullptr;
      snd_input_t* input = nullptr;
      // Starts from an empty tree, so the device is looked up in the given text and not in the
      // system's configuration.
      err = snd_config_top(&conf);
      if (err >= 0) err = snd_input_buffer_open(&input, config_.data(), ssize_t(config_.size()));
      if (err >= 0) err = snd_config_load(conf, input);
      if (input) snd_input_close(input);
      if (err >= 0) err = snd_pcm_open_lconf(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0, conf);
      if (conf) snd_config_delete(conf);
    }
    if (err < 0) return fail("cannot open sound device " + device_, err);
    // Lets ALSA resample when the card lacks the clip's rate, and asks for a latency of 200000
    // microseconds, or 0.2 s.
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, clip.channels, clip.rate, 1,
                             200000);
    if (err < 0) {
      snd_pcm_close(pcm);
      return fail("cannot set up sound device " + device_, err);
    }
    pcm_ = pcm;
    rate_ = clip.rate;
    channels_ = clip.channels;
  }
  auto* pcm = static_cast<snd_pcm_t*>(pcm_);
  // Counts whole frames, one sample for each channel: 7 stereo samples make 3 frames and the last
  // sample is not played.
  const snd_pcm_uframes_t frames = clip.samples.size() / clip.channels;
  snd_pcm_uframes_t done = 0;
  while (done < frames) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm, clip.samples.data() + done * clip.channels, frames - done);
    // Recovery from an underrun returns 0, so done stays put and the loop offers the same frames
    // again.
    if (n < 0) n = snd_pcm_recover(pcm, int(n), 1);
    if (n < 0) {
      fail("sound device " + device_, int(n));
      // The rest of this clip is lost, but the next one opens the device afresh.
      CloseDevice();
      return;
    }
    done += snd_pcm_uframes_t(n);
  }
}

namespace {

std::mutex speechMutex;  // the voice library keeps one synthesiser per process
std::vector<std::int16_t>* speechOut = nullptr;

// Receives the speech piece by piece and appends it to the clip; returning 0 tells the library to
// go on.
int Collect(short* wav, int count, espeak_EVENT*) {
  if (wav && count > 0 && speechOut) speechOut->insert(speechOut->end(), wav, wav + count);
  return 0;
}

}  // namespace

bool SpeechClip(const std::string& text, SoundClip& clip, const std::string& voice) {
  std::lock_guard<std::mutex> lock(speechMutex);
  static int rate = 0;
  // A failed start leaves the rate at or below 0, so the next call tries again.
  if (rate <= 0) {
    rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (rate <= 0) return false;
    espeak_SetSynthCallback(Collect);
  }
  if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) return false;
  clip.samples.clear();
  clip.rate = unsigned(rate);
  clip.channels = 1;
  // Points into the caller's clip just for this synthesis, with speechMutex held, and is cleared
  // before the clip goes back.
  speechOut = &clip.samples;
  const espeak_ERROR err =
      espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  espeak_Synchronize();
  speechOut = nullptr;
  return err == EE_OK && !clip.samples.empty();
}

bool Speak(SoundPlayer& player, const std::string& text, const std::string& voice) {
  SoundClip clip;
  if (!SpeechClip(text, clip, voice)) return false;
  player.Play(std::move(clip));
  return true;
}

}  // namespace devices
