/*
 * Feeds received journal messages to the import and checks the number it ends with, the entries
 * left in the journal folder, their fields and their mirrors. A test puts entries in the folder
 * with Here, builds a message with Lines (field lines alone) or WithItemFile (a whole entry),
 * passes it to Import and reads the folder back through Entries or ByID. Here and the message
 * headers share subject and times by default, so an entry matches by logical identity even where
 * the IDs differ; a test that must rule that match out gives another subject. Expected results are
 * 0 for a message done with, 890 for one kept for later and 900 for a refused header.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/items/journal/Journal_testing.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

// The receiver in New York: four hours behind UTC in July. A partner's
// 10:00 in Berlin is 8:00 UTC and 4:00 here.
class JournalImportTest : public testing::JournalWorldTest {
 protected:
  explicit JournalImportTest(bool pbRealWindows = false)
      : JournalWorldTest("America/New_York", pbRealWindows) {
    g_->goRemDataProc = std::make_shared<clsRemDataProcessor>(*g_);
  }

  // The same instants as the local 4:00 and 4:30 that Here and WithItemFile write (8:00 UTC less
  // four hours). Change them together, or the matches by logical identity are lost.
  static constexpr const char* kStartGMT = "7/1/2024 8:00:00 AM";
  static constexpr const char* kEndGMT = "7/1/2024 8:30:00 AM";

  // An entry here with the received entry's subject and times.
  ol::mapi::Message Here(const std::string& id = "", const std::string& subject = "Call") {
    return Entry(subject, "7/1/2024 4:00:00 AM", "7/1/2024 4:30:00 AM", id);
  }
  // A received message whose item file is an entry made elsewhere (it
  // carries another computer's IDs), or without one.
  std::string WithItemFile(const std::string& type, const std::string& id,
                           const std::string& subject = "Call", bool file = true) {
    // The header is built with true here and with false in Lines, so with file false the message
    // still announces an item file that does not exist; the "missing" case depends on that.
    const std::string txt = Received(type, Header(id, true, kStartGMT, kEndGMT, subject));
    if (!file) return txt;
    // Made outside the journal folder, so the import's search cannot take the source for an entry
    // that was already here.
    const ol::mapi::Message src = w_.NewItem(s_.deleted, int32_t{4})
                                      .Set("Subject", subject)
                                      .Set("Start", At("7/1/2024 4:00:00 AM"))
                                      .Set("End", At("7/1/2024 4:30:00 AM"))
                                      .Set("Type", "Meeting")
                                      .Set("Duration", Variant(int32_t{30}))
                                      .Set("ContactNames", "Bob")
                                      .Set("Body", "about the roof")
                                      .Named(ol::kProgramSet, "kxSCid", "PC9_000001")
                                      .Named(ol::kProgramSet, "kxFldID", "PC9_F000001")
                                      .Save();
    ItemFileOf(txt, src);
    // Only after the item file is written from it; from here on the file alone carries the entry.
    src.Delete();
    return txt;
  }
  std::string Lines(const std::string& type, const std::string& id,
                    const std::vector<std::string>& lines, const std::string& subject = "Call") {
    return Received(type, Header(id, false, kStartGMT, kEndGMT, subject), lines);
  }
  std::string Fixed(const ol::mapi::Message& m, const char* field) {
    return os::date::FormatFixed(m.Get(field).ToDate());
  }
};

TEST_F(JournalImportTest, EachLineLandsOnTheEntryAndItsMirror) {
  // An emptied Importance becomes 0, and a zero leaves the mirror alone, so the seeded 1 stays; an
  // emptied End becomes 1/1/4501 while its mirror is cleared. Start comes in as 8:00 UTC and is
  // stored, and mirrored, as 4:00 local. The Subject case holds "# $#", which resembles the
  // separator but must stay in the value.
  const struct {
    const char* line;
    const char* field;
    const char* value;   // the field as text afterwards
    const char* mirror;  // the mirror afterwards
  } cases[] = {
      {"Importance #$# @DEL@", "Importance", "0", "1"},
      {"Start #$# 7/1/2024 8:00:00 AM", "Start", "7/1/2024 4:00:00 AM", "7/1/2024 4:00:00 AM"},
      {"End #$# @DEL@", "End", "1/1/4501", ""},
      {"Sensitivity #$# 2", "Sensitivity", "2", "2"},
      {"Mileage #$# 12 km", "Mileage", "12 km", "12 km"},
      {"Type #$# @DEL@", "Type", "", ""},
      {"Subject #$# a # $# b", "Subject", "a # $# b", "a # $# b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ClearJournal();
    const ol::mapi::Message m = Here("PC2_000007");
    m.Set("Importance", Variant(int32_t{2}));
    m.Save();
    // The text before the first blank: "Importance #$# @DEL@" gives Importance, whose mirror is
    // kxImportance.
    const std::string key = std::string(c.line).substr(0, std::string(c.line).find(' '));
    // A stale mirror that differs from the field's old and new values, so the check below tells a
    // mirror left alone from one rewritten: for Importance 1, against 2 before and 0 after.
    SetNamed(m, "kx" + key, Variant(key == "Importance" ? "1" : "x"), key == "Importance" ? 4 : 0);

    // The line with the unknown key must neither fail the import nor stop the line before it from
    // landing.
    EXPECT_EQ(Import("JOUUPD", Lines("JOUUPD", "PC2_000007", {c.line, "Unknown #$# y"})), 0);
    const ol::mapi::Message after = ByID("PC2_000007");
    ASSERT_FALSE(after.IsNothing());
    const Variant v = after.Get(c.field);
    const bool is_date = key == "Start" || key == "End";
    EXPECT_EQ(is_date ? os::date::FormatFixed(v.ToDate()) : v.ToString(), c.value);
    const int32_t form = key == "Importance" || key == "Sensitivity" ? 4 : 0;
    EXPECT_EQ(fldmon().GetNamedProp(after, "kx" + key, form).ToString(), c.mirror);
    EXPECT_EQ(Named(after, "kxFldID"), "PC1_F000004");
  }
}

TEST_F(JournalImportTest, AnItemFileReplacesTheEntryWithItsIDAndCarriesOurIDs) {
  // The different subject leaves the ID as the only way to find this entry.
  const ol::mapi::Message old = Here("PC2_000007", "Old call");
  EXPECT_EQ(Import("JOUNEW", WithItemFile("JOUNEW", "PC2_000007")), 0);

  ASSERT_THAT(Entries(), ElementsAre("Call|PC2_000007"));
  const ol::mapi::Message m = ByID("PC2_000007");
  EXPECT_EQ(Named(m, "kxFldID"), "PC1_F000004") << "not the sender's file's folder";
  // A copy still marked kxImportOpen counts as left by an unfinished import and is removed when a
  // finished entry with its ID stands beside it, so a completed import has to clear the mark.
  EXPECT_FALSE(fldmon().GetNamedProp(m, "kxImportOpen", 2).ToBool());
  // What the item file carries.
  EXPECT_EQ(m.Get("Type").ToString(), "Meeting");
  EXPECT_EQ(m.Get("Duration").ToInt32(), 30);
  EXPECT_EQ(m.Get("ContactNames").ToString(), "Bob");
  EXPECT_EQ(Fixed(m, "Start"), "7/1/2024 4:00:00 AM");
  EXPECT_EQ(Named(m, "kxType"), "Meeting") << "its mirrors";
  // Exactly one deletion, that of the replaced entry.
  EXPECT_THAT(mon_->calls, ElementsAre("DeleteItem(Old call,True)"));
}

TEST_F(JournalImportTest, AnEntryFoundByItsLogicalIDOnlyTakesTheIDFirst) {
  Here("PC3_000005");
  // No entry carries PC2_000007, so the match comes from subject and times. The entry trades
  // PC3_000005 for the message's ID and then gets the line.
  EXPECT_EQ(Import("JOUUPD", Lines("JOUUPD", "PC2_000007", {"Mileage #$# 12 km"})), 0);
  ASSERT_THAT(Entries(), ElementsAre("Call|PC2_000007"));
  EXPECT_EQ(ByID("PC2_000007").Get("Mileage").ToString(), "12 km");

  // With the item file the entry found is replaced.
  SetNamed(ByID("PC2_000007"), "kxSCid", Variant("PC3_000006"), 0);
  EXPECT_EQ(Import("JOUNEW", WithItemFile("JOUNEW", "PC2_000008")), 0);
  EXPECT_THAT(Entries(), ElementsAre("Call|PC2_000008"));
}

// The notice of two entries with one ID is a real window the person closes.
class JournalDupIDTest : public JournalImportTest {
 protected:
  JournalDupIDTest() : JournalImportTest(true) {}
  forms::testing::ScriptedUi user_{machine_};
};

TEST_F(JournalDupIDTest, TwoEntriesWithTheIDImportNothing) {
  Here("PC2_000007");
  Here("PC2_000007", "Call too");
  // Scripted before the import, because the notice opens and waits for its click while Import is
  // still running.
  user_.On("frmMessage").Click("cmdOk");
  // Ends with 0 although nothing is applied: the message is done with, not kept for another try.
  EXPECT_EQ(Import("JOUUPD", Lines("JOUUPD", "PC2_000007", {"Mileage #$# 12 km"})), 0);
  EXPECT_THAT(user_.ShownNamed("frmMessage"), SizeIs(1));
  for (const ol::mapi::Message& m : s_.journal.Items()) EXPECT_EQ(m.Get("Mileage").ToString(), "");
  EXPECT_THAT(LogWith("two entries carry the ID PC2_000007"), SizeIs(1));

  // A copy an unfinished import left beside one finished entry goes.
  for (const ol::mapi::Message& m : s_.journal.Items())
    if (m.Subject() == "Call too") SetNamed(m, "kxImportOpen", Variant(true), 2);
  // With one copy marked as unfinished the ID is no longer ambiguous: that copy is deleted and the
  // line reaches the one that remains.
  EXPECT_EQ(Import("JOUUPD", Lines("JOUUPD", "PC2_000007", {"Mileage #$# 12 km"})), 0);
  ASSERT_THAT(Entries(), ElementsAre("Call|PC2_000007"));
  EXPECT_EQ(ByID("PC2_000007").Get("Mileage").ToString(), "12 km");
}

TEST_F(JournalImportTest, AnItemFileThatCannotBeMadeIntoAnEntryKeepsTheMessage) {
  const struct {
    const char* what;
    const char* type;
    bool here;     // an entry with the ID is here
    bool damaged;  // else missing
    int32_t result;
  } cases[] = {
      {"missing, new", "JOUNEW", false, false, 890},
      {"damaged, new", "JOUNEW", false, true, 890},
      {"damaged, update of an entry here", "JOUUPD", true, true, 890},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearJournal();
    if (c.here) Here("PC2_000007", "Old call");
    // Without an item file; the damaged cases then put plain text at the path where the import
    // looks for it.
    const std::string txt = WithItemFile(c.type, "PC2_000007", "Call", false);
    if (c.damaged) {
      os::TextFile out(machine_.files(), JournalItemFilePath(txt), os::TextFile::Mode::Output);
      out.Print("no item file");
      out.Close();
    }
    EXPECT_EQ(Import(c.type, txt), c.result);
    // The entry here must survive a failed replacement, which holds because the old entry is
    // deleted only once the new one is saved.
    EXPECT_EQ(Entries(), c.here ? std::vector<std::string>{"Old call|PC2_000007"}
                                : std::vector<std::string>{});
  }
}

TEST_F(JournalImportTest, SyncDataImportsIntoAnEmptyFolderAndAdoptsElsewhere) {
  g_->goSyncFld = s_.journal;
  Here("PC1_000001");
  // Set although the folder holds an entry with the same identity: the flag alone makes the import
  // skip the search, so both entries remain.
  g_->gbSyncFldWasEmpty = true;
  EXPECT_EQ(Import("SYNJOU", WithItemFile("SYNJOU", "PC2_000007")), 0);
  EXPECT_THAT(Entries(), UnorderedElementsAre("Call|PC1_000001", "Call|PC2_000007"))
      << "unsearched";
  EXPECT_EQ(g_->giSyncItemsImported, 1);

  ClearJournal();
  Here("PC1_000001");
  // Now the search runs, finds PC1_000001 by subject and times, and gives it the sender's ID
  // instead of adding a second entry.
  g_->gbSyncFldWasEmpty = false;
  EXPECT_EQ(Import("SYNJOU", WithItemFile("SYNJOU", "PC2_000008")), 0);
  EXPECT_THAT(Entries(), ElementsAre("Call|PC2_000008")) << "adopted";
  // The item file says "Meeting", so "Phone call" shows that the entry here was kept and mirrored
  // from its own fields, not replaced.
  EXPECT_EQ(Named(ByID("PC2_000008"), "kxType"), "Phone call") << "its mirrors";
  // The count runs on from the first import, and an adopted entry counts like an imported one.
  EXPECT_EQ(g_->giSyncItemsImported, 2);
  g_->goSyncFld = ol::mapi::Folder();
}

TEST_F(JournalImportTest, MergeDataOfAFolderNotSyncedWithTheSenderWait) {
  // The sender, PC2, is not among the folder's partners; adding it below is what turns 890 into 0.
  SyncWith(s_.journal, {"PC3"});
  EXPECT_EQ(Import("SYNWJO", WithItemFile("SYNWJO", "PC2_000007")), 890);
  EXPECT_THAT(Entries(), IsEmpty());
  SyncWith(s_.journal, {"PC2", "PC3"});
  EXPECT_EQ(Import("SYNWJO", WithItemFile("SYNWJO", "PC2_000007")), 0);
  EXPECT_THAT(Entries(), ElementsAre("Call|PC2_000007"));
}

TEST_F(JournalImportTest, AnUpdateOfAnEntryNotHereWaitsOrIsDropped) {
  // Two partners and a recent message: another may still bring the entry.
  const std::string lines = Lines("JOUUPD", "PC2_000007", {"Mileage #$# 12 km"});
  EXPECT_EQ(Import("JOUUPD", lines), 890);
  EXPECT_THAT(Entries(), IsEmpty());

  // One partner: the lines are dropped, the item file makes the entry.
  SyncWith(s_.journal, {"PC2"});
  // The same message as before. Only the partner list has changed, so no other computer can still
  // bring the entry and waiting would be pointless.
  EXPECT_EQ(Import("JOUUPD", lines), 0);
  EXPECT_THAT(LogWith("clsJournalProc.pmsgImportJournal: item to update not found on kxSCid or "
                      "logical ID!"),
              SizeIs(1));
  EXPECT_THAT(Entries(), IsEmpty());
  // Field lines cannot make up a whole entry, but an item file can, so this update creates what it
  // did not find.
  EXPECT_EQ(Import("JOUUPD", WithItemFile("JOUUPD", "PC2_000007")), 0);
  EXPECT_THAT(Entries(), ElementsAre("Call|PC2_000007"));
}

TEST_F(JournalImportTest, AHeaderThatDoesNotSplitIsRefused) {
  const std::string ok = Header("PC2_000007", false, kStartGMT, kEndGMT, "Call");
  // One section too many, one field too many after the subject, and too few fields. Each must be
  // refused before the Mileage line is applied or an entry is made.
  for (const std::string& data :
       {ok + "#%extra", Replace(ok, "#$Call", "#$Call#$more"), std::string("SYN#$PC2_000007")}) {
    SCOPED_TRACE(data);
    EXPECT_EQ(Import("JOUUPD", Received("JOUUPD", data, {"Mileage #$# 12 km"})), 900);
  }
  EXPECT_THAT(Entries(), IsEmpty());
}

TEST_F(JournalImportTest, TheFolderMonitorFindsEveryCopyByLogicalID) {
  const ol::mapi::Message a = Here("PC2_000001");
  Here("PC2_000002");
  Here("PC2_000003", "Other");
  const std::vector<std::string> ids = fldmon().GetItemLogicalIDs(a);
  EXPECT_EQ(ids[0], kStartGMT);
  const auto found = fldmon().FindItemsOnLogicalID(s_.journal, a, ids);
  ASSERT_TRUE(found.has_value());
  // The entry asked about is itself among the two; "Other" has the same times but fails on its
  // subject.
  EXPECT_THAT(*found, SizeIs(2));
}

}  // namespace
}  // namespace tov
