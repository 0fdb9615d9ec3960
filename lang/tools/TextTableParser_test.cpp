/*
 * Feeds small table texts to ParseTextTable and compares the resulting rows piece by piece, then
 * checks the line and message of the FormatError for malformed ones. ReadTextTable is tested with
 * an absent file and with one written to the temporary directory.
 */
#include "lang/tools/TextTableParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tov::texttable {
namespace {

Piece Lit(std::string text) { return {0, std::move(text)}; }
// Equality covers both fields, so a reference must carry an empty literal, just as the parser
// builds it.
Piece Ref(int row) { return {row, {}}; }

TEST(TextTableParserTest, RowsEscapesAndReferences) {
  const auto rows = ParseTextTable(
      "// English\n"
      "\n"
      "1\tOK\n"
      "25\t\n"
      "26\t a \"share\" #$ \n"
      "30\tTab\\there\\r\\nback\\\\slash\n"
      "43\tWelcome to the \\{30}\n"
      "60\t\\{26}\\r\\n\\r\\n\\{43}!\n"
      "1300\tlast");
  // Neighbouring literal characters and escapes merge into one piece until a reference splits
  // them. References are kept, not expanded: row 60 points to 43, which itself points to 30.
  const std::vector<Row> expected = {
      {1, {Lit("OK")}},
      {25, {}},
      {26, {Lit(" a \"share\" #$ ")}},
      {30, {Lit("Tab\there\r\nback\\slash")}},
      {43, {Lit("Welcome to the "), Ref(30)}},
      {60, {Ref(26), Lit("\r\n\r\n"), Ref(43), Lit("!")}},
      {1300, {Lit("last")}},
  };
  EXPECT_EQ(rows, expected);
}

TEST(TextTableParserTest, MalformedFilesNameTheLineAndReason) {
  struct Case {
    const char* content;
    int line;
    const char* reason;
  };
  // A row counts as assigned only after its own text is parsed, so row 2 cannot refer to itself. A
  // repeated number is reported as out of order.
  const Case cases[] = {
      {"1\tok\n2\tbad \\x escape\n", 2, "bad escape \\x"},
      {"1\tends in \\", 1, "bad escape: backslash at the end"},
      {"1\t\\{}\n", 1, "bad escape: \\{ needs a row number and a closing brace"},
      {"1\t\\{1\n", 1, "bad escape: \\{ needs a row number and a closing brace"},
      {"5\ta\n3\tb\n", 2, "number 3 out of order (after 5)"},
      {"5\ta\n5\tb\n", 2, "number 5 out of order (after 5)"},
      {"0\tzero\n", 1, "number 0 outside 1..1300"},
      {"1301\ttoo high\n", 1, "number 1301 outside 1..1300"},
      {"1\ta\n2\t\\{3}\n3\tb\n", 2, "reference to row 3, which this file has not assigned before"},
      {"2\t\\{2}\n", 1, "reference to row 2, which this file has not assigned before"},
      {"2\t\\{1}\n", 1, "reference to row 1, which this file has not assigned before"},
      {"x\ttext\n", 1, "a row must begin with its text number"},
      {"12 text\n", 1, "expected a TAB after the number"},
      {"1\tcrlf file\r\n", 1, "raw carriage return (write \\r; the file takes LF line ends)"},
      {"1\tbad \xC3 byte\n", 1, "invalid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    try {
      ParseTextTable(c.content);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.line(), c.line);
      // Both sides are C strings; EXPECT_EQ would compare their addresses.
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
}

TEST(TextTableParserTest, MissingFileIsAnEmptyTable) {
  const auto dir = std::filesystem::path(testing::TempDir());
  EXPECT_TRUE(ReadTextTable(dir / "no_such_table.txt").empty());

  const auto path = dir / "texttable_parser_test.txt";
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // read. Binary mode keeps "\n" from becoming "\r\n", which the parser rejects.
  std::ofstream(path, std::ios::binary) << "1\t\xC3\xA9t\xC3\xA9\n";
  EXPECT_EQ(ReadTextTable(path), (std::vector<Row>{{1, {Lit("\xC3\xA9t\xC3\xA9")}}}));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tov::texttable
