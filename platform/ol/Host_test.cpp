/*
 * Checks the host and the Outlook windows around it: explorers and inspectors, the loading of
 * add-ins, command bars, and the ribbon tab an add-in supplies. Tests act through w.User() or the
 * host and compare what recording listeners and add-ins noted, mostly in one shared list so that
 * the order shows too. Explorer events are posted, so they reach a recorder once the test calls
 * Pump. The host finds add-ins through the registry and the class table, so both are filled before
 * Start.
 */
#include "platform/ol/Host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "platform/ol/CommandBars.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/Outlook.h"
#include "platform/ol/OutlookUi.h"
#include "platform/ol/OutlookWorld_testing.h"

namespace tov::ol {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class ExplorersTest : public testing::WorldTest {
 protected:
  // Each explorer event as "<caption>: <event>".
  class Recorder : public ExplorerEvents, public ExplorersEvents, public ApplicationEvents {
   public:
    // The explorer may be left empty for a recorder that hears just new windows and mail, since
    // those two handlers do not use it.
    explicit Recorder(std::vector<std::string>& lines, Explorer e = {})
        : lines_(lines), e_(std::move(e)) {}
    // The caption is read when the event is delivered, not when it was caused, so a folder
    // switched in the meantime already shows in it.
    void Activate() override { lines_.push_back(e_.Caption() + ": Activate"); }
    void Deactivate() override { lines_.push_back(e_.Caption() + ": Deactivate"); }
    void FolderSwitch() override { lines_.push_back(e_.Caption() + ": FolderSwitch"); }
    // Notes how many windows are left at the moment of the event, which shows whether the closing
    // one has gone yet.
    void Close() override {
      lines_.push_back(e_.Caption() + ": Close, " +
                       std::to_string(OutlookUi::Of(*machine).explorers.size()) + " left");
    }
    void NewExplorer(const Explorer& e) override { lines_.push_back("new " + e.Caption()); }
    void NewMail() override { lines_.push_back("mail"); }
    // Has to be set before a Close can arrive, as that handler looks up the windows through it.
    os::Machine* machine = nullptr;

