// Both persons change one item between two readings: B's person edits
// before B's reading, while it runs or after it, and A's person changed
// another field, the same field or nothing. Both computers end equal, each
// field with its later change; a same-field loser is logged once, with both
// values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/folders/clsFolderMonitor.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::IsEmpty;

// One row of the test table: an item, the values it starts with, and the two fields the persons
// change. The two fields must differ, or the other-field case would turn into a same-field one.
struct CrossedKind {
  const char* name;
  ScenarioTest::FolderPick pick;
  // Called for both computers before they start, without a null check, so each row needs a
  // function here.
  void (*monitor)(Computer&);
  int32_t type;
  ol::testing::Values values;
  const char* theirs;  // the field A's person changes
  const char* mine;    // the field B's person changes
};

// For the rows that need no monitoring set up before the start.
void NoCrossedMonitor(Computer&) {}

// Each row's starting values include both edited fields, so an edit replaces a value that has
// already reached B. The row names go into the test names and must stay unique.
const CrossedKind kCrossedKinds[] = {
    {"Appointment", Calendar, NoCrossedMonitor, 1,
     {{"Subject", Variant("Lunch")},
      {"Start", Variant(Date::FromParts(2024, 3, 4, 12, 0))},
      {"End", Variant(Date::FromParts(2024, 3, 4, 13, 0))},
      {"Location", Variant("Canteen")},
      {"Mileage", Variant("12")}},
     "Location", "Mileage"},
    // A's change of the notes travels as the whole item in its item file.
    {"AppointmentItemFile", Calendar, NoCrossedMonitor, 1,
     {{"Subject", Variant("Lunch")},
      {"Start", Variant(Date::FromParts(2024, 3, 4, 12, 0))},
      {"End", Variant(Date::FromParts(2024, 3, 4, 13, 0))},
      {"Location", Variant("Canteen")},
      {"Body", Variant("bring the plans")}},
     "Body", "Location"},
    {"Task", Tasks, NoCrossedMonitor, 3,
     {{"Subject", Variant("Lunch")},
      {"DueDate", Variant(Date::FromParts(2024, 3, 8))},
      {"Owner", Variant("Ann")},
      {"Mileage", Variant("12")}},
     "Owner", "Mileage"},
    {"Contact", Contacts, MonitorContacts, 2,
     {{"FirstName", Variant("Lunch")},
      {"LastName", Variant("Berg")},
      {"FileAs", Variant("Lunch")},
      {"JobTitle", Variant("Pilot")},
      {"CompanyName", Variant("Air")}},
     "JobTitle", "CompanyName"},
    // A's change of the notes travels in the contact's item file.
    {"ContactItemFile", Contacts, MonitorContacts, 2,
     {{"FirstName", Variant("Lunch")},
      {"LastName", Variant("Berg")},
      {"FileAs", Variant("Lunch")},
      {"JobTitle", Variant("Pilot")},
      {"Body", Variant("met at the fair")}},
     "Body", "JobTitle"},
    {"DistList", Contacts, MonitorContacts, 7,
     {{"DLName", Variant("Lunch")}, {"Categories", Variant("Work")}, {"Body", Variant("Monday")}},
     "Categories", "Body"},
    {"Mail", Drafts, MonitorMail, 0,
     {{"Subject", Variant("Lunch")}, {"Categories", Variant("Work")}, {"Body", Variant("not yet")}},
     "Categories", "Subject"},
    {"Note", Notes, MonitorNotesAndJournal, 5,
     {{"Subject", Variant("Lunch")},
      {"Body", Variant("Lunch\r\nmilk and eggs")},
      {"Categories", Variant("Work")}},
     "Body", "Categories"},
    {"Journal", Journal, MonitorNotesAndJournal, 4,
     {{"Subject", Variant("Lunch")},
      {"Start", Variant(Date::FromParts(2024, 3, 4, 9, 0))},
      {"End", Variant(Date::FromParts(2024, 3, 4, 9, 30))},
      {"Type", Variant("Phone call")},
      {"Mileage", Variant("12")},
      {"Companies", Variant("Air")}},
     "Mileage", "Companies"},
};

// googletest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const CrossedKind& k, std::ostream* os) { *os << k.name; }

// When B's person edits, relative to B's reading of the message that carries A's change.
enum class When { kBefore, kDuring, kAfter };
// What A's person changed first: a field other than B's, B's own field, or nothing.
enum class Partner { kOtherField, kSameField, kNothing };

const char* Name(When w) {
  return w == When::kBefore ? "Before" : w == When::kDuring ? "During" : "After";
}
const char* Name(Partner p) {
  return p == Partner::kOtherField ? "OtherField" : p == Partner::kSameField ? "SameField" : "Nothing";
}

using Param = std::tuple<CrossedKind, When, Partner>;

class CrossedEditsTest : public ScenarioTest, public ::testing::WithParamInterface<Param> {
 protected:
  const CrossedKind& kind() const { return std::get<0>(GetParam()); }

