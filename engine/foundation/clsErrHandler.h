// The one place where a failure is reported: a log line, known causes
// repaired or explained, a message unless the number is one the callers
// handle themselves, and whether the caller may carry on.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/FoundationContext.h"

namespace tov {

class clsErrHandler {
 public:
  explicit clsErrHandler(FoundationContext& ctx) : ctx_(ctx) {}

  void LineNumber(int16_t n) { line_number_ = n; }
  void DisplayErrMsg(bool pbValue) { display_ = pbValue; }
  void LogError(bool pbValue) { log_ = pbValue; }
  void UseLanguages(bool pbLang) { use_languages_ = pbLang; }
  void AppTitle(const std::string& psTitle) { app_title_ = psTitle; }
  void ErrorNumber(int32_t plErr) {
    error_number_ = plErr;
    preset_ = true;
  }
  void ErrorDescription(const std::string& psDesc) {
    error_description_ = psDesc;
    description_preset_ = true;
  }
  void ItemType(const std::string& psType) { item_type_ = psType; }
  void ItemSubject(const std::string& psSubj) { item_subject_ = psSubj; }

  // Reports the ErrorNumber (and ErrorDescription) preset since the last
  // report, else the failure being handled (the active exception). True:
  // the caller may carry on.
  bool HandleError(const std::string& psProc, std::string& psUserActionToTake,
                   int16_t piLineNr = 0);
  bool HandleError(const std::string& psProc) {
    std::string none;
    return HandleError(psProc, none, 0);
  }
  // While held (holds nest), the messages are kept and the last release
  // tells them in one window: a reading that meets many bad files of a
  // partner shows one window, not one per file. Logging is unchanged.
  void HoldMessages() { ++holds_; }
  void ReleaseMessages();

  static bool IsReadError(int32_t lErr);
  static bool IsSilent(int32_t number);

  bool DisplayErrMsg() const { return display_; }
  const std::string& AppTitle() const { return app_title_; }

 private:
  std::string GetErrText(int16_t number) const;
  std::string HandleGeneralTovimerErr(int32_t number, const std::string& description);
  // The add-in's errors of the MAPI helper library, repaired by registering
  // it again.
  bool IsMapiLibraryErr(int32_t number, const std::string& description) const;
  std::string WithUnsentHint(std::string hint, const std::string& description) const;
  void Log(const std::string& line) const;

  FoundationContext& ctx_;
  bool display_ = true;
  bool log_ = true;
  bool use_languages_ = false;
  std::string app_title_;
  int32_t error_number_ = 0;
  // Set by ErrorNumber, used up by the next report.
  bool preset_ = false;
  bool description_preset_ = false;
  std::string error_description_;
  std::string item_type_;
  std::string item_subject_;
  int16_t line_number_ = 0;
  bool carry_on_ = false;
  int holds_ = 0;
  std::vector<std::string> held_;
  std::set<std::string> links_told_;  // refused links the person was told of
};

}  // namespace tov
