// The compare's question about an item that one of two computers lacks:
// create it where it is missing (0), delete it where it is (1), skip it now
// (2), or stop comparing with that computer (9, after a yes/no question).
// The answer may hold for the rest of the run and for every later compare
// with that partner. The close box is a skip.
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

class frmDelOrCreate : public ConflictDialog {
 public:
  explicit frmDelOrCreate(SrvGlobals& g);

  static constexpr int32_t kCreate = 0;
  static constexpr int32_t kDelete = 1;
  static constexpr int32_t kSkip = 2;
  static constexpr int32_t kStop = 9;

  std::string CompName, FldPathOther;
  // Shown in place of ItemDisplayName when not empty.
  std::string ItemDisplayNameLong;
  std::string ItemDisplayName;
  // 1: the item is missing on this computer; any other value: on the
  // partner.
  int16_t RunMode = 0;
  int16_t Choice = kSkip;
  int16_t ChoiceDiffNow = 0;
  int16_t ChoiceDiffAlways = 0;
  // 0 contact, 1 appointment, 2 task, 3 note, 4 e-mail, 5 distribution list.
  int16_t DisplayItem = 0;
  bool UserClosedDialog = false;

  forms::Label lblExplain, lblFldPathOther, lblExplain2, lblDiff, lblItemDisplayName, lblDiff2,
      lblTodo;
  forms::OptionButton optCreate, optDelete, optSkip;
  forms::Frame frmOtherDifNow;
  forms::OptionButton optDiffNowAsk, optDiffNowSame;
  forms::Frame frmFuture;
  forms::OptionButton optFutureAsk, optFutureSame;
  forms::CommandButton cmdOK, cmdCancel;

 protected:
  void Form_Load() override;
  void Form_QueryUnload(bool& cancel, int16_t unload_mode) override;
};

// A new question window for each item.
class DelOrCreateWindows : public QuestionWindows<frmDelOrCreate> {
 public:
  using QuestionWindows::QuestionWindows;
};

}  // namespace tov
