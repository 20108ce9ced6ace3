// The data-record transfers: texts, packing, upload and the ranged download
// against the tests' own S3 server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "cli/s3/pack.h"
#include "cli/s3/records.h"
#include "cli/s3/transfer.h"
#include "tests/support/s3_servers.h"

namespace tallowin::cli::s3 {
namespace {

using testing::s3::MiniS3;
using testing::s3::Pattern;
using testing::s3::ReadAll;
using testing::s3::RunProgram;
using testing::s3::WriteAll;

TEST(Texts, SizesPathsKindsAndFields) {
  struct {
    int64_t n;
    const char* text;
  } sizes[] = {{0, "0 B"},
               {1023, "1023 B"},
               {1024, "1.0 kB"},
               {1536, "1.5 kB"},
               {1048576, "1.0 MB"},
               {5242880, "5.0 MB"},
               {int64_t{1} << 62, "4.0 EB"}};
  // The steps are powers of 1024 in spite of the function's name: 1536 / 1024 gives 1.5 kB, and
  // 2^62 is 4 * 2^60, so 4.0 EB. Below 1024 the count is written without a decimal.
  for (const auto& s : sizes) EXPECT_EQ(byteCountDecimal(s.n), s.text) << s.n;

  const std::string id = "6f1c1e7a-0000-4000-8000-000000000001";
  struct {
    const char* meta_path;
    std::string want;
  } paths[] = {{"/data/bags/run1.bag", "run1.tar"}, {"/home/a.b/x.bag", "x.tar"},      {"", id + ".tar"},
               {"/data/..", id + ".tar"},           {"/data/", id + ".tar"},           {"noext", "noext.tar"},
               {"/d/x.tar.gz", "x.tar.tar"},        {"../../etc/passwd", "passwd.tar"}};
  // Only the last path component counts, and only its last extension is swapped for .tar, so
  // x.tar.gz becomes x.tar.tar. Where no usable name is left, as with /data/ or /data/.., the
  // identifier takes its place. The result has no folder part, so ../../etc/passwd gives just
  // passwd.tar.
  for (const auto& p : paths) EXPECT_EQ(DownloadPath(p.meta_path, id), p.want) << p.meta_path;

  EXPECT_EQ(ObjTypeOf("ROSBAG"), meta_backend::Metadata::ROSBAG);
  EXPECT_EQ(ObjTypeOf("MODEL"), meta_backend::Metadata::MODEL);
  // Names match by exact case, and whatever is not recognised falls back to OTHER instead of
  // failing.
  EXPECT_EQ(ObjTypeOf("rosbag"), meta_backend::Metadata::OTHER);
  EXPECT_EQ(ObjTypeOf(""), meta_backend::Metadata::OTHER);
  EXPECT_EQ(TypeName(7), "");
  EXPECT_EQ(StateName(1), "Uploading");

  EXPECT_EQ(EncodeFieldsInfo({"vm", "S3", ""}), R"({"hostname":"vm","s3_server_key":"S3","map_id":""})");
  // An unknown member such as x is ignored, but a known one of the wrong type, like a numeric
  // hostname, fails the whole decode.
  EXPECT_EQ(DecodeFieldsInfo(R"({"map_id":"m1","x":2})")->map_id, "m1");
  for (const char* bad : {"", "not json", "[1]", R"({"hostname":3})"}) EXPECT_FALSE(DecodeFieldsInfo(bad).ok()) << bad;
  // The string's length runs past the NUL byte, so a decoder that stopped at the NUL would accept
  // this text and miss what follows.
  EXPECT_FALSE(DecodeFieldsInfo(std::string(R"({"map_id":"m1"})") + '\0' + "trailing").ok());

  // Width is counted in characters: the two here take six bytes in UTF-8, yet three spaces are
  // added to reach 5. The optional flag puts the padding on the left, so the six characters of the
  // size get four spaces before them.
  EXPECT_EQ(Pad("描述", 5) + "|", "描述   |");
  EXPECT_EQ(Pad("5.0 MB", 10, true), "    5.0 MB");
}

TEST(Pack, OneEntryArchiveOwnedByUsAlone) {
  std::string dir = testing::MakeTempDir("s3pack");
  std::string src = dir + "/run.bag";
  std::string data = Pattern(200000);
  WriteAll(src, data);
  // The folder argument ends in a slash because the archive path is the folder and the name put
  // together, as the returned path shows.
  auto archive = tarFile(src, "meta-1", dir + "/");
  ASSERT_TRUE(archive.ok()) << archive.error().message();
  EXPECT_EQ(*archive, dir + "/meta-1");
  struct stat st;
  ASSERT_EQ(::stat(archive->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string listing;
  ASSERT_EQ(RunProgram({"tar", "-tzvf", *archive}, {}, &listing), 0) << listing;
  // The leading space matters: the verbose listing puts a space before the entry name, so an entry
  // stored with its folder would show a slash before run.bag and fail here.
  EXPECT_NE(listing.find(" run.bag"), std::string::npos) << listing;
  std::filesystem::create_directory(dir + "/x");
  ASSERT_EQ(RunProgram({"tar", "-xzf", *archive, "-C", dir + "/x"}, {}), 0);
  EXPECT_EQ(ReadAll(dir + "/x/run.bag"), data);

  // An archive name that exists already (or a link planted there) is refused.
  ::symlink("/etc/passwd", (dir + "/meta-2").c_str());
  for (const char* name : {"meta-1", "meta-2"}) EXPECT_FALSE(tarFile(src, name, dir + "/").ok()) << name;
  EXPECT_FALSE(tarFile(dir + "/missing", "meta-3", dir + "/").ok());
  // A source that cannot be opened must not leave an empty archive behind, since the next attempt
  // under that name would then be refused.
  EXPECT_FALSE(std::filesystem::exists(dir + "/meta-3"));
}

// Blocks on several threads, small ones and full-size ones (whose random
// parts are stored as they are): what Read gives is what the archive file
// holds, one gzip member (no second member, nothing after it) of the tar of
// the file, smaller than the file where it compresses.
TEST(Pack, BlocksCompressedApartFormOneGzipStream) {
  std::string dir = testing::MakeTempDir("s3pack");
  std::string src = dir + "/mixed.bin";
  std::string text;
  while (text.size() < (size_t{2} << 20)) text += "robot telemetry " + std::to_string(text.size()) + "\n";
  // The parts are 2.5 MiB and one byte of pattern, a little over 2 MiB of repetitive text and 7
  // more bytes. The odd lengths keep the end of the data off a block boundary for both block sizes
  // below.
  std::string data = Pattern((size_t{5} << 19) + 1) + text + Pattern(7, 5);
  WriteAll(src, data);
  struct {
    int threads;
    size_t block_size;
  } cases[] = {{4, 4096}, {3, size_t{1} << 20}};
  for (const auto& tc : cases) {
    ArchiveReader::Options o;
    o.threads = tc.threads;
    o.block_size = tc.block_size;
    int64_t last = 0;
    o.progress = [&](int64_t done, int64_t size) {
      // Each report must be greater than the one before, starting above zero, so a repeated or
      // out-of-order report from the packing threads fails here.
      EXPECT_GT(done, last);
      EXPECT_EQ(size, static_cast<int64_t>(data.size()));
      last = done;
    };
    std::string got;
    {
      // The reader lives only in this inner scope. The archive file has to be compared before the
      // scope ends, because destroying the reader removes it.
      auto archive = ArchiveReader::Open(src, dir + "/a", o);
      ASSERT_TRUE(archive.ok()) << archive.error().message();
      // Size is asked before anything is read, so it is an upper bound and not the exact length;
      // the bytes received are compared with it below.
      int64_t bound = *(*archive)->Size();
      std::vector<char> buf(100000);
      for (;;) {
        // The buffer of 100000 bytes is no multiple of either block size, so reads need not line
        // up with blocks. A count of 0 marks the end.
        auto n = (*archive)->Read(buf.data(), buf.size());
        ASSERT_TRUE(n.ok()) << n.error().message();
        if (*n == 0) break;
        got.append(buf.data(), *n);
      }
      EXPECT_EQ(last, static_cast<int64_t>(data.size()));
      EXPECT_LE(static_cast<int64_t>(got.size()), bound);
      // The pattern makes up about 2.6 of 4.7 million bytes, some 56 percent, and hardly shrinks.
      // Staying under three quarters therefore needs the text part to be really compressed.
      EXPECT_LT(got.size(), data.size() * 3 / 4) << tc.block_size;
      EXPECT_EQ(ReadAll(dir + "/a"), got);
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/a")) << "the archive outlived its reader";
    WriteAll(dir + "/copy.tgz", got);
    std::string out;
    // Window bits of 31 mean 16 for the gzip wrapper plus 15 for the largest window. Such an
    // object stops after one member: eof shows that its trailer was reached, and a second member
    // or stray bytes would turn up in unused_data.
    ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c",
                          "import sys, zlib\n"
                          "d = zlib.decompressobj(31)\n"
                          "sys.stdout.buffer.write(d.decompress(open(sys.argv[1], 'rb').read()))\n"
                          "assert d.eof and not d.unused_data, 'not one gzip member'\n",
                          dir + "/copy.tgz"},
                         {}, &out),
              0)
        << out.substr(out.size() > 300 ? out.size() - 300 : 0);
    // A tar header is a block of 512 bytes that starts with the entry name, here nine characters
    // long.
    ASSERT_GE(out.size(), 512u);
    EXPECT_EQ(out.substr(0, 9), "mixed.bin");
    std::filesystem::remove_all(dir + "/x");
    std::filesystem::create_directory(dir + "/x");
    ASSERT_EQ(RunProgram({"tar", "-xzf", dir + "/copy.tgz", "-C", dir + "/x"}, {}), 0);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of several
    // megabytes.
    EXPECT_TRUE(ReadAll(dir + "/x/mixed.bin") == data) << tc.block_size;
  }
}

// A file that shrinks while it is packed cannot give the size its tar header
// promised: an error, rather than an archive padded with zeros.
TEST(Pack, AFileThatShrinksWhilePackedIsAnError) {
  std::string dir = testing::MakeTempDir("s3pack");
  std::string src = dir + "/run.bag";
  WriteAll(src, Pattern(3 << 20));
  ArchiveReader::Options o;
  o.progress = [&](int64_t done, int64_t) {
    // The file has 3 MiB and is cut to 1 MiB once the first MiB is reported as packed, so the
    // remaining two are missing. This relies on a report of exactly 1 MiB; without one the file
    // stays whole and the loop below fails at the end of the archive.
    if (done == (1 << 20)) ASSERT_EQ(::truncate(src.c_str(), 1 << 20), 0);
  };
  auto archive = ArchiveReader::Open(src, dir + "/a", o);
  ASSERT_TRUE(archive.ok()) << archive.error().message();
  std::vector<char> buf(1 << 16);
  Error err;
  for (;;) {
    auto n = (*archive)->Read(buf.data(), buf.size());
    if (!n.ok()) {
      err = n.error();
      break;
    }
    ASSERT_NE(*n, 0u) << "the archive ended as if whole";
  }
  EXPECT_NE(err.message().find("shrank while it was packed"), std::string::npos) << err.message();
}

// Pieces written at once from several threads: aligned blocks of aligned
// memory take the direct path where the file system offers one, the rest
// (a short tail, memory off the alignment) goes through the page cache.
TEST(RangeFile, WritesPiecesFromThreadsThroughEitherPath) {
  std::string dir = testing::MakeTempDir("s3range");
  // Six pieces of three blocks each are followed by a tail of 100 bytes, which cannot fill a
  // block.
  const size_t piece = 3 * RangeFile::kAlign, pieces = 6, total = piece * pieces + 100;
  std::string data = Pattern(total, 4);
  int fd = ::open((dir + "/f").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  auto file = RangeFile::Open(fd, static_cast<int64_t>(total));
  ASSERT_TRUE(file.ok()) << file.error().message();
  std::vector<std::thread> threads;
  // Each thread writes its own slot, and the vector has its full size before the first thread
  // starts, so no lock is needed.
  std::vector<Error> errs(pieces + 1);
  // The bound is inclusive: the seventh round, i = 6, writes the tail, where the minimum below
  // gives 100 bytes.
  for (size_t i = 0; i <= pieces; i++) {
    threads.emplace_back([&, i] {
      size_t off = i * piece, n = std::min(piece, total - off);
      // Odd pieces from memory one byte off the alignment.
      char* mem = static_cast<char*>(std::aligned_alloc(RangeFile::kAlign, piece + RangeFile::kAlign));
      // The allocation is one block larger than a piece. That leaves room for the shifted start
      // and keeps the size a multiple of the alignment, as aligned_alloc expects.
      char* at = mem + (i % 2);
      std::memcpy(at, data.data() + off, n);
      errs[i] = (*file)->WriteAt(at, n, static_cast<int64_t>(off));
      std::free(mem);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& e : errs) EXPECT_FALSE(e) << e.message();
  // Sync comes after the joins so that it covers every piece; an Error that tests false means
  // success.
  EXPECT_FALSE((*file)->Sync());
  ::close(fd);
  EXPECT_EQ(ReadAll(dir + "/f"), data);
}

// Gives each test its own S3 server, scratch folder and output stream, so stored objects, request
// logs and leftover files of one test cannot show up in another. Tokens carry the keys and
// endpoint of that server and name the bucket rec, which is why the tests look objects up as rec/
// followed by the key.
class TransferTest : public ::testing::Test {
 protected:
  S3Token Token(const std::string& key) { return S3Token{server.ak(), server.sk(), server.endpoint(), "rec", key}; }
  MiniS3 server;
  std::string dir = testing::MakeTempDir("s3xfer");
  std::ostringstream out;
};

TEST_F(TransferTest, PackingStartsAtOneHundredMebibytes) {
  Tuning t;
  t.tmp_dir = dir + "/";
  // The two sizes lie on either side of the limit: 100 * 1024 * 1024 is 104857600, the first size
  // to be packed.
  for (int64_t size : {int64_t{104857599}, int64_t{104857600}}) {
    std::string src = dir + "/sparse" + std::to_string(size) + ".bag";
    int fd = ::open(src.c_str(), O_CREAT | O_WRONLY, 0644);
    // Extending an empty file gives it its full length with nothing written, and it reads back as
    // zeros.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    std::string name = "m" + std::to_string(size);
    ::testing::internal::CaptureStderr();
    Error err = UploadToS3(src, Token(name + ".tar.gz"), name, out, t);
    std::string progress = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(err) << err.message();
    std::string stored = server.Data("rec/" + name + ".tar.gz");
    // A gzip stream starts with the bytes 1f 8b. The source reads as zeros, so an object stored
    // unpacked cannot be taken for a packed one.
    bool packed = stored.size() >= 2 && static_cast<unsigned char>(stored[0]) == 0x1f &&
                  static_cast<unsigned char>(stored[1]) == 0x8b;
    EXPECT_EQ(packed, size >= 104857600) << size;
    if (!packed) {
      EXPECT_EQ(static_cast<int64_t>(stored.size()), size);
      EXPECT_EQ(progress, "");
    } else {
      // A line a percent, the last one the whole file, then the log line.
      EXPECT_EQ(std::count(progress.begin(), progress.end(), '\r'), 100) << progress.substr(0, 200);
      // One percent of 104857600 is 1048576 bytes, so the first line reports exactly 1 MiB and a
      // hundred lines cover the file.
      EXPECT_NE(progress.find("File size:104857600 packed:1048576 percentage:1.00%\r"), std::string::npos);
      EXPECT_NE(progress.find("File size:104857600 packed:104857600 percentage:100.00%\r\n"), std::string::npos);
      EXPECT_NE(progress.find("tar finish： " + dir + "/" + name), std::string::npos) << progress;
    }
    EXPECT_TRUE(std::filesystem::exists(src));
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + name)) << "the archive stays behind";
    auto meta = server.Metadata("rec/" + name + ".tar.gz");
    // The metadata keeps the source's own file name, which the object key does not show. The key
    // orgin_file must be spelled as it is, since it is looked up by that text.
    EXPECT_EQ(meta["orgin_file"], "sparse" + std::to_string(size) + ".bag");
    EXPECT_FALSE(meta["robothostname"].empty());
  }
}

TEST_F(TransferTest, DownloadsRangesInParallelIntoPlace) {
  Tuning t;
  t.range_size = 1000;
  std::string data = Pattern(10500);
  server.Put("rec/obj", data);
  std::string path = dir + "/run1.tar";
  ASSERT_FALSE(downloadfroms3(Token("obj"), path, static_cast<int64_t>(data.size()), out, t));
  EXPECT_EQ(ReadAll(path), data);
  auto gets = server.Log("GET", "");
  // 10500 bytes in ranges of 1000 make ten full requests and one of 500.
  ASSERT_EQ(gets.size(), 11u);
  // Each range names the ETag, here the quoted MD5 of the object, so that ranges of two different
  // versions cannot be joined into one file.
  for (auto& g : gets) EXPECT_EQ(g.headers["if-match"], "\"" + testing::s3::Md5Hex(data) + "\"");

  // An expected size of 0 (a record without length) still gives sane lines.
  std::ostringstream progress;
  ASSERT_FALSE(downloadfroms3(Token("obj"), dir + "/nolen.tar", 0, progress, t));
  std::string printed = progress.str();
  // With an expected size of 0 the percentage cannot come from a division, yet the finished
  // download must still report 100.
  EXPECT_NE(printed.find("File size:0 downloaded:10500 percentage:100.00%\r\n"), std::string::npos) << printed;
  EXPECT_EQ(ReadAll(dir + "/nolen.tar"), data);

  // Ranges of whole blocks, written a MiB at a time as they arrive, the last
  // one short: the direct path and the tail.
  Tuning aligned;
  aligned.range_size = 640 * RangeFile::kAlign;  // 2.5 MiB
  // The length is 1600 blocks and 102405 bytes, so two ranges of 640 blocks are followed by one of
  // 320 blocks and the rest. As 102405 is 25 * 4096 + 5, the file ends five bytes into a block.
  std::string blocks = Pattern(5 * 320 * RangeFile::kAlign + 102405, 6);
  server.Put("rec/blocks", blocks);
  ASSERT_FALSE(downloadfroms3(Token("blocks"), dir + "/blocks.tar", static_cast<int64_t>(blocks.size()), out, aligned));
  EXPECT_EQ(ReadAll(dir + "/blocks.tar"), blocks);

  // An empty object has no bytes to ask a range for, but its file must still appear.
  server.Put("rec/empty", "");
  ASSERT_FALSE(downloadfroms3(Token("empty"), dir + "/empty.tar", 0, out, t));
  EXPECT_TRUE(std::filesystem::exists(dir + "/empty.tar"));
  EXPECT_EQ(std::filesystem::file_size(dir + "/empty.tar"), 0u);
}

TEST_F(TransferTest, AFailedDownloadLeavesNothingBehind) {
  Tuning t;
  t.range_size = 1000;
  // With one request at a time the five ranges are fetched in sequence, so the change after the
  // first GET falls between two ranges.
  t.concurrency = 1;
  server.Put("rec/obj", Pattern(5000));
  struct {
    const char* name;
    MiniS3::Faults faults;
  } cases[] = {{"cut body", {.cut_body = true, .head_length = {}}},
               {"changed object", {.change_after_first_get = true, .head_length = {}}}};
  for (auto& tc : cases) {
    server.SetFaults(tc.faults);
    std::string path = dir + "/x.tar";
    Error err = downloadfroms3(Token("obj"), path, 5000, out, t);
    ASSERT_TRUE(err) << tc.name;
    EXPECT_EQ(err.message().rfind("failed to download file, ", 0), 0u) << err.message();
    std::vector<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename());
    // The folder held nothing before the download, so both the target and a temporary file under
    // some other name would be noticed. The message is built only on failure, so front is not
    // called on an empty list.
    EXPECT_TRUE(left.empty()) << tc.name << ": " << left.front();
  }
  // With the faults cleared, the next two errors come from the missing object and the missing
  // folder alone.
  server.SetFaults({});
  Error missing = downloadfroms3(Token("none"), dir + "/n.tar", 1, out, t);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(std::filesystem::exists(dir + "/n.tar"));
  Error nofolder = downloadfroms3(Token("obj"), dir + "/no/such/folder.tar", 1, out, t);
  ASSERT_TRUE(nofolder);
  EXPECT_EQ(nofolder.message().rfind("failed to create file \"", 0), 0u) << nofolder.message();
}

}  // namespace
}  // namespace tallowin::cli::s3
