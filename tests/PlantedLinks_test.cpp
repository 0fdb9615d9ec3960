// Someone with write access to the LAN server share replaces a partner's
// folder or a message file by a link to a person's own files. The readers
// and writers refuse the link: nothing outside the share is read, written
// or deleted, the refusal is logged once, and the other partners' messages
// still travel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// Every entry under a folder with its size and modification time.
using Tree = std::map<std::string, std::tuple<bool, uintmax_t, int64_t>>;
Tree PlantedListing(const fs::path& root) {
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const fs::path rel = fs::relative(e.path(), root);
    const bool folder = e.is_directory();
    tree[rel.string()] = {folder, folder ? 0 : e.file_size(),
                          e.last_write_time().time_since_epoch().count()};
  }
  return tree;
}

ol::mapi::Folder Kind(const ol::testing::Standard& s, int kind) {
  switch (kind) {
    case 1:
      return s.tasks;
    case 2:
      return s.contacts;
    default:
      return s.calendar;
  }
}

class PlantedLinksTest : public ScenarioTest {
 protected:
  explicit PlantedLinksTest(Mode mode = Mode::kServer) : ScenarioTest(mode) {}

  void SetUp() override {
    C();
    for (Computer* on : {&A(), &B(), &C()}) {
      MonitorContacts(*on);
      MonitorNotesAndJournal(*on);
      // The transfer's own failure notice is not this test's: the links are.
      SetSetting(*on, "DontShowFTPerrors", 1);
    }
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B(), &C()}, Calendar);
    SyncFolder(A(), {&B(), &C()}, Tasks);
    SyncFolder(A(), {&B(), &C()}, Contacts);
    RunUntilIdle();
    for (Computer* on : {&A(), &B(), &C()}) ReadMessages(*on);
    ASSERT_FALSE(HasFailure());
    // A person's own folder, somewhere the share's users cannot see.
    os::testing::WriteFile(outside_ / "000001.txt", "APPNEW not a message at all\r\n");
    os::testing::WriteFile(outside_ / "000002.jpg", "picture");
    os::testing::WriteFile(outside_ / "000003.msg", "letter");
    os::testing::WriteFile(outside_ / "thesis.doc", "years of work");
    before_ = PlantedListing(outside_);
  }

  // The folder A writes for B becomes a link to the person's folder.
  void PlantFolderLink() {
    const fs::path folder = MessageFolder(A(), B());
    fs::rename(folder, tmp_.path() / "aside");
    fs::create_directory_symlink(outside_, folder);
  }

  void Create(Computer& on, int kind, const std::string& subject) {
    ol::testing::ItemBuilder item = on.world().NewItem(Kind(on.folders(), kind));
    if (kind == 2) {
      item.Set("FirstName", Variant(subject)).Set("LastName", Variant("Planted"));
    } else {
      item.Set("Subject", Variant(subject));
      if (kind == 0)
        item.Set("Start", Variant(Date::FromParts(2024, 4, 2, 14, 0)))
            .Set("End", Variant(Date::FromParts(2024, 4, 2, 15, 0)));
    }
    item.Save();
    RunUntilIdle();
  }

  size_t Holding(const ol::mapi::Folder& folder, const std::string& text) {
    size_t n = 0;
    for (const ol::mapi::Message& m : Items(folder))
      for (const auto& [name, value] : Read(m))
        if (value.find(text) != std::string::npos) {
          ++n;
          break;
        }
    return n;
  }

  void ExpectOutsideUntouched() {
    EXPECT_EQ(PlantedListing(outside_), before_) << "nothing outside the share read, written or deleted";
  }

  const fs::path outside_ = tmp_.path() / "person" / "Documents";
  Tree before_;
};

