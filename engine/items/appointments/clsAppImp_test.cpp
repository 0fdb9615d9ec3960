/*
 * Runs clsAppImp against a simulated PC1 and Outlook store, feeding it messages as a partner
 * computer would write them and checking what ends up in the store. A test builds a header and a
 * message file, hands both to a new importer and compares the returned number, the items, their
 * stored mirrors, the log and the reported errors. The folder monitor and the helper services are
 * replaced by fakes that record their calls and can be told to fail at a chosen step. Named
 * properties still go to a real store, so item IDs and marks written by one import are found by
 * the next one. Two tests near the end use the real helpers instead.
 */
#include "engine/items/appointments/clsAppImp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/control/OutlookConnection.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Error.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Props.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// The folder registry and item bookkeeping as the folder monitor will do
// them: folders by ID from `by_id`, synced with the partners in `synced`,
// item IDs and mirrors in the store.
class ImportMonitor : public clsFolderMonitor {
 public:
  // The monitor passed in does the reading and writing of named properties; this class adds
  // lookups and records around it. Both work on the same g.
  ImportMonitor(SrvGlobals& g, std::shared_ptr<clsFolderMonitor> named)
      : clsFolderMonitor(g), named_(std::move(named)) {}

  // Only the part after "#*" counts: "Personal Folders0#$Calendar9#*L001_F000003" looks up
  // "L001_F000003". A path without "#*" looks up the empty key, which the fixture never registers,
  // so the caller gets a folder that IsNothing. The three flags are ignored.
  ol::mapi::Folder GetFldFromFldPath(const std::string& path, bool, bool, bool) override {
    const size_t at = path.find("#*");
    const auto it = by_id.find(at == std::string::npos ? "" : path.substr(at + 2));
    return it == by_id.end() ? ol::mapi::Folder() : it->second;
  }
  std::string GetFldnameFromFldpath(const std::string&) override { return "Calendar"; }
  // The key joins the folder's EntryID and the computer's name, so the entries the fixture puts
  // into synced must be built in just this form, as EntryID + "|PC2".
  bool IsSyncedWithComp(const ol::mapi::Folder& f, const clsComputer& c) override {
    return synced.count(f.EntryID() + "|" + c.Name()) != 0;
  }
  bool IsFldReadOnly(const ol::mapi::Folder&) override { return false; }
  // Unlike kImpCalPath, the path made here has no type number before "#*". The APPASK message
  // expected further down has this shorter form for that reason.
  std::string CreateFolderPathAndType(const ol::mapi::Folder& f, bool) override {
    return "Personal Folders0#$" + f.Name() + "#*" + GetFldID(f);
  }
  // The reverse of the lookup by path. Folders are compared by EntryID, because two handles can
  // stand for the same stored folder. An unregistered folder gives "".
  std::string GetFldID(const ol::mapi::Folder& f) override {
    for (const auto& [id, folder] : by_id)
      if (folder.EntryID() == f.EntryID()) return id;
    return "";
  }
  // Returns the first item with the ID in the folder's own order and sets dups when a second one
  // turns up. dups is cleared first, so a value left from an earlier search cannot be taken for a
  // duplicate.
  ol::mapi::Message FindItemInFolder(const std::string& id, const ol::mapi::Folder& f,
                                     bool& dups) override {
    ol::mapi::Message first;
    dups = false;
    for (const ol::mapi::Message m : f.Items()) {
      if (GetItemID(m) != id) continue;
      if (first.IsNothing())
        first = m;
      else
        dups = true;
    }
    return first;
  }
  // The subject is noted before the delete, while the item can still be read.
  void DeleteItem(const ol::mapi::Message& item, bool permanent) override {
    deleted.push_back(item.Subject() + (permanent ? " for good" : " to Deleted Items"));
    item.Delete();
  }
  Variant GetNamedProp(const ol::mapi::Message& m, const std::string& p, int32_t t) override {
    return named_->GetNamedProp(m, p, t);
  }
  void SetNamedProp(const ol::mapi::Message& m, const std::string& p, const Variant& v,
                    int32_t t) override {
    named_->SetNamedProp(m, p, v, t);
  }
  std::string GetItemID(const ol::mapi::Message& m) override { return named_->GetItemID(m); }
  void SetItemID(const ol::mapi::Message& m, const std::string& id) override {
    named_->SetItemID(m, id);
  }
  void SetToviLMT(const ol::mapi::Message& m) override { named_->SetToviLMT(m); }
  void SetIDsInNamedProps(const ol::mapi::Message& m, const std::string& id,
                          const std::string& fld) override {
    named_->SetIDsInNamedProps(m, id, fld);
    // The hook runs after the IDs are written, so a fault it sets strikes a later save and not the
    // writing of the IDs.
    if (after_ids) after_ids();
  }
  std::string GetToviLMT(const ol::mapi::Message& m) override {
    return named_->GetNamedProp(m, "kxToviLMT", 0).ToString();
  }
  void CreateItemChangedMsg(const ol::mapi::Message& m, const ol::mapi::Folder& f) override {
    changed.push_back(m.Subject() + " in " + f.Name());
  }

  // Keyed by the part of a folder path after "#*".
  std::map<std::string, ol::mapi::Folder> by_id;
  // The items handed back to change detection, as "subject in folder".
  std::vector<std::string> changed;
  std::set<std::string> synced;
  // One entry for each delete, as "subject for good" or "subject to Deleted Items", so a test can
  // tell the two kinds of deletion apart.
  std::vector<std::string> deleted;
  // Runs after the item got its IDs and mark, the last writes before the
  // final save.
  std::function<void()> after_ids;

 private:
  // Holds the store access that the property methods above pass on to.
  std::shared_ptr<clsFolderMonitor> named_;
};

