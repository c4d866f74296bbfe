#include "services/Tone.h"

#include "rules/Errors.h"

namespace telvex {

void ToneGenerator::playTone(int frequency, double duration) {
  const bool frequencyOk = frequency == 0 || (frequency >= 37 && frequency <= 32767);
  const bool durationOk = duration >= 0 && duration <= 65535;  // also refuses NaN
  if (!frequencyOk || !durationOk) raiseError(kIllegalFunctionCall);

  // The tone before may still be sounding; sleepFor may return early, so check again.
  for (double wait = endTime_ - clock_.now(); wait > 0; wait = endTime_ - clock_.now()) clock_.sleepFor(wait);

  const double seconds = duration / kTicksPerSecond;
  const double start = clock_.now();
  endTime_ = start + seconds;
  if (frequency != 0 && seconds > 0) {
    sink_.start(frequency, seconds);
    sinkStarted_ = true;
  }
}

void ToneGenerator::silence() {
  if (sinkStarted_) {
    sink_.stop();
    sinkStarted_ = false;
  }
  const double now = clock_.now();
  if (endTime_ > now) endTime_ = now;
}

}  // namespace telvex
