// What a partner sent that the receiver cannot apply, for every kind of
// item: a save refused once or every time, a full store, a damaged item
// file, an impossible date. The message stays or goes by one rule, nothing
// half-made stays in the person's folders, the person is told once, and the
// next reading after the fault applies it once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine/computers/clsComputer.h"
#include "engine/folders/clsFolderMonitor.h"
#include "platform/ol/MapiErrors.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::SizeIs;

enum class ImportKind { kAppointment, kTask, kContact, kList, kNote, kJournal, kMail };
enum class Fault {
  kRefusedOnce,
  kRefusedAlways,
  kRefusedAfterCreation,
  kStoreFull,
  kDamaged,
  kImpossibleDate
};

// How the item reaches B: as A's new item, as a sync-merge item (A held it
// before B started the folder's sync), or as compare data B asked A for
// (B never had it).
enum class Road { kNew, kSyncMerge, kCompare };

struct Case {
  Road road;
  ImportKind kind;
  Fault fault;
};

std::string KindName(ImportKind k) {
  switch (k) {
    case ImportKind::kAppointment:
      return "Appointment";
    case ImportKind::kTask:
      return "Task";
    case ImportKind::kContact:
      return "Contact";
    case ImportKind::kList:
      return "List";
    case ImportKind::kNote:
      return "Note";
    case ImportKind::kJournal:
      return "Journal";
    case ImportKind::kMail:
      return "Mail";
  }
  return {};
}

std::string FaultName(Fault f) {
  switch (f) {
    case Fault::kRefusedOnce:
      return "FirstSaveRefusedOnce";
    case Fault::kRefusedAlways:
      return "EverySaveRefused";
    case Fault::kRefusedAfterCreation:
      return "EverySaveAfterTheFirstRefused";
    case Fault::kStoreFull:
      return "StoreFull";
    case Fault::kDamaged:
      return "ItemFileDamaged";
    case Fault::kImpossibleDate:
      return "ImpossibleDate";
  }
  return {};
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ImportFaultsTest : public ScenarioTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    for (Computer* on : {&A(), &B()}) {
      MonitorContacts(*on);
      MonitorNotesAndJournal(*on);
      MonitorMail(*on);
    }
    StartAll();
    ASSERT_FALSE(HasFailure());
    if (GetParam().road == Road::kSyncMerge) return;
    SyncFolder(A(), {&B()}, Picked());
    RunUntilIdle();
  }

  FolderPick Picked() const {
    switch (GetParam().kind) {
      case ImportKind::kAppointment:
        return Calendar;
      case ImportKind::kTask:
        return Tasks;
      case ImportKind::kContact:
      case ImportKind::kList:
        return Contacts;
      case ImportKind::kNote:
        return Notes;
      case ImportKind::kJournal:
        return Journal;
      case ImportKind::kMail:
        return Drafts;
    }
    return Calendar;
  }

  // The person on A makes the item; its engine sends it.
  void Make() {
    const ol::mapi::Folder folder = Picked()(A().folders());
    switch (GetParam().kind) {
      case ImportKind::kAppointment:
        A().world()
            .NewItem(folder)
            .Set("Subject", "Design review")
            .Set("Start", Date::FromParts(2024, 4, 2, 14, 0))
            .Set("End", Date::FromParts(2024, 4, 2, 15, 0))
            .Set("Body", "the plans")
            .Save();
        break;
      case ImportKind::kTask:
        A().world()
            .NewItem(folder)
            .Set("Subject", "Send the invoices")
            .Set("DueDate", Date::FromParts(2024, 4, 5))
            .Set("Body", "all of March")
            .Save();
        break;
      case ImportKind::kContact:
        A().world()
            .NewItem(folder)
            .Set("FirstName", "Anna")
            .Set("LastName", "Berg")
            .Set("Email1Address", "anna@x.org")
            .Set("Birthday", Date::FromParts(1980, 5, 17))
            .Save();
        break;
      case ImportKind::kList:
        A().world().NewItem(folder, 7).Set("DLName", "Team").Set("Body", "meets on Monday").Save();
        break;
      case ImportKind::kNote:
        A().world().NewItem(folder).Set("Body", "Shopping\r\nmilk").Set("Color", 3).Save();
        break;
      case ImportKind::kJournal:
        A().world()
            .NewItem(folder)
            .Set("Subject", "Call with Ann")
            .Set("Start", Date::FromParts(2024, 4, 2, 9, 0))
            .Set("End", Date::FromParts(2024, 4, 2, 9, 30))
            .Set("Type", "Phone call")
            .Set("Body", "talked about the offer")
            .Save();
        break;
      case ImportKind::kMail:
        A().world()
            .NewItem(folder, 0)
            .Set("Subject", "Offer draft")
            .Set("Body", "the figures")
            .Save();
        break;
    }
    RunUntilIdle();
    switch (GetParam().road) {
      case Road::kNew:
        break;
      case Road::kSyncMerge: {
        // B starts the sync; A reads its frame and sends back what it held.
        StartFolderSync(B(), {.folders = {Picked()(B().folders())}, .computers = {&A()}});
        RunUntilSyncDataDone(B());
        CloseSyncWizard(B());
        ReadMessages(A());
        break;
      }
      case Road::kCompare: {
        // B never got it; B asks A for compare data, and takes what only A
        // has without asking.
        for (const std::string& name : MessagesWaiting(A(), B()))
          fs::remove(MessageFolder(A(), B()) / name);
        const std::shared_ptr<clsComputer> a = B().Partner(A());
        a->ChoiceAppNotFound(0);
        a->ChoiceCntNotFound(0);
        a->ChoiceNoteNotFound(0);
        B().g().gofldmon->AskCompsForCompareData(Picked()(B().folders()), nullptr);
        ReadMessages(A());
        RunUntilIdle();
        break;
      }
    }
  }

  // Where A leaves the item's message for B.
  fs::path WaitsIn() {
    const fs::path folder = MessageFolder(A(), B());
    return GetParam().road == Road::kCompare ? folder / "Compare" : folder;
  }
  std::vector<std::string> Waiting() {
    if (GetParam().road != Road::kCompare) return MessagesWaiting(A(), B());
    std::vector<std::string> names;
    if (fs::exists(WaitsIn()))
      for (const auto& e : fs::directory_iterator(WaitsIn()))
        if (e.path().filename() != "CmpIDs.txt") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<ol::mapi::Message> ItemsOfKind(Computer& on) { return Items(Picked()(on.folders())); }

  // The message boxes and message windows the person at B has been shown.
  std::vector<std::string> Told() {
    std::vector<std::string> out;
    for (const auto& shown : B().user().Shown()) {
      if (shown.name == "MsgBox") out.push_back(shown.prompt);
      if (shown.name == "frmMessage") out.push_back(shown.Text("lblMessage"));
    }
    return out;
  }
};

