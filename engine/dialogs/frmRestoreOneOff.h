// The maintenance tool that gives one-off contacts back the message class
// of a custom form the person names; the restore writes the folder it
// works on into lblResBusy2. One window is kept and shown again.
#pragma once

#include <cstdint>

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

namespace tov {

class SrvGlobals;

class frmRestoreOneOff : public forms::Form {
 public:
  explicit frmRestoreOneOff(SrvGlobals& g);

  bool UserClosedDialog = false;

  forms::Label lblRestore;
  forms::Label lblResName;
  forms::TextBox txtFormName;
  forms::Label lblResBusy2;
  forms::Label lblResBusy1;
  forms::Label lblResReady;
  forms::CommandButton cmdRestore;
  forms::CommandButton cmdClose;

 protected:
  void Form_Load() override;
  void Form_QueryUnload(bool& cancel, int16_t unload_mode) override;
  void Form_Unload(bool& cancel) override;

 private:
  void cmdRestore_Click();
  void EnableButtons(bool on);

  SrvGlobals& g_;
  bool running_ = false;
};

}  // namespace tov
