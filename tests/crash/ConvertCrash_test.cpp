// A computer converting what an older version left behind may stop at any
// moment: started again from its files it converts what is left, every item
// keeps its old ID once, and nothing goes to the partner. A's synced
// calendar and tasks hold the older version's items, its Deleted Items some
// more, and the maker's registry key its counters; the sweeps stop A after
// each tick of the conversion, and after each store commit of a conversion
// of few items.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/syncdata/clsConvert.h"
#include "tests/Scenario_testing.h"
#include "tests/crash/Crash_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

constexpr const char* kKey = "Software\\Tovimer";
constexpr const char* kMakerKey = "Software\\Quenby";
// The old counters, each of them below one of the IDs in use.
const std::map<std::string, int32_t> kOldCounters = {
    {"LastContactID", 4}, {"LastEmailID", 9}, {"LastAppointmentID", 1300}, {"LastFolderID", 2}};

using sweep::CopyTree;

std::string OldID(int i) {
  std::string n = std::to_string(i);
  return "PCA_" + std::string(6 - n.size(), '0') + n;
}

// The ticks that end with a line of the conversion log, for 600 items in
// each of the two folders: 500 and the rest of each, and the end.
constexpr int kTicks = 5;

class ConvertCrashTest : public sweep::TwoComputers {
 protected:

  // A as the older version left it, `per_folder` items in each synced
  // folder; then both computers are off and A's files saved.
  void OlderVersionOnA(int per_folder) {
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, Calendar);
    SyncFolder(A(), {&B()}, Tasks);
    RunUntilIdle();
    A().Stop();
    B().Stop();
    B().PowerOff();
    {
      apiRegistry reg(A().machine().registry());
      for (const char* name : {"IDsConverted", "CnvrtLstIDs", "Cnvrt533"})
        reg.DeleteValueNameDataPair(os::HKEY_CURRENT_USER, kKey, name);
      reg.SetStringValue(os::HKEY_CURRENT_USER, kKey, "Convert", "1");
      for (const auto& [name, value] : kOldCounters)
        reg.SetLongValue(os::HKEY_CURRENT_USER, kMakerKey, name, value);
    }
    int n = 0;
    for (const ol::mapi::Folder& folder : {A().folders().calendar, A().folders().tasks}) {
      for (int i = 0; i < per_folder; ++i) {
        ++n;
        ol::testing::ItemBuilder item = A().world().NewItem(folder);
        item.Set("Subject", Variant("Item " + std::to_string(n)));
        if (folder == A().folders().calendar) {
          item.Set("Start", Variant(Date::FromParts(2024, 4, 1 + n % 28, 9, 0)));
          item.Set("End", Variant(Date::FromParts(2024, 4, 1 + n % 28, 10, 0)));
        }
        const ol::mapi::Message saved = item.Save();
        saved.UserProperties().Add("kxSCid", ol::olText).Value(Variant(OldID(n)));
        saved.UserProperties().Add("kxOrgMsgcls", ol::olText).Value(Variant("IPM.Old"));
        saved.UserProperties().Add("kxImpTime", ol::olText).Value(Variant("3/1/2024 08:00:00"));
        saved.Save();
      }
    }
    items_ = n;
    for (int i = 0; i < 3; ++i)
      A().world()
          .NewItem(A().folders().deleted)
          .Set("Subject", Variant("Gone " + std::to_string(i)))
          .Save();
    A().PowerOff();
    CopyTree(tmp_.path() / "PCA", tmp_.path() / "saved" / "PCA");
    CopyTree(ServerFolder(), tmp_.path() / "saved" / "server");
  }

  void Restore() {
    A().PowerOff();
    CopyTree(tmp_.path() / "saved" / "PCA", tmp_.path() / "PCA");
    CopyTree(tmp_.path() / "saved" / "server", ServerFolder());
  }

  // Starts A with a window script for each run of the conversion the
  // levels still ask for.
  void StartA() {
    apiRegistry reg(A().machine().registry());
    const auto level = [&](const char* name) {
      return reg.GetLongValue(os::HKEY_CURRENT_USER, kKey, name, true);
    };
    if (level("IDsConverted") != 1) A().user().LeaveOpen("frmProgress");
    if (level("Cnvrt533") < 2) A().user().LeaveOpen("frmProgress");
    ASSERT_TRUE(A().Start());
  }

  // The lines that end a tick of the item conversion, so far.
  int TicksEnded() {
    const std::string log = A().g().logFolder + "\\PCA_convert.log";
    if (!A().machine().files().FileExists(log)) return 0;
    int n = 0;
    for (const std::string& line : testing::ReadLines(A().machine(), log, true))
      n += line.starts_with("First ") || line.starts_with("All items converted") ||
           line == "END CONVERSION";
    return n;
  }

  void WaitConverted() {
    for (int i = 0; i < 2000 && A().g().goConvert; ++i) lan_.Advance(50);
    ASSERT_FALSE(A().g().goConvert) << "the conversion never ended";
  }
  // The engine idle, and every folder inspected once more.
  void InspectAll() {
    RunUntilIdle();
    A().g().gofldmon->SetAllFldsToBeChecked();
    RunUntilIdle();
  }

  // What every run ends with, however often A stopped on the way.
  void ExpectConverted() {
    clsFolderMonitor& monitor = *A().g().gofldmon;
    std::set<std::string> ids;
    int count = 0;
    for (const ol::mapi::Folder& folder : {A().folders().calendar, A().folders().tasks}) {
      const std::string fld_id = monitor.GetFldID(folder);
      for (const ol::mapi::Message& item : Items(folder)) {
        ++count;
        ids.insert(monitor.GetItemID(item));
        for (const char* old : {"kxSCid", "kxOrgMsgcls", "kxImpTime"})
          ASSERT_TRUE(item.UserProperties().Find(old).IsNothing()) << item.Subject() << " " << old;
        ASSERT_EQ(monitor.GetNamedProp(item, "kxFldID", 0).ToString(), fld_id) << item.Subject();
        ASSERT_FALSE(monitor.GetNamedProp(item, "kxSubject", 0).ToString().empty())
            << item.Subject();
        ASSERT_EQ(monitor.GetNamedProp(item, "kxOrgMsgcls", 0).ToString(), "IPM.Old");
      }
    }
    EXPECT_EQ(count, items_);
    std::set<std::string> expected;
    for (int i = 1; i <= items_; ++i) expected.insert(OldID(i));
    EXPECT_EQ(ids, expected);
    for (const ol::mapi::Message& item : Items(A().folders().deleted))
      EXPECT_EQ(monitor.GetNamedProp(item, "kxFldID", 0).ToString(), "del");
    for (const auto& [name, value] : kOldCounters) {
      const ol::mapi::Message counter = A().folders().inbox.HiddenItems().Item(name);
      ASSERT_FALSE(counter.IsNothing()) << name;
      EXPECT_GE(Variant(counter.Body()).ToInt32(), value) << name;
    }
    apiRegistry reg(A().machine().registry());
    EXPECT_EQ(reg.GetLongValue(os::HKEY_CURRENT_USER, kKey, "IDsConverted", true), 1);
    EXPECT_EQ(reg.GetLongValue(os::HKEY_CURRENT_USER, kKey, "CnvrtLstIDs", true), 1);
    EXPECT_EQ(reg.GetLongValue(os::HKEY_CURRENT_USER, kKey, "Cnvrt533", true), 4);
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    EXPECT_THAT(A().UnprovokedErrors(), IsEmpty());
  }

  int items_ = 0;
};

