// Two computers on a LAN server driven only through their hosts' consoles,
// as a person at each types: every kind made on PCA is seen on PCB with the
// same fields, and a change and a deletion made on PCB come back to PCA.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/foundation/apiRegistry.h"
#include "platform/core/Text.h"
#include "platform/ol/HostConsole.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

ol::mapi::Folder ConsoleInbox(const ol::testing::Standard& s) { return s.inbox; }

// The console of one computer's host on a pipe, as its standard input.
class Terminal {
 public:
  explicit Terminal(Computer& on) {
    if (::pipe(fds_) != 0) ADD_FAILURE() << "no pipe";
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    out_ = ::open_memstream(&buffer_, &size_);
    // The fixture's person answers the windows; the console reads the lines.
    console_ = std::make_unique<ol::HostConsole>(*on.host(), fds_[0], out_, false);
  }
  ~Terminal() {
    console_.reset();
    std::fclose(out_);
    std::free(buffer_);
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void Type(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // What the console printed since the last call.
  std::string Printed() {
    std::fflush(out_);
    std::string text(buffer_, size_);
    text = text.substr(seen_);
    seen_ = size_;
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
  char* buffer_ = nullptr;
  size_t size_ = 0;
  size_t seen_ = 0;
  std::FILE* out_ = nullptr;
  std::unique_ptr<ol::HostConsole> console_;
};

// A fields listing without the marks the receiving computer adds to what it
// imports: the category of new items and the reminder's own setting.
std::string WithoutReceiversMarks(const std::string& fields) {
  std::string out;
  for (const std::string& line : SplitAll(fields, "\n"))
    if (line != "  Categories: TovimerNew" && line != "  ReminderOverrideDefault: yes")
      out += line + "\n";
  return out;
}

class HostConsoleWalkTest : public ScenarioTest {
 protected:
  void SetUp() override {
    // Every kind's folders are watched, mail and the journal too.
    for (Computer* c : {&A(), &B()})
      for (const char* name : {"MonitorEmail", "MonitorCalendar", "MonitorContacts", "MonitorTasks",
                               "MonitorNotes", "MonitorJournal"})
        apiRegistry(c->machine().registry())
            .SetLongValue(static_cast<int32_t>(0x80000001u), "Software\\Tovimer", name, 1);
    ASSERT_TRUE(A().StartWithHost());
    ASSERT_TRUE(B().StartWithHost());
    RunUntilIdle();
    a_ = std::make_unique<Terminal>(A());
    b_ = std::make_unique<Terminal>(B());
    // As the README walks it: each folder shown, its properties opened and
    // its sync started from the page; the person goes through the wizard
    // (PCB is ticked; Next ... Finish) and closes the properties.
    const std::pair<FolderPick, bool> folders[] = {{&ConsoleInbox, false},    {&Calendar, true},
                                                   {&Contacts, false}, {&Tasks, true},
                                                   {&Notes, true},     {&Journal, true}};
    for (const auto& [folder_pick, warned] : folders) {
      // clang 14 lets no lambda capture a structured binding.
      const FolderPick pick = folder_pick;
      const std::string path = pick(A().folders()).FolderPath();
      // An empty calendar, tasks, notes or journal folder is warned of
      // first; OK goes on.
      if (warned) A().user().On("frmMessage").Click("cmdOk");
      const std::string id = SyncFolderThroughWizard(
          A(), {&B()}, pick, {.open = [&] {
            EXPECT_THAT(On(*a_, {"show " + path, "properties", "sheet ctlFolderSync.cmdStartSync"}),
                        HasSubstr("[" + pick(A().folders()).Name() + " Properties]"));
          }});
      ASSERT_FALSE(id.empty()) << path;
      On(*a_, {"sheet cmdCancel"});
    }
    RunUntilIdle();
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
  }
  // Lines typed one after the other, each carried out before the next.
  std::string On(Terminal& t, const std::vector<std::string>& lines) {
    t.Printed();
    for (const std::string& line : lines) {
      t.Type(line);
      for (int i = 0; i < 5; ++i) lan_.Advance(10);
    }
    return t.Printed();
  }
  // The computer's inspection writes what changed; the other reads it when
  // its person clicks "Check for changes".
  void Travel(Computer& to, Terminal& t) {
    RunUntilIdle();
    to.user().On("frmMsgRemUpdates").Click("cmdClose");
    EXPECT_THAT(On(t, {"click mnuRemoteUpd"}), HasSubstr("clicked mnuRemoteUpd"));
    RunUntilIdle();
  }

  std::unique_ptr<Terminal> a_, b_;
};

TEST_F(HostConsoleWalkTest, EveryKindMadeOnPcaIsSeenOnPcbAndAChangeAndADeletionComeBack) {
  const std::string inbox = "\\\\Personal Folders\\Inbox";
  const std::string calendar = "\\\\Personal Folders\\Calendar";
  const std::string contacts = "\\\\Personal Folders\\Contacts";
  struct Made {
    std::string typed;
    std::string folder;
    std::string name;
  };
  // The README's walk, then the kinds it leaves out.
  const std::vector<Made> made = {
      {"mail Hello", inbox, "Hello"},
      {"new appointment \"" + calendar +
           "\" Subject=\"Team meeting\" Start=2024-03-05T10:00 "
           "End=2024-03-05T11:00 Location=\"Room 4\" repeat=weekly days=tue count=8",
       calendar, "Team meeting"},
      {"new contact FirstName=Ann LastName=Smith Email1Address=ann@example.org "
       "BusinessTelephoneNumber=\"+49 30 1234\" HomeAddressCity=Berlin",
       contacts, "Ann Smith"},
      {"new note Call the bank", "\\\\Personal Folders\\Notes", "Call the bank"},
      {"new list Subject=Friends member=\"Ann Smith\" member=\"Bob <bob@example.org>\"", contacts,
       "Friends"},
      {"new task Subject=\"Pay rent\" DueDate=2024-03-31 Status=inprogress",
       "\\\\Personal Folders\\Tasks", "Pay rent"},
      {"new journal Subject=Call Start=2024-03-04T09:00 Duration=30 Type=\"Phone call\"",
       "\\\\Personal Folders\\Journal", "Call"},
  };
  for (const Made& m : made) EXPECT_THAT(On(*a_, {m.typed}), Not(HasSubstr("error"))) << m.typed;
  // One occurrence changed, another deleted, before the series travels.
  EXPECT_THAT(On(*a_, {"set \"" + calendar +
                           "\" \"Team meeting\" occurrence=2024-03-12 "
                           "Location=\"Room 2\"",
                       "delete \"" + calendar + "\" \"Team meeting\" occurrence=2024-03-19"}),
              HasSubstr("deleted the occurrence 2024-03-19 of Team meeting"));
  Travel(B(), *b_);

  for (const Made& m : made) {
    const std::string list = On(*b_, {"list " + m.folder});
    EXPECT_THAT(list, HasSubstr(" " + m.name + "  ")) << list;
    const std::string fields = "fields \"" + m.folder + "\" \"" + m.name + "\"";
    const std::string on_a = On(*a_, {fields});
    EXPECT_THAT(on_a, Not(HasSubstr("Tovimer ID: -"))) << on_a;
    EXPECT_EQ(WithoutReceiversMarks(On(*b_, {fields})), WithoutReceiversMarks(on_a)) << m.typed;
  }
  EXPECT_THAT(On(*b_, {"fields \"" + calendar + "\" \"Team meeting\""}),
              HasSubstr("  Occurrence 2024-03-19 10:00: deleted"));
  EXPECT_THAT(On(*b_, {"show " + inbox, "inspect Hello"}), HasSubstr("inspecting Hello"));

  // PCB changes the series' place and deletes the note; PCA sees both.
  EXPECT_THAT(On(*b_, {"set \"" + calendar + "\" \"Team meeting\" Location=\"Room 9\"",
                       "delete \"\\\\Personal Folders\\Notes\" \"Call the bank\""}),
              HasSubstr("deleted Call the bank"));
  Travel(A(), *a_);
  EXPECT_THAT(On(*a_, {"fields \"" + calendar + "\" \"Team meeting\""}),
              HasSubstr("  Location: Room 9"));
  EXPECT_THAT(On(*a_, {"list \\\\Personal Folders\\Notes"}), HasSubstr("Notes: 0 items"));
}

}  // namespace
}  // namespace tov::scenario
