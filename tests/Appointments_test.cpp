// Appointments changed on one computer reaching the other through the LAN
// server: the sender's appointment wrapper writes the data message, the
// receiver's reading run imports it into its copy. Bad input from a
// partner is refused with a clear log line and changes nothing else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/appointments/clsAppointment.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

const ol::testing::Values kLunch = {{"Subject", Variant("Lunch")},
                                    {"Start", Variant(Date::FromParts(2024, 3, 4, 12, 0))},
                                    {"End", Variant(Date::FromParts(2024, 3, 4, 13, 0))},
                                    {"Location", Variant("Canteen")},
                                    {"Body", Variant("bring the plans")},
                                    {"Categories", Variant("Work")},
                                    {"BusyStatus", Variant(int32_t{2})}};
const ol::testing::Values kDentist = {{"Subject", Variant("Dentist")},
                                      {"Start", Variant(Date::FromParts(2024, 3, 5, 9, 0))},
                                      {"End", Variant(Date::FromParts(2024, 3, 5, 9, 30))},
                                      {"Location", Variant("High Street")}};
const ol::testing::Values kReport = {{"Subject", Variant("Quarterly report")},
                                     {"StartDate", Variant(Date::FromParts(2024, 3, 1))},
                                     {"DueDate", Variant(Date::FromParts(2024, 3, 8))},
                                     {"Status", Variant(int32_t{1})},
                                     {"PercentComplete", Variant(int32_t{50})},
                                     {"Importance", Variant(int32_t{2})}};

// Every item of the computer's folder, field by field, by subject.
std::map<std::string, Fields> Snapshot(Computer& c, ScenarioTest::FolderPick pick = Calendar) {
  std::map<std::string, Fields> items;
  for (const ol::mapi::Message& item : ScenarioTest::Items(pick(c.folders())))
    items[item.Subject()] = ScenarioTest::Read(item);
  return items;
}

class AppointmentsTest : public ScenarioTest {
 protected:
  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    calendar_id_ = SyncFolder(A(), {&B()}, Calendar);
    lunch_id_ = PutSyncedItem({&A(), &B()}, Calendar, kLunch);
    dentist_id_ = PutSyncedItem({&A(), &B()}, Calendar, kDentist);
    SetMirrors({&A(), &B()}, Calendar, false);
    b_before_ = Snapshot(B());
  }

  // A message file as a partner's faulty program might leave it.
  void Drop(const std::string& name, const std::string& content) {
    std::ofstream(MessageFolder(A(), B()) / name, std::ios::binary) << content;
  }

  std::string calendar_id_, lunch_id_, dentist_id_;
  std::map<std::string, Fields> b_before_;
};

TEST_F(AppointmentsTest, AChangeOnAReachesBsCopy) {
  Change(A(), Calendar, "Lunch",
         {{"Location", Variant("Roof terrace")},
          {"Start", Variant(Date::FromParts(2024, 3, 4, 12, 30))},
          {"End", Variant(Date::FromParts(2024, 3, 4, 13, 30))},
          {"Body", Variant("bring the plans and the budget")}});
  const auto waiting = MessagesWaiting(A(), B());
  ASSERT_THAT(waiting, SizeIs(2)) << "the header and the item file";
  EXPECT_THAT(waiting[0], EndsWith(".msg"));
  EXPECT_EQ(waiting[0].substr(0, 6) + ".txt", waiting[1]);
  EXPECT_THAT(os::testing::ReadFile(MessageFolder(A(), B()) / waiting[1]), StartsWith("APPUPD#$"));

  ReadMessages(B());

  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(B().LogWith("clsAppImp.ParseHeader: MsgType: APPUPD"), SizeIs(1))
      << "A's change detection does not send the change a second time";
  EXPECT_EQ(Snapshot(B()), Snapshot(A()));
  EXPECT_EQ(Snapshot(B())["Lunch"]["Location"], "Roof terrace");
  EXPECT_EQ(Find(B().folders().calendar, "Lunch").Categories(), "Work, TovimerChanged")
      << "the person at B sees what a partner changed";
  EXPECT_EQ(Snapshot(B())["Dentist"], b_before_["Dentist"]);
  ExpectNoUnprovokedErrors();
}

