/*
 * Plays the user of a program's forms inside a gtest test and records what that user was shown.
 * Calls on a Script only store named steps; they run once OnShow takes the oldest script queued
 * under the form's name and PostStep feeds its steps one by one through ui_.Post. Forms, message
 * boxes and file dialogs are added to shown_ in order, and OnClose later fills in how a form
 * ended. Answers wait in first-in, first-out queues, so a script or answer must be queued before
 * the showing that needs it.
 */
#include "platform/forms/Forms_testing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/forms/ComboBox.h"
#include "platform/forms/Controls.h"
#include "platform/forms/DriveDir.h"
#include "platform/forms/Headless.h"
#include "platform/forms/ListBox.h"
#include "platform/forms/TabControl.h"

namespace tov::forms::testing {

Script& Script::Type(std::string control, std::string text) {
  // Built before the captures below move the strings out; the same order matters in the other
  // steps that take names.
  const std::string what = "type \"" + text + "\" into " + control;
  return Do(what, [control = std::move(control), text = std::move(text)](Form& form) {
    // The cast gives null both for a missing control and for one of another type, so either fails
    // the step instead of crashing.
    auto* box = dynamic_cast<TextBox*>(form.FindControl(control));
    return box && box->UserType(text);
  });
}

Script& Script::Click(std::string control, int16_t index) {
  const std::string what = "click " + control;
  return Do(what, [control = std::move(control), index](Form& form) {
    Control* c = form.FindControl(control, index);
    return c && c->UserClick();
  });
}

// Works towards a state rather than clicking blindly: a box already showing the wanted value gets
// no click. Any shown value other than "1" counts as clear.
Script& Script::Check(std::string control, bool ticked) {
  const std::string what = (ticked ? "tick " : "clear ") + control;
  return Do(what, [control = std::move(control), ticked](Form& form) {
    auto* box = dynamic_cast<CheckBox*>(form.FindControl(control));
    if (!box) return false;
    // With ticked true and "0" shown, the test is false != true, so the box is clicked; once it
    // shows "1" the loop ends. The limit of two clicks keeps a box that never reaches the value
    // from looping forever.
    for (int clicks = 0; clicks < 2 && (box->ShownValue() == "1") != ticked; ++clicks) {
      if (!box->UserClick()) return false;
    }
    // Needed because the loop also ends when its clicks run out.
    return (box->ShownValue() == "1") == ticked;
  });
}

Script& Script::Select(std::string list, int32_t row) {
  const std::string what = "select row " + std::to_string(row) + " of " + list;
  return Do(what, [list = std::move(list), row](Form& form) {
    auto* box = dynamic_cast<ListBox*>(form.FindControl(list));
    return box && box->UserSelect(row);
  });
}

Script& Script::Tick(std::string list, int32_t row) {
  const std::string what = "tick row " + std::to_string(row) + " of " + list;
  return Do(what, [list = std::move(list), row](Form& form) {
    auto* box = dynamic_cast<ListBox*>(form.FindControl(list));
    return box && box->UserTick(row);
  });
}

Script& Script::Choose(std::string combo, int32_t row) {
  const std::string what = "choose row " + std::to_string(row) + " of " + combo;
  return Do(what, [combo = std::move(combo), row](Form& form) {
    auto* box = dynamic_cast<ComboBox*>(form.FindControl(combo));
    return box && box->UserChoose(row);
  });
}

Script& Script::Focus(std::string control, int16_t index) {
  const std::string what = "move the focus to " + control;
  return Do(what, [control = std::move(control), index](Form& form) {
    Control* c = form.FindControl(control, index);
    return c && c->UserFocus();
  });
}

Script& Script::PickDrive(std::string list, std::string letter) {
  const std::string what = "pick drive " + letter + " in " + list;
  return Do(what, [list = std::move(list), letter = std::move(letter)](Form& form) {
    auto* box = dynamic_cast<DriveListBox*>(form.FindControl(list));
    return box && box->UserPick(letter);
  });
}

Script& Script::Highlight(std::string list, int32_t row) {
  const std::string what = "highlight entry " + std::to_string(row) + " of " + list;
  return Do(what, [list = std::move(list), row](Form& form) {
    auto* box = dynamic_cast<DirListBox*>(form.FindControl(list));
    return box && box->UserHighlight(row);
  });
}

Script& Script::OpenFolder(std::string list, int32_t row) {
  const std::string what = "open entry " + std::to_string(row) + " of " + list;
  return Do(what, [list = std::move(list), row](Form& form) {
    auto* box = dynamic_cast<DirListBox*>(form.FindControl(list));
    return box && box->UserOpen(row);
  });
}

Script& Script::Tab(std::string control, int16_t tab) {
  const std::string what = "open tab " + std::to_string(tab) + " of " + control;
  return Do(what, [control = std::move(control), tab](Form& form) {
    auto* tabs = dynamic_cast<TabControl*>(form.FindControl(control));
    return tabs && tabs->UserTab(tab);
  });
}

Script& Script::PressEnter() {
  return Do("press Enter", [](Form& form) { return form.UserPressEnter(); });
}

Script& Script::PressEscape() {
  return Do("press Esc", [](Form& form) { return form.UserPressEscape(); });
}

Script& Script::Close() {
  return Do("close it with its close box", [](Form& form) { return form.UserCloseBox(); });
}

Script& Script::ChooseFile(std::string path) {
  // Copies the pointer, not the script, since OnShow destroys the Script before its steps run. It
  // is null for a Script that was not made by ScriptedUi::On, and the step then fails.
  std::deque<std::optional<std::string>>* into = files_;
  return Do("choose " + path + " in the next file dialog", [into, path](Form&) {
    if (into == nullptr) return false;
    // The answer joins the queue when the step runs, not when the script is written, so answers
    // from several forms queue in the order their steps ran.
    into->push_back(path);
    return true;
  });
}

Script& Script::CancelFile() {
  std::deque<std::optional<std::string>>* into = files_;
  return Do("cancel the next file dialog", [into](Form&) {
    if (into == nullptr) return false;
    // An empty optional is a queued answer meaning cancel, which differs from an empty queue:
    // FileOpen reports that as a failure.
    into->push_back(std::nullopt);
    return true;
  });
}

Script& Script::Do(std::string what, std::function<bool(Form&)> step) {
  steps_.push_back({std::move(what), std::move(step)});
  return *this;
}

Script& Script::Snapshot() {
  std::vector<ShownRecord>* into = snapshots_;
  return Do("take a snapshot", [into](Form& form) {
    if (into == nullptr) return false;
    into->push_back(RecordOf(form));
    return true;
  });
}

// Copies plain values out of the form, so the record stays readable after the form changes or
// goes. The modal flag is left false here; OnShow sets it on its own records.
ShownRecord RecordOf(const Form& form) {
  ShownRecord record{.name = form.Name(), .caption = form.ShownCaption(), .at = form.Bounds()};
  for (const forms::Control* c : form.Controls()) {
    if (!c->AppearsAtRunTime() || !c->IsShown()) continue;
    ShownControl shown{c->Name(), c->ShownText(), c->ShownValue(), c->Bounds(), {}, -1};
    if (const auto* list = dynamic_cast<const ListBox*>(c)) {
      const ListBoxDesign& d = list->Drawn();
      for (size_t i = 0; i < d.rows.size(); ++i)
        shown.rows.push_back({d.rows[i], list->IsTicked(static_cast<int32_t>(i))});
    } else if (const auto* combo = dynamic_cast<const ComboBox*>(c)) {
      const ComboBoxDesign& d = combo->Drawn();
      // A combo box has one current row, so ticked marks the row equal to list_index: with three
      // rows and list_index 1 the flags are false, true, false. An index outside the rows marks
      // none.
      for (size_t i = 0; i < d.rows.size(); ++i)
        shown.rows.push_back({d.rows[i], d.list_index == static_cast<int32_t>(i)});
    } else if (const auto* tabs = dynamic_cast<const TabControl*>(c)) {
      shown.tab = tabs->Drawn().tab;
    }
    record.controls.push_back(std::move(shown));
  }
  return record;
}

// Returns the first control of that name. The pointer leads into this record's own vector, so it
// lasts only while the record lives and its controls are unchanged.
const ShownControl* ShownRecord::Control(std::string_view control) const {
  const auto it = std::find_if(controls.begin(), controls.end(),
                               [&](const ShownControl& c) { return c.name == control; });
  return it == controls.end() ? nullptr : &*it;
}

// Gives an empty string both for a control that was not visible and for one without text; use
// Control to tell them apart.
std::string ShownRecord::Text(std::string_view control) const {
  const ShownControl* c = Control(control);
  return c ? c->text : std::string();
}

ScriptedUi::ScriptedUi(os::Machine& machine) : ui_(machine.Service<Ui>()) { ui_.UseBackend(this); }

// Clears alive_ first, so that steps still queued return without touching this object. Unused
// scripts are then counted per form name, including the empty ones LeaveOpen queued.
ScriptedUi::~ScriptedUi() {
  *alive_ = false;
  ui_.UseBackend(nullptr);
  for (const auto& [form, scripts] : scripts_) {
    if (!scripts.empty())
      ADD_FAILURE() << scripts.size() << " script(s) for " << form << " never used";
  }
  if (!answers_.empty()) ADD_FAILURE() << answers_.size() << " message box answer(s) never used";
  if (!files_.empty()) ADD_FAILURE() << files_.size() << " file dialog answer(s) never used";
}

Script& ScriptedUi::On(const std::string& form) {
  // Adding to the end of a deque leaves references to its other elements valid, so a test may keep
  // the returned Script while queuing more. The reference ends when OnShow takes that script off
  // the queue.
  Script& script = scripts_[form].emplace_back();
  script.snapshots_ = &snapshots_;
  script.files_ = &files_;
  return script;
}

ScriptedUi& ScriptedUi::LeaveOpen(const std::string& form) {
  // An empty script still counts as one: OnShow uses it up, and PostStep has nothing to post.
  On(form);
  return *this;
}

ScriptedUi& ScriptedUi::AnswerMsgBox(int32_t answer) {
  answers_.push_back(answer);
  return *this;
}

std::vector<ShownRecord> ScriptedUi::ShownNamed(std::string_view name) const {
  std::vector<ShownRecord> out;
  for (const ShownRecord& s : shown_) {
    if (s.name == name) out.push_back(s);
  }
  return out;
}

void ScriptedUi::OnShow(Form& form, bool modal) {
  ShownRecord record = RecordOf(form);
  record.modal = modal;
  // Stores the index the record is about to get, for example 2 when two are already recorded. A
  // pointer would break when shown_ grows and moves its elements.
  open_[&form] = shown_.size();
  shown_.push_back(std::move(record));

  auto it = scripts_.find(form.Name());
  if (it == scripts_.end() || it->second.empty()) {
    // A status window asks nothing of the person: without a script it is
    // recorded and left open.
    const Answer unattended = form.UnattendedAnswer();
    if (unattended.kind == Answer::Kind::kLeaveOpen) return;
    if (unattended_) {
      PostStep(form.Ref(), form.Showing(),
               {{"answer it as an unattended run",
                 [unattended](Form& f) {
                   // A declared click that fails, or whose control is missing, falls through to
                   // the close box.
                   if (unattended.kind == Answer::Kind::kClick) {
                     Control* c = f.FindControl(unattended.control);
                     if (c && c->UserClick()) return true;
                   }
                   return f.UserCloseBox();
                 }}},
               0);
      return;
    }
    ADD_FAILURE() << form.Name() << " \"" << form.ShownCaption() << "\" shown without a script";
    // The form is closed even though the test has already failed, so it does not stay open for
    // want of a script.
    PostStep(form.Ref(), form.Showing(),
             {{"close it with its close box", [](Form& f) { return f.UserCloseBox(); }}}, 0);
    return;
  }
  // The steps are moved out before pop_front destroys the script that owns them. Each showing uses
  // up one script, so two calls of On for a name serve two showings.
  std::vector<Script::Step> steps = std::move(it->second.front().steps_);
  it->second.pop_front();
  PostStep(form.Ref(), form.Showing(), std::move(steps), 0);
}

// Posts step number next, which on running posts the one after it. The showing number ties the
// chain to one appearance of the form, so steps left from an earlier showing cannot act on a later
// one.
void ScriptedUi::PostStep(FormRef form, int64_t showing, std::vector<Script::Step> steps,
                          size_t next) {
  if (next >= steps.size()) return;
  ui_.Post([this, alive = alive_, form, showing, steps = std::move(steps), next]() mutable {
    // Must come first: when the flag is false, this is no longer valid.
    if (!*alive) return;
    Form* f = form.get();
    const Script::Step& step = steps[next];
    // A step left over after the form has closed or been shown anew fails the test and ends the
    // chain, so later steps are not reported as well.
    if (!f || !f->IsShown() || f->Showing() != showing) {
      ADD_FAILURE() << "could not " << step.what << ": the form had closed";
      return;
    }
    if (!f->AcceptsInput()) {
      ADD_FAILURE() << "could not " << step.what << " on " << f->Name()
                    << ": another form is modal";
      return;
    }
    // A step that returns false fails the test, but the chain goes on to the next step.
    if (!step.run(*f)) ADD_FAILURE() << "could not " << step.what << " on " << f->Name();
    // Moves the vector that step refers to, so step must not be used after this line.
    PostStep(form, showing, std::move(steps), next + 1);
  });
}

void ScriptedUi::OnClose(Form& form, Closing how) {
  const auto it = open_.find(&form);
  // A form with no open record is ignored; the erase below makes a second close of the same
  // showing harmless to the record.
  if (it == open_.end()) return;
  // Indexed by the value of Closing, so the entries must keep the order of its enumerators.
  static constexpr const char* kResults[] = {"hidden", "close box", "code"};
  shown_[it->second].result = kResults[static_cast<int>(how)];
  open_.erase(it);
}

int32_t ScriptedUi::MsgBox(const MsgBoxRequest& box) {
  ShownRecord record{
      .name = "MsgBox", .caption = box.title, .prompt = box.prompt, .buttons = box.buttons};
  // The fallback when no answer is queued; it is returned even where that fails the test, so the
  // caller still gets a result.
  int32_t answer = UnattendedMsgBoxAnswer(box.buttons);
  if (answers_.empty()) {
    if (!unattended_)
      ADD_FAILURE() << "message box \"" << box.prompt << "\" shown without an answer";
  } else {
    answer = answers_.front();
    answers_.pop_front();
    const std::vector<int32_t> offered = MsgBoxButtons(box.buttons);
    // An answer the box does not offer fails the test but is still recorded and returned.
    if (std::find(offered.begin(), offered.end(), answer) == offered.end())
      ADD_FAILURE() << "message box \"" << box.prompt << "\" has no button " << answer;
  }
  record.result = std::to_string(answer);
  shown_.push_back(std::move(record));
  return answer;
}

std::optional<std::string> ScriptedUi::FileOpen(const FileDialogRequest& request) {
  ShownRecord record{.name = "FileOpen", .caption = request.title, .prompt = request.filter};
  std::optional<std::string> chosen;
  // Unlike MsgBox, this does not look at unattended_: a dialog without a queued answer fails the
  // test and returns as cancelled.
  if (files_.empty()) {
    ADD_FAILURE() << "file dialog \"" << request.title << "\" shown without an answer";
  } else {
    chosen = files_.front();
    files_.pop_front();
  }
  record.result = chosen.value_or("");
  shown_.push_back(std::move(record));
  return chosen;
}

}  // namespace tov::forms::testing
