/*
 * Runs journal entries through the journal writer and checks what lands in the server folders of
 * PC2 and PC3: a text file that starts with the header and, for a whole entry, a .msg file beside
 * it. An update is judged against the mirrors, named properties such as kxMileage that the last
 * sending left on the entry. Tests of updates therefore send the entry as new first, delete those
 * files, change a field and send again. Where no file is expected, the stamp kxToviLMT and the
 * monitor's list of calls show what was done instead.
 */
#include "engine/items/journal/clsJournal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/items/journal/Journal_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// The sender in Berlin: two hours ahead of UTC in July.
class JournalWriterTest : public testing::JournalWorldTest {
 protected:
  // A zone away from UTC makes a missed or doubled conversion show: 10:00 AM on the entry has to
  // read 8:00 AM in the files.
  JournalWriterTest() : JournalWorldTest("Europe/Berlin") {}

  // The text files for the partner, read whole.
  std::vector<std::string> Texts(const std::string& partner) {
    std::vector<std::string> out;
    for (const std::string& f : Files(partner))
      if (f.ends_with(".txt")) out.push_back(Content(partner, f));
    return out;
  }
  size_t ItemFiles(const std::string& partner) {
    size_t n = 0;
    // The bool adds 0 or 1, so n ends as the number of .msg files.
    for (const std::string& f : Files(partner)) n += f.ends_with(".msg");
    return n;
  }
  // Files stay in the partner folders until removed, so a test that counts the output of one call
  // has to clear what earlier calls wrote.
  void ClearFiles() {
    for (const char* p : {"PC2", "PC3"})
      for (const std::string& f : Files(p))
        std::filesystem::remove(tmp_.path() / "server" / "PC1" / p / f);
  }
  // An entry sent once as new, its files then cleared: its mirrors are
  // those of a synced entry.
  ol::mapi::Message Sent(const std::string& subject = "Call Ann") {
    const ol::mapi::Message m =
        Entry(subject, "7/1/2024 10:00:00 AM", "7/1/2024 10:30:00 AM", "PC1_000042");
    // Known starting values for the mirrors: the tests below change the mileage from 5 km to 12 km
    // and the importance from 1 to 0.
    m.Set("Importance", Variant(int32_t{1}));
    m.Set("Mileage", Variant("5 km"));
    m.Save();
    journal_->CreateJournalDataFiles(m, s_.journal, clsJournal::kNew, nullptr);
    ClearFiles();
    // The sending as new leaves its own calls in the list; without this the exact ElementsAre
    // checks would see them too.
    mon_->calls.clear();
    return ByID("PC1_000042");
  }
  void Update(const ol::mapi::Message& m) {
    journal_->CreateJournalDataFiles(m, s_.journal, clsJournal::kUpdate, nullptr);
  }
  std::string Path() { return fldmon().CreateFolderPathAndType(s_.journal, false); }
};

TEST_F(JournalWriterTest, ANewEntryTravelsWholeInUTCBesideItsItemFile) {
  const ol::mapi::Message m = Entry("Call\r\nAnn", "7/1/2024 10:00:00 AM", "7/1/2024 10:30:00 AM");
  // Read before the call, because the header is expected to carry the modification time the entry
  // had then, turned into UTC.
  const std::string modified =
      os::date::FormatFixed(ol::mapi::Utils(machine_).LocalToGMT(m.LastModificationTime()));

  journal_->CreateJournalDataFiles(m, s_.journal, clsJournal::kNew, nullptr);

  // "#%" divides the groups and "#$" the fields within one. The line break in the subject travels
  // as the word CrLf, 10:00 and 10:30 AM become 8:00 and 8:30 AM, and the closing "-" stands for
  // no links.
  const std::string header = "JOUNEW#$SYN#$PC1_000001#$M#$600#%" + modified +
                             "#%7/1/2024 8:00:00 AM#$7/1/2024 8:30:00 AM#$Call CrLf Ann#%" +
                             Path() + "#%-";
  for (const char* p : {"PC2", "PC3"}) {
    SCOPED_TRACE(p);
    ASSERT_THAT(Texts(p), SizeIs(1));
    // Cuts the line ends after the header. For a text of nothing but line ends the search gives
    // npos, npos + 1 wraps to 0, and the comparison fails on an empty string.
    EXPECT_EQ(Texts(p)[0].substr(0, Texts(p)[0].find_last_not_of("\r\n") + 1), header);
    EXPECT_EQ(ItemFiles(p), 1u) << "the item file beside the header";
  }
  EXPECT_THAT(mon_->calls, Contains("SYNCMP(Journal)"));
  EXPECT_THAT(mon_->calls, Contains("AddIDtoItemIDs(PC1_000001)"));
  const ol::mapi::Message sent = ByID("PC1_000001");
  EXPECT_EQ(Named(sent, "kxFldID"), "PC1_F000004");
  EXPECT_FALSE(Named(sent, "kxToviLMT").empty());
  EXPECT_EQ(Named(sent, "kxType"), "Phone call") << "the mirrors written";
}