// The engine's helpers, with those the tests watch as small fakes that
// note their calls.
class FakeImportServices : public AppImportMembers {
 public:
  using AppImportMembers::AppImportMembers;
  // Writes no mirrors. In tests with this fake, the mirrors found on an item come from the
  // importer itself and not from this closing step.
  void SetPropsInNamedProps(const ol::Object& item, bool) override {
    calls.push_back("SetPropsInNamedProps(" + ol::mapi::Message::From(item).Subject() + ")");
  }
  // Reads back what SetLabelColor noted for the same EntryID; an item without a noted colour gives
  // 0.
  int32_t GetAppLabelColor(const ol::Object& item) override {
    const auto it = colours.find(ol::mapi::Message::From(item).EntryID());
    return it == colours.end() ? 0 : it->second;
  }
  void SetLabelColor(const ol::Object& item, int32_t colour) override {
    calls.push_back("SetLabelColor(" + std::to_string(colour) + ")");
    colours[ol::mapi::Message::From(item).EntryID()] = colour;
  }
  // Noted and also carried out, so the item's reminder really goes off. The change is not saved
  // here; that is left to the caller.
  void DisableReminders(const ol::Object& item) override {
    calls.push_back("DisableReminders");
    ol::mapi::Message::From(item).ReminderSet(false);
  }
  // Answers with on_logical_id whatever it is asked. Left at its default this is an empty handle,
  // meaning no match. Start and subject go into the note so a test can check what was searched
  // for.
  ol::mapi::Message FindAppOnLogicalID(const ol::mapi::Folder&, const std::string& start,
                                       const std::string&, const std::string&,
                                       const std::string& subject) override {
    calls.push_back("FindAppOnLogicalID(" + start + "," + subject + ")");
    return on_logical_id;
  }
  // The call is noted before a failure is raised, and on a failure resend stays as the caller had
  // it. Otherwise merged_body decides whether the item goes back to the partners and keep_new_body
  // whether the new text wins.
  bool CheckBody(const std::string&, const ol::mapi::SafeAppointmentItem&,
                 const ol::mapi::SafeAppointmentItem&, clsComputer&, bool& resend) override {
    calls.push_back("CheckBody");
    if (fail_check_body) Raise(fail_check_body, "clsAppImpServices.CheckBody", "failed");
    resend = merged_body;
    return keep_new_body;
  }
  // Without a set failure the call goes on to the real member, which hands it to the folder
  // monitor, where ImportMonitor notes it in changed.
  void CreateItemChangedMsg(const ol::mapi::Message& item, const ol::mapi::Folder& f) override {
    if (fail_changed) Raise(fail_changed, "clsFolderMonitor.CreateItemChangedMsg", "not sent");
    AppImportMembers::CreateItemChangedMsg(item, f);
  }

  std::vector<std::string> calls;
  std::map<std::string, int32_t> colours;
  ol::mapi::Message on_logical_id;
  bool keep_new_body = true;
  // The notes were merged: the item goes back to the partners.
  bool merged_body = false;
  // An error number to raise, here and in the field below; 0 lets the call through.
  int32_t fail_changed = 0;
  int32_t fail_check_body = 0;
};

// Sends windows straight to the SrvGlobals version instead of the one inherited from
// TestSrvGlobals, so that the scripted user of the fixture sees the real forms and can click in
// them.
class ImpGlobals : public testing::TestSrvGlobals {
 public:
  using TestSrvGlobals::TestSrvGlobals;
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override {
    SrvGlobals::ShowToviWindow(form, wait, on_top);
  }
};

constexpr const char* kImpCalID = "L001_F000003";
// The number before "#*" is the folder type. Its last digit tells tasks from appointments:
// clsAppImp::StopSharing looks for a '3' there, as in "Tasks13#*", and this path ends in 9.
constexpr const char* kImpCalPath = "Personal Folders0#$Calendar9#*L001_F000003";

// PC1 in Berlin with the standard profile, partner PC2 whose prefix is
// "PC2", the calendar and task folders synced with it, the manual clock,
// the fake manager, and the message files in the test's folder.
class AppImportTest : public ::testing::Test {
 protected:
  AppImportTest() {
    EXPECT_TRUE(g_.Init("16.0.0.0", false));
    g_.outlookYear = 2013;
    g_.syncLog = std::make_unique<clsLogging>(g_);
    g_.syncLog->LogFile(g_.logFolder, "PC1_sync.log", "", true);
    // The wrapped monitor keeps named properties in the simulated store. monitor_ holds the same
    // object as g_.gofldmon, which lets a test set hooks and read records while the importer uses
    // it.
    monitor_ = std::make_shared<ImportMonitor>(g_, testing::NewNamedPropFolderMonitor(*fakes_, g_));
    g_.gofldmon = monitor_;
    g_.goManager = fakes_->NewManager(g_);
    g_.goOutl = std::make_shared<OutlookApplicationObject>(ol::Application::Open(pc_));
    g_.goRDOSession = w_.Session();
    g_.goCalendarFld = s_.calendar;
    g_.goTasksFld = s_.tasks;
    g_.settings.SyncAppReminders = g_.settings.SyncTaskReminders = true;
    // Prefixes, unread marks and marker categories start switched off, so a subject or category
    // list comes out as sent unless the test turns one of them on.
    g_.settings.PrefixAppNew = g_.settings.PrefixAppUpd = false;
    g_.settings.PrefixTaskNew = g_.settings.PrefixTaskUpd = false;
    g_.settings.MarkAppointmentUnread = g_.settings.MarkTaskUnread = false;
    g_.settings.UseTovimerCats = false;
    pc2_.ID("L001");
    pc2_.Name("PC2");
    pc2_.PrefixOnOther("PC2");
    // A folder has to be registered in by_id to be found and listed in synced to count as shared
    // with PC2. A test with another folder would need both entries.
    monitor_->by_id[kImpCalID] = s_.calendar;
    monitor_->by_id["L001_F000005"] = s_.tasks;
    monitor_->synced = {s_.calendar.EntryID() + "|PC2", s_.tasks.EntryID() + "|PC2"};
  }
  ~AppImportTest() override {
    // g_ gives up its references before its own destruction begins. monitor_ is declared after g_
    // and so goes before it, which means the monitor, built on g_, does not outlive it.
    g_.gofldmon.reset();
    g_.goManager.reset();
  }

