/*
 * Fills a scratch store from the language's table, then moves out just the slots that the table
 * has rows for, leaving nullopt elsewhere.
 */
#include "lang/TextTables.h"

#include "lang/TextTableData.h"

namespace tov {
namespace {

const TextTable& TableOf(Language language) {
  switch (language) {
    case Language::kDutch:
      return kDutchTable;
    case Language::kFrench:
      return kFrenchTable;
    case Language::kGerman:
      return kGermanTable;
    case Language::kItalian:
      return kItalianTable;
    case Language::kSpanish:
      return kSpanishTable;
    case Language::kEnglish:
      break;
  }
  return kEnglishTable;
}

}  // namespace

std::vector<std::optional<std::string>> LanguageTexts(Language language) {
  const TextTable& table = TableOf(language);
  std::vector<std::string> store(kTextSlots);
  AssignRows(table, store);

  std::vector<std::optional<std::string>> texts(kTextSlots);
  // The moves wait until AssignRows is done, because a composed row copies its pieces out of
  // earlier slots.
  for (const TextRow& row : table.rows) texts[row.number] = std::move(store[row.number]);
  return texts;
}

}  // namespace tov
