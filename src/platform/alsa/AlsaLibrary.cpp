/*
 * Opens the ALSA shared library at run time and hands out a table of its functions only when every
 * name was found.
 */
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
// bind comes before ok, so one missing name does not skip the lookups after it.
#define TELVEX_ALSA_BIND(name) ok = bind(handle, #name, library.name) && ok;
  TELVEX_ALSA_FUNCTIONS(TELVEX_ALSA_BIND)
#undef TELVEX_ALSA_BIND
  if (!ok) {
    dlclose(handle);
    return nullptr;
  }
  return &library;  // the handle stays open for the life of the process
}

}  // namespace

const AlsaLibrary* loadAlsaLibrary() {
  // Initialised once even with concurrent callers; a failed load stays nullptr and is not retried.
  static const AlsaLibrary* const library = load();
  return library;
}

}  // namespace telvex
