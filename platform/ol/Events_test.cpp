/*
 * Pins down which events the store operations raise, in what order and when. Operations only queue
 * their events; Pump runs the message loop, which hands them to the sinks. The fixture's recorder
 * turns each event into a line of text, and the tests compare those lines, while tests about the
 * sinks themselves subscribe small sink classes through WithEvents. They also cover sinks that
 * raise, pump, come too late or leave before delivery.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookWorld_testing.h"

namespace tov::ol {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class EventsTest : public testing::WorldTest {
 public:
  // A change to a folder is reported by its parent's collection, so the root is sunk as well to
  // catch the FolderChange lines for Inbox and Deleted Items.
  EventsTest() {
    for (const auto& f : {s.personalRoot, s.inbox, s.projects, s.deleted}) w.Events().Sink(f);
  }
  mapi::Message Mail(const mapi::Folder& f, const std::string& subject) {
    return w.NewItem(f, 0).Set("Subject", subject).Save();
  }
};

// The operation receives a freshly saved, read mail named "Base" in the Inbox; the lines are the
// whole expected sequence, in order.
struct Case {
  const char* name;
  std::function<void(EventsTest&, mapi::Message&)> act;
  std::vector<std::string> lines;
};

// The cases run in order on one world: "Work" is Projects renamed.
TEST_F(EventsTest, EachOperationRaisesItsEventsAfterTheCallOnly) {
  const Case cases[] = {
      {"save new",
       [](EventsTest& t, mapi::Message&) { t.Mail(t.s.inbox, "New"); },
       {"ItemAdd Inbox 'New'", "FolderChange Personal Folders 'Inbox'"}},
      {"save change",
       [](EventsTest&, mapi::Message& m) {
         // An edited subject raises ItemChange alone, while the read state in the next case also
         // raises FolderChange for the folder.
         m.Subject("Edited");
         m.Save();
       },
       {"ItemChange Inbox 'Edited'"}},
      {"read state",
       [](EventsTest& t, mapi::Message& m) { t.w.User().MarkRead(m, false); },
       {"ItemChange Inbox 'Base'", "FolderChange Personal Folders 'Inbox'"}},
      {"move",
       [](EventsTest& t, mapi::Message& m) { m.Move(t.s.projects); },
       {"ItemRemove Inbox", "ItemAdd Projects 'Base'", "FolderChange Personal Folders 'Inbox'",
        "FolderChange Inbox 'Projects'"}},
      {"delete",
       [](EventsTest&, mapi::Message& m) { m.Delete(); },
       {"ItemRemove Inbox", "ItemAdd Deleted Items 'Base'", "FolderChange Personal Folders 'Inbox'",
        "FolderChange Personal Folders 'Deleted Items'"}},
      {"copy",
       [](EventsTest&, mapi::Message& m) { m.Copy(); },
       {"ItemAdd Inbox 'Base'", "FolderChange Personal Folders 'Inbox'"}},
      {"another program",
       [](EventsTest& t, mapi::Message& m) {
         // An edit by another program arrives just as one made in this session does.
         t.w.Other().Edit(m, {{"Subject", "Theirs"}});
       },
       {"ItemChange Inbox 'Theirs'"}},
      {"folder add",
       [](EventsTest& t, mapi::Message&) { t.w.User().AddFolder(t.s.inbox, "Later"); },
       {"FolderAdd Inbox 'Later'", "FolderChange Personal Folders 'Inbox'"}},
      {"folder rename",
       [](EventsTest& t, mapi::Message&) { t.s.projects.Name("Work"); },
       {"FolderChange Inbox 'Work'"}},
      {"folder delete",
       [](EventsTest& t, mapi::Message&) { t.s.projects.Delete(); },
       {"FolderRemove Inbox", "FolderAdd Deleted Items 'Work'",
        "FolderChange Personal Folders 'Inbox'", "FolderChange Personal Folders 'Deleted Items'"}},
      {"hidden item",
       [](EventsTest& t, mapi::Message&) { t.w.NewHidden(t.s.inbox, "kxFldInfo").Save(); },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Saving and marking the mail raise events of their own, so they are pumped and taken off
    // before the operation runs.
    auto base = Mail(s.inbox, "Base");
    w.User().MarkRead(base);
    Pump();
    w.Events().Take();

    c.act(*this, base);
    // Lines only looks at the record; Take returns it and empties it for the next case.
    EXPECT_THAT(w.Events().Lines(), IsEmpty()) << "delivered inside the call";
    Pump();
    EXPECT_THAT(w.Events().Take(), ElementsAreArray(c.lines));
  }
}

TEST_F(EventsTest, DeliveryHandsTheRecordAsItIsThen) {
  // The add is queued while the subject is "First", but delivery reads the item as it has become
  // and reports "Second" for both the add and the change. The removed mail still gets its ItemAdd,
  // with an error number in place of the subject it can no longer give.
  auto item = Mail(s.inbox, "First");
  item.Subject("Second");
  item.Save();
  auto gone = Mail(s.inbox, "Gone");
  w.Other().Remove(gone);
  Pump();
  EXPECT_THAT(w.Events().Take(),
              ElementsAre("ItemAdd Inbox 'Second'", "FolderChange Personal Folders 'Inbox'",
                          "ItemChange Inbox 'Second'", "ItemAdd Inbox <-2147221238>",
                          "FolderChange Personal Folders 'Inbox'", "ItemRemove Inbox",
                          "FolderChange Personal Folders 'Inbox'"));
}

// A handler that saves and pumps sees its own change arrive in the nested
// pump, not inside Save.
class PumpingSink : public ItemsEvents {
 public:
  // The machine is held by reference and must outlive the sink.
  PumpingSink(os::Machine& m, mapi::Folder f) : m_(m), f_(std::move(f)) {}
  void ItemAdd(const Item& item) override {
    seen.push_back(item.Subject() + " " + item.TypeName());
    // Only "outer" makes a new mail; without this test "inner" would save another one, and so on
    // without end.
    if (item.Subject() != "outer") return;
    auto inner = mapi::Message::From(f_.Items().Add());
    inner.Subject("inner");
    inner.Save();
    seen.push_back("saved");
    // The nested pump delivers the add of "inner", so this method is entered again before the
    // outer call has ended.
    m_.loop().DoEvents();
    seen.push_back("pumped");
  }
  std::vector<std::string> seen;

 private:
  os::Machine& m_;
  mapi::Folder f_;
};

TEST_F(EventsTest, NestedPumpDeliversInTheObjectModelView) {
  PumpingSink sink(machine(), s.inbox);
  // Declared after the sink, the subscription is destroyed first, so it ends before the sink does.
  WithEvents<Items> items;
  items.Set(MAPIFolder::From(s.inbox).Items(), sink);
  Mail(s.inbox, "outer");
  Pump();
  EXPECT_THAT(sink.seen, ElementsAre("outer MailItem", "saved", "inner MailItem", "pumped"));
}

TEST_F(EventsTest, OnlySinksRegisteredWhenPostedAndStillAliveReceive) {
  // The three sinks differ only in timing: a is set before the mail is saved and kept, b is set
  // after it, and c is set before it but reset before the pump. Only a may receive the event.
  PumpingSink early(machine(), s.drafts), late(machine(), s.drafts), dropped(machine(), s.drafts);
  WithEvents<Items> a, b, c;
  a.Set(MAPIFolder::From(s.drafts).Items(), early);
  c.Set(MAPIFolder::From(s.drafts).Items(), dropped);
  Mail(s.drafts, "x");
  // The receivers are fixed when the event is posted, so this sink is too late although it is
  // there at delivery.
  b.Set(MAPIFolder::From(s.drafts).Items(), late);
  // Being registered at posting is not enough: an ended subscription gets nothing, even for an
  // event already queued.
  c.Reset();
  Pump();
  EXPECT_THAT(early.seen, ElementsAre("x MailItem"));
  EXPECT_THAT(late.seen, IsEmpty());
  EXPECT_THAT(dropped.seen, IsEmpty());
}

// Each sink gets the event as its own loop task: one that raises is
// reported and one that pumps runs the others' share of the event first.
TEST_F(EventsTest, ARaisingOrPumpingSinkChangesNothingForTheOthers) {
  std::vector<std::string> uncaught;
  machine().loop().SetUncaughtHook([&](std::exception_ptr ep) {
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      uncaught.push_back(e.what());
    }
  });
  struct Raising : ItemsEvents {
    void ItemAdd(const Item&) override { throw std::runtime_error("sink failed"); }
  } raising;
  struct Recorder : ItemsEvents {
    std::vector<std::string> seen;
    void ItemAdd(const Item& item) override { seen.push_back(item.Subject() + " " + item.TypeName()); }
  } after;
  PumpingSink pumping(machine(), s.drafts);
  WithEvents<Items> a, b, c;
  a.Set(MAPIFolder::From(s.drafts).Items(), raising);
  b.Set(MAPIFolder::From(s.drafts).Items(), pumping);
  c.Set(MAPIFolder::From(s.drafts).Items(), after);
  // Saving "outer" queues one task for each of the three sinks. The first raises; the second saves
  // "inner", which queues three more tasks behind the third sink's "outer", and then pumps. So the
  // third sink sees "outer" before "inner", and the raising sink fails twice, once for each mail.
  Mail(s.drafts, "outer");
  Pump();
  EXPECT_THAT(uncaught, ElementsAre("sink failed", "sink failed")) << "reported, never swallowed";
  EXPECT_THAT(pumping.seen, ElementsAre("outer MailItem", "saved", "inner MailItem", "pumped"));
  EXPECT_THAT(after.seen, ElementsAre("outer MailItem", "inner MailItem"))
      << "the event reaches the later sink before what the pump raised";
}

TEST_F(EventsTest, HiddenItemsRaiseNothingEvenWhenSunk) {
  PumpingSink sink(machine(), s.inbox);
  WithEvents<mapi::Items> hidden;
  // This sink sits on the hidden collection itself, so a count of 0 means that no event was raised
  // there, not just that none was recorded elsewhere.
  struct Counter : mapi::ItemsEvents {
    int n = 0;
    void ItemAdd(const mapi::Message&) override { ++n; }
  } counter;
  hidden.Set(s.inbox.HiddenItems(), counter);
  w.NewHidden(s.inbox, "LastFolderID").Save().Delete();
  Pump();
  EXPECT_EQ(counter.n, 0);
  // The Inbox and root sinks stay silent too: neither the save nor the delete gives a
  // FolderChange.
  EXPECT_THAT(w.Events().Lines(), IsEmpty());
}

TEST_F(EventsTest, StoreAddArrivesOnTheSessionStores) {
  auto session = w.Session();
  w.Events().SinkStores(session);
  w.User().AddStore("Backup", 1);
  // Adding a store only queues its event, as with items; the line appears after Pump.
  EXPECT_THAT(w.Events().Lines(), IsEmpty());
  Pump();
  EXPECT_THAT(w.Events().Take(), ElementsAre("StoreAdd 'Backup'"));
}

}  // namespace
}  // namespace tov::ol
