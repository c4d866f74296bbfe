// The sound card through ALSA as a sound sink for the tone generator.
#pragma once

#include <memory>
#include <string>

#include "services/Tone.h"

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

}  // namespace telvex
