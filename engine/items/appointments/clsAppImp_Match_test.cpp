/*
 * Drives the importer's matching rules end to end. A test puts items into a simulated Outlook
 * calendar, adds metadata rows where needed, writes a message as a partner would send it and
 * imports it. The outcome is read from the returned error number, the folder's items, the metadata
 * table, the log and the message windows shown. Most tests loop over cases and call Reset between
 * them, which empties the calendar and the table but not the log or the shown windows. The last
 * two tests go through the dispatcher and through the end of sharing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/Control_testing.h"
#include "engine/control/OutlookConnection.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppImp.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemFolderMonitor_testing.h"
#include "engine/protocol/clsAppMD.h"
#include "engine/protocol/clsMetaData.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Error.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Props.h"
#include "platform/os/Database.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// The fixture gives the standard calendar this ID, and the monitor below finds a folder by the ID
// at the end of its path. The ID and the path therefore have to change together, or imports end up
// without a folder.
constexpr const char* kCalID = "A001_F000003";
constexpr const char* kMatchCalPath = "Personal Folders0#$Calendar1#*A001_F000003";
constexpr const char* kMatchTaskPath = "Personal Folders0#$Tasks3#*A001_F000005";
// The logical ID of "Team" in Room 1, 10:00 to 11:00 in Berlin on 5 March.
constexpr const char* kTeamLid = "3/5/2024 9:00:00 AM#$3/5/2024 10:00:00 AM#$Room 1#$Team";

// The item monitor with folders by the ID in their path, every folder
// synced with every partner, and deletions as the engine makes them: a
// failed one is only logged.
class MatchMonitor : public testing::ItemFolderMonitor {
 public:
  using ItemFolderMonitor::ItemFolderMonitor;
  // Takes the ID from behind "#*", so "Personal Folders0#$Calendar1#*A001_F000003" leads to the
  // folder A001_F000003. A path without the mark gives an empty folder. Requests to create are
  // only recorded, which lets a test show that none was made.
  ol::mapi::Folder GetFldFromFldPath(const std::string& path, bool create, bool, bool) override {
    if (create) creating.push_back(path);
    const size_t at = path.find("#*");
    return at == std::string::npos ? ol::mapi::Folder() : GetFldByID(path.substr(at + 2));
  }
  bool IsSyncedWithComp(const ol::mapi::Folder&, const clsComputer&) override { return true; }
  bool IsFldReadOnly(const ol::mapi::Folder&) override { return false; }
  // For the calendar this gives the same text as kMatchCalPath, and the test of the APPASK message
  // relies on that.
  std::string CreateFolderPathAndType(const ol::mapi::Folder& f, bool) override {
    return "Personal Folders0#$" + f.Name() + "1#*" + GetFldID(f);
  }
  // The entry is made before the delete is tried, so the list counts attempts, including failed
  // ones. The error is swallowed, as a failed delete must look to the importer like one that did
  // nothing.
  void DeleteItem(const ol::mapi::Message& item, bool permanent) override {
    deleted.push_back(item.Subject() + (permanent ? " for good" : " to Deleted Items"));
    // The mark set before the delete is "1" for a permanent one and "2" for a move to Deleted
    // Items.
    SetNamedProp(item, "DelByTovi", Variant(permanent ? "1" : "2"), 0);
    try {
      item.Delete();
      if (permanent) item.Delete();
    } catch (const Error&) {
    }
  }
  std::vector<std::string> deleted;
  std::vector<std::string> creating;
};

// The real helpers, with the not-found rule of the change detection and a
// logical-ID text that can fail.
class MatchMembers : public AppImportMembers {
 public:
  MatchMembers(SrvGlobals& g, clsAppProcessor& proc) : AppImportMembers(g, &proc) {}
  // may_delete stands for the verdict of the change detection. With true an update for a missing
  // item goes on to the search on the logical ID; with false it ends with number 890.
  void HandleItemNotFound(const ol::mapi::Folder&, const std::string&, const std::string&,
                          bool& pbDelFiles, const std::string&) override {
    pbDelFiles = may_delete;
  }
  std::string GetAppLogicalIDString(const std::string& a, const std::string& b,
                                    const std::string& c, const std::string& d) override {
    // Raising here makes the duplicate question fail before its window is built, since the
    // importer needs this text for the message.
    if (fail_text) Raise(5, "test", "no text");
    return AppImportMembers::GetAppLogicalIDString(a, b, c, d);
  }
  bool may_delete = true;
  bool fail_text = false;
};

class MatchGlobals : public testing::TestSrvGlobals {
 public:
  using TestSrvGlobals::TestSrvGlobals;
  // The qualified call goes straight to SrvGlobals and passes over TestSrvGlobals, so that the
  // message form really opens and the clicks scripted in user_ can answer it.
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override {
    SrvGlobals::ShowToviWindow(form, wait, on_top);
  }
};

// The parts of a message header that the cases vary. The defaults describe the plain appointment
// "Team", so a case names just the fields in which it differs, for example {.status = 2}.
struct Head {
  std::string lid = kTeamLid;
  int32_t status = 0;
  std::string org;
  std::string contact = "-";
  bool no_match = false;
  bool task = false;
};

// PC1 (A001) in Berlin on the LAN, partner PC2 (B002) and PC3 (C003), the
// metadata database on the server share, the real processor's helpers.
class AppMatchTest : public ::testing::Test {
 protected:
  // Builds the state the tests start from: connect mode 0 without local mode, in which the
  // calendar metadata is used. Tests that want the importer to decide without it set another mode
  // first.
  AppMatchTest() {
    EXPECT_TRUE(g_.Init("16.0.0.0", false));
    g_.outlookYear = 2013;
    g_.compIDthis = "A001";
    g_.geConnectMode = 0;
    g_.gbMonCal = g_.gbMonTasks = true;
    (*fakes_->folder_ids)[s_.calendar.EntryID()] = kCalID;
    (*fakes_->folder_ids)[s_.tasks.EntryID()] = "A001_F000005";
    monitor_ = std::make_shared<MatchMonitor>(*fakes_, g_);
    g_.gofldmon = monitor_;
    g_.goManager = fakes_->NewManager(g_);
    g_.goProtProc = fakes_->NewProtocolProc(g_);
    g_.goOutl = std::make_shared<OutlookApplicationObject>(ol::Application::Open(pc_));
    g_.goRDOSession = w_.Session();
    g_.goCalendarFld = s_.calendar;
    g_.goTasksFld = s_.tasks;
    g_.settings.SyncAppReminders = g_.settings.SyncTaskReminders = true;
    // With the prefixes switched off, subjects in the calendar can be compared with the plain
    // texts of the messages.
    g_.settings.PrefixAppNew = g_.settings.PrefixAppUpd = false;
    g_.settings.PrefixTaskNew = g_.settings.PrefixTaskUpd = false;
    g_.settings.UseTovimerCats = false;
    // A partner needs its folder on disk as well as the path in its settings, because C:\Out on
    // PC1 is the directory PC1/C/Out under the temporary one.
    auto partner = [&](clsComputer& comp, const char* id, const std::string& name) {
      comp.ID(id);
      comp.Name(name);
      comp.SavePathP2P("C:\\Out\\" + name);
      comp.SavePathLAN("C:\\Out\\" + name);
      fs::create_directories(tmp_.path() / "PC1/C/Out" / name);
    };
    partner(*pc2_, "B002", "PC2");
    partner(*pc3_, "C003", "PC3");
    g_.gaComputers = {pc2_, pc3_};
    fs::create_directories(tmp_.path() / "server");
    fs::create_directories(tmp_.path() / "PC1/C/In");
    // The share leads to the directory in which the database template is created below, so the
    // metadata is reached through the server path as it would be from a computer on the LAN.
    lan_.AddHost("SERVER").Share("ToviServer", tmp_.path() / "server");
    g_.goComputers = std::make_shared<clsComputers>(g_);
    g_.goComputers->CSsrvPath("\\\\SERVER\\ToviServer");
    pc_.Service<os::db::Options>().busy_timeout_ms = 0;
    os::db::CreateTemplate(tmp_.path() / "server" / os::db::kFileName);
  }
  // Releases what g_ holds while the fixture's members still exist, as they are destroyed only
  // after this body has run.
  ~AppMatchTest() override {
    g_.gofldmon.reset();
    g_.goManager.reset();
    g_.goProtProc.reset();
    g_.goRemDataProc.reset();
  }

  // Builds the header in its fixed order, with "#$" inside the first group and the logical ID and
  // "#%" between the groups. For {.status = 2} the text ends in "#%2#%", the status followed by an
  // empty original logical ID. A field added or left out would shift those behind it.
  static std::string Header(const std::string& id, const Head& h = {}) {
    return "SYN#$" + id + "#$" + (h.task ? "T" : "A") + "#$-#$573#%3/1/2024 8:00:00 AM#%" + h.lid +
           "#%" + (h.task ? kMatchTaskPath : kMatchCalPath) + "#% #%0#%x#%" +
           (h.no_match ? "True" : "False") + "#%-#%" + h.contact + "#%-#%-#%" +
           std::to_string(h.status) + "#%" + h.org;
  }
  // Runs one import of data lines: 0, or the number it gave up with.
  int32_t Import(const std::string& type, const std::string& id, const Head& h = {},
                 const std::string& lines = "Sensitivity #$# 2\r\n") {
    // The header is used twice, in the first line of the file and as MsgData, so both describe the
    // same item.
    const std::string header = Header(id, h);
    const std::string path = (tmp_.path() / "PC2_000001.txt").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the importer opens it. Binary mode keeps the line ends exactly as written.
    std::ofstream(path, std::ios::binary) << type << "#$" << header << "\r\n" << lines;
    // A new importer for each message keeps flags and a found item from one import out of the
    // next.
    clsAppImp importer(g_, members_);
    importer.Comp(*pc2_);
    importer.MsgType(type);
    importer.MsgData(header);
    importer.File(path);
    try {
      importer.ImportAppData(false);
      return 0;
    } catch (const Error& e) {
      return e.Number();
    }
  }
  // "Team" in Room 1 from 10:00 on 5 March, local time, with that ID.
  ol::mapi::Message Twin(const std::string& id, int32_t status = 0,
                         const std::string& subject = "Team", int hour = 10) {
    // The hour is Berlin time, one hour ahead of GMT on this date. The default 10 gives 9:00 to
    // 10:00 GMT and matches kTeamLid, while 14 gives 13:00 and does not.
    auto b = w_.NewItem(s_.calendar, int32_t{1})
                 .Set("Subject", subject)
                 .Set("Location", "Room 1")
                 .Set("Start", Date::FromParts(2024, 3, 5, hour, 0))
                 .Set("End", Date::FromParts(2024, 3, 5, hour + 1, 0))
                 .Set("MeetingStatus", status);
    // An empty ID leaves the property off, as on an item that was never given one.
    if (!id.empty()) b.Named(ol::kProgramSet, "kxSCid", id);
    return b.Save();
  }
  // Writes a row as if PC3 had recorded it. The creator C003 differs from this computer and from
  // the sender, so the tests can tell an untouched row from one the importer wrote.
  void Row(const std::string& id, const std::string& lid = kTeamLid,
           const std::string& folder = kCalID) {
    clsAppMD md(g_);
    // The logical ID must have four parts, since they are read by index. Empty parts count, as in
    // "...AM#$#$Other", which has no location.
    const std::vector<std::string> p = kxSplit(g_, lid, "#$");
    std::string s = p[0], e = p[1];
    md.toviID = id;
    md.folderID = folder;
    md.startDateGMT(kxCDate(g_, s));
    md.endDateGMT(kxCDate(g_, e));
    md.location(p[2]);
    md.Subject(p[3]);
    md.createdBy = "C003";
    ASSERT_EQ(clsMetaData(g_).InsertMetaData(md), 1);
  }
  // Every row as "toviID|createdBy|isMeeting|isBorA|subject".
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (const auto& r : clsMetaData(g_).getRows({"select * from calendar order by ID", {}}))
      out.push_back(r->toviID + "|" + r->createdBy + "|" + (r->IsMeeting() ? "-1" : "0") + "|" +
                    (r->isBorA() ? "-1" : "0") + "|" + r->Subject());
    return out;
  }
  // Gives each item as "subject|ID". The default message has no Subject line, so a newly created
  // item reads "|BETA_000005", while a twin that was updated still reads "Team|BETA_000005". This
  // tells the two apart.
  std::vector<std::string> Items(const ol::mapi::Folder& f) {
    std::vector<std::string> out;
    for (const ol::mapi::Message m : f.Items())
      out.push_back(m.Subject() + "|" + monitor_->GetItemID(m));
    return out;
  }
  // The log is not emptied by Reset, so a count covers the whole test up to this point and not
  // just the latest case.
  std::vector<std::string> LogWith(const std::string& part) {
    std::vector<std::string> out;
    for (auto& line : testing::ReadLines(pc_, g_.logFolder + "\\PC1_Tovimer.log", true))
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& shown : user_.ShownNamed("frmMessage"))
      out.push_back(shown.Text("lblMessage"));
    return out;
  }
  std::string Str(int16_t n, const std::string& a = "", const std::string& b = "",
                  const std::string& c = "") {
    return g_.lang->GetStr(n, a, b, c);
  }
  // The first lines of the messages written for a partner.
  std::vector<std::string> Sent(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& f : fs::directory_iterator(tmp_.path() / "PC1/C/Out" / name)) {
      std::ifstream in(f.path());
      std::string line;
      std::getline(in, line);
      // The message files end their lines with "\r\n" and getline stops at "\n", so the carriage
      // return left over is removed before comparing.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
    }
    return out;
  }
  void Reset() {
    // The items are collected first, because deleting while walking through the folder would
    // change the collection under the loop.
    std::vector<ol::mapi::Message> all;
    for (const ol::mapi::Message m : s_.calendar.Items()) all.push_back(m);
    for (const auto& m : all) m.Delete();
    clsMetaData(g_).ActionQuery({"delete from calendar", {}});
    monitor_->deleted.clear();
    fakes_->events->clear();
  }

  // The order of these members matters. They are built from top to bottom, and the later ones use
  // the earlier ones: the LAN needs the directory, the machine the LAN, the Outlook world and the
  // globals the machine.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& pc_ = lan_.AddMachine({.name = "PC1", .zone = "Europe/Berlin"});
  ol::testing::OutlookWorld w_{pc_};
  ol::testing::Standard s_ = w_.StandardProfile();
  forms::testing::ScriptedUi user_{pc_};
  std::shared_ptr<testing::FakeServices> fakes_ = std::make_shared<testing::FakeServices>();
  MatchGlobals g_{pc_, fakes_};
  std::shared_ptr<MatchMonitor> monitor_;
  clsAppProcessor proc_{g_};
  std::shared_ptr<MatchMembers> members_ = std::make_shared<MatchMembers>(g_, proc_);
  std::shared_ptr<clsComputer> pc2_ = std::make_shared<clsComputer>(g_);
  std::shared_ptr<clsComputer> pc3_ = std::make_shared<clsComputer>(g_);
};

TEST_F(AppMatchTest, AnUpdateWhoseIDIsNotHere) {
  struct Case {
    const char* what;
    std::string type;
    Head head;
    std::function<void()> setup;
    int32_t result;
    std::vector<std::string> calendar;
    std::string log;
  };
  // In this mode the metadata plays no part, so the results come from the searches in the folder
  // alone.
  g_.geConnectMode = 3;
  const Case cases[] = {
      {"found on the logical ID: it takes the sender's ID",
       "APPUPD",
       {},
       [&] { Twin("ALPHA_000002"); },
       0,
       {"Team|BETA_000005"},
       "item to update NOT found on ID BETA_000005 but this same item is found on logical ID "
       "with a different kxSCid: ALPHA_000002. Update will continue with this item and ID will "
       "be reset to ID BETA_000005"},
      {"found only on the original logical ID",
       "CPUPAP",
       {.org = "ORG-1"},
       [&] {
         // At 14:00 the item lies at 13:00 GMT and misses the 9:00 of the message. It can be found
         // only through the property ORG-1 set on the next line.
         const auto moved = Twin("ALPHA_000002", 0, "Team", 14);
         monitor_->SetNamedProp(moved, "kxOrgLogicalID", Variant("ORG-1"), 0);
         moved.Save();
       },
       0,
       {"Team|BETA_000005"},
       "item found on Original logical ID: ORG-1"},
      {"a meeting update ignores the subject",
       "APPUPD",
       {.lid = "3/5/2024 9:00:00 AM#$3/5/2024 10:00:00 AM#$Room 1#$Team renamed", .status = 1},
       [&] { Twin("ALPHA_000002", 1); },
       0,
       {"Team|BETA_000005"},
       "found on logical ID with a different kxSCid"},
      {"a plain appointment continues as new: APPASK to the sender",
       "APPUPD",
       {},
       [] {},
       0,
       {},
       "item to update NOT found on ID BETA_000005 ; continuing as a new item"},
      {"a meeting organised here continues as new",
       "CPUPAP",
       {.status = 1},
       [] {},
       0,
       {"|BETA_000005"},
       "continuing as a new item"},
      {"a received meeting is skipped",
       "APPUPD",
       {.status = 2},
       [] {},
       900,
       {},
       "meeting to update NOT found on ID BETA_000005 ; update is for a canceled or received "
       "meeting and is skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    c.setup();
    EXPECT_EQ(Import(c.type, "BETA_000005", c.head), c.result);
    EXPECT_EQ(Items(s_.calendar), c.calendar);
    EXPECT_THAT(LogWith(c.log), Not(IsEmpty()));
  }
  // Only the plain APPUPD that matched nothing asks the sender for the item. The CPUPAP case also
  // continues as new but creates its item directly, so exactly one message lies in the partner's
  // folder after all cases.
  EXPECT_THAT(Sent("PC2"), ElementsAre("APPASK#$BETA_000005#%Personal Folders0#$Calendar1#*" +
                                       std::string(kCalID)));
  EXPECT_THAT(Sent("PC3"), IsEmpty());

  // A task that matches nothing is made new; an APPUPD the not-found rule
  // keeps waits.
  EXPECT_EQ(
      Import("CPUPAP", "BETA_000009", {.lid = "#$#$0#$Call", .task = true}, "Subject #$# Call\r\n"),
      0);
  EXPECT_THAT(Items(s_.tasks), ElementsAre("Call|BETA_000009"));
  members_->may_delete = false;
  // With the not-found rule saying no, the import gives up with 890 before a search on the logical
  // ID is made, and an event tells that the file was kept waiting.
  EXPECT_EQ(Import("APPUPD", "BETA_000006"), 890);
  EXPECT_THAT(fakes_->events->back(), HasSubstr("APPUPD file not found"));
}

// Each case pairs a twin with a metadata row and checks three things together: the result, the
// calendar and the table. The row decides in the first three cases, and in the others the importer
// writes one itself or finds the ID taken.
TEST_F(AppMatchTest, TheCalendarMetadataSettlesTwinsOnTheLan) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    int32_t result;
    std::vector<std::string> calendar;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"a row with the received ID: the twin goes",
       [&] {
         Twin("ALPHA_000002");
         Row("BETA_000005");
       },
       0,
       {"|BETA_000005"},
       {"BETA_000005|C003|0|0|Team"}},
      {"a row with the twin's ID: not imported",
       [&] {
         Twin("ALPHA_000002");
         Row("ALPHA_000002");
       },
       900,
       {"Team|ALPHA_000002"},
       {"ALPHA_000002|C003|0|0|Team"}},
      {"a row with a third ID: imported under it",
       [&] {
         Twin("ALPHA_000002");
         Row("GAMMA_000003");
       },
       0,
       {"|GAMMA_000003"},
       {"GAMMA_000003|C003|0|0|Team"}},
      {"no row, a meeting organised here: kept and recorded for this computer",
       [&] { Twin("ALPHA_000002", 1); },
       900,
       {"Team|ALPHA_000002"},
       {"ALPHA_000002|A001|-1|0|Team"}},
      {"no row, no twin: imported and recorded for the sender",
       [] {},
       0,
       {"|BETA_000005"},
       {"BETA_000005|B002|0|0|Team"}},
      {"a row with the item's ID for another identity is only logged",
       [&] { Row("BETA_000005", "3/6/2024 9:00:00 AM#$3/6/2024 10:00:00 AM#$#$Other"); },
       0,
       {"|BETA_000005"},
       {"BETA_000005|C003|0|0|Other"}},
  };
  // Reset clears the monitor's list, so the deletions are gathered here across the cases. Just two
  // of them replace a twin, the one with the received ID and the one with a third ID.
  std::vector<std::string> deleted;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    c.setup();
    EXPECT_EQ(Import("APPNEW", "BETA_000005"), c.result);
    EXPECT_EQ(Items(s_.calendar), c.calendar);
    EXPECT_EQ(Rows(), c.rows);
    deleted.insert(deleted.end(), monitor_->deleted.begin(), monitor_->deleted.end());
  }
  EXPECT_THAT(deleted, ElementsAre("Team to Deleted Items", "Team to Deleted Items"));
  EXPECT_THAT(LogWith("ID in metadata is different from both the app to import as from the "
                      "existing app found. Import continues but import ID BETA_000005 is reset to "
                      "GAMMA_000003"),
              SizeIs(1));
  EXPECT_THAT(LogWith("app BETA_000005 already present in metadata! LogicalID (GMT): "),
              ElementsAre(HasSubstr(", Other. Inserted by computer C003 on ")));
  EXPECT_THAT(Messages(), IsEmpty());

  // Another computer took the ID in another folder meanwhile: logged, and
  // the import goes on.
  Reset();
  // The ID has a row in a folder of another computer. The importer looks in its own folder, finds
  // none and tries to insert, and the table refuses the second use of the ID. The import still
  // returns 0.
  Row("BETA_000005", "3/9/2024 9:00:00 AM#$3/9/2024 10:00:00 AM#$#$Else", "C003_F000001");
  EXPECT_EQ(Import("APPNEW", "BETA_000005"), 0);
  EXPECT_THAT(LogWith("duplicate index value in metaData so ID BETA_000005 already exists in "
                      "folder!"),
              SizeIs(1));
  EXPECT_THAT(Items(s_.calendar), ElementsAre("|BETA_000005"));

  // Texts stay texts.
  Reset();
  // The quote and the statement in this subject would break or change an SQL text put together by
  // hand. The row read back has to show it unaltered.
  const std::string odd = "O'Brien'; drop table calendar";
  EXPECT_EQ(Import("APPNEW", "BETA_000007",
                   {.lid = "3/5/2024 9:00:00 AM#$3/5/2024 10:00:00 AM#$Room 'B'#$" + odd}),
            0);
  EXPECT_THAT(Rows(), ElementsAre("BETA_000007|B002|0|0|" + odd));

  // Without matching a row is still recorded, the twin untouched.
  Reset();
  Twin("ALPHA_000002");
  // With the match forbidden, ALPHA_000002 is not even looked for, so both items remain, and the
  // row names the new item and its sender B002.
  EXPECT_EQ(Import("APPNEW", "BETA_000008", {.no_match = true}), 0);
  EXPECT_THAT(Items(s_.calendar), SizeIs(2));
  EXPECT_THAT(Rows(), ElementsAre("BETA_000008|B002|0|0|Team"));
}

TEST_F(AppMatchTest, OutsideTheLanNoDatabaseIsUsed) {
  struct Mode {
    int32_t mode;
    bool local;
  };
  // The first two modes do not use the metadata at all. The third is the LAN mode of the other
  // tests with local mode added, which switches the database off as well.
  for (const Mode m : {Mode{1, false}, Mode{3, false}, Mode{0, true}}) {
    SCOPED_TRACE(m.mode);
    Reset();
    g_.geConnectMode = m.mode;
    g_.gbLocalModeLAN = m.local;
    // Status 1 lets the importer keep the twin without a question, so the loop needs no scripted
    // window.
    Twin("ALPHA_000002", 1);
    EXPECT_EQ(Import("APPNEW", "BETA_000005"), 900);
    EXPECT_EQ(Import("APPNEW", "BETA_000006",
                     {.lid = "3/7/2024 9:00:00 AM#$3/7/2024 10:00:00 "
                             "AM#$#$Lunch"}),
              0);
    EXPECT_THAT(Rows(), IsEmpty());
  }
  EXPECT_THAT(LogWith("SeeIfImportAppInMetadata"), IsEmpty());
  // One line for each mode: the twin was judged by its meeting status each time, since no metadata
  // was there to decide.
  EXPECT_THAT(LogWith("existing app found on logical ID is an olMeeting item and is retained. "
                      "APPNEW item with ID BETA_000005 is NOT imported"),
              SizeIs(3));
}

TEST_F(AppMatchTest, MeetingTwinsAndTwinsKnownByTheirOriginalIdentity) {
  g_.geConnectMode = 3;
  struct Case {
    const char* what;
    int32_t status;
    int hour;
    std::string org;
    int32_t result;
    size_t items;
  };
  // Status 2 is replaced and leaves one item, the imported one. Status 1 gives 900 and leaves one
  // item, the twin. In the last case the twin has moved to 15:00, which is 14:00 GMT, so it is
  // found through ORG-7 and not by its times.
  const Case cases[] = {
      {"a received meeting gives way", 2, 10, "", 0, 1},
      {"a meeting organised here stays", 1, 10, "", 900, 1},
      {"moved since, known by its original identity", 1, 15, "ORG-7", 900, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    const auto twin = Twin("ALPHA_000002", c.status, "Team", c.hour);
    if (!c.org.empty()) {
      monitor_->SetNamedProp(twin, "kxOrgLogicalID", Variant(c.org), 0);
      twin.Save();
    }
    EXPECT_EQ(Import("APPNEW", "BETA_000005", {.org = c.org}), c.result);
    EXPECT_THAT(Items(s_.calendar), SizeIs(c.items));
  }
  EXPECT_THAT(LogWith("existing app found on logical ID with meeting status 2. ID: ALPHA_000002, "
                      "subject: Team"),
              SizeIs(1));
  EXPECT_THAT(LogWith("existing app will be deleted. APPNEW item with ID BETA_000005 is imported"),
              SizeIs(1));
  EXPECT_THAT(LogWith("new item already found on Original logical ID: ORG-7"), SizeIs(1));
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(AppMatchTest, BirthdaysReplaceTheirTwinsAndAnUndeletableOneEndsTheLoop) {
  g_.geConnectMode = 3;
  // Makes a yearly birthday lasting all day, in the form the processor has to recognise. Copies
  // made with different IDs share one logical ID and are twins of each other.
  auto birthday = [&](const std::string& id) {
    const auto app = Twin(id, 0, "Anna Smith's Birthday");
    app.Set("AllDayEvent", true);
    app.GetRecurrencePattern().RecurrenceType(5);
    app.Save();
    return app;
  };
  // The identity as the item holds it, all day.
  auto lid_of = [&](const ol::mapi::Message& app) {
    std::string start, end;
    proc_.GetGMTstartEndTimes(app, start, end);
    return start + "#$" + end + "#$Room 1#$Anna Smith Birthday";
  };
  const std::string lid = lid_of(birthday("ALPHA_000002"));
  birthday("ALPHA_000003");
  birthday("ALPHA_000004");
  // This answers the notice about several matches. No question follows, since a birthday is
  // replaced without asking.
  user_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(Import("APPNEW", "BETA_000005", {.lid = lid}), 0);
  EXPECT_THAT(Items(s_.calendar), ElementsAre("|BETA_000005"));
  // The first of the three is deleted as the twin, the other two by the loop that follows. That is
  // why the loop's own log line is expected twice and not three times.
  EXPECT_THAT(monitor_->deleted, SizeIs(3));
  EXPECT_THAT(LogWith("clsAppImp.DelOtherBorA: existing birthday or anniversary will be deleted: "
                      "Anna Smith's Birthday"),
              SizeIs(2));
  EXPECT_THAT(Messages(), ElementsAre(HasSubstr(Str(566, Str(297), Str(297)))));

  Reset();
  birthday("ALPHA_000002");
  const auto stuck = birthday("ALPHA_000003");
  // Makes the delete of this one item fail, more often than the importer will try it.
  w_.Faults().Fail(ol::Op::Delete, ol::hr::kCallFailed, 10, stuck.EntryID());
  user_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(Import("APPNEW", "BETA_000006", {.lid = lid}), 0);
  // One attempt removes ALPHA_000002 and one fails on the stuck item. When the search returns the
  // stuck item again the loop stops, and it stays beside the new BETA_000006.
  EXPECT_THAT(monitor_->deleted, SizeIs(2));
  EXPECT_THAT(LogWith("clsAppImp.DelOtherBorA: birthday or anniversary could not be deleted and "
                      "is left: Anna Smith's Birthday"),
              SizeIs(1));
  EXPECT_THAT(Items(s_.calendar), SizeIs(2));
}

TEST_F(AppMatchTest, TheDuplicateQuestion) {
  g_.geConnectMode = 1;
  struct Case {
    const char* option;
    int32_t result;
    size_t items;
    const char* log;
  };
  // The expected counts follow from the answers. Creating a duplicate leaves two items, replacing
  // leaves the new one, and skipping leaves the twin and returns 900.
  const Case cases[] = {
      {"optOne", 0, 2, "clsAppImp.AskIfCreateNewApp: DUPLICATE item will be created."},
      {"optTwo", 0, 1,
       "clsAppImp.AskIfCreateNewApp: appointment will be imported and existing app found will be "
       "DELETED"},
      {"optThree", 900, 1, "clsAppImp.AskIfCreateNewApp: import item BETA_000005 will be SKIPPED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Reset();
    Twin("ALPHA_000002");
    user_.On("frmMessage").Click(c.option).Click("cmdOk");
    EXPECT_EQ(Import("APPNEW", "BETA_000005"), c.result);
    EXPECT_THAT(Items(s_.calendar), SizeIs(c.items));
    EXPECT_THAT(LogWith(c.log), SizeIs(1));
  }
  const auto asked = user_.ShownNamed("frmMessage");
  ASSERT_THAT(asked, SizeIs(3));
  // Str(297) stands where the importer puts its word for the kind of item. The logical ID comes
  // from the real processor, so the test does not repeat its layout.
  EXPECT_EQ(asked[0].Text("lblMessage"),
            Str(576, Str(297), Str(297), "Calendar") + "\r\n\r\n" + Str(602, Str(297)) +
                "\r\n\r\n" +
                proc_.GetAppLogicalIDString("3/5/2024 9:00:00 AM", "3/5/2024 10:00:00 AM", "Room 1",
                                            "Team") +
                "\r\n\r\n" + Str(188) + "\r\n\r\n" + Str(604, Str(297)));
  EXPECT_EQ(asked[0].Text("optThree"), Str(1159, Str(297)));
  EXPECT_EQ(asked[0].Text("chkBox"), Str(631));

  // Closed without an answer, as an unattended run does: nothing is
  // imported over the user's item.
  Reset();
  Twin("ALPHA_000002");
  user_.On("frmMessage").Close();
  EXPECT_EQ(Import("APPNEW", "BETA_000005"), 900);

  // A failed question imports a duplicate.
  Reset();
  Twin("ALPHA_000002");
  // The text for the question now raises an error. The importer reports it in a box and goes on
  // with 0 as its answer, so the item is created beside the twin.
  members_->fail_text = true;
  EXPECT_EQ(Import("APPNEW", "BETA_000005"), 0);
  EXPECT_THAT(Items(s_.calendar), SizeIs(2));
  EXPECT_THAT(g_.boxes, Contains(HasSubstr("clsAppImp.AskIfCreateNewApp")));
  members_->fail_text = false;

  // A ticked box answers the rest of the reading run, for tasks too.
  Reset();
  // Until now there was no such object, so a ticked box had nowhere to keep its choice. From here
  // on the answer lasts as long as this object does.
  g_.goRemDataProc = std::make_shared<clsRemDataProcessor>(g_);
  Twin("ALPHA_000002");
  w_.NewItem(s_.tasks, int32_t{3})
      .Set("Subject", "Call")
      .Set("Status", int32_t{0})
      .Named(ol::kProgramSet, "kxSCid", "A_1")
      .Save();
  // One window is scripted for the two imports that follow. The ticked box stores option 3, and
  // the task is then skipped with 900 without being asked about, so the count rises by one.
  user_.On("frmMessage").Click("optThree").Check("chkBox").Click("cmdOk");
  const size_t shown = user_.ShownNamed("frmMessage").size();
  EXPECT_EQ(Import("APPNEW", "BETA_000005"), 900);
  EXPECT_EQ(Import("APPNEW", "BETA_000006", {.lid = "#$#$0#$Call", .task = true}), 900);
  EXPECT_EQ(user_.ShownNamed("frmMessage").size(), shown + 1);
  // A new object has no stored choice, so the same task leads to a question again, and this time
  // it replaces the one in the folder.
  g_.goRemDataProc = std::make_shared<clsRemDataProcessor>(g_);
  user_.On("frmMessage").Click("optTwo").Click("cmdOk");
  EXPECT_EQ(Import("APPNEW", "BETA_000006", {.lid = "#$#$0#$Call", .task = true}), 0);
  EXPECT_THAT(Items(s_.tasks), ElementsAre("|BETA_000006"));
  EXPECT_EQ(user_.ShownNamed("frmMessage").size(), shown + 2);
}

TEST_F(AppMatchTest, TwoTwinsAreToldOnceAndNeverForSyncMerge) {
  g_.geConnectMode = 1;
  Twin("ALPHA_000002");
  Twin("ALPHA_000003");
  // The two scripts are used in the order in which the windows open: first the notice that there
  // are several twins, then the question about one of them.
  user_.On("frmMessage").Click("cmdOk");
  user_.On("frmMessage").Click("optTwo").Click("cmdOk");
  EXPECT_EQ(Import("APPNEW", "BETA_000005"), 0);
  EXPECT_THAT(Messages(), ElementsAre(HasSubstr(Str(566, Str(297), Str(297))),
                                      HasSubstr(Str(576, Str(297), Str(297), "Calendar"))));
  EXPECT_THAT(Items(s_.calendar), SizeIs(2)) << "only the first twin goes";

  // A sync-merge twin is settled only where the folder's sync started, not
  // here: the item comes in beside it, and nobody is told.
  Twin("ALPHA_000004");
  // ALPHA_000003 and ALPHA_000004 both match, so another type of message would bring up the notice
  // and the question. The count of windows stays at two.
  EXPECT_EQ(Import("SYNWAP", "BETA_000006"), 0);
  EXPECT_THAT(Messages(), SizeIs(2));
}

TEST_F(AppMatchTest, ANewItemWhoseIDIsHereIsNeverImported) {
  g_.geConnectMode = 1;
  Twin("BETA_000005", 0, "Team");
  // An item found while comparing computers is expected to be present, so it is dropped with a log
  // line before its properties are compared at all.
  EXPECT_EQ(Import("CPNWAP", "BETA_000005"), 900);
  EXPECT_THAT(LogWith("clsAppProc.CheckIfRightAppIsFound: app already present, app found during "
                      "compare on other computer is skipped"),
              SizeIs(1));
  // The same item, renamed here: start, end and location agree.
  EXPECT_EQ(Import("APPNEW", "BETA_000005",
                   {.lid = "3/5/2024 9:00:00 AM#$3/5/2024 10:00:00 AM#$Room 1#$Renamed"}),
            900);
  EXPECT_THAT(LogWith("clsAppImp.CheckIfRightAppIsFound: APPNEW msg received for item BETA_000005 "
                      "but this item is already present. Import is skipped. Subject = Renamed"),
              SizeIs(1));
  EXPECT_THAT(Messages(), IsEmpty());

  // Another item under that ID, a minute later: the user is told.
  user_.On("frmMessage").Click("cmdOk");
  // The start differs by a minute, so equal end, location and subject do not help: the dates have
  // to agree first. The message type makes no difference on this path.
  EXPECT_EQ(Import("SYNWAP", "BETA_000005",
                   {.lid = "3/5/2024 9:01:00 AM#$3/5/2024 10:00:00 AM#$Room 1#$Team"}),
            900);
  const std::string kind = Str(297);
  EXPECT_THAT(Messages(), ElementsAre(Str(585, Str(620, kind), "Calendar") + "\r\n\r\n" +
                                      Str(623, "BETA_000005") + "\r\n\r\n" + Str(590, kind) +
                                      "Team\r\n" + Str(591, kind) + "Team\r\n\r\n" +
                                      Str(586, kind, Str(622), kind) + "\r\n\r\n" + Str(579)));
  // Two lines for one comparison, the first with the values of the item in the folder and the
  // second with those of the message.
  EXPECT_THAT(LogWith("clsAppImp.CheckLogicalIDprops: apps are DIFFERENT."), SizeIs(2));
  EXPECT_THAT(Items(s_.calendar), ElementsAre("Team|BETA_000005"));
}

TEST_F(AppMatchTest, EveryNewAndUpdateTypeThroughTheDispatcher) {
  g_.geConnectMode = 1;
  g_.goAppProc = std::make_shared<clsAppProcessor>(g_);
  int n = 0;
  // True when the message's file is gone.
  auto receive = [&](const std::string& type, const std::string& id, const Head& h = {}) {
    const std::string name = "00000" + std::to_string(++n) + ".txt";
    std::ofstream(tmp_.path() / "PC1/C/In" / name, std::ios::binary)
        << type << "#$" << Header(id, h) << "\r\nSubject #$# " << type << "\r\n";
    g_.goProtProc->ProcessMessage("C:\\In\\" + name, *pc2_);
    return !fs::exists(tmp_.path() / "PC1/C/In" / name);
  };
  // Each day gives a logical ID of its own, for example "3/11/2024 9:00:00 AM#$3/11/2024 10:00:00
  // AM#$#$Item" for 11. New items on different days are therefore not taken for twins.
  auto at = [](int day) {
    const std::string d = "3/" + std::to_string(day) + "/2024 ";
    return d + "9:00:00 AM#$" + d + "10:00:00 AM#$#$Item";
  };
  EXPECT_TRUE(receive("APPNEW", "BETA_000001", {.lid = at(11)}));
  EXPECT_TRUE(receive("CPNWAP", "BETA_000002", {.lid = at(12)}));
  EXPECT_TRUE(receive("CMPAPN", "BETA_000003", {.lid = at(13)}));
  EXPECT_TRUE(receive("SYNWAP", "BETA_000004", {.lid = at(14)}));
  EXPECT_TRUE(receive("APPUPD", "BETA_000001", {.lid = at(11)}));
  EXPECT_TRUE(receive("CPUPAP", "BETA_000002", {.lid = at(12)}));
  // Four items came from six messages, as the two updates went to BETA_000001 and BETA_000002 and
  // overwrote their subjects. The twin and the SYNWAP item added below bring the count to six.
  EXPECT_THAT(Items(s_.calendar), ElementsAre("APPUPD|BETA_000001", "CPUPAP|BETA_000002",
                                              "CMPAPN|BETA_000003", "SYNWAP|BETA_000004"));

  // A sync-merge twin, where the folder's sync did not start: beside it.
  Twin("ALPHA_000009");
  EXPECT_TRUE(receive("SYNWAP", "BETA_000005"));
  EXPECT_THAT(Items(s_.calendar), SizeIs(6));
}

TEST_F(AppMatchTest, StopSharing) {
  // The names matter here because a partner's mark on an item is a category with its name, and the
  // message may name the computer whose marks are to go.
  pc2_->FriendlyName("PC2");
  pc3_->FriendlyName("PC3");
  g_.computerName = "PC1";
  struct Case {
    const char* what;
    std::string data;
    std::string shared_with;
    std::string categories;
  };
  const std::string sha = std::string("SHA#$BETA_000005#%") + kMatchCalPath;
  // The item starts out shared with B002 and C003 and carries the categories Blue, PC2 and PC3. A
  // computer's mark is both its ID in the list and its category, so the two go together, while
  // Blue belongs to no partner and survives in each case.
  const Case cases[] = {
      {"no name: the sender's marks", sha, "C003;", "Blue, PC3"},
      {"this computer's name: every mark", sha + "#%PC1", "", "Blue"},
      {"a third partner's name: that one's marks", sha + "#%PC3", "B002;", "Blue, PC2"},
      {"a name of no partner: nothing", sha + "#%PC9", "B002;C003;", "Blue, PC2, PC3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    const auto item = Twin("BETA_000005");
    monitor_->SetNamedProp(item, "kxSharedWith", Variant("B002;C003;"), 0);
    item.Categories("Blue; PC2; PC3");
    item.Save();
    clsAppImp importer(g_, members_);
    importer.Comp(*pc2_);
    importer.MsgType("APPSSH");
    importer.MsgData(c.data);
    importer.StopSharing();
    EXPECT_EQ(monitor_->GetNamedProp(item, "kxSharedWith", 0).ToString(), c.shared_with);
    EXPECT_EQ(item.Categories(), c.categories);
    // The time stamp is written even when the name fits no partner and no mark is removed, so it
    // is checked in every case.
    EXPECT_NE(monitor_->GetNamedProp(item, "kxToviLMT", 0).ToString(), "");
  }
  EXPECT_THAT(LogWith("clsAppImp.pmsgStopSharing: app/task Team STOPS sharing with PC2"),
              SizeIs(4));

  // No item, no folder: nothing changes and no folder is made.
  for (const std::string& data :
       {std::string("SHA#$BETA_000099#%") + kMatchCalPath,
        std::string("SHA#$BETA_000005#%Personal Folders0#$Gone1#*A001_F000099")}) {
    clsAppImp importer(g_, members_);
    importer.Comp(*pc2_);
    importer.MsgType("APPSSH");
    importer.MsgData(data);
    importer.StopSharing();
  }
  EXPECT_THAT(LogWith("clsAppImp.pmsgStopSharing: cannot find the appointment/task to unshare"),
              SizeIs(1));
  EXPECT_THAT(LogWith("clsAppImp.pmsgStopSharing: cannot find the calendar/task folder; unsharing "
                      "not possible"),
              SizeIs(1));
  EXPECT_THAT(monitor_->creating, IsEmpty());

  // With the default folders a task is sought in Tasks.
  g_.settings.CreateInDefFlds = true;
  const auto task = w_.NewItem(s_.tasks, int32_t{3})
                        .Set("Subject", "Call")
                        .Named(ol::kProgramSet, "kxSCid", "BETA_000006")
                        .Save();
  monitor_->SetNamedProp(task, "kxSharedWith", Variant("B002;"), 0);
  task.Save();
  clsAppImp importer(g_, members_);
  importer.Comp(*pc2_);
  importer.MsgType("APPSSH");
  // No folder has the ID X_F1, so the path leads nowhere. That the task still loses its mark shows
  // that the default folder was used in place of the path.
  importer.MsgData(std::string("SHA#$BETA_000006#%Personal Folders0#$Other3#*X_F1"));
  importer.StopSharing();
  EXPECT_EQ(monitor_->GetNamedProp(task, "kxSharedWith", 0).ToString(), "");
}

}  // namespace
}  // namespace tov
