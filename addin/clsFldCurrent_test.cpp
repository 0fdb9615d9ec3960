/*
 * Checks the folder state against prepared folders, settings and hidden items, and then the
 * waiting question for the partner list. The first test runs a table in which each case gets a
 * world of its own, arranged before Start. The later tests silence the engine with Hang and, where
 * an answer is wanted, let a timer on the same event loop give it, because SyncComps blocks its
 * caller and an answer can only come in through the loop.
 */
#include "addin/clsFldCurrent.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addin/Addin_testing.h"
#include "addin/clsSrvInterface.h"
#include "engine/control/SrvGlobals.h"

namespace tov::addin {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// The table's rows fill these fields by position, so their order must match; two of the five bools
// could be swapped without a compile error.
struct Expected {
  bool supported, monitored, excluded, synced, read_only;
  int32_t type;
  const char* fld_id;
  const char* alt;
};

struct Case {
  const char* name;
  // The folder shown and what the case sets up beforehand.
  std::function<ol::mapi::Folder(testing::AddinWorld&)> arrange;
  Expected expected;
};

ol::mapi::Folder WithInfo(testing::AddinWorld& w, const ol::mapi::Folder& f,
                          const std::string& body) {
  w.world.NewHidden(f, "kxFldInfo").Set("Body", body).Save();
  return f;
}

TEST(FldCurrentTest, TheStateComesFromTheFolderTheSettingsAndTheHiddenItem) {
  const Case cases[] = {
      {"default Deleted Items",
       [](auto& w) { return w.s.deleted; },
       {false, false, false, false, false, -1, "", ""}},
      {"a Deleted Items of another store",
       [](auto& w) { return w.s.archiveDeleted; },
       {false, false, false, false, false, -1, "", ""}},
      {"default Outbox",
       [](auto& w) { return w.s.outbox; },
       {false, false, false, false, false, -1, "", ""}},
      {"six fields and CR LF",
       [](auto& w) { return WithInfo(w, w.s.calendar, "PC10003#1#1#-#0#-\r\n"); },
       {true, true, false, true, true, 1, "PC10003", ""}},
      {"a name with #",
       [](auto& w) { return WithInfo(w, w.s.tasks, "PC10004#0#1#My#Tasks#0#-"); },
       {true, true, false, true, false, 3, "PC10004", "My"}},
      {"no hidden item",
       [](auto& w) { return w.s.calendar; },
       {true, true, false, false, false, 1, "", ""}},
      {"three fields",
       [](auto& w) { return WithInfo(w, w.s.calendar, "PC10003#0#1"); },
       {true, true, false, true, false, 1, "PC10003", ""}},
      {"journal without its setting",
       [](auto& w) { return WithInfo(w, w.s.journal, "PC10005#0#1#-#0#-"); },
       {true, false, false, false, false, 4, "", ""}},
      {"calendar switched off",
       [](auto& w) {
         // The type is still 1 in the result, because it is read before the monitoring setting is
         // looked at.
         w.SetReg("MonitorCalendar", 0);
         return w.s.calendar;
       },
       {true, false, false, false, false, 1, "", ""}},
      {"an excluded store",
       [](auto& w) {
         // The item says synced, yet the ID and the synced flag stay blank, because an excluded
         // folder's item is not read.
         w.SetReg("ExcludedStores", ";" + w.s.personal.StoreID() + ";");
         return WithInfo(w, w.s.calendar, "PC10003#0#1#-#0#-");
       },
       {true, true, true, false, false, 1, "", ""}},
      {"a listed ID that only begins the store's",
       [](auto& w) {
         // Two characters short of the store's ID: a listed ID has to match as a whole, so this
         // one must not exclude the store.
         const std::string id = w.s.personal.StoreID();
         w.SetReg("ExcludedStores", ";" + id.substr(0, id.size() - 2) + ";");
         return w.s.calendar;
       },
       {true, true, false, false, false, 1, "", ""}},
      {"include mode without a list",
       [](auto& w) {
         w.SetReg("IncludeTopLevelFlds", 1);
         return w.s.calendar;
       },
       {true, true, true, false, false, 1, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::AddinWorld w;
    const ol::mapi::Folder folder = c.arrange(w);
    w.Start();
    auto current = w.State()->goFldCurrent;
    current->SetFld(ol::MAPIFolder::From(folder));
    const Expected& e = c.expected;
    EXPECT_EQ(current->IsSupported(), e.supported);
    EXPECT_EQ(current->IsMonitored(), e.monitored);
    EXPECT_EQ(current->IsExcluded(), e.excluded);
    EXPECT_EQ(current->IsSynced(), e.synced);
    EXPECT_EQ(current->IsReadOnly(), e.read_only);
    EXPECT_EQ(current->FldDfldItemType(), e.type);
    EXPECT_EQ(current->FldID(), e.fld_id);
    EXPECT_EQ(current->AltFldName(), e.alt);
    // Reading the fourth field raises error 9, which is logged; the ID and flags taken from the
    // first three fields remain, as the row expects.
    if (std::string(c.name) == "three fields") {
      EXPECT_THAT(w.Log(), Contains(HasSubstr("clsFldCurrent.GetFldInfo: error# (ns) in fld "
                                              "Calendar 9 ")));
    }
  }
}

class SyncCompsTest : public ::testing::Test {
 protected:
  SyncCompsTest() {
    w.Start();
    w.Advance(20);
    current = w.State()->goFldCurrent;
    current->SetFld(ol::MAPIFolder::From(w.s.calendar));
  }
  // Counts the questions sent, not the calls of SyncComps, so a remembered answer shows as an
  // unchanged number.
  int Asked() {
    int n = 0;
    for (const auto& line : w.Log())
      if (line.rfind("clsSrvInterface.SendToSrv: GetFldSyncComps", 0) == 0) ++n;
    return n;
  }
  void Answer(const std::string& comps, const std::string& entry_id) {
    w.State()->goSrvInterface->SendByExe("GetFldSyncComps", Variant(comps), Variant(entry_id),
                                         Variant(""), Variant(""));
  }
  testing::AddinWorld w;
  std::shared_ptr<clsFldCurrent> current;
};

TEST_F(SyncCompsTest, TheEnginesAnswerIsAskedOncePerReading) {
  w.Hang(true);
  os::LoopClient probe(w.pc.loop(), "probe");
  auto answer_soon = [&](const std::string& comps) {
    // comps is copied into the timer's function because the timer fires after answer_soon has
    // returned and its argument may be gone. KillTimer makes it fire only once.
    probe.SetTimer(0, 0, 100, [&, comps](int32_t, uint32_t, int32_t id, uint32_t) {
      probe.KillTimer(0, id);
      Answer(comps, current->EntryID());
    });
  };
  // Set up before the question, because SyncComps returns only after an answer or the timeout.
  answer_soon("LAPTOP^rw;OFFICE2^RO;");
  EXPECT_EQ(current->SyncComps(), "LAPTOP^rw;OFFICE2^RO;");
  EXPECT_EQ(current->SyncComps(), "LAPTOP^rw;OFFICE2^RO;");
  EXPECT_EQ(Asked(), 1);
  // A new reading forgets the partner list, so the next call has to ask a second time.
  current->RefreshFLdInfo();
  EXPECT_TRUE(w.State()->gbFldOperationReady);
  answer_soon("-");
  EXPECT_EQ(current->SyncComps(), "-");
  EXPECT_EQ(Asked(), 2);
}

TEST_F(SyncCompsTest, OnlyAnAnswerForTheHeldFolderEndsTheWait) {
  w.Hang(true);
  os::LoopClient probe(w.pc.loop(), "probe");
  int step = 0;
  probe.SetTimer(0, 0, 100, [&](int32_t, uint32_t, int32_t id, uint32_t) {
    if (++step == 1) {
      Answer("LAPTOP^rw;", "00OTHER");  // another folder's answer
    } else {
      Answer("", current->EntryID());  // the empty answer ends the wait too
      probe.KillTimer(0, id);
    }
  });
  EXPECT_EQ(current->SyncComps(), "");
  // Two steps mean that the other folder's answer at the first tick did not end the wait.
  EXPECT_EQ(step, 2);
  EXPECT_THAT(w.Log(), Contains("clsFldCurrent.SyncComps: synced computer info received: "));
  EXPECT_THAT(w.Log(), ::testing::Not(Contains(HasSubstr("info received: LAPTOP"))));
}

TEST_F(SyncCompsTest, NoAnswerWithinTenSecondsTestsTheEngine) {
  w.Hang(true);
  const int64_t before = w.pc.clock().TickMs();
  EXPECT_EQ(current->SyncComps(), "");
  // 5000 passes of 2 ms make 10000; events handled in between may add to it, hence no upper bound.
  EXPECT_GE(w.pc.clock().TickMs() - before, 10000);
  EXPECT_THAT(w.Log(), Contains("clsFldCurrent.SyncComps: no info returned after 10 sec. "
                                "Tovimer.exe will be tested"));
  EXPECT_TRUE(w.State()->timers().IsTimerSet("TestTovimerResponse"));
}

}  // namespace
}  // namespace tov::addin
