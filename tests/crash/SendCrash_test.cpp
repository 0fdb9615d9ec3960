// The sending side of every kind stopped at any moment: A, while its person
// adds, changes, moves and deletes items, crashes after each message file it
// writes, after each commit of its store and with each message's files on
// disk before they appear, or meets each file operation of the send failing
// once; after the restart (or the fault lifted), an hour of its inspections
// and B's reading, B holds each item once with the last values, each ID
// once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/crash/SendSweep_testing.h"

namespace tov::scenario {
namespace {

using sweep::SendKind;
using sweep::SendSweepTest;

ol::mapi::Folder SendProjects(const ol::testing::Standard& s) { return s.projects; }
void NoMonitor(Computer&) {}

const SendKind kKinds[] = {
    {"Appointment", NoMonitor, {Calendar}, 1, "Subject", {"Location", "Body"},
     [](const std::string& name, bool whole) -> sweep::FieldValues {
       return {{"Subject", Variant(name)},
               {"Start", Variant(Date::FromParts(2024, 3, 4, 12, 0))},
               {"End", Variant(Date::FromParts(2024, 3, 4, 13, 0))},
               {"Location", Variant("Canteen")},
               {"Body", Variant(whole ? "bring the plans" : "")}};
     },
     [](Computer& on, const ol::mapi::Message& m) { on.world().User().Edit(m, {{"Location", Variant("Roof terrace")}}); }},
    {"Task", NoMonitor, {Tasks}, 3, "Subject", {"PercentComplete", "Body"},
     [](const std::string& name, bool whole) -> sweep::FieldValues {
       return {{"Subject", Variant(name)},
               {"DueDate", Variant(Date::FromParts(2024, 3, 8))},
               {"Body", Variant(whole ? "the figures" : "")}};
     },
     [](Computer& on, const ol::mapi::Message& m) { on.world().User().Edit(m, {{"PercentComplete", Variant(int32_t{50})}}); }},
    {"Contact", MonitorContacts, {Contacts, Family}, 2, "FileAs", {"JobTitle", "Body"},
     [](const std::string& name, bool whole) -> sweep::FieldValues {
       return {{"FirstName", Variant(name)},
               {"LastName", Variant("Berg")},
               {"FileAs", Variant(name)},
               {"Body", Variant(whole ? "met at the fair" : "")}};
     },
     [](Computer& on, const ol::mapi::Message& m) { on.world().User().Edit(m, {{"JobTitle", Variant("Pilot")}}); }},
    {"DistList", MonitorContacts, {Contacts}, 7, "DLName", {"Body"},
     [](const std::string& name, bool whole) -> sweep::FieldValues {
       return {{"DLName", Variant(name)}, {"Body", Variant(whole ? "meets on Monday" : "")}};
     },
     [](Computer& on, const ol::mapi::Message& m) { on.world().User().Edit(m, {{"Body", Variant("meets on Tuesday")}}); }},
    {"Mail", MonitorMail, {Drafts, SendProjects}, 0, "Subject", {"Body"},
     [](const std::string& name, bool) -> sweep::FieldValues {
       return {{"Subject", Variant(name)}, {"Body", Variant("not yet")}};
     },
     [](Computer& on, const ol::mapi::Message& m) { on.world().User().Edit(m, {{"Body", Variant("ready")}}); }},
    {"Note", MonitorNotesAndJournal, {Notes}, 5, "Subject", {"Body"},
     [](const std::string& name, bool) -> sweep::FieldValues {
       return {{"Subject", Variant(name)}, {"Body", Variant(name + "\r\nmilk")}};
     },
     [](Computer& on, const ol::mapi::Message& m) { on.world().User().Edit(m, {{"Body", Variant("eggs")}}); }},
    {"Journal", MonitorNotesAndJournal, {Journal}, 4, "Subject", {"Body"},
     [](const std::string& name, bool) -> sweep::FieldValues {
       return {{"Subject", Variant(name)},
               {"Start", Variant(Date::FromParts(2024, 3, 4, 9, 0))},
               {"End", Variant(Date::FromParts(2024, 3, 4, 9, 30))},
               {"Type", Variant("Phone call")},
               {"Body", Variant("talked about the offer")}};
     },
     [](Computer& on, const ol::mapi::Message& m) { on.world().User().Edit(m, {{"Body", Variant("and the price")}}); }},
};

TEST_P(SendSweepTest, ACrashesAfterEachMessageFileWritten) { CrashAfterEachFileWritten(); }

TEST_P(SendSweepTest, ACrashesAfterEachStoreCommit) {
  CrashAfterEachStoreCommit();
}

// Between a message's files reaching the disk and their publication.
TEST_P(SendSweepTest, ACrashesWithEachMessagesFilesOnDiskBeforeTheyAppear) {
  CrashAfterEachStoreCommit(true);
}

TEST_P(SendSweepTest, EachFileOperationOfTheSendFailsOnce) { FaultEachFileOperation(); }

// Two items' messages sent in one inspection: they share its barrier, their
// files reach the disk together, and their marks follow.
TEST_P(SendSweepTest, ACrashesAfterEachStoreCommitWithTwoItemsSentTogether) {
  together_ = true;
  CrashAfterEachStoreCommit();
}

TEST_P(SendSweepTest, ACrashesWithTwoItemsFilesOnDiskBeforeTheyAppear) {
  together_ = true;
  CrashAfterEachStoreCommit(true);
}

// Three items sent in one inspection, one message's file refused once at
// its publication: that item alone is kept for the next inspection, the
// others are marked as sent; the next inspection sends it again, and B
// holds each item once.
TEST_P(SendSweepTest, AFailedMessageOfASendBatchLeavesOnlyItsItemUnmarked) {
  if (Shard() != 0) GTEST_SKIP() << "once per kind";
  PowerOnFrom(saved_);
  ASSERT_TRUE(A().Start());
  // The person is told of the failure; the test looks at the items.
  A().g().errHandler->DisplayErrMsg(false);
  const ol::mapi::Folder folder = Kind().folders[0](A().folders());
  for (const char* name : {"One", "Two", "Three"}) {
    ol::testing::ItemBuilder item = A().world().NewItem(folder, Variant(Kind().type));
    for (const auto& [field, value] : Kind().values(name, false)) item.Set(field, value);
    item.Save();
  }
  // The first rename there is the folder's list of partners, sent alone.
  os::FileFaults::Arm({.op = os::FileOp::kRename,
                       .errnum = EIO,
                       .where = "ToviServer/PCA/PCB/",
                       .skip = 2,
                       .times = 1});
  clsFolderMonitor& fldmon = *A().g().gofldmon;
  fldmon.ProcessModifiedFld(folder);
  EXPECT_EQ(os::FileFaults::Failed(), 1);
  os::FileFaults::Clear();
  std::vector<std::string> kept, marked;
  for (const ol::mapi::Message& m : Items(folder)) {
    if (m.MessageClass().find("Tovimer") != std::string::npos) continue;
    const std::string name = m.Get(Kind().name_field).ToString();
    if (fldmon.GetNamedProp(m, "kxInspect", 2).ToBool())
      kept.push_back(name);
    else if (!fldmon.GetToviLMT(m).empty())
      marked.push_back(name);
  }
  EXPECT_THAT(kept, ::testing::SizeIs(1));
  EXPECT_THAT(marked, ::testing::SizeIs(2));

  for (int minute = 0; minute < 5; ++minute) {
    lan_.Advance(60 * 1000);
    RunA(-1);
  }
  ASSERT_TRUE(B().Start());
  ReadMessages(B());
  ExpectBEqualsA();
}

INSTANTIATE_TEST_SUITE_P(Kinds, SendSweepTest,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::Range(0, sweep::Shards())),
                         sweep::SendSweepName);

}  // namespace
}  // namespace tov::scenario