  // An appointment header: field 0 of kind and form, then the logical ID
  // and the folder, fields 4 to 13 as given (joined with "#%").
  static std::string Header(const std::string& id, const std::string& rest,
                            const std::string& form = "-", const std::string& version = "573") {
    // "#%" separates the fields and "#$" the parts within one. Field 0 is kind, item ID, "A" for
    // an appointment, form and version; field 1 a date; field 2 start, end, place and subject;
    // field 3 the folder path. rest must start with "#%" and begins at field 4. With form "M" the
    // tests lay an item file beside the message; with "-" the content comes as property lines.
    return "SYN#$" + id + "#$A#$" + form + "#$" + version + "#%3/1/2024 8:00:00 AM#%" +
           "3/5/2024 8:00:00 AM#$3/5/2024 9:00:00 AM#$Room 1#$Team#%" + kImpCalPath + rest;
  }
  // The full data file of a message: its first line and its property lines.
  std::string Message(const std::string& type, const std::string& header, const std::string& lines,
                      const std::string& name = "PC2_000001.txt") {
    // Written in binary so that each "\r\n" stays as it is on every platform. The stream is a
    // temporary, closed at the end of the statement, so the file is complete before its path is
    // returned.
    const std::string path = (tmp_.path() / name).string();
    std::ofstream(path, std::ios::binary) << type << "#$" << header << "\r\n" << lines;
    return path;
  }
  // Runs one import: 0, or the number it gave up with.
  int32_t Import(const std::string& type, const std::string& header, const std::string& file,
                 bool always = false) {
    // Each import gets its own importer, so nothing parsed from one message can carry over to the
    // next. The header is passed in separately and is not taken from the file's first line.
    clsAppImp importer(g_, services_);
    importer.Comp(pc2_);
    importer.MsgType(type);
    importer.MsgData(header);
    importer.File(file);
    try {
      importer.ImportAppData(always);
      // 0 only means that nothing was raised. A message dropped on purpose gives 0 as well, so
      // tests also look at the items and the log.
      return 0;
    } catch (const Error& e) {
      return e.Number();
    }
  }
  // A saved calendar item whose kxSCid is the ID that updates are matched on. It lasts from 9:00
  // to 10:00 in PC1's local time and has no other mirrors, so a mirror found later was put there
  // afterwards.
  ol::mapi::Message Appointment(const std::string& subject, const std::string& id) {
    return w_.NewItem(s_.calendar)
        .Set("Subject", subject)
        .Set("Start", *os::date::ParseFixed("3/5/2024 9:00:00 AM"))
        .Set("End", *os::date::ParseFixed("3/5/2024 10:00:00 AM"))
        .Named(ol::kProgramSet, "kxSCid", id)
        .Save();
  }
  std::vector<ol::mapi::Message> Items(const ol::mapi::Folder& f) {
    std::vector<ol::mapi::Message> out;
    for (const ol::mapi::Message m : f.Items()) out.push_back(m);
    return out;
  }
  // A mirror as stored: 0 text, 2 boolean, 4 number; "" when absent.
  std::string Named(const ol::Object& item, const std::string& name, int32_t type = 0) {
    const ol::mapi::Utils utils(pc_);
    const int32_t id = utils.GetIDsFromNames(item, ol::kProgramSet, name, false);
    if (id == 0) return "";
    // Code 2 reads a boolean, 4 a long and anything else text. The code has to fit the way the
    // mirror was written, since the type is part of the tag that is asked for.
    const uint16_t tag = type == 2   ? ol::pt::kBoolean
                         : type == 4 ? ol::pt::kLong
                                     : ol::pt::kString8;
    // A MAPI property tag has the ID in its upper 16 bits and the type in the lower 16, so the two
    // are joined with an or: an ID of 0x80510000 and text type 0x001E make 0x8051001E. The cast
    // keeps this unsigned, as IDs from 0x8000 up are negative in an int32_t.
    const Variant v = utils.GetOneProp(item, static_cast<uint32_t>(id) | tag);
    return v.IsEmpty() ? "" : v.ToString();
  }
  std::vector<std::string> LogWith(const std::string& part) {
    std::vector<std::string> out;
    for (auto& line : testing::ReadLines(pc_, g_.logFolder + "\\PC1_Tovimer.log", true))
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    // Keeps the reported import errors and duplicate IDs and leaves out other events the fakes
    // note, so an empty result means that no error was reported and not that nothing happened.
    for (const auto& e : *fakes_->events)
      if (e.rfind("HandleImportError", 0) == 0 || e.rfind("ShowDupIDs", 0) == 0) out.push_back(e);
    return out;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& shown : user_.ShownNamed("frmMessage"))
      out.push_back(shown.Text("lblMessage"));
    return out;
  }
  // Date mirrors are stored as text in PC1's own date format. The expected text is formatted the
  // same way and so does not depend on the locale.
  std::string Local(const char* fixed) {
    return os::date::FormatUser(*os::date::ParseFixed(fixed), os::date::UserForm::GeneralDate,
                                pc_.Locale());
  }

  // The order of these members matters, as each is built from earlier ones: lan_ from tmp_, pc_
  // from lan_, g_ from pc_ and fakes_, services_ and pc2_ from g_. They are destroyed in reverse,
  // so g_ outlasts what refers to it.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  // Berlin is one hour ahead of GMT on the March dates used here: 8:00 in a message is 9:00 in the
  // store if the sender gave GMT.
  os::Machine& pc_ = lan_.AddMachine({.name = "PC1", .zone = "Europe/Berlin"});
  ol::testing::OutlookWorld w_{pc_};
  ol::testing::Standard s_ = w_.StandardProfile();
  forms::testing::ScriptedUi user_{pc_};
  std::shared_ptr<testing::FakeServices> fakes_ = std::make_shared<testing::FakeServices>();
  ImpGlobals g_{pc_, fakes_};
  std::shared_ptr<ImportMonitor> monitor_;
  std::shared_ptr<FakeImportServices> services_ = std::make_shared<FakeImportServices>(g_);
  clsComputer pc2_{g_};
};

// Fields 4 to 13 of an appointment sent in full that must not be matched
// on its logical ID.
constexpr const char* kRest14 = "#% #%0#%3/1/2024 7:00:00 AM#%True#%-#%-#%-#%-#%0#%";

// Counts fields: f0 is field 0 and lid adds fields 1 to 3. " ", "0" and "x" then make seven, which
// is accepted, while " " alone makes five, which is not. kRest14 adds ten for the full fourteen,
// and one more is refused.
TEST_F(AppImportTest, HeaderFieldsAndTheirLimits) {
  const ol::mapi::Message mine = Appointment("Team", "PC2_000042");
  struct Case {
    const char* what;
    std::string header;
    int32_t result;
  };
  const std::string f0 = "SYN#$PC2_000042#$A#$-#$573";
  const std::string lid = "#%3/1/2024 8:00:00 AM#%a#$b#$c#$Team#%" + std::string(kImpCalPath);
  const Case cases[] = {
      {"fourteen fields", f0 + lid + kRest14, 0},
      {"fields 0 to 6 only", f0 + lid + "#% #%0#%x", 0},
      {"an appointment of five fields", f0 + lid + "#% ", 900},
      {"fifteen fields: shifted", f0 + lid + kRest14 + "#%extra", 900},
      {"a folder path without ID", f0 + "#%3/1/2024 8:00:00 AM#%a#$b#$c#$Team#%Cal9#% #%0#%x", 900},
      {"a label colour that is no number", f0 + lid + "#% #%red#%x", 900},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that a report found below belongs to this header and not to an
    // earlier one.
    fakes_->events->clear();
    EXPECT_EQ(Import("APPUPD", c.header, Message("APPUPD", c.header, "Location #$# Hall\r\n")),
              c.result)
        << c.what;
    if (c.result == 0) {
      EXPECT_THAT(Reports(), IsEmpty()) << c.what;
    } else {
      EXPECT_THAT(Reports(), ElementsAre(HasSubstr("|clsAppImp.ImportAppData|header|"))) << c.what;
    }
  }
  EXPECT_EQ(mine.Get("Location").ToString(), "Hall");
  // Four of the six headers are refused, and three of them leave this line with error 9. All four
  // give the caller 900, so the cause shows only in the log and the report.
  EXPECT_EQ(LogWith("clsAppImp.ParseHeader: error in header: 9 ").size(), 3u);

  // A task needs four fields only; three are an error.
  fakes_->events->clear();
  // This header stops after the logical ID, one field short of the folder path that would make
  // four.
  const std::string task = "SYN#$PC2_7#$T#$-#$573#%3/1/2024 8:00:00 AM#%a#$b#$c";
  EXPECT_EQ(Import("APPNEW", task, Message("APPNEW", task, "")), 900);
  EXPECT_THAT(Reports(), ElementsAre(HasSubstr("HandleImportError(9|")));

  // A shared item is dropped without a word.
  fakes_->events->clear();
  const std::string shared = "SHA#*L001#$PC2_000042#$A#$-#$573" + lid + kRest14;
  EXPECT_EQ(Import("APPUPD", shared, Message("APPUPD", shared, "Location #$# Shared\r\n")), 0);
  // The import gave 0, so it is the unchanged Location, together with the log line below, that
  // shows the message was dropped.
  EXPECT_EQ(mine.Get("Location").ToString(), "Hall");
  EXPECT_THAT(Reports(), IsEmpty());
  EXPECT_THAT(LogWith("shared app not imported; Sharing has been disabled!"), Not(IsEmpty()));
}

