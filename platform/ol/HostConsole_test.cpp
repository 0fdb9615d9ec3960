/*
 * Runs a HostConsole on text written to a pipe and checks the lines it prints into a memory
 * stream. The fixture registers an add-in and a property page, starts the host and then builds the
 * console on the reading end of the pipe. Tests alternate Type, which writes commands and turns
 * the loop, with Printed, which hands back the output added since its last call, so lines left
 * unread turn up in the next check. The commands work on the same Outlook world that the tests
 * reach directly, so an effect can be checked both in the printed text and in the folders. Message
 * boxes and message windows take their answers from that same input, while the loop goes on
 * running.
 */
#include "platform/ol/HostConsole.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/forms/ListBox.h"
#include "platform/forms/Ui.h"
#include "platform/forms/UserControl.h"
#include "platform/ol/OutlookUi.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/PropertySheet.h"

namespace tov::ol {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// An add-in with a two-button tab that notes its clicks.
class TabAddin : public IDTExtensibility2, public IRibbonExtensibility {
 public:
  void OnConnection(const Application&, int32_t, const AddinInstance&, const Variant&) override {}
  void OnDisconnection(int32_t, const Variant&) override {}
  void OnAddInsUpdate(const Variant&) override {}
  void OnStartupComplete(const Variant&) override {}
  void OnBeginShutdown(const Variant&) override {}
  std::string GetCustomUI(const std::string&) override {
    return "<customUI xmlns='http://schemas.microsoft.com/office/2006/01/customui'>"
           "<ribbon><tabs><tab id='t' label='Tab'><group id='g' label='Group'>"
           "<button id='on' label='Go' onAction='click'/>"
           "<button id='off' label='Stop' getEnabled='enabled' onAction='click'/>"
           "</group></tab></tabs></ribbon></customUI>";
  }
  // Callbacks arrive here by name. The answer false for "enabled" is why the ribbon prints the
  // second button as "(off)" and refuses its click. Any other name counts as a click, so the
  // argument then has to hold an IRibbonControl.
  Variant Invoke(const std::string& name, const Variant& argument) override {
    if (name == "enabled") return Variant(false);
    clicked.push_back(std::dynamic_pointer_cast<IRibbonControl>(argument.ToObject())->Id);
    return Variant();
  }
  std::vector<std::string> clicked;
};

// A page with a note, a list and a button that counts its clicks.
class NotePage : public forms::UserControl, public PropertyPage {
 public:
  // The controls are made on the sheet itself under names built by Child, which is how the console
  // comes to list them as ctlNote.lblNote and so on.
  NotePage(forms::Form& sheet, const forms::Rect& at)
      : UserControl(sheet, "ctlNote", at),
        lblNote(sheet, Child("lblNote"), {.at = {0, 0, 2000, 255}, .caption = "a note"}),
        lstRows(sheet, Child("lstRows"), {.at = {0, 300, 2000, 900}, .rows = {"one", "two"}}),
        cmdGo(sheet, Child("cmdGo"), {.at = {0, 1300, 1000, 375}, .caption = "Go"}) {
    Contain(lblNote, lstRows, cmdGo);
    // The index is read at the moment of the click, so a caption of "went 1" proves that a row
    // chosen through the console reached the list itself.
    cmdGo.OnClick = [this] { lblNote.Caption("went " + std::to_string(lstRows.ListIndex())); };
  }
  void Apply() override {}
  // The page never reports a change, and the sheet test expects cmdApply to stay disabled.
  bool Dirty() override { return false; }
  void GetPageInfo(std::string&, int32_t&) override {}
  forms::Label lblNote;
  forms::ListBox lstRows;
  forms::CommandButton cmdGo;
};

class NotePageClass : public PropertyPageClass {
 public:
  // Each call makes a new page, so a selection or caption from one sheet does not carry over to
  // the next.
  std::shared_ptr<PropertyPage> CreatePage(forms::Form& sheet, const forms::Rect& at) override {
    return std::make_shared<NotePage>(sheet, at);
  }
};

class HostConsoleTest : public testing::WorldTest {
 protected:
  // The order matters: the add-in's class and its registry value must be in place before Start,
  // which is when the host looks for add-ins to load.
  HostConsoleTest() {
    // A fatal assertion returns from its function and so cannot stand in a constructor;
    // ADD_FAILURE can. The reading end is then set non-blocking, so that a read from an empty pipe
    // returns at once instead of holding up the loop.
    if (::pipe(fds_) != 0) ADD_FAILURE() << "no pipe";
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    // The stream allocates buffer_ itself and may move it as it grows. The pointer and size_ are
    // good only after a flush or close, and the caller frees the memory.
    out_ = ::open_memstream(&buffer_, &size_);
    // The factory hands out the fixture's own add-in, so a test can read its clicks from the very
    // object the host calls.
    machine().classes().Register("{Tab}", "Test.Tab", [this](os::Machine&) {
      return std::static_pointer_cast<IDTExtensibility2>(addin_);
    });
    os::HKEY key = 0;
    machine().registry().RegCreateKeyExA(os::HKEY_CURRENT_USER,
                                         std::string(kAddinsKey) + "\\Test.Tab", 0, "", 0,
                                         os::KEY_ALL_ACCESS, &key, nullptr);
    // A REG_DWORD is four bytes, lowest first, so this is the value 3. The length is given because
    // the text holds null bytes; without it the string would end after one byte.
    machine().registry().RegSetValueExA(key, "LoadBehavior", 0, os::REG_DWORD,
                                        std::string("\x03\0\0\0", 4));
    machine().registry().RegCloseKey(key);
    machine().classes().Register("{Note}", "Test.Note",
                                 [](os::Machine&) { return std::make_shared<NotePageClass>(); });
    host_.PropertyPages("Test.Note", "Test.Note");
    host_.Start();
    console_ = std::make_unique<HostConsole>(host_, fds_[0], out_);
  }
  // The console goes first, since it was given the host, the descriptor and the stream. The stream
  // is closed before its buffer is freed, because closing still writes to that buffer.
  ~HostConsoleTest() override {
    console_.reset();
    host_.Quit();
    std::fclose(out_);
    std::free(buffer_);
    ::close(fds_[0]);
    // A test that ends the input closes this end itself and sets it to -1. Closing the same number
    // twice could hit a descriptor opened in between.
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  // Puts text in the pipe without turning the loop, so it can also be called from an event while
  // the loop is running. A failed assertion here leaves this function but not the test that called
  // it.
  void Write(const std::string& text) {
    ASSERT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The person types; the loop turns.
  void Type(const std::string& text) {
    Write(text);
    Advance(20);
  }
  // What the console printed since the last call, line by line.
  std::vector<std::string> Printed() {
    // Without the flush, buffer_ and size_ could still describe an earlier state of the stream.
    std::fflush(out_);
    std::vector<std::string> lines;
    std::string text(buffer_, size_);
    // With 40 bytes seen before and 65 in the stream now, the last 25 are taken, and seen_ moves
    // on to 65.
    text = text.substr(seen_);
    seen_ = size_;
    // Only text closed by a newline becomes a line. A tail without one is left out, and later
    // calls do not return it, because seen_ is already past it.
    for (size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1))
      lines.push_back(text.substr(0, end));
    return lines;
  }

  // The reading end comes first, the writing end second; -1 stands for an end that is not open.
  int fds_[2] = {-1, -1};
  char* buffer_ = nullptr;
  size_t size_ = 0;
  size_t seen_ = 0;
  std::FILE* out_ = nullptr;
  std::shared_ptr<TabAddin> addin_ = std::make_shared<TabAddin>();
  // Declared after the add-in and before the console, so that it is built after the one and
  // destroyed after the other.
  Host host_{machine()};
  std::unique_ptr<HostConsole> console_;
};

// One long session: each step relies on the windows, folders and items the steps before it left
// behind.
TEST_F(HostConsoleTest, TheCommandsDriveTheHostsWindowsTabAndInbox) {
  const std::string inbox = s.inbox.FolderPath();
  const std::string calendar = s.calendar.FolderPath();
  // Start has already opened a window on the Inbox. The star marks the active window.
  Type("explorers\n");
  EXPECT_THAT(Printed(), ElementsAre("* 1 Inbox - Outlook  " + inbox));
  // The newly opened window becomes the active one, so the star moves to number 2.
  Type("open " + calendar + "\nexplorers\n");
  EXPECT_THAT(Printed(), ElementsAre("opened " + calendar, "  1 Inbox - Outlook  " + inbox,
                                     "* 2 Calendar - Outlook  " + calendar));
  // "show" changes the folder of the active window, here number 1 after the activate. A number or
  // path that does not exist gets a message, and the commands after it still run.
  Type("activate 1\nshow " + s.tasks.FolderPath() + "\nexplorers\nactivate 3\nshow \\\\None\n");
  EXPECT_THAT(Printed(), ElementsAre("activated 1", "showing " + s.tasks.FolderPath(),
                                     "* 1 Tasks - Outlook  " + s.tasks.FolderPath(),
                                     "  2 Calendar - Outlook  " + calendar, "no explorer 3",
                                     "no folder \\\\None"));
  Type("close 2\nribbon\n");
  EXPECT_THAT(Printed(), ElementsAre("closed 2", "tab Tab", "  group Group", "    on: Go",
                                     "    off: Stop (off)"));
  // A disabled button and an unknown id get the same reply, and neither reaches the add-in: its
  // list holds "on" alone.
  Type("click on\nclick off\nclick nothing\n");
  EXPECT_THAT(Printed(),
              ElementsAre("clicked on", "no enabled control off", "no enabled control nothing"));
  EXPECT_THAT(addin_->clicked, ElementsAre("on"));

  // The item goes into Tasks because the active window shows that folder, and "inspect" looks
  // there when it is given just a subject.
  w.NewItem(s.tasks).Set("Subject", "Call the bank").Save();
  Type("inspect Call the bank\ninspect Nothing\n");
  EXPECT_THAT(Printed(), ElementsAre("inspecting Call the bank",
                                     "no item Nothing in " + s.tasks.FolderPath()));
  EXPECT_TRUE(OutlookUi::Of(machine()).inspector_item != nullptr);
  // The first command closes the inspector, the second finds none and says so.
  Type("uninspect\nuninspect\n");
  EXPECT_TRUE(OutlookUi::Of(machine()).inspector_item == nullptr);
  EXPECT_THAT(Printed(), ElementsAre("closed the inspector of Call the bank", "no inspector open"));

  int mails = 0;
  // Counts the NewMail events, to show that "mail" announces the delivery once as well as adding
  // an item to the Inbox.
  struct Noting : ApplicationEvents {
    int& n;
    explicit Noting(int& count) : n(count) {}
    void NewMail() override { ++n; }
  } noting{mails};
  const auto sub = host_.application().Subscribe(noting);
  const int32_t before = s.inbox.Items().Count();
  Type("mail Hello\n");
  EXPECT_THAT(Printed(), ElementsAre("delivered Hello"));
  EXPECT_EQ(s.inbox.Items().Count(), before + 1);
  EXPECT_EQ(mails, 1);

  // An unknown command is answered with the list of commands, which the checks below look for in
  // the output.
  Type("menu\nbogus\n");
  const std::vector<std::string> printed = Printed();
  ASSERT_FALSE(printed.empty());
  EXPECT_THAT(printed.front(), HasSubstr("&File"));
  EXPECT_THAT(printed, Contains(HasSubstr("commands (an item is its subject")));
  EXPECT_THAT(printed, Contains("  open <folder path>"));

  // The end of the input is not the person closing the host.
  ::close(fds_[1]);
  fds_[1] = -1;
  Advance(20);
  EXPECT_FALSE(console_->QuitAsked());
  // The pipe is closed by now, so the command is handed to the console directly.
  console_->Execute("quit");
  EXPECT_TRUE(console_->QuitAsked());
}

// Every kind made, listed, shown field by field, changed, moved, copied and
// deleted by typed commands; mistakes are told and change nothing.
TEST_F(HostConsoleTest, ItemsOfEveryKindAreMadeChangedAndDeletedFromTheConsole) {
  const std::string cal = s.calendar.FolderPath();
  const std::string contacts = s.contacts.FolderPath();
  // One kind of item: the command that makes it, the folder it should land in, the name it is
  // listed by and some of the lines "fields" should print for it.
  struct Case {
    std::string typed;
    mapi::Folder folder;
    std::string name;
    // The expected dates can be worked out by hand. Eight Tuesdays from 5 March end seven weeks
    // later, on 23 April; daily from 5 to 8 March makes 4 times. The contact comes before the list
    // because the list finds Ann Smith's address through her.
    std::vector<std::string> shown;  // lines fields prints
  } cases[] = {
      {"new appointment Subject=\"Team meeting\" Start=2024-03-05T10:00 End=2024-03-05T11:00 "
       "Location=\"Room 4\" repeat=weekly days=tue count=8",
       s.calendar,
       "Team meeting",
       {"  Location: Room 4", "  Start: 2024-03-05 10:00", "  End: 2024-03-05 11:00",
        "  Recurrence: weekly on tue from 2024-03-05, 8 times, until 2024-04-23"}},
      {"new appointment Subject=Daily Start=2024-03-05T08:00 End=2024-03-05T08:15 repeat=daily "
       "until=2024-03-08",
       s.calendar,
       "Daily",
       {"  Recurrence: daily from 2024-03-05, 4 times, until 2024-03-08"}},
      {"new contact FirstName=Ann LastName=Smith Email1Address=ann@example.org "
       "BusinessTelephoneNumber=\"+49 30 1234\" HomeAddressCity=Berlin",
       s.contacts,
       "Ann Smith",
       {"  Email1Address: ann@example.org", "  BusinessTelephoneNumber: +49 30 1234",
        "  HomeAddressCity: Berlin"}},
      {"new list Subject=Friends member=\"Ann Smith\" member=\"Bob <bob@example.org>\"",
       s.contacts,
       "Friends",
       {"  Member: Ann Smith <ann@example.org> SMTP", "  Member: Bob <bob@example.org> SMTP"}},
      {"new task Subject=\"Pay rent\" DueDate=2024-03-31 Status=inprogress",
       s.tasks,
       "Pay rent",
       {"  Status: inprogress", "  DueDate: 2024-03-31 00:00"}},
      {"new note Call the bank", s.notes, "Call the bank", {"  Subject: Call the bank"}},
      {"new journal Subject=Call Start=2024-03-04T09:00 Duration=30 Type=\"Phone call\"",
       s.journal,
       "Call",
       {"  Type: Phone call", "  Duration: 30"}},
      {"new post \"" + s.inbox.FolderPath() + "\" Subject=Notice Body=\"Line one\"",
       s.inbox,
       "Notice",
       {"  Body: Line one"}},
  };
  for (const Case& c : cases) {
    Type(c.typed + "\n");
    // ElementsAre also demands that this is the sole line, so an extra message fails the case.
    EXPECT_THAT(Printed(), ElementsAre(HasSubstr("made ")));
    Type("list " + c.folder.FolderPath() + "\n");
    // The spaces on both sides keep a name from matching as part of a longer word.
    EXPECT_THAT(Printed(), Contains(HasSubstr(" " + c.name + "  "))) << c.typed;
    // The name is typed without quotes, so "Team meeting" also checks that the last argument may
    // contain spaces.
    Type("fields \"" + c.folder.FolderPath() + "\" " + c.name + "\n");
    const auto fields = Printed();
    for (const std::string& line : c.shown) EXPECT_THAT(fields, Contains(line)) << c.typed;
  }

  // One occurrence changed, another deleted; the days off the pattern refused.
  Type("show " + cal + "\n");
  // The series falls on 5, 12, 19 and 26 March and so on, so the 12th can be changed and the 19th
  // deleted, while the 20th is no day of the series.
  Type(
      "set \"Team meeting\" occurrence=2024-03-12 Location=\"Room 2\"\n"
      "delete \"Team meeting\" occurrence=2024-03-19\n"
      "delete \"Team meeting\" occurrence=2024-03-20\n"
      "fields \"Team meeting\"\n");
  auto printed = Printed();
  EXPECT_THAT(printed, Contains("the series has no occurrence on 2024-03-20"));
  // Both exceptions stay visible in "fields": the changed day with the field that differs, the
  // deleted day marked as such.
  EXPECT_THAT(printed, Contains("  Occurrence 2024-03-12 10:00: changed;  Location: Room 2"));
  EXPECT_THAT(printed, Contains("  Occurrence 2024-03-19 10:00: deleted"));

  // Changes, and mistakes that change nothing.
  Type(
      "set Daily Location=Desk\nset Daily Start=tomorrow\nset Daily Colour=red\n"
      "set Nothing Location=x\nnew gadget\nnew appointment Subject=\"Open\nset Location=x\n");
  printed = Printed();
  // Seven commands, seven replies in the same order. The last one gives a field but no item, so
  // the console asks which item is meant.
  EXPECT_THAT(printed,
              ElementsAre("changed Daily", "Start takes a date as 2024-03-06 or 2024-03-06T14:00",
                          "an appointment has no field Colour", "no item Nothing in " + cal,
                          "no kind gadget", "a quote is not closed",
                          "which item? its subject or name, or #n as list numbers it"));
  // The contact's name follows its first and last names, so the reply already uses Ann Jones.
  Type("set \"" + contacts + "\" \"Ann Smith\" MobileTelephoneNumber=0170 LastName=Jones\n");
  EXPECT_THAT(Printed(), ElementsAre("changed Ann Jones"));

  // Two of one name are named by their number.
  Type(
      "new appointment Subject=Daily Start=2024-04-01T08:00 End=2024-04-01T09:00\n"
      "delete Daily\n");
  printed = Printed();
  // The first line reports the new appointment and the last refuses the delete: with two matches
  // the console picks neither.
  EXPECT_THAT(printed.back(), HasSubstr("2 items are named Daily"));
  // Numbers start at 1 and the new appointment stands last, so the count is its number. The older
  // daily series stays and is copied below.
  const int32_t count = s.calendar.Items().Count();
  Type("delete #" + std::to_string(count) + "\n");
  EXPECT_THAT(Printed(), ElementsAre("deleted Daily from " + cal));
  EXPECT_EQ(s.calendar.Items().Count(), count - 1);

  // Folders: made, renamed, moved, removed; items moved and copied into them.
  const std::string root = s.personalRoot.FolderPath();
  // The commands run in order, so those after the rename use the path ending in Plans. One copy
  // and one move leave 2 items there.
  Type("mkdir \"" + root +
       "\" Projects calendar\n"
       "rename \"" +
       root +
       "\\Projects\" Plans\n"
       "copy Daily \"" +
       root +
       "\\Plans\"\n"
       "move \"Team meeting\" \"" +
       root +
       "\\Plans\"\n"
       "list " +
       root + "\\Plans\n");
  printed = Printed();
  EXPECT_THAT(printed, Contains("made " + root + "\\Projects"));
  EXPECT_THAT(printed, Contains("renamed to " + root + "\\Plans"));
  EXPECT_THAT(printed, Contains(root + "\\Plans: 2 items"));
  EXPECT_THAT(printed, Contains(HasSubstr(" Team meeting  2024-03-05 10:00-11:00, weekly")));
  EXPECT_FALSE(mapi::Items(s.calendar.Items()).Item("Daily").IsNothing()) << "a copy, not a move";
  EXPECT_TRUE(mapi::Items(s.calendar.Items()).Item("Team meeting").IsNothing());
  // Once moved, the folder's path starts with the calendar's, and the next two commands use that
  // path. The final "list" proves the folder is gone.
  Type("mvdir \"" + root + "\\Plans\" \"" + cal + "\"\nrmdir \"" + cal + "\\Plans\"\nlist " + cal +
       "\\Plans\n");
  EXPECT_THAT(Printed(), ElementsAre("moved Plans to " + cal, "deleted " + cal + "\\Plans",
                                     "no folder " + cal + "\\Plans"));
  Type("help\n");
  printed = Printed();
  // Each name is looked for between two spaces before it and one after, as at the start of a line
  // of the help.
  for (const char* command : {"new", "set", "delete", "move", "copy", "list", "fields", "mkdir",
                              "rename", "rmdir", "mvdir", "mail", "show"})
    EXPECT_THAT(printed, Contains(HasSubstr(std::string("  ") + command + " "))) << command;
}

// A list member named without an address is looked up in the list's own
// folder first, then in the default contacts folder.
TEST_F(HostConsoleTest, AListMemberIsFoundInItsFolderOrTheDefaultContacts) {
  const std::string club = s.personalRoot.FolderPath() + "\\Club";
  // Ann goes into the default contacts and Cid into the Club folder, so each can be found in just
  // one of the two places.
  Type("new contact \"" + s.contacts.FolderPath() +
       "\" FirstName=Ann LastName=Smith Email1Address=ann@example.org\n"
       "mkdir \"" + s.personalRoot.FolderPath() + "\" Club contacts\n"
       "new contact \"" + club + "\" FirstName=Cid LastName=Lo Email1Address=cid@example.org\n");
  // The result is dropped on purpose; the call moves seen_ past these lines so that the next check
  // starts after them.
  Printed();
  Type("new list \"" + club + "\" Subject=Team member=\"Ann Smith\" member=\"Cid Lo\"\n"
       "fields \"" + club + "\" Team\n"
       "new list \"" + club + "\" Subject=Odd member=\"Nobody Here\"\n");
  const auto printed = Printed();
  EXPECT_THAT(printed, Contains("  Member: Ann Smith <ann@example.org> SMTP"));
  EXPECT_THAT(printed, Contains("  Member: Cid Lo <cid@example.org> SMTP"));
  // A name found in neither folder is reported.
  EXPECT_THAT(printed, Contains(HasSubstr("no contact Nobody Here")));
}

TEST_F(HostConsoleTest, ThePropertySheetsShowTheirPageAndTakeClicks) {
  // The first command comes before a sheet is open and is told so; "properties" then opens one and
  // prints its controls.
  Type("sheet\nproperties\n");
  EXPECT_THAT(Printed(), ElementsAre("no sheet open", "[Inbox Properties]", "  cmdOK: OK",
                                     "  cmdCancel: Cancel", "  cmdApply: Apply (disabled)",
                                     "  ctlNote.lblNote: a note", "  ctlNote.lstRows:",
                                     "    0   one", "    1   two", "  ctlNote.cmdGo: Go"));
  // Rows are numbered from 0, so row 1 is "two", the second. The star marks the selected row.
  Type("sheet ctlNote.lstRows 1\n");
  EXPECT_THAT(Printed(), Contains("    1 * two"));
  Type("sheet ctlNote.cmdGo\nsheet ctlNote.lstRows 5\nsheet cmdApply\nsheet nothing\n");
  const auto printed = Printed();
  // The button reads the row selected by the command before, hence "went 1". The three commands
  // after it name a row past the end, a disabled button and an unknown control; each is refused
  // with its own line.
  EXPECT_THAT(printed, Contains("  ctlNote.lblNote: went 1"));
  EXPECT_THAT(printed, Contains("no row 5 in ctlNote.lstRows"));
  EXPECT_THAT(printed, Contains("no enabled control cmdApply"));
  EXPECT_THAT(printed, Contains("no enabled control nothing"));
  Type("options\nsheet cmdOK\nsheet\n");
  EXPECT_THAT(Printed(), Contains("[Options]"));
  // Pressing OK closed the sheet, so the host has none open.
  EXPECT_EQ(host_.OpenSheet(), nullptr);
}

TEST_F(HostConsoleTest, AMessageBoxTakesTheNextLineWhileTheLoopRuns) {
  os::LoopClient program(machine().loop(), "program");
  std::vector<int32_t> answers;
  // The button set is captured by value because the posted event runs after this lambda has
  // returned. The rest is captured by reference and lives as long as the test.
  auto ask = [&](int32_t buttons) {
    program.Post([&, buttons] {
      answers.push_back(machine().Service<forms::Ui>().MsgBox("Go on?", buttons, "Tovimer"));
    });
  };
  ask(forms::vbYesNo);
  // The loop runs while the box waits: this event types the answer.
  program.Post([&] { Write("maybe\nno\nexplorers\n"); });
  Advance(20);
  // "maybe" names no button and is asked again, "no" answers the box, and "explorers", typed in
  // the same write, goes to the console as an ordinary command once the box is gone.
  EXPECT_THAT(answers, ElementsAre(forms::vbNo));
  EXPECT_THAT(Printed(),
              ElementsAre("[Tovimer] Go on?", "answer Yes / No (Enter: Yes)", "answer Yes / No",
                          "* 1 Inbox - Outlook  " + s.inbox.FolderPath()));

  // Enter takes the default button.
  ask(forms::vbYesNo | 0x100);
  program.Post([&] { Write("\n"); });
  Advance(20);
  // With 0x100 added, an empty line answers No, whereas the first box offered Yes for Enter.
  EXPECT_THAT(answers, ElementsAre(forms::vbNo, forms::vbNo));
  Printed();

  // With the input ended a box takes its default too.
  ::close(fds_[1]);
  fds_[1] = -1;
  ask(forms::vbOKCancel);
  Advance(20);
  // Nobody can answer any more, so the box returns OK, the first of its buttons.
  EXPECT_THAT(answers, ElementsAre(forms::vbNo, forms::vbNo, forms::vbOK));
  // ElementsAre with no arguments matches an empty list, so this asks for at least one printed
  // line.
  EXPECT_THAT(Printed(), Not(ElementsAre()));
}

// A window of the program's own message kind asks as a box does: its caption,
// text and buttons, the next line the answer; with the input ended, or the
// program closing, it takes the answer nobody gives.
class MessageWindow : public forms::Form {
 public:
  explicit MessageWindow(forms::Ui& ui) : Form(ui, "frmMessage", {.caption = "Tovimer message"}) {}
  forms::Label lblMessage{*this, "lblMessage", {.at = {0, 0, 3000, 300}, .caption = "Go on?"}};
  // The console numbers the choices with the option first: 1 Keep, 2 OK, 3 Cancel.
  forms::OptionButton optOne{*this, "optOne", {.at = {0, 400, 3000, 300}, .caption = "Keep"}};
  // Being the default button makes this the choice for Enter, shown as "(Enter: 2)". The ampersand
  // of the caption is not printed.
  forms::CommandButton cmdOk{
      *this, "cmdOk", {.at = {0, 800, 1000, 300}, .caption = "&OK", .default_button = true}};
  forms::CommandButton cmdCancel{
      *this, "cmdCancel", {.at = {1200, 800, 1000, 300}, .caption = "Cancel", .cancel = true}};
  std::string clicked;

