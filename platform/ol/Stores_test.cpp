/*
 * Checks how a profile's stores behave when they are opened, closed, renamed or made to fail, as
 * seen through the session, the name space and handles taken earlier. Each test changes the
 * fixture's world through its user, host or fault controls and then reads the result back. State
 * changes show at once, but event lines arrive only after Pump, so tests pump before they take
 * them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::ol {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using testing::Raised;

std::vector<std::string> Names(const mapi::Stores& stores) {
  std::vector<std::string> names;
  for (const auto& store : stores) names.push_back(store.Name());
  return names;
}

// Subscribes to both the session's stores and the name space's folders, so opening one store
// yields two event lines. The session member is initialized before the constructor body uses it.
class StoresTest : public testing::WorldTest {
 public:
  StoresTest() {
    w.Events().SinkStores(session);
    w.Events().SinkNameSpace(w.NameSpace());
  }
  mapi::Session session = w.Session();
};

TEST_F(StoresTest, AHeldStoresCollectionFollowsOpeningAndClosing) {
  // Taken once and kept: the later counts show that the collection reads the open stores afresh
  // rather than holding a snapshot.
  const auto stores = session.Stores();
  const auto backup = w.User().AddStore("Backup", 2);
  EXPECT_EQ(stores.Count(), 3);
  EXPECT_THAT(Names(stores), ElementsAre("Personal Folders", "Archive", "Backup"));
  Pump();
  EXPECT_THAT(w.Events().Take(), ElementsAre("StoreAdd 'Backup'", "FolderAdd NameSpace 'Backup'"));

  // The IDs are read while the store is open, because its handles raise once it is closed.
  const std::string archive_id = s.archive.StoreID();
  const std::string calendar_id = s.archiveCalendar.EntryID();
  w.User().CloseStore(s.archive);
  EXPECT_THAT(w.Events().Lines(), IsEmpty());
  EXPECT_EQ(stores.Count(), 2);
  EXPECT_THAT(Names(stores), ElementsAre("Personal Folders", "Backup"));
  // Positions start at 1 and close up: with Archive gone, Backup moves from 3 to 2.
  EXPECT_EQ(stores.Item(2).Name(), "Backup");
  EXPECT_EQ(w.NameSpace().Folders().Count(), 2);
  Pump();
  EXPECT_THAT(w.Events().Take(), ElementsAre("StoreRemove", "FolderRemove NameSpace"));

  // A closed store is gone for every way in, held handles included.
  const std::pair<const char*, std::function<void()>> gone[] = {
      {"store by ID", [&] { session.GetStoreFromID(archive_id); }},
      {"folder by ID", [&] { session.GetFolderFromID(calendar_id); }},
      {"held store", [&] { (void)s.archive.Name(); }},
      {"held folder", [&] { (void)s.archiveCalendar.Items().Count(); }},
  };
  for (const auto& [name, call] : gone) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Raised(call), hr::kNotFound);
  }
  // Refused with 5, unlike the archive store, which closes.
  EXPECT_EQ(Raised([&] { w.User().CloseStore(s.personal); }), 5) << "the default store stays";
}

TEST_F(StoresTest, RenamingAStoreRenamesItsTopLevelFolder) {
  w.Events().Sink(s.archiveRoot);
  w.User().RenameStore(s.archive, "Old Mail");
  EXPECT_EQ(s.archive.Name(), "Old Mail");
  EXPECT_EQ(s.archiveRoot.Name(), "Old Mail");
  EXPECT_EQ(s.archiveCalendar.FolderPath(), "\\\\Old Mail\\Calendar");
  EXPECT_EQ(s.archiveRoot.Parent().Name(), "Old Mail") << "the store root is named as the store";
  Pump();
  // ElementsAre demands exactly one line, so the sink on the archive root must add none of its
  // own.
  EXPECT_THAT(w.Events().Take(), ElementsAre("FolderChange NameSpace 'Old Mail'"));

  // The archive's root already bears this name; 0 means that nothing was raised.
  EXPECT_EQ(Raised([&] { s.personalRoot.Name("Old Mail"); }), 0)
      << "stores are no siblings of one another";
}

TEST_F(StoresTest, TheNameSpaceFoldersRaiseWhatTheIPMRootsChange) {
  // The new folder lies below a root, not among the roots, so the name space reports a change of
  // its parent instead of an addition.
  s.personalRoot.Folders().Add("Later");
  Pump();
  EXPECT_THAT(w.Events().Take(), ElementsAre("FolderChange NameSpace 'Personal Folders'"));
}

TEST_F(StoresTest, FilesAndHostSwitchesAreWhatTheFixtureSets) {
  EXPECT_EQ(s.personal.PstPath(),
            (machine().Home() / "Outlook Files" / "Personal Folders.pst").string());
  EXPECT_EQ(s.archive.OstPath(), "");
  const auto exchange = w.User().AddStore("Mailbox - Ann", 4);
  w.SetStoreFiles(exchange, "", "/home/ann/ann.ost", true);
  EXPECT_EQ(exchange.OstPath(), "/home/ann/ann.ost");
  EXPECT_TRUE(exchange.IsCached());
  EXPECT_FALSE(s.personal.IsCached());

  // Opened before the version is set, so the second Version check proves that a held application
  // sees the new value.
  const auto app = Application::Open(machine());
  EXPECT_EQ(app.Version(), "16.0.0.0");
  EXPECT_EQ(w.NameSpace().ExchangeConnectionMode(), 0);
  w.SetVersion("11.0.0.8312");
  w.SetExchangeConnectionMode(800);
  EXPECT_EQ(app.Version(), "11.0.0.8312");
  EXPECT_EQ(app.GetNamespace("MAPI").ExchangeConnectionMode(), 800);
}

TEST_F(StoresTest, AProfileNotInUseCanBeRemoved) {
  Outlook& outlook = w.outlook();
  outlook.RemoveProfile("Second");
  EXPECT_THAT(outlook.ProfileNames(), ElementsAre("Outlook"));
  EXPECT_EQ(session.Profiles().Count(), 1);
  // The profile is already gone, so a second removal raises 5, the same code as for the open
  // profile below.
  EXPECT_EQ(Raised([&] { outlook.RemoveProfile("Second"); }), 5);
  EXPECT_EQ(Raised([&] { outlook.RemoveProfile("Outlook"); }), 5);  // open
}

// What a failure in one row must not stop: each read raises on its own.
TEST_F(StoresTest, FaultsReachDefaultFoldersAndFolderIdentity) {
  const auto ns = w.NameSpace();
  const std::string inbox = s.inbox.EntryID();
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"session", [&] { session.GetDefaultFolder(6); }},
      {"store", [&] { s.personal.GetDefaultFolder(6); }},
      {"name space", [&] { ns.GetDefaultFolder(6); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // Armed anew on each pass, since a count of 1 is used up by the first open of the inbox. The
    // same call then succeeds, which shows that the fault does not linger.
    w.Faults().Fail(Op::Open, hr::kCallFailed, 1, inbox);
    EXPECT_EQ(Raised(call), hr::kCallFailed);
    EXPECT_EQ(Raised([&] { session.GetDefaultFolder(9); }), 0) << "another folder";
    EXPECT_EQ(Raised(call), 0) << "only the next call";
  }
  // A count of 2 covers the two inbox reads that follow, EntryID and then Name; the third read
  // succeeds. The calendar is untouched because the fault is tied to the inbox's ID. The cast is
  // needed as the literal exceeds the int32_t range.
  w.Faults().Fail(Op::Read, static_cast<int32_t>(0x80040680), 2, inbox);
  EXPECT_EQ(Raised([&] { (void)s.inbox.EntryID(); }), static_cast<int32_t>(0x80040680));
  EXPECT_EQ(Raised([&] { (void)s.inbox.Name(); }), static_cast<int32_t>(0x80040680));
  EXPECT_EQ(s.calendar.Name(), "Calendar");
  EXPECT_EQ(s.inbox.Name(), "Inbox");
}

}  // namespace
}  // namespace tov::ol
