// The user-interface texts of one process: a store of numbered texts filled
// with one of six languages, read by number with "#$" insertion markers
// filled in.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "lang/TextTables.h"

namespace tov {

class clsAddinLang {
 public:
  clsAddinLang() = default;
  clsAddinLang(const clsAddinLang&) = delete;
  clsAddinLang& operator=(const clsAddinLang&) = delete;

  // The text of number piNr with up to three values put in place of its
  // markers, in order; a value is used only while every value before it is
  // non-empty. Raises error 9 for a number outside 0 to 1300.
  std::string GetStr(int16_t piNr, const std::string& psStr1 = "", const std::string& psStr2 = "",
                     const std::string& psStr3 = "") const;

  // Fills the store with the table of the Windows language identifier and
  // returns its code ("EN", "NL", "FR", "DE", "IT" or "ES"). Slots the table
  // does not assign keep what they held.
  std::string InitLang(int32_t plLangID);

 private:
  void FillEnglish();
  void FillDutch();
  void FillFrench();
  void FillGerman();
  void FillItalian();
  void FillSpanish();

  std::array<std::string, kTextSlots> marrTexts;
};

}  // namespace tov