// A weekly series with one occurrence moved and one cancelled on A: B's
// copy gets the same pattern and the same exceptions.
TEST_F(AppointmentsTest, ARecurringSeriesWithItsExceptionsReachesB) {
  const ol::testing::Values standup = {{"Subject", Variant("Standup")},
                                       {"Start", Variant(Date::FromParts(2024, 3, 4, 9, 0))},
                                       {"End", Variant(Date::FromParts(2024, 3, 4, 9, 15))},
                                       {"Location", Variant("Room 1")}};
  for (Computer* c : {&A(), &B()}) {
    ol::testing::ItemBuilder item = c->world().NewItem(c->folders().calendar);
    for (const auto& [name, value] : standup) item.Set(name, value);
    const ol::mapi::Message saved = item.Save();
    const ol::RecurrencePattern p = saved.GetRecurrencePattern();
    p.RecurrenceType(1);
    p.Interval(1);
    p.DayOfWeekMask(2);  // Mondays
    p.PatternStartDate(Date::FromParts(2024, 3, 4));
    p.Occurrences(6);
    saved.Save();
  }
  const std::string id =
      A().g().gofldmon->GetNextItemID(A().folders().calendar, "LastAppointmentID", 1);
  for (Computer* c : {&A(), &B()}) {
    const ol::mapi::Message item = Find(c->folders().calendar, "Standup");
    c->g().gofldmon->SetIDsInNamedProps(item, id, calendar_id_);
    item.Save();
  }
  SetMirrors({&A(), &B()}, Calendar, false);

  const ol::mapi::Message series = Find(A().folders().calendar, "Standup");
  A().world().ChangeOccurrence(series, Date::FromParts(2024, 3, 11, 9, 0),
                               {{"Start", Variant(Date::FromParts(2024, 3, 11, 10, 0))},
                                {"End", Variant(Date::FromParts(2024, 3, 11, 10, 15))},
                                {"Location", Variant("Room 2")}});
  A().world().DeleteOccurrence(series, Date::FromParts(2024, 3, 18, 9, 0));
  series.Save();
  Change(A(), Calendar, "Standup", {});
  ASSERT_THAT(MessagesWaiting(A(), B()), Contains(EndsWith(".txt")));

  ReadMessages(B());

  const Fields there = Snapshot(B())["Standup"];
  EXPECT_EQ(there, Snapshot(A())["Standup"]);
  EXPECT_EQ(there.count("Exception 3/11/2024 9:00:00 AM"), 1u);
  EXPECT_EQ(there.count("Exception 3/18/2024 9:00:00 AM"), 1u);
  EXPECT_EQ(Snapshot(B())["Lunch"], b_before_["Lunch"]);
  ExpectNoUnprovokedErrors();
}

// The LAN server goes away while A works: A switches to local mode and
// queues its messages; when the server is back they move there in order,
// and B applies each of them once, in that order.
TEST_F(AppointmentsTest, MessagesQueuedInLocalModeReachBInOrderOnce) {
  lan_.table().AddHost("SERVER").Online(false);
  A().user().On("frmMessage").Click("cmdOk");  // told that A now works locally
  ReadMessages(A());
  ASSERT_TRUE(A().g().gbLocalModeLAN);

  Change(A(), Calendar, "Lunch", {{"Location", Variant("Roof terrace")}});
  Change(A(), Calendar, "Lunch", {{"Location", Variant("Garden")}});
  // Deleted Items tells the engine, which announces the deletion.
  A().world().User().Delete(Find(A().folders().calendar, "Dentist"));
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty()) << "nothing reaches the server meanwhile";

  lan_.table().AddHost("SERVER").Online(true);
  A().user().LeaveOpen("frmProgress");  // the queued messages move to the server
  ReadMessages(A());
  EXPECT_FALSE(A().g().gbLocalModeLAN);
  const auto moved = MessagesWaiting(A(), B());
  EXPECT_THAT(moved, Contains("000003.txt"));
  EXPECT_THAT(moved, Not(Contains("000004.txt")));

  ReadMessages(B());

  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_EQ(Snapshot(B()), Snapshot(A()));
  EXPECT_EQ(Snapshot(B())["Lunch"]["Location"], "Garden") << "the later change is applied last";
  EXPECT_TRUE(Find(B().folders().calendar, "Dentist").IsNothing());
  EXPECT_THAT(B().LogWith("clsFolderMonitor.pmsgDeleteItem: item Dentist deleted"), SizeIs(1));
  ExpectNoUnprovokedErrors({"clsComputers.TestSrvConnection: Reading datapath " +
                            std::string(kServerPath) + " on server SERVER failed. error#: 52"});
}

