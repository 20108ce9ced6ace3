#include "cli/connect.h"

#include <absl/synchronization/mutex.h>
#include <grpc/event_engine/event_engine.h>
#include <grpc/support/log.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "cli/env-config/env_config.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/log/log.h"
#include "robot-libs/utils/text.h"

// gRPC's process-wide event engine, which every channel shares (declared in
// one of gRPC's own headers that are not installed).
namespace grpc_event_engine::experimental {
std::shared_ptr<EventEngine> GetDefaultEventEngine();
}  // namespace grpc_event_engine::experimental

namespace tallowin::cli {
namespace {

// Counts the certificates OpenSSL can read from the PEM text.
int CountCertificates(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return 0;
  int n = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_free(cert);
    ++n;
  }
  BIO_free(bio);
  return n;
}

// gRPC's own diagnostics ("Handshake failed with fatal error SSL_ERROR_SSL
// ...") go to the process logger at debug level, below what it shows: the
// command reports the failure itself, once, in its own words.
void GrpcLog(gpr_log_func_args* args) {
  log::Fields fields;
  if (args->file != nullptr) {
    fields["CODE_FILE"] = args->file;
    fields["CODE_LINE"] = std::to_string(args->line);
  }
  log::GetLogger().Log(log::Level::kDebug, args->message != nullptr ? args->message : "", std::move(fields));
}

// Once per process: routes gRPC's logging as above and turns off abseil's
// lock-order checks, which Debian's abseil is built with; they cost every
// lock that gRPC takes (about a sixth of the remote shell's CPU per
// keystroke) and guard nothing the tool needs.
void SetUpGrpc() {
  static std::once_flag once;
  std::call_once(once, [] {
    gpr_set_log_function(GrpcLog);
    absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
  });
}

// Keeps gRPC's event engine until the process ends. It goes with the last
// channel otherwise, and its destructor waits for each of its timer threads
// to end, also for one that never started (a thread fails to start when
// address space runs out): the command then never ended. Kept, it is not
// started anew for each channel of a command either.
void KeepEventEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Deliberately never freed: it must outlive every channel, also those
    // that static destructors close.
    new std::shared_ptr<grpc_event_engine::experimental::EventEngine>(
        grpc_event_engine::experimental::GetDefaultEventEngine());
  });
}

Result<Channel> Dial(const std::string& target, std::shared_ptr<grpc::ChannelCredentials> creds) {
  if (Error e = ValidateTarget(target)) return e;
  SetUpGrpc();
  Channel ch = grpc::CreateChannel(target, creds);
  if (!ch) return Errorf("failed to create a connection to %s", target.c_str());
  KeepEventEngine();
  return ch;
}

bool ValidPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  int n = std::stoi(port);
  return n > 0 && n <= 65535;
}

bool ValidHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

Result<std::string> LoadCaBundle() {
  auto path = configure::CaBundlePath();
  if (!path.ok()) return path.error();
  std::ifstream in(*path, std::ios::binary);
  if (!in) return Errorf("open %s: %s", path->c_str(), std::strerror(errno));
  std::stringstream ss;
  ss << in.rdbuf();
  std::string pem = ss.str();
  if (CountCertificates(pem) == 0) return Errorf("no usable certificate in %s", path->c_str());
  return pem;
}

Error ValidateTarget(const std::string& target) {
  std::string rest = target;
  if (rest.rfind("unix:", 0) == 0) {
    return rest.size() > 5 ? Error() : Errorf("malformed target %s", Quote(target).c_str());
  }
  if (rest.rfind("dns:///", 0) == 0) rest = rest.substr(7);
  auto bad = [&] { return Errorf("malformed target %s: want host:port", Quote(target).c_str()); };
  std::string host, port;
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return bad();
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
    if (host.empty()) return bad();
    for (char c : host) {
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '%')) return bad();
    }
  } else {
    auto colon = rest.rfind(':');
    if (colon == std::string::npos) return bad();
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.empty()) return bad();
    for (char c : host) {
      if (!ValidHostChar(c)) return bad();
    }
  }
  if (!ValidPort(port)) return bad();
  return Error();
}

Result<Channel> connectGrpc(const std::string& target) {
  auto pem = LoadCaBundle();
  if (!pem.ok()) {
    log::Infof("net.crt err: %s", pem.error().message().c_str());
    return pem.error();
  }
  grpc::SslCredentialsOptions opts;
  opts.pem_root_certs = *pem;
  return Dial(target, grpc::SslCredentials(opts));
}

Result<Channel> connectInsecureGrpc(const std::string& target) {
  return Dial(target, grpc::InsecureChannelCredentials());
}

Result<Channel> ConnectEndpoint(std::string_view name) {
  auto rec = env_config::GetConfigEndpoints();
  if (!rec.ok()) return rec.error();
  auto target = env::TargetOf(*rec, name);
  if (!target.ok()) return target.error();
  return connectGrpc(*target);
}

Result<Channel> ConnectTunnel() { return ConnectEndpoint("TunnelGateway"); }
Result<Channel> ConnectOtaServer() { return ConnectEndpoint("Ota"); }
Result<Channel> ConnectConfigServer() { return ConnectEndpoint("ConfigManage"); }
Result<Channel> S3Connect() { return ConnectEndpoint("MetaBackend"); }
Result<Channel> ConnectApiServer() { return ConnectEndpoint("ApiServer"); }
Result<Channel> ConnectCustomerApiServer() { return ConnectEndpoint("CustomerApiServer"); }
namespace {

bool LocalHost(const std::string& host) {
  if (host == "localhost" || host == "0.0.0.0" || host == "::1" || host == "::") return true;
  if (host.rfind("127.", 0) != 0) return false;
  return host.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

Result<std::string> RobotOtaServerTarget() {
  const char* key = "robot.ota_installer";
  auto target = configure::SettingOr(key, "0.0.0.0:8999");
  if (!target.ok()) return target.error();
  if (Error e = ValidateTarget(*target)) return Error::Wrap(std::string(key) + ": ", e);
  if (target->rfind("unix:", 0) == 0) return target;
  std::string rest = target->rfind("dns:///", 0) == 0 ? target->substr(7) : *target;
  std::string host = rest.front() == '[' ? rest.substr(1, rest.find(']') - 1) : rest.substr(0, rest.rfind(':'));
  if (!LocalHost(host)) {
    return Errorf(
        "%s: the robot installer is reached without transport security, so it must be on this machine "
        "(got %s)",
        key, target->c_str());
  }
  return target;
}

Result<Channel> ConnectRobotOtaServer() {
  auto target = RobotOtaServerTarget();
  if (!target.ok()) return target.error();
  return connectInsecureGrpc(*target);
}

Result<Channel> GrpcEndpoint::GetGrpcConnection() const {
  std::shared_ptr<grpc::ChannelCredentials> creds;
  if (TLS) {
    auto pem = LoadCaBundle();
    if (!pem.ok()) return Error::Wrap("unable to load ca-certificates: ", pem.error());
    grpc::SslCredentialsOptions opts;
    opts.pem_root_certs = *pem;
    creds = grpc::SslCredentials(opts);
  } else {
    creds = grpc::InsecureChannelCredentials();
  }
  auto ch = Dial(Target, creds);
  if (!ch.ok()) return Error::Wrap("failed to dial gRPC server: ", ch.error());
  return ch;
}

}  // namespace tallowin::cli
