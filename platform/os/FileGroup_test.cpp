#include "platform/os/FileGroup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/os/FileFaults.h"
#include "platform/os/Machine_testing.h"
#include "platform/os/Syncs.h"
#include "platform/os/TextFile.h"

namespace tov::os {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Mode = TextFile::Mode;

// A store in the machine's group: what the message folder showed at each
// of its commits.
struct FakeStore : CommitGroup::Member {
  FakeStore(CommitGroup& g, std::function<std::vector<std::string>()> n)
      : group(g), names(std::move(n)) {
    group.Join(this, CommitGroup::kStore);
  }
  ~FakeStore() { group.Leave(this); }
  void CommitOpenGroup() override {
    if (fail) Raise(57, "store");
    commits.push_back(names());
  }
  CommitGroup& group;
  std::function<std::vector<std::string>()> names;
  bool fail = false;
  std::vector<std::vector<std::string>> commits;
};

class FileGroupTest : public ::testing::Test {
 protected:
  FileGroupTest() { lan_.AddHost("SERVER").Share("ToviServer", tmp_.path() / "server"); }
  ~FileGroupTest() override {
    FileGroup::OnSynced(nullptr);
    FileFaults::Clear();
  }

  fs::path Folder() const { return tmp_.path() / "server/PC2"; }
  // Every name in the message folder, hidden part files too.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // One message's three files into an open group: the side file and the
  // header as text files, the item file whole.
  void WriteMessage(FileGroup& group) {
    TextFile side(files_, "\\\\SERVER\\ToviServer\\PC2\\000001.rtf", Mode::Output);
    side.Print("{\\rtf1 notes}");
    side.Close();
    ASSERT_EQ(group.Write(files_.Locate("\\\\SERVER\\ToviServer\\PC2\\000001.msg", true, "t"),
                          "item", 0644),
              0);
    TextFile header(files_, "\\\\SERVER\\ToviServer\\PC2\\000001.txt", Mode::Output);
    header.Print("APPNEW#$x");
    header.Sync();
    header.Close();
  }

  testing::TempDir tmp_;
  testing::Lan lan_{tmp_.path()};
  Machine& machine_ = lan_.AddMachine({.name = "PC1"});
  FileSystem& files_ = machine_.files();
};

// The files of a message are written hidden, the stores commit, each file
// reaches the disk, and only then they appear, in the order written: a
// reader who takes the message by its header finds its companions.
TEST_F(FileGroupTest, AMessagesFilesAppearTogetherAfterTheCommitInTheirOrder) {
  fs::create_directories(Folder());
  FakeStore store(machine_.loop().commits(), [&] { return Names(); });
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, Folder().c_str(), IN_MOVED_TO), 0);
  int64_t syncs_at_stop = -1;
  std::vector<std::string> at_stop;
  FileGroup::OnSynced([&](const FileSystem& on) {
    EXPECT_EQ(&on, &files_);
    syncs_at_stop = SyncsToDisk();
    at_stop = Names();
  });
  const int64_t syncs = SyncsToDisk();
  {
    FileGroup group(files_);
    WriteMessage(group);
    EXPECT_EQ(SyncsToDisk(), syncs) << "nothing synced before the group publishes";
    EXPECT_EQ(Names().size(), 3u);
    for (const std::string& name : Names()) EXPECT_TRUE(name.ends_with(".part")) << name;
    group.Publish();
  }
  EXPECT_EQ(syncs_at_stop - syncs, 3) << "each file once";
  EXPECT_EQ(at_stop.size(), 3u);
  for (const std::string& name : at_stop) EXPECT_TRUE(name.ends_with(".part")) << name;
  ASSERT_EQ(store.commits.size(), 1u);
  EXPECT_EQ(store.commits[0].size(), 3u) << "the commit came before any file appeared";
  EXPECT_THAT(Names(), ElementsAre("000001.msg", "000001.rtf", "000001.txt"));
  EXPECT_EQ(testing::ReadFile(Folder() / "000001.msg"), "item");
  EXPECT_EQ(testing::ReadFile(Folder() / "000001.txt"), "APPNEW#$x\r\n");

  std::vector<std::string> moved;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char* at = buffer; at < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      moved.emplace_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  ::close(watch);
  EXPECT_THAT(moved, ElementsAre("000001.rtf", "000001.msg", "000001.txt"));
}

