/*
 * Holds what the customer commands share: one set of flag values, identifier parsing that ends the
 * process on bad input, and a wrapper that turns an action returning an Error into a command
 * handler. Flags declared on a command write into the shared set, and the action reads them from
 * there when it runs.
 */
#include "cmd/customer/customer.h"

#include "cli/customer/ids.h"
#include "robot-libs/utils/fatal.h"

namespace tallowin::cmd {
namespace customer {

Flags& CustomerFlags() {
  static Flags f;
  return f;
}

UUID ParseId(const std::string& text) { return Must(cli::customer::ParseId(text)); }

std::vector<UUID> ParseIds(const std::vector<std::string>& texts) { return Must(cli::customer::ParseIds(texts)); }

void DeclareMapIdAndCustomer(Command& cmd) {
  cmd.PersistentFlags().String(&CustomerFlags().map_id, "mapId", "m", "", "map id");
  cmd.PersistentFlags().String(&CustomerFlags().customer_id, "customer-id", "c", "", "Select customer");
  cmd.MarkPersistentFlagRequired("mapId");
  cmd.MarkPersistentFlagRequired("customer-id");
}

void Handle(Command& cmd, std::function<Error(std::ostream& out)> action) {
  cmd.handler = [action = std::move(action)](Command& c, const std::vector<std::string>&) {
    std::ostream& out = c.OutOrStdout();
    Error e = action(out);
    // Flushed before the error is looked at, since Must may end the process and text already
    // written should come out first.
    out.flush();
    Must(e);
  };
}

}  // namespace customer

namespace {

Command customerCmd("customer", "Manage the customer", "Manage the customer");

}  // namespace

void RegisterCumtomerCommand(Command* root) {
  // Declared on the group as well, because `map upload` reads customer_id without declaring the
  // flag itself.
  customerCmd.PersistentFlags().String(&customer::CustomerFlags().customer_id, "customer-id", "c", "",
                                       "Select customer");
  root->AddCommand(&customerCmd);
  // Marking flags declared just before cannot fail.
  (void)registerMapCommand(&customerCmd);
  registerZoneCommand(&customerCmd);
}

}  // namespace tallowin::cmd
