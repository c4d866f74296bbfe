// alsa-lib, loaded at the first tone rather than at start-up, so that a run without tones never
// maps it. The members carry the library's own function names.
#pragma once

#include <alsa/asoundlib.h>

// The functions used, each named once: X(name) for every one of them.
#define TELVEX_ALSA_FUNCTIONS(X) \
  X(snd_lib_error_set_handler) \
  X(snd_pcm_close) \
  X(snd_pcm_delay) \
  X(snd_pcm_drop) \
  X(snd_pcm_hw_params_current) \
  X(snd_pcm_hw_params_free) \
  X(snd_pcm_hw_params_get_rate) \
  X(snd_pcm_hw_params_malloc) \
  X(snd_pcm_open) \
  X(snd_pcm_prepare) \
  X(snd_pcm_recover) \
  X(snd_pcm_set_params) \
  X(snd_pcm_state) \
  X(snd_pcm_sw_params) \
  X(snd_pcm_sw_params_current) \
  X(snd_pcm_sw_params_free) \
  X(snd_pcm_sw_params_malloc) \
  X(snd_pcm_sw_params_set_start_threshold) \
  X(snd_pcm_wait) \
  X(snd_pcm_writei)

namespace telvex {

struct AlsaLibrary {
#define TELVEX_ALSA_MEMBER(name) decltype(&::name) name = nullptr;
  TELVEX_ALSA_FUNCTIONS(TELVEX_ALSA_MEMBER)
#undef TELVEX_ALSA_MEMBER
};

// The loaded library, or nullptr when it cannot be loaded. Loads once.
const AlsaLibrary* loadAlsaLibrary();

}  // namespace telvex
