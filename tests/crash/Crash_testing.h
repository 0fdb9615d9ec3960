// The one fixture of the crash sweeps: a computer's files copied as a crash
// leaves them, a reading stopped after a number of files or a store commit,
// and the sweeps' loops over those points, sharded.
#pragma once

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/ol/ProfileStore.h"
#include "platform/os/FileGroup.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario::sweep {

// Copies a folder tree over another, which is emptied first. The SQLite
// shared-memory index is left behind: the next open rebuilds it from the
// database and its log.
inline void CopyTree(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else if (!entry.path().string().ends_with("-shm")) {
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

// Removes the hidden part files under a folder: a write a crash stopped
// before its rename leaves one, which nothing ever reads.
inline void DropPartFiles(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> parts;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".part")
      parts.push_back(entry.path());
  for (const fs::path& part : parts) fs::remove(part);
}

// Starts the reader's reading and runs the LAN until it has handled k
// message files; false when the reading ended before.
inline bool ReadUntil(os::testing::Lan& lan, Computer& reader, int k) {
  reader.g().timers().StartTimer("startGetRemData", 2);
  bool started = false;
  for (int step = 0; step < 100000; ++step) {
    lan.Advance(10);
    const std::shared_ptr<clsRemDataProcessor> run = reader.g().goRemDataProc;
    if (run) started = true;
    if (run && run->FilesHandled() >= k) return true;
    if (started && !run) return false;
  }
  ADD_FAILURE() << reader.Name() << " never finished reading";
  return false;
}

// How many tests each sweep runs as, each taking every n-th index: one for
// every three cores, from one to four, so that a machine of few cores does
// not repeat each sweep's counting run for shards it cannot run side by
// side. TOVIMER_SWEEP_SHARDS sets it (the same when the tests are listed and
// when they run).
inline int Shards() {
  static const int shards = [] {
    if (const char* set = std::getenv("TOVIMER_SWEEP_SHARDS"); set && std::atoi(set) > 0)
      return std::atoi(set);
    // The cores this process may run on: a container's CPU set, not the
    // host's count.
    cpu_set_t mask;
    const int cores = sched_getaffinity(0, sizeof mask, &mask) == 0
                          ? CPU_COUNT(&mask)
                          : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores / 3, 1, 4);
  }();
  return shards;
}

// The person's pace: 0 to 1 second from one step to the next, so that steps
// fall right after the program's own writes and within one inspection.
inline constexpr int64_t kPaces[] = {0, 400, 1000, 150, 700};
inline int64_t Pace(int step) { return kPaces[step % std::size(kPaces)]; }

inline std::string ShardName(const ::testing::TestParamInfo<int>& info) {
  return "Shard" + std::to_string(info.param);
}

// The one fixture of the crash sweeps: PCA and PCB on the LAN server (or
// the mode given), their registries in files. A sweep is its steps (the
// person's work on A, or the messages waiting for B), its check (every
// computer's folders equal, each item once, each ID once, nothing left
// waiting, no unprovoked error) and the points it stops a computer at: after
// each message B reads, after each commit of B's or A's store, after each
// message file A writes. Each runs from the computers' files saved once, and
// as Shards() tests, each taking every Shards()-th point.
class Sweeps : public ScenarioTest {
 public:
  using Pause = std::function<void(int64_t)>;
  using Steps = std::function<void(const Pause&)>;

 protected:
  explicit Sweeps(Mode mode = Mode::kServer) : ScenarioTest(mode, /*persistent_registry=*/true) {}
  // This test's shard (-1: every point) of how many.
  virtual int Shard() const = 0;
  virtual int ShardCount() const { return Shards(); }
  bool Mine(int k) const { return Shard() < 0 || k % ShardCount() == Shard(); }
  void SaveAll(const std::filesystem::path& saved) {
    for (const char* name : {"PCA", "PCB"}) CopyTree(tmp_.path() / name, saved / name);
    CopyTree(ServerFolder(), saved / "server");
  }
  void RestoreAll(const std::filesystem::path& saved) {
    for (const char* name : {"PCA", "PCB"}) CopyTree(saved / name, tmp_.path() / name);
    CopyTree(saved / "server", ServerFolder());
  }
  void StopAndPowerOff() {
    for (Computer* c : {&A(), &B()}) {
      c->Stop();
      c->PowerOff();
    }
  }
  // Both stopped and their files saved: what each run starts from.
  std::filesystem::path SaveRun(const char* name = "saved") {
    StopAndPowerOff();
    SaveAll(tmp_.path() / name);
    return tmp_.path() / name;
  }
  // Both on again from `saved`.
  void PowerOnFrom(const std::filesystem::path& saved) {
    RestoreAll(saved);
    A().PowerOn();
    B().PowerOn();
  }

