// Typed clients of the site-map record services on the customer API
// endpoints, generated from their schemas (schemas/clients.cmake): one
// operation per method, in the service's order. Each returns the reply or the
// call's status unchanged.
#pragma once

#include "cli/clients/call.h"
#include "cloud/operate_compartment.client.h"
#include "cloud/operate_edit_layout.client.h"
#include "cloud/operate_map.client.h"
#include "cloud/operate_poi.client.h"
#include "cloud/operate_seg.client.h"
#include "cloud/operate_zone.client.h"

namespace tallowin::cli::clients {

using google::protobuf::Empty;

}  // namespace tallowin::cli::clients
