// Sound sinks for the tone generator: the sound card through ALSA, the terminal bell, and the
// pairing of the two that rings the bell when there is no sound device.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "console/Tone.h"

namespace telvex {

// Square-wave tones on an ALSA playback device. The device is opened at the first tone, not
// before; a feeder thread writes the samples so that start returns while the tone sounds.
class AlsaSoundSink : public SoundSink {
 public:
  explicit AlsaSoundSink(std::string deviceName = "default", unsigned sampleRate = 48000);
  ~AlsaSoundSink() override;
  AlsaSoundSink(const AlsaSoundSink&) = delete;
  AlsaSoundSink& operator=(const AlsaSoundSink&) = delete;

  // Opens the device on the first call; false, now and from then on, when that failed.
  bool open();
  bool start(int frequency, double seconds) override;
  void stop() override;

 private:
  struct Feeder;
  std::string deviceName_;
  unsigned sampleRate_;
  bool tried_ = false;
  std::unique_ptr<Feeder> feeder_;
};

// One ring of the terminal bell a tone.
class BellSoundSink : public SoundSink {
 public:
  explicit BellSoundSink(std::function<void()> ring) : ring_(std::move(ring)) {}
  bool start(int, double) override {
    ring_();
    return true;
  }
  void stop() override {}

 private:
  std::function<void()> ring_;
};

// Plays on the first sink; when that cannot, on the second.
class FallbackSoundSink : public SoundSink {
 public:
  FallbackSoundSink(SoundSink& first, SoundSink& second) : first_(first), second_(second) {}
  bool start(int frequency, double seconds) override {
    return first_.start(frequency, seconds) || second_.start(frequency, seconds);
  }
  void stop() override {
    first_.stop();
    second_.stop();
  }

 private:
  SoundSink& first_;
  SoundSink& second_;
};

}  // namespace telvex
