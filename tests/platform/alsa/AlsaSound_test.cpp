// The ALSA sink for real: the completion signal captured through ALSA's file plugin (with a
// null slave) into a WAV file and measured, and the bell when there is no sound device. alsa-lib
// reads its configuration once a process, so every case runs in a child of its own with
// ALSA_CONFIG_PATH naming a configuration written by the test.
#include "platform/alsa/AlsaSound.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "actions/Transfer.h"
#include "platform/posix/SystemClock.h"
#include "support/ForkedChild.h"
#include "support/TemporaryDirectory.h"

namespace telvex {
namespace {

namespace fs = std::filesystem;
using testing::runInChild;

constexpr double kTick = 1 / 18.2;
constexpr double kDeadline = 20.0;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Wav {
  unsigned rate = 0;
  unsigned channels = 0;
  unsigned bits = 0;
  std::vector<std::int16_t> samples;
};

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// Walks the RIFF chunks; a data length left unwritten (0 or past the end) means "to the end".
Wav parseWav(const std::string& bytes) {
  Wav wav;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return wav;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    std::size_t size = le32(bytes, at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      wav.channels = le16(bytes, body + 2);
      wav.rate = le32(bytes, body + 4);
      wav.bits = le16(bytes, body + 14);
    } else if (id == "data") {
      if (size == 0 || body + size > bytes.size()) size = bytes.size() - body;
      for (std::size_t i = body; i + 1 < body + size; i += 2)
        wav.samples.push_back(static_cast<std::int16_t>(le16(bytes, i)));
      return wav;
    }
    at = body + size + (size & 1);
  }
  return wav;
}

struct Burst {
  std::size_t first;
  std::size_t length;
  int signChanges;
};

// Runs of sound between stretches of silence.
std::vector<Burst> findBursts(const std::vector<std::int16_t>& samples) {
  std::vector<Burst> bursts;
  bool inBurst = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] != 0) {
      if (!inBurst) bursts.push_back({i, 0, 0});
      Burst& burst = bursts.back();
      if (inBurst && (samples[i] > 0) != (samples[i - 1] > 0)) ++burst.signChanges;
      burst.length = i - burst.first + 1;
      inBurst = true;
    } else {
      inBurst = false;
    }
  }
  return bursts;
}

struct AlsaSoundTest : ::testing::Test {
  testing::TemporaryDirectory temporary{"telvex-alsa"};
  const fs::path dir = temporary.path();

  // A configuration in which "default" writes a WAV file and plays on nothing.
  fs::path captureConfig() {
    const fs::path config = dir / "capture.conf";
    writeFile(config, "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" +
                          (dir / "signal.wav").string() + "\"\n  format \"wav\"\n}\n");
    return config;
  }
};

TEST_F(AlsaSoundTest, CompletionSignalCapturedThroughAlsaIsTenBurstsOf900HzOneTickEach) {
  const fs::path config = captureConfig();
  const fs::path timing = dir / "elapsed.txt";
  const auto outcome = runInChild(
      [&] {
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        SystemClock clock;
        AlsaSoundSink sink;
        ToneGenerator tones(sink, clock);
        const double start = clock.now();
        signalCompletion(tones, clock);
        const double elapsed = clock.now() - start;
        tones.silence();  // as the program end does
        std::ofstream(timing) << elapsed << ' ' << sink.open();
        return 0;
      },
      kDeadline);
  ASSERT_TRUE(outcome.exited);
  ASSERT_EQ(outcome.code, 0);

  std::istringstream times(readFile(timing));
  double elapsed = 0;
  int opened = 0;
  times >> elapsed >> opened;
  EXPECT_EQ(opened, 1) << "the capture device did not open";
  // The rhythm by the wall clock: five passes of tone + 100 ms, the 50 ms pause hidden by the tone.
  EXPECT_GE(elapsed, 5 * (kTick + 0.1) - 0.002);
  EXPECT_LT(elapsed, 5 * (kTick + 0.1) + 1.0);

  const Wav wav = parseWav(readFile(dir / "signal.wav"));
  ASSERT_GT(wav.rate, 0u) << "no readable WAV file";
  EXPECT_EQ(wav.channels, 1u);
  EXPECT_EQ(wav.bits, 16u);
  const auto bursts = findBursts(wav.samples);
  ASSERT_EQ(bursts.size(), 10u);
  for (std::size_t i = 0; i < bursts.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "burst " << i + 1);
    const double seconds = static_cast<double>(bursts[i].length) / wav.rate;
    EXPECT_NEAR(seconds, kTick, 0.002);
    const double frequency = bursts[i].signChanges / 2.0 / seconds;
    EXPECT_NEAR(frequency, 900, 15);
    if (i > 0) {
      EXPECT_GE(bursts[i].first - (bursts[i - 1].first + bursts[i - 1].length), wav.rate / 1000)
          << "bursts must be apart by silence";
    }
  }
  ASSERT_FALSE(bursts.empty());
  EXPECT_GT(bursts[0].first, 0u) << "the first tone is led in by silence";
}

