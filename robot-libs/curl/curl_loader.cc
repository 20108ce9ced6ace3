// libcurl, loaded when a command first needs it.
//
// Most commands never speak HTTP, and libcurl pulls some thirty shared
// libraries into the process; loading them all at every start-up costs more
// than the rest of the tool's start. So the tool is not linked against
// libcurl: these definitions of the libcurl functions it uses load
// "libcurl.so.4" on the first call and forward to it. When the library cannot
// be loaded, curl_easy_init and curl_url give no handle and the other calls
// report CURLE_FAILED_INIT, with the loader's reason on standard error once.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "robot-libs/utils/dynamic_library.h"

namespace {

struct Api {
  void* handle = nullptr;
  CURLcode (*global_init)(long) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  void (*easy_reset)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
  void (*free)(void*) = nullptr;
  CURLU* (*url)() = nullptr;
  void (*url_cleanup)(CURLU*) = nullptr;
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int) = nullptr;
};

const Api* Load() {
  static Api api;
  static bool ok = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* h = tallowin::OpenLibrary("libcurl.so.4");
    if (h == nullptr) return;
    api.handle = h;
    using tallowin::Bind;
    ok = Bind(h, "curl_global_init", api.global_init) && Bind(h, "curl_easy_init", api.easy_init) &&
         Bind(h, "curl_easy_setopt", api.easy_setopt) && Bind(h, "curl_easy_perform", api.easy_perform) &&
         Bind(h, "curl_easy_cleanup", api.easy_cleanup) && Bind(h, "curl_easy_reset", api.easy_reset) &&
         Bind(h, "curl_easy_getinfo", api.easy_getinfo) && Bind(h, "curl_easy_strerror", api.easy_strerror) &&
         Bind(h, "curl_slist_append", api.slist_append) && Bind(h, "curl_slist_free_all", api.slist_free_all) &&
         Bind(h, "curl_free", api.free) && Bind(h, "curl_url", api.url) &&
         Bind(h, "curl_url_cleanup", api.url_cleanup) && Bind(h, "curl_url_set", api.url_set) &&
         Bind(h, "curl_url_get", api.url_get);
    if (!ok) std::fprintf(stderr, "libcurl.so.4 lacks a function the tool needs: %s\n", ::dlerror());
  });
  return ok ? &api : nullptr;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const Api* a = Load();
  return a != nullptr ? a->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const Api* a = Load();
  return a != nullptr ? a->easy_init() : nullptr;
}

// Each option takes exactly one argument whose type its number tells, as
// libcurl itself reads it. The signatures are libcurl's own, with the
// enumeration as the last named parameter (an int on every ABI libcurl
// supports); clang warns about that form.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  const Api* a = Load();
  if (a == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    long v = va_arg(ap, long);
    rc = a->easy_setopt(curl, option, v);
  } else if (option < CURLOPTTYPE_OFF_T) {
    // Object and function pointers alike.
    void* v = va_arg(ap, void*);
    rc = a->easy_setopt(curl, option, v);
  } else if (option < CURLOPTTYPE_BLOB) {
    curl_off_t v = va_arg(ap, curl_off_t);
    rc = a->easy_setopt(curl, option, v);
  } else {
    void* v = va_arg(ap, void*);
    rc = a->easy_setopt(curl, option, v);
  }
  va_end(ap);
  return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
  const Api* a = Load();
  return a != nullptr ? a->easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  if (const Api* a = Load()) a->easy_cleanup(curl);
}

void curl_easy_reset(CURL* curl) {
  if (const Api* a = Load()) a->easy_reset(curl);
}

// Every piece of information is written through one pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  const Api* a = Load();
  if (a == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  void* p = va_arg(ap, void*);
  va_end(ap);
  return a->easy_getinfo(curl, info, p);
}

const char* curl_easy_strerror(CURLcode code) {
  const Api* a = Load();
  return a != nullptr ? a->easy_strerror(code) : "libcurl is not available";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const Api* a = Load();
  return a != nullptr ? a->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const Api* a = Load()) a->slist_free_all(list);
}

void curl_free(void* p) {
  if (const Api* a = Load()) a->free(p);
}

CURLU* curl_url() {
  const Api* a = Load();
  return a != nullptr ? a->url() : nullptr;
}

void curl_url_cleanup(CURLU* u) {
  if (const Api* a = Load()) a->url_cleanup(u);
}

CURLUcode curl_url_set(CURLU* u, CURLUPart what, const char* part, unsigned int flags) {
  const Api* a = Load();
  return a != nullptr ? a->url_set(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* u, CURLUPart what, char** part, unsigned int flags) {
  const Api* a = Load();
  return a != nullptr ? a->url_get(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
