// The option-password window: sets a new password (twice, handed back in
// its stored form) or checks one against the stored option password.
#pragma once

#include <string>

#include "engine/control/EngineServices.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"

namespace tov {

class SrvGlobals;

class frmPsw : public forms::Form, public OptionPasswordWindow {
 public:
  explicit frmPsw(SrvGlobals& g);

  // OptionPasswordWindow
  forms::Form& Window() override { return *this; }
  // Set this before the window loads: the layout is chosen once in Form_Load, while OK looks at
  // the mode again.
  void IsInitialPsw(bool value) override { is_initial_ = value; }
  void FormCaption(const std::string& value) override { form_caption_ = value; }
  // When empty, set mode shows a standard text instead; check mode shows the line empty.
  void Explain(const std::string& value) override { explain_ = value; }
  bool IsPswOk() const override { return psw_ok_; }
  // Filled by an accepted OK in set mode, already encrypted. Check mode does not touch it, so look
  // at IsPswOk first.
  const std::string& Password() const override { return password_; }
  // Also true after an accepted OK.
  bool UserClosedDialog() const { return user_closed_; }

  forms::Label lblPswExplain;
  forms::Label lblPsw1;
  forms::TextBox txtPsw1;
  forms::Label lblPsw2;
  forms::TextBox txtPsw2;
  forms::CommandButton cmdOK;
  forms::CommandButton cmdCancel;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  void OkClicked();

  SrvGlobals& g_;
  bool is_initial_ = false;
  std::string form_caption_;
  std::string explain_;
  bool psw_ok_ = false;
  std::string password_;
  bool user_closed_ = false;
};

}  // namespace tov
