// The user a test scripts: what to do on each form as it shows, how to
// answer each message box, and a record of everything shown. A form or box
// with no script fails the test; a form is then closed with its close box
// and a box takes the unattended answer.
//
//   forms::testing::ScriptedUi ui(machine);
//   ui.On("frmPsw").Type("txtPassword", "x").Click("cmdOk");
//   ui.AnswerMsgBox(vbYes);
//   ui.LeaveOpen("frmMessage");
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"
#include "platform/os/Machine.h"

namespace tov::forms::testing {

struct ShownRecord;

// The steps a user takes on one showing of a form. Each step is posted when
// the one before it has run, so timers and events run between them as they
// would between a person's clicks.
class Script {
 public:
  Script& Type(std::string control, std::string text);
  Script& Click(std::string control, int16_t index = -1);
  // Clicks the check box until it shows the value (ticked or not).
  Script& Check(std::string control, bool ticked = true);
  // A click on a list's row, or on the tick of a check-box list's row.
  Script& Select(std::string list, int32_t row);
  Script& Tick(std::string list, int32_t row);
  // A pick from a drop-down list's rows.
  Script& Choose(std::string combo, int32_t row);
  // The focus moves to the control, as a tab key would move it; the one
  // that had it validates first.
  Script& Focus(std::string control, int16_t index = -1);
  // The drive of that letter in a drive list; a click on a folder list's
  // entry (highlighting it) and a double click (opening it), -1 and below
  // for the open folder and those above it.
  Script& PickDrive(std::string list, std::string letter);
  Script& Highlight(std::string list, int32_t row);
  Script& OpenFolder(std::string list, int32_t row);
  // A click on a tab of a tab control.
  Script& Tab(std::string control, int16_t tab);
  Script& PressEnter();
  Script& PressEscape();
  // The close box. A script that does not close its form leaves it open.
  Script& Close();
  // Anything else; the step fails the test when it returns false.
  Script& Do(std::string what, std::function<bool(Form&)> step);
  // Records the form as the person sees it at this step (ScriptedUi's
  // Snapshots), so a test reads each page of a form it passes.
  Script& Snapshot();
  // The next file dialog the form opens takes this file, or is cancelled;
  // give it before the step that opens the dialog.
  Script& ChooseFile(std::string path);
  Script& CancelFile();

 private:
  friend class ScriptedUi;
  std::vector<ShownRecord>* snapshots_ = nullptr;
  std::deque<std::optional<std::string>>* files_ = nullptr;
  struct Step {
    std::string what;
    std::function<bool(Form&)> run;
  };
  std::vector<Step> steps_;
};

// One visible control as it stood when its form appeared.
struct ShownRow {
  std::string text;
  bool ticked = false;  // selected, or ticked in a check-box list
  bool operator==(const ShownRow&) const = default;
};

struct ShownControl {
  std::string name;
  std::string text;
  std::string value;
  Rect at;
  std::vector<ShownRow> rows;  // a list's rows
  int16_t tab = -1;            // a tab control's current tab
};

struct ShownRecord {
  std::string name;     // the form's name, "MsgBox", or "FileOpen"
  std::string caption;  // the form's caption, or the box's title
  bool modal = false;
  Rect at;
  std::vector<ShownControl> controls;  // visible ones, in declaration order
  std::string prompt;                  // a box's prompt; a file dialog's filter
  int32_t buttons = 0;                 // a box's style
  // "open", "close box", "code", "hidden", the box's answer in digits, or
  // the file chosen ("" when cancelled).
  std::string result = "open";

  // Null when the control was not visible.
  const ShownControl* Control(std::string_view control) const;
  std::string Text(std::string_view control) const;
};

// The form as it stands: its caption, place and the controls the person
// sees (visible themselves and in their containers).
ShownRecord RecordOf(const Form& form);

class ScriptedUi : public Backend {
 public:
  // Takes over the machine's user interface until it goes; scripts or
  // answers never used by then fail the test.
  explicit ScriptedUi(os::Machine& machine);
  ~ScriptedUi() override;
  ScriptedUi(const ScriptedUi&) = delete;
  ScriptedUi& operator=(const ScriptedUi&) = delete;

  Ui& ui() const { return ui_; }
  // The script for the next showing of the form of that name.
  Script& On(const std::string& form);
  // The next showing of that form is left open (a time-out closes it).
  ScriptedUi& LeaveOpen(const std::string& form);
  // Queues the answer of the next message box.
  ScriptedUi& AnswerMsgBox(int32_t answer);
  // From now on a form without a script and a box without a queued answer
  // take the answer an unattended run gives, and are recorded: for a test
  // that counts what the person was shown.
  ScriptedUi& Unattended(bool on = true) {
    unattended_ = on;
    return *this;
  }

  const std::vector<ShownRecord>& Shown() const { return shown_; }
  // What each Snapshot step recorded, in order.
  const std::vector<ShownRecord>& Snapshots() const { return snapshots_; }
  // The forms and boxes shown with this name, in order.
  std::vector<ShownRecord> ShownNamed(std::string_view name) const;
  int beeps() const { return beeps_; }

  void OnShow(Form& form, bool modal) override;
  void OnClose(Form& form, Closing how) override;
  int32_t MsgBox(const MsgBoxRequest& box) override;
  std::optional<std::string> FileOpen(const FileDialogRequest& request) override;
  void Beep() override { ++beeps_; }

 private:
  void PostStep(FormRef form, int64_t showing, std::vector<Script::Step> steps, size_t next);

  Ui& ui_;
  std::map<std::string, std::deque<Script>> scripts_;
  std::deque<int32_t> answers_;
  std::deque<std::optional<std::string>> files_;
  std::vector<ShownRecord> shown_;
  std::vector<ShownRecord> snapshots_;
  std::map<const Form*, size_t> open_;  // a shown form → its record
  int beeps_ = 0;
  bool unattended_ = false;
  // Steps still queued when this user goes are dropped.
  const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tov::forms::testing
