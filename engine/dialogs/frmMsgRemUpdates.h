// The result window of a reading run, as the run fills it: the text of
// what was found and, when a partner could not be reached, a "tell me
// more" link about that partner's connection.
#pragma once

#include <string>

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

namespace tov {

class SrvGlobals;

class frmMsgRemUpdates {
 public:
  virtual ~frmMsgRemUpdates() = default;
  virtual forms::Form& Window() = 0;
  virtual void Message(const std::string& value) = 0;
  // Not empty: the link about the failed connection to that partner.
  virtual void CompName(const std::string& value) = 0;
};

// The window itself, sized to its message when it loads.
class frmMsgRemUpdatesWindow final : public forms::Form, public frmMsgRemUpdates {
 public:
  explicit frmMsgRemUpdatesWindow(SrvGlobals& g);

  forms::Form& Window() override { return *this; }
  void Message(const std::string& value) override { message_ = value; }
  void CompName(const std::string& value) override { comp_name_ = value; }
  bool UserClosedDialog = false;

  forms::Label lblMessage;
  forms::Label lblTellMore;
  forms::CommandButton cmdClose;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  SrvGlobals& g_;
  std::string message_;
  std::string comp_name_;
};

}  // namespace tov
