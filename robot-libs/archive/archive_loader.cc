// libarchive, loaded when a command first needs it (only large uploads pack
// an archive). Like libcurl (robot-libs/curl), it brings a chain of shared
// libraries that every start-up would otherwise load. These definitions of the
// functions the tool uses load "libarchive.so.13" on the first call and
// forward to it; without the library, archive_write_new and
// archive_entry_new give no object and the other calls fail with
// ARCHIVE_FATAL, the loader's reason on standard error once.
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "robot-libs/utils/dynamic_library.h"

namespace {

// The library's entry points, null until Load binds them. A symbol found by name carries no type,
// so each pointer's signature has to match the declaration in archive.h; a mismatch would compile
// and then fail at the call.
struct Api {
  struct archive* (*write_new)() = nullptr;
  int (*write_set_format_pax_restricted)(struct archive*) = nullptr;
  int (*write_set_bytes_per_block)(struct archive*, int) = nullptr;
  int (*write_open)(struct archive*, void*, archive_open_callback*, archive_write_callback*,
                    archive_close_callback*) = nullptr;
  int (*write_header)(struct archive*, struct archive_entry*) = nullptr;
  la_ssize_t (*write_data)(struct archive*, const void*, size_t) = nullptr;
  int (*write_close)(struct archive*) = nullptr;
  int (*write_free)(struct archive*) = nullptr;
  const char* (*error_string)(struct archive*) = nullptr;
  struct archive_entry* (*entry_new)() = nullptr;
  void (*entry_free)(struct archive_entry*) = nullptr;
  void (*entry_copy_stat)(struct archive_entry*, const struct stat*) = nullptr;
  void (*entry_set_pathname)(struct archive_entry*, const char*) = nullptr;
};

// Gives the bound table, or null when the library or one of its functions is absent. The outcome
// of the first call is kept: a failed load is not tried again, and threads that arrive during it
// wait for it to finish.
const Api* Load() {
  // Static, so the pointer handed out stays valid for the rest of the process.
  static Api api;
  static bool ok = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* h = tallowin::OpenLibrary("libarchive.so.13");
    // Leaves ok false, which makes this and later calls return null.
    if (h == nullptr) return;
    using tallowin::Bind;
    // All or nothing: one failed Bind ends the chain and leaves ok false, so the wrappers test the
    // table pointer once and need not test each function pointer.
    ok = Bind(h, "archive_write_new", api.write_new) &&
         Bind(h, "archive_write_set_format_pax_restricted", api.write_set_format_pax_restricted) &&
         Bind(h, "archive_write_set_bytes_per_block", api.write_set_bytes_per_block) &&
         Bind(h, "archive_write_open", api.write_open) && Bind(h, "archive_write_header", api.write_header) &&
         Bind(h, "archive_write_data", api.write_data) && Bind(h, "archive_write_close", api.write_close) &&
         Bind(h, "archive_write_free", api.write_free) && Bind(h, "archive_error_string", api.error_string) &&
         Bind(h, "archive_entry_new", api.entry_new) && Bind(h, "archive_entry_free", api.entry_free) &&
         Bind(h, "archive_entry_copy_stat", api.entry_copy_stat) &&
         Bind(h, "archive_entry_set_pathname", api.entry_set_pathname);
    if (!ok) std::fprintf(stderr, "libarchive.so.13 lacks a function the tool needs: %s\n", ::dlerror());
  });
  return ok ? &api : nullptr;
}

}  // namespace

extern "C" {

// Has the library's own name and signature, so callers written against archive.h reach the loader
// without knowing of it.
struct archive* archive_write_new() {
  const Api* a = Load();
  return a != nullptr ? a->write_new() : nullptr;
}

int archive_write_set_format_pax_restricted(struct archive* ar) {
  const Api* a = Load();
  return a != nullptr ? a->write_set_format_pax_restricted(ar) : ARCHIVE_FATAL;
}

int archive_write_set_bytes_per_block(struct archive* ar, int bytes) {
  const Api* a = Load();
  return a != nullptr ? a->write_set_bytes_per_block(ar, bytes) : ARCHIVE_FATAL;
}

// The callbacks and client pass through untouched, so the library calls straight back into the
// caller's code.
int archive_write_open(struct archive* ar, void* client, archive_open_callback* open, archive_write_callback* write,
                       archive_close_callback* close) {
  const Api* a = Load();
  return a != nullptr ? a->write_open(ar, client, open, write, close) : ARCHIVE_FATAL;
}

int archive_write_header(struct archive* ar, struct archive_entry* entry) {
  const Api* a = Load();
  return a != nullptr ? a->write_header(ar, entry) : ARCHIVE_FATAL;
}

// ARCHIVE_FATAL is negative, so a caller cannot take it for a number of bytes written.
la_ssize_t archive_write_data(struct archive* ar, const void* data, size_t size) {
  const Api* a = Load();
  return a != nullptr ? a->write_data(ar, data, size) : ARCHIVE_FATAL;
}

int archive_write_close(struct archive* ar) {
  const Api* a = Load();
  return a != nullptr ? a->write_close(ar) : ARCHIVE_FATAL;
}

int archive_write_free(struct archive* ar) {
  const Api* a = Load();
  return a != nullptr ? a->write_free(ar) : ARCHIVE_FATAL;
}

// The fallback is a literal and not null, so a caller can print it after a failed
// archive_write_new, when there is no archive object to ask.
const char* archive_error_string(struct archive* ar) {
  const Api* a = Load();
  return a != nullptr ? a->error_string(ar) : "libarchive is not available";
}

struct archive_entry* archive_entry_new() {
  const Api* a = Load();
  return a != nullptr ? a->entry_new() : nullptr;
}

// With no library archive_entry_new has given no entry, so there is nothing to release.
void archive_entry_free(struct archive_entry* entry) {
  if (const Api* a = Load()) a->entry_free(entry);
}

// Returns nothing and so cannot report a missing library; callers learn of it from the null entry
// or from archive_write_header.
void archive_entry_copy_stat(struct archive_entry* entry, const struct stat* st) {
  if (const Api* a = Load()) a->entry_copy_stat(entry, st);
}

void archive_entry_set_pathname(struct archive_entry* entry, const char* name) {
  if (const Api* a = Load()) a->entry_set_pathname(entry, name);
}

}  // extern "C"
