#include "platform/ol/Host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookUi.h"
#include "platform/ol/OutlookWorld_testing.h"

namespace tov::ol {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ExplorersTest : public testing::WorldTest {
 protected:
  // Each explorer event as "<caption>: <event>".
  class Recorder : public ExplorerEvents, public ExplorersEvents, public ApplicationEvents {
   public:
    explicit Recorder(std::vector<std::string>& lines, Explorer e = {})
        : lines_(lines), e_(std::move(e)) {}
    void Activate() override { lines_.push_back(e_.Caption() + ": Activate"); }
    void Deactivate() override { lines_.push_back(e_.Caption() + ": Deactivate"); }
    void FolderSwitch() override { lines_.push_back(e_.Caption() + ": FolderSwitch"); }
    void Close() override {
      lines_.push_back(e_.Caption() + ": Close, " +
                       std::to_string(OutlookUi::Of(*machine).explorers.size()) + " left");
    }
    void NewExplorer(const Explorer& e) override { lines_.push_back("new " + e.Caption()); }
    void NewMail() override { lines_.push_back("mail"); }
    os::Machine* machine = nullptr;

   private:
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
  w.User().CloseExplorer(calendar);
  EXPECT_TRUE(app.ActiveExplorer().IsNothing());
  EXPECT_EQ(app.Explorers().Count(), 0);
}

TEST_F(ExplorersTest, InspectorsAreCountedAndTheCountCanFail) {
  const Application app = Application::Open(machine());
  EXPECT_EQ(app.Inspectors().Count(), 0);
  w.User().OpenInspector(s.inbox);
  EXPECT_EQ(app.Inspectors().Count(), 1);
  OutlookUi::Of(machine()).inspectors_count_fails = true;
  EXPECT_EQ(os::testing::ErrorOf([&] { app.Inspectors().Count(); }), hr::kCallFailed);
}

// An add-in that notes each call of the host.
class NotingAddin : public IDTExtensibility2 {
 public:
  explicit NotingAddin(std::vector<std::string>& calls) : calls_(calls) {}
  ~NotingAddin() override { calls_.push_back("released"); }
  void OnConnection(const Application& app, int32_t mode, const AddinInstance& addin,
                    const Variant&) override {
    calls_.push_back("OnConnection(" + std::to_string(mode) + "," + addin.ProgId + ", " +
                     std::to_string(app.Explorers().Count()) + " explorers)");
  }
  void OnDisconnection(int32_t, const Variant&) override { calls_.push_back("OnDisconnection"); }
  void OnAddInsUpdate(const Variant&) override { calls_.push_back("OnAddInsUpdate"); }
  void OnStartupComplete(const Variant&) override { calls_.push_back("OnStartupComplete"); }
  void OnBeginShutdown(const Variant&) override {
    calls_.push_back("OnBeginShutdown, " +
                     std::to_string(OutlookUi::Of(*machine).explorers.size()) + " explorers");
  }
  os::Machine* machine = nullptr;

 private:
  std::vector<std::string>& calls_;
};

TEST_F(ExplorersTest, TheHostLoadsTheAddinsOfLoadBehaviourThreeAndClosesThem) {
  std::vector<std::string> calls;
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
  EXPECT_THAT(host.Addins(), ElementsAre("Test.Loaded"));
  EXPECT_EQ(host.application().ActiveExplorer().Caption(), "Inbox - Outlook");
  host.Quit();
  EXPECT_THAT(calls, ElementsAre("OnConnection(1,Test.Loaded, 1 explorers)", "OnStartupComplete",
                                 "OnBeginShutdown, 0 explorers", "OnDisconnection", "released"));

  calls.clear();
  host.Start(false);
  EXPECT_THAT(calls, ElementsAre("OnConnection(1,Test.Loaded, 0 explorers)", "OnStartupComplete"));
  host.Quit();
}

}  // namespace
}  // namespace tov::ol