// For every k, A stops once the conversion's k-th tick has ended and
// starts again from its files.
TEST_P(ConvertCrashTest, AStopsAfterEachTickOfTheConversion) {
  OlderVersionOnA(600);
  EachPoint("stop after tick", 1, kTicks, false, [&](int k) {
    Restore();
    A().PowerOn();
    StartA();
    for (int step = 0; step < 20000 && TicksEnded() < k; ++step) lan_.Advance(10);
    ASSERT_EQ(TicksEnded(), k);
    A().Crash();
    StartA();
    WaitConverted();
    InspectAll();
    ExpectConverted();
    A().Stop();
  });
}

// Within a conversion of few items: for every store commit c, A's files as
// they were right after it are what a stop at that moment leaves; A starts
// again from them.
TEST_P(ConvertCrashTest, AStopsAfterEachStoreCommitOfTheConversion) {
  OlderVersionOnA(2);
  const fs::path image = tmp_.path() / "image";
  // c = 0: the run without a stop, which counts the commits up to the end of
  // the conversion.
  int commits = 0;
  EachPoint("stop after store commit", 0, commits, true, [&](int c) {
    Restore();
    A().PowerOn();
    int seen = 0;
    bool imaged = false;
    const auto at_commit =
        std::make_shared<ol::ProfileStore::CommitHook>([&](const std::vector<int64_t>*) {
          if (++seen != c) return;
          CopyTree(tmp_.path() / "PCA", image / "PCA");
          CopyTree(ServerFolder(), image / "server");
          imaged = true;
        });
    A().world().store()->AddCommitHook(at_commit);
    StartA();
    if (c == 0) {
      WaitConverted();
      commits = seen;
      ASSERT_GT(commits, 4 * 2);
    } else {
      for (int step = 0; step < 20000 && !imaged; ++step) lan_.Advance(10);
      ASSERT_TRUE(imaged);
      A().PowerOff();
      CopyTree(image / "PCA", tmp_.path() / "PCA");
      CopyTree(image / "server", ServerFolder());
      A().PowerOn();
      StartA();
      WaitConverted();
    }
    InspectAll();
    ExpectConverted();
    A().Stop();
  });
}

INSTANTIATE_TEST_SUITE_P(EveryIndex, ConvertCrashTest, ::testing::Range(0, sweep::Shards()),
                         sweep::ShardName);

}  // namespace
}  // namespace tov::scenario
