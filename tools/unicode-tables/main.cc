// Writes the tables of util/unicode.cc: the simple lower- and upper-case
// mappings of UnicodeData.txt and the White_Space ranges of PropList.txt.
//
// Usage: unicode-tables UnicodeData.txt PropList.txt OUTPUT
//
// A mapping table is a list of runs {first, last, stride, delta}: every
// code point first, first + stride, ... up to last maps to itself plus
// delta. Runs of stride 2 hold the alternating upper/lower pairs of Latin
// Extended, Greek and Cyrillic, so the tables stay a few hundred entries.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One character's simple case mapping, both sides as code points; a character that maps to itself
// gets no pair.
struct Pair {
  long code;
  long mapped;
};

// Both ends are inclusive. A lone code point has first equal to last and stride 1, and delta is
// negative where the mapping goes down.
struct Run {
  long first;
  long last;
  long stride;
  long delta;
};

struct Range {
  long first;
  long last;
};

[[noreturn]] void Die(const std::string& text) {
  std::fprintf(stderr, "unicode-tables: %s\n", text.c_str());
  std::exit(1);
}

// The empty test is needed because strtol gives 0 for an empty text, and the test on end refuses
// trailing characters. A number too large for long is clamped by strtol and then fails the range
// check.
long Hex(const std::string& text, const std::string& where) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 16);
  if (text.empty() || *end != '\0' || v < 0 || v > 0x10FFFF) Die(where + ": not a code point: " + text);
  return v;
}

std::vector<std::string> Fields(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) out.push_back(field);
  // getline yields no field after a trailing separator, so the last empty one is added here: "a;"
  // gives "a" and "". Without it a line ending in ';' would come out one field short.
  if (!line.empty() && line.back() == sep) out.emplace_back();
  return out;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::ifstream Open(const char* path) {
  std::ifstream in(path);
  if (!in) Die(std::string("cannot open ") + path);
  return in;
}

// Consecutive pairs of one delta at one step (1 or 2) become one run.
std::vector<Run> Runs(const std::vector<Pair>& pairs) {
  std::vector<Run> runs;
  for (size_t i = 0; i < pairs.size();) {
    Run r{pairs[i].code, pairs[i].code, 1, pairs[i].mapped - pairs[i].code};
    size_t j = i + 1;
    // The second pair fixes the stride. 0x100 to 0x101 and 0x102 to 0x103 share delta 1 and lie 2
    // apart, so they give {0x100, 0x102, 2, 1}; 0x101 has no pair in between and is not covered. A
    // different delta or a wider gap leaves a run of one.
    if (j < pairs.size() && pairs[j].mapped - pairs[j].code == r.delta && pairs[j].code - r.last <= 2) {
      r.stride = pairs[j].code - r.last;
      while (j < pairs.size() && pairs[j].mapped - pairs[j].code == r.delta && pairs[j].code - r.last == r.stride) {
        r.last = pairs[j].code;
        ++j;
      }
    }
    runs.push_back(r);
    // j is at least i + 1, so each round uses up a pair.
    i = j;
  }
  return runs;
}

void WriteRuns(std::FILE* out, const char* name, const std::vector<Run>& runs) {
  std::fprintf(out, "constexpr CaseRun %s[] = {\n", name);
  for (const Run& r : runs) {
    std::fprintf(out, "    {0x%04lX, 0x%04lX, %ld, %ld},\n", r.first, r.last, r.stride, r.delta);
  }
  std::fprintf(out, "};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Die("usage: unicode-tables UnicodeData.txt PropList.txt OUTPUT");
  std::vector<Pair> lower, upper;
  {
    std::ifstream in = Open(argv[1]);
    std::string line;
    // Starts below zero so that code point 0 passes the order check.
    long previous = -1;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      std::vector<std::string> f = Fields(line, ';');
      if (f.size() != 15) Die(std::string(argv[1]) + ": not 15 fields: " + line);
      long code = Hex(f[0], argv[1]);
      // Refuses duplicates too; Runs relies on this order to get positive strides.
      if (code <= previous) Die(std::string(argv[1]) + ": out of order: " + line);
      previous = code;
      // Field 12 is the simple upper-case mapping and field 13 the lower-case one; empty means no
      // mapping.
      if (!f[12].empty()) upper.push_back({code, Hex(f[12], argv[1])});
      if (!f[13].empty()) lower.push_back({code, Hex(f[13], argv[1])});
    }
  }
  std::vector<Range> space;
  {
    std::ifstream in = Open(argv[2]);
    std::string line;
    while (std::getline(in, line)) {
      std::string data = Trim(line.substr(0, line.find('#')));
      if (data.empty()) continue;
      std::vector<std::string> f = Fields(data, ';');
      if (f.size() != 2) Die(std::string(argv[2]) + ": not 2 fields: " + line);
      // Skipped before the order check, which therefore compares White_Space ranges only.
      if (Trim(f[1]) != "White_Space") continue;
      std::string codes = Trim(f[0]);
      size_t dots = codes.find("..");
      Range r;
      // "0009..000D" gives 0x9 and 0xD. Without dots, substr takes the whole text and both ends
      // are the same.
      r.first = Hex(codes.substr(0, dots), argv[2]);
      r.last = dots == std::string::npos ? r.first : Hex(codes.substr(dots + 2), argv[2]);
      if (!space.empty() && r.first <= space.back().last) Die(std::string(argv[2]) + ": out of order: " + line);
      // Touching ranges are joined: 0x2028 followed by 0x2029 becomes one entry.
      if (!space.empty() && r.first == space.back().last + 1) {
        space.back().last = r.last;
      } else {
        space.push_back(r);
      }
    }
  }
  // Checked before the output is opened; C++ also has no zero-length arrays to hold an empty
  // table.
  if (lower.empty() || upper.empty() || space.empty()) Die("a table came out empty");

  // Written beside the target and renamed at the end, so a run that dies earlier leaves the
  // existing output untouched.
  std::string tmp = std::string(argv[3]) + ".tmp";
  std::FILE* out = std::fopen(tmp.c_str(), "w");
  if (!out) Die("cannot write " + tmp);
  std::fprintf(out, "// Written by tools/unicode-tables from UnicodeData.txt and PropList.txt.\n\n");
  WriteRuns(out, "kLowerRuns", Runs(lower));
  WriteRuns(out, "kUpperRuns", Runs(upper));
  std::fprintf(out, "constexpr CodeRange kWhiteSpace[] = {\n");
  for (const Range& r : space) std::fprintf(out, "    {0x%04lX, 0x%04lX},\n", r.first, r.last);
  std::fprintf(out, "};\n");
  // fclose flushes what is still buffered, so it must succeed before the rename puts the new file
  // in place.
  if (std::fclose(out) != 0 || std::rename(tmp.c_str(), argv[3]) != 0) Die("cannot write " + std::string(argv[3]));
  return 0;
}
