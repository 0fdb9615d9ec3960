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
