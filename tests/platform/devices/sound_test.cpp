// The sound player against ALSA's file plug-in: what the player writes to
// the device lands in a WAV file of the test's, read back sample by sample
// and with sox. Wave files are made by sox per run.

#include "platform/devices/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

class Sound : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kdb_sound_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    recording = (dir / "out.wav").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  // A PCM that records into `recording`, paced by nothing.
  std::string Config() const {
    return "pcm.rec { type file slave.pcm { type null } file \"" + recording + "\" format \"wav\" }";
  }
  // A tone of `seconds` at `hz`, 16-bit mono 22050 Hz.
  std::string Tone(const std::string& name, int hz, double seconds) {
    const std::string path = (dir / name).string();
    Shell("sox -n -r 22050 -c 1 -b 16 '" + path + "' synth " + std::to_string(seconds) + " sine " + std::to_string(hz));
    return path;
  }
  fs::path dir;
  std::string recording;
};

TEST_F(Sound, WaveFilesReachTheDeviceInOrder) {
  const std::string a = Tone("1.wav", 440, 0.2), b = Tone("2.wav", 880, 0.3);
  devices::SoundClip ca, cb;
  std::string error;
  ASSERT_TRUE(devices::ReadWav(a, ca, error)) << error;
  ASSERT_TRUE(devices::ReadWav(b, cb, error)) << error;
  EXPECT_EQ(ca.rate, 22050u);
  EXPECT_EQ(ca.samples.size(), 4410u);
  {
    devices::SoundPlayer player("rec", Config());
    EXPECT_TRUE(player.Play(a));
    EXPECT_TRUE(player.Play(b));
    player.Wait();
    EXPECT_EQ(player.LastError(), "");
  }
  devices::SoundClip out;
  ASSERT_TRUE(devices::ReadWav(recording, out, error)) << error;
  ASSERT_EQ(out.samples.size(), ca.samples.size() + cb.samples.size());
  EXPECT_TRUE(std::equal(ca.samples.begin(), ca.samples.end(), out.samples.begin())) << "the first file first";
  EXPECT_TRUE(std::equal(cb.samples.begin(), cb.samples.end(), out.samples.begin() + long(ca.samples.size())));
  // sox reads the recording as half a second of sound.
  const std::string info = Shell("sox --i -D '" + recording + "'");
  EXPECT_NEAR(std::atof(info.c_str()), 0.5, 0.01) << info;
}

TEST_F(Sound, TheSystemVoiceSaysNoDataAudibly) {
  devices::SoundClip clip;
  ASSERT_TRUE(devices::SpeechClip("NO DATA", clip));
  EXPECT_GT(clip.samples.size(), clip.rate / 4) << "a quarter of a second at least";
  {
    devices::SoundPlayer player("rec", Config());
    EXPECT_TRUE(devices::Speak(player, "NO DATA"));
  }
  // Not silence: sox measures the recording's loudness.
  const std::string stat = Shell("sox '" + recording + "' -n stat");
  const size_t at = stat.find("RMS     amplitude:");
  ASSERT_NE(at, std::string::npos) << stat;
  EXPECT_GT(std::atof(stat.c_str() + at + 18), 0.01) << stat;
}

TEST_F(Sound, UnreadableFilesAndMissingDevicesAreReportedNotFatal) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {{"missing", ""}, {"not a wave", "hello"}, {"truncated", std::string("RIFF\x10\0\0\0WAVEdata\xff\xff\0\0", 20)}};
  devices::SoundPlayer player("rec", Config());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / (std::string(c.name) + ".wav")).string();
    if (!c.content.empty()) {
      FILE* f = std::fopen(path.c_str(), "wb");
      std::fwrite(c.content.data(), 1, c.content.size(), f);
      std::fclose(f);
    }
    EXPECT_FALSE(player.Play(path));
    EXPECT_NE(player.LastError(), "");
  }
  devices::SoundPlayer nowhere("no_such_device_here");
  EXPECT_TRUE(nowhere.Play(Tone("3.wav", 300, 0.05)));
  nowhere.Wait();
  EXPECT_NE(nowhere.LastError().find("cannot open sound device"), std::string::npos) << nowhere.LastError();
}

}  // namespace
