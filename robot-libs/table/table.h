// A terminal table printer: "+" at every crossing, "-" and "|" for the lines,
// one blank of padding on each side of a cell, cells left-aligned, each
// column as wide as its widest cell counted in characters (a well-formed
// UTF-8 sequence is one). Header and footer texts print in capitals.
//
//   +------+-------+
//   | #    | NAME  |
//   +------+-------+
//   | a    | first |
//   +------+-------+
//   |      | TOTAL |
//   +------+-------+
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tallowin::table {

using Row = std::vector<std::string>;

class Writer {
 public:
  void AppendHeader(Row header) { header_ = std::move(header); }
  void AppendRow(Row row) { rows_.push_back(std::move(row)); }
  void AppendRows(std::vector<Row> rows);
  // A footer row, drawn below the data rows under a line of its own.
  void AppendFooter(Row footer) { footer_ = std::move(footer); }

  // The table has as many columns as its longest row; shorter rows get
  // empty cells. Nothing is drawn for a table without any row.
  void Render(std::ostream& out) const;
  std::string Render() const;

 private:
  Row header_;
  std::vector<Row> rows_;
  Row footer_;
};

}  // namespace tallowin::table
