// The difference window of an appointment, task or note compare: the item,
// the property (or the exception of a series) that differs, both values,
// and which version wins: the partner's here (0), this computer's on the
// others (1), skip (2), or stop comparing with that partner (9, after a
// yes/no question). Shown without waiting; its caller polls
// UserClosedDialog. The close box is a skip.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Variant.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/ol/Object.h"

namespace tov {

class SrvGlobals;

class frmAppDiffProp : public forms::Form {
 public:
  explicit frmAppDiffProp(SrvGlobals& g);

  // Inputs, set before the window is shown.
  std::string CompName, FolderName, Subject, StartTime, EndTime, ExplDiff, PropName;
  Variant PropThis, PropOther;
  int16_t DisplayItem = 1;  // 1 appointment, 2 task, 3 note
  int32_t ExceptionCode = 0;
  bool ImportMode = false;
  // The series shown for the exception codes 1 to 6.
  ol::Object Master;

  // Results, read once UserClosedDialog is true.
  int16_t Choice = kSkip;
  int16_t ChoiceDiffNow = 0;
  // No control sets it.
  int16_t ChoiceDiffAlways = 0;
  bool UserClosedDialog = false;

  static constexpr int16_t kSkip = 2;

  forms::Label lblExplain, lblSubject, lblSubVal, lblStart, lblStartVal, lblEnd, lblEndVal,
      lblRecurs, lblExplDiff, lblThis, lblProperty, lblPropValThis, lblOther, lblPropOther,
      lblPropValOther, lblTodo;
  forms::OptionButton optUpdThis, optUpdOther, optSkip;
  // "Apply the same choice as above" for the rest of the compare.
  forms::CheckBox chkDiffNow;
  forms::CommandButton cmdOK, cmdCancel;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  std::string Text(int16_t number, const std::string& v1 = "", const std::string& v2 = "",
                   const std::string& v3 = "") const;
  // A value as shown: the no-date as "none", a date in the user's form.
  std::string Shown(const Variant& value) const;
  std::string RecurrenceLine() const;
  void OkClicked();
  void CancelClicked();

  SrvGlobals& g_;
};

}  // namespace tov
