// Tones: a range-checked, non-overlapping tone sequence on a sound sink, timed by a clock.
#pragma once

namespace telvex {

// A monotonic clock in seconds, and a way to wait on it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() = 0;
  virtual void sleepFor(double seconds) = 0;
};

// The steady clock of the C++ library.
class SystemClock : public Clock {
 public:
  double now() override;
  void sleepFor(double seconds) override;
};

// Where a tone is sounded. start returns at once while the tone goes on.
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  // Starts a square-wave tone; false when there is nothing to play it on.
  virtual bool start(int frequency, double seconds) = 0;
  // Cuts off whatever is sounding.
  virtual void stop() = 0;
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