TEST_F(JournalWriterTest, LinksTravelInTheHeaderBefore2013Only) {
  mon_->folder_ids[s_.contacts.EntryID()] = "PC1_F000009";
  g_->goContactsFld = s_.contacts;
  const ol::mapi::Message ann = w_.NewItem(s_.contacts)
                                    .Set("FileAs", "Ann")
                                    .Named(ol::kProgramSet, "kxSCid", "PC1_000077")
                                    .Save();
  const ol::mapi::Message m = Entry("Call", "7/1/2024 10:00:00 AM", "7/1/2024 10:30:00 AM");
  m.Links().Add(ann);
  m.Save();
  // The same unchanged entry goes out in both passes, as kSyncMerge does not wait for a change;
  // clearing the files keeps the count at one.
  for (int32_t year : {2010, 2013}) {
    SCOPED_TRACE(year);
    ClearFiles();
    g_->outlookYear = year;
    journal_->CreateJournalDataFiles(m, s_.journal, clsJournal::kSyncMerge, nullptr);
    ASSERT_THAT(Texts("PC2"), SizeIs(1));
    const std::string first = Texts("PC2")[0].substr(0, Texts("PC2")[0].find("\r\n"));
    // The links are the last group of the header line, so what follows the final "#%" is theirs
    // alone.
    const std::string links = first.substr(first.rfind("#%") + 2);
    if (year < 2013)
      EXPECT_THAT(links, HasSubstr("PC1_000077"));
    else
      EXPECT_EQ(links, "-");
    EXPECT_THAT(first, ::testing::StartsWith("SYNWJO#$"));
  }
}

TEST_F(JournalWriterTest, AnUpdateSendsWhatChanged) {
  const struct {
    const char* what;
    std::function<void(const ol::mapi::Message&)> change;
    // True where the change cannot go as lines: the header then says M instead of "-", a .msg file
    // lies beside it and no lines follow.
    bool whole;
    // Importance 0 goes out as @DEL@, like a cleared date, and "#$#" inside a value is broken up
    // into "# $#" so that it cannot pass for the separator. A subject's line break is kept, which
    // puts "Bob" on a line of its own.
    std::vector<std::string> lines;  // after the header
  } cases[] = {
      {"mileage and importance Low",
       [](const ol::mapi::Message& m) {
         m.Set("Mileage", Variant("12 km"));
         m.Set("Importance", Variant(int32_t{0}));
       },
       false,
       {"Mileage #$# 12 km", "Importance #$# @DEL@"}},
      {"start cleared",
       [](const ol::mapi::Message& m) { m.Set("Start", Variant(Date::NoDate())); },
       false,
       {"Start #$# @DEL@", "End #$# 7/1/2024 8:30:00 AM"}},
      {"subject over two lines",
       [](const ol::mapi::Message& m) { m.Subject("Call\r\nBob"); },
       false,
       {"Subject #$# Call", "Bob"}},
      {"a separator in a value",
       [](const ol::mapi::Message& m) { m.Set("Companies", Variant("A #$# B")); },
       false,
       {"Companies #$# A # $# B"}},
      {"body", [](const ol::mapi::Message& m) { m.Body("Talked about the roof"); }, true, {}},
      {"contact names",
       [](const ol::mapi::Message& m) { m.Set("ContactNames", Variant("Bob")); },
       true,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case files its entry under the same ID, PC1_000042, so the one from the case before has
    // to go first.
    ClearJournal();
    const ol::mapi::Message m = Sent();
    c.change(m);
    m.Save();
    Update(ByID("PC1_000042"));

    ASSERT_THAT(Texts("PC2"), SizeIs(1));
    std::string text = Texts("PC2")[0];
    while (text.ends_with("\r\n")) text.resize(text.size() - 2);
    std::vector<std::string> lines;
    // Splits at the line breaks: "H\r\nA" gives "H" with at moving to 3, then "A" when no further
    // break is found. The last piece is pushed before the loop ends, so a header alone still
    // yields one line.
    for (size_t at = 0;;) {
      const size_t next = text.find("\r\n", at);
      lines.push_back(text.substr(at, next - at));
      if (next == std::string::npos) break;
      at = next + 2;
    }
    EXPECT_THAT(lines[0], ::testing::StartsWith(std::string("JOUUPD#$SYN#$PC1_000042#$") +
                                                (c.whole ? "M" : "-") + "#$600#%"));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.lines);
    EXPECT_EQ(ItemFiles("PC2"), c.whole ? 1u : 0u);
    EXPECT_EQ(Texts("PC3"), Texts("PC2"));
    ClearFiles();
    // Sent: the same entry again is no change.
    Update(ByID("PC1_000042"));
    EXPECT_THAT(Texts("PC2"), IsEmpty());
  }
}