  // A's engine runs for ms of clock (negative: until nothing is busy, two
  // minutes at the most), looking every 10 ms, before the first too, whether
  // to crash A: once, when `crash_now` first says so, by `crash`, which
  // starts it again, or as a crash leaves it.
  void ArmCrash(std::function<bool()> crash_now, std::function<bool()> crash = nullptr) {
    crash_now_ = std::move(crash_now);
    crash_ = std::move(crash);
    crashed_ = false;
  }
  bool Crashed() const { return crashed_; }
  void RunA(int64_t ms) {
    for (int64_t spent = 0;; spent += 10) {
      if (!crashed_ && crash_now_ && crash_now_()) {
        crashed_ = true;
        if (crash_) {
          ASSERT_TRUE(crash_());
        } else {
          A().Crash();
          ASSERT_TRUE(A().Start());
        }
      }
      if (spent >= (ms < 0 ? 120000 : ms)) break;
      if (ms < 0 && !Busy()) return;
      lan_.Advance(10);
    }
    if (ms < 0) ADD_FAILURE() << "A was still busy";
  }
  // Both computers watching what `monitor` sets (none: what they watch by
  // default), started, and A's `folders` synced with B.
  void StartSynced(void (*monitor)(Computer&), const std::vector<FolderPick>& folders) {
    if (monitor)
      for (Computer* on : {&A(), &B()}) monitor(*on);
    StartAll();
    ASSERT_FALSE(HasFailure());
    for (FolderPick pick : folders) SyncFolder(A(), {&B()}, pick);
    RunUntilIdle();
  }
  // A powered on from `saved`, armed to crash, and started; then `started`.
  // False when A did not start.
  bool StartAFrom(const std::filesystem::path& saved, std::function<bool()> crash_now,
                  std::function<bool()> crash, const std::function<void()>& started) {
    RestoreAll(saved);
    A().PowerOn();
    ArmCrash(std::move(crash_now), std::move(crash));
    if (!A().Start()) return false;
    if (started) started();
    return true;
  }
  // Both read what waits for them until nothing does, `rounds` at the most;
  // `more`: something else still waits.
  void ReadBoth(int rounds = 4, const std::function<bool()>& more = nullptr) {
    for (int round = 0; round < rounds; ++round) {
      if (MessagesWaiting(A(), B()).empty() && MessagesWaiting(B(), A()).empty() &&
          !(more && more()))
        return;
      ReadMessages(B());
      ReadMessages(A());
    }
  }
  // B started, reading all that waits; then `check`, and neither computer
  // met an error it did not provoke.
  void BReadsAll(const std::function<void()>& check) {
    ASSERT_TRUE(B().Start());
    ReadMessages(B());
    check();
    EXPECT_THAT(A().UnprovokedErrors(), ::testing::IsEmpty());
    EXPECT_THAT(B().UnprovokedErrors(), ::testing::IsEmpty());
  }
  // The check every sweep ends with, for the items of a folder on `on`:
  // each once by its ID (none without one, nor the mark of one passed over)
  // and once by `content` (by default its fields without the ID).
  void ExpectEachOnce(Computer& on, const std::vector<ol::mapi::Message>& items,
                      const std::function<Fields(const ol::mapi::Message&)>& content = nullptr) {
    std::set<std::string> ids;
    std::set<Fields> contents;
    for (const ol::mapi::Message& item : items) {
      const std::string id = on.g().gofldmon->GetItemID(item);
      EXPECT_FALSE(id.empty() || id == "--") << item.Subject() << " without its ID on " << on.Name();
      ids.insert(id);
      if (content) {
        contents.insert(content(item));
      } else {
        Fields f = Read(item, &on.machine());
        f.erase("kxSCid");
        contents.insert(f);
      }
    }
    EXPECT_EQ(ids.size(), items.size()) << "an item ID twice on " << on.Name();
    EXPECT_EQ(contents.size(), items.size()) << "an item twice on " << on.Name();
  }
  // The person's steps on A, then A until idle, crashing as armed.
  void StepsOnA(const Steps& steps) {
    steps([&](int64_t ms) { RunA(ms); });
    RunA(-1);
  }
  // One run of A's person's `steps` from `saved`, A crashing once as armed
  // by `crash_now` and `crash`; `started` runs once A has started, `then`
  // after the steps (the inspections, B's reading, the check). Returns
  // whether A crashed.
  bool RunCrashingA(const std::filesystem::path& saved, const Steps& steps,
                    const std::function<void()>& then, const std::function<bool()>& crash_now,
                    const std::function<bool()>& crash, const std::function<void()>& started) {
    [&] {
      ASSERT_TRUE(StartAFrom(saved, crash_now, crash, started));
      StepsOnA(steps);
      then();
    }();
    A().Stop();
    A().PowerOff();
    return Crashed();
  }

