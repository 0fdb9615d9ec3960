// The compare progress window, loaded while a compare run shows it. The message dispatch moves its
// bar to giCmpItemCount; the run sets the rest.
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

class frmProgressComp {
 public:
  virtual ~frmProgressComp() = default;
  // The position of the progress bar ProgBar.
  virtual void ProgBar(int32_t value) = 0;
  // 0 while a partner's compare data are worked through; the partner's name
  // in the caption.
  virtual void DisplayMode(int32_t /*piMode*/) {}
  virtual void ComputerName(const std::string& /*psName*/) {}
  // The busy line above the bar, and the bar's range.
  virtual void Label(const std::string& /*psCaption*/) {}
  virtual void ProgBarMin(int32_t /*value*/) {}
  virtual void ProgBarMax(int32_t /*value*/) {}
  // Shown in front, nobody waiting.
  virtual void Show() {}
  virtual void Unload() {}
};

// The window itself. Its Cancel asks before it stops the compare run with
// every computer. Closed through its close box, it stays closed: the run
// goes on and later updates are not shown.
class frmProgressCompWindow final : public forms::Form, public frmProgressComp {
 public:
  explicit frmProgressCompWindow(SrvGlobals& g);

  void ProgBar(int32_t value) override;
  void DisplayMode(int32_t piMode) override { display_mode_ = piMode; }
  void ComputerName(const std::string& psName) override { computer_name_ = psName; }
  void Label(const std::string& psCaption) override;
  void ProgBarMin(int32_t value) override;
  void ProgBarMax(int32_t value) override;
  void Show() override;
  void Unload() override;
  forms::Answer UnattendedAnswer() const override { return forms::Answer::LeaveOpen(); }
  bool UserClosedDialog = false;

  forms::Label lblBusy1;
  forms::Label lblBusy2;
  forms::Label lblExpl;
  forms::ProgressBar Bar;
  forms::CommandButton cmdCancel;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  // False once the window has been shown and closed again.
  bool Live() const { return IsLoaded() || !shown_; }
  void cmdCancel_Click();

  SrvGlobals& g_;
  std::string computer_name_;
  int32_t display_mode_ = 0;
  bool shown_ = false;
};

// Makes the window for a run: the real one unless a test puts its own in.
class ProgressCompWindows {
 public:
  explicit ProgressCompWindows(os::Machine&) {}
  std::function<std::shared_ptr<frmProgressComp>()> make;

  std::shared_ptr<frmProgressComp> New(SrvGlobals& g) const;
};

}  // namespace tov
