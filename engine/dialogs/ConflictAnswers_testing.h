// A person's answers to the conflict windows, scripted on the real windows:
// the option of the code, the boxes that keep it, OK; 9 is Cancel and Yes.
#pragma once

#include <cstdint>

#include "platform/forms/Forms_testing.h"

namespace tov::testing {

struct ConflictAnswer {
  int32_t choice = 0;
  bool for_run = false;     // "Apply the same choice as above" for this run
  bool for_future = false;  // "Do not show this window" for this partner
};

// The not-found question (frmDelOrCreate): 0 create, 1 delete, 2 skip, 9 stop.
inline void AnswerDelOrCreate(forms::testing::ScriptedUi& ui, ConflictAnswer a) {
  forms::testing::Script& s = ui.On("frmDelOrCreate");
  if (a.choice == 9) {
    s.Click("cmdCancel");
    ui.On("frmMessage").Click("cmdOk");
    return;
  }
  static constexpr const char* kOptions[] = {"optCreate", "optDelete", "optSkip"};
  s.Click(kOptions[a.choice]);
  if (a.for_run) s.Click("optDiffNowSame");
  if (a.for_future) s.Click("optFutureSame");
  s.Click("cmdOK");
}

// The difference window (frmAppDiffProp): 0 the partner's version here, 1
// this computer's on the others, 2 skip, 9 stop.
inline void AnswerAppDiffProp(forms::testing::ScriptedUi& ui, ConflictAnswer a) {
  forms::testing::Script& s = ui.On("frmAppDiffProp");
  if (a.choice == 9) {
    s.Click("cmdCancel");
    ui.On("frmMessage").Click("cmdOk");
    return;
  }
  static constexpr const char* kOptions[] = {"optUpdThis", "optUpdOther", "optSkip"};
  s.Click(kOptions[a.choice]);
  if (a.for_run) s.Click("optDiffNowSame");
  s.Click("cmdOK");
}

}  // namespace tov::testing
