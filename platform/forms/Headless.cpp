/*
 * Answers forms, message boxes and file dialogs when nobody is there, and logs what was done.
 * OnShow posts the form's declared answer, and Run carries it out later through ApplyAnswer. An
 * answer for a form that cannot take input yet is kept in waiting_ until OnClose posts it again.
 * Message boxes and file dialogs are answered at once, without queuing.
 */
#include "platform/forms/Headless.h"

#include "platform/core/Text.h"
#include "platform/forms/Control.h"

namespace tov::forms {
namespace {

std::string Describe(const Form& form) { return form.Name() + " \"" + form.ShownCaption() + "\""; }

std::string OneLine(const std::string& text) {
  // The pair is replaced first so that "a\r\nb" becomes "a b" with one space; replacing the single
  // characters first would give two.
  return Replace(Replace(Replace(text, "\r\n", " "), "\r", " "), "\n", " ");
}

}  // namespace

bool ApplyAnswer(Form& form, const Answer& answer) {
  switch (answer.kind) {
    case Answer::Kind::kCloseBox:
      return form.UserCloseBox();
    case Answer::Kind::kClick: {
      Control* control = form.FindControl(answer.control);
      return control && control->UserClick();
    }
    case Answer::Kind::kLeaveOpen:
      return true;
  }
  return false;
}

std::string DescribeAnswer(const Answer& answer) {
  switch (answer.kind) {
    case Answer::Kind::kCloseBox:
      return "closed with its close box";
    case Answer::Kind::kClick:
      return "clicked " + answer.control;
    case Answer::Kind::kLeaveOpen:
      return "left open";
  }
  return {};
}

std::string MsgBoxResultName(int32_t result) {
  switch (result) {
    case vbOK:
      return "OK";
    case vbCancel:
      return "Cancel";
    case vbAbort:
      return "Abort";
    case vbRetry:
      return "Retry";
    case vbIgnore:
      return "Ignore";
    case vbYes:
      return "Yes";
    case vbNo:
      return "No";
    default:
      // A value outside the named results is logged in digits.
      return std::to_string(result);
  }
}

void HeadlessBackend::OnShow(Form& form, bool modal) {
  (void)modal;
  const Answer answer = form.UnattendedAnswer();
  if (answer.kind == Answer::Kind::kLeaveOpen) {
    ui_.Log(Describe(form) + ": nobody to answer, left open");
    return;
  }
  // The showing number goes along so that Run can tell this appearance of the form from a later
  // one.
  Post({form.Ref(), form.Showing(), answer});
}

void HeadlessBackend::OnClose(Form& form, Closing how) {
  (void)form, (void)how;
  // The list is emptied before posting, because Run adds an answer back if its form is still
  // blocked. Any close retries them all.
  std::vector<Pending> waiting = std::move(waiting_);
  waiting_.clear();
  for (Pending& pending : waiting) Post(std::move(pending));
}

void HeadlessBackend::Post(Pending pending) {
  ui_.Post([this, pending = std::move(pending)] { Run(pending); });
}

void HeadlessBackend::Run(const Pending& pending) {
  Form* form = pending.form.get();
  // The answer is dropped when its form is gone, hidden or on another showing.
  if (!form || !form->IsShown() || form->Showing() != pending.showing) return;
  if (!form->AcceptsInput()) {
    // Kept rather than posted again at once, which would repeat for as long as the form stays
    // blocked.
    waiting_.push_back(pending);
    return;
  }
  if (ApplyAnswer(*form, pending.answer)) {
    ui_.Log(Describe(*form) + ": nobody to answer, " + DescribeAnswer(pending.answer));
    return;
  }
  // A declared click that cannot be made falls back to the close box.
  if (form->UserCloseBox()) {
    ui_.Log(Describe(*form) + ": nobody to answer, could not click " + pending.answer.control +
            ", closed with its close box");
    return;
  }
  ui_.Log(Describe(*form) + ": nobody to answer, left open");
}

int32_t HeadlessBackend::MsgBox(const MsgBoxRequest& box) {
  const int32_t answer = UnattendedMsgBoxAnswer(box.buttons);
  ui_.Log("MsgBox \"" + OneLine(box.prompt) + "\": nobody to answer, took " +
          MsgBoxResultName(answer));
  return answer;
}

std::optional<std::string> HeadlessBackend::FileOpen(const FileDialogRequest& request) {
  ui_.Log("file dialog \"" + OneLine(request.title) + "\": nobody to choose, cancelled");
  return std::nullopt;
}

}  // namespace tov::forms