// Every kind's writer on A: the partner whose folder is a link gets
// nothing, the other partner gets the item, and A logs the refusal once.
TEST_F(PlantedLinksTest, WritersRefuseAPartnersFolderThatIsALink) {
  PlantFolderLink();
  A().user().AnswerMsgBox(forms::vbOK);  // told of the link once
  const char* names[] = {"Appointment", "Task", "Contact"};
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(names[kind]);
    Create(A(), kind, std::string("Planted ") + names[kind]);
    ExpectOutsideUntouched();
    ReadMessages(C());
    EXPECT_EQ(Holding(Kind(C().folders(), kind), std::string("Planted ") + names[kind]), 1u);
  }
  EXPECT_THAT(A().LogWith("A link is not followed: \\\\SERVER\\ToviServer\\PCA\\PCB"), SizeIs(1));
}

// B's reading run meets the link in place of A's folder, or of a message
// file in it: it touches nothing there and goes on with C's messages.
TEST_F(PlantedLinksTest, TheReadingRunRefusesAFolderOrAFileThatIsALink) {
  const struct {
    const char* what;
    bool folder;
  } cases[] = {{"the partner's folder", true}, {"a message file", false}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string from_a = "From A " + std::to_string(round);
    const std::string from_c = "From C " + std::to_string(round);
    ++round;
    Create(A(), 0, from_a);
    std::string shown = "\\\\SERVER\\ToviServer\\PCA\\PCB";
    if (c.folder) {
      PlantFolderLink();
    } else {
      const std::vector<std::string> waiting = MessagesWaiting(A(), B());
      ASSERT_THAT(waiting, Not(IsEmpty()));
      const fs::path file = MessageFolder(A(), B()) / waiting.front();
      fs::remove(file);
      fs::create_symlink(outside_ / "000001.txt", file);
      shown += "\\" + waiting.front();
    }
    Create(C(), 0, from_c);
    B().user().AnswerMsgBox(forms::vbOK);  // told of the link once
    for (int reading = 0; reading < 2; ++reading) ReadMessages(B());
    ExpectOutsideUntouched();
    EXPECT_EQ(Holding(B().folders().calendar, from_a), 0u);
    EXPECT_EQ(Holding(B().folders().calendar, from_c), 1u) << "the run goes on with C";
    EXPECT_THAT(B().LogWith("A link is not followed: " + shown), SizeIs(1)) << "once per folder";
    EXPECT_TRUE(fs::is_symlink(c.folder ? MessageFolder(A(), B())
                                        : MessageFolder(A(), B()) / MessagesWaiting(A(), B()).front()));
    // The share mended for the next case.
    if (c.folder) {
      fs::remove(MessageFolder(A(), B()));
      fs::rename(tmp_.path() / "aside", MessageFolder(A(), B()));
    }
  }
}

// The compare folder in A's folder for B is a link: B's reading run never
// lists or removes anything in it, and reads what A and C sent.
TEST_F(PlantedLinksTest, TheReadingRunRefusesACompareFolderThatIsALink) {
  const fs::path compare = MessageFolder(A(), B()) / "Compare";
  if (fs::exists(compare)) fs::rename(compare, tmp_.path() / "aside");
  fs::create_directory_symlink(outside_, compare);
  Create(A(), 0, "From A");
  Create(C(), 0, "From C");
  B().user().AnswerMsgBox(forms::vbOK);  // told of the link once
  for (int reading = 0; reading < 2; ++reading) ReadMessages(B());
  ExpectOutsideUntouched();
  EXPECT_EQ(Holding(B().folders().calendar, "From C"), 1u);
  EXPECT_EQ(Holding(B().folders().calendar, "From A"), 1u);
  EXPECT_THAT(B().LogWith("os::FileSystem."), SizeIs(1));
  EXPECT_THAT(B().LogWith("A link is not followed: \\\\SERVER\\ToviServer\\PCA\\PCB\\Compare"),
              Not(IsEmpty()));
  EXPECT_TRUE(fs::is_symlink(compare));
}

