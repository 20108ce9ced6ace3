// Bulk insert and select of 100,000 zone records through the database layer
// (one prepared INSERT a row, multi-row INSERTs, array binding), beside the
// stock `mariadb` client loading the same rows on the same server (a dump
// of multi-row INSERTs, and LOAD DATA). Needs the tests' server:
//   eval "$(scripts/test-mariadb start)"; build/bench/db_bulk_bench
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "cloud/operate_zone.orm.h"
#include "robot-libs/database/db.h"
#include "tests/support/orm/reflect.h"

namespace {

using manage_task_map::ZoneInfo;
using manage_task_map::ZoneInfoORM;
using tallowin::database::DB;
using tallowin::database::InsertMode;

// Every benchmark here moves this many rows per iteration, so the item rates compare directly.
// Count and Select also hold the table to this number.
constexpr int kRows = 100000;
constexpr const char* kDatabase = "bench_bulk";

std::string Socket() {
  const char* s = std::getenv("TALLOWIN_TEST_MARIADB");
  return s ? s : "";
}

// A step of the set-up that fails ends the benchmark with its error.
void MustDo(const tallowin::Error& e) {
  if (e) {
    std::fprintf(stderr, "%s\n", e.message().c_str());
    std::exit(1);
  }
}

// The first call connects and prepares the schema, and later calls return the same handle. A
// failure at any step ends the whole process, not just one benchmark.
DB& Db() {
  static std::unique_ptr<DB> db = [] {
    tallowin::database::Config c;
    c.user = "root";
    c.unix_socket = Socket();
    auto admin = DB::Open(c);
    if (!admin) {
      std::fprintf(stderr, "no MariaDB (set TALLOWIN_TEST_MARIADB): %s\n", admin.error().message().c_str());
      std::exit(1);
    }
    // The first connection names no database, since one that names a database the server lacks
    // would be refused. Only after this statement is the second opened on it.
    MustDo((*admin)->Exec(std::string("CREATE DATABASE IF NOT EXISTS ") + kDatabase));
    c.database = kDatabase;
    auto db = DB::Open(c);
    if (!db || (*db)->AutoMigrate(ZoneInfoORM::Table())) std::exit(1);
    return std::move(*db);
  }();
  return *db;
}

// The fixed seed repeats the same random sequence, and the rows are built once, so all the
// benchmarks in a run load identical data. Callers fetch them before their timed loop.
std::vector<ZoneInfoORM>& Rows() {
  static std::vector<ZoneInfoORM> rows = [] {
    std::mt19937_64 rng(1);
    std::vector<ZoneInfoORM> out(kRows);
    for (int i = 0; i < kRows; ++i) {
      ZoneInfo z;
      tallowin::testing::RandomMessage(rng, &z, tallowin::testing::RandomOptions{});
      // Random ids could collide, so each is replaced by 16 bytes: twelve of 0x5a, then the four
      // bytes of i as they lie in memory. Row 258 (0x102) ends in 02 01 00 00 on a little-endian
      // machine.
      z.mutable_id()->set_uuid(std::string(12, '\x5a') + std::string(reinterpret_cast<const char*>(&i), 4));
      if (ToORM(tallowin::orm::Context{}, z, &out[i])) std::abort();
      // -0.0 == 0 holds, so the assignment turns a negative zero into a positive one and leaves
      // other values alone.
      for (float* f : {&out[i].Resolution, &out[i].FreeThresh, &out[i].OccupiedThresh, &out[i].Rotation}) {
        if (*f == 0) *f = 0;  // the server keeps no negative zero
      }
    }
    return out;
  }();
  return rows;
}

// Runs at the start of every insert iteration with the clock stopped. Rows of an earlier iteration
// would otherwise clash on their ids and add to the count.
void Truncate(benchmark::State& state) {
  state.PauseTiming();
  if (Db().Exec("TRUNCATE TABLE zone_infos")) state.SkipWithError("truncate failed");
  state.ResumeTiming();
}

// Called after the timed loop. As each iteration empties the table first, the count is that of the
// last iteration alone.
void Count(benchmark::State& state) {
  auto n = Db().Query("SELECT COUNT(*) FROM zone_infos");
  if (!n || (*n)[0][0].int_value() != kRows) state.SkipWithError("rows missing");
}

void Insert(benchmark::State& state, InsertMode mode, size_t batch) {
  std::vector<ZoneInfoORM>& rows = Rows();
  for (auto _ : state) {
    Truncate(state);
    if (tallowin::Error e = Db().CreateInBatches(std::span(rows), batch, mode)) {
      state.SkipWithError(e.message().c_str());
      break;
    }
  }
  Count(state);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The table is filled once before the loop, so only reading the rows back and building the objects
// is timed.
void Select(benchmark::State& state) {
  MustDo(Db().Exec("TRUNCATE TABLE zone_infos"));
  MustDo(Db().CreateInBatches(std::span(Rows()), 1000, InsertMode::kArray));
  for (auto _ : state) {
    auto got = Db().Find<ZoneInfoORM>(tallowin::orm::Query());
    if (!got || got->size() != kRows) {
      state.SkipWithError("select failed");
      break;
    }
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// --- the stock client -------------------------------------------------------

std::string Hex(const std::string& b) {
  static const char* k = "0123456789abcdef";
  std::string s;
  // The byte must be unsigned: as a signed char, 0xf0 would be negative and index before the
  // table. 0x5a gives '5', then 'a'.
  for (unsigned char c : b) {
    s += k[c >> 4];
    s += k[c & 15];
  }
  return s;
}

// The optional is dereferenced unchecked, so callers must handle an absent time first, as both t
// lambdas do by writing their own form of NULL.
std::string TimeText(const std::optional<tallowin::orm::Time>& t) {
  tallowin::orm::CivilTime c = tallowin::orm::ToCivil(*t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04" PRId64 "-%02d-%02d %02d:%02d:%02d.%06d", c.year, c.month, c.day, c.hour,
                c.minute, c.second, c.microsecond);
  return buf;
}

std::string Float(float f) {
  char buf[32];
  // Nine significant digits are enough to read any finite float back exactly; 0.1f prints as
  // 0.100000001.
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
  return buf;
}

// A SQL string literal.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\0': out += "\\0"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\x1a': out += "\\Z"; break;
      default: out += c;
    }
  }
  return out + "'";
}

// A field of LOAD DATA's default format.
std::string Field(const std::string& s) {
  // Tab ends a field, newline a row, and backslash starts an escape, so these cannot stand raw.
  // Doubling the backslash also keeps a text of \N apart from the NULL mark. Quotes need nothing,
  // as the default format encloses no fields.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  return out;
}

// DumpFile and TabFile write their values in exactly this order, and StockLoadData spells the list
// again with variables for the two ids. A change to one must be made in all.
const char* kColumns =
    "building,created_at,customer_id,deleted_at,floor,free_thresh,id,import_pkg,inuse_addr,map_yaml_addr,name,"
    "occupied_thresh,origin,original_addr,pb_stream_addr,pcd_file_addr,resolution,rotation,thumbnail";

const std::string& DumpFile() {
  static std::string path = [] {
    std::string p = "/tmp/db_bulk_bench_" + std::to_string(getpid()) + ".sql";
    std::ofstream out(p);
    // One transaction spans the whole load, so the server commits once rather than after each
    // INSERT.
    out << "START TRANSACTION;\n";
    for (int i = 0; i < kRows; ++i) {
      const ZoneInfoORM& r = Rows()[i];
      // Every thousandth row opens a new INSERT, which makes 100 statements. Row 0 has none to
      // close, row 1000 first ends the one before it, and the last is ended after the loop.
      if (i % 1000 == 0)
        out << (i ? ";\n" : "") << "INSERT INTO zone_infos (" << kColumns << ") VALUES ";
      else
        out << ",";
      auto t = [](const std::optional<tallowin::orm::Time>& v) {
        return v ? "'" + TimeText(v) + "'" : std::string("NULL");
      };
      // Ids go in as X'...' literals, so their raw bytes need no escaping and are not read as
      // text.
      out << "(" << Quote(r.Building) << "," << t(r.CreatedAt) << ",X'" << Hex(r.CustomerId.Raw()) << "',"
          << t(r.DeletedAt) << "," << Quote(r.Floor) << "," << Float(r.FreeThresh) << ",X'" << Hex(r.Id.Raw()) << "',"
          << Quote(r.ImportPkg) << "," << Quote(r.InuseAddr) << "," << Quote(r.MapYamlAddr) << "," << Quote(r.Name)
          << "," << Float(r.OccupiedThresh) << "," << Quote(r.Origin) << "," << Quote(r.OriginalAddr) << ","
          << Quote(r.PBStreamAddr) << "," << Quote(r.PcdFileAddr) << "," << Float(r.Resolution) << ","
          << Float(r.Rotation) << "," << Quote(r.Thumbnail) << ")";
    }
    out << ";\nCOMMIT;\n";
    // The stream is destroyed on return, which flushes and closes the file before the client opens
    // it.
    return p;
  }();
  return path;
}

const std::string& TabFile() {
  static std::string path = [] {
    std::string p = "/tmp/db_bulk_bench_" + std::to_string(getpid()) + ".tsv";
    std::ofstream out(p);
    for (const ZoneInfoORM& r : Rows()) {
      // The NULL mark must not pass through Field, which would double its backslash and make it
      // plain text.
      auto t = [](const std::optional<tallowin::orm::Time>& v) { return v ? TimeText(v) : std::string("\\N"); };
      out << Field(r.Building) << '\t' << t(r.CreatedAt) << '\t' << Hex(r.CustomerId.Raw()) << '\t' << t(r.DeletedAt)
          << '\t' << Field(r.Floor) << '\t' << Float(r.FreeThresh) << '\t' << Hex(r.Id.Raw()) << '\t'
          << Field(r.ImportPkg) << '\t' << Field(r.InuseAddr) << '\t' << Field(r.MapYamlAddr) << '\t' << Field(r.Name)
          << '\t' << Float(r.OccupiedThresh) << '\t' << Field(r.Origin) << '\t' << Field(r.OriginalAddr) << '\t'
          << Field(r.PBStreamAddr) << '\t' << Field(r.PcdFileAddr) << '\t' << Float(r.Resolution) << '\t'
          << Float(r.Rotation) << '\t' << Field(r.Thumbnail) << '\n';
    }
    return p;
  }();
  return path;
}

// Runs the stock client with the arguments, standard input from a file
// (or none) and standard output to /dev/null.
bool Client(const std::vector<std::string>& args, const std::string& input) {
  // Forking, starting the program and connecting all fall inside the callers' timed loops, so the
  // stock figures include them.
  pid_t pid = fork();
  if (pid == 0) {
    if (!input.empty()) std::freopen(input.c_str(), "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/tmp/db_bulk_bench_client.err", "w", stderr);
    // --no-defaults has to come first among the options to be honoured; it keeps the machine's
    // option files from changing the run.
    std::vector<std::string> all = {
        "mariadb", "--no-defaults", "--default-character-set=utf8mb4", "--socket=" + Socket(), "-uroot", kDatabase};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in all, which must not change from here until execvp.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("mariadb", argv.data());
    // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and the status makes the parent report failure.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) std::fprintf(stderr, "mariadb failed; its errors are in /tmp/db_bulk_bench_client.err\n");
  return ok;
}

void StockDump(benchmark::State& state) {
  // The file is made before the loop, so writing it is not timed.
  const std::string& file = DumpFile();
  for (auto _ : state) {
    Truncate(state);
    if (!Client({}, file)) {
      state.SkipWithError("mariadb failed");
      break;
    }
  }
  Count(state);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void StockLoadData(benchmark::State& state) {
  const std::string& file = TabFile();
  // LOCAL makes the client read the file and send it. The ids arrive as hex digits in @cid and
  // @id, and UNHEX turns them back into bytes.
  std::string sql = "LOAD DATA LOCAL INFILE '" + file +
                    "' INTO TABLE zone_infos (building,created_at,@cid,deleted_at,floor,free_thresh,@id,import_pkg,"
                    "inuse_addr,map_yaml_addr,name,occupied_thresh,origin,original_addr,pb_stream_addr,pcd_file_addr,"
                    "resolution,rotation,thumbnail) SET customer_id = UNHEX(@cid), id = UNHEX(@id)";
  for (auto _ : state) {
    Truncate(state);
    // The client must permit LOCAL loading too, hence the option.
    if (!Client({"--local-infile=1", "-e", sql}, "")) {
      state.SkipWithError("mariadb failed");
      break;
    }
  }
  Count(state);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void StockSelect(benchmark::State& state) {
  MustDo(Db().Exec("TRUNCATE TABLE zone_infos"));
  MustDo(Db().CreateInBatches(std::span(Rows()), 1000, InsertMode::kArray));
  for (auto _ : state) {
    // --quick passes rows on as they arrive instead of holding the whole result; -B and -N give
    // plain tab-separated lines without headings.
    if (!Client({"--quick", "-B", "-N", "-e", std::string("SELECT ") + kColumns + " FROM zone_infos"}, "")) {
      state.SkipWithError("mariadb failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Real time is reported because much of the work happens in the server, whose CPU time this
// process does not see. Three iterations already mean 300,000 single-row inserts.
BENCHMARK_CAPTURE(Insert, RowByRow, InsertMode::kRowByRow, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(Insert, MultiRow100, InsertMode::kMultiRow, 100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(Insert, MultiRow1000, InsertMode::kMultiRow, 1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_CAPTURE(Insert, Array1000, InsertMode::kArray, 1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
// Ten batches cover the rows here, against a hundred at a batch of 1000, which shows what larger
// arrays gain.
BENCHMARK_CAPTURE(Insert, Array10000, InsertMode::kArray, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
// The stock client is a child process, so this process's CPU time would leave out its work; real
// time covers it.
BENCHMARK(StockDump)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(StockLoadData)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(Select)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(StockSelect)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
