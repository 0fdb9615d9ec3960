/*
 * Checks both directions of the partner message protocol against real files in a temporary tree.
 * For writing, CreateMsg numbers a header per folder and publishes it with its companion files,
 * while the tests take servers offline, refuse disk syncs and hold messages in batches. For
 * reading, Received() puts a file into C:\In, ProcessMessage routes it by its six-letter type to a
 * recording fake, and the test compares the recorded calls, the files that remain and the log. The
 * last group covers folder sync frames, whose begin message may have to wait for the rest. Handler
 * failures are provoked through the on_handler hook.
 */
#include "engine/protocol/clsProtocolProc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/Control_testing.h"
#include "engine/dialogs/frmProgressComp.h"
#include "engine/dialogs/frmProgressSync.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "engine/syncdata/clsCompareRun.h"
#include "platform/core/Error.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/FileFaults.h"
#include "platform/os/FileGroup.h"
#include "platform/os/Machine_testing.h"
#include "platform/os/Syncs.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Engine globals whose windows really show, so a scripted user answers
// the dialogs.
class ProtocolGlobals : public testing::TestSrvGlobals {
 public:
  using TestSrvGlobals::TestSrvGlobals;
  // Names SrvGlobals explicitly, which goes past whatever TestSrvGlobals does with a window.
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override {
    SrvGlobals::ShowToviWindow(form, wait, on_top);
  }
};

// One object can serve as the sync window and as the compare window, so positions holds the values
// of both in the order they arrived.
class FakeProgress : public frmProgressSync, public frmProgressComp {
 public:
  void ProgBar(int32_t value) override { positions.push_back(value); }
  void Unload() override {}
  std::vector<int32_t> positions;
};

// This computer PC1 in LAN mode, its partners PC2 and PC3 on the server
// share, every handler a recording fake.
class ProtocolTest : public ::testing::Test {
 protected:
  // Everything is built on one simulated LAN whose share \\SERVER\ToviServer is the "server"
  // folder of the temporary tree. The processors come from services_ and record their calls, while
  // goProtProc is the real class under test.
  ProtocolTest() {
    lan_.AddHost("SERVER").Share("ToviServer", tmp_.path() / "server");
    g_.InitSharedGlobals(false, "");
    g_.gbCSmode = true;
    // Mode 0 is a LAN mode: messages go to the partner's server folder, and losing the server
    // switches to local mode. Tests of other modes change this value themselves.
    g_.geConnectMode = 0;
    // With every kind of item monitored, each message type reaches its handler; a test that wants
    // a type to go unread switches its flag off.
    g_.gbMonCnts = g_.gbMonCal = g_.gbMonTasks = g_.gbMonNotes = g_.gbMonJournal = g_.gbMonMail =
        true;
    g_.outlookYear = 2010;
    g_.goManager = services_->NewManager(g_);
    g_.gofldmon = services_->NewFolderMonitor(g_);
    g_.goCntProc = services_->NewContactProcessor(g_);
    g_.goDLProc = services_->NewDLprocessor(g_);
    g_.goAppProc = services_->NewAppProcessor(g_);
    g_.goNoteProc = services_->NewNoteProcessor(g_);
    g_.goJournalProc = services_->NewJournalProcessor(g_);
    g_.goMailProc = services_->NewMailProcessor(g_);
    g_.goProtProc = std::make_shared<clsProtocolProc>(g_);
    pc2_ = Partner("L001", "PC2");
    pc3_ = Partner("L002", "PC3");
    g_.gaComputers = {pc2_, pc3_};
    fs::create_directories(C() / "In");
    // Drops whatever the set-up itself recorded, so that a test's call list starts empty.
    services_->events->clear();
  }

  // Server folders go by name and local folders by id: PC2 is \\SERVER\ToviServer\PC1\PC2 on the
  // server and C:\Local\L001 here. Mixing up the two shows in the file checks.
  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name) {
    auto c = std::make_shared<clsComputer>(g_);
    c->ID(id);
    c->Name(name);
    c->ConnectMode(0);
    c->SavePathLAN("\\\\SERVER\\ToviServer\\PC1\\" + name);
    c->SavePathLANlocal("C:\\Local\\" + id);
    fs::create_directories(Server() / "PC1" / name);
    fs::create_directories(C() / "Local" / id);
    return c;
  }

  clsProtocolProc& protocol() { return *g_.goProtProc; }
  fs::path C() const { return tmp_.path() / "PC1/C"; }
  fs::path Server() const { return tmp_.path() / "server"; }
  fs::path ToPc2() const { return Server() / "PC1/PC2"; }
  // Every handler call, in order.
  std::vector<std::string> Calls() {
    std::vector<std::string> all = *services_->events;
    all.insert(all.end(), calls_.begin(), calls_.end());
    return all;
  }
  void ClearCalls() {
    services_->events->clear();
    calls_.clear();
  }
  // Reads the log file anew on each call, so it holds every line written since the test began.
  std::vector<std::string> Log() {
    return testing::ReadLines(pc_, g_.logFolder + "\\PC1_Tovimer.log", true);
  }
  // True as soon as one line contains the text. It neither counts nor clears, so a test that cares
  // how often something is told has to count the lines itself.
  bool Logged(const std::string& text) {
    for (const std::string& line : Log())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // A received message in C:\In, by name; its system path.
  std::string Received(const std::string& content, const std::string& name = "000001.txt") {
    // Written through the real path in the temporary tree, but returned as the path the simulated
    // machine knows, which is the form ProcessMessage takes.
    os::testing::WriteFile(C() / "In" / name, content);
    return "C:\\In\\" + name;
  }
  bool Exists(const std::string& name) const { return fs::exists(C() / "In" / name); }

  // The declaration order matters: lan_ is built on the path of tmp_, pc_ belongs to lan_, and g_
  // takes pc_ and services_. Members are destroyed in reverse, so g_ goes before the things it
  // uses.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& pc_ = lan_.AddMachine({.name = "PC1"});
  std::shared_ptr<testing::FakeServices> services_ = std::make_shared<testing::FakeServices>();
  ProtocolGlobals g_{pc_, services_};
  std::vector<std::string> calls_;
  std::shared_ptr<clsComputer> pc2_, pc3_;
};

// ---------------------------------------------------------------------------
// Writing and numbering

TEST_F(ProtocolTest, MessageFilesCountByTheirSixDigits) {
  // highest_txt looks at .txt files only, highest_any at every extension. In the second row that
  // gives 7 and 9, because 9 exists only as .rtf. lowest also counts .txt only: an empty folder
  // gives 0, but a folder with files and no numbered .txt gives 999999, as in the third row.
  const struct {
    std::vector<std::string> files;
    int32_t highest_txt, highest_any, lowest;
  } cases[] = {
      {{}, 0, 0, 0},
      {{"000007.txt", "000007.msg", "000009.rtf"}, 7, 9, 7},
      {{"CmpIDs.txt", "z_ABC0001.txt", "12345a.txt", "000003.zip"}, 0, 3, 999999},
      {{"000012.txt", "000004.txt", "000004.msg"}, 12, 12, 4},
      {{"999999.txt"}, 999999, 999999, 999999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.files));
    fs::remove_all(C() / "Box");
    fs::create_directories(C() / "Box");
    for (const std::string& f : c.files) os::testing::WriteFile(C() / "Box" / f);
    EXPECT_EQ(protocol().GetHighestSeqNr("C:\\Box", true), c.highest_txt);
    EXPECT_EQ(protocol().GetHighestSeqNr("C:\\Box", false), c.highest_any);
    // The next number is the highest .txt plus one, so an empty folder gives 1. For 999999 it is
    // 1000000, a seven-digit number that this function still returns and CreateMsg refuses.
    EXPECT_EQ(protocol().GetNextTxtSeqNr("C:\\Box"), c.highest_txt + 1);
    EXPECT_EQ(protocol().GetLowestTxtSeqNr("C:\\Box"), c.lowest);
  }
  // In turn: letters instead of digits, a prefix before the digits, five digits, and a letter in
  // the sixth place. The extension plays no part in the check, as the .rtf below shows.
  for (const char* name : {"CmpIDs.txt", "z_000001.txt", "00001.txt", "12345a.txt"})
    EXPECT_FALSE(clsProtocolProc::IsValidNumericFile(name)) << name;
  EXPECT_TRUE(clsProtocolProc::IsValidNumericFile("000001.rtf"));
}

// The two functions treat the same failure differently. The highest number raises 52, because 0
// would look like an empty folder to a writer; the lowest number logs the error and returns 0,
// just as for an empty folder.
TEST_F(ProtocolTest, AFolderThatCannotBeListedRaisesOrCountsAsEmpty) {
  lan_.table().FindHost("SERVER")->Online(false);
  try {
    protocol().GetHighestSeqNr("\\\\SERVER\\ToviServer\\PC1", true);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 52);
    EXPECT_EQ(e.Source(), "clsProtocolProc.GetHighestSeqNr");
  }
  EXPECT_TRUE(
      Logged("clsProtocolProc.GetHighestSeqNr: error (NS) 52 in DIR: "
             "\\\\SERVER\\ToviServer\\PC1"));
  EXPECT_EQ(protocol().GetLowestTxtSeqNr("\\\\SERVER\\ToviServer\\PC1"), 0);
  EXPECT_TRUE(
      Logged("clsProtocolProc.GetLowestTxtSeqNr: error in DIR: \\\\SERVER\\ToviServer\\PC1"));
  EXPECT_TRUE(Logged("error# 52 in proc: clsProtocolProc.GetLowestTxtSeqNr."));
}

