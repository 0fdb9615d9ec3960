// What the crash sweeps share: a computer's files copied as a crash leaves
// them, and a reading stopped after a number of files.
#pragma once

#include <filesystem>
#include <memory>

#include "engine/protocol/clsRemDataProcessor.h"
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

}  // namespace tov::scenario::sweep
