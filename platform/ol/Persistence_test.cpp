#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/core/Error.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Sqlite.h"
#include "platform/os/Machine_testing.h"
#include "platform/os/Syncs.h"
#include "platform/os/TextFile.h"

namespace tov::ol {
namespace {

// The run-time error number a call raises, or 0.
using testing::Raised;

class PersistenceTest : public ::testing::Test {
 public:
  // A restart: every handle of the old process goes first, as it would.
  void Restart() {
    s = testing::Standard{};
    s = w->Reopen();
  }
  // A turn of a grouped program (the engine's timer call or event).
  void InTurn(const std::function<void()>& work) {
    os::LoopClient engine(m.loop(), "engine");
    engine.GroupTurns();
    engine.Post(work);
    m.loop().RunPending();
  }
  // A grouped turn; what escapes it (its commit's failure) is returned.
  std::vector<int32_t> InTurnCatching(const std::function<void()>& work) {
    std::vector<int32_t> escaped;
    os::LoopClient engine(m.loop(), "engine");
    engine.GroupTurns();
    engine.SetUncaughtHook([&](std::exception_ptr ep) {
      try {
        std::rethrow_exception(ep);
      } catch (const Error& e) {
        escaped.push_back(e.Number());
      }
    });
    engine.Post(work);
    m.loop().RunPending();
    return escaped;
  }
  // A turn of the host, which commits at once.
  void InHostTurn(const std::function<void()>& work) {
    os::LoopClient host(m.loop(), "host");
    host.Post(work);
    m.loop().RunPending();
  }
  std::vector<std::string> Subjects(const mapi::Folder& folder) {
    std::vector<std::string> out;
    const auto items = folder.Items();
    for (int i = 1; i <= items.Count(); ++i) out.push_back(items.Item(i).Subject());
    std::sort(out.begin(), out.end());
    return out;
  }
  uint32_t Tag(const Object& o, const char* name) {
    return static_cast<uint32_t>(w->Utils().GetIDsFromNames(o, kProgramSet, name, true)) |
           pt::kString8;
  }