// Both people change Lunch before either computer reads: A its location
// (sent as data lines), B a second later its body (sent with the item file).
// Each side applies the other's message as it comes: B merges A's line into
// its copy, while B's item file takes the place of A's copy, A's location
// with it. No copy is lost and no question is asked (the bodies differ
// only on B); the copies differ until a compare settles them.
TEST_F(AppointmentsTest, BothChangeTheSameAppointmentBeforeEitherReads) {
  Change(A(), Calendar, "Lunch", {{"Location", Variant("Roof terrace")}});
  lan_.Advance(1000);
  Change(B(), Calendar, "Lunch", {{"Body", Variant("table for two")}});
  ReadMessages(A());
  ReadMessages(B());

  for (Computer* c : {&A(), &B()}) {
    SCOPED_TRACE(c->Name());
    EXPECT_THAT(Items(c->folders().calendar), SizeIs(2)) << "Lunch and Dentist, once each";
    EXPECT_EQ(Snapshot(*c)["Lunch"]["Body"], "table for two");
    EXPECT_EQ(Snapshot(*c)["Dentist"], b_before_["Dentist"]);
  }
  EXPECT_EQ(Snapshot(B())["Lunch"]["Location"], "Roof terrace");
  EXPECT_EQ(Snapshot(A())["Lunch"]["Location"], "Canteen");
  EXPECT_THAT(A().LogWith("clsAppImp.ImportAppData: new item will be imported from msg file"),
              SizeIs(1));
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

// B's change of a task reaches A, which reads it after a restart from its
// profile files.
TEST_F(AppointmentsTest, ATaskChangedOnBReachesAAfterARestart) {
  SyncFolder(B(), {&A()}, Tasks);
  PutSyncedItem({&B(), &A()}, Tasks, kReport);
  SetMirrors({&A(), &B()}, Tasks, true);
  Change(B(), Tasks, "Quarterly report",
         {{"Status", Variant(int32_t{2})},
          {"PercentComplete", Variant(int32_t{100})},
          {"DueDate", Variant(Date::FromParts(2024, 3, 7))}});
  ASSERT_THAT(MessagesWaiting(B(), A()), SizeIs(2));

  A().Stop();
  A().ReopenProfile();
  ASSERT_TRUE(A().Start());
  ReadMessages(A());

  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  const Fields report = Snapshot(A(), Tasks)["Quarterly report"];
  EXPECT_EQ(report, Snapshot(B(), Tasks)["Quarterly report"]);
  EXPECT_EQ(report.at("Status"), "2");
  EXPECT_EQ(report.at("PercentComplete"), "100");
  EXPECT_EQ(report.at("DueDate"), "3/7/2024");
  EXPECT_EQ(Snapshot(A()), b_before_) << "the calendar is left alone";
  ExpectNoUnprovokedErrors();
}

// Each bad message is read, logged and deleted; B's calendar stays as it
// was and nothing is left waiting. The bad ones are made from a real update
// of A's.
TEST_F(AppointmentsTest, BadInputFromAPartnerChangesNothing) {
  Change(A(), Calendar, "Lunch",
         {{"Location", Variant("Roof terrace")}, {"Body", Variant("new plans")}});
  const std::vector<std::string> waiting = MessagesWaiting(A(), B());
  ASSERT_THAT(waiting, SizeIs(2));
  const fs::path sent = MessageFolder(A(), B()) / waiting[1];
  const fs::path sent_item = MessageFolder(A(), B()) / waiting[0];
  const std::string header_file = os::testing::ReadFile(sent);
  const std::string first = header_file.substr(0, header_file.find("\r\n"));
  const std::string item_file = os::testing::ReadFile(sent_item);
  fs::remove(sent);
  fs::remove(sent_item);
  ASSERT_THAT(first, StartsWith("APPUPD#$"));
  ASSERT_GT(item_file.size(), 100u);
  // The first line up to its third field.
  size_t third = 0;
  for (int i = 0; i < 3; ++i) third = first.find("#%", third + 2);
  const std::string short_header = first.substr(0, third);
  std::string elsewhere = first;
  const std::string unsynced_id = B().g().gofldmon->SetNewFolderID(B().folders().archiveCalendar);
  const size_t id_at = elsewhere.find("#*" + calendar_id_);
  ASSERT_NE(id_at, std::string::npos);
  elsewhere.replace(id_at, 2 + calendar_id_.size(), "#*" + unsynced_id);

  // What the person at B sees: the error handler's box, the engine's own
  // message window, or nothing.
  enum Shown { kNothing, kErrorBox, kMessage };
  struct Case {
    const char* what;
    std::string header;
    std::string item_file;  // "": none
    Shown shown;
    std::string logged;
  } cases[] = {
      {"malformed first line", "hello from nowhere", item_file, kNothing,
       "clsProtocolProc.ProcessMessage: invalid message header in file"},
      {"header with too few fields", short_header, item_file, kErrorBox,
       "clsAppImp.ParseHeader: error in header: 9 Subscript out of range"},
      {"truncated item file", first, item_file.substr(0, item_file.size() / 2), kErrorBox,
       "error# 283 in proc: clsAppImp.ImportAppData. The item file is damaged"},
      {"folder ID not synced with the sender", elsewhere, item_file, kMessage,
       "is not synced anymore with computer PCA. Messages are NOT IMPORTED!"},
      {"delete with too few fields", "ITMDEL#$" + lunch_id_, "", kErrorBox,
       "error# 9 in proc: clsFolderMonitor.pmsgDeleteItem."},
  };
  int n = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string number = "00000" + std::to_string(++n);
    Drop(number + ".txt", c.header + "\r\n");
    if (!c.item_file.empty()) Drop(number + ".msg", c.item_file);
    if (c.shown == kErrorBox) B().user().AnswerMsgBox(forms::vbOK);
    if (c.shown == kMessage) B().user().On("frmMessage").Click("cmdOk");
    ReadMessages(B());
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    EXPECT_THAT(B().LogWith(c.logged), SizeIs(1));
    EXPECT_EQ(Snapshot(B()), b_before_);
  }
  ExpectNoUnprovokedErrors(
      {"error# 9 in proc: clsAppImp.ImportAppData.", "error# 283 in proc: clsAppImp.ImportAppData.",
       "error# 9 in proc: clsFolderMonitor.pmsgDeleteItem.", "clsAppImp.GetAppFolder: error# 910"});
}

