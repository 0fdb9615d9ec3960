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
Tree Listing(const fs::path& root) {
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
  void SetUp() override {
    C();
    for (Computer* on : {&A(), &B(), &C()}) MonitorContacts(*on);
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
    before_ = Listing(outside_);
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
    EXPECT_EQ(Listing(outside_), before_) << "nothing outside the share read, written or deleted";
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

}  // namespace
}  // namespace tov::scenario