TEST_F(AppImportTest, AMissingItemFileIsForTheReadingRunToSettle) {
  // No later message of the partner is there yet: the message waits.
  g_.goRemDataProc = std::make_shared<clsRemDataProcessor>(g_);
  // Field 0 ends after "A", without form and version. The importer then wants an item file beside
  // the message, and Message() writes only the text file.
  const std::string header = "SYN#$PC2_000009#$A" +
                             std::string("#%3/1/2024 8:00:00 AM#%a#$b#$c#$Team#%") + kImpCalPath +
                             kRest14;
  // 890 means not imported but kept: the text file stays for a later reading, and no item may be
  // left in the calendar.
  EXPECT_EQ(Import("APPNEW", header, Message("APPNEW", header, "")), 890);
  EXPECT_THAT(Items(s_.calendar), IsEmpty());
  EXPECT_THAT(LogWith("TXT file is retained"), Not(IsEmpty()));
  g_.goRemDataProc.reset();
}

// A prefix an older version stored with brackets in it is used without
// them.
TEST_F(AppImportTest, APrefixWithABracketFromAnOlderVersionIsCleaned) {
  g_.settings.PrefixAppUpd = true;
  pc2_.PrefixOnOther("X]Y");
  const ol::mapi::Message mine = Appointment("Team", "PC2_000042");
  const std::string header = Header("PC2_000042", kRest14);
  EXPECT_EQ(Import("APPUPD", header, Message("APPUPD", header, "Subject #$# Review\r\n")), 0);
  EXPECT_EQ(mine.Subject(), "[XY] Review");
}

TEST_F(AppImportTest, PropertyLinesOfAnUpdateInBerlin) {
  g_.settings.PrefixAppUpd = true;
  g_.settings.UseTovimerCats = true;
  // The subject starts with another computer's prefix. The update has to replace it with "[PC2]"
  // and not put a second one in front, while the mirror holds the subject without a prefix.
  const ol::mapi::Message mine = Appointment("[PC3] Team", "PC2_000042");
  mine.Categories("Blue; Red");
  mine.Set("Importance", int32_t{2});
  mine.Save();
  // Gives the mirror a value beforehand. Without it, "left alone" and "never written" would look
  // the same when the empty Importance line is checked.
  monitor_->SetNamedProp(mine, "kxImportance", Variant(int32_t{2}), 4);
  // Each line tries one rule. Names are case-sensitive, so "subject" is ignored, and "B" has no
  // "#$#" and so continues Location as "Hall\r\nB". "@DEL@Red" takes one category away and "Green"
  // adds one: "Blue; Red" becomes Blue, Green. "@DEL@" alone clears a date, which Outlook shows as
  // 1/1/4501. "busy" is no number and fails with 13, yet the lines after it still apply.
  const std::string lines =
      "Subject #$# Team review\r\n"
      "subject #$# ignored\r\n"
      "Body #$# ignored\r\n"
      "Location #$# Hall\r\n"
      "B\r\n"
      "Importance #$# \r\n"
      "Sensitivity #$# 2\r\n"
      "BusyStatus #$# busy\r\n"
      "NoAging #$# True\r\n"
      "ResponseRequested #$# 1\r\n"
      "Categories #$# @DEL@Red\r\n"
      "Categories #$# Green\r\n"
      "ConferenceServerPassword #$# secret\r\n"
      "MeetingStatus #$# \r\n"
      "Start #$# 3/5/2024 8:00:00 AM\r\n"
      "End #$# 3/5/2024 9:30:00 AM\r\n"
      "ReplyTime #$# @DEL@\r\n"
      "DayOfWeekMask #$# 4\r\n"
      "RecurrenceType #$# 3\r\n"
      "Links #$# x\r\n"
      "LabelColor #$# 3\r\n";
  const std::string header = Header("PC2_000042", kRest14);
  EXPECT_EQ(Import("APPUPD", header, Message("APPUPD", header, lines)), 0);
  EXPECT_THAT(Reports(), IsEmpty());

  struct Expect {
    const char* prop;
    std::string value;
    const char* mirror;
    int32_t type;
    std::string mirrored;
  };
  const Expect expected[] = {
      {"Subject", "[PC2] Team review", "kxSubject", 0, "Team review"},
      {"Location", "Hall\r\nB", "kxLocation", 0, "Hall\r\nB"},
      // An empty number takes its fallback and leaves the mirror.
      {"Importance", "1", "kxImportance", 4, "2"},
      {"Sensitivity", "2", "kxSensitivity", 4, "2"},
      {"MeetingStatus", "0", "kxMeetingStatus", 4, ""},
      {"NoAging", "True", "kxNoAging", 2, "True"},
      {"ResponseRequested", "True", "kxResponseRequested", 2, "True"},
      // The marker category comes after the lines.
      {"Categories", "Blue, Green, TovimerChanged", "kxCategories", 0, "Blue, Green"},
      // GMT from version 573 on: Berlin is an hour ahead in March.
      {"Start", "3/5/2024 9:00:00 AM", "kxStart", 0, Local("3/5/2024 9:00:00 AM")},
      {"End", "3/5/2024 10:30:00 AM", "kxEnd", 0, Local("3/5/2024 10:30:00 AM")},
      {"ReplyTime", "1/1/4501", "kxReplyTime", 0, ""},
  };
  for (const Expect& e : expected) {
    EXPECT_EQ(mine.Get(e.prop).ToString(), e.value) << e.prop;
    EXPECT_EQ(Named(mine, e.mirror, e.type), e.mirrored) << e.prop;
  }
  EXPECT_EQ(mine.Get("BusyStatus").ToInt32(), 0);  // the bad line is skipped
  // The mirror holds a checksum of the password instead of its text, which is enough to notice a
  // change.
  EXPECT_EQ(Named(mine, "kxConferenceServerPassword"), std::to_string(kxStrChecksum("secret")));
  const ol::RecurrencePattern rp = mine.GetRecurrencePattern();
  // The mask line comes before the type line in the message, and both values must still hold after
  // the import.
  EXPECT_EQ(rp.RecurrenceType(), 3);
  EXPECT_EQ(rp.DayOfWeekMask(), 4);
  EXPECT_EQ(Named(mine, "kxRecurrenceType", 4), "3");

  // The end of every update: IDs, import time and the sent state.
  EXPECT_EQ(Named(mine, "kxSCid"), "PC2_000042");
  EXPECT_EQ(Named(mine, "kxFldID"), kImpCalID);
  EXPECT_EQ(Named(mine, "kxImpTime"), Local("3/1/2024 10:00:00 AM"));
  // An update sets the colour without saving first.
  EXPECT_THAT(services_->calls,
              ElementsAre("SetLabelColor(3)", "SetPropsInNamedProps(Team review)"));
  // The update worked on the item already there and left no copy beside it.
  EXPECT_THAT(Items(s_.calendar).size(), 1u);

  // Failed lines are logged, a password never.
  EXPECT_THAT(LogWith("clsAppImp.UpdateProperty: error#(NS)"),
              ElementsAre(HasSubstr("for property BusyStatus: 13 ")));
  EXPECT_THAT(LogWith("secret"), IsEmpty());
}

