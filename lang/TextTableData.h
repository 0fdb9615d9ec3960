// The compiled-in form of the text tables: the build turns each file in
// lang/texts/ into one TextTable (see tools/texttable_gen.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tov {

// One piece of a row: literal text, or the text of an earlier row of the same
// table (a composed row).
struct TextPiece {
  int16_t row;  // 0 for a literal
  std::string_view literal;
};

// A row the table assigns; no pieces means the empty text.
struct TextRow {
  int16_t number;
  std::span<const TextPiece> pieces;
};

// The rows of one language in ascending number order; a language whose file
// is missing has none.
struct TextTable {
  std::span<const TextRow> rows;
};

extern const TextTable kEnglishTable;
extern const TextTable kDutchTable;
extern const TextTable kFrenchTable;
extern const TextTable kGermanTable;
extern const TextTable kItalianTable;
extern const TextTable kSpanishTable;

// Writes every row of the table into its slot of the store, in order. A
// composed row reads the slots this call has already written, so its pieces
// are wholly in the table's language. Slots the table leaves out keep what
// they held.
void AssignRows(const TextTable& table, std::span<std::string> store);

}  // namespace tov
