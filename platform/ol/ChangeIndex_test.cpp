// The folder monitor's searches answered from the folder's indexes give
// what a pass over every item gives, and the mark of a folder's item IDs
// tells "nothing came, went or changed" only when that holds, through a
// folder's history of adds, edits, deletions, moves and a restart.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/ProfileStore.h"
#include "platform/ol/Restriction.h"
#include "platform/os/Machine_testing.h"

namespace tov::ol {
namespace {

constexpr uint32_t kModified = 0x30080040;

class ChangeIndexTest : public ::testing::Test {
 public:
  uint32_t Named(const char* name, uint16_t type) {
    return static_cast<uint32_t>(w->Utils().GetIDsFromNames(s.tasks, kProgramSet, name, true)) |
           type;
  }
  void Restart() {
    s = testing::Standard{};
    s = w->Reopen();
  }
  ProfileStore& ps() { return *w->store(); }

  // The inspection's two searches, of a synced folder and of another, and
  // the deletion check's.
  std::vector<std::pair<std::string, Restriction>> Searches(Date since) {
    const std::string fld = FolderId();
    const Restriction edited = Restriction::Property(kModified, RELOP_GE, Variant(since));
    const std::vector<Restriction> other = {
        Restriction::Exist(fld_tag), Restriction::Property(fld_tag, RELOP_NE, Variant(fld)),
        Restriction::Property(fld_tag, RELOP_NE, Variant(std::string()))};
    return {
        {"with an ID", Restriction::Exist(id_tag)},
        {"without an ID", Restriction::Not(Restriction::Exist(id_tag))},
        {"synced", Restriction::Or({edited, Restriction::Property(fld_tag, RELOP_NE, Variant(fld)),
                                    Restriction::Not(Restriction::Exist(id_tag)),
                                    Restriction::Property(id_tag, RELOP_EQ, Variant(std::string())),
                                    Restriction::Property(inspect_tag, RELOP_EQ, Variant(true))})},
        {"unsynced",
         Restriction::And({Restriction::Exist(id_tag),
                           Restriction::Property(id_tag, RELOP_NE, Variant(std::string())),
                           Restriction::Property(id_tag, RELOP_NE, Variant(std::string("--"))),
                           Restriction::Or({edited, Restriction::And(other)})})},
    };
  }
  std::string FolderId() { return "FLD-" + s.tasks.EntryID().substr(40); }

  // The folder's items in its order, as their entry IDs.
  std::vector<std::string> All() {
    std::vector<std::string> ids;
    for (const mapi::Message& m : s.tasks.Items()) ids.push_back(m.EntryID());
    return ids;
  }
  // The rows the table gives for the search, indexes and all.
  std::vector<std::string> Indexed(const Restriction& r) {
    const mapi::Table table = s.tasks.Items().MAPITable();
    table.Filter().Set(r);
    table.Restrict();
    table.Columns({tag::kEntryId});
    std::vector<std::string> ids;
    for (const auto& row : table.GetRows(table.GetRowCount()))
      ids.push_back(w->Utils().HexFromBinary(row[0]));
    return ids;
  }
  // Every item read, in the folder's order.
  std::vector<std::string> FullPass(const Restriction& r) {
    std::vector<std::string> ids;
    for (const std::string& entry : All()) {
      const Record& rec = ps().Get(ps().Resolve(entry, {}, {RecordKind::Item}, "t"), "t");
      if (r.Matches([&](uint32_t t) { return ps().ReadTag(rec, t); })) ids.push_back(entry);
    }
    return ids;
  }
  // The folder's IDs as the deletion check lists them, and who lacks one.
  std::string IdList() {
    std::string list = ";";
    for (const std::string& entry : All()) {
      const Record& rec = ps().Get(ps().Resolve(entry, {}, {RecordKind::Item}, "t"), "t");
      const auto v = ps().ReadTag(rec, id_tag);
      list += (v ? v->value.ToString() : "-") + ";";
    }
    return list;
  }
  std::optional<uint64_t> Mark() { return s.tasks.Items().ValuesMark(id_tag); }
  // The IDs as the deletion check's whole pass lists them: the holders, in
  // the folder's order.
  std::string HeldIdList() {
    std::string list = ";";
    for (const std::string& entry : All()) {
      const Record& rec = ps().Get(ps().Resolve(entry, {}, {RecordKind::Item}, "t"), "t");
      if (const auto v = ps().ReadTag(rec, id_tag)) list += v->value.ToString() + ";";
    }
    return list;
  }
  // A list of the IDs kept as the deletion check keeps its own: brought up
  // from the store's changes, read whole where those cannot tell.
  struct Kept {
    mapi::HeldValues ids;
    int reads = 0;
  };
  std::string BringUp(Kept& kept) {
    const mapi::Items items = s.tasks.Items();
    if (!kept.ids.BringUp(items, id_tag)) {
      ++kept.reads;
      EXPECT_TRUE(kept.ids.Read(items, id_tag));
    }
    return kept.ids.List(';');
  }
  static std::set<std::string> Entries(const std::string& list) {
    std::set<std::string> ids;
    for (size_t from = 1, end; (end = list.find(';', from)) != std::string::npos; from = end + 1)
      ids.insert(list.substr(from, end - from));
    return ids;
  }
  std::string IdOf(const mapi::Message& m) {
    const auto v =
        ps().ReadTag(ps().Get(ps().Resolve(m.EntryID(), {}, {RecordKind::Item}, "t"), "t"), id_tag);
    return v ? v->value.ToString() : std::string();
  }