  // The points of a sweep from `first` to `last`, this shard's only (the
  // counting run at `first`, when `counted`, is every shard's: it may set
  // `last`), each under a trace, ending at the first failure.
  void EachPoint(const std::string& what, int first, const int& last, bool counted,
                 const std::function<void(int)>& run) {
    for (int k = first; k <= last; ++k) {
      if (!(counted && k == first) && !Mine(k)) continue;
      const std::string trace = what.empty() ? "" : what + " " + std::to_string(k);
      SCOPED_TRACE(trace);
      run(k);
      if (HasFailure()) break;
    }
  }

  // The message files A left for B.
  int FilesFor(const Computer& to) { return static_cast<int>(MessagesWaiting(A(), to).size()); }
  int TextFilesFor(const Computer& to) {
    int n = 0;
    for (const std::string& name : MessagesWaiting(A(), to)) n += name.ends_with(".txt");
    return n;
  }

  // A's person's steps from `saved`, A crashing once it has written k
  // message files for B and starting again from its files, for every k from
  // `first` to the files of the run without a crash (which counts them: more
  // than `min`), less one unless `through_last`. `then` follows the steps:
  // B's reading and the check.
  void SweepFilesWritten(const std::filesystem::path& saved, int min, const Steps& steps,
                         const std::function<void()>& then, int first = 0,
                         bool through_last = false) {
    int last = 0;
    EachPoint("crash after message files written:", first - 1, last, true, [&](int k) {
      const bool counting = k < first;
      PowerOnFrom(saved);
      ASSERT_TRUE(A().Start());
      ArmCrash([&, k, counting] { return !counting && FilesFor(B()) >= k; });
      StepsOnA(steps);
      if (counting) {
        const int files = FilesFor(B());
        ASSERT_GT(files, min);
        last = through_last ? files : files - 1;
      } else {
        EXPECT_TRUE(Crashed());
      }
      then();
      StopAndPowerOff();
    });
  }

  // B's reading of what `saved` holds for it, B crashing after k of the
  // `messages` and starting again from its files, for every k; `then`
  // follows: the rest read, and the check. Counts this shard's runs and
  // those that crashed.
  struct Counted {
    int runs = 0, crashes = 0;
  };
  Counted SweepMessagesRead(const std::filesystem::path& saved, int messages,
                            const std::function<void()>& then, int first = 0,
                            const std::function<void()>& start = nullptr) {
    Counted counted;
    EachPoint("crash after messages read:", first, messages, false, [&](int k) {
      ++counted.runs;
      PowerOnFrom(saved);
      if (start) {
        start();
      } else {
        ASSERT_TRUE(B().Start());
      }
      if (ReadUntil(lan_, B(), k)) {
        ++counted.crashes;
        B().Crash();
        ASSERT_TRUE(B().Start());
      }
      then();
      StopAndPowerOff();
    });
    return counted;
  }

  // B's reading of what `saved` holds for it, B's files and the server
  // folder as they were right after its store's commit c being what a crash
  // then leaves, for every c (`every` n-th) of the run without a crash (c =
  // 0, which counts them: more than `min`); B starts again from them, then
  // `then`: the rest read, and the check. `start`: what runs before B reads
  // (B started, by default).
  void SweepReadingCommits(const std::filesystem::path& saved, int min,
                           const std::function<void()>& then, int every = 1,
                           const std::function<void()>& start = nullptr);

 private:
  std::function<bool()> crash_now_;
  std::function<bool()> crash_;
  bool crashed_ = false;
};

// The sweeps whose parameter is the shard alone.
class TwoComputers : public Sweeps, public ::testing::WithParamInterface<int> {
 protected:
  using Sweeps::Sweeps;
  int Shard() const override { return GetParam(); }
};

// The reader's reading stopped right after its store's commit c. For c = 0
// `read_all` reads everything and the number of commits it made is
// returned. Otherwise the reader's folder and the server folder as they were
// right after commit c are what its crash leaves (its engine goes on and its
// later work is thrown away; a file whose rename was to follow the commit is
// never published), and it is started again from them; -1 when
// commit c never came or the reader did not start again.
inline int CrashAfterCommit(os::testing::Lan& lan, Computer& reader,
                            const std::filesystem::path& reader_dir,
                            const std::filesystem::path& server_dir,
                            const std::filesystem::path& image, int c,
                            const std::function<void()>& read_all) {
  int seen = 0;
  bool imaged = false;
  const auto at_commit =
      std::make_shared<ol::ProfileStore::CommitHook>([&](const std::vector<int64_t>*) {
        if (++seen != c) return;
        CopyTree(reader_dir, image / "reader");
        CopyTree(server_dir, image / "server");
        DropPartFiles(image / "reader");
        DropPartFiles(image / "server");
        imaged = true;
      });
  reader.world().store()->AddCommitHook(at_commit);
  if (c == 0) {
    read_all();
    return seen;
  }
  reader.g().timers().StartTimer("startGetRemData", 2);
  for (int step = 0; step < 100000 && !imaged; ++step) lan.Advance(10);
  if (!imaged) return -1;
  reader.PowerOff();
  CopyTree(image / "reader", reader_dir);
  CopyTree(image / "server", server_dir);
  reader.PowerOn();
  return reader.Start() ? c : -1;
}

