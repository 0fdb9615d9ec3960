/*
 * Runs a text console over the host: lines read from a file descriptor become commands that open
 * windows, click controls, deliver mail and print what the host shows. Read splits the input into
 * lines_, PostCommands posts an event to the message loop for the next line, and that event hands
 * it to AnswerForm when question_ is set, or else to Execute. A message box instead waits inside
 * AskMsgBox, which takes lines itself while box_waiting_ holds the posted events back. Once Stop
 * has set stopping_, questions get their unattended answers and no queued line is run.
 */
#include "platform/ol/HostConsole.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <functional>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Controls.h"
#include "platform/forms/ListBox.h"
#include "platform/forms/Ui.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/OutlookUi.h"
#include "platform/ol/PropertySheet.h"
#include "platform/os/Machine.h"

namespace tov::ol {
namespace {

// Every command, its form and one example.
struct CommandHelp {
  const char* name;
  const char* form;
  const char* example;
};
// Feeds the help texts only. Execute compares command names on its own and leaves those it does
// not know to ItemCommand, so a new command needs an entry here and a branch there.
constexpr CommandHelp kCommandHelp[] = {
    {"help", "help", "help"},
    {"explorers", "explorers", "explorers"},
    {"open", "open <folder path>", "open \\\\Personal Folders\\Calendar"},
    {"show", "show <folder path>", "show \\\\Personal Folders\\Inbox"},
    {"activate", "activate <n>", "activate 2"},
    {"close", "close <n>", "close 2"},
    {"ribbon", "ribbon", "ribbon"},
    {"menu", "menu", "menu"},
    {"click", "click <id or Tag>", "click mnuRemoteUpd"},
    {"inspect", "inspect <subject>", "inspect Hello"},
    {"uninspect", "uninspect", "uninspect"},
    {"mail", "mail <subject>", "mail Hello"},
    {"new",
     "new appointment|task|contact|list|note|journal|post|mail [\"<folder path>\"] name=value...",
     "new appointment Subject=\"Team meeting\" Start=2024-03-05T10:00 End=2024-03-05T11:00 "
     "Location=\"Room 4\" repeat=weekly days=tue count=8"},
    {"set", "set [\"<folder path>\"] <item> name=value... [occurrence=<day> name=value...]",
     "set \"Team meeting\" occurrence=2024-03-12 Location=\"Room 2\""},
    {"delete", "delete [\"<folder path>\"] <item> [occurrence=<day>]",
     "delete \"Team meeting\" occurrence=2024-03-19"},
    {"move", "move [\"<folder path>\"] <item> \"<target folder path>\"",
     "move Hello \"\\\\Personal Folders\\Inbox\\Old\""},
    {"copy", "copy [\"<folder path>\"] <item> \"<target folder path>\"",
     "copy Hello \"\\\\Personal Folders\\Inbox\\Old\""},
    {"list", "list [<folder path>]", "list \\\\Personal Folders\\Calendar"},
    {"fields", "fields [\"<folder path>\"] <item>", "fields \"Team meeting\""},
    {"mkdir", "mkdir \"<parent path>\" <name> [mail|calendar|contacts|journal|notes|tasks]",
     "mkdir \"\\\\Personal Folders\\Inbox\" Old"},
    {"rename", "rename \"<folder path>\" <new name>",
     "rename \"\\\\Personal Folders\\Inbox\\Old\" Older"},
    {"rmdir", "rmdir \"<folder path>\"", "rmdir \"\\\\Personal Folders\\Inbox\\Older\""},
    {"mvdir", "mvdir \"<folder path>\" \"<new parent path>\"",
     "mvdir \"\\\\Personal Folders\\Inbox\\Old\" \"\\\\Personal Folders\\Drafts\""},
    {"properties", "properties", "properties"},
    {"options", "options", "options"},
    {"sheet", "sheet [<control> | <list> <row>]", "sheet ctlFolderSync.lstComps 1"},
    {"quit", "quit", "quit"},
};

std::string HelpText() {
  std::string out = "commands (an item is its subject or name, or #n as list numbers it):";
  // The example is left out where it equals the form, as for "quit". One side is made a
  // std::string so that the characters are compared and not the pointers.
  for (const CommandHelp& c : kCommandHelp)
    out += std::string("\n  ") + c.form +
           (std::string(c.form) == c.example ? "" : std::string("\n      e.g. ") + c.example);
  out +=
      "\n  fields: Subject, Body, Categories, Start, End, AllDayEvent, Location, BusyStatus; "
      "repeat=daily|weekly|none every=<n> days=mon,tue until=<day> count=<n>; FirstName, "
      "LastName, FullName, CompanyName, Email1Address, BusinessTelephoneNumber, "
      "MobileTelephoneNumber, HomeAddressStreet, HomeAddressCity; member=<contact name or "
      "Name <address>>, unmember=<name>; DueDate, StartDate, "
      "Status=notstarted|inprogress|complete|waiting|deferred, PercentComplete; dates as "
      "2024-03-05 or 2024-03-05T10:00";
  return out;
}

}  // namespace

// Gives the form and example on one line, or an empty string for a name that is not in the table.
std::string HostConsole::HelpOf(const std::string& command) {
  for (const CommandHelp& c : kCommandHelp)
    if (command == c.name) return std::string(c.form) + "  (e.g. " + c.example + ")";
  return {};
}

namespace {

// The folder of that path (outlook.md's FolderPath form), searched in every
// store; nothing when none has it.
MAPIFolder FindByPath(const NameSpace& ns, std::string path) {
  // A trailing backslash names the same folder.
  while (path.size() > 2 && path.back() == '\\') path.pop_back();
  // Depth first, a folder before its subfolders, so the first match in store order wins. It is a
  // std::function because a lambda has to have a name to call itself. Both paths go through Fold,
  // so they are compared in the same form.
  std::function<MAPIFolder(const Folders&)> search = [&](const Folders& folders) -> MAPIFolder {
    for (int32_t i = 1; i <= folders.Count(); ++i) {
      const MAPIFolder folder = folders.Item(i);
      if (os::text::Fold(folder.FolderPath()) == os::text::Fold(path)) return folder;
      if (const MAPIFolder inner = search(folder.Folders()); !inner.IsNothing()) return inner;
    }
    return {};
  };
  return search(ns.Folders());
}

// A window whose folder raises an Error gets the same placeholder as one without a folder, so one
// such window does not break off the listing of the others.
std::string FolderPathOf(const Explorer& explorer) {
  try {
    const MAPIFolder folder = explorer.CurrentFolder();
    return folder.IsNothing() ? std::string("(no folder)") : folder.FolderPath();
  } catch (const Error&) {
    return "(no folder)";
  }
}

// Writes a node and then its children, each level two spaces further in. The Tag stands in
// brackets because that is what the click command takes when no ribbon is shown.
void RenderMenu(const MenuNode& node, int depth, std::string& out) {
  out += std::string(static_cast<size_t>(depth) * 2, ' ') + node.caption + " [" + node.tag + "]";
  if (!node.enabled) out += " (off)";
  if (node.hyperlink_type == 1) out += " -> " + node.tooltip;
  out += "\n";
  for (const MenuNode& child : node.children) RenderMenu(child, depth + 1, out);
}

// Accepts plain digits only: " 2 " gives 2, while "-1", "2x" and an empty text give nothing. The
// limit of six digits keeps the largest value at 999999, so stoi cannot overflow.
std::optional<int32_t> Number(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty() || t.size() > 6) return std::nullopt;
  for (const char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoi(t);
}

}  // namespace

// The typed lines, read whenever the loop completes its I/O.
class HostConsole::Input : public os::IoSource {
 public:
  Input(os::MessageLoop& loop, HostConsole& console) : IoSource(loop), console_(console) {}
  void Complete() override { console_.Read(); }
  // Nothing is in flight: what has not been typed yet is not waited for.
  void Finish() override { console_.Read(); }
  // The descriptor is left out after the end of input. A closed pipe or a file at its end keeps
  // reporting itself ready, which would wake the loop again and again for nothing.
  void AddPollFds(std::vector<pollfd>& fds) const override {
    if (!console_.end_of_input_) fds.push_back({console_.input_, POLLIN, 0});
  }

