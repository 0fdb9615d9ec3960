// The compare's question about a contact found here in another folder than
// the one compared: move (0) or copy (1) this computer's contact to the
// partner's folder, move (2) or copy (3) the partners' contact to this
// computer's folder, skip it (4), or stop comparing (9, after a yes/no
// question). The answer may hold for the rest of the run and for every
// later compare with that partner. The close box is a skip.
#pragma once

#include <functional>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/dialogs/ConflictDialog.h"
#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/os/Machine.h"

namespace tov {

class frmCntOtherFnd : public ConflictDialog {
 public:
  explicit frmCntOtherFnd(SrvGlobals& g);

  static constexpr int32_t kMoveThis = 0;
  static constexpr int32_t kCopyThis = 1;
  static constexpr int32_t kMoveOther = 2;
  static constexpr int32_t kCopyOther = 3;
  static constexpr int32_t kSkip = 4;
  static constexpr int32_t kStop = 9;

  std::string CompName;
  // The folder that holds the contact here, without its sync suffix; the
  // compared folder as the partner names it.
  std::string FldNameThis, FldNameOther;
  std::string FldPathOther, FldPathThis;
  std::string CntDisplayName;
  int16_t Choice = kSkip;
  int16_t ChoiceDiffNow = 0;
  int16_t ChoiceDiffAlways = 0;
  bool UserClosedDialog = false;

  forms::Label lblExplain, lblFldPathOther, lblExplain2, lblDiff, lblCntDisplayName, lblDiff2,
      lblFldPathThis, lblTodo;
  forms::OptionButton optMovThis, optCpyThis, optMovOther, optCpyOther, optSkip;
  forms::Frame frmOtherDifNow;
  forms::OptionButton optDiffNowAsk, optDiffNowSame;
  forms::Frame frmFuture;
  forms::OptionButton optFutureAsk, optFutureSame;
  forms::CommandButton cmdOK, cmdCancel;

 protected:
  void Form_Load() override;
  void Form_QueryUnload(bool& cancel, int16_t unload_mode) override;
};

// A new question window for each contact.
class CntOtherFndWindows : public QuestionWindows<frmCntOtherFnd> {
 public:
  using QuestionWindows::QuestionWindows;
};

}  // namespace tov