TEST_F(ProtocolTest, MessagesAreNumberedPerFolderAndWrittenWithTheirData) {
  // The header is the type, "#$", the data and a line end. The data go in unchanged, even when
  // they contain separator characters or a line break of their own.
  EXPECT_EQ(protocol().CreateMsg("ITMDEL", "a#%b\r\nsecond line", *pc2_),
            "\\\\SERVER\\ToviServer\\PC1\\PC2\\000001.txt");
  EXPECT_EQ(os::testing::ReadFile(ToPc2() / "000001.txt"), "ITMDEL#$a#%b\r\nsecond line\r\n");

  os::testing::WriteFile(ToPc2() / "000007.txt");
  os::testing::WriteFile(ToPc2() / "000007.msg");
  os::testing::WriteFile(ToPc2() / "000009.rtf");
  // Forgets the running counter, so the folder is counted again. The highest .txt is 7 and the
  // .rtf with 9 does not count, which makes the next number 8.
  pc2_->ResetSeqNrs();
  EXPECT_EQ(protocol().CreateMsg("APPNEW", "x", *pc2_),
            "\\\\SERVER\\ToviServer\\PC1\\PC2\\000008.txt");

  // Compare data goes to the compare folder and counts there every time.
  fs::create_directories(ToPc2() / "Compare");
  os::testing::WriteFile(ToPc2() / "Compare/000004.txt");
  // No reset is needed here: the Compare folder holds 4, so the message becomes 5 whatever the
  // partner's ordinary counter says.
  EXPECT_EQ(protocol().CreateMsg("CMPFLB", "f", *pc2_),
            "\\\\SERVER\\ToviServer\\PC1\\PC2\\Compare\\000005.txt");
  EXPECT_FALSE(fs::exists(ToPc2() / "000005.txt"));
  EXPECT_EQ(os::testing::ReadFile(ToPc2() / "Compare/000005.txt"), "CMPFLB#$f\r\n");

  // The last argument chooses between the partner's folder and its Compare folder. The marker's
  // name is z_ plus the folder id, which is not six digits, so it never disturbs the numbering.
  protocol().CreateAllFilesCreatedMsg(*pc2_, "PC10001", false);
  protocol().CreateAllFilesCreatedMsg(*pc2_, "PC10002", true);
  EXPECT_EQ(os::testing::ReadFile(ToPc2() / "z_PC10001.txt"), "all sync msgs ready\r\n");
  EXPECT_EQ(os::testing::ReadFile(ToPc2() / "Compare/z_PC10002.txt"), "all sync msgs ready\r\n");
}

// A reader takes a message by its header: the item file is written before
// it, so a reader (or a crash) between the two never leaves a header whose
// item file is still to come. An item file that cannot be written leaves no
// header and skips the partner, one line naming it, the file and the error;
// a header that cannot be written takes its item file with it.
TEST_F(ProtocolTest, TheItemFileIsWrittenBeforeTheHeader) {
  std::vector<std::string> seen;
  // The callback gets the path the header will have and writes the companion under the same
  // number. Checking from inside it that the header is still absent proves the order of the two
  // writes.
  EXPECT_EQ(protocol().CreateMsg("APPNEW", "x", *pc2_,
                                 [&](const std::string& header) {
                                   seen.push_back(header);
                                   EXPECT_FALSE(fs::exists(ToPc2() / "000001.txt"));
                                   os::testing::WriteFile(ToPc2() / "000001.msg", "item");
                                 }),
            "\\\\SERVER\\ToviServer\\PC1\\PC2\\000001.txt");
  EXPECT_THAT(seen, ElementsAre("\\\\SERVER\\ToviServer\\PC1\\PC2\\000001.txt"));
  EXPECT_EQ(os::testing::ReadFile(ToPc2() / "000001.txt"), "APPNEW#$x\r\n");

  // An error raised by the callback stands for a companion that could not be saved. CreateMsg
  // catches it, returns an empty path and writes no header.
  const auto failing = [](const std::string&) { Raise(70, "SaveAs", "Permission denied"); };
  EXPECT_EQ(protocol().CreateMsg("APPUPD", "y", *pc2_, failing), "");
  EXPECT_FALSE(fs::exists(ToPc2() / "000002.txt")) << "no header without its item file";
  EXPECT_TRUE(Logged("error# 70 in proc: clsProtocolProc.CreateMsg. partner PC2 skipped: file "
                     "companion of \\\\SERVER\\ToviServer\\PC1\\PC2\\000002.txt not written: "
                     "Permission denied"));

  // The header refused after its item file: neither stays.
  std::string first;
  // A directory with the header's own name makes the header's write fail after the companion
  // exists. The callback may be called again for another number, so it acts only the first time.
  protocol().CreateMsg("APPUPD", "z", *pc2_, [&](const std::string& header) {
    if (!first.empty()) return;
    // The last ten characters are the number and its extension, and the first six of them are the
    // number: a path ending in 000003.txt gives 000003. The test so does not depend on which
    // number follows the failed message.
    first = header.substr(header.size() - 10, 6);
    os::testing::WriteFile(ToPc2() / (first + ".msg"), "item");
    fs::create_directory(ToPc2() / (first + ".txt"));
  });
  ASSERT_FALSE(first.empty());
  EXPECT_FALSE(fs::exists(ToPc2() / (first + ".msg")));
}

// The partner's change is marked sent in the next commit, so the header
// is on disk before it is published; a header that cannot be synced is not
// published, takes its item file with it and skips the partner.
TEST_F(ProtocolTest, TheHeaderIsOnDiskBeforeItIsPublished) {
  // Counts the file operations below the partner's folder only, so syncs elsewhere do not disturb
  // the exact count of one. SyncsToDisk is a running total, hence the difference and the looser
  // "at least one".
  os::FileFaults::Count("PC1/PC2/");
  const int64_t syncs = os::SyncsToDisk();
  protocol().CreateMsg("ITMDEL", "1", *pc2_);
  EXPECT_EQ(os::FileFaults::Seen(os::FileOp::kSync), 1);
  EXPECT_GE(os::SyncsToDisk() - syncs, 1);
  EXPECT_EQ(os::testing::ReadFile(ToPc2() / "000001.txt"), "ITMDEL#$1\r\n");

  // Fails just the sync of the second header. Its companion is written by plain test code, so its
  // disappearance afterwards is the work of CreateMsg's clean-up.
  os::FileFaults::Arm({.op = os::FileOp::kSync, .errnum = EIO, .where = "PC1/PC2/000002.txt"});
  EXPECT_EQ(protocol().CreateMsg("APPUPD", "y", *pc2_,
                                 [&](const std::string&) {
                                   os::testing::WriteFile(ToPc2() / "000002.msg", "item");
                                 }),
            "");
  EXPECT_EQ(os::FileFaults::Failed(), 1);
  os::FileFaults::Clear();
  // Lists hidden names as well, so a part file left behind would be found too.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(ToPc2()))
    left.push_back(entry.path().filename().string());
  EXPECT_THAT(left, ElementsAre("000001.txt")) << "no header, part file or item file stays";
  EXPECT_TRUE(Logged("partner PC2 skipped: file \\\\SERVER\\ToviServer\\PC1\\PC2\\000002.txt "
                     "not written: "));
}

// A companion written through the machine's files joins its message: both
// reach the disk before either appears, and a companion that cannot be
// synced takes the message with it and skips the partner.
TEST_F(ProtocolTest, AMessagesFilesReachTheDiskTogetherBeforeTheyAppear) {
  // Swaps the header's four-character ".txt" for ".rtf". Writing through the machine's files, not
  // with the test helper, is what lets the protocol hold the file back and sync it with its
  // header.
  const auto side_file = [&](const std::string& header) {
    os::TextFile rtf(g_.machine().files(), header.substr(0, header.size() - 4) + ".rtf",
                     os::TextFile::Mode::Output);
    rtf.Print("{\\rtf1 notes}");
    rtf.Close();
  };
  // The folder's names, its hidden part files with them or not.
  const auto names = [&](bool hidden) {
    // Part files begin with a dot until they are published. Without them the list shows what a
    // reader would find; with them it also shows leftovers.
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(ToPc2()))
      if (hidden || !entry.path().filename().string().starts_with("."))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const int64_t syncs = os::SyncsToDisk();
  // Both start with values the hook overwrites, so the checks below fail if the hook is never
  // reached.
  int64_t synced = -1;
  std::vector<std::string> at_stop{"not reached"};
  // The hook stops the group between its two stages, after the syncs and before the renaming. At
  // that point two files have been synced and no visible name exists yet.
  os::FileGroup::OnSynced([&](const os::FileSystem&) {
    synced = os::SyncsToDisk() - syncs;
    at_stop = names(false);
  });
  EXPECT_EQ(protocol().CreateMsg("DLINEW", "x", *pc2_, side_file),
            "\\\\SERVER\\ToviServer\\PC1\\PC2\\000001.txt");
  // The hook refers to locals of this test and would also fire for the next message, so it is
  // taken off straight after use.
  os::FileGroup::OnSynced(nullptr);
  EXPECT_EQ(synced, 2) << "the side file and the header, each once";
  EXPECT_THAT(at_stop, IsEmpty());
  EXPECT_THAT(names(false), ElementsAre("000001.rtf", "000001.txt"));

  // This time the companion fails and not the header. The result has to be the same, with neither
  // file visible and no part file left.
  os::FileFaults::Arm({.op = os::FileOp::kSync, .errnum = EIO, .where = "PC2/000002.rtf"});
  EXPECT_EQ(protocol().CreateMsg("DLIUPD", "y", *pc2_, side_file), "");
  EXPECT_EQ(os::FileFaults::Failed(), 1);
  os::FileFaults::Clear();
  EXPECT_THAT(names(true), ElementsAre("000001.rtf", "000001.txt"))
      << "nothing of the second message";
  EXPECT_TRUE(
      Logged("partner PC2 skipped: file \\\\SERVER\\ToviServer\\PC1\\PC2\\000002.txt "
             "not written: Device I/O error"));
}