 private:
  HostConsole& console_;
};

// Message boxes on the console; forms as headless runs answer them.
class HostConsole::Boxes : public forms::HeadlessBackend {
 public:
  Boxes(forms::Ui& ui, HostConsole& console) : HeadlessBackend(ui), console_(console) {}
  int32_t MsgBox(const forms::MsgBoxRequest& box) override { return console_.AskMsgBox(box); }
  // AskForm does not wait: it prints the question and returns true, and the answer comes with a
  // later event. When it declines the form, the headless handling takes over.
  void OnShow(forms::Form& form, bool modal) override {
    if (!console_.AskForm(form)) HeadlessBackend::OnShow(form, modal);
  }
  // The pending question is dropped before the base class handles the closing, so no later line is
  // taken as an answer to this form.
  void OnClose(forms::Form& form, forms::Closing how) override {
    console_.FormClosed(form);
    HeadlessBackend::OnClose(form, how);
  }

 private:
  HostConsole& console_;
};

HostConsole::HostConsole(Host& host, int input, std::FILE* out, bool boxes)
    : host_(host),
      machine_(host.machine()),
      input_(input),
      out_(out),
      loop_(machine_.loop(), "console"),
      source_(std::make_unique<Input>(machine_.loop(), *this)) {
  // Without boxes the Ui keeps the backend it has, and the console only reads and runs commands.
  if (!boxes) return;
  forms::Ui& ui = machine_.Service<forms::Ui>();
  boxes_ = std::make_unique<Boxes>(ui, *this);
  ui.UseBackend(boxes_.get());
}

// The Ui was given a plain pointer to boxes_, so it is taken back before the members are
// destroyed. The events posted through loop_ capture this, which is why loop_ is closed here too.
HostConsole::~HostConsole() {
  if (boxes_) machine_.Service<forms::Ui>().UseBackend(nullptr);
  loop_.Close();
}

// Ends the text with exactly one added line break when it has none, and flushes so that a reader
// on the other end of a pipe sees a prompt before it has to answer.
void HostConsole::Print(const std::string& text) const {
  std::fputs(text.c_str(), out_);
  if (text.empty() || text.back() != '\n') std::fputc('\n', out_);
  std::fflush(out_);
}

// Takes in whatever has arrived without waiting for more. Text after the last line break stays in
// partial_ until the rest comes: "help\r\nme" queues "help" and keeps "me".
void HostConsole::Read() {
  while (!end_of_input_) {
    pollfd fd{input_, POLLIN, 0};
    // The timeout of zero makes poll return at once, so the read below is reached only when there
    // is data, an end of input or an error to collect.
    if (::poll(&fd, 1, 0) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(input_, buffer, sizeof buffer);
    // An interrupted or momentarily empty read is tried again at the next call. Other errors are
    // handled below like the end of input.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
    if (n <= 0) {
      // End of input changes nothing: the host runs on until it is closed.
      end_of_input_ = true;
      // A last line typed without a line break still counts as a command.
      if (!partial_.empty()) lines_.push_back(std::move(partial_));
      partial_.clear();
      break;
    }
    partial_.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
      std::string line = partial_.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(std::move(line));
      partial_.erase(0, end + 1);
    }
  }
  // Called even when no new line came in: at the end of input this is what gives an open question
  // its unattended answer.
  PostCommands();
}

std::optional<std::string> HostConsole::NextLine() {
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

// Read, AskForm, AskMsgBox and the posted event itself all call this, so more events than lines
// may be posted. That does no harm, as each takes at most one line and a surplus one finds the
// queue empty and ends.
void HostConsole::PostCommands() {
  // One command per event, in order: a box opened by one takes the next line.
  if (stopping_ || box_waiting_) return;
  if (question_ && end_of_input_ && lines_.empty()) {
    // Nobody is left to answer: the window takes its unattended answer.
    loop_.Post([this] { AnswerForm(std::nullopt); });
    return;
  }
  if (lines_.empty()) return;
  loop_.Post([this] {
    // Checked again because a box may have opened, or Stop may have been called, between the
    // posting and the run. Without this check the event would take a line meant as the answer to
    // the box.
    if (box_waiting_ || stopping_) return;
    if (const std::optional<std::string> line = NextLine()) {
      if (question_)
        AnswerForm(*line);
      else
        Execute(*line);
    }
    // Posting anew instead of looping over lines_ gives the message loop a turn between two
    // commands.
    PostCommands();
  });
}

// An open form is answered here at once. A waiting message box sees stopping_ at the next pass of
// its own loop and returns its unattended answer.
void HostConsole::Stop() {
  stopping_ = true;
  if (question_) AnswerForm(std::nullopt);
}

namespace {

// Searching on from at + 1 keeps the second of two ampersands: "&Yes" becomes "Yes", and "Save &&
// &Close" becomes "Save & Close".
std::string WithoutAccelerator(std::string caption) {
  for (size_t at = caption.find('&'); at != std::string::npos; at = caption.find('&', at + 1))
    caption.erase(at, 1);
  return caption;
}

}  // namespace

// Turns a shown frmMessage into a numbered question on the console. False means the form is not
// taken: another form, one to be left open, a console that is stopping, or no visible and enabled
// button or option to choose.
bool HostConsole::AskForm(forms::Form& form) {
  if (form.Name() != "frmMessage" || stopping_ ||
      form.UnattendedAnswer().kind == forms::Answer::Kind::kLeaveOpen)
    return false;
  std::string text;
  if (const forms::Control* message = form.FindControl("lblMessage")) text = message->ShownText();
  // Showing() is kept with the reference so that AnswerForm can tell this showing from a later one
  // of the same form. The default choice starts at 0, so Enter takes the first choice when no
  // default button is offered.
  FormQuestion q{form.Ref(), form.Showing(), {}, 0};
  std::string offered;
  for (forms::Control* control : form.Controls()) {
    const bool button = dynamic_cast<forms::CommandButton*>(control) != nullptr;
    const bool option = dynamic_cast<forms::OptionButton*>(control) != nullptr;
    if ((!button && !option) || !control->IsShown() || !control->Enabled()) continue;
    // The size before the push is the index this control is about to get.
    if (const auto* b = dynamic_cast<forms::CommandButton*>(control); b && b->IsDefault())
      q.default_choice = q.choices.size();
    q.choices.push_back(control->Name());
    offered += (offered.empty() ? "" : " / ") + std::to_string(q.choices.size()) + " " +
               WithoutAccelerator(control->ShownText());
  }
  if (q.choices.empty()) return false;
  Print("[" + form.Caption() + "] " + text);
  Print("answer " + offered + " (Enter: " + std::to_string(q.default_choice + 1) + ")");
  question_ = std::move(q);
  PostCommands();
  return true;
}

// Applies a line to the open question; no line, or a stopping console, means the unattended
// answer. An answer that matches nothing leaves question_ set, so the next line is tried in its
// turn.
void HostConsole::AnswerForm(const std::optional<std::string>& line) {
  if (!question_) return;
  const FormQuestion q = *question_;
  forms::Form* form = q.form.get();
  // The form may be gone, hidden or shown anew since the question was printed. The old choices no
  // longer apply then, and nothing is clicked.
  if (!form || !form->IsShown() || form->Showing() != q.showing) {
    question_.reset();
    return;
  }
  std::optional<size_t> chosen;
  if (!line || stopping_) {
    question_.reset();
    const forms::Answer answer = form->UnattendedAnswer();
    Print("no answer: " + forms::DescribeAnswer(answer));
    forms::ApplyAnswer(*form, answer);
    return;
  }
  const std::string answer = os::text::Fold(Trim(*line));
  if (answer.empty()) chosen = q.default_choice;
  // Matches the number as printed, counted from 1, or the label without its ampersand. With "&Yes"
  // and "&No" offered, both "2" and "no" choose index 1. After an empty line chosen is already set
  // and the loop does not run.
  for (size_t i = 0; i < q.choices.size() && !chosen; ++i) {
    const forms::Control* c = form->FindControl(q.choices[i]);
    if (answer == std::to_string(i + 1) ||
        (c && answer == os::text::Fold(WithoutAccelerator(c->ShownText()))))
      chosen = i;
  }
  if (!chosen) {
    Print("answer 1 to " + std::to_string(q.choices.size()));
    return;
  }
  // Cleared before the click, because the click may show another form whose AskForm sets question_
  // anew. Clearing it afterwards would lose that second question.
  question_.reset();
  forms::Control* control = form->FindControl(q.choices[*chosen]);
  if (!control || !control->UserClick()) return;
  // An option is chosen, then the window's default button takes it.
  if (dynamic_cast<forms::OptionButton*>(control)) {
    for (forms::Control* c : form->Controls())
      if (const auto* b = dynamic_cast<forms::CommandButton*>(c); b && b->IsDefault()) {
        c->UserClick();
        break;
      }
  }
}

void HostConsole::FormClosed(const forms::Form& form) {
  if (question_ && question_->form.get() == &form) question_.reset();
}

// Waits for the answer within the call, since the caller needs the button as the return value.
// Meanwhile it runs the message loop itself.
int32_t HostConsole::AskMsgBox(const forms::MsgBoxRequest& box) {
  const std::vector<int32_t> offered = forms::MsgBoxButtons(box.buttons);
  // Bits 8 and 9 give the default button, counted from 0: 260 >> 8 is 1, the second button. The
  // minimum keeps 3 within a box of two buttons, and relies on offered holding at least one.
  const size_t default_index = std::min<size_t>((box.buttons >> 8) & 3, offered.size() - 1);
  std::string buttons;
  for (const int32_t b : offered)
    buttons += (buttons.empty() ? "" : " / ") + forms::MsgBoxResultName(b);
  Print("[" + box.title + "] " + box.prompt);
  Print("answer " + buttons + " (Enter: " + forms::MsgBoxResultName(offered[default_index]) + ")");
  box_waiting_ = true;
  // The destructor runs on every return path and also when an exception leaves the wait. It lets
  // posted commands run again and posts an event for lines left in the queue.
  struct Done {
    HostConsole& console;
    ~Done() {
      console.box_waiting_ = false;
      console.PostCommands();
    }
  } done{*this};
  while (true) {
    if (stopping_) return forms::UnattendedMsgBoxAnswer(box.buttons);
    std::optional<std::string> line = NextLine();
    // Lines already queued are used up first; only then does the end of input count as Enter.
    if (!line && end_of_input_) return offered[default_index];
    if (!line) {
      // The loop runs while the box waits: the engine and the timers go on.
      machine_.loop().DoEvents();
      if (lines_.empty() && !end_of_input_) {
        // Waits up to 20 milliseconds for typing, so the wait does not spin and the loop still
        // gets its turn soon. The text itself is read by Read, not here.
        pollfd fd{input_, POLLIN, 0};
        ::poll(&fd, 1, 20);
      }
      continue;
    }
    const std::string answer = os::text::Fold(Trim(*line));
    if (answer.empty()) return offered[default_index];
    for (size_t i = 0; i < offered.size(); ++i)
      if (answer == os::text::Fold(forms::MsgBoxResultName(offered[i])) ||
          answer == std::to_string(i + 1))
        return offered[i];
    Print("answer " + buttons);
  }
}

// Splits at the first space: "activate 2" gives the command "activate" and the rest "2". A known
// command with a missing or surplus argument fails its branch, goes on to ItemCommand and may end
// in the help text. An Error is printed with its number, so a failed command does not end the
// console.
void HostConsole::Execute(const std::string& typed) {
  const std::string line = Trim(typed);
  const size_t space = line.find(' ');
  const std::string command = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : Trim(line.substr(space + 1));
  try {
    if (command == "help") {
      Print(HelpText());
    } else if (command == "explorers" && rest.empty()) {
      Explorers();
    } else if ((command == "open" || command == "show") && !rest.empty()) {
      OpenOrShow(rest, command == "open");
    } else if ((command == "activate" || command == "close") && !rest.empty()) {
      ActivateOrClose(rest, command == "close");
    } else if (command == "ribbon" && rest.empty()) {
      PrintRibbon();
    } else if (command == "menu" && rest.empty()) {
      PrintMenu();
    } else if (command == "click" && !rest.empty()) {
      Click(rest);
    } else if (command == "inspect" && !rest.empty()) {
      Inspect(rest);
    } else if (command == "uninspect" && rest.empty()) {
      OutlookUi& ui = OutlookUi::Of(machine_);
      if (ui.inspector_item) {
        // The subject is read first, because the item is reached through the very pointer that the
        // next line clears.
        const std::string subject = Item::FromLive(ui.inspector_item).Subject();
        ui.inspector_item.reset();
        Print("closed the inspector of " + subject);
      } else {
        Print("no inspector open");
      }
    } else if (command == "mail" && !rest.empty()) {
      Mail(rest);
    } else if (command == "properties" && rest.empty()) {
      if (host_.ShowFolderProperties())
        PrintSheet();
      else
        Print("no folder shown");
    } else if (command == "options" && rest.empty()) {
      if (host_.ShowOptions()) PrintSheet();
    } else if (command == "sheet") {
      if (rest.empty())
        PrintSheet();
      else
        OnSheet(rest);
    } else if (command == "quit" && rest.empty()) {
      // Only sets the flag; the host is not closed from within the event that runs this command.
      quit_ = true;
    } else if (ItemCommand(command, rest)) {
    } else if (!line.empty()) {
      Print(HelpText());
    }
  } catch (const Error& e) {
    Print("error " + std::to_string(e.Number()) + ": " + e.Description());
  }
}

MAPIFolder HostConsole::FolderByPath(const std::string& path) const {
  return FindByPath(host_.application().GetNamespace("MAPI"), path);
}

void HostConsole::Explorers() const {
  const Application& app = host_.application();
  const Explorer active = app.ActiveExplorer();
  // Qualified with ol:: because inside this class the plain name Explorers finds the method.
  const ol::Explorers explorers = app.Explorers();
  if (explorers.Count() == 0) Print("no explorer open");
  for (int32_t i = 1; i <= explorers.Count(); ++i) {
    const Explorer e = explorers.Item(i);
    Print(std::string(e == active ? "* " : "  ") + std::to_string(i) + " " + e.Caption() + "  " +
          FolderPathOf(e));
  }
}

// Showing switches the active explorer to the folder. When there is no active explorer to switch,
// a new one is opened for it.
void HostConsole::OpenOrShow(const std::string& path, bool open) {
  const MAPIFolder folder = FindByPath(host_.application().GetNamespace("MAPI"), path);
  if (folder.IsNothing()) {
    Print("no folder " + path);
    return;
  }
  OutlookUi& ui = OutlookUi::Of(machine_);
  if (open || !ui.active_explorer)
    ui.OpenExplorer(folder.live()->store_ptr(), folder.live()->id());
  else
    ui.SwitchFolder(ui.active_explorer, folder.live()->store_ptr(), folder.live()->id());
  Print((open ? "opened " : "showing ") + folder.FolderPath());
}

void HostConsole::ActivateOrClose(const std::string& number, bool close) {
  const ol::Explorers explorers = host_.application().Explorers();
  // The number is the position in the collection as it stands now, counted from 1 as the explorers
  // command prints it. It should be read afresh after a window is opened or closed.
  const std::optional<int32_t> n = Number(number);
  if (!n || *n < 1 || *n > explorers.Count()) {
    Print("no explorer " + number);
    return;
  }
  const Explorer e = explorers.Item(*n);
  OutlookUi& ui = OutlookUi::Of(machine_);
  if (close) {
    ui.CloseExplorer(e.window());
    Print("closed " + number);
  } else {
    ui.ActivateExplorer(e.window());
    Print("activated " + number);
  }
}

void HostConsole::PrintRibbon() const {
  const RibbonView* tab = host_.Ribbon();
  if (!tab) {
    Print("no ribbon tab");
    return;
  }
  std::string out = "tab " + tab->tab_label + "\n";
  for (const RibbonGroupView& group : tab->groups) {
    out += "  group " + group.label + "\n";
    for (const RibbonControlView& c : group.controls) {
      // Separators have nothing to click. The id is printed ahead of the label because the click
      // command takes the id.
      if (c.type != "button") continue;
      out += "    " + c.id + ": " + c.label + (c.enabled ? "" : " (off)") + "\n";
    }
  }
  Print(out);
}

void HostConsole::PrintMenu() const {
  const Explorer active = host_.application().ActiveExplorer();
  if (active.IsNothing()) {
    Print("no explorer open");
    return;
  }
  const MenuNode bar = host_.Menu(active);
  if (bar.children.empty()) {
    Print("no menu bar");
    return;
  }
  std::string out;
  for (const MenuNode& node : bar.children) RenderMenu(node, 0, out);
  Print(out);
}

void HostConsole::Click(const std::string& id_or_tag) {
  // The ribbon when the host shows one, else the active window's menu.
  const bool clicked = host_.Ribbon()
                           ? host_.Click(id_or_tag)
                           : host_.Click(id_or_tag, host_.application().ActiveExplorer());
  Print(clicked ? "clicked " + id_or_tag : "no enabled control " + id_or_tag);
}

// Takes the first item in the shown folder whose subject is exactly the typed text. Unlike folder
// paths, the subject is compared without Fold.
void HostConsole::Inspect(const std::string& subject) {
  const Explorer active = host_.application().ActiveExplorer();
  const MAPIFolder folder = active.IsNothing() ? MAPIFolder() : active.CurrentFolder();
  if (folder.IsNothing()) {
    Print("no folder shown");
    return;
  }
  const ol::Items items = folder.Items();
  for (int32_t i = 1; i <= items.Count(); ++i) {
    const ol::Item item = items.Item(i);
    if (item.Subject() != subject) continue;
    OutlookUi::Of(machine_).inspector_item = item.live();
    Print("inspecting " + subject);
    return;
  }
  Print("no item " + subject + " in " + folder.FolderPath());
}

void HostConsole::Mail(const std::string& subject) {
  const MAPIFolder inbox = host_.application().GetNamespace("MAPI").GetDefaultFolder(6);
  const ol::Item mail = inbox.Items().Add();
  mail.Subject(subject);
  // The subject is set and the item saved before DeliverMail runs, so the delivery finds a
  // finished message in the folder.
  mail.Save();
  OutlookUi::Of(machine_).DeliverMail();
  Print("delivered " + subject);
}

// Hidden controls and those without text are passed over. List rows are numbered from 0, with a
// star at the chosen one, and these are the numbers that OnSheet takes.
void HostConsole::PrintSheet() const {
  const std::shared_ptr<PropertySheet> sheet = host_.OpenSheet();
  if (!sheet) {
    Print("no sheet open");
    return;
  }
  std::string out = "[" + sheet->Caption() + "]";
  for (const forms::Control* control : sheet->Controls()) {
    if (!control->IsShown()) continue;
    if (const auto* list = dynamic_cast<const forms::ListBox*>(control)) {
      out += "\n  " + control->Name() + ":";
      for (int32_t i = 0; i < list->ListCount(); ++i)
        out +=
            "\n    " + std::to_string(i) + (i == list->ListIndex() ? " * " : "   ") + list->List(i);
      continue;
    }
    const std::string text = control->ShownText();
    if (text.empty()) continue;
    out += "\n  " + control->Name() + ": " + text + (control->Enabled() ? "" : " (disabled)");
  }
  Print(out);
}

// "<control>" clicks it; "<list> <row>" chooses a row of a list.
void HostConsole::OnSheet(const std::string& what) {
  // This shared pointer keeps the sheet, and with it the control found below, alive should the
  // click close the sheet.
  const std::shared_ptr<PropertySheet> sheet = host_.OpenSheet();
  if (!sheet) {
    Print("no sheet open");
    return;
  }
  const size_t space = what.find(' ');
  const std::string name = what.substr(0, space);
  forms::Control* control = sheet->FindControl(name);
  if (!control || !control->CanTakeInput()) {
    Print("no enabled control " + name);
    return;
  }
  if (space != std::string::npos) {
    auto* list = dynamic_cast<forms::ListBox*>(control);
    int32_t row = -1;
    const std::string number = Trim(what.substr(space + 1));
    // The whole text has to be a number: for "1x" the end pointer stops before the x and the row
    // is refused. An empty text gives an error code, and "-1" is read but refused as below 0.
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), row);
    if (!list || ec != std::errc() || end != number.data() + number.size() || row < 0 ||
        row >= list->ListCount()) {
      Print("no row " + number + " in " + name);
      return;
    }
    list->ListIndex(row);
  } else if (!control->UserClick()) {
    Print("no enabled control " + name);
    return;
  }
  // Asks the host for the open sheet again, so it shows the state after the click, or says that no
  // sheet is open.
  PrintSheet();
}

}  // namespace tov::ol