TEST_F(AlsaSoundTest, DeviceIsOpenedOnlyAtTheFirstTone) {
  const fs::path config = captureConfig();
  const auto outcome = runInChild(
      [&] {
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        AlsaSoundSink sink;
        sink.stop();  // stopping before any tone opens nothing either
        return fs::exists(dir / "signal.wav") ? 1 : 0;
      },
      kDeadline);
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.code, 0) << "the device was opened before any tone";
  EXPECT_FALSE(fs::exists(dir / "signal.wav"));
}

TEST_F(AlsaSoundTest, StopAndCloseReturnPromptlyWhileAnHourLongToneIsFed) {
  const fs::path config = dir / "null.conf";
  writeFile(config, "pcm.!default { type null }\n");
  const auto outcome = runInChild(
      [&] {
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        SystemClock clock;
        AlsaSoundSink sink;
        if (!sink.start(900, 65535 / 18.2)) return 2;  // an hour
        clock.sleepFor(0.05);
        const double before = clock.now();
        sink.stop();
        if (clock.now() - before > 0.5) return 3;
        if (!sink.start(440, 0.05)) return 4;
        clock.sleepFor(0.02);
        return 0;  // the sink is destroyed while its tone is being fed
      },
      kDeadline);
  ASSERT_TRUE(outcome.exited) << "stopping or closing the device hung";
  EXPECT_EQ(outcome.code, 0);
}

// Without a usable "default" device each tone rings the bell once, in the same rhythm, and
// alsa-lib prints nothing.
TEST_F(AlsaSoundTest, WithoutASoundDeviceEachToneRingsTheBellOnceSilently) {
  const struct {
    const char* name;
    std::string config;
  } cases[] = {
      {"no default device", "pcm.other { type null }\n"},
      {"a card that is not there", "pcm.!default { type hw card 7 device 0 }\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path config = dir / "nodevice.conf";
    writeFile(config, c.config);
    const fs::path errors = dir / "stderr.txt";
    const fs::path result = dir / "result.txt";
    const auto outcome = runInChild(
        [&] {
          setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
          const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          if (fd < 0 || dup2(fd, 2) < 0) return 2;
          int rings = 0;
          SystemClock clock;
          AlsaSoundSink alsa;
          BellSoundSink bell([&] { ++rings; });
          FallbackSoundSink sink(alsa, bell);
          ToneGenerator tones(sink, clock);
          const double start = clock.now();
          signalCompletion(tones, clock);
          tones.silence();
          std::ofstream(result) << rings << ' ' << (clock.now() - start) << ' ' << alsa.open();
          return 0;
        },
        kDeadline);
    ASSERT_TRUE(outcome.exited);
    ASSERT_EQ(outcome.code, 0);
    std::istringstream in(readFile(result));
    int rings = 0;
    double elapsed = 0;
    int opened = -1;
    in >> rings >> elapsed >> opened;
    EXPECT_EQ(rings, 10);
    EXPECT_EQ(opened, 0);
    EXPECT_GE(elapsed, 5 * (kTick + 0.1) - 0.002);
    EXPECT_EQ(readFile(errors), "") << "alsa-lib wrote to the terminal";
  }
}

}  // namespace
}  // namespace telvex