// A send batch holds its messages back and publishes them together, each
// writer's marks after its own messages, told whether they all went; a
// message that does not wait, or a listing, publishes those waiting first.
TEST_F(ProtocolTest, ABatchsMessagesAppearTogetherEachWritersMarksAfterThem) {
  const fs::path to_pc3 = Server() / "PC1/PC3";
  // Keeps hidden names in the list, so these checks also show that no part file is left once a
  // batch has ended.
  const auto names = [](const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir))
      out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<std::string> told;
  const auto write = [&](const std::string& item) {
    // Taken before the writer's messages, so that AfterFilesInPlace can tie the callback to the
    // messages written from here on and not to those of earlier writers.
    const uint64_t since = protocol().WaitedSoFar();
    for (clsComputer* comp : {pc2_.get(), pc3_.get()})
      EXPECT_NE(protocol().CreateMsg("NTENEW", item, *comp, {}, true), "");
    protocol().AfterFilesInPlace(
        since, [&told, item](bool all) { told.push_back(item + (all ? "+" : "-")); });
  };
  {
    // The batch lasts as long as this object; leaving the block publishes what still waits.
    clsProtocolProc::SendBatch batch(g_.goProtProc);
    for (const char* item : {"a", "b", "c"}) write(item);
    EXPECT_THAT(told, IsEmpty());
    // Inside the batch the messages are in the folder only under hidden part names, and no writer
    // has been told anything.
    for (const auto& entry : fs::directory_iterator(ToPc2()))
      EXPECT_TRUE(entry.path().filename().string().starts_with(".")) << entry.path();
    // Armed after the writes, because the syncing happens when the batch ends. PC3's 000002 is the
    // message of writer b.
    os::FileFaults::Arm({.op = os::FileOp::kSync, .errnum = EIO, .where = "PC1/PC3/000002.txt"});
  }
  os::FileFaults::Clear();
  // b reached PC2 but not PC3, so it is told "not all" and must not mark its change as sent. a and
  // c are untouched by that, and PC3 is simply left with a gap at 2.
  EXPECT_THAT(told, ElementsAre("a+", "b-", "c+"));
  EXPECT_THAT(names(ToPc2()), ElementsAre("000001.txt", "000002.txt", "000003.txt"));
  EXPECT_THAT(names(to_pc3), ElementsAre("000001.txt", "000003.txt"));
  EXPECT_EQ(protocol().PartnersSkipped(), 1);
  EXPECT_TRUE(Logged("partner PC3 skipped: file \\\\SERVER\\ToviServer\\PC1\\PC3\\000002.txt "
                     "not written: "));

  told.clear();
  {
    clsProtocolProc::SendBatch batch(g_.goProtProc);
    write("d");
    // After 1 to 3 from the first batch, d is number 4. A listing that did not publish it first
    // would return 3, and that number could be given out twice.
    EXPECT_EQ(protocol().GetHighestSeqNr("\\\\SERVER\\ToviServer\\PC1\\PC2", true), 4)
        << "a listing finds the waiting ones";
    write("e");
    // This message may not wait. e is therefore published first as 5, so that a reader never sees
    // 6 before 5.
    EXPECT_EQ(protocol().CreateMsg("ITMDEL", "f", *pc2_),
              "\\\\SERVER\\ToviServer\\PC1\\PC2\\000006.txt");
    EXPECT_THAT(names(ToPc2()), Contains("000005.txt")) << "published before the one after it";
    EXPECT_THAT(told, ElementsAre("d+", "e+"));
  }
  // Without a batch a writer's marks follow at once.
  told.clear();
  write("g");
  EXPECT_THAT(told, ElementsAre("g+"));
  EXPECT_THAT(names(ToPc2()), Contains("000007.txt"));
}

TEST_F(ProtocolTest, AnExistingFileIsNeverReplaced) {
  protocol().CreateMsg("ITMDEL", "1", *pc2_);                // 000001, the counter runs on
  os::testing::WriteFile(ToPc2() / "000002.txt", "theirs");  // put there behind the counter
  // The counter stands at 2, but that name is taken. CreateMsg logs it and goes on to 3, leaving
  // the other file's content alone.
  EXPECT_EQ(protocol().CreateMsg("ITMDEL", "3", *pc2_),
            "\\\\SERVER\\ToviServer\\PC1\\PC2\\000003.txt");
  EXPECT_EQ(os::testing::ReadFile(ToPc2() / "000002.txt"), "theirs");
  EXPECT_TRUE(
      Logged("clsProtocolProc.CreateMsg: file \\\\SERVER\\ToviServer\\PC1\\PC2\\000002.txt "
             "already exists"));
}

// Two ways to run out of six digits: the partner's counter passes 999999 although the folder has
// been emptied, or the folder itself holds 999999.
TEST_F(ProtocolTest, NoMessageNumberHasSevenDigits) {
  // A counter past six digits starts again from the folder.
  os::testing::WriteFile(ToPc2() / "999998.txt");
  EXPECT_THAT(protocol().CreateMsg("ITMDEL", "a", *pc2_), HasSubstr("999999.txt"));
  fs::remove(ToPc2() / "999998.txt");
  fs::remove(ToPc2() / "999999.txt");  // the partner read both
  // The counter would now give 1000000. The folder is counted again instead, and since it is empty
  // the numbering starts at 1.
  EXPECT_THAT(protocol().CreateMsg("ITMDEL", "b", *pc2_), HasSubstr("000001.txt"));

  // A folder whose next number is past six digits takes nothing.
  fs::remove(ToPc2() / "000001.txt");
  os::testing::WriteFile(ToPc2() / "999999.txt", "last");
  pc2_->ResetSeqNrs();
  // Counting the folder again gives 999999 plus one, so a fresh start does not help here. The call
  // ends with error 6 and an empty path, and the count below shows that no extra file was made.
  EXPECT_EQ(protocol().CreateMsg("ITMDEL", "c", *pc2_), "");
  EXPECT_EQ(os::testing::ReadFile(ToPc2() / "999999.txt"), "last");
  EXPECT_EQ(std::distance(fs::directory_iterator(ToPc2()), fs::directory_iterator()), 1);
  EXPECT_TRUE(Logged("error# 6 in proc: clsProtocolProc.CreateMsg."));
}

TEST_F(ProtocolTest, AnUnreachableServerQueuesTheMessageLocally) {
  lan_.table().FindHost("SERVER")->Online(false);
  // The write to the server fails with 52, local mode is switched on, and the same call then
  // writes to the partner's local folder, so the caller gets a usable path from one call.
  EXPECT_EQ(protocol().CreateMsg("ITMDEL", "a", *pc2_), "C:\\Local\\L001\\000001.txt");
  EXPECT_TRUE(g_.gbLocalModeLAN);
  EXPECT_EQ(os::testing::ReadFile(C() / "Local/L001/000001.txt"), "ITMDEL#$a\r\n");
  EXPECT_TRUE(
      Logged("clsProtocolProc.CreateMsg: error# (not shown): 52 while trying to create file "
             "in folder \\\\SERVER\\ToviServer\\PC1\\PC2. Server was not available; "
             "Switching to LOCALMODE LAN."));

  // A second failure, in the local folder, is reported and writes nothing.
  fs::remove_all(C() / "Local");
  // Local mode is already on and its folder is gone, so there is nowhere else to go. The counter
  // runs on, which is why the log names 000002 although the folder cannot be counted.
  EXPECT_EQ(protocol().CreateMsg("ITMDEL", "b", *pc2_), "");
  EXPECT_TRUE(
      Logged("error# 76 in proc: clsProtocolProc.CreateMsg. partner PC2 skipped: file "
             "C:\\Local\\L001\\000002.txt not written: Path not found"));
}

