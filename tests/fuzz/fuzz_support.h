// Helpers shared by the fuzz targets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin::fuzz {

// Silences the protocol-buffers runtime's own log lines (it logs each
// string field that is not UTF-8 while parsing); call from
// LLVMFuzzerInitialize.
void SilenceProtobufLogging();

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input cut at every NUL byte into at most max parts (the last part
// keeps the rest, NULs included).
inline std::vector<std::string> Parts(std::string_view in, size_t max) {
  std::vector<std::string> out;
  while (out.size() + 1 < max) {
    size_t nul = in.find('\0');
    if (nul == std::string_view::npos) break;
    out.emplace_back(in.substr(0, nul));
    in.remove_prefix(nul + 1);
  }
  out.emplace_back(in);
  return out;
}

// An oracle that does not hold is a fault: say which and stop, so that the
// fuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fuzz oracle failed: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void Check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) Fail(what, detail);
}

}  // namespace tallowin::fuzz