TEST_F(AppImportTest, DatesOfOlderSendersAreLocalAndUnreadableDatesFailTheirLine) {
  const ol::mapi::Message mine = Appointment("Team", "PC2_000042");
  // Version 572 is the last whose dates are taken as local time, so 8:00 stays 8:00. The same line
  // from version 573 would be stored as 9:00.
  const std::string header = "SYN#$PC2_000042#$A#$-#$572" +
                             std::string("#%3/1/2024 8:00:00 AM#%a#$b#$c#$Team#%") + kImpCalPath +
                             kRest14;
  EXPECT_EQ(
      Import("APPUPD", header, Message("APPUPD", header, "Start #$# 3/5/2024 8:00:00 AM\r\n")), 0);
  EXPECT_EQ(mine.Get("Start").ToString(), "3/5/2024 8:00:00 AM");

  // Start must apply: the import ends, and the item keeps its time.
  EXPECT_EQ(Import("APPUPD", header, Message("APPUPD", header, "Start #$# soon\r\n")), 900);
  EXPECT_EQ(mine.Get("Start").ToString(), "3/5/2024 8:00:00 AM");
  // The report carries the number the line failed with, 13, while the caller gets 900. The
  // BusyStatus line above failed with 13 too, but was only logged: whether a failure ends the
  // import depends on the property.
  EXPECT_THAT(Reports(), ElementsAre(HasSubstr("HandleImportError(13|")));
}

TEST_F(AppImportTest, ANewItemFromLinesAndItsFailures) {
  g_.settings.PrefixAppNew = false;
  g_.settings.SyncAppReminders = false;
  const std::string header = Header("PC2_000050", kRest14);
  EXPECT_EQ(Import("APPNEW", header,
                   Message("APPNEW", header, "Subject #$# Lunch\r\nLocation #$# Canteen\r\n")),
            0);
  const auto items = Items(s_.calendar);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Subject(), "Lunch");
  EXPECT_EQ(Named(items[0], "kxSCid"), "PC2_000050");
  // With reminder syncing off, the reminder is disabled before the closing step notes the
  // properties.
  EXPECT_THAT(services_->calls, ElementsAre("DisableReminders", "SetPropsInNamedProps(Lunch)"));

  // A Location that cannot be set leaves no half-made task behind.
  const std::string task = "SYN#$PC2_000051#$T#$-#$573#%3/1/2024 8:00:00 AM#%a#$b#$0#$Call#%" +
                           std::string("Personal Folders0#$Tasks13#*L001_F000005") +
                           "#% #% #%x#%True";
  EXPECT_EQ(
      Import("APPNEW", task, Message("APPNEW", task, "Subject #$# Call\r\nLocation #$# Room\r\n")),
      900);
  EXPECT_THAT(Items(s_.tasks), IsEmpty());
}

TEST_F(AppImportTest, AFailedFinalSaveKeepsTheMessageAndTheUsersItem) {
  // Setting the fault from the hook lets the earlier saves through, so it is the final save that
  // meets error 283.
  monitor_->after_ids = [&] { w_.Faults().Fail(ol::Op::Save, 283); };
  const std::string header = Header("PC2_000060", kRest14);
  user_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(Import("APPNEW", header, Message("APPNEW", header, "Subject #$# Lunch\r\n")), 890);
  // The new item had been saved before this, so it has to be removed again; otherwise the retry
  // promised in the message would find a half-finished copy.
  EXPECT_THAT(Items(s_.calendar), IsEmpty());
  EXPECT_THAT(Messages(), ElementsAre("Tovimer is unable to save the new or changed appointment "
                                      "Lunch. Tovimer will try to import this appointment again "
                                      "the next time it checks for changes"));

  // An update keeps the user's item, whatever the failure. Its IDs and
  // mark are saved with the rest of the update; the final save fails with
  // what is still left for it.
  const ol::mapi::Message mine = Appointment("Team", "PC2_000042");
  // Writing Location back to itself leaves the item with an unsaved change. The final save then
  // has something to write and runs into error 5.
  monitor_->after_ids = [&] {
    mine.Set("Location", mine.Get("Location"));
    w_.Faults().Fail(ol::Op::Save, 5);
  };
  const std::string update = Header("PC2_000042", kRest14);
  EXPECT_EQ(Import("APPUPD", update, Message("APPUPD", update, "Subject #$# Lunch\r\n")), 890);
  // Error 5 brings up the general error box, where 283 had its own message to the user. Both end
  // with 890, so the message is kept either way.
  EXPECT_THAT(g_.boxes, ElementsAre(HasSubstr("Procedure: clsAppImp.ImportAppData")));
  ASSERT_EQ(Items(s_.calendar).size(), 1u);
  EXPECT_EQ(Items(s_.calendar)[0].EntryID(), mine.EntryID());
}

// A store that takes no change at all: the message waits (and the reading
// with it), the user's item stays as it was, and a message that meets the
// same failure again is not reported again.
TEST_F(AppImportTest, AFullStoreKeepsTheMessageAndReportsItOnce) {
  g_.goProtProc = std::make_shared<clsProtocolProc>(g_);
  const ol::mapi::Message mine = Appointment("Team", "PC2_000042");
  w_.Faults().SetDiskFull();
  const std::string fresh = Header("PC2_000061", kRest14);
  const std::string file = Message("APPNEW", fresh, "Subject #$# Lunch\r\n");
  // Reads the same file twice, as two runs of the program would. The second round must fail the
  // same way but add no report.
  for (int reading = 0; reading < 2; ++reading)
    EXPECT_EQ(Import("APPNEW", fresh, file), clsProtocolProc::kKeptUnapplied);
  const std::string update = Header("PC2_000042", kRest14);
  // The update gets its own file name, so it counts as a different message from the one already
  // reported.
  EXPECT_EQ(Import("APPUPD", update,
                   Message("APPUPD", update, "Location #$# Hall\r\n", "PC2_000002.txt")),
            clsProtocolProc::kKeptUnapplied);
  // Three failed imports make two reports. The number is 0x8004010D, MAPI's error for a store
  // without enough disk space.
  EXPECT_THAT(Reports(), ElementsAre(HasSubstr("HandleImportError(-2147221235|"),
                                     HasSubstr("HandleImportError(-2147221235|")))
      << "once for each message";
  ASSERT_EQ(Items(s_.calendar).size(), 1u) << "no new item";

  w_.Faults().SetDiskFull(false);
  // With space again the kept file imports normally: the earlier failures must not have marked it
  // as done. The calendar then holds Team and Lunch, and the update after it adds nothing.
  EXPECT_EQ(Import("APPNEW", fresh, file), 0);
  EXPECT_EQ(Items(s_.calendar).size(), 2u);
  EXPECT_EQ(Import("APPUPD", update, Message("APPUPD", update, "Location #$# Hall\r\n")), 0);
  EXPECT_EQ(Items(s_.calendar).size(), 2u);
  EXPECT_EQ(mine.Get("Location").ToString(), "Hall");
}