// Whichever step fails (the stores' commit, a file's sync, a file's
// rename), nothing of the message stays: no part file, no companion, no
// header.
TEST_F(FileGroupTest, AFailedStepLeavesNothingOfTheMessage) {
  const struct {
    const char* what;
    FileOp op;
    const char* where;  // "": the store's commit fails
    int errnum;
    int32_t number;
  } cases[] = {
      {"the commit", FileOp::kSync, "", 0, 57},
      {"the side file's sync", FileOp::kSync, "000001.rtf", EIO, 57},
      {"the header's sync", FileOp::kSync, "000001.txt", ENOSPC, 61},
      {"the side file's rename", FileOp::kRename, "000001.rtf", EACCES, 75},
      {"the item file's rename", FileOp::kRename, "000001.msg", EIO, 57},
      {"the header's rename", FileOp::kRename, "000001.txt", ENOSPC, 61},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    FakeStore store(machine_.loop().commits(), [] { return std::vector<std::string>(); });
    store.fail = *c.where == 0;
    if (!store.fail) FileFaults::Arm({.op = c.op, .errnum = c.errnum, .where = c.where});
    {
      FileGroup group(files_);
      WriteMessage(group);
      EXPECT_EQ(testing::ErrorOf([&] { group.Publish(); }), c.number);
    }
    if (!store.fail) {
      EXPECT_EQ(FileFaults::Failed(), 1);
    }
    FileFaults::Clear();
    EXPECT_THAT(Names(), IsEmpty());
  }
}

// Groups published together pass one barrier, each file synced once; a
// group whose file fails is taken away alone, the others appear.
TEST_F(FileGroupTest, GroupsPublishedTogetherShareTheBarrierAndFailAlone) {
  FakeStore store(machine_.loop().commits(), [&] { return Names(); });
  fs::create_directories(Folder());
  const int n = 3;
  std::vector<std::unique_ptr<FileGroup>> groups;
  std::vector<FileGroup*> batch;
  std::vector<std::string> expected;
  for (int i = 1; i <= n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.txt", i);
    groups.push_back(std::make_unique<FileGroup>(files_));
    ASSERT_EQ(groups.back()->Write(
                  files_.Locate(std::string("\\\\SERVER\\ToviServer\\PC2\\") + name, true, "t"),
                  "ITMDEL#$" + std::to_string(i), 0644),
              0);
    groups.back()->Close();
    batch.push_back(groups.back().get());
    if (i != 2) expected.push_back(name);
  }
  FileFaults::Arm({.op = FileOp::kSync, .errnum = EIO, .where = "000002.txt"});
  const int64_t syncs = SyncsToDisk();
  const std::vector<std::exception_ptr> outcome = FileGroup::PublishTogether(batch);
  EXPECT_EQ(SyncsToDisk() - syncs, n - 1) << "each file but the failed one, no store";
  FileFaults::Clear();
  ASSERT_EQ(store.commits.size(), 1u);
  EXPECT_EQ(store.commits[0].size(), static_cast<size_t>(n)) << "before any file appeared";
  for (int i = 0; i < n; ++i) EXPECT_EQ(outcome[i] != nullptr, i == 1) << i;
  EXPECT_THAT(Names(), ::testing::ContainerEq(expected));
}

// A group that is never published takes its part files away; it takes
// only the files of its own machine that wait for the barrier, never a
// log's, which is published at once.
TEST_F(FileGroupTest, OnlyTheMachinesBarrierFilesJoinAndAnUnpublishedGroupLeavesNothing) {
  fs::create_directories(Folder());
  FileSystem& other = lan_.AddMachine({.name = "PC9"}).files();
  {
    FileGroup group(files_);
    EXPECT_EQ(FileGroup::Open(files_), &group);
    EXPECT_EQ(FileGroup::Open(other), nullptr);
    WriteMessage(group);
    TextFile log(files_, "\\\\SERVER\\ToviServer\\PC2\\log.txt", Mode::Output, false);
    log.Print("a line");
    log.Close();
    EXPECT_TRUE(fs::exists(Folder() / "log.txt"));
  }
  EXPECT_EQ(FileGroup::Open(files_), nullptr);
  EXPECT_THAT(Names(), ElementsAre("log.txt"));
}

}  // namespace
}  // namespace tov::os