 protected:
  // Both handlers note what was pressed and hide the form without unloading it.
  void Form_Load() override {
    cmdOk.OnClick = [this] {
      clicked = optOne.Value() ? "ok with keep" : "ok";
      Hide();
    };
    cmdCancel.OnClick = [this] {
      clicked = "cancel";
      Hide();
    };
  }
};

TEST_F(HostConsoleTest, TheMessageWindowAsksOnTheConsole) {
  forms::Ui& ui = machine().Service<forms::Ui>();
  struct Case {
    std::string typed;
    // The cases answer by caption in lower case, by an empty line, and by number. In the last, 9
    // matches no choice, and the 1 that follows both selects Keep and presses OK.
    std::string clicked;
  } cases[] = {{"cancel\n", "cancel"}, {"\n", "ok"}, {"9\n1\n", "ok with keep"}};
  for (const Case& c : cases) {
    auto window = std::make_shared<MessageWindow>(ui);
    // Show returns without waiting for an answer; the question is printed once the loop turns.
    window->Show();
    Advance(20);
    EXPECT_THAT(Printed(), ElementsAre("[Tovimer message] Go on?",
                                       "answer 1 Keep / 2 OK / 3 Cancel (Enter: 2)"));
    Type(c.typed);
    EXPECT_EQ(window->clicked, c.clicked) << c.typed;
    EXPECT_FALSE(window->IsShown());
    Printed();
  }
  // The program closes while it waits: the close box, as unattended.
  auto window = std::make_shared<MessageWindow>(ui);
  window->Show();
  Advance(20);
  // Stopping the console while the question is open closes the form as its close box would.
  // Neither button handler runs, so clicked stays empty, and the form is unloaded rather than just
  // hidden.
  console_->Stop();
  Advance(20);
  EXPECT_FALSE(window->IsLoaded());
  EXPECT_EQ(window->clicked, "");
  EXPECT_THAT(Printed(), Contains("no answer: closed with its close box"));
}

}  // namespace
}  // namespace tov::ol
