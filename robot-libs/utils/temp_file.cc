#include "robot-libs/utils/temp_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace tallowin {
namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr int kSlots = 64;

// The paths the handler removes. A slot holds a copy of the path that is never
// freed while a handler could still read it: once released it goes to the
// graveyard, which lives as long as the process.
std::atomic<char*> g_slots[kSlots];
// Files being made: between the open and the registration a handler on
// another thread waits, so that it never misses one (the making thread has
// the signals blocked and goes on).
std::atomic<int> g_creating{0};

std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}
std::vector<std::unique_ptr<char[]>>& Graveyard() {
  static std::vector<std::unique_ptr<char[]>> g;
  return g;
}
int g_armed = 0;  // slots in use, under Mu()
struct sigaction g_old[kSignalCount];
bool g_installed[kSignalCount];

void OnSignal(int sig) {
  int saved = errno;
  while (g_creating.load() > 0) {
  }
  for (auto& slot : g_slots) {
    char* p = slot.load();
    if (p != nullptr) ::unlink(p);
  }
  errno = saved;
  // End as the signal would have ended the process without us.
  for (int i = 0; i < kSignalCount; i++) {
    if (kSignals[i] == sig && g_installed[i]) ::sigaction(sig, &g_old[i], nullptr);
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
}

// Called with Mu() held and the signals blocked on this thread.
void Install() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
  for (int i = 0; i < kSignalCount; i++) {
    struct sigaction old;
    ::sigaction(kSignals[i], nullptr, &old);
    g_installed[i] = old.sa_handler != SIG_IGN;
    if (g_installed[i]) {
      g_old[i] = old;
      ::sigaction(kSignals[i], &sa, nullptr);
    }
  }
}

void Uninstall() {
  for (int i = 0; i < kSignalCount; i++) {
    if (g_installed[i]) ::sigaction(kSignals[i], &g_old[i], nullptr);
    g_installed[i] = false;
  }
}

// Blocks the signals on this thread for its lifetime, so that a handler never
// sees a file made but not yet registered.
class BlockSignals {
 public:
  BlockSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~BlockSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

Result<std::unique_ptr<TempFile>> TempFile::Create(const std::string& path, int flags, mode_t mode, bool* exists) {
  if (exists != nullptr) *exists = false;
  if (path.find('\0') != std::string::npos) return Error("the path holds a NUL byte");
  int fd = -1, slot = -1, err = 0;
  {
    BlockSignals blocked;
    std::lock_guard<std::mutex> lock(Mu());
    for (int i = 0; i < kSlots && slot < 0; i++) {
      if (g_slots[i].load() == nullptr) slot = i;
    }
    if (slot < 0) return Error("too many temporary files at once");
    auto copy = std::make_unique<char[]>(path.size() + 1);
    std::memcpy(copy.get(), path.c_str(), path.size() + 1);
    // The handlers are in place before the file exists.
    if (g_armed == 0) Install();
    g_creating++;
    fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    err = errno;
    if (fd >= 0) {
      g_slots[slot].store(copy.get());
      Graveyard().push_back(std::move(copy));
      g_armed++;
    }
    g_creating--;
    if (g_armed == 0) Uninstall();
  }
  if (fd < 0) {
    if (exists != nullptr) *exists = err == EEXIST;
    return Error(std::strerror(err));
  }
  return std::unique_ptr<TempFile>(new TempFile(path, fd, slot));
}

Error TempFile::Close() {
  if (fd_ < 0) return Error();
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? Error() : Error(std::strerror(errno));
}

void TempFile::Keep() {
  if (slot_ < 0) return;
  BlockSignals blocked;
  std::lock_guard<std::mutex> lock(Mu());
  g_slots[slot_].store(nullptr);
  slot_ = -1;
  if (--g_armed == 0) Uninstall();
}

TempFile::~TempFile() {
  (void)Close();
  if (slot_ >= 0) {
    ::unlink(path_.c_str());
    Keep();
  }
}

}  // namespace tallowin