  mapi::Message Add(const std::string& id, bool with_fld = true) {
    auto item = w->NewItem(s.tasks, 3).Set("Subject", "Task " + id);
    if (!id.empty()) item.Tag(id_tag, id);
    if (with_fld) item.Tag(fld_tag, FolderId());
    return item.Save();
  }
  mapi::Message At(size_t i) { return s.tasks.Items().Item(static_cast<int32_t>(i + 1)); }
  void Tick() { lan.Advance(5000); }

  os::testing::TempDir tmp;
  os::testing::Lan lan{tmp.path()};
  os::Machine& m = lan.AddMachine({.name = "PC1"});
  std::unique_ptr<testing::OutlookWorld> w =
      std::make_unique<testing::OutlookWorld>(m, testing::OutlookWorld::Options{false});
  testing::Standard s = w->StandardProfile();
  uint32_t fld_tag = Named("kxFldID", pt::kString8);
  uint32_t id_tag = Named("kxSCid", pt::kString8);
  uint32_t inspect_tag = Named("kxInspect", pt::kBoolean);
};

TEST_F(ChangeIndexTest, SearchesAndIdMarkFollowTheFolderThroughItsHistory) {
  for (int i = 1; i <= 6; ++i) Add("PC1_00000" + std::to_string(i));
  // Items of the projects folder, with that folder's ID, to move in.
  for (int i = 1; i <= 2; ++i)
    w->NewItem(s.projects, 0)
        .Set("Subject", "Elsewhere")
        .Tag(id_tag, "PC2_00000" + std::to_string(i))
        .Tag(fld_tag, std::string("FLD-other"))
        .Save();
  struct Step {
    const char* what;
    std::function<void()> act;
    bool ids_kept;  // the item IDs, their order and who lacks one stay
    bool told = true;  // the store tells what changed since the last step
  };
  mapi::Message bare;
  const Step steps[] = {
      {"nothing", [] {}, true},
      {"an edit",
       [&] {
         w->User().Edit(At(1), {{"Body", Variant("changed")}});
       },
       true},
      {"another program's edit",
       [&] {
         w->Other().Edit(At(2), {{"Subject", Variant("x")}});
       },
       true},
      {"marked for the inspection", [&] { w->Other().SetTag(At(3), inspect_tag, true); }, true},
      {"an item without an ID", [&] { bare = Add("", false); }, false},
      {"an ID emptied", [&] { w->Other().SetTag(At(0), id_tag, std::string()); }, false},
      {"an ID in other case", [&] { w->Other().SetTag(At(4), id_tag, std::string("pc1_000005")); },
       false},
      {"the folder ID of another folder",
       [&] { w->Other().SetTag(At(5), fld_tag, std::string("FLD-other")); }, true},
      {"moved out", [&] { w->User().Move(At(2), s.projects); }, false},
      {"moved in", [&] { w->User().Move(s.projects.Items().Item(1), s.tasks); }, false},
      {"deleted", [&] { w->User().Delete(At(1)); }, false},
      // As the receiver replaces a changed item: a new record, last.
      {"replaced",
       [&] {
         const std::string id = IdOf(At(1));
         w->Other().Remove(At(1));
         Add(id);
       },
       false},
      {"copied", [&] { w->User().Copy(At(2)); }, false},
      {"an ID given in the middle",
       [&] {
         w->Other().SetTag(bare, id_tag, std::string("PC1_000007"));
         bare = {};  // a handle holds the profile open
       },
       false},
      {"a restart", [&] { Restart(); }, true, false},
      {"an edit after the restart",
       [&] {
         w->User().Edit(At(0), {{"Body", Variant("again")}});
       },
       true},
      // More changes than the store keeps for a mark given before them (the
      // one the index was built with).
      {"many changes",
       [&] {
         for (int k = 0; k < 70; ++k) {
           w->Other().SetTag(At(static_cast<size_t>(k % 4)), id_tag, "PC1_1" + std::to_string(k));
           Mark();
         }
       },
       false, false},
      {"deleted after the restart", [&] { w->User().Delete(At(0)); }, false},
      {"moved out and back", [&] { w->User().Move(w->User().Move(At(0), s.projects), s.tasks); },
       false},
      {"added", [&] { Add("PC1_000009"); }, false},
      {"every item gone",
       [&] {
         while (!All().empty()) w->Other().Remove(At(0));
       },
       false},
      {"added to the empty folder", [&] { Add("PC1_000010"); }, false},
  };
  // Brought up at each step, and once every third: a list further behind.
  Kept each, lagging;
  BringUp(each);
  BringUp(lagging);
  // A mark of another folder's IDs tells nothing of these.
  const auto projects_mark = s.projects.Items().ValuesMark(id_tag);
  ASSERT_TRUE(projects_mark.has_value());
  EXPECT_FALSE(s.tasks.Items().ValuesSince(id_tag, projects_mark).has_value());
  int step_no = 0;
  each.ids.Settle();
  std::string last_whole = HeldIdList();
  std::map<uint64_t, std::string> lists;
  std::optional<uint64_t> mark = Mark();
  std::string list = IdList();
  const Date start = ps().NowUtc();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Tick();
    const Date before = ps().NowUtc();
    Tick();
    step.act();
    for (const Date since : {start, before, ps().NowUtc().AddSeconds(1)})
      for (const auto& [name, search] : Searches(since)) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Indexed(search), FullPass(search));
      }
    const std::optional<uint64_t> now = Mark();
    ASSERT_TRUE(now.has_value());
    const std::string ids = IdList();
    if (step.ids_kept && step.what != std::string("a restart")) {
      EXPECT_EQ(now, mark) << "the mark moved without a change of the IDs";
    }
    if (ids != list) {
      EXPECT_NE(now, mark) << "the IDs changed under one mark";
    }
    // A mark once given stands for one list only, before a restart or after.
    const auto [seen, fresh] = lists.emplace(*now, ids);
    if (!fresh) {
      EXPECT_EQ(seen->second, ids);
    }
    mark = now;
    list = ids;

