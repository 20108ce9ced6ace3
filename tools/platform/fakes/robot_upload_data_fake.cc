/*
 * Logs each upload request, then returns the log's fault if there is one, or else the existence
 * answer currently set; the request's content does not affect it.
 */
#include "tools/platform/fakes/robot_upload_data_fake.h"

#include "tools/platform/platform.h"

namespace tallowin::platform::fakes {

grpc::Status RobotUploadDataFake::UploadFile(grpc::ServerContext* ctx, const robot_upload_data::UploadFileRequest* req,
                                             robot_upload_data::UploadFileResponse* resp) {
  if (auto st = log_.Enter(ctx, "UploadFile", *req); !st.ok()) return st;
  resp->set_exist(exist_.load());
  return grpc::Status::OK;
}

TALLOWIN_PLATFORM_FAKE(RobotUploadDataFake);

}  // namespace tallowin::platform::fakes
