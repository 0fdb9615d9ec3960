// The sync progress window, loaded while a partner's sync data are imported. The message dispatch
// moves its bar to giSyncItemCount; the end of a reading run unloads it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/os/Machine.h"

namespace tov {

class SrvGlobals;

class frmProgressSync {
 public:
  virtual ~frmProgressSync() = default;
  // The position of the progress bar ProgBar.
  virtual void ProgBar(int32_t value) = 0;
  virtual void Unload() = 0;
  // The computer whose data are imported, the bar's maximum, the caption of
  // lblBusy2, and the window shown (in front, nobody waiting).
  virtual void ComputerName(const std::string& /*psName*/) {}
  virtual void ProgBarMax(int32_t /*value*/) {}
  virtual void Busy2(const std::string& /*psCaption*/) {}
  virtual void Show() {}
  // The error state: text 310, with the buttons to view sync.log and to
  // close; the window stays until the person closes it.
  virtual void DisplayErrInfo() {}
};

// The window itself. While importing, Close asks before it stops the
// import; in the error state it closes without asking. Closed through its
// close box it stays closed and the import goes on.
class frmProgressSyncWindow final : public forms::Form, public frmProgressSync {
 public:
  explicit frmProgressSyncWindow(SrvGlobals& g);

  void ProgBar(int32_t value) override;
  void Unload() override;
  void ComputerName(const std::string& psName) override { computer_name_ = psName; }
  void ProgBarMax(int32_t value) override;
  void Busy2(const std::string& psCaption) override;
  void Show() override;
  void DisplayErrInfo() override;
  forms::Answer UnattendedAnswer() const override { return forms::Answer::LeaveOpen(); }
  bool UserClosedDialog = false;

  forms::Label lblBusy1;
  forms::Label lblBusy2;
  forms::ProgressBar Bar;
  forms::Label lblErrors;
  forms::CommandButton cmdSyncLog;
  forms::CommandButton cmdClose;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  bool Live() const { return IsLoaded() || !shown_; }
  void cmdClose_Click();
  void cmdSyncLog_Click();

  SrvGlobals& g_;
  std::string computer_name_;
  bool error_state_ = false;
  bool shown_ = false;
};

// Makes the window on first use: the real one unless a test puts its own
// in.
class ProgressSyncWindows {
 public:
  explicit ProgressSyncWindows(os::Machine&) {}
  std::function<std::shared_ptr<frmProgressSync>()> make;

  std::shared_ptr<frmProgressSync> New(SrvGlobals& g) const;
};

}  // namespace tov