TEST_F(ProtocolTest, OutsideTheLanModesAReadErrorSwitchesNothing) {
  // In mode 1 the partner's message goes to its FTP queue. Error 76 there is reported as a skipped
  // partner; in a LAN mode a lost folder would have switched to local mode.
  g_.geConnectMode = 1;
  pc2_->ConnectMode(1);
  pc2_->SavePathFTPlocal("C:\\NoSuchFolder\\Out");
  EXPECT_EQ(protocol().CreateMsg("ITMDEL", "a", *pc2_), "");
  EXPECT_FALSE(g_.gbLocalModeLAN);
  EXPECT_TRUE(
      Logged("error# 76 in proc: clsProtocolProc.CreateMsg. partner PC2 skipped: file "
             "C:\\NoSuchFolder\\Out\\000001.txt not written: Path not found"));
}

TEST_F(ProtocolTest, EveryPartnerOrEverySyncedPartnerGetsTheMessageOnce) {
  // Without a folder nobody is filtered out. Each partner's folder has its own numbering, so both
  // get 000001.
  protocol().CreateMsgForAllSynced("SYNBEG", "x", nullptr);
  EXPECT_EQ(os::testing::ReadFile(ToPc2() / "000001.txt"), "SYNBEG#$x\r\n");
  EXPECT_EQ(os::testing::ReadFile(Server() / "PC1/PC3/000001.txt"), "SYNBEG#$x\r\n");
  EXPECT_TRUE(Logged("clsProtProc.LogMsg: msg: SYNBEG x for computers: PC2; PC3; "));

  // With a folder: only the partners it is synced with; ITMMOV is not logged.
  services_->handlers->synced_with = {"PC3"};
  ol::mapi::Folder folder;
  protocol().CreateMsgForAllSynced("ITMMOV", "y", &folder);
  EXPECT_FALSE(fs::exists(ToPc2() / "000002.txt"));
  EXPECT_EQ(os::testing::ReadFile(Server() / "PC1/PC3/000002.txt"), "ITMMOV#$y\r\n");
  EXPECT_FALSE(Logged("msg: ITMMOV"));
}

TEST_F(ProtocolTest, AfterTheSwitchTheRestGetTheMessageLocally) {
  // PC2's folder is on another server that stays up; PC3's server is away.
  lan_.AddHost("OTHER").Share("Data", tmp_.path() / "other");
  fs::create_directories(tmp_.path() / "other/PC2");
  // PC2 comes first in gaComputers and its server answers, so it is served before PC3's failure
  // switches the mode. Starting the whole round again after the switch would send PC2 the message
  // twice.
  pc2_->SavePathLAN("\\\\OTHER\\Data\\PC2");
  lan_.table().FindHost("SERVER")->Online(false);

  protocol().CreateMsgForAllSynced("FLDREN", "r", nullptr);

  EXPECT_TRUE(g_.gbLocalModeLAN);
  EXPECT_EQ(os::testing::ReadFile(tmp_.path() / "other/PC2/000001.txt"), "FLDREN#$r\r\n");
  EXPECT_FALSE(fs::exists(C() / "Local/L001/000001.txt"));  // PC2 is not served twice
  // L002 is PC3's id, so this is its local queue.
  EXPECT_EQ(os::testing::ReadFile(C() / "Local/L002/000001.txt"), "FLDREN#$r\r\n");
  EXPECT_TRUE(
      Logged("clsProtocolProc.CreateMsg: error# (not shown): 52 while trying to "
             "create file in folder \\\\SERVER\\ToviServer\\PC1\\PC3. Server was not "
             "available; Switching to LOCALMODE LAN."));
  EXPECT_TRUE(Logged("clsProtProc.LogMsg: msg: FLDREN r for computers: PC2; PC3; "));
}

// A partner whose folder refuses the file is skipped, once in the log; the
// partners after it still get theirs.
TEST_F(ProtocolTest, APartnerThatRefusesCostsTheOthersNothing) {
  // A read-only share is reachable and refuses the write with error 70. That is no lost server, so
  // local mode stays off, and the closing log line names only the partner that was served.
  lan_.AddHost("OTHER").Share("Data", tmp_.path() / "other").ReadOnly("Data");
  fs::create_directories(tmp_.path() / "other/PC2");
  pc2_->SavePathLAN("\\\\OTHER\\Data\\PC2");
  protocol().CreateMsgForAllSynced("FLDREN", "r", nullptr);
  EXPECT_FALSE(g_.gbLocalModeLAN);
  EXPECT_EQ(os::testing::ReadFile(Server() / "PC1/PC3/000001.txt"), "FLDREN#$r\r\n");
  EXPECT_TRUE(Logged("error# 70 in proc: clsProtocolProc.CreateMsg. partner PC2 skipped: file "
                     "\\\\OTHER\\Data\\PC2\\000001.txt not written: Permission denied"));
  EXPECT_TRUE(Logged("clsProtProc.LogMsg: msg: FLDREN r for computers: PC3; "));
}

// ---------------------------------------------------------------------------
// Dispatch

TEST_F(ProtocolTest, EachTypeGoesToItsHandler) {
  const std::string f = "C:\\In\\000001.txt";
  // Each row gives a type and the exact call it must lead to. The default data contain a
  // separator, which shows that they are passed on unsplit. SYNFLB brings data of its own, with
  // ASM in the place of the item count, because an import of that kind starts without waiting for
  // a marker.
  const struct {
    const char* type;
    std::string call;  // "" for none
    const char* data = "d#%e";
  } routes[] = {
      {"SYNBEG", "pmsgSyncBegin(PC2)"},
      {"SYNEND", "pmsgSyncEnd()"},
      {"SYNFLB", "pmsgSyncFldBegin(F#*AB0001#%rw#%-#%ASM|PC2)", "F#*AB0001#%rw#%-#%ASM"},
      {"SYNFLE", "pmsgSyncFldEnd(d#%e|PC2)"},
      {"SYNFNO", "pmsgSyncFldNoMore(d#%e|PC2)"},
      {"SYNCMP", "pmsgSyncFldWithComps(d#%e|PC2)"},
      {"SMREND", "pmsgSynMergeEnd(d#%e|PC2)"},
      {"ASKCMP", "pmsgASKCMP(d#%e|PC2)"},
      {"ITMMOV", "pmsgMoveItem(d#%e|PC2)"},
      {"ITMDEL", "pmsgDeleteItem(d#%e|PC2)"},
      {"FLDMOV", "pmsgMoveFolder(FLDMOV|d#%e|PC2)"},
      {"FLDNEW", "pmsgCreateNewFolder(d#%e|PC2)"},
      {"FLDDEL", "pmsgDeleteFolder(d#%e|PC2)"},
      {"FLDREN", "pmsgRenameFolder(d#%e|PC2)"},
      {"DELBLK", "pmsgDeleteBulk(d#%e|PC2)"},
      {"FLDURO", "pmsgUnsetRO(d#%e|PC2)"},
      {"CNTUPD", "pmsgImportContact(CNTUPD|" + f + "|PC2)"},
      {"CNTNEW", "pmsgImportContact(CNTNEW|" + f + "|PC2)"},
      {"SYNWCN", "pmsgImportContact(SYNWCN|" + f + "|PC2)"},
      {"CMPCNT", "pmsgImportContact(CMPCNT|" + f + "|PC2)"},
      {"CPNWCN", "pmsgImportContact(CPNWCN|" + f + "|PC2)"},
      {"CNTSSH", "pmsgStopContactSharing(d#%e|PC2)"},
      {"SYNCNT", "pmsgImportContact(SYNCNT|" + f + "|PC2)"},
      {"CNTASK", "pmsgCNTASK(PC2|d#%e)"},
      {"CNTDEL", "pmsgDeleteItem(d#%e|PC2)"},
      {"DLINEW", "pmsgImportDL(d#%e|" + f + "|PC2)"},
      {"DLIUPD", "pmsgImportDL(d#%e|" + f + "|PC2)"},
      {"SYNWDL", "pmsgImportDL(d#%e|" + f + "|PC2)"},
      {"SYNDLI", "pmsgImportDL(d#%e|" + f + "|PC2)"},
      {"DLIASK", "pmsgDLIASK(PC2|d#%e)"},
      {"APPSSH", "pmsgStopSharing(d#%e|PC2)"},
      {"APPDEL", "pmsgDeleteItem(d#%e|PC2)"},
      {"APPNEW", "pmsgImportMsgFile(APPNEW|d#%e|" + f + "|PC2|False)"},
      {"APPUPD", "pmsgImportMsgFile(APPUPD|d#%e|" + f + "|PC2|False)"},
      {"SYNWAP", "pmsgImportMsgFile(SYNWAP|d#%e|" + f + "|PC2|False)"},
      {"CPNWAP", "pmsgImportMsgFile(CPNWAP|d#%e|" + f + "|PC2|False)"},
      {"CMPAPN", "pmsgImportMsgFile(CMPAPN|d#%e|" + f + "|PC2|False)"},
      {"CPUPAP", "pmsgImportMsgFile(CPUPAP|d#%e|" + f + "|PC2|False)"},
      {"APPASK", "pmsgAPPASK(PC2|d#%e)"},
      {"SYNAPP", "pmsgImportMsgFile(SYNAPP|d#%e|" + f + "|PC2|False)"},
      {"CMPAPP", "pmsgCompareApp(" + f + "|d#%e|PC2)"},
      {"NTENEW", "pmsgImportNote(NTENEW|" + f + "|PC2)"},
      {"NTEUPD", "pmsgImportNote(NTEUPD|" + f + "|PC2)"},
      {"SYNWNT", "pmsgImportNote(SYNWNT|" + f + "|PC2)"},
      {"SYNNTE", "pmsgImportNote(SYNNTE|" + f + "|PC2)"},
      {"CMPNTE", "pmsgCompareNote(" + f + "|PC2)"},
      {"CMPNTN", "pmsgCompareNote(" + f + "|PC2)"},
      {"CPNWNT", "pmsgImportNote(CPNWNT|" + f + "|PC2)"},
      {"JOUNEW", "pmsgImportJournal(JOUNEW|d#%e|" + f + "|PC2)"},
      {"JOUUPD", "pmsgImportJournal(JOUUPD|d#%e|" + f + "|PC2)"},
      {"SYNWJO", "pmsgImportJournal(SYNWJO|d#%e|" + f + "|PC2)"},
      {"SYNJOU", "pmsgImportJournal(SYNJOU|d#%e|" + f + "|PC2)"},
      {"MAINEW", "pmsgImportMsgFile(MAINEW|d#%e|" + f + "|PC2)"},
      {"MAIUPD", "pmsgImportMsgFile(MAIUPD|d#%e|" + f + "|PC2)"},
      {"MAIREQ", "pmsgImportMsgFile(MAIREQ|d#%e|" + f + "|PC2)"},
      {"MAIDCP", "pmsgImportMsgFile(MAIDCP|d#%e|" + f + "|PC2)"},
      {"SYNWMA", "pmsgImportMsgFile(SYNWMA|d#%e|" + f + "|PC2)"},
      {"CPNWMA", "pmsgImportMsgFile(CPNWMA|d#%e|" + f + "|PC2)"},
      {"MAIASK", "pmsgAskMail(d#%e|PC2)"},
      {"SYNMAI", "pmsgImportMsgFile(SYNMAI|d#%e|" + f + "|PC2)"},
      {"CMPMAI", "pmsgCompareMsgs(d#%e|" + f + "|PC2)"},
      {"MAIRAL", "pmsgSetAllItemsRead(d#%e|PC2)"},
      {"FTPSSY", "pmsgFTPStartSyncing(PC2|d#%e)"},
      {"FTPESY", "pmsgFTPEndSyncing(PC2|d#%e)"},
      {"MSTCAT", "pmsgUpdMasterCats(d#%e)"},
  };
  // Catches a row lost or added by accident, since a type without a row would simply go untested.
  ASSERT_EQ(std::size(routes), 65u);  // and REFCOM, below; the compare run's four apart
  for (const auto& r : routes) {
    SCOPED_TRACE(r.type);
    ClearCalls();
    // The extra line must not turn up in a call: a handler that takes the data gets the rest of
    // the first line only, and one that needs more gets the file's path.
    protocol().ProcessMessage(Received(std::string(r.type) + "#$" + r.data + "\r\nmore"), *pc2_);
    EXPECT_THAT(Calls(), ElementsAre(r.call));
    // A handled message is deleted, which also clears the name for the next row.
    EXPECT_FALSE(Exists("000001.txt"));
  }

  // The partner collection rebuilds the partners (in mode 9 only emptying
  // the collection) and the message goes.
  g_.geConnectMode = 9;
  g_.goComputers = std::make_shared<clsComputers>(g_);
  protocol().ProcessMessage(Received("REFCOM#$Computer PC3 is DELETED by PC2"), *pc2_);
  EXPECT_FALSE(Exists("000001.txt"));
  EXPECT_TRUE(
      Logged("clsComputers.pmsgRefreshComputers: REFCOM msg received: Computer PC3 is "
             "DELETED by PC2"));
}