// The message file of the item, as A left it for B: the item file where
// the item travels as one, else its lines.
fs::path ItemFile(const fs::path& folder, const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (n.ends_with(".msg")) return folder / n;
  // Else the last lines that carry an item, not a frame or partner list.
  fs::path last;
  for (const std::string& n : names) {
    if (!n.ends_with(".txt") || n.starts_with("z_")) continue;
    const std::string type = Slurp(folder / n).substr(0, 6);
    if (type == "SYNCMP" || type == "SMREND" || type == "CMPBEG" ||
        type == "CMPEND" || type == "CMPFLB" || type == "CMPFLE")
      continue;
    last = folder / n;
  }
  return last;
}

TEST_P(ImportFaultsTest, TheMessageIsKeptOrRefusedByTheRuleAndToldOnce) {
  const Fault fault = GetParam().fault;
  Make();
  const fs::path file = ItemFile(WaitsIn(), Waiting());
  ASSERT_FALSE(file.empty());
  // The item's message, without the note of the synced computers before it.
  std::vector<std::string> waiting;
  for (const std::string& name : Waiting())
    if (fs::path(name).stem() == file.stem()) waiting.push_back(name);
  const size_t before = ItemsOfKind(B()).size();
  const size_t deleted_before = Items(B().folders().deleted).size();
  std::string text = Slurp(file);
  const bool item_file = file.extension() == ".msg";

  switch (fault) {
    case Fault::kRefusedOnce:
      B().world().Faults().Fail(ol::Op::Save, ol::hr::kCallFailed, 1);
      break;
    case Fault::kRefusedAlways:
      B().world().Faults().Fail(ol::Op::Save, ol::hr::kCallFailed, 100000);
      break;
    case Fault::kRefusedAfterCreation:
      B().world().Faults().Fail(ol::Op::Save, ol::hr::kCallFailed, 100000, {}, 1);
      break;
    case Fault::kStoreFull:
      B().world().Faults().SetDiskFull();
      break;
    case Fault::kDamaged:
      if (item_file) {
        text = text.substr(0, text.size() / 2);  // cut short: no "end"
      } else {
        // Of the lines only a date can be damaged past reading.
        const std::regex birthday("Birthday #\\$# [^\r\n]*");
        if (!std::regex_search(text, birthday))
          GTEST_SKIP() << "travels as lines, without an item file";
        text = std::regex_replace(text, birthday, "Birthday #$$# 2/30/1899");
      }
      break;
    case Fault::kImpossibleDate: {
      // The lines' dates are each kind's to read; the item file's are the
      // store's.
      if (!item_file) GTEST_SKIP() << "travels as lines, without an item file";
      const std::regex date("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");
      if (!std::regex_search(text, date)) GTEST_SKIP() << "no date travels";
      text = std::regex_replace(text, date, "1899-02-30T09:15:00Z",
                                std::regex_constants::format_first_only);
      break;
    }
  }
  if (fault == Fault::kDamaged || fault == Fault::kImpossibleDate)
    std::ofstream(file, std::ios::binary) << text;

  const bool kept_fault = fault == Fault::kRefusedAlways || fault == Fault::kRefusedAfterCreation ||
                          fault == Fault::kStoreFull;
  B().user().Unattended();
  for (int reading = 0; reading < 3; ++reading) ReadMessages(B());

  if (fault == Fault::kDamaged && !item_file) {
    // The damaged value is left out and told; the rest of the item is taken.
    EXPECT_THAT(Waiting(), IsEmpty());
    ASSERT_THAT(ItemsOfKind(B()), SizeIs(before + 1)) << "arrived once";
    EXPECT_THAT(Told(), SizeIs(1)) << ::testing::PrintToString(Told());
    EXPECT_THAT(B().LogWith(std::to_string(ol::hr::kCorruptData)), ::testing::Not(IsEmpty()));
    const ol::mapi::Message made = ItemsOfKind(B()).back();
    EXPECT_EQ(made.Get("Email1Address").ToString(), "anna@x.org");
    EXPECT_GT(made.Get("Birthday").ToDate().Serial(), 900000.0) << "no birthday, none in 1899";
    return;
  }
  if (fault == Fault::kRefusedOnce) {
    EXPECT_THAT(Waiting(), IsEmpty());
    EXPECT_THAT(ItemsOfKind(B()), SizeIs(before + 1)) << "arrived once";
    EXPECT_THAT(Told().size(), ::testing::Le(1u)) << ::testing::PrintToString(Told());
    return;
  }
  EXPECT_THAT(Told(), SizeIs(1)) << "told once over three readings";
  if (fault == Fault::kDamaged || fault == Fault::kImpossibleDate) {
    EXPECT_THAT(B().LogWith(std::to_string(ol::hr::kCorruptData)), ::testing::Not(IsEmpty()))
        << "a damaged file, whatever is wrong in it";
  }
  EXPECT_THAT(ItemsOfKind(B()), SizeIs(before)) << "nothing half-made stays";
  EXPECT_THAT(Items(B().folders().deleted), SizeIs(deleted_before)) << "nor in Deleted Items";
  if (kept_fault) {
    if (fault == Fault::kStoreFull)
      EXPECT_THAT(Waiting(), ::testing::IsSupersetOf(waiting)) << "kept for the next reading";
    else
      EXPECT_EQ(Waiting(), waiting) << "kept for the next reading";
    if (fault == Fault::kStoreFull) {
      EXPECT_THAT(B().LogWith("the partner's later messages wait behind it"), SizeIs(1));
    }
    B().world().Faults().Clear();
    B().world().Faults().SetDiskFull(false);
    ReadMessages(B());
    ReadMessages(B());
    EXPECT_THAT(Waiting(), IsEmpty());
    EXPECT_THAT(ItemsOfKind(B()), SizeIs(before + 1)) << "applied once";
    EXPECT_THAT(Told(), SizeIs(1));
  }
  if (HasFailure())
    for (const std::string& line : B().LogWith("error#")) std::cout << "B| " << line << "\n";
}

std::vector<Case> AllCases() {
  std::vector<Case> out;
  for (Road r : {Road::kNew, Road::kSyncMerge, Road::kCompare})
    for (ImportKind k : {ImportKind::kAppointment, ImportKind::kTask, ImportKind::kContact, ImportKind::kList, ImportKind::kNote,
                   ImportKind::kJournal, ImportKind::kMail}) {
      // Journal entries, mail and lists are never sent whole by a compare.
      if (r == Road::kCompare && (k == ImportKind::kJournal || k == ImportKind::kMail || k == ImportKind::kList))
        continue;
      for (Fault f : {Fault::kRefusedOnce, Fault::kRefusedAlways, Fault::kRefusedAfterCreation,
                      Fault::kStoreFull, Fault::kDamaged, Fault::kImpossibleDate})
        out.push_back({r, k, f});
    }
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ImportFaultsTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           const std::string road = info.param.road == Road::kSyncMerge ? "SyncMerge_"
                                                    : info.param.road == Road::kCompare ? "Compare_"
                                                                                        : "";
                           return road + KindName(info.param.kind) + "_" +
                                  FaultName(info.param.fault);
                         });

}  // namespace
}  // namespace tov::scenario
