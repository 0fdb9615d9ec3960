#include "lang/tools/TextTableParser.h"

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace tov::texttable {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number of at most five digits at the start of s; -1 when
// there is none.
int TakeNumber(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && IsDigit(s[n])) ++n;
  if (n == 0 || n > 5) return -1;
  int value = 0;
  for (size_t i = 0; i < n; ++i) value = value * 10 + (s[i] - '0');
  s.remove_prefix(n);
  return value;
}

// Length of the valid UTF-8 sequence at the start of s, 0 when it is not one.
size_t Utf8SequenceLength(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned min = 0;  // the smallest code point a sequence of this length may hold
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  unsigned code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(s[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::vector<Piece> ParseText(std::string_view text, int line, const std::set<int>& assigned) {
  std::vector<Piece> pieces;
  auto literal = [&pieces]() -> std::string& {
    if (pieces.empty() || pieces.back().row != 0) pieces.push_back({});
    return pieces.back().literal;
  };
  while (!text.empty()) {
    const char c = text[0];
    if (c == '\r') {
      throw FormatError(line, "raw carriage return (write \\r; the file takes LF line ends)");
    }
    if (c != '\\') {
      const size_t length = Utf8SequenceLength(text);
      if (length == 0) throw FormatError(line, "invalid UTF-8");
      literal().append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    text.remove_prefix(1);
    const char escape = text.empty() ? '\0' : text[0];
    switch (escape) {
      case 'r':
        literal() += '\r';
        text.remove_prefix(1);
        continue;
      case 'n':
        literal() += '\n';
        text.remove_prefix(1);
        continue;
      case 't':
        literal() += '\t';
        text.remove_prefix(1);
        continue;
      case '\\':
        literal() += '\\';
        text.remove_prefix(1);
        continue;
      case '{':
        break;
      default:
        throw FormatError(line, text.empty() ? std::string("bad escape: backslash at the end")
                                             : "bad escape \\" + std::string(1, escape));
    }
    text.remove_prefix(1);
    const int row = TakeNumber(text);
    if (row < 0 || text.empty() || text[0] != '}') {
      throw FormatError(line, "bad escape: \\{ needs a row number and a closing brace");
    }
    text.remove_prefix(1);
    if (!assigned.contains(row)) {
      throw FormatError(line, "reference to row " + std::to_string(row) +
                                  ", which this file has not assigned before");
    }
    pieces.push_back({row, {}});
  }
  return pieces;
}

}  // namespace

std::vector<Row> ParseTextTable(std::string_view content) {
  std::vector<Row> rows;
  std::set<int> assigned;
  int line = 0;
  while (!content.empty()) {
    ++line;
    const size_t end = content.find('\n');
    std::string_view text = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    if (text.empty() || text.starts_with("//")) continue;

    const int number = TakeNumber(text);
    if (number < 0) throw FormatError(line, "a row must begin with its text number");
    if (text.empty() || text[0] != '\t') throw FormatError(line, "expected a TAB after the number");
    text.remove_prefix(1);
    if (number < 1 || number > kHighestNumber) {
      throw FormatError(line, "number " + std::to_string(number) + " outside 1.." +
                                  std::to_string(kHighestNumber));
    }
    if (!rows.empty() && number <= rows.back().number) {
      throw FormatError(line, "number " + std::to_string(number) + " out of order (after " +
                                  std::to_string(rows.back().number) + ")");
    }
    rows.push_back({number, ParseText(text, line, assigned)});
    assigned.insert(number);
  }
  return rows;
}

std::vector<Row> ReadTextTable(const std::filesystem::path& path) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (ec) throw std::runtime_error(ec.message());
  if (!exists) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open the file");
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read the file");
  return ParseTextTable(content);
}

namespace {

// A C++ string literal for the bytes: printable ASCII stays, every other byte
// becomes a three-digit octal escape, which cannot run into what follows.
std::string CppLiteral(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    }
  }
  return out + '"';
}

void EmitTable(const NamedTable& table, std::ostream& out) {
  const std::string pieces = "k" + table.language + "Pieces";
  const std::string rows = "k" + table.language + "Rows";
  const std::string name = "k" + table.language + "Table";
  if (table.rows.empty()) {
    out << "constinit const TextTable " << name << "{};\n\n";
    return;
  }
  size_t piece_count = 0;
  for (const Row& row : table.rows) piece_count += row.pieces.size();

  out << "namespace {\n\n";
  if (piece_count > 0) {
    out << "constexpr TextPiece " << pieces << "[] = {\n";
    for (const Row& row : table.rows) {
      for (const Piece& piece : row.pieces) {
        out << "    {" << piece.row << ", {" << CppLiteral(piece.literal) << ", "
            << piece.literal.size() << "}},\n";
      }
    }
    out << "};\n\n";
  }
  out << "constexpr TextRow " << rows << "[] = {\n";
  size_t first = 0;
  for (const Row& row : table.rows) {
    out << "    {" << row.number << ", ";
    if (row.pieces.empty()) {
      out << "{}";
    } else {
      out << "{" << pieces << " + " << first << ", " << row.pieces.size() << "}";
    }
    out << "},\n";
    first += row.pieces.size();
  }
  out << "};\n\n}  // namespace\n\n";
  out << "constinit const TextTable " << name << "{" << rows << "};\n\n";
}

}  // namespace

std::string EmitTables(const std::vector<NamedTable>& tables) {
  std::ostringstream out;
  out << "// Generated by texttable_gen from lang/texts/. Do not edit.\n"
         "#include \"lang/TextTableData.h\"\n\n"
         "namespace tov {\n\n";
  for (const NamedTable& table : tables) EmitTable(table, out);
  out << "}  // namespace tov\n";
  return out.str();
}

}  // namespace tov::texttable
