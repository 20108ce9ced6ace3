// The map.yaml rewrite and the origin text of the robot map upload.
#include "cli/customer/robot_map_upload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include "tests/support/pki.h"
#include "tests/support/process.h"
#include "tests/support/s3_servers.h"

namespace tallowin::cli::customer {
namespace {

using testing::s3::ReadAll;
using testing::s3::WriteAll;

// Only a line that starts with "image:" is replaced, so the indented one and "imagefile:" stay.
// CRLF becomes LF, a last line without an end gets one, and an empty file becomes a single line
// end.
TEST(RobotMapFiles, MapYamlRewrite) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"image: a.pgm\nresolution: 0.05\n", "image: map.pgm\nresolution: 0.05\n"},
      {"image:x\r\nimagefile: y\r\n  image: z\r\nlast", "image: map.pgm\nimagefile: y\n  image: z\nlast\n"},
      {"", "\n"},
      {"a\n\n\nimage: \n", "a\n\n\nimage: map.pgm\n"},
      {std::string(65535, 'x') + "\n", std::string(65535, 'x') + "\n"},  // 65536 with its line end
  };
  std::string dir = testing::MakeTempDir("mapyaml");
  for (const auto& c : cases) {
    WriteAll(dir + "/map.yaml", c.in);
    ::chmod((dir + "/map.yaml").c_str(), 0600);
    std::ostringstream out;
    ASSERT_FALSE(UpdateMapYaml(dir, out)) << out.str();
    EXPECT_EQ(ReadAll(dir + "/map.yaml"), c.out);
    EXPECT_EQ(out.str(), "");
    struct stat st;
    ASSERT_EQ(::stat((dir + "/map.yaml").c_str(), &st), 0);
    // The file was set to 0600 before the call, and the rewritten one must have the same mode. The
    // mask includes the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }

  // A line longer than the reader takes fails the reading; the file stays.
  std::string longLine = "image: " + std::string(65536, 'x') + "\n";
  WriteAll(dir + "/map.yaml", longLine);
  std::ostringstream out;
  Error e = UpdateMapYaml(dir, out);
  ASSERT_TRUE(e);
  // The same error is both returned and printed, with a prefix that names the failing step.
  EXPECT_EQ(out.str(), "Error reading file: " + e.message() + "\n");
  EXPECT_EQ(ReadAll(dir + "/map.yaml"), longLine);

  std::ostringstream missing;
  ASSERT_TRUE(UpdateMapYaml(dir + "/nothing", missing));
  EXPECT_EQ(missing.str(), "Error opening file: open " + dir + "/nothing/map.yaml: no such file or directory\n");

  // No regular file, or one over the bound, is refused before it is read
  // (a sparse one would read as one endless line of zeros); it stays.
  std::string path = dir + "/map.yaml";
  struct Refused {
    std::function<void()> make;
    std::string err;
  } refused[] = {
      {[&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "read " + path + ": not a regular file"},
      {[&] { testing::WriteSparseFile(path, off_t{3} << 29); }, "read " + path + ": larger than 16777216 bytes"},
  };
  // The path is cleared first, since making the FIFO fails if something is already there. Opening
  // a FIFO without a writer can block, so a missing check would show as a hanging test.
  for (const auto& c : refused) {
    std::filesystem::remove(path);
    c.make();
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::ostringstream out;
    Error e = UpdateMapYaml(dir, out);
    ASSERT_TRUE(e) << c.err;
    EXPECT_EQ(e.message(), c.err);
    EXPECT_EQ(out.str(), "Error reading file: " + c.err + "\n");
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // An unchanged inode shows that the file was not replaced by a new one under the same name.
    EXPECT_EQ(after.st_ino, before.st_ino) << c.err;
  }
  // At the bound it is read line by line and rewritten.
  std::filesystem::remove(path);
  // "image: x" with its line end is 9 bytes, so the file is exactly at the bound. The result is 6
  // bytes longer, so the bound holds for the input and not for the output.
  WriteAll(path, std::string(kMaxMapYamlSize - 9, '\n') + "image: x\n");
  std::ostringstream at_bound;
  ASSERT_FALSE(UpdateMapYaml(dir, at_bound)) << at_bound.str();
  EXPECT_EQ(ReadAll(path), std::string(kMaxMapYamlSize - 9, '\n') + "image: map.pgm\n");
}

// The numbers take the fewest digits that read back to the same double. Exponents begin at 1e21
// and below 0.000001, so 100000 is written out while 1e-7 is not, and negative zero keeps its
// sign.
TEST(RobotMapFiles, OriginIsTheShortestExactJson) {
  struct Case {
    double v[3];
    std::string json;
  } cases[] = {
      {{-12.5, -8.25, 0}, "[-12.5,-8.25,0]"},
      {{0.1, -0.0, 123456789.125}, "[0.1,-0,123456789.125]"},
      {{1e21, 1e-7, 100000}, "[1e+21,1e-7,100000]"},
      {{0.000001, 1.5e-10, -2.5e300}, "[0.000001,1.5e-10,-2.5e+300]"},
      {{0.30000000000000004, 1.0 / 3, 5e-324}, "[0.30000000000000004,0.3333333333333333,5e-324]"},
  };
  for (const auto& c : cases) {
    auto j = OriginJson(c.v);
    ASSERT_TRUE(j.ok()) << c.json;
    EXPECT_EQ(*j, c.json);
  }
  // JSON has no form for NaN, so one such value fails the whole array even though its neighbours
  // are fine.
  double nan[3] = {0, std::nan(""), 0};
  auto bad = OriginJson(nan);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "json: unsupported value: NaN");
}

}  // namespace
}  // namespace tallowin::cli::customer