// A computer's folder and the server folder as they were right after its
// store's commit c while it works on: what a crash at that moment leaves.
// The commits fall also between a message file's last byte and its rename;
// `renamed`: such a file is in place in the image (nothing after the rename
// done), else it was never published. With FilesSynced, the image is taken
// instead at the c-th time the computer's message files are on disk, none
// of them published yet (they never are in the image).
class CommitImage {
 public:
  struct FilesSynced {};

  CommitImage(Computer& computer, std::filesystem::path dir, std::filesystem::path server_dir,
              std::filesystem::path image, int c, bool renamed)
      : dir_(std::move(dir)), server_dir_(std::move(server_dir)), image_(std::move(image)) {
    hook_ = std::make_shared<ol::ProfileStore::CommitHook>(
        [this, c, renamed](const std::vector<int64_t>*) { Reached(c, renamed); });
    computer.world().store()->AddCommitHook(hook_);
  }
  CommitImage(Computer& computer, std::filesystem::path dir, std::filesystem::path server_dir,
              std::filesystem::path image, int c, FilesSynced)
      : dir_(std::move(dir)), server_dir_(std::move(server_dir)), image_(std::move(image)) {
    os::FileGroup::OnSynced([this, c, &computer](const os::FileSystem& files) {
      if (computer.powered() && &files == &computer.machine().files()) Reached(c, false);
    });
    synced_ = true;
  }
  ~CommitImage() {
    if (synced_) os::FileGroup::OnSynced(nullptr);
  }
  CommitImage(const CommitImage&) = delete;
  CommitImage& operator=(const CommitImage&) = delete;

  static std::vector<std::filesystem::path> PartFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> parts;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      if (entry.path().extension() == ".part") parts.push_back(entry.path());
    return parts;
  }

  // The commits seen, those that fell before a message file's rename, and
  // whether commit c came.
  int Seen() const { return seen_; }
  int WithPart() const { return with_part_; }
  bool Taken() const { return taken_; }

  // The computer dropped, its files and the server folder put back as the
  // image holds them, and started again; false when it did not start.
  bool CrashToImage(Computer& computer) {
    computer.PowerOff();
    CopyTree(image_ / "computer", dir_);
    CopyTree(image_ / "server", server_dir_);
    computer.PowerOn();
    return computer.Start();
  }

 private:
  void Reached(int c, bool renamed) {
    ++seen_;
    if (!PartFiles(server_dir_).empty()) ++with_part_;
    if (seen_ != c) return;
    CopyTree(dir_, image_ / "computer");
    CopyTree(server_dir_, image_ / "server");
    // A message waiting in the computer's own folder is unpublished as well.
    if (synced_) DropPartFiles(image_ / "computer");
    // ".000006.txt.<tag>.part" is "000006.txt" once renamed.
    for (const std::filesystem::path& part : PartFiles(image_ / "server")) {
      const std::string name = part.stem().string();
      if (renamed)
        std::filesystem::rename(part, part.parent_path() / name.substr(1, name.rfind('.') - 1));
      else
        std::filesystem::remove(part);
    }
    taken_ = true;
  }

  std::filesystem::path dir_, server_dir_, image_;
  std::shared_ptr<ol::ProfileStore::CommitHook> hook_;
  bool synced_ = false;
  int seen_ = 0;
  int with_part_ = 0;
  bool taken_ = false;
};

inline void Sweeps::SweepReadingCommits(const std::filesystem::path& saved, int min,
                                        const std::function<void()>& then, int every,
                                        const std::function<void()>& start) {
  int commits = 0;
  int last = 0;
  // Point i stands for commit (i - 1) * every + 1.
  EachPoint("", 0, last, true, [&](int i) {
    const int c = i == 0 ? 0 : (i - 1) * every + 1;
    SCOPED_TRACE("crash after store commit " + std::to_string(c));
    PowerOnFrom(saved);
    if (start) {
      start();
    } else {
      ASSERT_TRUE(B().Start());
    }
    const int at = CrashAfterCommit(lan_, B(), tmp_.path() / "PCB", ServerFolder(),
                                    tmp_.path() / "image", c, [&] { ReadMessages(B()); });
    if (c == 0) {
      commits = at;
      ASSERT_GT(commits, min);
      last = (commits - 1) / every + 1;
    } else {
      ASSERT_EQ(at, c);
    }
    then();
    StopAndPowerOff();
  });
}

}  // namespace tov::scenario::sweep
