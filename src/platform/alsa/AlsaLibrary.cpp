#include "platform/alsa/AlsaLibrary.h"

#include <dlfcn.h>

namespace telvex {
namespace {

template <typename Function>
bool bind(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

const AlsaLibrary* load() {
  void* handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  static AlsaLibrary library;
  bool ok = true;
  ok = bind(handle, "snd_lib_error_set_handler", library.snd_lib_error_set_handler) && ok;
  ok = bind(handle, "snd_pcm_close", library.snd_pcm_close) && ok;
  ok = bind(handle, "snd_pcm_delay", library.snd_pcm_delay) && ok;
  ok = bind(handle, "snd_pcm_drop", library.snd_pcm_drop) && ok;
  ok = bind(handle, "snd_pcm_hw_params_current", library.snd_pcm_hw_params_current) && ok;
  ok = bind(handle, "snd_pcm_hw_params_free", library.snd_pcm_hw_params_free) && ok;
  ok = bind(handle, "snd_pcm_hw_params_get_rate", library.snd_pcm_hw_params_get_rate) && ok;
  ok = bind(handle, "snd_pcm_hw_params_malloc", library.snd_pcm_hw_params_malloc) && ok;
  ok = bind(handle, "snd_pcm_open", library.snd_pcm_open) && ok;
  ok = bind(handle, "snd_pcm_prepare", library.snd_pcm_prepare) && ok;
  ok = bind(handle, "snd_pcm_recover", library.snd_pcm_recover) && ok;
  ok = bind(handle, "snd_pcm_set_params", library.snd_pcm_set_params) && ok;
  ok = bind(handle, "snd_pcm_state", library.snd_pcm_state) && ok;
  ok = bind(handle, "snd_pcm_sw_params", library.snd_pcm_sw_params) && ok;
  ok = bind(handle, "snd_pcm_sw_params_current", library.snd_pcm_sw_params_current) && ok;
  ok = bind(handle, "snd_pcm_sw_params_free", library.snd_pcm_sw_params_free) && ok;
  ok = bind(handle, "snd_pcm_sw_params_malloc", library.snd_pcm_sw_params_malloc) && ok;
  ok = bind(handle, "snd_pcm_sw_params_set_start_threshold", library.snd_pcm_sw_params_set_start_threshold) && ok;
  ok = bind(handle, "snd_pcm_wait", library.snd_pcm_wait) && ok;
  ok = bind(handle, "snd_pcm_writei", library.snd_pcm_writei) && ok;
  if (!ok) {
    dlclose(handle);
    return nullptr;
  }
  return &library;  // the handle stays open for the life of the process
}

}  // namespace

const AlsaLibrary* loadAlsaLibrary() {
  static const AlsaLibrary* const library = load();
  return library;
}

}  // namespace telvex
