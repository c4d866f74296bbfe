// alsa-lib, loaded at the first tone rather than at start-up, so that a run without tones never
// maps it. The members carry the library's own function names.
#pragma once

#include <alsa/asoundlib.h>

namespace telvex {

struct AlsaLibrary {
  decltype(&::snd_lib_error_set_handler) snd_lib_error_set_handler = nullptr;
  decltype(&::snd_pcm_close) snd_pcm_close = nullptr;
  decltype(&::snd_pcm_delay) snd_pcm_delay = nullptr;
  decltype(&::snd_pcm_drop) snd_pcm_drop = nullptr;
  decltype(&::snd_pcm_hw_params_current) snd_pcm_hw_params_current = nullptr;
  decltype(&::snd_pcm_hw_params_free) snd_pcm_hw_params_free = nullptr;
  decltype(&::snd_pcm_hw_params_get_rate) snd_pcm_hw_params_get_rate = nullptr;
  decltype(&::snd_pcm_hw_params_malloc) snd_pcm_hw_params_malloc = nullptr;
  decltype(&::snd_pcm_open) snd_pcm_open = nullptr;
  decltype(&::snd_pcm_prepare) snd_pcm_prepare = nullptr;
  decltype(&::snd_pcm_recover) snd_pcm_recover = nullptr;
  decltype(&::snd_pcm_set_params) snd_pcm_set_params = nullptr;
  decltype(&::snd_pcm_state) snd_pcm_state = nullptr;
  decltype(&::snd_pcm_sw_params) snd_pcm_sw_params = nullptr;
  decltype(&::snd_pcm_sw_params_current) snd_pcm_sw_params_current = nullptr;
  decltype(&::snd_pcm_sw_params_free) snd_pcm_sw_params_free = nullptr;
  decltype(&::snd_pcm_sw_params_malloc) snd_pcm_sw_params_malloc = nullptr;
  decltype(&::snd_pcm_sw_params_set_start_threshold) snd_pcm_sw_params_set_start_threshold = nullptr;
  decltype(&::snd_pcm_wait) snd_pcm_wait = nullptr;
  decltype(&::snd_pcm_writei) snd_pcm_writei = nullptr;
};

// The loaded library, or nullptr when it cannot be loaded. Loads once.
const AlsaLibrary* loadAlsaLibrary();

}  // namespace telvex