   private:
    // Shared by several recorders, so one list shows the order of events across windows.
    std::vector<std::string>& lines_;
    Explorer e_;
  };
  std::vector<std::string> lines;
};

TEST_F(ExplorersTest, ExplorersOpenActivateSwitchAndCloseWithTheirEventsPosted) {
  const Application app = Application::Open(machine());
  Recorder all(lines);
  auto on_new = app.Explorers().Subscribe(all);
  auto on_mail = app.Subscribe(all);
  const Explorer inbox = w.User().OpenExplorer(s.inbox);
  const Explorer calendar = w.User().OpenExplorer(s.calendar);
  EXPECT_THAT(lines, IsEmpty());  // posted, never inside the call
  Pump();
  EXPECT_THAT(lines, ElementsAre("new Inbox - Outlook", "new Calendar - Outlook"));
  // State changes at once while events wait for the loop. Numbers start at 1, so with two windows
  // open, asking for the third raises error 9.
  EXPECT_EQ(app.Explorers().Count(), 2);
  EXPECT_TRUE(app.Explorers().Item(1) == inbox);
  EXPECT_TRUE(app.ActiveExplorer() == calendar);  // the one activated last
  EXPECT_EQ(os::testing::ErrorOf([&] { app.Explorers().Item(3); }), 9);

  lines.clear();
  Recorder r1(lines, inbox), r2(lines, calendar);
  r1.machine = r2.machine = &machine();
  auto s1 = inbox.Subscribe(r1);
  auto s2 = calendar.Subscribe(r2);
  w.User().ActivateExplorer(inbox);
  w.User().SwitchFolder(inbox, s.tasks);
  w.User().DeliverMail();
  Pump();
  // Activating one window first deactivates the other. The Inbox window is already called Tasks in
  // its Activate line, because its folder was switched before Pump delivered anything.
  EXPECT_THAT(lines, ElementsAre("Calendar - Outlook: Deactivate", "Tasks - Outlook: Activate",
                                 "Tasks - Outlook: FolderSwitch", "mail"));
  EXPECT_TRUE(app.ActiveExplorer() == inbox);

  lines.clear();
  w.User().CloseExplorer(inbox);
  Pump();
  // A closing explorer has left the collection; its handle still answers.
  EXPECT_THAT(lines, ElementsAre("Tasks - Outlook: Deactivate", "Calendar - Outlook: Activate",
                                 "Tasks - Outlook: Close, 1 left"));
  EXPECT_TRUE(app.ActiveExplorer() == calendar);
  // No Pump follows: the active window and the count are right straight after the call, without
  // their events.
  w.User().CloseExplorer(calendar);
  EXPECT_TRUE(app.ActiveExplorer().IsNothing());
  EXPECT_EQ(app.Explorers().Count(), 0);
}

TEST_F(ExplorersTest, InspectorsAreCountedAndTheCountCanFail) {
  const Application app = Application::Open(machine());
  EXPECT_EQ(app.Inspectors().Count(), 0);
  w.User().OpenInspector(s.inbox);
  EXPECT_EQ(app.Inspectors().Count(), 1);
  // From here on the count raises an error instead of giving the 1 it gave before.
  OutlookUi::Of(machine()).inspectors_count_fails = true;
  EXPECT_EQ(os::testing::ErrorOf([&] { app.Inspectors().Count(); }), hr::kCallFailed);
}

// An add-in that notes each call of the host.
class NotingAddin : public IDTExtensibility2 {
 public:
  explicit NotingAddin(std::vector<std::string>& calls) : calls_(calls) {}
  // Shows when the host lets go of the add-in: the factory keeps no reference of its own, so the
  // host's is the last.
  ~NotingAddin() override { calls_.push_back("released"); }
  void OnConnection(const Application& app, int32_t mode, const AddinInstance& addin,
                    const Variant&) override {
    // The number of explorers shows whether the window was open before the add-in was connected.
    calls_.push_back("OnConnection(" + std::to_string(mode) + "," + addin.ProgId + ", " +
                     std::to_string(app.Explorers().Count()) + " explorers)");
  }
  void OnDisconnection(int32_t, const Variant&) override { calls_.push_back("OnDisconnection"); }
  void OnAddInsUpdate(const Variant&) override { calls_.push_back("OnAddInsUpdate"); }
  void OnStartupComplete(const Variant&) override { calls_.push_back("OnStartupComplete"); }
  void OnBeginShutdown(const Variant&) override {
    // Counts the windows at this moment. The test expects 0, so the host closes its windows before
    // it announces the shutdown.
    calls_.push_back("OnBeginShutdown, " +
                     std::to_string(OutlookUi::Of(*machine).explorers.size()) + " explorers");
  }
  os::Machine* machine = nullptr;

 private:
  std::vector<std::string>& calls_;
};

TEST_F(ExplorersTest, TheHostLoadsTheAddinsOfLoadBehaviourThreeAndClosesThem) {
  std::vector<std::string> calls;
  // Both programs are in the class table, so if Test.Manual is not loaded, its registry value is
  // the reason.
  for (const char* prog_id : {"Test.Loaded", "Test.Manual"}) {
    machine().classes().Register(std::string("{") + prog_id + "}", prog_id, [&](os::Machine& m) {
      auto a = std::make_shared<NotingAddin>(calls);
      a->machine = &m;
      return a;
    });
  }
  auto set = [&](const std::string& prog_id, int32_t behaviour) {
    os::HKEY key = 0;
    machine().registry().RegCreateKeyExA(os::HKEY_CURRENT_USER,
                                         std::string(kAddinsKey) + "\\" + prog_id, 0, "", 0,
                                         os::KEY_ALL_ACCESS, &key, nullptr);
    // Four bytes, lowest first: 3 becomes 03 00 00 00. Setting just the first byte is enough for
    // the small values used here.
    std::string bytes(4, '\0');
    bytes[0] = static_cast<char>(behaviour);
    machine().registry().RegSetValueExA(key, "LoadBehavior", 0, os::REG_DWORD, bytes);
    machine().registry().RegCloseKey(key);
  };
  set("Test.Loaded", 3);
  set("Test.Manual", 2);
  set("Test.Missing", 3);  // registered with the host, not in the class table
  Host host(machine());
  host.Start();
  // Test.Manual is passed over for its value of 2, and Test.Missing because no class can be made
  // for it; it does not stop the others.
  EXPECT_THAT(host.Addins(), ElementsAre("Test.Loaded"));
  EXPECT_EQ(host.application().ActiveExplorer().Caption(), "Inbox - Outlook");
  host.Quit();
  // The full life of an add-in in order. "released" comes within Quit, while the host object
  // itself still exists.
  EXPECT_THAT(calls, ElementsAre("OnConnection(1,Test.Loaded, 1 explorers)", "OnStartupComplete",
                                 "OnBeginShutdown, 0 explorers", "OnDisconnection", "released"));

  calls.clear();
  // With false the host opens no window, so the add-in counts 0 explorers. The same host can be
  // started again after Quit, and it connects a newly made add-in.
  host.Start(false);
  EXPECT_THAT(calls, ElementsAre("OnConnection(1,Test.Loaded, 0 explorers)", "OnStartupComplete"));
  host.Quit();
}

// Notes every Click it hears, by the caption of the button it holds.
class ClickNotes : public CommandBarButtonEvents {
 public:
  explicit ClickNotes(std::vector<std::string>& lines) : lines_(lines) {}
  void Click(const CommandBarControl& ctrl, bool&) override {
    lines_.push_back("Click " + ctrl.Caption());
  }