// The sync-data job writes the folder's frame for each partner: B's folder
// being a link, B gets none and C gets its frame.
TEST_F(PlantedLinksTest, TheSyncDataJobRefusesAPartnersFolderThatIsALink) {
  A().world().NewItem(A().folders().notes).Set("Body", Variant("A planted note")).Save();
  RunUntilIdle();
  PlantFolderLink();
  A().user().AnswerMsgBox(forms::vbOK);  // told of the link once
  const auto page =
      StartFolderSync(A(), {.folders = {A().folders().notes}, .computers = {&B(), &C()}});
  RunUntilSyncDataDone(A());
  CloseSyncWizard(A());
  ExpectOutsideUntouched();
  EXPECT_THAT(MessagesWaiting(A(), C()), Not(IsEmpty())) << "C's frame is written";
  EXPECT_THAT(A().LogWith("os::FileSystem."), SizeIs(1));
  EXPECT_THAT(A().LogWith("A link is not followed: \\\\SERVER\\ToviServer\\PCA\\PCB"),
              Not(IsEmpty()));
}

// The FTP transfer's local folders are data folders of the program: a link
// planted at any level of them is refused by the download, the unzip, the
// reading, the writers and the upload, and the messages for and from the
// other partner still travel.
class PlantedFtpLinksTest : public PlantedLinksTest {
 protected:
  PlantedFtpLinksTest() : PlantedLinksTest(Mode::kFtpZip) {}
};

TEST_F(PlantedFtpLinksTest, EveryLevelOfTheLocalFoldersRefusesALink) {
  // A link in place of a folder or a file of B's download side or A's
  // upload side: where, who meets it, and as a file (the journal) or not.
  const struct {
    const char* what;
    bool at_b;  // B's download side, else A's upload side
    const char* below;
    bool file;
    int boxes;  // the person is told of the link
  } cases[] = {
      {"IN", true, "", false, 1},
      {"IN\\Zip", true, "Zip", false, 0},
      {"the unzip folder", true, "Zip/temp", false, 1},
      {"the download journal", true, "Zip/.ftpjournal", true, 0},
      {"OUT", false, "", false, 1},
      {"OUT\\Compare", false, "Compare", false, 0},
      {"the upload journal", false, ".ftpjournal", true, 0},
      {"OUT\\Zip", false, "zip", false, 0},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path top = c.at_b ? FtpIn(B(), A()) : FtpOut(A(), B());
    const fs::path at = *c.below ? top / c.below : top;
    const fs::path aside = tmp_.path() / ("aside" + std::to_string(round));
    if (fs::exists(at) || fs::is_symlink(at)) fs::rename(at, aside);
    fs::create_directories(at.parent_path());
    if (c.file)
      fs::create_symlink(outside_ / "000001.txt", at);
    else
      fs::create_directory_symlink(outside_, at);
    Computer& meets = c.at_b ? B() : A();
    const size_t logged = meets.LogWith("A link is not followed: ").size();
    for (int box = 0; box < c.boxes; ++box) meets.user().AnswerMsgBox(forms::vbOK);

    const std::string subject = "Round " + std::to_string(round++);
    Create(A(), 0, subject);
    TransferFiles(A());
    ReadMessages(B());
    ReadMessages(C());
    ExpectOutsideUntouched();
    EXPECT_TRUE(fs::is_symlink(at)) << "the link itself is left alone";
    // A failure on A's upload side ends A's transfer pass as any failure
    // does; on B's side C still gets its messages.
    if (c.at_b) {
      EXPECT_EQ(Holding(C().folders().calendar, subject), 1u) << "the other partner gets it";
    }
    // The file system logs a link once for its folder in a run, and the
    // transfer reports its failure.
    const auto lines = meets.LogWith("A link is not followed: ");
    EXPECT_GT(lines.size(), logged);
    std::map<std::string, int> by_file_system;
    for (const std::string& line : lines)
      if (const size_t at_fs = line.find("os::FileSystem."); at_fs != std::string::npos)
        ++by_file_system[line.substr(line.find("A link"))];
    for (const auto& [line, count] : by_file_system) EXPECT_EQ(count, 1) << line;

    // The next case on mended folders.
    fs::remove(at);
    if (fs::exists(aside)) fs::rename(aside, at);
  }
}

}  // namespace
}  // namespace tov::scenario