// Until its final save the copy an import makes carries the item's ID and a
// mark; a crash before then leaves it beside the old copy, and the next
// import of the message removes it rather than keeping both.
TEST_F(AppImportTest, ACopyAnInterruptedImportLeftIsRemoved) {
  std::vector<std::string> marked_before_final_save;
  // Looks into the calendar between the writing of the IDs and the final save, which is the state
  // a crash at that moment would leave behind.
  monitor_->after_ids = [&] {
    for (const ol::mapi::Message m : s_.calendar.Items())
      marked_before_final_save.push_back(m.Subject() + " " + Named(m, "kxImportOpen", 2) + " " +
                                         Named(m, "kxSCid"));
  };
  const std::string header = Header("PC2_000062", kRest14);
  EXPECT_EQ(Import("APPNEW", header, Message("APPNEW", header, "Subject #$# Lunch\r\n")), 0);
  EXPECT_THAT(marked_before_final_save, ElementsAre("Lunch True PC2_000062"))
      << "marked until its final save";
  ASSERT_EQ(Items(s_.calendar).size(), 1u);
  // The mark is set to False and not removed, so an item counts as unfinished only if the mark is
  // there and True.
  EXPECT_EQ(Named(Items(s_.calendar)[0], "kxImportOpen", 2), "False");

  monitor_->after_ids = nullptr;
  const ol::mapi::Message mine = Appointment("Team", "PC2_000042");
  // Stands for the remains of a crashed import: the same ID as the user's item, with the mark
  // still set. The mark is what tells this pair from two real items sharing one ID, which would be
  // reported.
  w_.NewItem(s_.calendar)
      .Set("Subject", "Half made")
      .Named(ol::kProgramSet, "kxSCid", "PC2_000042")
      .Named(ol::kProgramSet, "kxImportOpen", true)
      .Save();
  const std::string update = Header("PC2_000042", kRest14);
  EXPECT_EQ(Import("APPUPD", update, Message("APPUPD", update, "Location #$# Hall\r\n")), 0);
  EXPECT_THAT(monitor_->deleted, ElementsAre("Half made for good"));
  EXPECT_THAT(Reports(), IsEmpty()) << "no question about two items with one ID";
  // Lunch from the first half of the test and the user's Team are left.
  ASSERT_EQ(Items(s_.calendar).size(), 2u);
  EXPECT_EQ(mine.Get("Location").ToString(), "Hall");
}

TEST_F(AppImportTest, AnUpdateOfAnOpenItemWaits) {
  const ol::mapi::Message mine = Appointment("Team", "PC2_000042");
  w_.User().OpenInspector(mine);
  user_.On("frmMessage").Click("cmdOk");
  const std::string header = Header("PC2_000042", kRest14);
  // 889 stands for an item that is open in a window, apart from the 890 of a missing file or
  // failed save. In both cases the message is tried again later.
  EXPECT_EQ(Import("APPUPD", header, Message("APPUPD", header, "Subject #$# Lunch\r\n")), 889);
  EXPECT_EQ(mine.Subject(), "Team");
  EXPECT_THAT(Messages(), ElementsAre("Tovimer received a message from another computer to update "
                                      "appointment Team but cannot do so because this appointment "
                                      "is open in a window. This update will be skipped for now "
                                      "and processed the next time when Tovimer checks for "
                                      "changes on other computers."));
}

TEST_F(AppImportTest, ItemsSharingOneID) {
  Appointment("One", "PC2_000042");
  Appointment("Two", "PC2_000042");
  const std::string header = Header("PC2_000042", kRest14);
  EXPECT_EQ(Import("APPUPD", header, Message("APPUPD", header, "Subject #$# Lunch\r\n")), 900);
  // Both steps are expected in this order: the user is told of the duplicates, then the import is
  // given up with 900. Neither appointment carries the unfinished mark, so the importer cannot
  // choose between them.
  EXPECT_THAT(Reports(), ElementsAre("ShowDupIDsFndMsg", HasSubstr("HandleImportError(900|")));
  EXPECT_THAT(LogWith("clsAppImp.GetAppItem: error 900"), Not(IsEmpty()));

  // Completed copies of a recurring task go to Deleted Items; the update
  // lands on the one left.
  auto task = [&](const char* subject, bool done) {
    const ol::mapi::Message t = w_.NewItem(s_.tasks)
                                    .Set("Subject", subject)
                                    .Named(ol::kProgramSet, "kxSCid", "PC2_000070")
                                    .Save();
    // Asking a task for its recurrence pattern makes it recurring. It is saved again further down
    // because the pattern and the completed state come after the first save.
    t.GetRecurrencePattern().Interval(1);
    if (done) t.Set("Complete", true);
    t.Save();
    return t;
  };
  task("Copy 1", true);
  task("Copy 2", true);
  const ol::mapi::Message open = task("Water plants", false);
  const std::string theirs = "SYN#$PC2_000070#$T#$-#$573#%3/1/2024 8:00:00 AM#%a#$b#$0#$Water#%" +
                             std::string("Personal Folders0#$Tasks13#*L001_F000005") +
                             "#% #% #%x#%True";
  EXPECT_EQ(Import("APPUPD", theirs, Message("APPUPD", theirs, "Subject #$# Water\r\n")), 0);
  // Moved to Deleted Items and not removed for good, as these are the user's own finished tasks,
  // unlike the unfinished copies of an interrupted import.
  EXPECT_THAT(monitor_->deleted, ElementsAre("Copy 1 to Deleted Items", "Copy 2 to Deleted Items"));
  EXPECT_EQ(open.Subject(), "Water");
}