 private:
  std::vector<std::string>& lines_;
};

// Stands in for the desktop: it keeps each command line instead of starting a program, and reports
// success. An opener is always found, so a link gets as far as Launch.
class RecordingDesktop : public os::Desktop {
 public:
  std::vector<std::vector<std::string>> launched;
  std::optional<std::string> FindOpener() override { return "/usr/bin/xdg-open"; }
  bool Launch(const std::vector<std::string>& argv) override {
    launched.push_back(argv);
    return true;
  }
};

class CommandBarsTest : public ::testing::Test {
 protected:
  // The options are built while pc_ is being initialised and read tmp_ and desktop_. Both must
  // therefore stay declared above pc_, just as w, s and host must stay below it.
  CommandBarsTest()
      : pc_([this] {
          os::MachineOptions options;
          options.name = "PC1";
          options.home = tmp_.path();
          options.desktop = desktop_;
          return options;
        }()) {}
  os::testing::TempDir tmp_;
  std::shared_ptr<RecordingDesktop> desktop_ = std::make_shared<RecordingDesktop>();
  os::Machine pc_;
  testing::OutlookWorld w{pc_};
  testing::Standard s = w.StandardProfile();
  Host host{pc_};
  std::vector<std::string> lines;
};

TEST_F(CommandBarsTest, ControlsAreAddedFoundByTagAndGoneWithTheirWindow) {
  const Explorer inbox = w.User().OpenExplorer(s.inbox);
  const CommandBars bars = CommandBarsOf(inbox);
  const CommandBar menu = bars.Item("Menu bar");
  ASSERT_EQ(menu.Controls().Count(), 7);
  EXPECT_EQ(menu.Controls().Item(6).Caption(), "&Actions");
  // Before 6: in front of Actions.
  const CommandBarControl popup = menu.Controls().Add(msoControlPopup, Variant(6), true);
  popup.Caption("Mine");
  popup.Tag("mine");
  const CommandBarControl button = popup.CommandBar().Controls().Add(msoControlButton);
  button.Tag("deep");
  EXPECT_EQ(menu.Controls().Item(7).Caption(), "&Actions");
  // Four refusals: a position beyond the 8 controls, a control type that cannot be added, the
  // inner bar of a plain button, and a bar that does not exist.
  EXPECT_EQ(os::testing::ErrorOf([&] { menu.Controls().Add(msoControlButton, Variant(10)); }),
            err::kInvalidCall);
  EXPECT_EQ(os::testing::ErrorOf([&] { menu.Controls().Add(4); }), err::kInvalidCall);
  EXPECT_EQ(os::testing::ErrorOf([&] { button.CommandBar(); }), vb::kNoSuchMember);
  EXPECT_EQ(os::testing::ErrorOf([&] { bars.Item("Standard"); }), err::kInvalidCall);
  // The bars look through every popup; a bar only at its own controls.
  EXPECT_TRUE(bars.FindControl("deep") == button);
  EXPECT_TRUE(menu.FindControl("deep").IsNothing());
  EXPECT_TRUE(menu.FindControl("mine") == popup);
  // The host's picture of the same menu counts from 0, so the popup at position 6 is children[5].
  // It carries the temporary mark given when it was added.
  const MenuNode tree = host.Menu(inbox);
  ASSERT_EQ(tree.children.size(), 8u);
  EXPECT_TRUE(tree.children[5].temporary);
  ASSERT_NE(tree.Find("deep"), nullptr);
  EXPECT_EQ(tree.Find("deep")->type, msoControlButton);

  // Another window has its own bars; a window opened as the switch says
  // has none.
  const Explorer tasks = w.User().OpenExplorer(s.tasks);
  EXPECT_TRUE(CommandBarsOf(tasks).FindControl("mine").IsNothing());
  // Affects windows opened after it is set, so just the last one lacks a menu bar.
  OutlookUi::Of(pc_).explorers_without_menu_bar = true;
  const Explorer bare = w.User().OpenExplorer(s.notes);
  EXPECT_EQ(os::testing::ErrorOf([&] { CommandBarsOf(bare).Item("Menu bar"); }), err::kInvalidCall);

  w.User().CloseExplorer(inbox);
  // Handles to a button, a popup, a bar and the set of bars all raise the same error once their
  // window is closed. Each call is wrapped in a function so that ErrorOf can run it and catch the
  // error.
  for (const auto& member : std::vector<std::function<void()>>{
           [&] { button.Caption(); }, [&] { button.Enabled(false); }, [&] { popup.CommandBar(); },
           [&] { menu.Controls(); }, [&] { bars.FindControl("x"); }})
    EXPECT_EQ(os::testing::ErrorOf(member), err::kObjectRequired);
}

TEST_F(CommandBarsTest, AClickReachesEveryLiveButtonOfItsTagAndALinkOpensItsAddress) {
  const Explorer one = w.User().OpenExplorer(s.inbox);
  const Explorer two = w.User().OpenExplorer(s.tasks);
  // Adds a temporary button to the menu bar of the given window, with an empty Variant in place of
  // a position.
  auto add = [&](const Explorer& e, const std::string& caption, const std::string& tag) {
    const CommandBarControl c =
        CommandBarsOf(e).Item("Menu bar").Controls().Add(msoControlButton, Variant(), true);
    c.Caption(caption);
    c.Tag(tag);
    return c;
  };
  const CommandBarControl b1 = add(one, "one", "cmd");
  const CommandBarControl b2 = add(two, "two", "cmd");
  add(two, "other", "other");
  const CommandBarControl link = add(two, "link", "web");
  link.HyperlinkType(msoHyperlinkOpen);
  // For a control of this type the tooltip holds the address that a click opens.
  link.TooltipText("https://www.tovimer.example/faq");
  ClickNotes n1(lines), n2(lines);
  // Declared after the two listeners and so destroyed before them; neither connection outlives the
  // object it points to.
  WithEvents<CommandBarControl> h1, h2;
  h1.Set(b1, n1);
  h2.Set(b2, n2);

  // The click is made in window two, yet the button in window one hears it as well, because the
  // event goes out by tag.
  EXPECT_TRUE(host.Click("cmd", two));
  EXPECT_THAT(lines, ElementsAre("Click one", "Click two"));
  lines.clear();
  EXPECT_TRUE(host.Click("other", two));
  EXPECT_TRUE(host.Click("web", two));
  // Nobody listens to these two buttons. Click still returns true, because an enabled button was
  // found in the window.
  EXPECT_THAT(lines, IsEmpty());
  ASSERT_EQ(desktop_->launched.size(), 1u);
  EXPECT_EQ(desktop_->launched[0].back(), "https://www.tovimer.example/faq");

  // The button with this tag in window one is still enabled, but what counts is the one in the
  // window that was clicked.
  b2.Enabled(false);
  EXPECT_FALSE(host.Click("cmd", two));  // greyed out
  EXPECT_FALSE(host.Click("missing", two));
  w.User().CloseExplorer(two);
  EXPECT_TRUE(host.Click("cmd", one));
  // The button of the closed window no longer hears the click, although its listener is still
  // connected.
  EXPECT_THAT(lines, ElementsAre("Click one"));
  // With the listener gone the click still succeeds, but nothing is noted.
  h1.Reset();
  lines.clear();
  EXPECT_TRUE(host.Click("cmd", one));
  EXPECT_THAT(lines, IsEmpty());
}

// An add-in with a tab whose callbacks answer from its fields.
class RibbonAddin : public IDTExtensibility2, public IRibbonExtensibility {
 public:
  void OnConnection(const Application&, int32_t, const AddinInstance&, const Variant&) override {}
  void OnDisconnection(int32_t, const Variant&) override {}
  void OnAddInsUpdate(const Variant&) override {}
  void OnStartupComplete(const Variant&) override {}
  void OnBeginShutdown(const Variant&) override {}
  std::string GetCustomUI(const std::string& ribbon_id) override {
    // Each request is noted, so a test can tell how often the tab was asked for and under which
    // id.
    asked.push_back(ribbon_id);
    return text;
  }
  Variant Invoke(const std::string& name, const Variant& argument) override {
    calls.push_back(name);
    // Handled before the cast below, since the argument here is the ribbon itself and not a
    // control. It is kept so that a test can invalidate the tab later.
    if (name == "loaded") {
      ui = std::dynamic_pointer_cast<IRibbonUI>(argument.ToObject());
      return Variant();
    }
    const auto control = std::dynamic_pointer_cast<IRibbonControl>(argument.ToObject());
    if (name == "label") {
      if (fail) Raise(5, "RibbonAddin");
      // Joins the id and the generation, such as "b1 1". Once a test raises generation, the label
      // shows whether this control was asked again.
      return Variant(control->Id + " " + std::to_string(generation));
    }
    if (name == "enabled") return Variant(enabled);
    if (name == "click") {
      clicked.push_back(control->Id + "/" + control->Tag);
      return Variant();
    }
    // Other names raise this error, which the host logs as a callback that was not found.
    Raise(vb::kNoSuchMember, "RibbonAddin");
  }
  std::string text;
  std::vector<std::string> asked, calls, clicked;
  std::shared_ptr<IRibbonUI> ui;
  int generation = 1;
  bool enabled = true;
  bool fail = false;
};

class RibbonTest : public testing::WorldTest {
 protected:
  // Registers an add-in with the given tab text and starts the host. The text is set first,
  // because Start is when the host asks for it. The factory holds its own reference, so the add-in
  // returned is the one the host calls.
  std::shared_ptr<RibbonAddin> Load(const std::string& text) {
    auto addin = std::make_shared<RibbonAddin>();
    addin->text = text;
    machine().classes().Register("{Ribbon}", "Test.Ribbon", [addin](os::Machine&) {
      return std::static_pointer_cast<IDTExtensibility2>(addin);
    });
    os::HKEY key = 0;
    machine().registry().RegCreateKeyExA(os::HKEY_CURRENT_USER,
                                         std::string(kAddinsKey) + "\\Test.Ribbon", 0, "", 0,
                                         os::KEY_ALL_ACCESS, &key, nullptr);
    machine().registry().RegSetValueExA(key, "LoadBehavior", 0, os::REG_DWORD,
                                        std::string("\x03\0\0\0", 4));
    machine().registry().RegCloseKey(key);
    host.Start();
    return addin;
  }
  // Returns a copy, so a size or line taken from it does not change as the host logs more.
  std::vector<std::string> HostLog() const { return Outlook::Of(machine_).log(); }
  Host host{machine()};
};

// Mixes fixed and asked values: the labels of the tab and of b1 come from callbacks, b2 has a
// fixed label and names a callback the add-in does not know, and the group label contains entities
// that have to be decoded.
constexpr const char* kTab =
    "<?xml version='1.0'?>\r\n"
    "<customUI xmlns='http://schemas.microsoft.com/office/2006/01/customui' onLoad='loaded'>\r\n"
    "<ribbon><tabs><tab id='t' getLabel='label'>\r\n"
    "<group id='g' label='Group &amp; &apos;more&apos;'>\r\n"
    "<button id='b1' getLabel='label' getEnabled='enabled' imageMso='Img' size='large' "
    "onAction='click' tag='x'/>\r\n"
    "<separator id='s1'/>\r\n"
    "<button id='b2' label=\"Fixed\" getEnabled='missing' onAction='click'/>\r\n"
    "</group>\r\n"
    "</tab></tabs></ribbon></customUI>";

TEST_F(RibbonTest, TheTabIsAskedOnceAndItsCallbacksAnswerUntilTheNextInvalidate) {
  const auto addin = Load(kTab);
  EXPECT_THAT(addin->asked, ElementsAre("Microsoft.Outlook.Explorer"));
  ASSERT_NE(host.Ribbon(), nullptr);
  ASSERT_TRUE(addin->ui != nullptr);
  // This reference is used across several invalidations but not after Quit, when the host has no
  // tab any more.
  const RibbonView& tab = *host.Ribbon();
  EXPECT_EQ(tab.tab_label, "t 1");
  ASSERT_EQ(tab.groups.size(), 1u);
  EXPECT_EQ(tab.groups[0].label, "Group & 'more'");
  const RibbonControlView* b1 = tab.Find("b1");
  ASSERT_NE(b1, nullptr);
  EXPECT_EQ(b1->label, "b1 1");
  EXPECT_EQ(b1->image, "Img");
  EXPECT_EQ(b1->size, "large");
  EXPECT_EQ(tab.Find("b2")->label, "Fixed");
  // No size is given for b2, so it falls back to normal.
  EXPECT_EQ(tab.Find("b2")->size, "normal");
  // An unknown callback is reported by the host; the control keeps its state.
  EXPECT_THAT(HostLog(), Contains("Custom UI runtime error in Test.Ribbon: the callback "
                                  "'missing' was not found"));
  EXPECT_TRUE(tab.Find("b2")->enabled);

  // What the flags hold between the calls is not seen.
  addin->generation = 2;
  addin->enabled = false;
  EXPECT_EQ(tab.Find("b1")->label, "b1 1");
  // Asks again for b1 alone: its label moves to generation 2 and it turns disabled, while the
  // tab's label stays at "t 1".
  addin->ui->InvalidateControl("b1");
  EXPECT_EQ(tab.Find("b1")->label, "b1 2");
  EXPECT_FALSE(tab.Find("b1")->enabled);
  EXPECT_EQ(tab.tab_label, "t 1");
  EXPECT_FALSE(host.Click("b1"));  // disabled
  addin->generation = 3;
  // Asks for everything again, so the tab's label jumps from "t 1" to "t 3" without ever having
  // shown 2.
  addin->ui->Invalidate();
  EXPECT_EQ(tab.tab_label, "t 3");
  // A failing callback is logged and the label stays.
  addin->fail = true;
  addin->ui->Invalidate();
  EXPECT_EQ(tab.tab_label, "t 3");
  EXPECT_THAT(HostLog(), Contains(HasSubstr("the callback 'label' failed: error# 5")));

  EXPECT_TRUE(host.Click("b2"));
  // A separator has an id but cannot be clicked. The click on b2 is noted as "b2/" because that
  // button has no tag.
  EXPECT_FALSE(host.Click("s1"));
  EXPECT_THAT(addin->clicked, ElementsAre("b2/"));
  host.Quit();
  // The add-in may hold on to the ribbon after the host has quit, so a late call through it has to
  // be harmless.
  addin->ui->Invalidate();  // the host has gone: nothing is asked
  EXPECT_EQ(host.Ribbon(), nullptr);
}

TEST_F(RibbonTest, NoTabBefore2010OrFromATextThatDoesNotParse) {
  struct Case {
    const char* version;
    std::string text;
    // Part of the expected log line, or null where the host should log nothing.
    const char* logged;
  };
  const std::string tab = kTab;
  // The broken texts are cut from the good one. Dropping 11 characters removes the closing
  // customUI tag; the 11 characters of "Group &amp;" become "Group &" and leave a bare ampersand;
  // renaming the separator gives two elements the id b1.
  for (const Case& c : {
           Case{"12.0.0.0", tab, nullptr},
           Case{"16.0.0.0", "", nullptr},
           Case{"16.0.0.0", tab.substr(0, tab.size() - 11), "not well-formed XML"},
           Case{"16.0.0.0", "<customUI xmlns='x'><ribbon/></customUI>", "host's namespace"},
           Case{"16.0.0.0", std::string(tab).replace(tab.find("Group &amp;"), 11, "Group &"),
                "not well-formed XML"},
           Case{"16.0.0.0", std::string(tab).replace(tab.find("'s1'"), 4, "'b1'"), "used twice"},
       }) {
    SCOPED_TRACE(c.text);
    // Ends the start of the round before. In the first round nothing has been started yet, and the
    // call is made all the same.
    host.Quit();
    w.SetVersion(c.version);
    // The log keeps growing over the rounds, so each one is judged by what it adds.
    const size_t before = HostLog().size();
    const auto addin = Load(c.text);
    EXPECT_EQ(host.Ribbon(), nullptr);
    // Under the older version the add-in is not even asked for its tab; otherwise it is asked
    // once, whether the text is good or not.
    EXPECT_EQ(addin->asked.size(), std::string(c.version) == "12.0.0.0" ? 0u : 1u);
    const std::vector<std::string> log = HostLog();
    if (c.logged) {
      ASSERT_EQ(log.size(), before + 1);
      EXPECT_THAT(log.back(), HasSubstr(c.logged));
    } else {
      EXPECT_EQ(log.size(), before);
    }
    // A refused text is refused as a whole: not even the onLoad callback runs.
    EXPECT_THAT(addin->calls, IsEmpty());
  }
}

}  // namespace
}  // namespace tov::ol
