/*
 * Runs restrictions, row-by-row finds and Items.Restrict against four inbox items whose string ID
 * is set, empty, absent or two dashes. Most checks go through Matching, which opens a new table
 * each time and so sees the folder as it stands; tests that hold one table across changes also
 * show when its rows are read again. Items are rewritten, moved and deleted between searches, so
 * any answer kept from an earlier search would show as stale. Steps inside a test build on one
 * another, so their order matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/ol/OutlookWorld_testing.h"

namespace tov::ol {
namespace {

using mapi::Restriction;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class RestrictionTest : public testing::WorldTest {
 public:
  // The default zone serves the plain tests; a derived fixture passes its own to repeat the same
  // setup elsewhere.
  explicit RestrictionTest(std::string zone = "UTC") : WorldTest(std::move(zone)) {}

  void SetUp() override {
    const auto utils = w.Utils();
    // The lookup yields a tag with no type in its low 16 bits, so the string type is or-ed in. The
    // last argument has the name registered if it has no ID yet.
    id_ = static_cast<uint32_t>(utils.GetIDsFromNames(s.inbox, kProgramSet, "kxSCid", true)) |
          pt::kString8;
    // The four states the expected lists rely on: a real ID, one present but empty, no property at
    // all, and a placeholder text. The subjects run in folder order, so an ordered result reads
    // alphabetically.
    Add("A", "PC1_000001");
    Add("B", "");
    Add("C", std::nullopt);
    Add("D", "--");
  }

  // Keeps nullopt apart from an empty string: the first leaves the property off the item, the
  // second writes it with no text.
  void Add(const std::string& subject, std::optional<std::string> id) {
    auto b = w.NewItem(s.inbox, 0).Set("Subject", subject);
    if (id) b.Tag(id_, *id);
    b.Save();
  }

  // Returns the subjects that pass, in the table's order, so callers can check order as well as
  // content. Setting the filter alone does not narrow the rows; Restrict does. The limit of 100 is
  // far above what a test here adds.
  std::vector<std::string> Matching(const Restriction& r) {
    auto table = s.inbox.Items().MAPITable();
    table.Filter().Set(r);
    table.Columns({tag::kSubject});
    table.Restrict();
    std::vector<std::string> out;
    for (const auto& row : table.GetRows(100)) out.push_back(row[0].ToString());
    return out;
  }

  uint32_t id_ = 0;
};

TEST_F(RestrictionTest, AbsentPropertiesNeverMatchUnderAnyRelation) {
  using R = Restriction;
  struct Case {
    const char* name;
    Restriction r;
    std::vector<std::string> want;
  };
  // Keeps the property ID in the high half and swaps the type, so the same named property is asked
  // for as a boolean.
  const uint32_t as_bool = (id_ & 0xFFFF0000) | pt::kBoolean;
  // C shows the difference between two negations: NE needs a value and skips it, while Not turns
  // the failed EQ into a match and includes it. For LE "--", the empty text and the dashes pass,
  // but "PC1_000001" does not, as "P" sorts after "-".
  const Case cases[] = {
      {"EQ", R::Property(id_, RELOP_EQ, "PC1_000001"), {"A"}},
      {"EQ ignores case", R::Property(id_, RELOP_EQ, "pc1_000001"), {"A"}},
      {"NE skips the absent", R::Property(id_, RELOP_NE, "duplicateID"), {"A", "B", "D"}},
      {"LT", R::Property(id_, RELOP_LT, "zzz"), {"A", "B", "D"}},
      {"LE", R::Property(id_, RELOP_LE, "--"), {"B", "D"}},
      {"GT", R::Property(id_, RELOP_GT, ""), {"A", "D"}},
      {"GE", R::Property(id_, RELOP_GE, ""), {"A", "B", "D"}},
      {"cleared is not absent", R::Property(id_, RELOP_EQ, ""), {"B"}},
      {"never had one", R::Not(R::Exist(id_)), {"C"}},
      {"Not inverts", R::Not(R::Property(id_, RELOP_EQ, "PC1_000001")), {"B", "C", "D"}},
      {"another type is absent", R::Exist(as_bool), {}},
      {"and another type never compares", R::Property(as_bool, RELOP_NE, true), {}},
      {"real IDs",
       R::And({R::Exist(id_), R::Property(id_, RELOP_NE, ""), R::Property(id_, RELOP_NE, "--")}),
       {"A"}},
      {"Or", R::Or({R::Property(id_, RELOP_EQ, "--"), R::Not(R::Exist(id_))}), {"C", "D"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Matching(c.r), ElementsAreArray(c.want));
  }
}

// The equality search on one ID is answered from an index of the folder:
// every change of the property or of the folder's contents must show.
TEST_F(RestrictionTest, EqualitySearchFollowsEveryChange) {
  const auto ids = [&](const std::string& id) {
    return Matching(Restriction::Property(id_, RELOP_EQ, id));
  };
  // Both searches run before any change, one with a hit and one without, so each later step tests
  // an answer that has already been given once.
  EXPECT_THAT(ids("PC1_000001"), ElementsAre("A"));
  EXPECT_THAT(ids("PC1_000002"), IsEmpty());

  w.Other().SetTag(s.inbox.Items().Item(2), id_, "PC1_000001");
  EXPECT_THAT(ids("PC1_000001"), ElementsAre("A", "B")) << "a second item given the ID";

  Add("E", "pc1_000001");
  EXPECT_THAT(ids("PC1_000001"), ElementsAre("A", "B", "E")) << "a new item, in folder order";

  // A goes from one ID to another, so it has to leave the old answer and also enter the new one.
  w.Other().SetTag(s.inbox.Items().Item(1), id_, "PC1_000002");
  EXPECT_THAT(ids("PC1_000001"), ElementsAre("B", "E"));
  EXPECT_THAT(ids("PC1_000002"), ElementsAre("A"));

  s.inbox.Items().Item("E").Delete();
  EXPECT_THAT(ids("PC1_000001"), ElementsAre("B"));

  // Move hands back the item in its new folder, and that handle is what brings it back below.
  auto moved = s.inbox.Items().Item("B").Move(s.tasks);
  EXPECT_THAT(ids("PC1_000001"), IsEmpty()) << "moved out";
  moved.Move(s.inbox);
  EXPECT_THAT(ids("PC1_000001"), ElementsAre("B")) << "moved back in";

  w.Other().SetTag(s.inbox.Items().Item("C"), id_, "PC1_000002");
  EXPECT_THAT(ids("PC1_000002"), ElementsAre("A", "C")) << "an item that had no ID";

  // The same index answers a text equality inside an And, found row by row
  // or restricted.
  auto table = s.inbox.Items().MAPITable();
  table.Columns({tag::kSubject});
  table.Filter().Set(Restriction::And(
      {Restriction::Exist(tag::kSubject), Restriction::Property(id_, RELOP_EQ, "pc1_000002")}));
  // Finding applies the filter without Restrict, so the table still holds all the rows and steps
  // between the matching ones.
  ASSERT_TRUE(table.FindFirst());
  EXPECT_EQ(table.GetRow()[0].ToString(), "A");
  ASSERT_TRUE(table.FindNext());
  EXPECT_EQ(table.GetRow()[0].ToString(), "C");
  EXPECT_FALSE(table.FindNext());
  ASSERT_TRUE(table.FindFirst(false)) << "backwards";
  EXPECT_EQ(table.GetRow()[0].ToString(), "C");
  ASSERT_TRUE(table.FindNext(false));
  EXPECT_EQ(table.GetRow()[0].ToString(), "A");
  EXPECT_FALSE(table.FindNext(false));
  // A and C both carry this ID, but the first term refuses A, so the search has to go on to C
  // instead of stopping at the first candidate.
  table.Filter().Set(Restriction::And(
      {Restriction::Property(tag::kSubject, RELOP_NE, "A"),
       Restriction::Property(id_, RELOP_EQ, "pc1_000002")}));
  ASSERT_TRUE(table.FindFirst()) << "a candidate the other term refuses is passed";
  EXPECT_EQ(table.GetRow()[0].ToString(), "C");
  EXPECT_FALSE(table.FindNext());
  table.Filter().Set(Restriction::And(
      {Restriction::Exist(tag::kSubject), Restriction::Property(id_, RELOP_EQ, "pc1_000002")}));
  // The table is kept open while A loses the ID, so the next FindFirst must not offer A from what
  // it found earlier.
  w.Other().SetTag(s.inbox.Items().Item("A"), id_, "PC1_000003");
  ASSERT_TRUE(table.FindFirst());
  EXPECT_EQ(table.GetRow()[0].ToString(), "C");
  table.Restrict();
  EXPECT_EQ(table.GetRowCount(), 1);

  // And an Or of such equalities (any of a contact's addresses), each item
  // once and in folder order.
  const auto either = [&](const std::string& a, const std::string& b) {
    return Matching(Restriction::Or(
        {Restriction::Property(id_, RELOP_EQ, a), Restriction::Property(id_, RELOP_EQ, b)}));
  };
  // A now has 000003 and C has 000002. The terms name them the other way round, so joining the
  // answers term by term would give C first.
  EXPECT_THAT(either("PC1_000002", "PC1_000003"), ElementsAre("A", "C"));
  // Both terms mean the same ID apart from case, so A satisfies each and must still be listed
  // once.
  EXPECT_THAT(either("PC1_000003", "pc1_000003"), ElementsAre("A"));
  w.Other().SetTag(s.inbox.Items().Item("D"), id_, "PC1_000003");
  EXPECT_THAT(either("PC1_000002", "PC1_000003"), ElementsAre("A", "C", "D"));
  EXPECT_THAT(either("PC1_000009", "PC1_000008"), IsEmpty());
}

// A time equality is answered from the index as well (an appointment's
// search on its start and end), and in an And the term that can hold the
// fewest items decides which are read.
TEST_F(RestrictionTest, TimeEqualityFollowsEveryChangeAndTheFewestDecide) {
  const uint32_t when =
      static_cast<uint32_t>(w.Utils().GetIDsFromNames(s.inbox, kProgramSet, "kxWhen", true)) |
      pt::kSysTime;
  const Date noon = Date::FromParts(2030, 1, 7, 12, 0);
  const Date one = noon.AddSeconds(3600);
  // D gets no time, which the last check of this test depends on.
  for (const auto& [subject, at] : {std::pair{"A", noon}, {"B", noon}, {"C", one}})
    w.Other().SetTag(s.inbox.Items().Item(subject), when, Variant(at));
  const auto at = [&](const Date& d) {
    return Matching(Restriction::Property(when, RELOP_EQ, Variant(d)));
  };
  EXPECT_THAT(at(noon), ElementsAre("A", "B"));
  EXPECT_THAT(at(one), ElementsAre("C"));
  EXPECT_THAT(at(noon.AddSeconds(1)), IsEmpty());

  w.Other().SetTag(s.inbox.Items().Item("C"), when, Variant(noon));
  Add("E", "PC1_000001");
  w.Other().SetTag(s.inbox.Items().Item("E"), when, Variant(noon));
  EXPECT_THAT(at(noon), ElementsAre("A", "B", "C", "E"));
  EXPECT_THAT(at(one), IsEmpty());
  s.inbox.Items().Item("B").Delete();
  EXPECT_THAT(at(noon), ElementsAre("A", "C", "E"));

  using R = Restriction;
  // The ID holds for A and E, the time for A, C and E; only items in both may remain.
  EXPECT_THAT(Matching(R::And({R::Property(id_, RELOP_EQ, "pc1_000001"),
                               R::Property(when, RELOP_EQ, Variant(noon))})),
              ElementsAre("A", "E"));
  EXPECT_THAT(Matching(R::And(
                  {R::Property(id_, RELOP_NE, "--"), R::Property(when, RELOP_EQ, Variant(noon))})),
              ElementsAre("A", "E"))
      << "C has no ID";
  // Only D has the dashes and it has no time, so the shorter list leads to a candidate that the
  // time term then refuses.
  EXPECT_THAT(Matching(R::And(
                  {R::Property(when, RELOP_EQ, Variant(noon)), R::Property(id_, RELOP_EQ, "--")})),
              IsEmpty());
}

// A long's equality (a note's colour) is answered from the index too; the
// items come in the folder's order whatever order their entries took, and
// under a tag of no type, where a text may equal a long, nothing is lost.
TEST_F(RestrictionTest, LongEqualityFollowsEveryChangeInFolderOrder) {
  const uint32_t colour =
      static_cast<uint32_t>(w.Utils().GetIDsFromNames(s.inbox, kProgramSet, "kxColour", true)) |
      pt::kLong;
  for (const auto& [subject, c] : {std::pair{"A", 3}, {"B", 1}, {"C", 3}, {"D", 3}})
    w.Other().SetTag(s.inbox.Items().Item(subject), colour, Variant(int32_t{c}));
  const auto of = [&](const Variant& c) {
    return Matching(Restriction::Property(colour, RELOP_EQ, c));
  };
  EXPECT_THAT(of(Variant(int32_t{3})), ElementsAre("A", "C", "D"));
  EXPECT_THAT(of(Variant(int32_t{2})), IsEmpty());
  EXPECT_THAT(of(Variant("3")), ElementsAre("A", "C", "D")) << "a text converted as compared";
  // A text that cannot become a long matches nothing and raises no error.
  EXPECT_THAT(of(Variant("blue")), IsEmpty());

  // Changed in reverse order: the index's entries are then in that order.
  w.Other().SetTag(s.inbox.Items().Item("D"), colour, Variant(int32_t{1}));
  w.Other().SetTag(s.inbox.Items().Item("C"), colour, Variant(int32_t{1}));
  w.Other().SetTag(s.inbox.Items().Item("A"), colour, Variant(int32_t{1}));
  EXPECT_THAT(of(Variant(int32_t{1})), ElementsAre("A", "B", "C", "D"));
  EXPECT_THAT(of(Variant(int32_t{3})), IsEmpty());

  auto moved = s.inbox.Items().Item("A").Move(s.tasks);
  EXPECT_THAT(of(Variant(int32_t{1})), ElementsAre("B", "C", "D")) << "moved out";
  moved.Move(s.inbox);
  EXPECT_THAT(of(Variant(int32_t{1})), ElementsAre("B", "C", "D", "A")) << "moved back: last";
  s.inbox.Items().Item("C").Delete();
  EXPECT_THAT(of(Variant(int32_t{1})), ElementsAre("B", "D", "A"));

  using R = Restriction;
  // Colour 1 now belongs to B, D and A. B passes the inner Or through its empty ID, not through
  // Exist, as an empty value still counts as present.
  EXPECT_THAT(Matching(R::And({R::Property(colour, RELOP_EQ, Variant(int32_t{1})),
                               R::Or({R::Not(R::Exist(id_)), R::Property(id_, RELOP_EQ, "")})})),
              ElementsAre("B")) << "only D and A have IDs";

  // No type: one item holds a long, another the same number as text.
  const uint32_t loose =
      static_cast<uint32_t>(w.Utils().GetIDsFromNames(s.inbox, kProgramSet, "kxLoose", true));
  w.Other().SetTag(s.inbox.Items().Item("B"), loose | pt::kLong, Variant(int32_t{7}));
  w.Other().SetTag(s.inbox.Items().Item("D"), loose | pt::kString8, Variant("7"));
  // The tag's low half is zero, so it asks for either type. Looking among text values alone would
  // find D and lose B, whose long 7 equals the text once converted.
  EXPECT_THAT(Matching(R::Property(loose, RELOP_EQ, Variant("7"))), ElementsAre("B", "D"));
}

// Finding row by row tries only the rows the index names, placed among the
// rows as the table read them: both directions, a row moved out and back
// since (it arrives anew), one added since (not among the rows), and one
// record changed twice with a search between.
TEST_F(RestrictionTest, FindingByTheIndexKeepsTheRowsOrder) {
  for (const char* subject : {"A", "B", "C", "D"})
    w.Other().SetTag(s.inbox.Items().Item(subject), id_, "PC1_000007");
  auto table = s.inbox.Items().MAPITable();
  table.Columns({tag::kSubject});
  table.Filter().Set(Restriction::Property(id_, RELOP_EQ, "pc1_000007"));
  // FindFirst starts again from the end that the direction implies, so one table can be walked
  // repeatedly without rewinding it.
  const auto found = [&](bool forward) {
    std::vector<std::string> out;
    for (bool hit = table.FindFirst(forward); hit; hit = table.FindNext(forward))
      out.push_back(table.GetRow()[0].ToString());
    return out;
  };
  EXPECT_THAT(found(true), ElementsAre("A", "B", "C", "D"));
  EXPECT_THAT(found(false), ElementsAre("D", "C", "B", "A"));
  // The folder's order is now A, C, D, B, E, while the open table still has its rows as A, B, C,
  // D.
  s.inbox.Items().Item("B").Move(s.tasks).Move(s.inbox);
  Add("E", "PC1_000007");
  w.Other().SetTag(s.inbox.Items().Item("C"), id_, "PC1_000008");
  // The rows as read: B still second; E is not among them.
  EXPECT_THAT(found(true), ElementsAre("A", "B", "D"));
  EXPECT_THAT(found(false), ElementsAre("D", "B", "A"));
  // Rewinding makes the table read the folder again, which brings in E and puts B after D.
  table.GoToFirst();
  EXPECT_THAT(found(true), ElementsAre("A", "D", "B", "E")) << "read again: in folder order";

  w.Other().SetTag(s.inbox.Items().Item("D"), id_, "PC1_000009");
  EXPECT_THAT(Matching(Restriction::Property(id_, RELOP_EQ, "PC1_000009")), ElementsAre("D"));
  w.Other().SetTag(s.inbox.Items().Item("D"), id_, "PC1_000010");
  EXPECT_THAT(Matching(Restriction::Property(id_, RELOP_EQ, "PC1_000010")), ElementsAre("D"));
  EXPECT_THAT(Matching(Restriction::Property(id_, RELOP_EQ, "PC1_000009")), IsEmpty());
}

TEST_F(RestrictionTest, TableReadsRowsFindsAndRewinds) {
  auto table = s.inbox.Items().MAPITable();
  table.Columns({tag::kSubject, tag::kBody, tag::kEntryId});
  EXPECT_EQ(table.GetRowCount(), 4);
  // GetRow returns the current row and moves on, so after it GetRows(10) has three rows left and
  // the next GetRow comes back empty.
  const auto first = table.GetRow();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].ToString(), "A");
  EXPECT_TRUE(first[1].IsEmpty());
  EXPECT_EQ(w.Utils().HexFromBinary(first[2]), s.inbox.Items().Item(1).EntryID());
  EXPECT_EQ(table.GetRows(10).size(), 3u);
  EXPECT_TRUE(table.GetRow().empty());

  // C has no ID and is passed over, so B and D are the only hits. The find starts at the top
  // although the reads above had reached the end.
  table.Filter().Set(Restriction::Property(id_, RELOP_NE, "PC1_000001"));
  ASSERT_TRUE(table.FindFirst());
  EXPECT_EQ(table.GetRow()[0].ToString(), "B");
  ASSERT_TRUE(table.FindNext());
  EXPECT_EQ(table.GetRow()[0].ToString(), "D");
  EXPECT_FALSE(table.FindNext());
  EXPECT_EQ(table.GetRowCount(), 4) << "finding does not restrict";

  table.Restrict();
  EXPECT_EQ(table.GetRowCount(), 2);
  table.Filter().Clear();
  table.GoToFirst();
  EXPECT_EQ(table.GetRowCount(), 4);
}

TEST_F(RestrictionTest, ItemsRestrictTakesOneComparison) {
  w.User().MarkRead(s.inbox.Items().Item(2), false);
  auto subjects = [&](const char* filter) {
    std::vector<std::string> out;
    for (const auto& item : s.inbox.Items().Restrict(filter)) out.push_back(item.Subject());
    return out;
  };
  // A number is accepted for a boolean member, the brackets are optional and the member's name
  // ignores case.
  EXPECT_THAT(subjects("UnRead = 1"), ElementsAre("B"));
  EXPECT_THAT(subjects("[Unread] = True"), ElementsAre("B"));
  EXPECT_THAT(subjects("[UnRead] = False"), ElementsAre("A", "C", "D"));
  EXPECT_THAT(subjects("[Subject] = 'c'"), ElementsAre("C"));
  EXPECT_THAT(subjects("Subject >= 'C'"), ElementsAre("C", "D"));
  EXPECT_THAT(MAPIFolder::From(s.inbox).Items().Restrict("UnRead = 1").Count(), 1);

  // In turn: no operator, an unknown member, a doubled operator, unquoted text, an unclosed
  // bracket, text for a boolean, and a date in another layout.
  for (const char* bad : {"UnRead", "Nonsense = 1", "UnRead == 1", "Subject = A", "[Subject = 'x'",
                          "UnRead = 'x'", "CreationTime = '3/1/2024'"}) {
    SCOPED_TRACE(bad);
    try {
      s.inbox.Items().Restrict(bad);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 5);
    }
  }
}

TEST_F(RestrictionTest, RestrictResultIsASnapshot) {
  auto unread = s.inbox.Items().Restrict("[Subject] <> 'zzz'");
  // Deleting inside the loop would shift positions in a live collection and skip items; here all
  // four are reached, and the result still counts them afterwards.
  for (const auto& item : unread) item.Delete();
  EXPECT_EQ(unread.Count(), 4);
  EXPECT_EQ(s.inbox.Items().Count(), 0);
}

// Berlin is at least an hour ahead of UTC, so a mix-up of local and UTC time cannot hide as it
// would in the default zone.
class ZoneRestrictionTest : public RestrictionTest {
 public:
  ZoneRestrictionTest() : RestrictionTest("Europe/Berlin") {}
};

TEST_F(ZoneRestrictionTest, TimesCompareInUtc) {
  const auto utils = w.Utils();
  const Date now_local = machine().clock().Now();
  // The margin of 60 seconds either way is much smaller than the zone's offset, so comparing an
  // unconverted local time would upset one of the two results.
  auto since = [&](int seconds) {
    return Matching(Restriction::Property(tag::kLastModificationTime, RELOP_GE,
                                          utils.LocalToGMT(now_local.AddSeconds(seconds))));
  };
  EXPECT_THAT(since(-60), ElementsAre("A", "B", "C", "D"));
  EXPECT_THAT(since(60), IsEmpty());
  EXPECT_EQ(utils.GMTToLocal(machine().clock().NowUtc()), now_local);

  const std::string local =
      os::date::Format(now_local, "yyyy-mm-dd hh:nn:ss", os::date::Style::Fixed);
  // Unlike the table's tag, this filter takes local time. Equality to the second works because the
  // clock has not been advanced since the items were saved.
  EXPECT_EQ(s.inbox.Items().Restrict("[LastModificationTime] = '" + local + "'").Count(), 4);
}

}  // namespace
}  // namespace tov::ol
