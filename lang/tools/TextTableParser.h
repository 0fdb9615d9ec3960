// Reads the text-table files of lang/texts/ (one row a line: number, TAB,
// text with \r \n \t \\ and \{N} escapes) and writes them out as the C++
// source of the compiled-in tables. Used by the build's generator only.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tov::texttable {

// A literal piece (row 0) or the text of an earlier row of the same file.
struct Piece {
  int row = 0;
  std::string literal;

  bool operator==(const Piece&) const = default;
};

struct Row {
  int number = 0;
  std::vector<Piece> pieces;  // none for an empty row

  bool operator==(const Row&) const = default;
};

// A malformed file: the 1-based line and what is wrong with it.
class FormatError : public std::runtime_error {
 public:
  FormatError(int line, const std::string& reason) : std::runtime_error(reason), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

inline constexpr int kHighestNumber = 1300;

// Parses the content of one file; throws FormatError.
std::vector<Row> ParseTextTable(std::string_view content);

// Reads and parses a file; a file that does not exist is an empty table.
// Throws FormatError for a malformed file, std::runtime_error when an existing
// file cannot be read.
std::vector<Row> ReadTextTable(const std::filesystem::path& path);

// A table to write out: its language name ("English") gives the C++ names.
struct NamedTable {
  std::string language;
  std::vector<Row> rows;
};

// The C++ source defining k<Language>Table for every table given.
std::string EmitTables(const std::vector<NamedTable>& tables);

}  // namespace tov::texttable
