// The frame both wizards stand in: a fixed dialog, the line above the button
// row and the four buttons (Cancel, Back, Next, Finish) wired to the wizard's
// handlers, with its log line and its failure report. The steps, the pages
// and what each button does stay with each wizard.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/UserControl.h"

namespace tov {

class SrvGlobals;

// What DoActions answers.
inline constexpr int32_t kxShowStep = 3;        // shown; Next on, Finish off
inline constexpr int32_t kxShowStepNoNext = 4;  // shown; Next and Finish off
inline constexpr int32_t kxSkipStep = 6;        // not shown: switched off, on to the next
inline constexpr int32_t kxShowFinish = 7;      // shown; Finish on, Next off
inline constexpr int32_t kxGoBack = 8;          // not shown: back to the previous active step
// What AllowNextStep answers; 2 also goes on but switches the next step off.
inline constexpr int32_t kxShowNext = 0;
inline constexpr int32_t kxDoNotShowNext = 1;
inline constexpr int32_t kxSkipNextStep = 2;

class WizardFrame : public forms::Form {
 public:
  struct Layout {
    int32_t width = 0, height = 0;  // the dialog's outer size
    int32_t lineTop = 0, lineWidth = 0;
    int32_t buttonTop = 0;
    std::array<int32_t, 4> lefts{};  // Cancel, Back, Next, Finish
  };

  forms::Label Line1;
  forms::CommandButton cmdCancel;
  forms::CommandButton cmdBack;
  forms::CommandButton cmdNext;
  forms::CommandButton cmdFinish;

 protected:
  WizardFrame(SrvGlobals& g, std::string name, const Layout& layout);

  virtual void cmdNext_Click() = 0;
  virtual void cmdBack_Click() = 0;
  virtual void cmdCancel_Click() = 0;
  virtual void cmdFinish_Click() = 0;
  virtual void ActivateStep(int16_t step) = 0;
  virtual int16_t GetPrevStep(int16_t step) = 0;

  // A page that asked not to be shown: back for kxGoBack, else on past it,
  // Finish standing at the last step.
  void PassOver(int32_t piResult, int16_t piStep, int16_t piLastStep);
  // Where Next leads from piStep by the page's answer: -1 stays. The caller
  // switches a skipped next step off.
  static int16_t NextStep(int32_t piAllow, int16_t piStep);

  // The caption of text psTitle, the buttons' of their own texts.
  void SetFrameCaptions(int16_t piTitle);
  // The line across the inner width, and a page over the room above it.
  void FitLine();
  void FitPage(forms::UserControl& page);
  void Log(const std::string& line) const;
  void Report(const std::string& proc) const;

  SrvGlobals& g_;
};

}  // namespace tov
