// Conversion hooks of orm_test.hooked.Hooked: each records its call and
// fails when told to, so the tests can see when and with what it runs.
#pragma once

#include <string>
#include <vector>

#include "orm_test/hooked.orm.h"

namespace orm_test::hooked {

struct HookLog {
  std::vector<std::string> calls;  // "BeforeToORM name=...", ...
  std::string fail;                // the hook that fails, "" for none
};
HookLog& Hooks();

}  // namespace orm_test::hooked

namespace tallowin::orm {

template <>
struct WithBeforeToORM<orm_test::hooked::Hooked> {
  static Error BeforeToORM(const Context&, const orm_test::hooked::Hooked& in, orm_test::hooked::HookedORM* out);
};
template <>
struct WithAfterToORM<orm_test::hooked::Hooked> {
  static Error AfterToORM(const Context&, const orm_test::hooked::Hooked& in, orm_test::hooked::HookedORM* out);
};
template <>
struct WithBeforeToPB<orm_test::hooked::Hooked> {
  static Error BeforeToPB(const Context&, const orm_test::hooked::HookedORM& in, orm_test::hooked::Hooked* out);
};
template <>
struct WithAfterToPB<orm_test::hooked::Hooked> {
  static Error AfterToPB(const Context&, const orm_test::hooked::HookedORM& in, orm_test::hooked::Hooked* out);
};

}  // namespace tallowin::orm
