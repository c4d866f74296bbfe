// A sound sink that records when each tone started and when it was stopped.
#pragma once

#include <vector>

#include "services/Tone.h"

namespace telvex::testing {

class FakeSoundSink : public SoundSink {
 public:
  struct Start {
    int frequency;
    double seconds;
    double at;
  };

  explicit FakeSoundSink(Clock& clock, bool available = true) : clock_(clock), available_(available) {}

  bool start(int frequency, double seconds) override {
    starts.push_back({frequency, seconds, clock_.now()});
    return available_;
  }
  void stop() override { stops.push_back(clock_.now()); }

  std::vector<Start> starts;
  std::vector<double> stops;

 private:
  Clock& clock_;
  bool available_;
};

}  // namespace telvex::testing
