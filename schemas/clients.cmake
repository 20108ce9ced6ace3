# The services that have a typed client (tools/protoc-gen-clients), one line
# each: the schema file, the service, then "-Method" for a method left
# without an operation or "+Method" for the only methods that get one, and
# streams=<header> where a streaming operation is written by hand (the header
# declares its <Method>Stream type). Every other service has none. A file
# named here is listed in grpc_stubs.cmake too.
#
# The generated code goes to build/gen/<file>.client.h and .cc and forms
# `schemas_clients`, whose objects cli/clients takes in.
set(SCHEMA_CLIENT_SERVICES
  # The fleet services.
  "cloud/robot_tunnel.proto RobotService"
  "cloud/robot_ping.proto RobotPingService"
  "cloud/robot_config_manage.proto RobotConfigManageService"
  "cloud/robot_upload_data.proto RobotUploadDataService"
  "cloud/meta_backend.proto MetaService"
  "cloud/config_manage.proto ConfigManageService"
  "cloud/ota_server.proto OtaServer -RobotUpgrade -CreateChannelRelease -UpdateChannelRelease"
  "cloud/robot_ota_server.proto RobotOtaServer"
  "cloud/robot_pty.proto PtyService streams=cli/clients/pty_stream.h"
  "cloud/rosproxy.proto RobotProxy streams=cli/clients/rosproxy_streams.h"
  "cloud/robot_api_server.proto RobotApiServer +GetRobotInfos"
  # The site-map record services.
  "cloud/operate_zone.proto OperateZoneServer"
  "cloud/operate_map.proto OperateMapServer"
  "cloud/operate_seg.proto OperateSegServer"
  "cloud/operate_poi.proto OperatePoiServer"
  "cloud/operate_edit_layout.proto OperateEditLayoutServer"
  "cloud/operate_compartment.proto OperateCompartmentServer"
)
