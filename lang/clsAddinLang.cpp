#include "lang/clsAddinLang.h"

#include <string_view>

#include "lang/TextTableData.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

constexpr std::string_view kMarker = "#$";

// Moves the part of rest before its first marker, then value, onto result and
// leaves rest after the marker. False when rest has no marker.
bool FillNextMarker(std::string& result, std::string_view& rest, const std::string& value) {
  const size_t at = rest.find(kMarker);
  if (at == std::string_view::npos) return false;
  result.append(rest.substr(0, at));
  result.append(value);
  rest.remove_prefix(at + kMarker.size());
  return true;
}

}  // namespace

std::string clsAddinLang::GetStr(int16_t piNr, const std::string& psStr1, const std::string& psStr2,
                                 const std::string& psStr3) const {
  if (piNr < 0 || piNr >= kTextSlots) Raise(err::kSubscript, "clsAddinLang.GetStr");
  const std::string& text = marrTexts[piNr];
  if (psStr1.empty()) return text;

  // Each search goes on in what follows the last marker filled, so a marker
  // inside an inserted value is never taken for one of the text's own.
  std::string result;
  std::string_view rest = text;
  if (!FillNextMarker(result, rest, psStr1)) return text;
  if (!psStr2.empty() && FillNextMarker(result, rest, psStr2) && !psStr3.empty()) {
    FillNextMarker(result, rest, psStr3);
  }
  result.append(rest);
  return result;
}

std::string clsAddinLang::InitLang(int32_t plLangID) {
  // Only these five exact identifiers select a translation; the other
  // regional forms of the languages (2055, 3084, 3082, ...) get English.
  switch (plLangID) {
    case 1031:
      FillGerman();
      return "DE";
    case 1034:
      FillSpanish();
      return "ES";
    case 1036:
      FillFrench();
      return "FR";
    case 1040:
      FillItalian();
      return "IT";
    case 1043:
      FillDutch();
      return "NL";
    default:
      FillEnglish();
      return "EN";
  }
}

void clsAddinLang::FillEnglish() { AssignRows(kEnglishTable, marrTexts); }
void clsAddinLang::FillDutch() { AssignRows(kDutchTable, marrTexts); }
void clsAddinLang::FillFrench() { AssignRows(kFrenchTable, marrTexts); }
void clsAddinLang::FillGerman() { AssignRows(kGermanTable, marrTexts); }
void clsAddinLang::FillItalian() { AssignRows(kItalianTable, marrTexts); }
void clsAddinLang::FillSpanish() { AssignRows(kSpanishTable, marrTexts); }

}  // namespace tov
