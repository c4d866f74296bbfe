#include "platform/alsa/AlsaSound.h"

#include "platform/alsa/AlsaLibrary.h"
#include "rules/Rounding.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace telvex {

namespace {

// alsa-lib reports through this handler; left at its default it prints over the screen.
void silentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

constexpr double kLeadInSeconds = 0.010;  // a sound server cuts the first few ms of a stream
constexpr double kTailSeconds = 0.005;    // ends every tone cleanly before the device runs dry
constexpr unsigned kLatencyMicroseconds = 100000;
constexpr std::int16_t kAmplitude = 8000;
constexpr snd_pcm_uframes_t kChunkFrames = 512;

// Set by the first open; the feeder runs only after a successful one.
const AlsaLibrary* alsa = nullptr;

}  // namespace

struct AlsaSoundSink::Feeder {
  struct Tone {
    int frequency;
    double seconds;
  };

  Feeder(snd_pcm_t* pcm, unsigned rate) : pcm(pcm), rate(rate), thread([this] { run(); }) {}

  ~Feeder() {
    {
      std::lock_guard lock(mutex);
      quit = true;
      interrupt = true;
    }
    wake.notify_all();
    thread.join();
    alsa->snd_pcm_close(pcm);
  }

  void play(int frequency, double seconds) {
    {
      std::lock_guard lock(mutex);
      queue.push_back({frequency, seconds});
    }
    wake.notify_all();
  }

  // Returns once the device has been stopped.
  void stop() {
    std::unique_lock lock(mutex);
    queue.clear();
    stopPending = true;
    interrupt = true;
    wake.notify_all();
    stopped.wait(lock, [this] { return !stopPending; });
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return quit || stopPending || !queue.empty(); });
      if (stopPending) {
        alsa->snd_pcm_drop(pcm);
        stopPending = false;
        interrupt = quit;
        stopped.notify_all();
        continue;
      }
      if (quit) return;
      const Tone tone = queue.front();
      queue.pop_front();
      lock.unlock();
      sound(tone);
      lock.lock();
    }
  }

  // Restarts a device that is not playing (set up, stopped, run dry, or stuck), so that a
  // tone starts on a fresh stream led in by silence; a device still playing is appended to.
  void sound(const Tone& tone) {
    snd_pcm_sframes_t delay = 0;
    const bool playing =
        alsa->snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING && alsa->snd_pcm_delay(pcm, &delay) == 0 && delay > 0;
    if (!playing) {
      alsa->snd_pcm_drop(pcm);
      if (alsa->snd_pcm_prepare(pcm) < 0) return;
      if (!writeSilence(frames(kLeadInSeconds))) return;
    }
    if (!writeSquareWave(tone.frequency, frames(tone.seconds))) return;
    writeSilence(frames(kTailSeconds));
  }

  snd_pcm_uframes_t frames(double seconds) const {
    return static_cast<snd_pcm_uframes_t>(roundHalfAway(seconds * rate));
  }

  bool writeSilence(snd_pcm_uframes_t count) {
    std::vector<std::int16_t> zeros(kChunkFrames, 0);
    while (count > 0) {
      const snd_pcm_uframes_t n = std::min(count, kChunkFrames);
      if (!write(zeros.data(), n)) return false;
      count -= n;
    }
    return true;
  }

  bool writeSquareWave(int frequency, snd_pcm_uframes_t count) {
    std::vector<std::int16_t> chunk(kChunkFrames);
    const double step = static_cast<double>(frequency) / rate;
    double phase = 0;
    while (count > 0) {
      const snd_pcm_uframes_t n = std::min(count, kChunkFrames);
      for (snd_pcm_uframes_t i = 0; i < n; ++i) {
        chunk[i] = phase < 0.5 ? kAmplitude : static_cast<std::int16_t>(-kAmplitude);
        phase += step;
        if (phase >= 1) phase -= 1;
      }
      if (!write(chunk.data(), n)) return false;
      count -= n;
    }
    return true;
  }

  // Writes all frames, waiting for room; false when interrupted or the device fails.
  bool write(const std::int16_t* samples, snd_pcm_uframes_t count) {
    while (count > 0) {
      if (interrupt) return false;
      const snd_pcm_sframes_t written = alsa->snd_pcm_writei(pcm, samples, count);
      if (written >= 0) {
        samples += written;
        count -= static_cast<snd_pcm_uframes_t>(written);
      } else if (written == -EAGAIN) {
        const int ready = alsa->snd_pcm_wait(pcm, 20);
        if (ready < 0 && alsa->snd_pcm_recover(pcm, ready, 1) < 0) return false;
      } else if (alsa->snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0) {
        return false;
      }
    }
    return true;
  }

  snd_pcm_t* pcm;
  unsigned rate;
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable stopped;
  std::deque<Tone> queue;
  bool stopPending = false;
  bool quit = false;
  std::atomic<bool> interrupt = false;
  std::thread thread;  // last: it starts running in the constructor
};

AlsaSoundSink::AlsaSoundSink(std::string deviceName, unsigned sampleRate)
    : deviceName_(std::move(deviceName)), sampleRate_(sampleRate) {}

AlsaSoundSink::~AlsaSoundSink() = default;

bool AlsaSoundSink::open() {
  if (tried_) return feeder_ != nullptr;
  tried_ = true;
  alsa = loadAlsaLibrary();
  if (!alsa) return false;
  alsa->snd_lib_error_set_handler(&silentAlsaErrors);

  snd_pcm_t* pcm = nullptr;
  if (alsa->snd_pcm_open(&pcm, deviceName_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  bool ok = alsa->snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, sampleRate_, 1,
                                     kLatencyMicroseconds) == 0;
  // set_params leaves the start threshold at the buffer size, which a short tone never fills.
  snd_pcm_sw_params_t* sw = nullptr;
  ok = ok && alsa->snd_pcm_sw_params_malloc(&sw) == 0;
  ok = ok && alsa->snd_pcm_sw_params_current(pcm, sw) == 0 &&
       alsa->snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) == 0 && alsa->snd_pcm_sw_params(pcm, sw) == 0;
  if (sw) alsa->snd_pcm_sw_params_free(sw);
  unsigned rate = sampleRate_;
  if (ok) {
    snd_pcm_hw_params_t* hw = nullptr;
    ok = alsa->snd_pcm_hw_params_malloc(&hw) == 0;
    ok = ok && alsa->snd_pcm_hw_params_current(pcm, hw) == 0 &&
         alsa->snd_pcm_hw_params_get_rate(hw, &rate, nullptr) == 0;
    if (hw) alsa->snd_pcm_hw_params_free(hw);
  }
  if (!ok) {
    alsa->snd_pcm_close(pcm);
    return false;
  }
  feeder_ = std::make_unique<Feeder>(pcm, rate);
  return true;
}

bool AlsaSoundSink::start(int frequency, double seconds) {
  if (!open()) return false;
  feeder_->play(frequency, seconds);
  return true;
}

void AlsaSoundSink::stop() {
  if (feeder_) feeder_->stop();
}

}  // namespace telvex
