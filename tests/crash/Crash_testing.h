// What the crash sweeps share: a computer's files copied as a crash leaves
// them, and a reading stopped after a number of files.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/ol/ProfileStore.h"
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

// PCA and PCB on the LAN server, their registries in files: a sweep saves
// their files and the server folder once, and restores them before each
// crash it tries. Each sweep runs as kShards tests, each taking every
// kShards-th index.
class TwoComputers : public ScenarioTest, public ::testing::WithParamInterface<int> {
 public:
  static constexpr int kShards = 4;

 protected:
  TwoComputers() : ScenarioTest(Mode::kServer, /*persistent_registry=*/true) {}
  bool Mine(int k) const { return k % kShards == GetParam(); }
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
// done), else it was never published.
class CommitImage {
 public:
  CommitImage(Computer& computer, std::filesystem::path dir, std::filesystem::path server_dir,
              std::filesystem::path image, int c, bool renamed)
      : dir_(std::move(dir)), server_dir_(std::move(server_dir)), image_(std::move(image)) {
    hook_ = std::make_shared<ol::ProfileStore::CommitHook>([this, c,
                                                            renamed](const std::vector<int64_t>*) {
      ++seen_;
      if (!PartFiles(server_dir_).empty()) ++with_part_;
      if (seen_ != c) return;
      CopyTree(dir_, image_ / "computer");
      CopyTree(server_dir_, image_ / "server");
      // ".000006.txt.<tag>.part" is "000006.txt" once renamed.
      for (const std::filesystem::path& part : PartFiles(image_ / "server")) {
        const std::string name = part.stem().string();
        if (renamed)
          std::filesystem::rename(part, part.parent_path() / name.substr(1, name.rfind('.') - 1));
        else
          std::filesystem::remove(part);
      }
      taken_ = true;
    });
    computer.world().store()->AddCommitHook(hook_);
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
  std::filesystem::path dir_, server_dir_, image_;
  std::shared_ptr<ol::ProfileStore::CommitHook> hook_;
  int seen_ = 0;
  int with_part_ = 0;
  bool taken_ = false;
};

}  // namespace tov::scenario::sweep
