/*
 * Exercises clsFolderMonitor::GetSyncFolder, which turns a folder path sent by another computer
 * into a local folder or raises an error. A subclass of the monitor answers the folder lookups and
 * the synced-with check from plain fields and records which lookups ran, so each test can assert
 * the route taken as well as the result. The fixture installs that monitor in the globals and
 * plays the sender as PC2 with ID L001. A test fills the fields, scripts a click for each message
 * box it expects, calls Get, and then compares error number, recorded calls, shown messages and
 * log lines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/Foundation_testing.h"
#include "platform/core/Error.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/OutlookWorld_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The lookups the folder registry will answer: by ID from `by_id`, by
// names and by making the path from the two folders set for them.
class LookupMonitor : public clsFolderMonitor {
 public:
  using clsFolderMonitor::clsFolderMonitor;

  // Records the kind of lookup before answering, so a failed lookup is listed too. `create` is
  // tested first, so a call with both flags set counts as "make path". For an ID lookup the key is
  // whatever follows "#*": a path ending in "Projects0#*L001_F000007" is looked up as
  // "L001_F000007".
  ol::mapi::Folder GetFldFromFldPath(const std::string& path, bool create, bool names,
                                     bool) override {
    calls.push_back(create ? "make path" : names ? "by names" : "by ID");
    if (create) return made;
    if (names) return by_names;
    const size_t at = path.find("#*");
    const auto it = by_id.find(at == std::string::npos ? "" : path.substr(at + 2));
    return it == by_id.end() ? ol::mapi::Folder() : it->second;
  }
  // Cuts the path at "#*", takes the part after the last "#$" and strips its trailing digits:
  // "Personal Folders0#$Inbox0#$Projects0#*L001_F000007" gives "Projects0" and then "Projects".
  // All trailing digits go, so a test folder's own name must not end in one.
  std::string GetFldnameFromFldpath(const std::string& path) override {
    const std::string bare = path.substr(0, path.find("#*"));
    std::string last =
        bare.substr(bare.rfind("#$") == std::string::npos ? 0 : bare.rfind("#$") + 2);
    while (!last.empty() && isdigit(static_cast<unsigned char>(last.back()))) last.pop_back();
    return last;
  }
  // Tests must insert the key in exactly this form, entry ID, "|" and computer name, or the folder
  // counts as not synced.
  bool IsSyncedWithComp(const ol::mapi::Folder& f, const clsComputer& c) override {
    return synced.count(f.EntryID() + "|" + c.Name()) != 0;
  }
  // Only records the request; no folder is changed. The text carries the ID and the read-only flag
  // so that a test can check both.
  void SyncFldInitSameAsOther(const ol::mapi::Folder& f, clsComputer& c, const std::string& id,
                              bool ro) override {
    calls.push_back("synced " + f.Name() + " with " + c.Name() + " as " + id +
                    (ro ? " RO" : " rw"));
  }

  // Keyed by the bare folder ID, without the "#*" marker.
  std::map<std::string, ol::mapi::Folder> by_id;
  ol::mapi::Folder by_names, made;
  std::set<std::string> synced;
  std::vector<std::string> calls;
};

// Sends windows through SrvGlobals' own ShowToviWindow by a qualified call, whatever
// TestSrvGlobals does with them. That way message windows reach the scripted UI, where Messages()
// reads them back.
class SyncFolderGlobals : public testing::TestSrvGlobals {
 public:
  using TestSrvGlobals::TestSrvGlobals;
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override {
    SrvGlobals::ShowToviWindow(form, wait, on_top);
  }
};

class GetSyncFolderTest : public ::testing::Test {
 protected:
  // The monitor is held both here and by the globals, so code that goes through gofldmon meets the
  // same scripted lookups as the tests.
  GetSyncFolderTest() {
    g_.InitSharedGlobals(false, "");
    monitor_ = std::make_shared<LookupMonitor>(g_);
    g_.gofldmon = monitor_;
    pc2_.ID("L001");
    pc2_.Name("PC2");
    projects_ = s_.projects;
  }
  // The globals' reference is dropped first, so that the monitor is destroyed with monitor_ while
  // g_, which it was built on, still exists.
  ~GetSyncFolderTest() override { g_.gofldmon.reset(); }

  // The error number the call raised; 0 with the folder's name in `name`.
  int32_t Get(const std::string& path, bool sync, std::string* name = nullptr) {
    try {
      const ol::mapi::Folder f = monitor_->GetSyncFolder(path, sync, pc2_);
      if (name) *name = f.IsNothing() ? "<nothing>" : f.Name();
      return 0;
    } catch (const Error& e) {
      // Set only on failure: a later successful call leaves the previous text standing.
      last_error_ = e.Description();
      return e.Number();
    }
  }
  // Returns every message shown since the test began, so tests compare the size before and after a
  // call or pick one by index.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& shown : user_.ShownNamed("frmMessage"))
      out.push_back(shown.Text("lblMessage"));
    return out;
  }
  // Matches accumulate over the whole test as well; an expected count covers all earlier calls in
  // it.
  std::vector<std::string> LogWith(const std::string& part) {
    std::vector<std::string> out;
    for (auto& line : testing::ReadLines(pc_, g_.logFolder + "\\PC1_Tovimer.log", true))
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  // Call this before the code that shows the message, since it scripts the click that closes the
  // window.
  void ExpectMessage() { user_.On("frmMessage").Click("cmdOk"); }

  // The order of these members matters: the LAN needs the temporary directory, the machine needs
  // the LAN, and the Outlook world, UI and globals need the machine. Members are constructed in
  // the order of declaration.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& pc_ = lan_.AddMachine({.name = "PC1"});
  ol::testing::OutlookWorld w_{pc_};
  ol::testing::Standard s_ = w_.StandardProfile();
  forms::testing::ScriptedUi user_{pc_};
  SyncFolderGlobals g_{pc_, std::make_shared<testing::FakeServices>()};
  std::shared_ptr<LookupMonitor> monitor_;
  clsComputer pc2_{g_};
  ol::mapi::Folder projects_;
  std::string last_error_;
};

// Folder levels are separated by "#$", each name ending in a digit, and "#*" introduces the folder
// ID.
constexpr const char* kPath = "Personal Folders0#$Inbox0#$Projects0#*L001_F000007";

// Covers a path with no ID marker, one with "--" as its ID and one with nothing after the marker.
// Each raises 900 before any lookup, which is why the recorded calls stay empty. Only ordinary
// messages (sync false) also show a message box.
TEST_F(GetSyncFolderTest, AnInvalidFolderIDIsRefusedAndToldOnlyForOrdinaryMessages) {
  struct Case {
    const char* path;
    bool sync;
  };
  const Case cases[] = {
      {"Personal Folders0#$Inbox0#$Projects0", false},
      {"Personal Folders0#$Inbox0#$Projects0#*--", false},
      {"Personal Folders0#$Inbox0#$Projects0#*", false},
      {"Personal Folders0#$Inbox0#$Projects0", true},
      {"Personal Folders0#$Inbox0#$Projects0#*--", true},
  };
  for (const Case& c : cases) {
    const size_t before = Messages().size();
    if (!c.sync) ExpectMessage();
    EXPECT_EQ(Get(c.path, c.sync), 900) << c.path;
    EXPECT_THAT(last_error_, HasSubstr("folderID from comp PC2: ")) << c.path;
    EXPECT_THAT(last_error_, HasSubstr("is invalid. File not processed")) << c.path;
    EXPECT_EQ(Messages().size(), before + (c.sync ? 0 : 1)) << c.path;
  }
  EXPECT_THAT(monitor_->calls, IsEmpty());
  EXPECT_THAT(Messages()[0], HasSubstr("importing synchronization data in folder Projects but"));
  // Five refusals leave two of these lines, as many as there are sync cases.
  EXPECT_EQ(LogWith("err# 9: sFldID").size(), 2u);
}

// A folder found by ID is accepted if the sender syncs it or has opened sync data for that very
// ID. If the ID finds nothing, only opened data permit the search by names and then the making of
// the path, and the folder so obtained is initialized for syncing with the sender. Everything else
// raises 910.
TEST_F(GetSyncFolderTest, SyncDataLandOnlyWhereTheSenderSyncsOrOpenedThem) {
  // Its name differs from Projects, so a made folder can't be mistaken for one found by names.
  const ol::mapi::Folder archive = s_.archiveCalendar;
  struct Case {
    const char* what;
    bool by_id, synced, opened, by_names, made;
    int32_t error;
    const char* folder;
    std::vector<std::string> calls;
  };
  // In "not found, not opened" the lookup by names would succeed, yet the expected calls stop at
  // "by ID": without opened data it must not be tried.
  const Case cases[] = {
      {"synced by ID", true, true, false, false, false, 0, "Projects", {"by ID"}},
      {"opened by ID", true, false, true, false, false, 0, "Projects", {"by ID"}},
      {"by ID, neither", true, false, false, false, false, 910, "", {"by ID"}},
      {"not found, not opened", false, false, false, true, false, 910, "", {"by ID"}},
      {"opened, by names",
       false,
       false,
       true,
       true,
       false,
       0,
       "Projects",
       {"by ID", "by names", "synced Projects with PC2 as L001_F000007 rw"}},
      {"opened, made",
       false,
       false,
       true,
       false,
       true,
       0,
       "Calendar",
       {"by ID", "by names", "make path", "synced Calendar with PC2 as L001_F000007 rw"}},
  };
  for (const Case& c : cases) {
    // Each row compares the complete call list, so the calls of the row before must go.
    monitor_->calls.clear();
    monitor_->by_id.clear();
    monitor_->synced.clear();
    if (c.by_id) monitor_->by_id["L001_F000007"] = projects_;
    if (c.synced) monitor_->synced.insert(projects_.EntryID() + "|PC2");
    // This is the single ID the sender has opened; it has to equal the one in the path to count.
    pc2_.SyncDataFolderID(c.opened ? "L001_F000007" : "");
    monitor_->by_names = c.by_names ? projects_ : ol::mapi::Folder();
    monitor_->made = c.made ? archive : ol::mapi::Folder();
    std::string name;
    EXPECT_EQ(Get(kPath, true, &name), c.error) << c.what;
    if (c.error == 0) {
      EXPECT_EQ(name, c.folder) << c.what;
    }
    EXPECT_EQ(monitor_->calls, c.calls) << c.what;
  }
  // Another folder's open data open nothing here.
  monitor_->by_id["L001_F000007"] = projects_;
  // The synced set is still empty from the last row, so only the opened ID could let the data in,
  // and L001_F000008 doesn't match the path's L001_F000007.
  pc2_.SyncDataFolderID("L001_F000008");
  EXPECT_EQ(Get(kPath, true), 910);
  // Three refusals: the two 910 rows of the table and the call just above.
  EXPECT_THAT(LogWith("sync data from computer PC2 for folder Projects with ID L001_F000007 "
                      "refused: the folder is not synced with that computer"),
              ::testing::SizeIs(3));
  EXPECT_THAT(Messages(), IsEmpty());
}

// For ordinary messages an unknown ID ends the search at once with 900, and the user is shown the
// same text that the error carries.
TEST_F(GetSyncFolderTest, AnOrdinaryMessageNeedsItsFolderSyncedWithTheSender) {
  ExpectMessage();
  EXPECT_EQ(Get(kPath, false), 900);
  EXPECT_EQ(last_error_,
            "Tovimer wants to import items from computer PC2 but Tovimer cannot find folder "
            "Projects with Tovimer folder ID L001_F000007.\r\n\r\nTo solve this resynchronize "
            "this folder with the resync wizard (Tovimer - synced folder - resync...) and "
            "instruct the wizard to create a new Tovimer folder ID.");
  EXPECT_EQ(Messages().back(), last_error_);
  EXPECT_THAT(monitor_->calls, ElementsAre("by ID"));  // never by names or made

  // Synced and read-only here: the importer deals with read-only.
  monitor_->by_id["L001_F000007"] = projects_;
  monitor_->synced.insert(projects_.EntryID() + "|PC2");
  std::string name;
  EXPECT_EQ(Get(kPath, false, &name), 0);
  EXPECT_EQ(name, "Projects");
}

// Only a repeat for the folder warned about last is silent. All four calls still raise 910, so
// silence never means acceptance.
TEST_F(GetSyncFolderTest, TheNotSyncedWarningIsShownOncePerFolderInARow) {
  const ol::mapi::Folder family = s_.family;
  monitor_->by_id["L001_F000007"] = projects_;
  monitor_->by_id["L001_F000008"] = family;
  const std::string family_path = "Personal Folders0#$Contacts2#$Family2#*L001_F000008";
  // Projects warns, its repeat doesn't, Family warns, and Projects warns again because Family came
  // in between.
  const std::pair<std::string, bool> sequence[] = {
      {kPath, true}, {kPath, false}, {family_path, true}, {kPath, true}};
  for (const auto& [path, warned] : sequence) {
    const size_t before = Messages().size();
    if (warned) ExpectMessage();
    EXPECT_EQ(Get(path, false), 910) << path;
    EXPECT_EQ(Messages().size(), before + (warned ? 1 : 0)) << path;
  }
  EXPECT_EQ(Messages()[0],
            "Tovimer wants to import an Outlook item from sync folder Projects on computer PC2 "
            "but sees that the folder on this computer is NOT marked for "
            "synchronization.\r\n\r\nResynchronize this folder with computer PC2 to correct "
            "this.");
  // The silent repeat isn't logged either: four calls, three lines.
  EXPECT_EQ(LogWith("is not synced anymore").size(), 3u);
}

TEST_F(GetSyncFolderTest, AFailingLookupIsLoggedAndRaisedAgain) {
  // Raises from inside the lookup, so the error has to pass through GetSyncFolder's own handling.
  struct Failing : LookupMonitor {
    using LookupMonitor::LookupMonitor;
    ol::mapi::Folder GetFldFromFldPath(const std::string&, bool, bool, bool) override {
      Raise(number, "lookup", "broken");
    }
    int32_t number = 0;
  };
  auto failing = std::make_shared<Failing>(g_);
  // Both numbers must reach the caller unchanged, but they differ in logging: 5 leaves a line and
  // 888 passes without one.
  for (int32_t n : {888, 5}) {
    failing->number = n;
    try {
      failing->GetSyncFolder(kPath, false, pc2_);
      ADD_FAILURE() << n;
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), n);
      EXPECT_EQ(e.Description(), "broken");
    }
  }
  EXPECT_THAT(LogWith("GetSyncFolder: error#"), ElementsAre(HasSubstr("error#5 broken")));
}

}  // namespace
}  // namespace tov
