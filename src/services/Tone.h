// Tones: a range-checked, non-overlapping tone sequence on a sound sink, timed by a clock; the bell
// as a sink, and the pairing of two sinks that falls back to the second.
#pragma once

#include <functional>
#include <utility>

#include "console/Clock.h"

namespace telvex {

// Where a tone is sounded. start returns at once while the tone goes on.
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  // Starts a square-wave tone; false when there is nothing to play it on.
  virtual bool start(int frequency, double seconds) = 0;
  // Cuts off whatever is sounding.
  virtual void stop() = 0;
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

class ToneGenerator {
 public:
  static constexpr double kTicksPerSecond = 18.2;

  ToneGenerator(SoundSink& sink, Clock& clock) : sink_(sink), clock_(clock) {}

  // frequency 37 to 32767 Hz, or 0 for silence; duration 0 to 65535 ticks, fractions allowed.
  // Anything else raises "Illegal function call". Waits for the tone before to end, then starts
  // this one and returns while it sounds.
  void playTone(int frequency, double duration);

  // Stops a sounding tone at once; the next tone does not wait for it.
  void silence();

  // When the last tone started (or its silent time) ends, by the clock.
  double endTime() const { return endTime_; }

 private:
  SoundSink& sink_;
  Clock& clock_;
  double endTime_ = 0;
  bool sinkStarted_ = false;
};

}  // namespace telvex
