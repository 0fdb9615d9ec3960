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
  NotePage(forms::Form& sheet, const forms::Rect& at)
      : UserControl(sheet, "ctlNote", at),
        lblNote(sheet, Child("lblNote"), {.at = {0, 0, 2000, 255}, .caption = "a note"}),
        lstRows(sheet, Child("lstRows"), {.at = {0, 300, 2000, 900}, .rows = {"one", "two"}}),
        cmdGo(sheet, Child("cmdGo"), {.at = {0, 1300, 1000, 375}, .caption = "Go"}) {
    Contain(lblNote, lstRows, cmdGo);
    cmdGo.OnClick = [this] { lblNote.Caption("went " + std::to_string(lstRows.ListIndex())); };
  }
  void Apply() override {}
  bool Dirty() override { return false; }
  void GetPageInfo(std::string&, int32_t&) override {}
  forms::Label lblNote;
  forms::ListBox lstRows;
  forms::CommandButton cmdGo;
};

class NotePageClass : public PropertyPageClass {
 public:
  std::shared_ptr<PropertyPage> CreatePage(forms::Form& sheet, const forms::Rect& at) override {
    return std::make_shared<NotePage>(sheet, at);
  }
};

class HostConsoleTest : public testing::WorldTest {
 protected:
  HostConsoleTest() {
    if (::pipe(fds_) != 0) ADD_FAILURE() << "no pipe";
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    out_ = ::open_memstream(&buffer_, &size_);
    machine().classes().Register("{Tab}", "Test.Tab", [this](os::Machine&) {
      return std::static_pointer_cast<IDTExtensibility2>(addin_);
    });
    os::HKEY key = 0;
    machine().registry().RegCreateKeyExA(os::HKEY_CURRENT_USER,
                                         std::string(kAddinsKey) + "\\Test.Tab", 0, "", 0,
                                         os::KEY_ALL_ACCESS, &key, nullptr);
    machine().registry().RegSetValueExA(key, "LoadBehavior", 0, os::REG_DWORD,
                                        std::string("\x03\0\0\0", 4));
    machine().registry().RegCloseKey(key);
    machine().classes().Register("{Note}", "Test.Note",
                                 [](os::Machine&) { return std::make_shared<NotePageClass>(); });
    host_.PropertyPages("Test.Note", "Test.Note");
    host_.Start();
    console_ = std::make_unique<HostConsole>(host_, fds_[0], out_);
  }
  ~HostConsoleTest() override {
    console_.reset();
    host_.Quit();
    std::fclose(out_);
    std::free(buffer_);
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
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
    std::fflush(out_);
    std::vector<std::string> lines;
    std::string text(buffer_, size_);
    text = text.substr(seen_);
    seen_ = size_;
    for (size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1))
      lines.push_back(text.substr(0, end));
    return lines;
  }

  int fds_[2] = {-1, -1};
  char* buffer_ = nullptr;
  size_t size_ = 0;
  size_t seen_ = 0;
  std::FILE* out_ = nullptr;
  std::shared_ptr<TabAddin> addin_ = std::make_shared<TabAddin>();
  Host host_{machine()};
  std::unique_ptr<HostConsole> console_;
};