// CMPBEG, CMPFLB, CMPFLE and CMPEND reach the compare run.
TEST_F(ProtocolTest, CompareMessagesReachTheCompareRun) {
  const auto run = std::make_shared<clsCompareRun>(g_);
  run->Computer(pc2_);
  pc2_->RemotePathLAN("\\\\SERVER\\ToviServer\\PC2\\PC1");
  fs::create_directories(Server() / "PC2/PC1/Compare");
  g_.goCompareRun = run;
  // The three values are set to what CMPBEG must not leave behind, so the checks after it prove a
  // reset: 0 becomes 9, true becomes false and 1 becomes 0.
  g_.compareAnswers.appOnlyHere = 0;
  g_.compareErrorReported = true;
  g_.compareDeletedFolder = 1;
  protocol().ProcessMessage(Received("CMPBEG#$"), *pc2_);
  EXPECT_EQ(g_.compareAnswers.appOnlyHere, 9);
  EXPECT_FALSE(g_.compareErrorReported);
  EXPECT_EQ(g_.compareDeletedFolder, 0);
  EXPECT_FALSE(Exists("000001.txt"));

  // A folder begin whose marker has not come stops the run and waits.
  try {
    // The folder's marker is absent, so the compare run raises 876. ProcessMessage passes it on
    // and keeps the file for a later reading.
    protocol().ProcessMessage(Received("CMPFLB#$Personal Folders0#$Calendar1#*L001_F000003#%2"),
                              *pc2_);
    ADD_FAILURE() << "no 876";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 876);
  }
  EXPECT_TRUE(Exists("000001.txt"));
  fs::remove(C() / "In/000001.txt");

  // A folder end without its folder only says so.
  protocol().ProcessMessage(Received("CMPFLE#$Personal Folders0#$Calendar1#*L001_F000003"), *pc2_);
  EXPECT_TRUE(
      Logged("clsCompareRun.pmsgCompareFldEnd: folder Personal Folders0#$Calendar1#*"
             "L001_F000003 not found"));

  // CMPEND has to let go of the progress window, so one is put in place for it to release.
  auto window = std::make_shared<FakeProgress>();
  g_.gfrmProgressComp = window;
  protocol().ProcessMessage(Received("CMPEND#$"), *pc2_);
  EXPECT_EQ(g_.gfrmProgressComp, nullptr);
  EXPECT_FALSE(Exists("000001.txt"));
  g_.goCompareRun.reset();
}

TEST_F(ProtocolTest, SwitchedOffUnknownAndMalformedTypesGoUnread) {
  g_.gbMonCnts = g_.gbMonMail = false;
  g_.gbMonCal = false;  // tasks still on: the appointment processor still runs
  g_.outlookYear = 2003;
  g_.compareDeletedFolder = 1;
  g_.gbSkipFldSyncData = true;
  // The contents fall into three groups: known types whose monitoring or sync data are switched
  // off, an unknown type, and broken headers. The broken ones are lower case, a missing "#$", a
  // digit in the type, an empty first line and a line too short to hold a type.
  for (const char* content :
       {"CNTNEW#$x", "DLIUPD#$x", "MAIASK#$x", "MSTCAT#$x", "CMPAPP#$x", "SYNAPP#$x", "SYNFLE#$x",
        "CPNWCN#$x", "DLIASK#$x", "XYZABC#$x", "CMPCNT#$x", "itmdel#$x", "ITMDEL x", "ITMDE1#$x",
        "\r\nITMDEL#$x", "AB"}) {
    SCOPED_TRACE(content);
    protocol().ProcessMessage(Received(content), *pc2_);
    EXPECT_FALSE(Exists("000001.txt"));
  }
  // None of these reaches a handler, yet each file was deleted, so an unusable message cannot
  // block those behind it.
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_TRUE(
      Logged("clsProtocolProc.ProcessMessage: invalid message header in file "
             "C:\\In\\000001.txt"));

  protocol().ProcessMessage(Received("APPNEW#$a"), *pc2_);
  EXPECT_THAT(Calls(), ElementsAre(HasSubstr("pmsgImportMsgFile(APPNEW")));
  EXPECT_EQ(g_.giCmpItemCount, 2);  // CMPAPP and CMPCNT were counted
}

TEST_F(ProtocolTest, AHandlerMayKeepItsMessage) {
  os::testing::WriteFile(C() / "In/000001.msg");
  // A handler can clear the flag it is given to keep its message. Some handlers are called without
  // one, hence the test for null. The companion stays together with the header.
  services_->handlers->on_handler = [](SrvGlobals&, const std::string&, bool* del) {
    if (del) *del = false;
  };
  protocol().ProcessMessage(Received("ITMMOV#$a"), *pc2_);
  EXPECT_TRUE(Exists("000001.txt"));
  EXPECT_TRUE(Exists("000001.msg"));
}