  os::testing::TempDir tmp;
  os::testing::Lan lan{tmp.path()};
  os::Machine& m = lan.AddMachine({.name = "PC1"});
  std::unique_ptr<testing::OutlookWorld> w =
      std::make_unique<testing::OutlookWorld>(m, testing::OutlookWorld::Options{false});
  testing::Standard s = w->StandardProfile();
};

// A contacts folder's address-book choice: off until set, and kept, like
// every folder property, when the profile is opened again.
TEST_F(PersistenceTest, AFoldersAddressBookChoiceIsKept) {
  EXPECT_FALSE(s.contacts.ShowAsOutlookAB());
  s.contacts.ShowAsOutlookAB(true);
  EXPECT_TRUE(s.contacts.ShowAsOutlookAB());
  EXPECT_FALSE(s.family.ShowAsOutlookAB());
  Restart();
  EXPECT_TRUE(s.contacts.ShowAsOutlookAB());
  s.contacts.ShowAsOutlookAB(false);
  Restart();
  EXPECT_FALSE(s.contacts.ShowAsOutlookAB());
}

TEST_F(PersistenceTest, ProfileSurvivesARestart) {
  std::string id, gone, hidden_folder;
  uint32_t tag = 0;
  {
    tag = Tag(s.inbox, "kxSCid");
    auto item = w->NewItem(s.inbox, 0).Set("Subject", "Kept").Tag(tag, "PC1_000001").Save();
    item.Set("UnRead", true);
    item.Save();
    id = item.EntryID();
    w->NewHidden(s.projects, "kxFldInfo").Set("Body", "value").Save();
    hidden_folder = s.projects.EntryID();
    s.inbox.Fields(0x3613001E, "IPF.Note");
    s.inbox.Save();
    // The newest record, removed for good: its number must not come back.
    auto doomed = w->NewItem(s.inbox, 0).Set("Subject", "Doomed").Save();
    gone = doomed.EntryID();
    doomed.Delete();
    doomed.Delete();
  }
  Restart();
  const auto file = Outlook::Of(m).ProfileFile("Outlook");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto session = w->Session();
  const auto item = session.GetMessageFromID(id);
  EXPECT_EQ(item.Subject(), "Kept");
  EXPECT_TRUE(item.UnRead());
  EXPECT_EQ(Tag(s.inbox, "kxSCid"), tag);
  EXPECT_EQ(w->Utils().GetOneProp(item, tag), Variant("PC1_000001"));
  EXPECT_EQ(
      static_cast<uint32_t>(w->Utils().GetIDsFromNames(s.archiveRoot, kProgramSet, "kxSCid", true)),
      0x90000000u);
  EXPECT_EQ(session.GetFolderFromID(hidden_folder).HiddenItems().Item("kxFldInfo").Body(), "value");
  EXPECT_EQ(session.GetDefaultFolder(6).Fields(0x3613001E), Variant("IPF.Note"));
  EXPECT_EQ(session.GetDefaultFolder(6).Items().Count(), 1);
  const auto fresh = w->NewItem(s.inbox, 0).Save();
  EXPECT_NE(fresh.EntryID(), gone) << "record numbers are never reused";
  EXPECT_EQ(Raised([&] { session.GetMessageFromID(gone); }), hr::kNotFound);
}

TEST_F(PersistenceTest, HandlesLeftOpenKeepTheProfileBusy) {
  auto kept = s.inbox;
  s = testing::Standard{};
  EXPECT_EQ(Raised([&] { w->Reopen(); }), hr::kProfileInUse);
  kept = mapi::Folder();
  Restart();
  EXPECT_EQ(s.inbox.Name(), "Inbox");
}

// The process died with its handles open: the system lets its files go, so
// the profile opens again with what was committed, while the dead process's
// handles are never used again.
TEST_F(PersistenceTest, AfterACrashTheProfileOpensWithWhatWasCommitted) {
  w->NewItem(s.inbox).Set("Subject", "saved").Save();
  const testing::Standard dead = s;  // held by the dead process
  s = testing::Standard{};
  w->outlook().DropFiles();
  Restart();
  ASSERT_EQ(s.inbox.Items().Count(), 1);
  EXPECT_EQ(s.inbox.Items().Item(1).Subject(), "saved");
}

// The saves of one grouped turn reach the file in one commit; a failed one
// is undone alone and reports as before. The commit hooks run at each save
// and once more, with no items, when the group reaches the file.
TEST_F(PersistenceTest, TheSavesOfOneTurnReachTheFileTogether) {
  std::vector<int> hooked;  // items listed at each call
  const auto hook =
      std::make_shared<ProfileStore::CommitHook>([&](const std::vector<int64_t>* items) {
        hooked.push_back(items ? int(items->size()) : -1);
      });
  w->store()->AddCommitHook(hook);
  const int64_t before = w->store()->DiskCommits();
  InTurn([&] {
    w->NewItem(s.inbox, 0).Set("Subject", "one").Save();
    w->Faults().Fail(Op::Commit, hr::kCallFailed);
    EXPECT_EQ(Raised([&] { w->NewItem(s.inbox, 0).Set("Subject", "failed").Save(); }),
              hr::kCallFailed);
    auto two = w->NewItem(s.inbox, 0).Set("Subject", "two").Save();
    two.Subject("two again");
    two.Save();
    EXPECT_EQ(w->store()->DiskCommits(), before) << "nothing on the disk inside the turn";
  });
  EXPECT_EQ(w->store()->DiskCommits(), before + 1);
  EXPECT_THAT(hooked, ::testing::ElementsAre(1, 1, 1, 0));
  InHostTurn([&] { w->NewItem(s.inbox, 0).Set("Subject", "host").Save(); });
  EXPECT_EQ(w->store()->DiskCommits(), before + 2) << "the host's save commits at once";
  Restart();
  EXPECT_THAT(Subjects(s.inbox), ::testing::ElementsAre("host", "one", "two again"));
}

// A property name first met in a host event delivered inside the engine's
// turn joins the turn's commit: one sync for the turn, and after a crash
// in the next turn the name keeps its number with the item that uses it.
TEST_F(PersistenceTest, ANameFirstMetInsideATurnJoinsItsCommit) {
  auto item = w->NewItem(s.inbox, 0).Set("Subject", "before").Save();
  const int64_t commits = w->store()->DiskCommits();
  const int64_t syncs = os::SyncsToDisk();
  uint32_t tag = 0;
  InTurn([&] {
    item.Subject("named");
    item.Save();
    InHostTurn([&] { tag = Tag(item, "kxFresh"); });
    w->Utils().HrSetOneProp(item, tag, Variant("value"), true);
  });
  EXPECT_EQ(w->store()->DiskCommits(), commits + 1);
  EXPECT_EQ(os::SyncsToDisk(), syncs + 1);
  InTurn([&] {
    EXPECT_EQ(Tag(item, "kxFresh"), tag);
    Tag(item, "kxLost");
    s = testing::Standard{};
    item = {};
    w->outlook().DropFiles();
  });
  Restart();
  const auto items = s.inbox.Items();
  ASSERT_EQ(items.Count(), 1);
  auto back = items.Item(1);
  EXPECT_EQ(back.Subject(), "named");
  EXPECT_EQ(Tag(back, "kxFresh"), tag);
  EXPECT_EQ(w->Utils().GetOneProp(back, tag), Variant("value"));
  EXPECT_EQ(Tag(back, "kxLost"), tag + 0x10000) << "a name lost with its turn is numbered again";
}

// A crash drops the open group: what a barrier (a file written, a window
// shown) or a save from outside the turn committed stays, the rest is gone.
// A clean close commits the group.
TEST_F(PersistenceTest, ACrashDropsTheOpenGroupBehindTheLastBarrier) {
  InTurn([&] {
    w->NewItem(s.inbox, 0).Set("Subject", "before the file").Save();
    os::TextFile file(m.files(), "C:\\note.txt", os::TextFile::Mode::Output);
    file.Print("refers to the item");
    file.Close();
    w->NewItem(s.inbox, 0).Set("Subject", "in the group").Save();
    // The host's own save in the middle of the turn commits the group first.
    InHostTurn([&] { w->NewItem(s.inbox, 0).Set("Subject", "the host's").Save(); });
    w->NewItem(s.inbox, 0).Set("Subject", "lost").Save();
    s = testing::Standard{};
    w->outlook().DropFiles();  // the process dies here
  });
  Restart();
  EXPECT_THAT(Subjects(s.inbox),
              ::testing::ElementsAre("before the file", "in the group", "the host's"));

  InTurn([&] {
    w->NewItem(s.inbox, 0).Set("Subject", "closed cleanly").Save();
    Restart();
  });
  EXPECT_EQ(Subjects(s.inbox).size(), 4u);
}

// A group that fails to reach the file takes its saves with it: the store
// goes back to what the file holds, at a barrier (which reports the
// failure and publishes nothing) and at the end of a turn (whose failure
// goes to the program's hook), and goes on working.
TEST_F(PersistenceTest, AFailedGroupCommitLeavesNothingInMemoryThatTheFileLacks) {
  w->NewItem(s.inbox, 0).Set("Subject", "kept").Save();
  const int64_t before = w->store()->DiskCommits();
  const std::vector<int32_t> first = InTurnCatching([&] {
    mapi::Message kept = s.inbox.Items().Item(1);
    kept.Subject("changed");
    kept.Save();
    const mapi::Message lost = w->NewItem(s.inbox, 0).Set("Subject", "lost").Save();
    w->Faults().Fail(Op::GroupCommit, hr::kCallFailed);
    EXPECT_EQ(Raised([&] {
                os::TextFile file(m.files(), "C:\\note.txt", os::TextFile::Mode::Output);
                file.Print("refers to the items");
                file.Close();
              }),
              hr::kCallFailed);
    EXPECT_FALSE(m.files().FileExists("C:\\note.txt"));
    EXPECT_THAT(Subjects(s.inbox), ::testing::ElementsAre("kept"));
    EXPECT_EQ(kept.Subject(), "kept");
    EXPECT_EQ(Raised([&] { (void)lost.Subject(); }), hr::kObjectDeleted);
    w->NewItem(s.inbox, 0).Set("Subject", "after").Save();
  });
  EXPECT_EQ(w->store()->DiskCommits(), before + 1);
  EXPECT_THAT(first, ::testing::IsEmpty());

  EXPECT_THAT(InTurnCatching([&] {
                w->NewItem(s.inbox, 0).Set("Subject", "at the turn's end").Save();
                w->Faults().Fail(Op::GroupCommit, hr::kNotEnoughDisk);
              }),
              ::testing::ElementsAre(hr::kNotEnoughDisk));
  EXPECT_THAT(Subjects(s.inbox), ::testing::ElementsAre("after", "kept"));
  Restart();
  EXPECT_THAT(Subjects(s.inbox), ::testing::ElementsAre("after", "kept"));
}

// A long text is kept in pages, each save writing only the pages that
// changed: every form it takes (grown at its end, changed in the middle,
// shortened, short again, after a save that failed and one whose group
// failed) reads back whole after a restart.
TEST_F(PersistenceTest, ALongTextReadsBackWholeWhateverItsSavesDid) {
  constexpr uint32_t kBody = 0x1000001E;
  const std::string id = w->NewItem(s.inbox, 0).Set("Subject", "list").Save().EntryID();
  std::string text(100000, 'a');
  for (size_t i = 0; i < text.size(); i += 37) text[i] = static_cast<char>('b' + i % 20);
  const auto save = [&](const std::string& body) {
    mapi::Message item = w->Session().GetMessageFromID(id);
    item.Body(body);
    item.Save();
  };
  const std::function<void()> steps[] = {
      [&] { save(text); },
      [&] { InTurn([&] { save(text += "ID_000001;"); }); },
      [&] { InTurn([&] { save(text += "ID_000002;"); }); },
      [&] {
        text[50001] = 'Z';
        save(text);
      },
      [&] {
        w->Faults().Fail(Op::Commit, hr::kCallFailed);
        EXPECT_EQ(Raised([&] { save(text + "never"); }), hr::kCallFailed);
        save(text += "after a failed save");
      },
      [&] {
        EXPECT_THAT(InTurnCatching([&] {
                      save(text + "in a group that fails");
                      w->Faults().Fail(Op::GroupCommit, hr::kCallFailed);
                    }),
                    ::testing::ElementsAre(hr::kCallFailed));
        save(text += "after a failed group");
      },
      [&] {
        InTurn([&] {
          save(text += "ID_000003;");
          save(text += "ID_000004;");
        });
      },
      [&] {
        // Another program's write lands in the file while the group's save
        // of the same text waits for the commit.
        InTurn([&] {
          save(text += "ID_000005;");
          text[30001] = 'Y';
          w->Other().SetTag(w->Session().GetMessageFromID(id), kBody, text);
        });
      },
      [&] {
        InTurn([&] {
          save(text += "ID_000006;");
          w->Faults().Fail(Op::Commit, hr::kCallFailed);
          EXPECT_EQ(Raised([&] {
                      w->Other().SetTag(w->Session().GetMessageFromID(id), kBody, text + "never");
                    }),
                    hr::kCallFailed);
        });
      },
      [&] { save(text = text.substr(0, 40000)); },
      [&] { save(text = "short"); },
      [&] { save(text = std::string(20000, 'q')); },
  };
  for (size_t step = 0; step < std::size(steps); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    steps[step]();
    EXPECT_EQ(w->Session().GetMessageFromID(id).Body(), text);
    Restart();
    EXPECT_EQ(w->Session().GetMessageFromID(id).Body(), text);
  }
}

// A folder's unread count is kept as its items come, go and change, not
// counted at each ask: after every kind of change, a failed group and a
// restart it is what its items' read states add up to.
TEST_F(PersistenceTest, AFoldersUnreadCountFollowsItsItems) {
  const auto item = [&](const std::string& id) { return w->Session().GetMessageFromID(id); };
  const auto mail = [&](const mapi::Folder& folder, const std::string& subject) {
    return w->NewItem(folder, 0).Set("Subject", subject).Set("UnRead", true).Save().EntryID();
  };
  const std::string a = mail(s.inbox, "a"), b = mail(s.inbox, "b"), c = mail(s.inbox, "c");
  const std::string old = w->User().AddFolder(s.inbox, "Old").EntryID();
  std::vector<std::string> folders = {s.inbox.EntryID(), s.projects.EntryID(), old,
                                      s.deleted.EntryID(), s.archiveDeleted.EntryID()};
  std::string moved, copy;
  const std::function<void()> steps[] = {
      [&] {
        mapi::Message m = item(a);
        m.UnRead(false);
        m.Save();
      },
      [&] { w->Other().MarkRead(item(b)); },
      [&] { w->Other().Edit(item(a), {{"UnRead", true}, {"Subject", "a again"}}); },
      [&] { moved = w->User().Move(item(c), w->Session().GetFolderFromID(old)).EntryID(); },
      [&] { copy = w->User().Copy(item(moved)).EntryID(); },
      [&] { w->User().Delete(item(b)); },
      [&] { w->User().Delete(item(a)); },
      [&] { w->User().Delete(item(a)); },
      [&] { w->User().Move(item(copy), s.archiveDeleted); },
      [&] { w->User().MoveFolder(w->Session().GetFolderFromID(old), s.projects); },
      [&] {
        folders.push_back(
            w->User().CopyFolder(w->Session().GetFolderFromID(old), s.inbox).EntryID());
      },
      [&] {
        EXPECT_THAT(InTurnCatching([&] {
                      mapi::Message m = item(moved);
                      m.UnRead(false);
                      m.Save();
                      w->Faults().Fail(Op::GroupCommit, hr::kCallFailed);
                    }),
                    ::testing::ElementsAre(hr::kCallFailed));
      },
      [&] { InTurn([&] { mail(w->Session().GetFolderFromID(old), "d"); }); },
  };
  const auto check = [&] {
    for (const std::string& id : folders) {
      const mapi::Folder folder = w->Session().GetFolderFromID(id);
      int32_t unread = 0;
      for (const mapi::Message& m : folder.Items()) unread += m.UnRead() ? 1 : 0;
      EXPECT_EQ(folder.UnReadItemCount(), unread) << folder.Name();
    }
  };
  check();
  for (size_t step = 0; step < std::size(steps); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    steps[step]();
    check();
    Restart();
    check();
  }
  EXPECT_EQ(w->Session().GetFolderFromID(old).UnReadItemCount(), 2) << "the moved mail and d";
}

TEST_F(PersistenceTest, ItemPartsAndCategoriesSurviveARestart) {
  std::string id;
  {
    const auto app = w->NewItem(s.calendar, 1).Set("Subject", "Series").Save();
    const Item om = Item::From(app);
    om.GetRecurrencePattern().Occurrences(4);
    om.UserProperties().Add("Owner", olText).Value("Ann");
    om.Set("RequiredAttendees", "ann@example.org");
    om.Set("Categories", "Work; Travel");
    om.RTFBody("{\\rtf1 Hi\\'e9}");
    w->DeleteOccurrence(app, Date::FromParts(2024, 3, 8, 9));
    app.Save();
    id = app.EntryID();
    w->NameSpace().Categories().Add("Work", 4);
  }
  Restart();
  const Item app = w->NameSpace().GetItemFromID(id);
  EXPECT_EQ(app.GetRecurrencePattern().Occurrences(), 4);
  EXPECT_TRUE(app.GetRecurrencePattern().Exceptions().Item(1).Deleted());
  EXPECT_EQ(app.UserProperties().Item(Variant("Owner")).Value(), Variant("Ann"));
  EXPECT_EQ(app.Get("RequiredAttendees"), Variant("ann@example.org"));
  EXPECT_EQ(app.Categories(), "Work, Travel");
  EXPECT_EQ(app.RTFBody(), "{\\rtf1 Hi\\'e9}");
  EXPECT_EQ(app.Body(), "Hi\xC3\xA9");
  EXPECT_EQ(w->NameSpace().Categories().Item(Variant("work")).Color(), 4);
}

TEST_F(PersistenceTest, FailedCommitKeepsTheOldItem) {
  std::string id;
  {
    w->Events().Sink(s.inbox);
    auto item = w->NewItem(s.inbox, 0).Set("Subject", "Before").Save();
    id = item.EntryID();
    m.loop().RunPending();
    w->Events().Take();

    w->Faults().Fail(Op::Commit, hr::kCallFailed);
    item.Subject("After");
    EXPECT_EQ(Raised([&] { item.Save(); }), hr::kCallFailed);
    m.loop().RunPending();
    EXPECT_TRUE(w->Events().Lines().empty());
    auto table = s.inbox.Items().MAPITable();
    table.Columns({tag::kSubject});
    EXPECT_EQ(table.GetRow()[0].ToString(), "Before");

    w->Faults().Fail(Op::Commit, hr::kCallFailed);
    EXPECT_EQ(Raised([&] { w->NewItem(s.inbox, 0).Set("Subject", "Never").Save(); }),
              hr::kCallFailed);
    EXPECT_EQ(s.inbox.Items().Count(), 1);
  }
  Restart();
  EXPECT_EQ(w->Session().GetMessageFromID(id).Subject(), "Before");
  EXPECT_EQ(s.inbox.Items().Count(), 1);
}

TEST_F(PersistenceTest, StoreChangesAndHostSwitchesSurviveARestart) {
  w->User().RenameStore(s.archive, "Old Mail");
  auto backup = w->User().AddStore("Backup", 2);
  w->SetStoreFiles(backup, "/data/backup.pst", "", false);
  w->User().CloseStore(backup);
  backup = mapi::Store();
  w->SetVersion("15.0.0.4420");
  w->SetExchangeConnectionMode(700);
  auto copy = w->User().CopyFolder(s.projects, s.drafts);
  copy.Folders().Add("Second");
  copy.Folders().Add("First");
  copy = mapi::Folder();
  Restart();

  const auto session = w->Session();
  EXPECT_EQ(session.Stores().Count(), 2) << "a closed store stays closed";
  EXPECT_EQ(s.archive.Name(), "Old Mail");
  EXPECT_EQ(s.archiveCalendar.FolderPath(), "\\\\Old Mail\\Calendar");
  EXPECT_EQ(w->outlook().log().size(), 0u);
  EXPECT_EQ(Application::Open(m).Version(), "15.0.0.4420");
  EXPECT_EQ(w->NameSpace().ExchangeConnectionMode(), 700);
  const auto copied = s.drafts.Folders().Item(1);
  EXPECT_EQ(copied.Folders().Item(1).Name(), "Second") << "sub-folders in arrival order";
  EXPECT_EQ(copied.Folders().Item(2).Name(), "First");
}

// A damaged or tampered file: the logon fails with 0x80040111, the host
// logs one line naming the problem, and the file is left for the user.
TEST_F(PersistenceTest, DamagedProfileRefusesTheLogonWithOneLogLine) {
  const std::string path = Outlook::Of(m).ProfileFile("Outlook").string();
  const std::string inbox = std::to_string(s.inbox.live()->id());
  const std::string projects = std::to_string(s.projects.live()->id());
  s = testing::Standard{};
  w.reset();
  std::vector<char> good;
  {
    std::ifstream in(path, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    const char* name;
    std::string sql;  // empty: flip bytes inside the first table page
    std::string logged;
  };
  const Case cases[] = {
      {"default folder to nothing", "UPDATE default_folders SET folder=99999 WHERE number=9",
       "default folder 9 of store 'Personal Folders' points to no folder of its store"},
      {"object of no store", "UPDATE objects SET store=77 WHERE id=" + inbox,
       "object " + inbox + " belongs to store 77, which does not exist"},
      {"named ID of no store",
       "INSERT INTO named_ids VALUES(77, '{5ECA989B-DF75-4842-8338-2B5D75887F35}', 'x', 0, 40000)",
       "named property 40000 belongs to store 77, which does not exist"},
      {"parent gone", "UPDATE objects SET parent=99999 WHERE id=" + projects,
       "object " + projects + " has parent 99999, which is no folder of its store"},
      {"folder its own parent", "UPDATE objects SET parent=id WHERE id=" + projects,
       "is inside a folder that is its own ancestor"},
      {"two folders parents of each other",
       "UPDATE objects SET parent=" + projects + " WHERE id=" + inbox,
       "is inside a folder that is its own ancestor"},
      {"property of no object", "INSERT INTO props VALUES(99999, 55, 30, 'x')",
       "a property belongs to object 99999, which does not exist"},
      {"bit flips", "", "The profile 'Outlook' is damaged: the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(good.data(), static_cast<std::streamsize>(good.size()));
    }
    if (!c.sql.empty()) {
      sql::Database db(path);
      db.Exec(c.sql);
    } else {
      std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
      // The page-type byte of every table page after the first.
      for (std::streamoff at = 4096; at < static_cast<std::streamoff>(good.size()); at += 4096) {
        io.seekp(at);
        io.put('\x5A');
      }
    }
    std::vector<char> tampered;
    {
      std::ifstream in(path, std::ios::binary);
      tampered.assign(std::istreambuf_iterator<char>(in), {});
    }
    Outlook::Install(m, {});
    EXPECT_EQ(Raised([&] { Application::Open(m); }), hr::kLogonFailed);
    auto session = mapi::Session::Create(m);
    session.Logon();
    EXPECT_FALSE(session.LoggedOn());
    const auto& log = Outlook::Of(m).log();
    ASSERT_EQ(log.size(), 2u) << "one line for each attempt";
    EXPECT_THAT(log[0], ::testing::HasSubstr(c.logged));
    Outlook::Uninstall(m);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(std::equal(tampered.begin(), tampered.end(), std::istreambuf_iterator<char>(in)))
        << "the file is left as it is";
  }
}

TEST_F(PersistenceTest, SecondProcessOnTheProfileIsRefused) {
  os::Machine other({.name = "PC1", .home = m.Home()});
  Outlook::Install(other, {});
  EXPECT_EQ(Raised([&] { Application::Open(other); }), hr::kProfileInUse);
  auto session = mapi::Session::Create(other);
  session.Logon();
  EXPECT_FALSE(session.LoggedOn());
  EXPECT_EQ(session.LogonError(), hr::kProfileInUse);

  w.reset();
  s = testing::Standard{};
  session.Logon();
  EXPECT_TRUE(session.LoggedOn()) << "free once the first one closed";
  Outlook::Uninstall(other);
}

TEST_F(PersistenceTest, NewerSchemaIsRefused) {
  s = testing::Standard{};
  w.reset();
  {
    sql::Database db(Outlook::Of(m).ProfileFile("Outlook").string());
    db.Exec("UPDATE meta SET value=3 WHERE key='schema'");
  }
  Outlook::Install(m, {});
  auto session = mapi::Session::Create(m);
  session.Logon(Variant("Outlook"));
  EXPECT_FALSE(session.LoggedOn());
  Outlook::Uninstall(m);
}

}  // namespace
}  // namespace tov::ol
