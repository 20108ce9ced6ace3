# The schema files whose services get gRPC client and server code. Every
# other file's services are descriptors only: registered in the generated
# pool with their file, with no stub, no client and no server.
#
# A file belongs here when the tool calls one of its services or a platform
# fake or a test serves one; a file on this list must declare a service. The
# services the tool calls have typed clients as well (clients.cmake).
set(SCHEMA_STUB_FILES
  # Called by the tool, served by the platform fakes.
  cloud/config_manage.proto
  cloud/meta_backend.proto
  cloud/ota_server.proto
  cloud/robot_api_server.proto
  cloud/robot_config_manage.proto
  cloud/robot_ota_server.proto
  cloud/robot_ping.proto
  cloud/robot_pty.proto
  cloud/robot_tunnel.proto
  cloud/robot_upload_data.proto
  cloud/rosproxy.proto
  # The site-map record services the customer commands call.
  cloud/operate_compartment.proto
  cloud/operate_edit_layout.proto
  cloud/operate_map.proto
  cloud/operate_poi.proto
  cloud/operate_seg.proto
  cloud/operate_zone.proto
)
