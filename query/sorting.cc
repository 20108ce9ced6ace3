/*
 * Turns sort criteria and searches into text; the Sorting overload calls the SortCriteria one for
 * each entry.
 */
#include "query/sorting.h"

#include "util/enum_text.h"

namespace tallowin::query {

namespace api = infoblox::api;

bool IsAsc(const api::SortCriteria& c) { return c.order() == api::SortCriteria::ASC; }

bool IsDesc(const api::SortCriteria& c) { return c.order() == api::SortCriteria::DESC; }

std::string GoString(const api::SortCriteria& c) {
  return c.tag() + " " + util::EnumText(api::SortCriteria_Order_descriptor(), c.order());
}

std::string GoString(const api::Sorting& s) {
  std::string out;
  for (int i = 0; i < s.criterias_size(); ++i) {
    // The separator precedes each entry but the first, so an empty Sorting gives an empty string.
    if (i > 0) out += ", ";
    out += GoString(s.criterias(i));
  }
  return out;
}

std::string GoString(const api::Searching& s) { return s.query(); }

}  // namespace tallowin::query
