// Loading a shared library at run time and binding its functions.
#pragma once

#include <dlfcn.h>

#include <cstdio>

namespace tallowin {

// dlopen of soname; on failure one line on standard error and nullptr.
inline void* OpenLibrary(const char* soname) {
  void* h = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) std::fprintf(stderr, "cannot load %s: %s\n", soname, ::dlerror());
  return h;
}

// Binds slot to the function name of the library; false when it lacks it.
template <typename F>
bool Bind(void* handle, const char* name, F& slot) {
  slot = reinterpret_cast<F>(::dlsym(handle, name));
  return slot != nullptr;
}

}  // namespace tallowin
