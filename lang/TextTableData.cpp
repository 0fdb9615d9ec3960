/*
 * Builds each row's text from literals and earlier slots of the store, then moves it into the
 * row's own slot.
 */
#include "lang/TextTableData.h"

#include <utility>

namespace tov {

void AssignRows(const TextTable& table, std::span<std::string> store) {
  for (const TextRow& row : table.rows) {
    std::string text;
    for (const TextPiece& piece : row.pieces) {
      text += piece.row == 0 ? piece.literal : std::string_view(store[piece.row]);
    }
    store[row.number] = std::move(text);
  }
}

}  // namespace tov
