// The difference window of a contact or distribution list compare: one
// property (or a list's member) that differs, both values, and which wins:
// update this computer (0), update the others (1), skip (2), or stop
// comparing with that partner (9, after a yes/no question). The answer may
// hold for the contact's other properties and for the rest of the run. Its
// close box is a skip.
#pragma once

#include <functional>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/dialogs/ConflictDialog.h"
#include "platform/core/Variant.h"
#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/ol/Mapi.h"
#include "platform/os/Machine.h"

namespace tov {

class frmCntDiffProp : public ConflictDialog {
 public:
  explicit frmCntDiffProp(SrvGlobals& g);

  static constexpr int32_t kUpdateThis = 0;
  static constexpr int32_t kUpdateOther = 1;
  static constexpr int32_t kSkip = 2;
  static constexpr int32_t kStop = 9;

  std::string CompName, FldPathOther, DisplayName, PropDisplayName;
  // The property's key; "Sensitivity", "SelectedMailingAddress",
  // "FlagStatus", "MemberIsOnOther" and "MemberIsOnThis" show their own way.
  std::string PropName;
  Variant PropThis, PropOther;
  ol::mapi::SafeContactItem redCntOnThis, redCntOnOther;
  int16_t Choice = kSkip;
  // 1: the same choice for the contact's other differing properties.
  int16_t ChoicePropDiff = 0;
  // 1: the same choice for the other contacts of this run.
  int16_t ChoiceDiffNow = 0;
  // 5: a distribution list; any other value a contact.
  int16_t DisplayItem = 0;
  bool UserClosedDialog = false;

  forms::Label lblExplain, lblFldPathOther, lblExplain2, lblDiff, lblProp, lblDiff2,
      lblCntDisplayName, lblDiff3, lblDiffThis, lblPropThis, lblDiffOther, lblPropOther, lblTodo;
  forms::OptionButton optUpdThis, optUpdOther, optSkip;
  forms::Frame frmPropDiff;
  forms::Label lblPropDiff;
  forms::OptionButton optShow, optSame;
  forms::Frame frmOtherDifNow;
  forms::Label lblOtherDifNow;
  forms::OptionButton optDiffNowAsk, optDiffNowSame;
  forms::CommandButton cmdShowBothCnts, cmdCompareOptions, cmdOK, cmdCancel;

 protected:
  void Form_Load() override;
  void Form_QueryUnload(bool& cancel, int16_t unload_mode) override;

 private:
  // A side's value as shown: a line of at most 30 characters, or the text
  // for a missing value.
  std::string SideText(const Variant& value, const std::string& missing) const;
};

// A new difference window for each question.
class CntDiffPropWindows : public QuestionWindows<frmCntDiffProp> {
 public:
  using QuestionWindows::QuestionWindows;
};

}  // namespace tov