  // Leaves both computers holding the same item with nothing edited yet. The last check also
  // stores the item's ID, since Item asks for it.
  void SetUp() override {
    for (Computer* on : {&A(), &B()}) kind().monitor(*on);
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, kind().pick);
    RunUntilIdle();
    ol::testing::ItemBuilder item = A().world().NewItem(kind().pick(A().folders()), Variant(kind().type));
    for (const auto& [field, value] : kind().values) item.Set(field, value);
    item.Save();
    RunUntilIdle();
    ReadMessages(B());
    RunUntilIdle();
    ASSERT_FALSE(Item(B()).IsNothing());
  }

  // Looks the item up afresh by its sync ID rather than by its subject, because the Mail row edits
  // the subject. Returns an empty message when the folder has no such item.
  ol::mapi::Message Item(Computer& on) {
    for (const ol::mapi::Message& m : Items(kind().pick(on.folders())))
      if (on.g().gofldmon->GetItemID(m) == id()) return m;
    return {};
  }
  // Taken from A's folder, which should hold just the one item: with several, the last would win.
  // While no ID is found it stays empty and the next call looks again.
  std::string id() {
    if (id_.empty())
      for (const ol::mapi::Message& m : Items(kind().pick(A().folders())))
        id_ = A().g().gofldmon->GetItemID(m);
    return id_;
  }
  std::string Value(Computer& on, const std::string& field) {
    const ol::mapi::Message m = Item(on);
    // A lost item fails the comparison with the expected text instead of breaking the read.
    if (m.IsNothing()) return "(missing)";
    return field == "Categories" ? Read(m)["Categories"] : m.Get(field).ToString();
  }
  void Edit(Computer& on, const std::string& field, const std::string& value) {
    on.world().User().Edit(Item(on), {{field, Variant(value)}});
  }
  size_t Losers(Computer& on) { return on.LogWith("was changed on both computers").size(); }

  std::string id_;
};

TEST_P(CrossedEditsTest, BothEndEqualWithEachFieldsLaterChange) {
  const auto& [k, when, partner] = GetParam();
  const std::string theirs = partner == Partner::kSameField ? k.mine : k.theirs;
  // The texts differ even when the field is the same. For Appointment, the other-field case writes
  // "A's Location" and "B's Mileage", the same-field case "A's Mileage" and "B's Mileage".
  const std::string a_value = "A's " + theirs, b_value = "B's " + std::string(k.mine);
  const size_t losers_before = Losers(A()) + Losers(B());

  if (partner != Partner::kNothing) Edit(A(), theirs, a_value);
  RunUntilIdle();
  // B takes A's change in first, so its own edit follows that change and no longer crosses it.
  if (when == When::kAfter) ReadMessages(B());
  // Makes B's edit clearly the later one, which the expected values below rely on.
  lan_.Advance(5000);
  Edit(B(), k.mine, b_value);
  if (when == When::kDuring) {
    // B's reading starts before B's inspection finds the edit.
    B().g().timers().StartTimer("startGetRemData", 2);
  }
  RunUntilIdle();
  // A reads first to get B's edit, then B reads A's change and whatever A wrote in answer. The
  // second round takes up what the first one caused, so both queues can be expected empty.
  for (int round = 0; round < 2; ++round) {
    ReadMessages(A());
    ReadMessages(B());
  }
  RunUntilIdle();

  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  // B's change is the later one: it stands on both.
  EXPECT_EQ(Value(A(), k.mine), b_value);
  EXPECT_EQ(Value(B(), k.mine), b_value);
  if (partner == Partner::kOtherField) {
    EXPECT_EQ(Value(A(), theirs), a_value);
    EXPECT_EQ(Value(B(), theirs), a_value);
  }
  // Compared for equality alone, so fields the row never set are covered too.
  const std::vector<std::string> fields = {k.theirs, k.mine, "Subject", "Body", "Categories"};
  for (const std::string& f : fields) EXPECT_EQ(Value(A(), f), Value(B(), f)) << f;
  const size_t losers = Losers(A()) + Losers(B()) - losers_before;
  // Only edits made without knowledge of each other have a loser. In the after case B had already
  // read A's value, so replacing it is an ordinary change.
  if (partner == Partner::kSameField && when != When::kAfter) {
    EXPECT_EQ(losers, 1u);
    // Either computer may have logged the loser, so both logs are searched.
    for (Computer* on : {&A(), &B()})
      for (const std::string& line : on->LogWith("was changed on both computers")) {
        EXPECT_THAT(line, ::testing::HasSubstr(a_value));
        EXPECT_THAT(line, ::testing::HasSubstr(b_value));
      }
  } else {
    EXPECT_EQ(losers, 0u);
  }
  ExpectNoUnprovokedErrors();
}

// Nine rows, three moments and three partner cases give 81 tests.
INSTANTIATE_TEST_SUITE_P(
    Table, CrossedEditsTest,
    ::testing::Combine(::testing::ValuesIn(kCrossedKinds),
                       ::testing::Values(When::kBefore, When::kDuring, When::kAfter),
                       ::testing::Values(Partner::kOtherField, Partner::kSameField,
                                         Partner::kNothing)),
    [](const ::testing::TestParamInfo<Param>& info) {
      // Gives names such as AppointmentBeforeOtherField; googletest accepts no spaces or
      // punctuation here.
      return std::string(std::get<0>(info.param).name) + Name(std::get<1>(info.param)) +
             Name(std::get<2>(info.param));
    });

}  // namespace
}  // namespace tov::scenario
