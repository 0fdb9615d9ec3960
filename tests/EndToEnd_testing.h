// The three computers of the end-to-end scenarios sharing one folder of
// every kind: set up through the connection wizard, every kind monitored,
// the person's work by kind, the turns the computers take until nothing
// waits, and the end checks (every folder equal field by field, each item
// and each ID once, a compare that finds nothing).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Text.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario::every_kind {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

// The kinds of folder, each with its synced folder of the standard profile.
enum class Kind { kMail, kCalendar, kTasks, kContacts, kNotes, kJournal };
constexpr Kind kKinds[] = {Kind::kMail,     Kind::kCalendar, Kind::kTasks,
                           Kind::kContacts, Kind::kNotes,    Kind::kJournal};

inline const char* Named(Kind k) {
  switch (k) {
    case Kind::kMail:
      return "mail";
    case Kind::kCalendar:
      return "calendar";
    case Kind::kTasks:
      return "tasks";
    case Kind::kContacts:
      return "contacts";
    case Kind::kNotes:
      return "notes";
    default:
      return "journal";
  }
}

inline ol::mapi::Folder Projects(const ol::testing::Standard& s) { return s.projects; }

inline ScenarioTest::FolderPick PickOf(Kind k) {
  switch (k) {
    case Kind::kMail:
      return Projects;
    case Kind::kCalendar:
      return Calendar;
    case Kind::kTasks:
      return Tasks;
    case Kind::kContacts:
      return Contacts;
    case Kind::kNotes:
      return Notes;
    default:
      return Journal;
  }
}

inline ol::mapi::Folder Sub(const ol::mapi::Folder& parent, const std::string& name) {
  for (const ol::mapi::Folder& f : parent.Folders())
    if (RemoveSyncSuffix(f.Name()) == name) return f;
  return {};
}

// How a person tells the items of a folder apart: a contact by its file-as
// name, a list by its name, anything else by its subject.
inline std::string Key(const ol::mapi::Message& item) {
  if (ItemGeneral::IsDistListItem(item)) return "list " + item.Get("DLName").ToString();
  if (item.MessageClass().starts_with("IPM.Contact")) return item.Get("FileAs").ToString();
  return item.Subject();
}

inline ol::mapi::Message FindKey(const ol::mapi::Folder& folder, const std::string& key) {
  for (const ol::mapi::Message& item : ScenarioTest::Items(folder))
    if (Key(item) == key) return item;
  return {};
}

