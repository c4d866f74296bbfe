/*
 * Checks the tone generator against a fake clock and a recording sink, so that waiting costs no
 * real time and every start and stop can be compared with an exact moment. Playing a tone first
 * waits for the previous one to end, then starts the new one and returns while it sounds.
 * Durations are counted in ticks, 18.2 to the second.
 */
#include "services/Tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rules/Errors.h"
#include "support/ErrorOf.h"
#include "support/FakeClock.h"
#include "support/FakeSoundSink.h"

namespace telvex {
namespace {

using testing::errorOf;
using testing::FakeClock;
using testing::FakeSoundSink;

constexpr double kTick = 1 / 18.2;

// The sink and the generator share one clock, so the recorded times and the generator's waits are
// on the same scale.
struct ToneTest : ::testing::Test {
  FakeClock clock;
  FakeSoundSink sink{clock};
  ToneGenerator tones{sink, clock};
};

struct RangeCase {
  int frequency;
  double duration;
  bool accepted;
  bool sounds;  // reaches the sink
};

TEST_F(ToneTest, RangeChecksRaiseIllegalFunctionCallBeforeAnythingHappens) {
  // NaN compares false with any bound, so a check that only looks for values too low or too high
  // would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const RangeCase cases[] = {
      {37, 1, true, true},      {32767, 1, true, true},   {900, 0.5, true, true},     {900, 65535, true, true},
      {0, 1, true, false},      {900, 0, true, false},    {36, 1, false, false},      {1, 1, false, false},
      {-1, 1, false, false},    {32768, 1, false, false}, {900, -0.01, false, false}, {900, 65535.5, false, false},
      {900, nan, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "frequency " << c.frequency << " duration " << c.duration);
    FakeClock freshClock;
    FakeSoundSink freshSink{freshClock};
    ToneGenerator generator{freshSink, freshClock};
    generator.playTone(900, 18.2);  // a tone still sounding: a refused call must not wait for it
    // Drops what the tone above recorded, so the counts below belong to the call under test alone.
    freshSink.starts.clear();
    freshClock.sleeps.clear();
    if (c.accepted) {
      EXPECT_NO_THROW(generator.playTone(c.frequency, c.duration));
      ASSERT_EQ(freshSink.starts.size(), c.sounds ? 1u : 0u);
      if (c.sounds) {
        EXPECT_EQ(freshSink.starts[0].frequency, c.frequency);
        EXPECT_NEAR(freshSink.starts[0].seconds, c.duration / 18.2, 1e-9);
      }
    } else {
      EXPECT_EQ(errorOf([&] { generator.playTone(c.frequency, c.duration); }), kIllegalFunctionCall);
      EXPECT_TRUE(freshSink.starts.empty());
      EXPECT_TRUE(freshClock.sleeps.empty());
    }
  }
}

TEST_F(ToneTest, EachToneWaitsForTheOneBeforeAndReturnsWhileItSounds) {
  const double t0 = clock.now();
  tones.playTone(900, 18.2);  // one second
  EXPECT_DOUBLE_EQ(clock.now(), t0) << "the first tone must not block";
  tones.playTone(440, 9.1);
  EXPECT_NEAR(clock.now(), t0 + 1.0, 1e-9);
  // The 440 tone ran from t0 + 1 to t0 + 1.5; this takes the clock to t0 + 3, where the third tone
  // starts.
  clock.sleepFor(2.0);  // the second tone ended long ago
  const std::size_t sleepsBefore = clock.sleeps.size();
  tones.playTone(1000, 1);
  EXPECT_EQ(clock.sleeps.size(), sleepsBefore) << "no wait for a tone that has ended";

  ASSERT_EQ(sink.starts.size(), 3u);
  EXPECT_NEAR(sink.starts[0].at, t0, 1e-9);
  EXPECT_NEAR(sink.starts[1].at, t0 + 1.0, 1e-9);
  EXPECT_EQ(sink.starts[1].frequency, 440);
  EXPECT_NEAR(sink.starts[1].seconds, 0.5, 1e-9);
  EXPECT_NEAR(sink.starts[2].at, t0 + 3.0, 1e-9);
  EXPECT_NEAR(tones.endTime(), t0 + 3.0 + kTick, 1e-9);
}

// Frequency 0 is a rest: it never reaches the sink, yet later calls wait for it as for a sounding
// tone.
TEST_F(ToneTest, SilentToneKeepsItsTimeWithoutSounding) {
  const double t0 = clock.now();
  tones.playTone(0, 18.2);
  tones.playTone(0, 0);  // waits for the silent second, then nothing
  EXPECT_NEAR(clock.now(), t0 + 1.0, 1e-9);
  tones.playTone(900, 1);
  ASSERT_EQ(sink.starts.size(), 1u);
  EXPECT_NEAR(sink.starts[0].at, t0 + 1.0, 1e-9);
}

TEST_F(ToneTest, SilenceStopsTheSoundingToneAndTheNextOneStartsAtOnce) {
  const double t0 = clock.now();
  tones.playTone(900, 18.2);
  clock.sleepFor(0.25);
  tones.silence();
  ASSERT_EQ(sink.stops.size(), 1u);
  EXPECT_NEAR(sink.stops[0], t0 + 0.25, 1e-9);
  // Silencing also cancels the remaining 0.75 seconds of waiting, so this tone starts at t0 + 0.25
  // and not at t0 + 1.
  tones.playTone(900, 1);
  ASSERT_EQ(sink.starts.size(), 2u);
  EXPECT_NEAR(sink.starts[1].at, t0 + 0.25, 1e-9);

  // The first of these calls stops the tone just started; with the stop recorded earlier that
  // makes two.
  tones.silence();
  tones.silence();  // nothing sounding any more: nothing more to stop
  EXPECT_EQ(sink.stops.size(), 2u);
}

}  // namespace
}  // namespace telvex