TEST_F(HostConsoleTest, TheCommandsDriveTheHostsWindowsTabAndInbox) {
  const std::string inbox = s.inbox.FolderPath();
  const std::string calendar = s.calendar.FolderPath();
  Type("explorers\n");
  EXPECT_THAT(Printed(), ElementsAre("* 1 Inbox - Outlook  " + inbox));
  Type("open " + calendar + "\nexplorers\n");
  EXPECT_THAT(Printed(), ElementsAre("opened " + calendar, "  1 Inbox - Outlook  " + inbox,
                                     "* 2 Calendar - Outlook  " + calendar));
  Type("activate 1\nshow " + s.tasks.FolderPath() + "\nexplorers\nactivate 3\nshow \\\\None\n");
  EXPECT_THAT(Printed(), ElementsAre("activated 1", "showing " + s.tasks.FolderPath(),
                                     "* 1 Tasks - Outlook  " + s.tasks.FolderPath(),
                                     "  2 Calendar - Outlook  " + calendar, "no explorer 3",
                                     "no folder \\\\None"));
  Type("close 2\nribbon\n");
  EXPECT_THAT(Printed(), ElementsAre("closed 2", "tab Tab", "  group Group", "    on: Go",
                                     "    off: Stop (off)"));
  Type("click on\nclick off\nclick nothing\n");
  EXPECT_THAT(Printed(),
              ElementsAre("clicked on", "no enabled control off", "no enabled control nothing"));
  EXPECT_THAT(addin_->clicked, ElementsAre("on"));

  w.NewItem(s.tasks).Set("Subject", "Call the bank").Save();
  Type("inspect Call the bank\ninspect Nothing\n");
  EXPECT_THAT(Printed(), ElementsAre("inspecting Call the bank",
                                     "no item Nothing in " + s.tasks.FolderPath()));
  EXPECT_TRUE(OutlookUi::Of(machine()).inspector_item != nullptr);
  Type("uninspect\n");
  EXPECT_TRUE(OutlookUi::Of(machine()).inspector_item == nullptr);
  Printed();

  int mails = 0;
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

  Type("menu\nbogus\n");
  const std::vector<std::string> printed = Printed();
  ASSERT_FALSE(printed.empty());
  EXPECT_THAT(printed.front(), HasSubstr("&File"));
  EXPECT_THAT(printed.back(), HasSubstr("commands: help, explorers, open <folder path>"));

  // The end of the input is not the person closing the host.
  ::close(fds_[1]);
  fds_[1] = -1;
  Advance(20);
  EXPECT_FALSE(console_->QuitAsked());
  console_->Execute("quit");
  EXPECT_TRUE(console_->QuitAsked());
}

TEST_F(HostConsoleTest, ThePropertySheetsShowTheirPageAndTakeClicks) {
  Type("sheet\nproperties\n");
  EXPECT_THAT(Printed(), ElementsAre("no sheet open", "[Inbox Properties]", "  cmdOK: OK",
                                     "  cmdCancel: Cancel", "  cmdApply: Apply (disabled)",
                                     "  ctlNote.lblNote: a note", "  ctlNote.lstRows:",
                                     "    0   one", "    1   two", "  ctlNote.cmdGo: Go"));
  Type("sheet ctlNote.lstRows 1\n");
  EXPECT_THAT(Printed(), Contains("    1 * two"));
  Type("sheet ctlNote.cmdGo\nsheet ctlNote.lstRows 5\nsheet cmdApply\nsheet nothing\n");
  const auto printed = Printed();
  EXPECT_THAT(printed, Contains("  ctlNote.lblNote: went 1"));
  EXPECT_THAT(printed, Contains("no row 5 in ctlNote.lstRows"));
  EXPECT_THAT(printed, Contains("no enabled control cmdApply"));
  EXPECT_THAT(printed, Contains("no enabled control nothing"));
  Type("options\nsheet cmdOK\nsheet\n");
  EXPECT_THAT(Printed(), Contains("[Options]"));
  EXPECT_EQ(host_.OpenSheet(), nullptr);
}

TEST_F(HostConsoleTest, AMessageBoxTakesTheNextLineWhileTheLoopRuns) {
  os::LoopClient program(machine().loop(), "program");
  std::vector<int32_t> answers;
  auto ask = [&](int32_t buttons) {
    program.Post([&, buttons] {
      answers.push_back(machine().Service<forms::Ui>().MsgBox("Go on?", buttons, "Tovimer"));
    });
  };
  ask(forms::vbYesNo);
  // The loop runs while the box waits: this event types the answer.
  program.Post([&] { Write("maybe\nno\nexplorers\n"); });
  Advance(20);
  EXPECT_THAT(answers, ElementsAre(forms::vbNo));
  EXPECT_THAT(Printed(),
              ElementsAre("[Tovimer] Go on?", "answer Yes / No (Enter: Yes)", "answer Yes / No",
                          "* 1 Inbox - Outlook  " + s.inbox.FolderPath()));

  // Enter takes the default button.
  ask(forms::vbYesNo | 0x100);
  program.Post([&] { Write("\n"); });
  Advance(20);
  EXPECT_THAT(answers, ElementsAre(forms::vbNo, forms::vbNo));
  Printed();

  // With the input ended a box takes its default too.
  ::close(fds_[1]);
  fds_[1] = -1;
  ask(forms::vbOKCancel);
  Advance(20);
  EXPECT_THAT(answers, ElementsAre(forms::vbNo, forms::vbNo, forms::vbOK));
  EXPECT_THAT(Printed(), Not(ElementsAre()));
}

}  // namespace
}  // namespace tov::ol