TEST_F(JournalWriterTest, NothingChangedWritesNothingAndCorrectsOnlyTheFolderID) {
  const ol::mapi::Message m = Sent();
  // Puts a wrong folder ID on the entry while its other fields still match their mirrors.
  SetNamed(m, "kxFldID", Variant("PC1_F000001"), 0);
  const std::string stamp = Named(m, "kxToviLMT");
  // Five minutes pass, so a fresh stamp would differ from the one kept above.
  lan_.Advance(5 * 60 * 1000);
  Update(ByID("PC1_000042"));
  EXPECT_THAT(Texts("PC2"), IsEmpty());
  EXPECT_EQ(Named(ByID("PC1_000042"), "kxFldID"), "PC1_F000004");
  EXPECT_EQ(Named(ByID("PC1_000042"), "kxToviLMT"), stamp) << "not stamped";
  EXPECT_THAT(LogWith("clsJournalHasAppChanged: FALSE"), Not(IsEmpty()));
}

TEST_F(JournalWriterTest, APrivateEntryIsWithdrawnOnceAndComesBackWhole) {
  const ol::mapi::Message m = Sent();
  // Sensitivity 2 is private in Outlook, 0 is normal.
  m.Sensitivity(2);
  m.Save();
  Update(ByID("PC1_000042"));
  // The withdrawal goes through the monitor as a deletion, not through a file of the journal
  // writer.
  EXPECT_THAT(mon_->calls, ElementsAre("ITMDEL(PC1_000042)"));
  EXPECT_THAT(Texts("PC2"), IsEmpty());

  // Changed while private: the stamp only.
  lan_.Advance(5 * 60 * 1000);
  const std::string before = Named(ByID("PC1_000042"), "kxToviLMT");
  ByID("PC1_000042").Subject("Call Ann again");
  ByID("PC1_000042").Save();
  Update(ByID("PC1_000042"));
  // The list was not cleared since the withdrawal, so a size of one means no second deletion was
  // sent.
  EXPECT_THAT(mon_->calls, SizeIs(1));
  EXPECT_THAT(Texts("PC2"), IsEmpty());
  EXPECT_NE(Named(ByID("PC1_000042"), "kxToviLMT"), before);

  // Back to normal: the partners get it as new, whole.
  ByID("PC1_000042").Sensitivity(0);
  ByID("PC1_000042").Save();
  Update(ByID("PC1_000042"));
  ASSERT_THAT(Texts("PC2"), SizeIs(1));
  // The call was an update, yet the type is JOUNEW: the partners were told to delete their copy
  // and have nothing to update.
  EXPECT_THAT(Texts("PC2")[0], ::testing::StartsWith("JOUNEW#$SYN#$PC1_000042#$M#$"));
  EXPECT_EQ(ItemFiles("PC2"), 1u);

  // Private a second time: withdrawn again.
  ClearFiles();
  mon_->calls.clear();
  ByID("PC1_000042").Sensitivity(2);
  ByID("PC1_000042").Save();
  Update(ByID("PC1_000042"));
  EXPECT_THAT(mon_->calls, ElementsAre("ITMDEL(PC1_000042)"));
}

