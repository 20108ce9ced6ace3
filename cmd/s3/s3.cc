// s3: register, upload, inspect, list and download data records.
#include "cli/s3/records.h"
#include "cmd/groups.h"
#include "robot-libs/utils/fatal.h"

namespace tallowin::cmd {
namespace {

namespace s3 = cli::s3;

Command s3Cmd("s3", "s3 cmd", "s3 cmd");
Command headCmd("head", "head one meta", "head one meta");
Command listCmd("list", "list metas", "list metas");
Command getCmd("get", "download one obj form s3 to local path", "download one obj form s3 to local path");
Command putCmd("put", "put one obj to s3, source file must Absolute Path!!!",
               "put one obj to s3, source file must Absolute Path!!!");
Command lists3Cmd("lists3", "list s3 server key info", "list s3 server key info");

struct {
  std::string headMetaId;
  std::string bucket, endpoint, listDescription, robotId;
  int64_t limit = 20, since = 24;
  std::string filePath, objType, putDescription, serverKey;
  std::string getMetaId;
  bool retry = false;
} flags;

s3::CallContext Ctx() { return s3::CallContext{}; }

int32_t Int32Flag(int64_t v, const char* name) {
  if (v < INT32_MIN || v > INT32_MAX) Fatal(Errorf("--%s %lld is out of range", name, static_cast<long long>(v)));
  return static_cast<int32_t>(v);
}

}  // namespace

void InitS3(Command* root) {
  headCmd.run = [](Command& cmd, const std::vector<std::string>&) {
    UUID id = Must(UUID::Parse(flags.headMetaId));
    Must(s3::HeadMeta(Ctx(), cmd.OutOrStdout(), id));
  };
  headCmd.PersistentFlags().StringVarP(&flags.headMetaId, "metaid", "m", "", "Select Meta");
  headCmd.MarkPersistentFlagRequired("metaid");

  listCmd.run = [](Command& cmd, const std::vector<std::string>&) {
    UUID robot;
    if (!flags.robotId.empty()) robot = Must(UUID::Parse(flags.robotId));
    int32_t limit = Int32Flag(flags.limit, "limit"), since = Int32Flag(flags.since, "since");
    Must(s3::ListMetas(Ctx(), cmd.OutOrStdout(), flags.bucket, flags.endpoint, flags.listDescription, limit, robot, since));
  };
  auto& lf = listCmd.PersistentFlags();
  lf.StringVarP(&flags.bucket, "s3bucket", "b", "", "S3 bucket");
  lf.StringVarP(&flags.endpoint, "s3endpoint", "e", "", "S3 endpoint");
  lf.StringVarP(&flags.listDescription, "description", "d", "", "user custom description");
  lf.StringVarP(&flags.robotId, "robotid", "r", "", "robot hostname (tmp)");
  lf.IntVarP(&flags.limit, "limit", "l", 20, "print limit num");
  lf.IntVarP(&flags.since, "since", "s", 24, "hours ago");

  getCmd.run = [](Command& cmd, const std::vector<std::string>&) {
    UUID id = Must(UUID::Parse(flags.getMetaId));
    Must(s3::Getobj(Ctx(), cmd.OutOrStdout(), flags.retry, id));
  };
  getCmd.PersistentFlags().StringVarP(&flags.getMetaId, "metaid", "m", "", "Select Meta");
  getCmd.PersistentFlags().BoolVarP(&flags.retry, "retry", "y", false, "retry upload file from robot");
  getCmd.MarkPersistentFlagRequired("metaid");

  putCmd.run = [](Command& cmd, const std::vector<std::string>&) {
    Must(s3::UploadObj(Ctx(), cmd.OutOrStdout(), flags.filePath, flags.objType, flags.putDescription, flags.serverKey));
  };
  auto& pf = putCmd.PersistentFlags();
  pf.StringVarP(&flags.filePath, "filepath", "f", "", "source file abs path");
  pf.StringVarP(&flags.objType, "objtype", "t", "", "source file type(enmu:ROSBAG,PICTURE,MODEL,OTHER)");
  pf.StringVarP(&flags.putDescription, "description", "d", "", "ueser description");
  pf.StringVarP(&flags.serverKey, "s3ServerKey", "s", "S3", "S3 ServerKey");
  putCmd.MarkPersistentFlagRequired("filepath");

  lists3Cmd.run = [](Command& cmd, const std::vector<std::string>&) {
    Must(s3::ListS3servers(Ctx(), cmd.OutOrStdout()));
  };

  root->AddCommand(&s3Cmd);
  s3Cmd.AddCommand({&headCmd, &listCmd, &getCmd, &putCmd, &lists3Cmd});
}

}  // namespace tallowin::cmd
