// The sending side on the sweep fixture, for every kind: a sweep is
// declared by its kind (the folders it syncs and how an item of it is made
// and read), the person's steps on A (add, change, move, delete) and the
// check (B's folders equal A's, each item once, each ID once). The fixture
// runs the steps once to count, then again with A stopped after each message
// file it writes, after each commit of its store, with each message's files
// on disk before they appear, or with each file operation of the send
// failing once; each run ends with A started again
// (or the fault lifted), an hour of its inspections, and B reading.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "platform/core/Text.h"
#include "platform/os/FileFaults.h"
#include "tests/Scenario_testing.h"
#include "tests/crash/Crash_testing.h"

namespace tov::scenario::sweep {

using FieldValues = std::vector<std::pair<std::string, Variant>>;

// A kind as the sweep knows it.
struct SendKind {
  const char* name;
  void (*monitor)(Computer&);
  // The synced folders: the items are made in the first, moved into the
  // second when there is one.
  std::vector<ScenarioTest::FolderPick> folders;
  int32_t type;
  // The field that names an item, and the fields compared on both sides.
  const char* name_field;
  std::vector<std::string> fields;
  // A new item's fields; `whole`: one that travels as its item file.
  FieldValues (*values)(const std::string& name, bool whole);
  // What the person changes.
  void (*change)(Computer& on, const ol::mapi::Message& item);
};

// The person's steps on A, each followed by pause(ms): two items added
// (one whole, one in lines), each changed, the whole one moved where the
// kind has a second folder, the other deleted. `together`: the two adds,
// and the two changes, with no pause between them, so that one
// inspection sends both.
inline void PersonSends(Computer& a, const SendKind& kind,
                        const std::function<void(int64_t)>& pause, bool together = false) {
  int step = 0;
  const auto pace = [&] { pause(Pace(step++)); };
  const auto next = [&](const char* name = "") {
    if (!together || name[0] != 'W') pace();
  };
  const auto find = [&](const std::string& name) {
    for (ScenarioTest::FolderPick pick : kind.folders)
      for (const ol::mapi::Message& m : ScenarioTest::Items(pick(a.folders())))
        if (m.Get(kind.name_field).ToString() == name) return m;
    return ol::mapi::Message();
  };
  for (const char* name : {"Whole", "Lines"}) {
    ol::testing::ItemBuilder item = a.world().NewItem(kind.folders[0](a.folders()), Variant(kind.type));
    for (const auto& [field, value] : kind.values(name, name[0] == 'W')) item.Set(field, value);
    item.Save();
    next(name);
  }
  // Saves with no pause between them may fall on either side of the
  // commit a crash goes back to: an item the crash took away is not there
  // for the person's next step.
  const auto with = [&](const std::string& name, const auto& step) {
    const ol::mapi::Message item = find(name);
    if (!together || !item.IsNothing()) step(item);
  };
  for (const char* name : {"Whole", "Lines"}) {
    with(name, [&](const ol::mapi::Message& item) { kind.change(a, item); });
    next(name);
  }
  if (kind.folders.size() > 1) {
    with("Whole", [&](const ol::mapi::Message& item) {
      a.world().User().Move(item, kind.folders[1](a.folders()));
    });
    next();
  }
  with("Lines", [&](const ol::mapi::Message& item) { a.world().User().Delete(item); });
  next();
}

// PCA and PCB on the LAN server; the parameter is the kind and the shard.
class SendSweepTest : public Sweeps,
                      public ::testing::WithParamInterface<std::tuple<SendKind, int>> {
 protected:
  const SendKind& Kind() const { return std::get<0>(GetParam()); }
  int Shard() const override { return std::get<1>(GetParam()); }

  void SetUp() override {
    // Told once already that a refused write switched to the local folders.
    SetSetting(A(), "ShowNoSrvConnectionMsg", 0);
    StartSynced(Kind().monitor, Kind().folders);
    ASSERT_FALSE(HasFailure());
    SaveRun();
  }
  void TearDown() override { os::FileFaults::Clear(); }

  // Each item's name and compared fields, by folder.
  std::multiset<std::string> View(Computer& on) {
    std::multiset<std::string> out;
    for (size_t f = 0; f < Kind().folders.size(); ++f) {
      for (const ol::mapi::Message& m : Items(Kind().folders[f](on.folders()))) {
        if (m.MessageClass().find("Tovimer") != std::string::npos) continue;
        std::string v = std::to_string(f) + "|" + m.Get(Kind().name_field).ToString();
        for (const std::string& field : Kind().fields) {
          std::string value = Trim(m.Get(field).ToString());
          v += "|" + field + "=" + value;
        }
        out.insert(v);
      }
    }
    return out;
  }
  // B's folders equal A's, each item once, each ID once and none without.
  void ExpectBEqualsA() {
    EXPECT_THAT(MessagesWaiting(A(), B()), ::testing::IsEmpty());
    const auto a = View(A());
    const auto b = View(B());
    EXPECT_EQ(b, a);
    EXPECT_EQ(std::set<std::string>(b.begin(), b.end()).size(), b.size()) << "an item twice";
    std::set<std::string> ids;
    size_t items = 0;
    for (ScenarioTest::FolderPick pick : Kind().folders)
      for (const ol::mapi::Message& m : Items(pick(B().folders()))) {
        if (m.MessageClass().find("Tovimer") != std::string::npos) continue;
        ids.insert(B().g().gofldmon->GetItemID(m));
        ++items;
      }
    EXPECT_EQ(ids.size(), items) << "an item ID twice";
    EXPECT_EQ(ids.count(""), 0u) << "an item without its ID";
  }

  // One run of the person's work on A, with `crash_now` asked between its
  // steps of clock: when it first says so A crashes (`crash` starts it
  // again, else a crash as it stands). `started`: A runs, before the
  // person; `idle`: the work and an hour of inspections are done. Then B
  // reads everything and the check runs. Returns whether A crashed.
  bool RunWithCrash(const std::function<bool()>& crash_now,
                    const std::function<bool()>& crash = nullptr,
                    const std::function<void()>& started = nullptr,
                    const std::function<void()>& idle = nullptr) {
    const auto then = [&] {
      if (idle) idle();
      // What a crash or a fault kept from going goes with the inspections.
      for (int minute = 0; minute < 61; ++minute) {
        lan_.Advance(60 * 1000);
        RunA(-1);
      }
      os::FileFaults::Clear();
      // A's reading finds the server again and moves what waited locally,
      // its progress shown when more than two files move.
      if (A().g().gbLocalModeLAN) {
        int queued = 0;
        const auto queue = tmp_.path() / "PCA/C/Tovimer_Queue/L002";
        if (std::filesystem::exists(queue))
          for (const auto& entry : std::filesystem::directory_iterator(queue))
            queued += entry.is_regular_file();
        if (queued > 2) A().user().LeaveOpen("frmProgress");
      }
      ReadMessages(A());
      RunUntilIdle();
      written_ = Written();
      B().PowerOn();
      ASSERT_TRUE(B().Start());
      ReadMessages(B());
      ExpectBEqualsA();
      EXPECT_THAT(B().UnprovokedErrors(), ::testing::IsEmpty());
      if (HasFailure() && std::getenv("TOVIMER_SWEEP_LOGS")) {
        for (const std::string& line : A().Log()) std::fprintf(stderr, "A| %s\n", line.c_str());
        for (const std::string& line : B().Log()) std::fprintf(stderr, "B| %s\n", line.c_str());
      }
      B().Stop();
      B().PowerOff();
    };
    return RunCrashingA(
        saved_, [&](const Pause& pause) { PersonSends(A(), Kind(), pause, together_); }, then,
        crash_now, crash, started);
  }

  int Written() {
    int n = 0;
    for (const std::string& name : MessagesWaiting(A(), B())) n += name.ends_with(".txt");
    return n;
  }

  // A stopped after each message file it writes for B.
  void CrashAfterEachFileWritten() {
    RunWithCrash([] { return false; });
    const int files = written_ - 1;
    ASSERT_GT(files, 1);
    EachPoint("crash after message files written:", 0, files, false,
              [&](int k) { RunWithCrash([&] { return Written() >= k; }); });
  }

  // A's files and the server folder as they were right after each commit
  // of A's store are what a crash leaves; `synced`: as they were each time
  // a message's files were on disk, before any of them was published.
  void CrashAfterEachStoreCommit(bool synced = false) {
    int commits = 0;
    const char* what = synced ? "crash with message files unpublished" : "crash after store commit";
    EachPoint(what, 0, commits, true, [&](int c) {
      std::unique_ptr<CommitImage> image;
      const bool crashed = RunWithCrash(
          [&] { return c > 0 && image->Taken(); }, [&] { return image->CrashToImage(A()); },
          [&] {
            const std::filesystem::path at = tmp_.path() / "image";
            image = synced ? std::make_unique<CommitImage>(A(), tmp_.path() / "PCA",
                                                           ServerFolder(), at, c,
                                                           CommitImage::FilesSynced{})
                           : std::make_unique<CommitImage>(A(), tmp_.path() / "PCA",
                                                           ServerFolder(), at, c, true);
          },
          [&] {
            if (c == 0) commits = image->Seen();
          });
      // Together, the two items' messages share their points.
      if (c == 0)
        ASSERT_GT(commits, together_ ? 1 : 2);
      else
        EXPECT_TRUE(crashed);
    });
  }

  // Each file operation of the send under B's folder, in the order they
  // happen, fails once with a refused write, a full disk or an I/O error.
  void FaultEachFileOperation() {
    const std::string where = "ToviServer/PCA/PCB/";
    int64_t seen[os::kFileOpKinds] = {};
    RunWithCrash([] { return false; }, nullptr, [&] { os::FileFaults::Count(where); },
                 [&] {
                   for (int op = 0; op < os::kFileOpKinds; ++op)
                     seen[op] = os::FileFaults::Seen(static_cast<os::FileOp>(op));
                 });
    ASSERT_GT(seen[static_cast<int>(os::FileOp::kCreate)], 2);
    static constexpr int kErrors[] = {EACCES, ENOSPC, EIO};
    int index = 0;
    for (int op = 0; op < os::kFileOpKinds; ++op) {
      for (int64_t n = 0; n < seen[op]; ++n, ++index) {
        if (!Mine(index)) continue;
        const int errnum = kErrors[index % std::size(kErrors)];
        SCOPED_TRACE(std::string(os::FileOpName(static_cast<os::FileOp>(op))) + " " +
                     std::to_string(n) + " fails with errno " + std::to_string(errnum));
        RunWithCrash([] { return false; }, nullptr, [&] {
          // The person is told of each failure; the sweep looks at the data.
          if (A().g().errHandler) A().g().errHandler->DisplayErrMsg(false);
          os::FileFaults::Arm({.op = static_cast<os::FileOp>(op),
                               .errnum = errnum,
                               .where = where,
                               .skip = n,
                               .times = 1});
        });
        if (HasFailure()) break;
      }
      if (HasFailure()) break;
    }
  }

  const std::filesystem::path saved_ = tmp_.path() / "saved";
  int written_ = 0;
  bool together_ = false;  // the person's adds and changes in pairs
};

inline std::string SendSweepName(const ::testing::TestParamInfo<std::tuple<SendKind, int>>& info) {
  return std::string(std::get<0>(info.param).name) + "Shard" +
         std::to_string(std::get<1>(info.param));
}

}  // namespace tov::scenario::sweep