TEST_F(AppImportTest, SyncDataAdoptsTheUsersItemWithoutAnID) {
  g_.goSyncFld = s_.calendar;
  g_.settings.PrefixAppNew = true;
  const ol::mapi::Message mine = w_.NewItem(s_.calendar).Set("Subject", "Team").Save();
  services_->on_logical_id = mine;
  // The short header ends at field 6, which leaves the search on the logical ID open; the fields
  // of kRest14 would rule it out.
  const std::string header = Header("PC2_000080", "#% #%0#%x");
  EXPECT_EQ(Import("SYNAPP", header, Message("SYNAPP", header, "Subject #$# Other\r\n")), 0);
  EXPECT_EQ(mine.Subject(), "Team");  // no lines, no prefix
  // Adopting an item gives it the partner's item and folder IDs, so later updates find it by ID.
  // Its content stays the user's and it gets no import time.
  EXPECT_EQ(Named(mine, "kxSCid"), "PC2_000080");
  EXPECT_EQ(Named(mine, "kxFldID"), kImpCalID);
  EXPECT_EQ(Named(mine, "kxImpTime"), "");
  EXPECT_THAT(services_->calls, ElementsAre("FindAppOnLogicalID(3/5/2024 8:00:00 AM,Team)",
                                            "SetPropsInNamedProps(Team)"));
  EXPECT_EQ(g_.giSyncItemsImported, 1);
}

// A sync item read a second time (its import was saved, a crash took the
// file's deletion) updates the copy it made or adopted: never a second one.
TEST_F(AppImportTest, ASyncItemReadASecondTimeUpdatesItsCopy) {
  g_.goSyncFld = s_.calendar;
  const ol::mapi::Message mine = w_.NewItem(s_.calendar).Set("Subject", "Team").Save();
  services_->on_logical_id = mine;
  const std::string adopted = Header("PC2_000081", "#% #%0#%x");
  EXPECT_EQ(Import("SYNAPP", adopted, Message("SYNAPP", adopted, "")), 0);
  // The search now finds nothing, so the second message has to create its own item, Gym. The test
  // thus has one adopted and one created item to read again.
  services_->on_logical_id = ol::mapi::Message();
  const std::string made = Header("PC2_000082", "#% #%0#%x");
  EXPECT_EQ(Import("SYNAPP", made, Message("SYNAPP", made, "Subject #$# Gym\r\n")), 0);
  ASSERT_EQ(Items(s_.calendar).size(), 2u);
  // The first reading did search on the logical ID. Clearing the notes limits the check below to
  // the second reading, which must find both items by ID alone.
  services_->calls.clear();

  for (const std::string& header : {adopted, made})
    EXPECT_EQ(Import("SYNAPP", header, Message("SYNAPP", header, "Location #$# Hall\r\n")), 0);
  const std::vector<ol::mapi::Message> items = Items(s_.calendar);
  ASSERT_EQ(items.size(), 2u);
  std::set<std::string> ids;
  for (const ol::mapi::Message& item : items) {
    ids.insert(Named(item, "kxSCid"));
    EXPECT_EQ(item.Get("Location").ToString(), "Hall") << item.Subject();
  }
  EXPECT_EQ(ids, (std::set<std::string>{"PC2_000081", "PC2_000082"}));
  EXPECT_THAT(services_->calls, Not(Contains(HasSubstr("FindAppOnLogicalID"))));
  // Two messages read twice make 4: the counter counts the messages handled, not the items in the
  // folder.
  EXPECT_EQ(g_.giSyncItemsImported, 4);
}

TEST_F(AppImportTest, ItemFiles) {
  // The sender's item, saved as the file beside the message.
  const ol::mapi::Message sent = w_.NewItem(s_.calendar)
                                     .Set("Subject", "Dentist")
                                     .Set("Location", "Town")
                                     .Set("ReminderSet", true)
                                     .Save();
  // The item file has the message's name with ".msg" instead of ".txt". The text path is returned
  // because that is what the importer is given; it finds the item file beside it.
  auto file = [&](const std::string& name) {
    const std::string txt = (tmp_.path() / (name + ".txt")).string();
    sent.SaveAs((tmp_.path() / (name + ".msg")).string());
    return txt;
  };
  const std::string msg1 = file("PC2_000001");
  // Leaves the calendar empty, so the items counted below all come from imports.
  sent.Delete();

  // Busy only: nothing of the item shows.
  const std::string busy = Header("PC2_000090", "#%*SB*#%0#%x#%True", "M");
  Message("APPNEW", busy, "", "PC2_000001.txt");
  EXPECT_EQ(Import("APPNEW", busy, msg1), 0);
  auto items = Items(s_.calendar);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Subject(), "Busy");
  EXPECT_EQ(items[0].Get("Location").ToString(), "");
  EXPECT_FALSE(items[0].ReminderSet());
  EXPECT_EQ(Named(items[0], "kxSyncedBussy", 2), "True");
  EXPECT_THAT(services_->calls, Contains("SetLabelColor(0)"));

  // An update replaces the old item; colour 0 in the header leaves the
  // file's own.
  services_->calls.clear();
  const std::string update = Header("PC2_000090", "#% #%0#%x#%True", "M");
  // The text file still holds the first message. The import goes by the type and header passed in,
  // so it works as an update all the same.
  EXPECT_EQ(Import("APPUPD", update, msg1), 0);
  items = Items(s_.calendar);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Subject(), "Dentist");
  EXPECT_THAT(monitor_->deleted, ElementsAre("Busy for good"));
  EXPECT_THAT(services_->calls, Not(Contains(HasSubstr("SetLabelColor"))));

  // The user keeps this computer's body: only the new item goes.
  services_->keep_new_body = false;
  monitor_->deleted.clear();
  // From here on the old and the new item are both called Dentist, so only the EntryID shows which
  // of them survived.
  const std::string kept = items[0].EntryID();
  // Field 11 holds a date here, while the update before ended at field 7, and this import goes
  // through CheckBody.
  const std::string body =
      Header("PC2_000090", "#% #%0#%x#%True#%-#%-#%-#%3/1/2024 7:00:00 AM", "M");
  EXPECT_EQ(Import("APPUPD", body, msg1), 0);
  items = Items(s_.calendar);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].EntryID(), kept);
  EXPECT_THAT(monitor_->deleted, ElementsAre("Dentist for good"));
  EXPECT_THAT(services_->calls, Contains("CheckBody"));

  // An update that fails after its copy was made: the copy goes, the item
  // here stays as it was.
  services_->keep_new_body = true;
  services_->fail_check_body = 5;
  monitor_->deleted.clear();
  // The returned number is left open; what counts is that the new copy is gone and the old item is
  // the one remaining.
  Import("APPUPD", body, msg1);
  items = Items(s_.calendar);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].EntryID(), kept);
  EXPECT_THAT(monitor_->deleted, ElementsAre("Dentist for good"));
}

TEST_F(AppImportTest, NoReminderWindowOpensWhileAnImporterExists) {
  const std::string header = Header("PC2_000096", kRest14);
  // Held by pointer so that the test can end the importer at a chosen moment. What holds reminders
  // back is the importer's existence, not a running import: the import below is finished before
  // the reminder falls due.
  auto importer = std::make_unique<clsAppImp>(g_, services_);
  importer->Comp(pc2_);
  importer->MsgType("APPNEW");
  importer->MsgData(header);
  importer->File(Message("APPNEW", header, "Subject #$# Call\r\n"));
  importer->ImportAppData(false);
  const ol::Item due = ol::Item::From(
      w_.NewItem(s_.calendar, 1).Set("Start", pc_.clock().Now().AddSeconds(10 * 60)).Save());
  // The appointment starts in 10 minutes and its reminder is set for 15 minutes before, so it is
  // due at once.
  due.Set("ReminderMinutesBeforeStart", int32_t{15});
  due.Set("ReminderSet", true);
  due.Save();
  pc_.loop().RunPending();
  EXPECT_FALSE(w_.User().ReminderWindowOpen());
  importer.reset();
  // One minute on the clock gives Outlook its chance to show the overdue reminder, which was held
  // back and not lost.
  lan_.Advance(60 * 1000);
  EXPECT_TRUE(w_.User().ReminderWindowOpen());
}