TEST_F(ProtocolTest, FilesAHandlerLeftOpenAreClosed) {
  // 0 stands for a handler that returns normally and 900 for one that raises, so closing is
  // checked on both ways out.
  for (int32_t error : {0, 900}) {
    SCOPED_TRACE(error);
    services_->handlers->on_handler = [error](SrvGlobals& g, const std::string&, bool*) {
      os::FileNumbers& numbers = g.fileNumbers();
      numbers.Open(numbers.FreeFile(), "C:\\In\\left.txt", os::TextFile::Mode::Output);
      // FreeFile gives 1 because nothing else is open at that moment. The handler returns without
      // closing it, and the text is only sure to be on disk once ProcessMessage has closed the
      // file.
      numbers.Print(1, "written");
      if (error) Raise(error, "x");
    };
    protocol().ProcessMessage(Received("ITMDEL#$a"), *pc2_);
    EXPECT_EQ(g_.fileNumbers().OpenCount(), 0u);
    EXPECT_EQ(os::testing::ReadFile(C() / "In/left.txt"), "written\r\n");
    EXPECT_FALSE(Exists("000001.txt"));
  }
}

TEST_F(ProtocolTest, AfterABulkDeleteRefusalTheAnnouncedDeletesAreDropped) {
  services_->handlers->on_handler = [](SrvGlobals& g, const std::string& call, bool*) {
    // Setting the count to 3 imitates a refused bulk delete with three announced deletes still to
    // come.
    if (call.starts_with("pmsgDeleteBulk")) g.giCntDelToSkip = 3;
  };
  protocol().ProcessMessage(Received("DELBLK#$5"), *pc2_);
  // Messages 1 to 3 each use up one of the three and are deleted without a call, so 4 is the first
  // to reach the handler and the count is back at 0.
  for (int i = 1; i <= 4; ++i)
    protocol().ProcessMessage(Received("CNTDEL#$" + std::to_string(i)), *pc2_);
  EXPECT_THAT(Calls(), ElementsAre("pmsgDeleteBulk(5|PC2)", "pmsgDeleteItem(4|PC2)"));
  EXPECT_EQ(g_.giCntDelToSkip, 0);
  EXPECT_FALSE(Exists("000001.txt"));
}

TEST_F(ProtocolTest, CompanionFilesGoWithTheirMessage) {
  for (const char* ext : {"rtf", "msg", "zip"})
    os::testing::WriteFile(C() / "In" / ("000012." + std::string(ext)));
  os::testing::WriteFile(C() / "In/000013.rtf");
  // The type is unknown and no handler runs, but the clean-up still goes by the message's number:
  // 12 loses its .rtf and .msg, while 13 belongs to another message.
  protocol().ProcessMessage(Received("XYZABC#$x", "000012.txt"), *pc2_);
  EXPECT_FALSE(Exists("000012.txt"));
  EXPECT_FALSE(Exists("000012.rtf"));
  EXPECT_FALSE(Exists("000012.msg"));
  EXPECT_TRUE(Exists("000012.zip"));  // the FTP transfer's, not the message's
  EXPECT_TRUE(Exists("000013.rtf"));
}