class EndToEndTest : public ScenarioTest, public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  EndToEndTest() : ScenarioTest(GetParam(), /*persistent_registry=*/true) {}

  void SetUp() override {
    SetUpComputers();
    ASSERT_FALSE(HasFailure());
  }

  // A failed run names the windows each computer showed.
  void TearDown() override {
    if (!HasFailure()) return;
    for (Computer* on : Everyone()) {
      if (!on->powered()) continue;
      for (const forms::testing::ShownRecord& r : on->user().Shown())
        if (!r.name.starts_with("frmProgress") && r.name != "frmSyncWiz")
          std::cout << on->Name() << " showed " << r.name << ": " << r.Text("lblMessage")
                    << r.prompt << "\n";
    }
  }

  // The three computers as the person sets them up: the connection wizard
  // on each, every kind monitored, their engines started.
  // `others`: computers of the same network beside the three, set up the
  // same way; they take their turns too but share none of the folders.
  void SetUpComputers(const std::vector<Computer*>& others = {}) {
    C();
    others_ = others;
    for (Computer* on : Everyone()) {
      MonitorMail(*on);
      MonitorContacts(*on);
      MonitorNotesAndJournal(*on);
    }
    SetUpThroughWizard(Everyone());
    if (HasFailure()) return;
    StartAll();
  }

  std::vector<Computer*> All() { return {&A(), &B(), &C()}; }
  std::vector<Computer*> Everyone() {
    std::vector<Computer*> all = All();
    all.insert(all.end(), others_.begin(), others_.end());
    return all;
  }

  // ---- the person's work, by kind ----

  // A new item of the kind in the folder, as the person makes it; a mail
  // arrives in the Inbox and is moved there. Items made with the same key
  // on several computers are one item by their logical identity.
  ol::mapi::Message Make(Computer& on, Kind k, const ol::mapi::Folder& folder,
                         const std::string& key, int day) {
    const double today = std::floor(on.machine().clock().Now().Serial());
    const Date at = Date::FromSerial(today + day + 0.5);
    switch (k) {
      case Kind::kMail: {
        std::string id = key;
        for (char& ch : id)
          if (ch == ' ') ch = '.';
        const ol::mapi::Message in =
            Deliver(on, key, "<" + id + "@example.com>", {{"Body", Variant("about " + key)}});
        RunUntilIdle();
        return on.world().User().Move(in, folder);
      }
      case Kind::kContacts:
        return Save(on.world()
                        .NewItem(folder)
                        .Set("FirstName", Variant(key))
                        .Set("LastName", Variant("Person"))
                        .Set("FileAs", Variant(key))
                        .Set("CompanyName", Variant("Acme"))
                        .Set("Email1Address", Variant(Slug(key) + "@example.com")));
      case Kind::kNotes:
        return Save(on.world()
                        .NewItem(folder)
                        .Set("Subject", Variant(key))
                        .Set("Body", Variant(key + "\r\nremember it"))
                        .Set("Color", Variant(int32_t{3})));
      case Kind::kJournal:
        return Save(on.world()
                        .NewItem(folder)
                        .Set("Subject", Variant(key))
                        .Set("Start", Variant(at))
                        .Set("End", Variant(at.AddSeconds(1800)))
                        .Set("Type", Variant("Phone call"))
                        .Set("Body", Variant("talked about " + key)));
      case Kind::kTasks:
        return Save(on.world()
                        .NewItem(folder)
                        .Set("Subject", Variant(key))
                        .Set("DueDate", Variant(Date::FromSerial(today + day)))
                        .Set("Status", Variant(int32_t{1})));
      default:
        return Save(on.world()
                        .NewItem(folder)
                        .Set("Subject", Variant(key))
                        .Set("Start", Variant(at))
                        .Set("End", Variant(at.AddSeconds(3600)))
                        .Set("Location", Variant("Room 1")));
    }
  }
  ol::mapi::Message Save(ol::testing::ItemBuilder item) {
    const ol::mapi::Message saved = item.Save();
    RunUntilIdle();
    return saved;
  }
  static std::string Slug(std::string text) {
    for (char& ch : text) ch = ch == ' ' ? '.' : static_cast<char>(std::tolower(ch));
    return text;
  }
  // The person changes a field the kind shows.
  void ChangeItem(Computer& on, Kind k, const ol::mapi::Folder& folder, const std::string& key,
                  const std::string& value) {
    const ol::mapi::Message item = FindKey(folder, key);
    ASSERT_FALSE(item.IsNothing()) << Named(k) << " " << key << " on " << on.Name();
    // The person comes back to the item later than the program's last write.
    lan_.Advance(5000);
    const ol::testing::User& person = on.world().User();
    switch (k) {
      case Kind::kMail:
        person.Edit(item, {{"Categories", Variant(value)}, {"FlagStatus", Variant(int32_t{2})}});
        break;
      case Kind::kCalendar:
        person.Edit(item, {{"Location", Variant(value)}});
        break;
      case Kind::kTasks:
        person.Edit(item, {{"PercentComplete", Variant(int32_t{50})}, {"Body", Variant(value)}});
        break;
      case Kind::kContacts:
        person.Edit(item, {{"JobTitle", Variant(value)}});
        break;
      case Kind::kNotes:
        person.Edit(item,
                    {{"Body", Variant(key + "\r\n" + value)}, {"Color", Variant(int32_t{1})}});
        break;
      case Kind::kJournal:
        person.Edit(item, {{"Mileage", Variant(value)}});
        break;
    }
    RunUntilIdle();
  }
  void MoveItem(Computer& on, Kind k, const ol::mapi::Folder& from, const std::string& key,
                const ol::mapi::Folder& to) {
    const ol::mapi::Message item = FindKey(from, key);
    ASSERT_FALSE(item.IsNothing()) << Named(k) << " " << key << " on " << on.Name();
    lan_.Advance(5000);
    on.world().User().Move(item, to);
    RunUntilIdle();
  }
  void DeleteItem(Computer& on, Kind k, const ol::mapi::Folder& folder, const std::string& key) {
    const ol::mapi::Message item = FindKey(folder, key);
    ASSERT_FALSE(item.IsNothing()) << Named(k) << " " << key << " on " << on.Name();
    lan_.Advance(5000);
    on.world().User().Delete(item);
    RunUntilIdle();
  }

  // The message files that are meant to stay where they are (set aside),
  // by their path under the LAN's folder.
  std::function<bool(const std::string&)> kept_;

  bool OverFtp() const {
    return GetParam() == Mode::kFtp || GetParam() == Mode::kFtpZip || GetParam() == Mode::kFtpTls ||
           GetParam() == Mode::kLanAndFtp;
  }

  // The message files left anywhere: in the LAN server's folders, the
  // shares, the FTP server's tree and every computer's queues, a message
  // (six digits), its item file, an archive, a compare file or a part file
  // of an unfinished write. The partner lists and a compare's list of IDs
  // are no messages.
  std::vector<std::string> MessageFilesLeft() const {
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(tmp_.path())) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      const std::string stem = e.path().stem().string();
      const std::string ext = e.path().extension().string();
      const bool numbered = stem.size() == 6 && std::all_of(stem.begin(), stem.end(), ::isdigit) &&
                            (ext == ".txt" || ext == ".msg" || ext == ".rtf" || ext == ".zip");
      const bool compare = e.path().parent_path().filename() == "Compare" && name != "CmpIDs.txt";
      const std::string rel = fs::relative(e.path(), tmp_.path()).generic_string();
      if ((numbered || compare || ext == ".part") && !(kept_ && kept_(rel))) left.push_back(rel);
    }
    std::sort(left.begin(), left.end());
    return left;
  }

  // The computers that have files to handle: those left in their own
  // queues, and those waiting for them on the LAN server, a share or the
  // FTP server.
  std::set<std::string> Due() const {
    std::set<std::string> due;
    for (const std::string& left : MessageFilesLeft()) {
      const std::vector<std::string> parts = SplitAll(left, "/");
      std::string to = parts[0];
      for (size_t i = 0; i + 2 < parts.size(); ++i) {
        if (parts[i] == "ToviServer" && i + 3 < parts.size()) to = parts[i + 2];
        if (parts[i] == "Tovimer_Data") to = parts[i + 1];
      }
      due.insert(to);
    }
    return due;
  }

  // Every computer with files to handle takes its turn until none is left:
  // it reads, or over the FTP server its transfer takes its files up and
  // down and starts its reading.
  void Exchange() {
    for (int round = 0; round < 8; ++round) {
      RunUntilIdle();
      const std::set<std::string> due = Due();
      if (due.empty()) return;
      for (Computer* on : Everyone()) {
        if (!on->running() || !due.count(on->Name())) continue;
        if (OverFtp())
          TransferFiles(*on);
        else
          ReadMessages(*on);
      }
    }
  }

  // ---- the end checks ----

  // An item as the person compares it on every computer, with the
  // program's IDs; what is the receiver's own is left out.
  static Fields View(Computer& on, const ol::mapi::Message& item) {
    Fields f = Read(on, item);
    for (const char* own : {"ReminderSet", "ReminderMinutesBeforeStart", "ReceivedTime"})
      f.erase(own);
    if (ItemGeneral::IsDistListItem(item)) {
      const ol::ListMembers members = item.Members();
      for (int32_t i = 1; i <= members.Count(); ++i) {
        const ol::ListMember m = members.Item(i);
        f["Member " + std::to_string(i)] = m.Name() + "|" + m.Address() + "|" + m.AddressType();
      }
    }
    return f;
  }
  // A folder and its sub-folders: each item by its key under the folder's
  // path, and each sub-folder's path.
  struct Tree {
    std::map<std::string, Fields> items;
    std::set<std::string> folders;
    std::vector<std::string> doubled;  // keys met twice in one folder
    bool operator==(const Tree& o) const { return items == o.items && folders == o.folders; }
  };
  static void Walk(Computer& on, const ol::mapi::Folder& folder, const std::string& path,
                   Tree& tree) {
    tree.folders.insert(path);
    for (const ol::mapi::Message& item : Items(folder)) {
      const std::string key = path + " / " + Key(item);
      if (tree.items.count(key)) tree.doubled.push_back(key);
      tree.items[key] = View(on, item);
    }
    for (const ol::mapi::Folder& sub : folder.Folders())
      Walk(on, sub, path + "\\" + RemoveSyncSuffix(sub.Name()), tree);
  }
  Tree TreeOf(Computer& on, Kind k) {
    Tree tree;
    Walk(on, PickOf(k)(on.folders()), Named(k), tree);
    return tree;
  }

  // Every kind's folder the same on the three computers, each item once
  // and each item ID once.
  void ExpectAllEqual(const std::string& when) {
    SCOPED_TRACE(when);
    for (Kind k : kKinds) {
      std::map<std::string, std::set<std::string>> ids;  // computer -> the kind's item IDs
      const Tree a = TreeOf(A(), k);
      for (Computer* on : All()) {
        const Tree t = on == &A() ? a : TreeOf(*on, k);
        EXPECT_THAT(t.doubled, IsEmpty()) << Named(k) << " on " << on->Name();
        for (const auto& [key, fields] : t.items) {
          const std::string id = fields.at("kxSCid");
          EXPECT_FALSE(id.empty()) << key << " on " << on->Name() << " has no item ID";
          EXPECT_TRUE(ids[on->Name()].insert(id).second)
              << "item ID " << id << " twice on " << on->Name() << " (" << key << ")";
        }
        if (on == &A()) continue;
        EXPECT_EQ(t.folders, a.folders) << Named(k) << ": the sub-folders of " << on->Name();
        for (const auto& [key, fields] : a.items) {
          const auto there = t.items.find(key);
          if (there == t.items.end()) {
            ADD_FAILURE() << key << " is missing on " << on->Name();
            continue;
          }
          for (const auto& [field, value] : fields) {
            const auto v = there->second.find(field);
            EXPECT_TRUE(v != there->second.end() && v->second == value)
                << key << " on " << on->Name() << ": " << field << " is \""
                << (v == there->second.end() ? "(none)" : v->second) << "\", on PCA \"" << value
                << "\"";
          }
        }
        for (const auto& [key, fields] : t.items)
          if (!a.items.count(key)) ADD_FAILURE() << key << " is on " << on->Name() << " only";
      }
    }
  }
  void ExpectNothingWaiting() {
    EXPECT_THAT(MessageFilesLeft(), IsEmpty());
    for (Computer* from : All())
      for (Computer* to : All())
        if (from != to) {
          EXPECT_THAT(MessagesWaiting(*from, *to), IsEmpty())
              << "from " << from->Name() << " for " << to->Name();
        }
  }

  // ---- the steps ----

  // Step 2: items on A and B before the sync, one on both, then each
  // folder synced from A with B and C through the wizard.
  void SyncEveryKind() {
    for (Kind k : kKinds) {
      Make(A(), k, PickOf(k)(A().folders()), std::string("A ") + Named(k), 1);
      Make(B(), k, PickOf(k)(B().folders()), std::string("B ") + Named(k), 2);
    }
    // The same item made on both beforehand; the same mail delivered to both.
    std::vector<ol::mapi::Message> in;
    for (Computer* on : {&A(), &B()})
      in.push_back(
          Deliver(*on, "Both mail", "<both.mail@example.com>", {{"Body", Variant("about both")}}));
    RunUntilIdle();
    A().world().User().Move(in[0], A().folders().projects);
    B().world().User().Move(in[1], B().folders().projects);
    for (Kind k : kKinds)
      if (k != Kind::kMail)
        for (Computer* on : {&A(), &B()})
          Make(*on, k, PickOf(k)(on->folders()), std::string("Both ") + Named(k), 3);
    // A list in the contacts.
    const ol::mapi::Message team = A().world()
                                       .NewItem(A().folders().contacts, 7)
                                       .Set("DLName", "Team")
                                       .Set("Body", "meets on Monday")
                                       .Save();
    A().world().User().AddOneOffMember(team, "Dora", "dora@example.org");
    A().world().User().AddOneOffMember(team, "Eve", "eve@example.org");
    RunUntilIdle();

    // The person syncs one folder after another; the others read later.
    for (Kind k : kKinds) {
      SCOPED_TRACE(Named(k));
      frmSyncWiz* wizard = WalkSyncWizardToDataPage(A(), {&B(), &C()}, PickOf(k));
      ASSERT_NE(wizard, nullptr);
      FinishSyncWizard(A(), *wizard);
    }
    Exchange();
    for (Kind k : kKinds)
      for (Computer* on : {&B(), &C()})
        EXPECT_TRUE(on->g().gofldmon->IsSyncedWithComp(PickOf(k)(on->folders()), *on->Partner(A())))
            << Named(k) << " of " << on->Name();
  }

  // ---- step 3 ----

  static std::string Of(const std::string& who, Kind k) { return who + " " + Named(k); }
  static ol::mapi::Folder Archive(Computer& on, Kind k) {
    return Sub(PickOf(k)(on.folders()), "Archive");
  }

  // A sub-folder "Archive" in each kind's folder, made on A.
  void AddArchives() {
    for (Kind k : kKinds) A().world().User().AddFolder(PickOf(k)(A().folders()), "Archive");
    Exchange();
    for (Computer* on : All())
      for (Kind k : kKinds)
        ASSERT_FALSE(Archive(*on, k).IsNothing()) << Named(k) << " on " << on->Name();
  }

  // What the person at `on` does in one kind's folders: adds an item,
  // changes one, moves one into the sub-folder (or out of it) and deletes
  // one.
  struct Work {
    std::string add, change, move, del;
    bool move_out = false;    // the moved item is in the sub-folder
    bool del_in_sub = false;  // the deleted item is in the sub-folder
  };
  void DoWork(Computer& on, Kind k, const Work& w, int day) {
    SCOPED_TRACE(std::string(Named(k)) + " work on " + on.Name());
    const ol::mapi::Folder top = PickOf(k)(on.folders());
    const ol::mapi::Folder sub = Archive(on, k);
    Make(on, k, top, Of(w.add, k), day);
    ChangeItem(on, k, top, Of(w.change, k), "changed on " + on.Name());
    if (w.move_out)
      MoveItem(on, k, sub, Of(w.move, k), top);
    else
      MoveItem(on, k, top, Of(w.move, k), sub);
    DeleteItem(on, k, w.del_in_sub ? sub : top, Of(w.del, k));
  }

  // The computer's connection goes away and comes back: the LAN server or
  // the FTP server it reaches, or in peer-to-peer its own share. It works on
  // its own meanwhile, the others do nothing.
  void GoOffline(Computer& on) {
    switch (GetParam()) {
      case Mode::kServer:
        lan_.table().AddHost("SERVER").Online(false);
        on.user().On("frmMessage").Click("cmdOk");  // told it now works locally
        ReadMessages(on);
        EXPECT_TRUE(on.g().gbLocalModeLAN) << on.Name();
        break;
      case Mode::kPeer:
        lan_.table().AddHost(on.Name()).Online(false);
        break;
      case Mode::kCloud:
        // The cloud folder is on the computer's own drive: it works on as
        // ever, and its partners read what it wrote once they come to it.
        break;
      default:
        ftp_server()->Stop();
        on.user().On("frmMessage").Click("cmdOk");  // told it cannot connect
        TransferFiles(on);
        break;
    }
  }
  void GoOnline(Computer& on) {
    switch (GetParam()) {
      case Mode::kServer:
        lan_.table().AddHost("SERVER").Online(true);
        // The queued messages move to the server, those for each partner
        // with their progress window.
        on.user().LeaveOpen("frmProgress").LeaveOpen("frmProgress");
        ReadMessages(on);
        EXPECT_FALSE(on.g().gbLocalModeLAN) << on.Name();
        break;
      case Mode::kPeer:
        lan_.table().AddHost(on.Name()).Online(true);
        break;
      case Mode::kCloud:
        break;
      default:
        ftp_server()->Start();
        break;
    }
  }
  // The errors a lost connection writes.
  std::vector<std::string> Provoked() const { return {"on server SERVER failed. error#: 52"}; }

  // Sub-folders of the calendar: made, renamed, moved and deleted on
  // different computers.
  void ChangeSubFolders() {
    const auto cal = [](Computer& on) { return on.folders().calendar; };
    B().world().User().AddFolder(cal(B()), "Plans");
    B().world().User().AddFolder(cal(B()), "Team");
    B().world().User().AddFolder(cal(B()), "Old");
    Exchange();
    ASSERT_FALSE(Sub(cal(C()), "Plans").IsNothing());
    Make(C(), Kind::kCalendar, Sub(cal(C()), "Plans"), "Plans meeting", 6);
    C().world().User().RenameFolder(Sub(cal(C()), "Plans"), "Roadmap");
    Exchange();
    ASSERT_FALSE(Sub(cal(A()), "Roadmap").IsNothing());
    A().world().User().MoveFolder(Sub(cal(A()), "Roadmap"), Sub(cal(A()), "Team"));
    Exchange();
    // The others are asked whether their copy goes too, and say yes.
    A().user().On("frmMessage").Click("cmdOk");
    C().user().On("frmMessage").Click("cmdOk");
    B().world().User().Delete(Sub(cal(B()), "Old"));
    Exchange();
  }

  // A and B change the notes of one appointment before either reads; B's
  // are the later, so B's person is asked and keeps B's notes for all.
  void AnswerAConflict() {
    const std::string key = Of("C2", Kind::kCalendar);
    lan_.Advance(5000);
    A().world().User().Edit(FindKey(A().folders().calendar, key),
                            {{"Body", Variant("notes of A")}});
    RunUntilIdle();
    lan_.Advance(60000);
    B().world().User().Edit(FindKey(B().folders().calendar, key),
                            {{"Body", Variant("notes of B")}});
    RunUntilIdle();
    B().user().On("frmDiffBody").Click("optUpdOther").Click("cmdClose");
    ReadMessages(B());
    Exchange();
    EXPECT_THAT(B().user().ShownNamed("frmDiffBody"), ::testing::SizeIs(1));
    for (Computer* on : All())
      EXPECT_EQ(Trim(FindKey(on->folders().calendar, key).Body()), "notes of B") << on->Name();
  }

  // ---- step 4 ----

  // A asks B and C to compare each kind's folder: nothing is asked of the
  // person, nothing changes and nothing is left waiting.
  void CompareEveryKind() {
    std::map<Kind, Tree> before;
    for (Kind k : kKinds) before[k] = TreeOf(A(), k);
    const size_t shown = A().user().Shown().size();
    const auto ended = [&](const Computer& with) {
      return A().LogWith("END OF COMPARING DATA with computer " + with.Name()).size();
    };
    const size_t with_b = ended(B()), with_c = ended(C());
    for (Kind k : kKinds)
      A().g().gofldmon->AskCompsForCompareData(PickOf(k)(A().folders()), nullptr);
    Exchange();
    EXPECT_GT(ended(B()), with_b) << "no compare with PCB";
    EXPECT_GT(ended(C()), with_c) << "no compare with PCC";
    for (size_t i = shown; i < A().user().Shown().size(); ++i) {
      const forms::testing::ShownRecord& r = A().user().Shown()[i];
      if (r.name.starts_with("frmProgress")) continue;  // a status window asks nothing
      ADD_FAILURE() << "the compare showed " << r.name << " \"" << r.caption << "\" "
                    << r.Text("lblMessage") << r.prompt;
    }
    for (Kind k : kKinds) EXPECT_TRUE(TreeOf(A(), k) == before[k]) << Named(k);
    EXPECT_THAT(A().LogWith("not on other computer"), IsEmpty());
  }

 private:
  std::vector<Computer*> others_;
};

}  // namespace tov::scenario::every_kind
