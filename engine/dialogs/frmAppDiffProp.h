// The difference window of an appointment, task or note: the item, the
// property (or the exception of a series) that differs, both values, and
// which version wins: the partner's here (0), this computer's on the others
// (1), skip (2), or stop comparing with that partner (9, after a yes/no
// question). Its close box is a skip. The compare shows it without waiting
// and polls UserClosedDialog.
#pragma once

#include <cstdint>
#include <string>

#include "engine/dialogs/ConflictDialog.h"
#include "platform/core/Variant.h"
#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/ol/Object.h"

namespace tov {

class frmAppDiffProp : public ConflictDialog {
 public:
  explicit frmAppDiffProp(SrvGlobals& g);

  std::string CompName, FolderName, Subject, StartTime, EndTime, ExplDiff, PropName;
  Variant PropThis, PropOther;
  int16_t DisplayItem = 1;  // 1 appointment, 2 task, 3 note
  int16_t Choice = kSkip;
  int16_t ChoiceDiffNow = 0;
  // The window offers no standing answer.
  int16_t ChoiceDiffAlways = 0;
  // 0 a property; 1 to 6 an exception of the series in Master.
  int32_t ExceptionCode = 0;
  // An update older than the last change here, not a compare.
  bool ImportMode = false;
  bool UserClosedDialog = false;
  // The series shown for the exception codes 1 to 6; let go at unload.
  ol::Object Master;

  static constexpr int16_t kSkip = 2;

  // Shown until the person answers (a window that failed to load skips):
  // the choice, kept in plStanding when the person lets it stand for the
  // rest of the run. The window is unloaded after.
  int32_t Ask(int32_t& plStanding);

  forms::Label lblExplain, lblSubject, lblSubVal, lblStart, lblStartVal, lblEnd, lblEndVal,
      lblRecurs, lblExplDiff;
  forms::Frame frmThis;
  forms::Label lblProperty, lblPropValThis;
  forms::Frame frmOther;
  forms::Label lblPropOther, lblPropValOther, lblTodo;
  forms::OptionButton optUpdThis, optUpdOther, optSkip;
  forms::Frame frmOtherDifNow;
  forms::OptionButton optDiffNowAsk, optDiffNowSame;
  forms::CommandButton cmdCompareOptions, cmdOK, cmdCancel;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  // A value as shown: the no-date as "none", a date in the user's form.
  std::string Shown(const Variant& value) const;
  std::string RecurrenceLine() const;
  void OkClicked();
  void CancelClicked();
};

}  // namespace tov
