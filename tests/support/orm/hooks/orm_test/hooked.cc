/*
 * Implements the four conversion hooks of Hooked, which leave the values alone and write what they
 * saw into one shared log. Each passes its name and a summary of the output object to Record,
 * whose result becomes the hook's own. The log lives as long as the process, so calls pile up and
 * fail stays set until a test resets them.
 */
#include "tests/support/orm/hooks/orm_test/hooked.h"

namespace orm_test::hooked {

HookLog& Hooks() {
  static HookLog log;
  return log;
}

namespace {
// The call is logged before the failure check, so a failing hook appears in calls too. With fail
// set to AfterToORM, that hook returns "AfterToORM failed" and the others succeed.
tallowin::Error Record(const std::string& hook, const std::string& seen) {
  Hooks().calls.push_back(hook + " " + seen);
  if (Hooks().fail == hook) return tallowin::Error(hook + " failed");
  return tallowin::Error();
}
}  // namespace

}  // namespace orm_test::hooked

namespace tallowin::orm {

using orm_test::hooked::Record;

// Each hook writes down what it saw of the value it was given.
Error WithBeforeToORM<orm_test::hooked::Hooked>::BeforeToORM(const Context&, const orm_test::hooked::Hooked&,
                                                             orm_test::hooked::HookedORM* out) {
  return Record("BeforeToORM", "name=" + out->Name + " ids=" + std::to_string(out->Ids.size()));
}
Error WithAfterToORM<orm_test::hooked::Hooked>::AfterToORM(const Context&, const orm_test::hooked::Hooked&,
                                                           orm_test::hooked::HookedORM* out) {
  return Record("AfterToORM", "name=" + out->Name + " ids=" + std::to_string(out->Ids.size()));
}
Error WithBeforeToPB<orm_test::hooked::Hooked>::BeforeToPB(const Context&, const orm_test::hooked::HookedORM&,
                                                           orm_test::hooked::Hooked* out) {
  return Record("BeforeToPB", "name=" + out->name() + " ids=" + (out->has_ids() ? "set" : "unset"));
}
Error WithAfterToPB<orm_test::hooked::Hooked>::AfterToPB(const Context&, const orm_test::hooked::HookedORM&,
                                                         orm_test::hooked::Hooked* out) {
  return Record("AfterToPB", "name=" + out->name() + " ids=" + (out->has_ids() ? "set" : "unset"));
}

}  // namespace tallowin::orm