// Three computers share one calendar: each change reaches both other
// computers once.
class ThreeComputersTest : public ScenarioTest {
 protected:
  void SetUp() override {
    C();
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B(), &C()}, Calendar);
    PutSyncedItem({&A(), &B(), &C()}, Calendar, kLunch);
    SetMirrors({&A(), &B(), &C()}, Calendar, false);
  }
  void ReadEverywhere() {
    for (Computer* c : {&A(), &B(), &C()}) ReadMessages(*c);
  }
};

TEST_F(ThreeComputersTest, AChangeReachesEveryPartnerOnceAndSoDoesTheAnswer) {
  Change(A(), Calendar, "Lunch", {{"Location", Variant("Roof terrace")}});
  for (Computer* c : {&B(), &C()}) {
    EXPECT_THAT(MessagesWaiting(A(), *c), ElementsAre(EndsWith(".txt"))) << c->Name();
  }
  ReadEverywhere();
  for (Computer* c : {&B(), &C()}) {
    SCOPED_TRACE(c->Name());
    EXPECT_EQ(Snapshot(*c), Snapshot(A()));
    EXPECT_THAT(Items(c->folders().calendar), SizeIs(1));
  }

  Change(B(), Calendar, "Lunch", {{"Body", Variant("table for three")}});
  ReadEverywhere();
  for (Computer* c : {&A(), &C()}) {
    SCOPED_TRACE(c->Name());
    EXPECT_EQ(Snapshot(*c), Snapshot(B()));
    EXPECT_EQ(Snapshot(*c)["Lunch"]["Location"], "Roof terrace");
    EXPECT_EQ(Snapshot(*c)["Lunch"]["Body"], "table for three");
  }
  for (Computer* from : {&A(), &B(), &C()}) {
    for (Computer* to : {&A(), &B(), &C()}) {
      if (from == to) continue;
      EXPECT_THAT(MessagesWaiting(*from, *to), IsEmpty()) << from->Name() << " to " << to->Name();
    }
  }
  ExpectNoUnprovokedErrors();
}

}  // namespace
}  // namespace tov::scenario
