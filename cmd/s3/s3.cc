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

// One store for the flags of the whole group. The metaid of head and get, and the description of
// list and put, have a field each, because they are separate flags of separate commands and would
// otherwise share one value.
struct {
  std::string head_meta_id;
  std::string bucket, endpoint, list_description, robot_id;
  int64_t limit = 20, since = 24;
  std::string file_path, obj_type, put_description, server_key;
  std::string get_meta_id;
  bool retry = false;
} flags;

// No setting of this group travels as call metadata, so each call gets a fresh default context.
s3::CallContext Ctx() { return s3::CallContext{}; }

// Narrows a parsed 64-bit flag without wrapping: 2147483648 ends the command with a message
// instead of turning into a negative number, while zero and negative values in range pass. The
// name is given without dashes, which the message adds.
int32_t Int32Flag(int64_t v, const char* name) {
  if (v < INT32_MIN || v > INT32_MAX) Fatal(Errorf("--%s %lld is out of range", name, static_cast<long long>(v)));
  return static_cast<int32_t>(v);
}

}  // namespace

void InitS3(Command* root) {
  headCmd.handler = [](Command& cmd, const std::vector<std::string>&) {
    // Parsed first, so text that is no UUID ends the command before HeadMeta is called.
    UUID id = Must(UUID::Parse(flags.head_meta_id));
    Must(s3::HeadMeta(Ctx(), cmd.OutOrStdout(), id));
  };
  headCmd.PersistentFlags().String(&flags.head_meta_id, "metaid", "m", "", "Select Meta");
  headCmd.MarkPersistentFlagRequired("metaid");

  listCmd.handler = [](Command& cmd, const std::vector<std::string>&) {
    UUID robot;
    // The flag is optional, and empty text is not parsed: robot then keeps its default-constructed
    // value and goes to ListMetas that way.
    if (!flags.robot_id.empty()) robot = Must(UUID::Parse(flags.robot_id));
    int32_t limit = Int32Flag(flags.limit, "limit"), since = Int32Flag(flags.since, "since");
    Must(s3::ListMetas(Ctx(), cmd.OutOrStdout(), flags.bucket, flags.endpoint, flags.list_description, limit, robot,
                       since));
  };
  auto& lf = listCmd.PersistentFlags();
  lf.String(&flags.bucket, "s3bucket", "b", "", "S3 bucket");
  lf.String(&flags.endpoint, "s3endpoint", "e", "", "S3 endpoint");
  lf.String(&flags.list_description, "description", "d", "", "user custom description");
  lf.String(&flags.robot_id, "robotid", "r", "", "robot hostname (tmp)");
  // 20 here and 24 below repeat the initialisers in flags; change each pair together.
  lf.Int(&flags.limit, "limit", "l", 20, "print limit num");
  lf.Int(&flags.since, "since", "s", 24, "hours ago");

  getCmd.handler = [](Command& cmd, const std::vector<std::string>&) {
    UUID id = Must(UUID::Parse(flags.get_meta_id));
    Must(s3::Getobj(Ctx(), cmd.OutOrStdout(), flags.retry, id));
  };
  getCmd.PersistentFlags().String(&flags.get_meta_id, "metaid", "m", "", "Select Meta");
  getCmd.PersistentFlags().Bool(&flags.retry, "retry", "y", false, "retry upload file from robot");
  getCmd.MarkPersistentFlagRequired("metaid");

  putCmd.handler = [](Command& cmd, const std::vector<std::string>&) {
    // Only --filepath is required, so type and description may arrive empty; the texts go on as
    // typed, with no check at this level.
    Must(s3::UploadObj(Ctx(), cmd.OutOrStdout(), flags.file_path, flags.obj_type, flags.put_description,
                       flags.server_key));
  };
  auto& pf = putCmd.PersistentFlags();
  pf.String(&flags.file_path, "filepath", "f", "", "source file abs path");
  pf.String(&flags.obj_type, "objtype", "t", "", "source file type(enmu:ROSBAG,PICTURE,MODEL,OTHER)");
  pf.String(&flags.put_description, "description", "d", "", "ueser description");
  pf.String(&flags.server_key, "s3ServerKey", "s", "S3", "S3 ServerKey");
  putCmd.MarkPersistentFlagRequired("filepath");

  lists3Cmd.handler = [](Command& cmd, const std::vector<std::string>&) {
    Must(s3::ListS3servers(Ctx(), cmd.OutOrStdout()));
  };

  root->AddCommand(&s3Cmd);
  s3Cmd.AddCommand({&headCmd, &listCmd, &getCmd, &putCmd, &lists3Cmd});
}

}  // namespace tallowin::cmd