TEST_F(ProtocolTest, TheOutcomeOfAFailureDecidesTheFiles) {
  // A failure has three possible outcomes. The file stays and the call returns quietly, as for 52
  // or 889; the file stays and the error is raised so that the caller stops, as for 876; or the
  // file is deleted because trying again would not help, as for 5.
  const struct {
    int32_t error;
    bool kept;
    bool raised;
    const char* logged;  // "" for nothing asserted
  } cases[] = {
      {52, true, false, ""},
      {53, true, false, ""},
      {76, true, false, ""},
      {875, true, true, ""},
      {876, true, true, ""},
      {889, true, false, ""},
      {890, true, false, "custom err 890: files not deleted: C:\\In\\000001.txt"},
      {891, true, true,
       "files not deleted, the partner's later messages wait behind it: C:\\In\\000001.txt"},
      {900, false, false, ""},
      {910, false, false, ""},
      {920, false, false, ""},
      {5, false, false, "error# 5 in proc: clsProtocolProc.ProcessMessage."},
      {75, false, false, "error# 75 in proc: clsProtocolProc.ProcessMessage."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // The outcome for the files must be the same in a LAN mode and outside it; only the switch to
    // local mode may differ.
    for (int32_t mode : {0, 1}) {
      g_.geConnectMode = mode;
      g_.gbLocalModeLAN = false;
      services_->handlers->on_handler = [&](SrvGlobals&, const std::string&, bool*) {
        Raise(c.error, "x");
      };
      const std::string path = Received("ITMDEL#$a");
      int32_t raised = 0;
      try {
        protocol().ProcessMessage(path, *pc2_);
      } catch (const Error& e) {
        raised = e.Number();
      }
      EXPECT_EQ(raised, c.raised ? c.error : 0);
      EXPECT_EQ(Exists("000001.txt"), c.kept);
      // Local mode only for the unreachable ones, and only in the LAN modes;
      // the error handler takes 75 for one as well.
      EXPECT_EQ(g_.gbLocalModeLAN, mode == 0 && (c.error == 52 || c.error == 76 || c.error == 75));
      if (*c.logged) {
        EXPECT_TRUE(Logged(c.logged));
      }
      // Some cases keep their file, so it is removed by hand before the next round.
      fs::remove(C() / "In/000001.txt");
    }
  }
}

// A message that waits, read again and again while its fault lasts, is
// told once; once it goes through it is forgotten.
TEST_F(ProtocolTest, AMessageThatWaitsIsToldOnce) {
  int calls = 0;
  services_->handlers->on_handler = [&](SrvGlobals&, const std::string&, bool*) {
    ++calls;
    // The first three readings fail with 890, which keeps the file without raising, and the fourth
    // goes through.
    if (calls <= 3) Raise(890, "x", "the store is busy");
  };
  // Counts the lines, since Logged() cannot tell one from three.
  const auto told = [&] {
    int n = 0;
    for (const std::string& line : Log())
      if (line.find("custom err 890: files not deleted: C:\\In\\000001.txt") != std::string::npos)
        ++n;
    return n;
  };
  const std::string path = Received("ITMDEL#$a");
  for (int reading = 0; reading < 3; ++reading) protocol().ProcessMessage(path, *pc2_);
  EXPECT_EQ(calls, 3) << "each reading tries it again";
  EXPECT_EQ(told(), 1);
  EXPECT_TRUE(Exists("000001.txt"));
  protocol().ProcessMessage(path, *pc2_);
  EXPECT_FALSE(Exists("000001.txt"));

  // The handler fails again for a new file of the old name. That it is told a second time shows
  // that the earlier success cleared what was remembered under this name.
  calls = 0;
  protocol().ProcessMessage(Received("ITMDEL#$a"), *pc2_);
  EXPECT_EQ(told(), 2) << "a new message of the same name is a new failure";
}

// Applied, but its files cannot be deleted: they stay, the partner's
// reading stops there, and later readings only delete them, never apply the
// message a second time.
TEST_F(ProtocolTest, AnAppliedMessageWhoseFilesStayIsNotAppliedAgain) {
  int applied = 0;
  services_->handlers->on_handler = [&](SrvGlobals&, const std::string&, bool*) { ++applied; };
  const std::string path = Received("ITMDEL#$a");
  os::testing::WriteFile(C() / "In/000001.msg");
  // Without write permission the deletion is refused with error 75, although the handler itself
  // succeeds.
  fs::permissions(C() / "In/000001.txt",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // Returns the number of the error raised, or 0 when the call came back normally.
  const auto raised = [&] {
    try {
      protocol().ProcessMessage(path, *pc2_);
    } catch (const Error& e) {
      return e.Number();
    }
    return 0;
  };
  for (int reading = 0; reading < 3; ++reading) {
    SCOPED_TRACE(reading);
    // Raising in each reading is what holds back the partner's later messages while this one still
    // lies in front of them.
    EXPECT_EQ(raised(), clsProtocolProc::kKeptUnapplied);
  }
  EXPECT_EQ(applied, 1);
  EXPECT_TRUE(Exists("000001.txt"));
  // The companion is kept along with the header; deleting it alone would leave half a message
  // behind.
  EXPECT_TRUE(Exists("000001.msg"));
  int told = 0;
  for (const std::string& line : Log())
    if (line.find("the applied message could not be deleted: error# 75") != std::string::npos)
      ++told;
  EXPECT_EQ(told, 1);

  fs::permissions(C() / "In/000001.txt", fs::perms::owner_write, fs::perm_options::add);
  // With the permission restored, this reading only deletes the files. The handler's count stays
  // at 1.
  EXPECT_EQ(raised(), 0);
  EXPECT_EQ(applied, 1);
  EXPECT_FALSE(Exists("000001.txt"));
  EXPECT_FALSE(Exists("000001.msg"));
  protocol().ProcessMessage(Received("ITMDEL#$b"), *pc2_);
  EXPECT_EQ(applied, 2) << "the next message of that name is applied";
}

TEST_F(ProtocolTest, FilesThatCannotBeReadStayAndAnEmptyOneGoes) {
  // An empty file has no header to read and never will have, so it is logged with error 62 and
  // deleted instead of waiting.
  protocol().ProcessMessage(Received(""), *pc2_);
  EXPECT_FALSE(Exists("000001.txt"));
  EXPECT_TRUE(Logged("clsProtocolProc.ProcessMessage: ERR 62: FILE C:\\In\\000001.txt IS EMPTY!"));

  fs::create_directories(C() / "In/000002.txt");  // opening it fails with 75
  protocol().ProcessMessage("C:\\In\\000002.txt", *pc2_);
  EXPECT_TRUE(Exists("000002.txt"));
  EXPECT_TRUE(Logged("clsProtocolProc.ProcessMessage: error# 75"));

  // With every file number taken nothing can be read, so nothing goes.
  os::testing::WriteFile(C() / "In/held.txt");
  // Takes every file number there is. The message cannot even be opened then, and as nothing is
  // known about its content it has to stay.
  for (int32_t n = 1; n <= 255; ++n)
    g_.fileNumbers().Open(n, "C:\\In\\held.txt", os::TextFile::Mode::Input);
  protocol().ProcessMessage(Received("ITMDEL#$a", "000003.txt"), *pc2_);
  EXPECT_TRUE(Exists("000003.txt"));
  EXPECT_TRUE(Logged("clsProtocolProc.ProcessMessage: error# 67"));
  // Frees the numbers again, so that the next failure comes from the missing folder and not from a
  // shortage of numbers.
  g_.fileNumbers().CloseAll();

  // A folder that went away in LAN mode switches to local mode.
  protocol().ProcessMessage("C:\\Gone\\000001.txt", *pc2_);
  EXPECT_TRUE(g_.gbLocalModeLAN);
  // The only call recorded in the whole test is the change to local mode: none of the unreadable
  // messages reached a handler.
  EXPECT_THAT(Calls(), ElementsAre("SetLocalModeChangesLAN(True)"));
}

TEST_F(ProtocolTest, AnExcludedTopLevelFolderIsToldAndItsMessageDeleted) {
  forms::testing::ScriptedUi user(pc_);
  // Scripted beforehand, because the dialog is answered while ProcessMessage is still running.
  user.On("frmMessage").Click("cmdOk");
  services_->handlers->on_handler = [](SrvGlobals&, const std::string&, bool*) {
    // The error text carries the folder's path. The dialog names only its first part, without the
    // closing digit: "Archive1#$Inbox0#*PC20001" is shown as "Archive".
    Raise(887, "x", "Archive1#$Inbox0#*PC20001");
  };
  protocol().ProcessMessage(Received("ITMDEL#$a"), *pc2_);
  EXPECT_FALSE(Exists("000001.txt"));
  const auto shown = user.ShownNamed("frmMessage");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_THAT(shown[0].Text("lblMessage"), HasSubstr("top level folder 'Archive'"));
  EXPECT_THAT(shown[0].Text("lblMessage"), HasSubstr("INCLUDE 'Archive' again"));
}

TEST_F(ProtocolTest, AMissingTopLevelFolderIsAskedOncePerReading) {
  forms::testing::ScriptedUi user(pc_);
  services_->handlers->on_handler = [](SrvGlobals&, const std::string&, bool*) {
    Raise(888, "x", "Archive1#$Inbox0#*PC20001");
  };
  // In a reading run: SKIP holds for every such message of the run.
  g_.goRemDataProc = std::make_shared<clsRemDataProcessor>(g_);
  // One answer is scripted for two messages. The second must therefore be settled by the
  // remembered SKIP, without a dialog.
  user.On("frmMessage").Click("cmdOk");
  protocol().ProcessMessage(Received("ITMDEL#$a", "000001.txt"), *pc2_);
  protocol().ProcessMessage(Received("ITMDEL#$b", "000002.txt"), *pc2_);
  EXPECT_TRUE(Exists("000001.txt"));
  EXPECT_TRUE(Exists("000002.txt"));
  ASSERT_EQ(user.ShownNamed("frmMessage").size(), 1u);
  EXPECT_THAT(user.ShownNamed("frmMessage")[0].Text("lblMessage"),
              HasSubstr("If you don't have the top level folder 'Archive'"));
  EXPECT_TRUE(
      Logged("goProtProc.DispTopLvlFldNotFndMsg: Top-level folder Archive is NOT used before "
             "on this computer"));
  EXPECT_TRUE(
      Logged("goProtProc.DispTopLvlFldNotFndMsg: Top-level foldername Archive not found on PC1"));

  // A new reading asks again; DELETE removes the files. A folder seen here
  // before explains that it may be closed.
  g_.registry->SetStringValue(os::HKEY_CURRENT_USER, g_.settingsKey, "TopLevelFlds",
                              ";PERSONAL;ARCHIVE;");
  // The remembered answer belongs to this object, so a new one makes the dialog appear again.
  g_.goRemDataProc = std::make_shared<clsRemDataProcessor>(g_);
  user.On("frmMessage").Click("optTwo").Click("cmdOk");
  protocol().ProcessMessage("C:\\In\\000001.txt", *pc2_);
  protocol().ProcessMessage("C:\\In\\000002.txt", *pc2_);
  EXPECT_FALSE(Exists("000001.txt"));
  EXPECT_FALSE(Exists("000002.txt"));
  // ShownNamed counts from the start of the test: one dialog from the first reading and one from
  // this.
  ASSERT_EQ(user.ShownNamed("frmMessage").size(), 2u);
  EXPECT_THAT(user.ShownNamed("frmMessage")[1].Text("lblMessage"),
              HasSubstr("If this top level folder is closed then choose 'SKIP'"));

  // Outside a reading run the answer holds for its own message.
  g_.goRemDataProc.reset();
  // Two answers, because without a reading run each message asks for itself: the first is kept
  // with SKIP and the second removed with DELETE.
  user.On("frmMessage").Click("cmdOk");
  user.On("frmMessage").Click("optTwo").Click("cmdOk");
  protocol().ProcessMessage(Received("ITMDEL#$a", "000001.txt"), *pc2_);
  protocol().ProcessMessage(Received("ITMDEL#$b", "000002.txt"), *pc2_);
  EXPECT_TRUE(Exists("000001.txt"));
  EXPECT_FALSE(Exists("000002.txt"));
}

TEST_F(ProtocolTest, ProgressCountersStopAtTheirLargestValue) {
  auto window = std::make_shared<FakeProgress>();
  g_.gfrmProgressSync = window;
  g_.gfrmProgressComp = window;
  // One below the limit: the first SYNCNT brings it to 32767 and the second leaves it there. The
  // bar is still updated both times, while the compare counter runs separately and reaches 1.
  g_.giSyncItemCount = 32766;
  protocol().ProcessMessage(Received("SYNCNT#$a"), *pc2_);
  protocol().ProcessMessage(Received("SYNCNT#$b"), *pc2_);
  protocol().ProcessMessage(Received("CMPCNT#$c"), *pc2_);
  EXPECT_EQ(g_.giSyncItemCount, 32767);
  EXPECT_EQ(g_.giCmpItemCount, 1);
  EXPECT_THAT(window->positions, ElementsAre(32767, 32767, 1));
}

// ---------------------------------------------------------------------------
// Holding back a folder's sync data

class SyncFolderStartTest : public ProtocolTest {
 protected:
  // SYNFLB data for folder PC20001 begun hours ago on the sender's clock.
  std::string Synflb(double hours_ago, const std::string& count = "12") {
    // Counts back from the simulated clock, so 2 hours means 7200 seconds ago. The count may be a
    // number of items or the word ASM, and the start time near the end of the data is what the
    // waiting time is measured from.
    const Date start = pc_.clock().Now().AddSeconds(static_cast<int64_t>(-hours_ago * 3600));
    return "SYNFLB#$Personal1#$Calendar1#*PC20001#%rw#%-#%" + count + "#$x#%PC3#%" +
           os::date::FormatFixed(start) + "#%-";
  }
};

TEST_F(SyncFolderStartTest, AFolderWaitsForItsMarkerUpToEightHours) {
  int32_t raised = 0;
  try {
    // Two hours is within the limit of eight and there is neither a marker nor an end, so 876 is
    // raised, the file stays and no handler is called.
    protocol().ProcessMessage(Received(Synflb(2)), *pc2_);
  } catch (const Error& e) {
    raised = e.Number();
  }
  EXPECT_EQ(raised, 876);
  EXPECT_TRUE(Exists("000001.txt"));
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_TRUE(
      Logged("clsProtocolProc.CanSyncFldStart: still waiting for z_PC20001.txt; SYNFLD BEGIN "
             "started at "));

  // A marker without the frame's end may be an earlier frame's: it still
  // waits. With its end behind it the import starts.
  os::testing::WriteFile(C() / "In/z_PC20001.txt", "all sync msgs ready\r\n");
  EXPECT_THROW(protocol().ProcessMessage("C:\\In\\000001.txt", *pc2_), Error);
  EXPECT_THAT(Calls(), IsEmpty());
  // The end lies in a file with a higher number, behind the waiting begin. Marker and end together
  // show that the frame is complete, so the next reading of 000001 starts the import.
  Received("SYNFLE#$Personal1#$Calendar1#*PC20001#%12", "000002.txt");
  protocol().ProcessMessage("C:\\In\\000001.txt", *pc2_);
  EXPECT_THAT(Calls(), ElementsAre(HasSubstr("pmsgSyncFldBegin(Personal1#$Calendar1#*PC20001")));
  EXPECT_FALSE(Exists("000001.txt"));
  EXPECT_TRUE(
      Logged("clsProtocolProc.CanSyncFldStart: z_PC20001.txt has been received; importing "
             "folder data will start"));
}

TEST_F(SyncFolderStartTest, AfterEightHoursTheFoldersSyncDataAreDropped) {
  // Nine hours is past the limit. The begin message is deleted without a call and the skip flag
  // makes the folder's later messages go the same way, up to and including its end.
  protocol().ProcessMessage(Received(Synflb(9), "000001.txt"), *pc2_);
  EXPECT_TRUE(g_.gbSkipFldSyncData);
  protocol().ProcessMessage(Received("SYNCNT#$c", "000002.txt"), *pc2_);
  protocol().ProcessMessage(Received("SYNFLE#$f", "000003.txt"), *pc2_);
  EXPECT_THAT(Calls(), IsEmpty());
  for (const char* name : {"000001.txt", "000002.txt", "000003.txt"}) EXPECT_FALSE(Exists(name));
  EXPECT_TRUE(
      Logged("clsProtocolProc.CanSyncFldStart: z_PC20001.txt has not been received within 8 "
             "hours from "));

  // A start that cannot be read counts as long past.
  g_.gbSkipFldSyncData = false;
  protocol().ProcessMessage(Received("SYNFLB#$Personal1#*PC20002#%rw#%-#%3#%PC3#%not a date#%-"),
                            *pc2_);
  EXPECT_TRUE(g_.gbSkipFldSyncData);
}

// The files behind a SYNFLB tell first: the same folder's end (the frame is
// whole; a resync's earlier frame deleted the shared marker), or a new run's
// begin (its sender stopped in the middle: given up at once, not after eight
// hours, also when the new run's marker is there). A marker alone starts
// nothing.
TEST_F(SyncFolderStartTest, TheFilesBehindAnUnmarkedFolderTellWhetherToWait) {
  // The files behind the begin are looked at in number order and the first telling one decides. A
  // SYNBEG before the SYNFLE means that this end belongs to the new run, so the old frame is given
  // up although an end for the same folder follows.
  const struct {
    const char* what;
    std::vector<std::string> behind;
    const char* outcome;  // "waits", "imports" or "gives up"
    bool marker = false;  // the folder's marker is there
  } cases[] = {
      {"another folder's end", {"SYNAPP#$a", "SYNFLE#$Personal1#*PC20009#%3"}, "waits"},
      {"its own end", {"SYNAPP#$a", "SYNFLE#$Personal1#$Calendar1#*PC20001#%3"}, "imports"},
      {"a new run", {"SYNAPP#$a", "SYNBEG#$Beginning of sync process"}, "gives up"},
      {"a new run before its end",
       {"SYNBEG#$Beginning of sync process", "SYNFLE#$Personal1#$Calendar1#*PC20001#%3"},
       "gives up"},
      {"a new run's marker", {"SYNAPP#$a", "SYNBEG#$Beginning of sync process"}, "gives up", true},
      {"a marker without its end", {"SYNAPP#$a"}, "waits", true},
      {"its marker and its end",
       {"SYNAPP#$a", "SYNFLE#$Personal1#$Calendar1#*PC20001#%3"},
       "imports",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(C() / "In");
    fs::create_directories(C() / "In");
    ClearCalls();
    // The skip flag and the partner's open folder outlive a message, so both are reset or one case
    // would decide the next.
    g_.gbSkipFldSyncData = false;
    pc2_->SyncDataFolderID("");
    // The files behind get the numbers from 2 on, leaving 000001 for the begin message received
    // below.
    for (size_t i = 0; i < c.behind.size(); ++i)
      Received(c.behind[i], "00000" + std::to_string(i + 2) + ".txt");
    if (c.marker) Received("all sync msgs ready", "z_PC20001.txt");
    int32_t raised = 0;
    try {
      protocol().ProcessMessage(Received(Synflb(1)), *pc2_);
    } catch (const Error& e) {
      raised = e.Number();
    }
    const std::string outcome = c.outcome;
    // Only waiting raises and keeps the file. Importing and giving up both delete it and are told
    // apart by the skip flag and the number of calls.
    EXPECT_EQ(raised, outcome == "waits" ? 876 : 0);
    EXPECT_EQ(Exists("000001.txt"), outcome == "waits");
    EXPECT_EQ(g_.gbSkipFldSyncData, outcome == "gives up");
    EXPECT_EQ(Calls().size(), outcome == "imports" ? 1u : 0u);
    if (outcome == "gives up") {
      EXPECT_TRUE(
          Logged("clsProtocolProc.CanSyncFldStart: z_PC20001.txt will not be received: "
                 "computer PC2 has started a new sync run; all sync msgs of this folder "
                 "are deleted!"));
    }
  }
  g_.gbSkipFldSyncData = false;
}

// A frame's end takes its folder's marker away whether the frame was
// imported, skipped or cancelled; another folder's marker stays.
TEST_F(SyncFolderStartTest, AFramesEndTakesItsMarkerAway) {
  const struct {
    const char* what;
    bool skipped, cancelled;
  } cases[] = {{"imported", false, false}, {"skipped", true, false}, {"cancelled", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Received("all sync msgs ready", "z_PC20001.txt");
    // The marker of a second folder serves as a control: clearing away every z_ file would pass
    // the other checks but fail this one.
    Received("all sync msgs ready", "z_PC20009.txt");
    g_.gbSkipFldSyncData = c.skipped;
    g_.gbSyncImportCanceled = c.cancelled;
    protocol().ProcessMessage(Received("SYNFLE#$Personal1#$Calendar1#*PC20001#%3"), *pc2_);
    EXPECT_FALSE(Exists("000001.txt"));
    EXPECT_FALSE(Exists("z_PC20001.txt"));
    EXPECT_TRUE(Exists("z_PC20009.txt"));
  }
  g_.gbSkipFldSyncData = false;
  g_.gbSyncImportCanceled = false;
}

TEST_F(SyncFolderStartTest, ImportsOfOneMessageStartAtOnceAndBadIDsAreBadHeaders) {
  // ASM stands where the item count would be. Neither a marker nor an end is present and the
  // import still starts at once.
  protocol().ProcessMessage(Received(Synflb(1, "ASM")), *pc2_);
  EXPECT_THAT(Calls(), ElementsAre(HasSubstr("pmsgSyncFldBegin(")));
  ClearCalls();

  // The folder id becomes part of the marker's file name, so an id with a path in it would point
  // outside the partner's folder. It is treated as a bad header: error 9, the message deleted, no
  // call and no switch to local mode.
  protocol().ProcessMessage(Received("SYNFLB#$Personal1#*..\\PC20001#%rw#%-#%3#%PC3#%" +
                                     os::date::FormatFixed(pc_.clock().Now()) + "#%-"),
                            *pc2_);
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_FALSE(Exists("000001.txt"));
  EXPECT_FALSE(g_.gbLocalModeLAN);
  EXPECT_TRUE(Logged("error# 9 in proc: clsProtocolProc.CanSyncFldStart. Invalid Tovimer header"));

  // While the user has cancelled the import, SYNFLB goes unread.
  g_.gbSyncImportCanceled = true;
  // The same message started an import at the top of this test; with the cancel flag set it leads
  // to no call.
  protocol().ProcessMessage(Received(Synflb(1, "ASM")), *pc2_);
  EXPECT_THAT(Calls(), IsEmpty());
}

// A folder's data that began open the partner's sync items of that folder
// until its SYNFLE, or a new folder or run.
TEST_F(SyncFolderStartTest, ABegunFolderOpensThePartnersSyncItemsUntilItsEnd) {
  // Three messages close an open folder: its end, the begin of a new run and the end of a run. The
  // row without a closing message covers a folder that was given up and so must never open.
  const struct {
    const char* closing;  // the message that closes, or none
    bool skipped;         // the folder's data were given up
  } cases[] = {{"SYNFLE#$f", false}, {"SYNBEG#$b", false}, {"SYNEND#$e", false}, {nullptr, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closing ? c.closing : "skipped");
    // Cleared so that each case starts with no folder open, whatever the one before left behind.
    pc2_->SyncDataFolderID("");
    g_.gbSkipFldSyncData = c.skipped;
    protocol().ProcessMessage(Received(Synflb(1, "ASM")), *pc2_);
    if (c.skipped) {
      EXPECT_EQ(pc2_->SyncDataFolderID(), "");
      continue;
    }
    // The id is the part between "#*" and the first "#%" of the begin message, here PC20001. It is
    // kept on the sending partner, so another partner's sync items are not let in by it.
    EXPECT_EQ(pc2_->SyncDataFolderID(), "PC20001");
    EXPECT_EQ(pc3_->SyncDataFolderID(), "") << "only the sender's";
    protocol().ProcessMessage(Received(c.closing, "000002.txt"), *pc2_);
    EXPECT_EQ(pc2_->SyncDataFolderID(), "");
  }
  g_.gbSkipFldSyncData = false;
}

}  // namespace
}  // namespace tov
