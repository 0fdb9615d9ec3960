// A data view of the six text tables, so that tables can be checked and
// compared with one another as data rather than through a language object.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tov {

enum class Language { kEnglish, kDutch, kFrench, kGerman, kItalian, kSpanish };

// Slots of the text store: the numbers 0 to 1300.
inline constexpr int kTextSlots = 1301;

// The texts of one table indexed by number (kTextSlots entries), assembled as
// its filler assembles them; a number the table leaves unassigned holds
// nullopt, an empty row the empty string.
std::vector<std::optional<std::string>> LanguageTexts(Language language);

}  // namespace tov