    // The kept lists are the one a whole pass reads.
    const std::string whole = HeldIdList();
    const int reads = each.reads;
    EXPECT_EQ(BringUp(each), whole);
    EXPECT_EQ(each.reads - reads, step.told ? 0 : 1) << "read whole";
    // And the changes tell whether an ID of the last step's list went.
    if (step.told) {
      const std::set<std::string> now_held = Entries(whole);
      bool none_gone = true;
      for (const std::string& id : Entries(last_whole)) none_gone = none_gone && now_held.count(id);
      EXPECT_EQ(each.ids.NoneLost(), none_gone);
      // Which went, in the last list's order: what the check's pass over
      // every ID of that list finds missing.
      std::vector<std::string> gone;
      std::set<std::string> named;
      for (size_t from = 1, end; (end = last_whole.find(';', from)) != std::string::npos;
           from = end + 1) {
        const std::string id = last_whole.substr(from, end - from);
        if (!now_held.count(id) && named.insert(id).second) gone.push_back(id);
      }
      EXPECT_EQ(each.ids.LostSinceSettled(), gone);
      for (const std::string& id : Entries(last_whole))
        EXPECT_EQ(each.ids.Holds(id), now_held.count(id) != 0) << id;
    }
    each.ids.Settle();
    last_whole = whole;
    if (++step_no % 3 == 0) {
      EXPECT_EQ(BringUp(lagging), whole);
    }
  }
  EXPECT_EQ(BringUp(lagging), HeldIdList());
}

}  // namespace
}  // namespace tov::ol