TEST_F(AppImportTest, TheProcessorsImporterRunsTheRealHelpers) {
  // No fakes of the helpers: the processor's importer writes the item, its
  // reminder state and its mirrors with the real members.
  g_.settings.SyncAppReminders = false;
  const std::string header =
      Header("PC2_000070", "#% #%0#%3/1/2024 7:00:00 AM#%True#%-#%-#%-#%-#%0#%");
  // Builds its own importer with the real helpers, so the mirrors checked below include those that
  // FakeImportServices would only have noted.
  clsAppProcessor proc(g_);
  proc.pmsgImportMsgFile("APPNEW", header,
                         Message("APPNEW", header,
                                 "Subject #$# Lunch\r\nLocation #$# Canteen\r\nBusyStatus #$# "
                                 "2\r\nImportance #$# 2\r\nLabelColor #$# 4\r\n"),
                         pc2_, false);
  const auto items = Items(s_.calendar);
  ASSERT_EQ(items.size(), 1u);
  const ol::mapi::Message lunch = items[0];
  EXPECT_EQ(lunch.Subject(), "Lunch");
  EXPECT_EQ(lunch.Get("Location").ToString(), "Canteen");
  EXPECT_FALSE(lunch.ReminderSet());
  EXPECT_EQ(Named(lunch, "kxSCid"), "PC2_000070");
  EXPECT_EQ(Named(lunch, "kxFldID"), kImpCalID);
  EXPECT_EQ(Named(lunch, "kxSubject"), "Lunch");
  EXPECT_EQ(Named(lunch, "kxBusyStatus", 4), "2");
  EXPECT_EQ(Named(lunch, "kxImportance", 4), "2");
  EXPECT_EQ(Named(lunch, "kxReminderSet", 2), "False");
  EXPECT_EQ(Named(lunch, "kxLabelColor", 4), "4");
  EXPECT_EQ(proc.GetAppLabelColor(lunch), 4);
  EXPECT_THAT(Reports(), IsEmpty());
  EXPECT_THAT(LogWith("error#"), IsEmpty());

  // An update for an item missing here: the folder has no second partner
  // that could still bring it, so the message goes and the sender is asked
  // for the whole item.
  pc2_.SavePathP2P("C:\\Out");
  pc2_.SavePathLAN("C:\\Out");
  pc_.files().MkDir("C:\\Out");
  // The request to the sender is written through this object to the paths just set for PC2.
  g_.goProtProc = std::make_shared<clsProtocolProc>(g_);
  const std::string update = Header("PC2_000071", kRest14);
  // Nothing may be raised: unlike the cases that end with 890, this message is finished with and
  // need not be kept.
  EXPECT_NO_THROW(proc.pmsgImportMsgFile(
      "APPUPD", update, Message("APPUPD", update, "Subject #$# Tea\r\n"), pc2_, false));
  EXPECT_THAT(Reports(), IsEmpty());
  EXPECT_EQ(Items(s_.calendar).size(), 1u);
  EXPECT_THAT(LogWith("item PC2_000071 NOT FOUND in fld Calendar. Fld syncs with one computer "
                      "only; MSG is deleted"),
              ::testing::SizeIs(1));
  // The request names the missing item and the folder it belongs in, so the sender can answer with
  // the complete item. "000001.txt" is the first file written to the folder.
  EXPECT_EQ(os::testing::ReadFile(pc_.files().Resolve("C:\\Out\\000001.txt")),
            std::string("APPASK#$PC2_000071#%Personal Folders0#$Calendar#*") + kImpCalID + "\r\n");
  g_.goProtProc.reset();
}

TEST_F(AppImportTest, TheRealMembersHandTheFolderMonitorsWorkToIt) {
  AppImportMembers members(g_);
  const ol::mapi::Message lunch = Appointment("Lunch", "PC2_000072");
  EXPECT_NO_THROW(members.CreateItemChangedMsg(lunch, s_.calendar));
  EXPECT_THAT(monitor_->changed, ElementsAre("Lunch in Calendar"));
  // Starts as false, so the true checked below must come from the call. PC2 is the only partner of
  // this folder, and no one else could still deliver the item.
  bool del_files = false;
  EXPECT_NO_THROW(
      members.HandleItemNotFound(s_.calendar, "3/1/2024 7:00:00 AM", "PC2_000073", del_files, "X"));
  EXPECT_TRUE(del_files);
  EXPECT_THAT(LogWith("clsFoldermonitor.pmsgXItem: item PC2_000073 NOT FOUND in fld Calendar"),
              ::testing::SizeIs(1));
}

// Notes merged after a conflict go back to the partners once the item is
// in; a failure to send them is told, and so is the import.
TEST_F(AppImportTest, MergedNotesAreSentBackAndAFailureToDoSoIsTold) {
  const ol::mapi::Message sent =
      w_.NewItem(s_.calendar).Set("Subject", "Team").Set("Body", "ours and theirs").Save();
  const std::string msg = (tmp_.path() / "PC2_000001.txt").string();
  sent.SaveAs((tmp_.path() / "PC2_000001.msg").string());
  sent.Delete();
  Appointment("Team", "PC2_000074");
  const std::string header =
      Header("PC2_000074", "#% #%0#%x#%True#%-#%-#%-#%3/1/2024 7:00:00 AM", "M");
  // Writes the text file to the path already held in msg; the item file was saved under the same
  // name before.
  Message("APPUPD", header, "");
  services_->merged_body = true;
  EXPECT_EQ(Import("APPUPD", header, msg), 0);
  EXPECT_THAT(services_->calls, Contains("CheckBody"));
  EXPECT_THAT(monitor_->changed, ElementsAre("Team in Calendar"));

  services_->fail_changed = 5;
  // Still 0: the item is in by the time the notes are sent back, so a failure there must not make
  // the import count as failed and be repeated.
  EXPECT_EQ(Import("APPUPD", header, msg), 0);
  // The one entry is from the first import; the second raised before the monitor was reached.
  EXPECT_THAT(monitor_->changed, SizeIs(1));
  EXPECT_THAT(LogWith("clsAppImp.ImportAppData: the merged notes could not be sent back: error# "
                      "5 not sent"),
              SizeIs(1));
  EXPECT_THAT(LogWith("clsAppImp.ImportAppData: PC2_000074 Team imported in fld: Calendar"),
              SizeIs(2));
}

}  // namespace
}  // namespace tov
