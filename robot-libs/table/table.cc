/*
 * Lays out the whole table before printing it: header and footer are capitalised, every row is
 * measured, and only then are lines padded and written, since a late wide cell widens its column
 * for all rows. The same rule line frames the table and separates the sections that have content.
 */
#include "robot-libs/table/table.h"

#include <algorithm>
#include <sstream>

#include "robot-libs/utils/text.h"

namespace tallowin::table {
namespace {

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact and no
// character count changes.
std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

void Writer::AppendRows(std::vector<Row> rows) {
  for (auto& r : rows) rows_.push_back(std::move(r));
}

void Writer::Render(std::ostream& out) const {
  Row header, footer;
  for (const auto& c : header_) header.push_back(Upper(c));
  for (const auto& c : footer_) footer.push_back(Upper(c));
  size_t columns = std::max(header.size(), footer.size());
  for (const auto& r : rows_) columns = std::max(columns, r.size());
  if (columns == 0) return;

  std::vector<size_t> width(columns, 0);
  auto measure = [&](const Row& r) {
    for (size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], CharCount(r[i]));
  };
  measure(header);
  for (const auto& r : rows_) measure(r);
  measure(footer);

  std::string rule = "+";
  // The 2 is the blank on each side of a cell: widths 4 and 5 give +------+-------+.
  for (size_t w : width) rule += std::string(w + 2, '-') + "+";
  rule += "\n";
  auto line = [&](const Row& r) {
    out << "|";
    for (size_t i = 0; i < columns; ++i) out << " " << PadRight(i < r.size() ? r[i] : "", width[i]) << " |";
    out << "\n";
  };

  out << rule;
  bool drawn = false;  // a section is above: the next one starts under a line
  if (!header.empty()) {
    line(header);
    drawn = true;
  }
  if (!rows_.empty()) {
    if (drawn) out << rule;
    for (const auto& r : rows_) line(r);
    drawn = true;
  }
  if (!footer.empty()) {
    if (drawn) out << rule;
    line(footer);
  }
  out << rule;
}

std::string Writer::Render() const {
  std::ostringstream out;
  Render(out);
  return out.str();
}

}  // namespace tallowin::table
