/*
 * Runs one machine's windows: it measures text, passes dialogs to the backend and tracks which
 * forms are loaded, active and modal. Forms report their own changes through Loaded, Activate,
 * Hidden and Unloaded, and window calls find a form by its handle in forms_. The form lists hold
 * plain pointers, so a form must be taken out of them before it is destroyed; held_ alone owns,
 * for forms made shared.
 */
#include "platform/forms/Ui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/core/Text.h"
#include "platform/forms/Headless.h"

namespace tov::forms {
namespace {

// The characters of UTF-8 text, not its bytes.
int32_t Chars(std::string_view s) {
  // Continuation bytes have the form 10xxxxxx and are skipped, so a two-byte "é" counts once.
  return static_cast<int32_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The lines a paragraph takes when at most `limit` characters fit on one:
// whole words where they fit, a word longer than a line cut across lines.
int32_t WrappedLines(std::string_view paragraph, int32_t limit, int32_t& widest) {
  int32_t lines = 0;
  int32_t used = -1;  // characters on the current line; -1 before its first word
  const auto close_line = [&] {
    widest = std::max(widest, std::max(used, 0));
    ++lines;
    used = -1;
  };
  for (const std::string& word : SplitAll(paragraph, " ")) {
    int32_t n = Chars(word);
    // The 1 is the space between words: at limit 10, "hello world" needs 5 + 1 + 5 = 11 and takes
    // two lines.
    if (used >= 0 && used + 1 + n <= limit) {
      used += 1 + n;
      continue;
    }
    if (used >= 0) close_line();
    // Needs a limit of at least 1, or n would never shrink. At limit 10 a word of 25 closes two
    // full lines and leaves 5 on the current one.
    while (n > limit) {
      used = limit;
      close_line();
      n -= limit;
    }
    used = n;
  }
  close_line();
  return lines;
}

// Separate lines at CR LF, CR or LF.
std::vector<std::string_view> Paragraphs(std::string_view text) {
  // The pieces are views into `text`, which must outlive them.
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    out.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Added even when empty, so "a\n" gives two lines and an empty text still measures one line
  // high.
  out.push_back(text.substr(start));
  return out;
}

template <typename T>
void EraseAll(std::vector<T*>& v, const T* x) {
  std::erase(v, x);
}

}  // namespace

std::vector<int32_t> MsgBoxButtons(int32_t buttons) {
  // The mask drops the icon bits: vbYesNo + vbQuestion is 36, and 36 & 7 is 4, vbYesNo again.
  switch (buttons & 7) {
    case vbOKCancel:
      return {vbOK, vbCancel};
    case vbAbortRetryIgnore:
      return {vbAbort, vbRetry, vbIgnore};
    case vbYesNoCancel:
      return {vbYes, vbNo, vbCancel};
    case vbYesNo:
      return {vbYes, vbNo};
    case vbRetryCancel:
      return {vbRetry, vbCancel};
    default:
      return {vbOK};
  }
}

int32_t UnattendedMsgBoxAnswer(int32_t buttons) {
  const std::vector<int32_t> offered = MsgBoxButtons(buttons);
  // Cancel is tried first, so Yes/No/Cancel answers Cancel and Yes/No answers No;
  // Abort/Retry/Ignore has neither and falls to Abort.
  for (const int32_t safe : {vbCancel, vbNo}) {
    if (std::find(offered.begin(), offered.end(), safe) != offered.end()) return safe;
  }
  return offered.front();
}

Size Backend::MeasureText(const Font& font, std::string_view text, int32_t wrap_width) const {
  const double char_width = font.size * 10;  // twips: half the size in points
  const auto line_height = static_cast<int32_t>(std::lround(font.size * 24));
  // 0 stands for no wrapping. A 10-point font has characters 100 twips wide, so a width of 950
  // fits 9; a width below one character still gives 1, which WrappedLines relies on.
  const int32_t limit =
      wrap_width > 0 ? std::max<int32_t>(1, static_cast<int32_t>(wrap_width / char_width)) : 0;
  int32_t lines = 0;
  int32_t widest = 0;
  for (const std::string_view paragraph : Paragraphs(text)) {
    if (limit == 0) {
      widest = std::max(widest, Chars(paragraph));
      ++lines;
    } else {
      lines += WrappedLines(paragraph, limit, widest);
    }
  }
  return {static_cast<int32_t>(std::lround(widest * char_width)), lines * line_height};
}

Ui::Ui(os::Machine& machine)
    : machine_(machine),
      loop_(machine.loop(), "forms"),
      unattended_(std::make_unique<HeadlessBackend>(*this)),
      backend_(unattended_.get()) {}

Ui::~Ui() {
  // Queued work may hold the last reference of a form; it goes while the
  // rest of the Ui is still there.
  loop_.Close();
  // Emptied here and not as a member: activated_ and modal_ are declared after held_ and would be
  // destroyed before it, while a form's destructor still erases itself from them through Forget.
  std::vector<std::shared_ptr<Form>> held = std::move(held_);
  held.clear();
}

void Ui::UseBackend(Backend* backend) { backend_ = backend ? backend : unattended_.get(); }

void Ui::Log(const std::string& line) const {
  if (log_) {
    log_(line);
    return;
  }
  std::fprintf(stderr, "forms: %s\n", line.c_str());
}

int32_t Ui::MsgBox(const std::string& prompt, int32_t buttons, const std::string& title) {
  // As in ShowWindow, the barrier comes before anything is put in front of the person.
  machine().loop().commits().Barrier();
  return backend_->MsgBox({prompt, buttons, title});
}

std::optional<std::string> Ui::ShowOpen(const FileDialogRequest& request) {
  machine().loop().commits().Barrier();
  return backend_->FileOpen(request);
}

int32_t Ui::FindWindow(std::string_view caption) const {
  for (const Form* form : forms_) {
    if (os::text::EqualsFolded(form->now_.caption, caption)) return form->hwnd_;
  }
  return 0;
}

Form* Ui::FormOf(int32_t hwnd) const {
  for (Form* form : forms_) {
    if (form->hwnd_ == hwnd) return form;
  }
  return nullptr;
}

int32_t Ui::ShowWindow(int32_t hwnd, int32_t command) {
  Form* form = FormOf(hwnd);
  if (!form) return 0;
  // A window brought up this way is shown as surely as by Show: what the
  // stores hold so far reaches the disk first.
  if (command != SW_HIDE) machine().loop().commits().Barrier();
  // Read before the command runs, since the result tells of the state before it.
  const bool was_visible = form->now_.visible;
  // ApplyShowCommand stands first in the condition so that it also runs for a window that was
  // hidden.
  return form->ApplyShowCommand(command) && was_visible ? 1 : 0;
}

bool Ui::SetWindowPos(int32_t hwnd, int32_t insert_after, int32_t x, int32_t y, int32_t cx,
                      int32_t cy, uint32_t flags) {
  Form* form = FormOf(hwnd);
  if (!form) return false;
  if (!(flags & SWP_NOZORDER)) {
    if (insert_after == HWND_TOPMOST) form->topmost_ = true;
    if (insert_after == HWND_NOTOPMOST) form->topmost_ = false;
  }
  // Starts from the present bounds, so what SWP_NOMOVE or SWP_NOSIZE excludes keeps its value. The
  // rest turns from pixels to twips: x = 100 becomes 1500 at 15 twips a pixel.
  Rect at = form->now_.at;
  if (!(flags & SWP_NOMOVE)) {
    at.left = x * screen_.TwipsPerPixelX;
    at.top = y * screen_.TwipsPerPixelY;
  }
  if (!(flags & SWP_NOSIZE)) {
    at.width = cx * screen_.TwipsPerPixelX;
    at.height = cy * screen_.TwipsPerPixelY;
  }
  form->SetBounds(at);
  if (flags & SWP_SHOWWINDOW) form->Appear(false, !(flags & SWP_NOACTIVATE));
  if (flags & SWP_HIDEWINDOW) form->Hide();
  return true;
}

int32_t Ui::Loaded(Form& form) {
  forms_.push_back(&form);
  // The lock gives null for a form that no shared_ptr owns; such a form is listed but not kept
  // alive here.
  if (std::shared_ptr<Form> shared = form.weak_from_this().lock())
    held_.push_back(std::move(shared));
  // The first handle is 0x10001, which leaves 0 free to mean no window.
  return ++last_hwnd_;
}

void Ui::Unloaded(Form& form) {
  // Taken out first, so that handlers run by Hidden no longer find this form among the loaded
  // ones.
  EraseAll(forms_, &form);
  Hidden(form);
  const auto it = std::find_if(held_.begin(), held_.end(),
                               [&](const std::shared_ptr<Form>& f) { return f.get() == &form; });
  if (it == held_.end()) return;
  // The form is still on the stack (its own Unload); it goes after this event.
  std::shared_ptr<Form> last = std::move(*it);
  held_.erase(it);
  // The empty event exists for its capture: the reference is released when the loop lets go of it.
  Post([last = std::move(last)] {});
}

void Ui::Forget(Form& form) {
  EraseAll(forms_, &form);
  EraseAll(activated_, &form);
  EraseAll(modal_, &form);
  if (active_ == &form) active_ = nullptr;
}

void Ui::Activate(Form* form) {
  if (form) {
    // Erased and added again, so each form stands once and the most recent is last.
    EraseAll(activated_, form);
    activated_.push_back(form);
  }
  if (active_ == form) return;
  Form* const previous = active_;
  // Set before the events, so a handler that activates the same form again returns at the check
  // above.
  active_ = form;
  if (previous) previous->Form_Deactivate();
  if (form) form->Form_Activate();
}

void Ui::Hidden(Form& form) {
  EraseAll(activated_, &form);
  if (active_ != &form) return;
  // Cleared before the event, so that the Activate below finds no previous form and does not raise
  // Form_Deactivate a second time.
  active_ = nullptr;
  if (form.IsLoaded()) form.Form_Deactivate();
  // The form being hidden has already left the list, so the last entry is the one that was active
  // before it.
  if (!activated_.empty()) Activate(activated_.back());
}

void Ui::PopModal(Form& form) {
  const auto it = std::find(modal_.rbegin(), modal_.rend(), &form);
  // Removes the topmost entry of this form alone, which need not be on top of the stack: A, B, A
  // becomes A, B. The base of the next reverse iterator points at the element found.
  if (it != modal_.rend()) modal_.erase(std::next(it).base());
}

}  // namespace tov::forms