TEST_F(JournalWriterTest, ANewPrivateEntryGetsItsIDAndStampOnly) {
  const ol::mapi::Message m = Entry("Doctor", "7/1/2024 10:00:00 AM", "7/1/2024 10:30:00 AM");
  m.Sensitivity(2);
  m.Save();
  journal_->CreateJournalDataFiles(m, s_.journal, clsJournal::kNew, nullptr);
  EXPECT_THAT(Texts("PC2"), IsEmpty());
  const ol::mapi::Message saved = ByID("PC1_000001");
  // The ID is given out although nothing is sent, so the entry can be found by it later.
  ASSERT_FALSE(saved.IsNothing());
  EXPECT_FALSE(Named(saved, "kxToviLMT").empty());

  // With the option on it travels.
  g_->settings.SyncPrivateJournal = true;
  journal_->CreateJournalDataFiles(saved, s_.journal, clsJournal::kNew, nullptr);
  EXPECT_THAT(Texts("PC2"), SizeIs(1));
}

TEST_F(JournalWriterTest, AFailureWritesNothingMoreAndLeavesTheChangeToFind) {
  const ol::mapi::Message m = Sent();
  m.Set("Mileage", Variant("12 km"));
  m.Save();
  const std::string stamp = Named(m, "kxToviLMT");
  const auto prot = g_->goProtProc;
  // Without the protocol writer the sending fails after the entry has already changed. Stamp and
  // mirror must then stay as they were, or the next update would take 12 km as already sent.
  g_->goProtProc.reset();
  EXPECT_EQ(os::testing::ErrorOf([&] { Update(ByID("PC1_000042")); }), 0) << "reported only";
  EXPECT_EQ(Named(ByID("PC1_000042"), "kxToviLMT"), stamp);
  EXPECT_EQ(Named(ByID("PC1_000042"), "kxMileage"), "5 km") << "the mirror as it was";

  g_->goProtProc = prot;
  Update(ByID("PC1_000042"));
  ASSERT_THAT(Texts("PC2"), SizeIs(1));
  EXPECT_THAT(Texts("PC2")[0], HasSubstr("\r\nMileage #$# 12 km"));
}

TEST_F(JournalWriterTest, ASyncDataFailureGivesTheSyncErrorTextAnd920) {
  const ol::mapi::Message m =
      Entry("Call", "7/1/2024 10:00:00 AM", "7/1/2024 10:30:00 AM", "PC1_000042");
  // The wrapper is used directly, because the error text comes back through the last argument of
  // CreateMsgData.
  clsJournal w(*g_);
  w.SetJournalItem(m, s_.journal);
  std::string text;
  // No sync-data job: the folder path cannot be read.
  EXPECT_EQ(os::testing::ErrorOf([&] { w.CreateMsgData({pc2_}, clsJournal::kSyncData, &text); }),
            920);
  EXPECT_THAT(text, HasSubstr("Error during creation of sync data for journal: Call\r\nkxSCid: "
                              "PC1_000042\r\nError nr: 91: "));
  EXPECT_THAT(Texts("PC2"), IsEmpty());
  // No stamp either, so the entry does not look as if it had been sent.
  EXPECT_TRUE(Named(m, "kxToviLMT").empty());
}

TEST_F(JournalWriterTest, OnlyTheEndingOfTheNameBecomesTheItemFile) {
  // The folder called a.txt keeps its name; the next check shows that the ending is matched
  // whatever its case.
  EXPECT_EQ(JournalItemFilePath("C:\\a.txt\\000012.txt"), "C:\\a.txt\\000012.msg");
  EXPECT_EQ(JournalItemFilePath("C:\\In\\000012.TXT"), "C:\\In\\000012.msg");
}

}  // namespace
}  // namespace tov
