/*
 * A partner's contact data, written to a text file, is fed through the real import procedure, and
 * the tests check what this computer changes, asks and sends. CmpFile writes the input, Here puts
 * the matching contact into a local folder, and Compare runs the import and hands back its error
 * number. Results are read from the folders, the log, the recorded windows, and the message files
 * on a shared directory that stands in for the server. Windows are answered from a queue, so a
 * test has to fill it before the call that opens them. Answers kept in the run, in the globals and
 * in the partner's settings last from one compare to the next, so the order of steps inside a test
 * matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/frmCntDiffProp.h"
#include "engine/dialogs/frmCntOtherFnd.h"
#include "engine/dialogs/frmDelOrCreate.h"
#include "engine/folders/clsFolder.h"
#include "engine/items/contacts/Contact_testing.h"
#include "engine/items/contacts/clsContactImp.h"
#include "engine/protocol/MessageFiles_testing.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "engine/syncdata/clsCompareRun.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/ProfileStore.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::MessageFileNames;
using testing::MessageFileText;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The text after the asterisk is the folder ID that the constructor registers in folder_ids, and
// the whole string is the key in paths. If one changes, the others must follow.
constexpr const char* kPath = "\\\\Personal Folders\\Contacts#2#*PCB_F000001";
constexpr const char* kClubPath = "\\\\Personal Folders\\Club#2#*PCB_F000009";
// Each field starts with its own line break, so the text can be put straight behind a header that
// has none at its end. The values equal those set by Here; an unchanged pair therefore gives no
// difference.
constexpr const char* kBase =
    "\r\nFirstName #$# Anna\r\nLastName #$# Berg\r\nCompanyName #$# Acme"
    "\r\nEmail1Address #$# anna@x.org";

// What a difference window was asked.
struct Asked {
  // The last two hold the value on this computer and the value from the partner, both turned into
  // text.
  std::string name, shown, here, there;
};

// PC1 outside UTC compares its contacts with PC2 through the real compare
// run; the folder is synced with PC2 and PC3, not with PC4. Each window is
// answered from a queue (skip when it is empty) and closed.
class ContactCompareTest : public testing::ContactWorldTest {
 protected:
  ContactCompareTest() {
    namespace fs = std::filesystem;
    // The first directory holds the compare files under test. The second is the place where the
    // import lists the compared IDs, read back by CmpIDs.
    fs::create_directories(tmp_.path() / "in");
    fs::create_directories(tmp_.path() / "server" / "PC2" / "PC1" / "Compare");
    // The share maps the UNC paths used by the code under test to a temporary directory, so the
    // tests can read the sent files through the ordinary file system.
    lan_.AddHost("SERVER").Share("ToviServer", tmp_.path() / "server");
    g_->geConnectMode = 0;
    g_->gbCSmode = true;
    g_->gbMonitoring = true;
    g_->gbMonCnts = true;
    g_->compIDthis = "L000";
    g_->goComputers = std::make_shared<clsComputers>(*g_);
    g_->goComputers->CSsrvPath("\\\\SERVER\\ToviServer");
    g_->goComputers->CSlocalPath("C:\\Local");
    machine_.files().MkDir("C:\\Local");
    g_->goProtProc = std::make_shared<clsProtocolProc>(*g_);
    g_->goManager = std::make_shared<clsManager>(*g_);
    g_->goRemDataProc = std::make_shared<clsRemDataProcessor>(*g_);
    pc2_ = Partner("L001", "PC2");
    pc3_ = Partner("L003", "PC3");
    pc4_ = Partner("L004", "PC4");
    g_->gaComputers = {pc2_, pc3_, pc4_};
    // 9 leaves a case open so that a window can ask; for differing fields the asking value is 0.
    // Tests override single settings from this neutral start.
    for (auto& pc : g_->gaComputers) {
      pc->ChoiceCntNotFound(9);
      pc->ChoiceCntFound(9);
      pc->ChoiceDiffCntAlways(9);
      pc->ChoiceCntDiffProp(0);
    }
    club_ = s_.contacts.Folders().Add("Club");
    mon_->folder_ids[s_.contacts.EntryID()] = "PCB_F000001";
    mon_->folder_ids[club_.EntryID()] = "PCB_F000009";
    mon_->paths[kPath] = s_.contacts;
    mon_->paths[kClubPath] = club_;
    mon_->synced.insert(club_.EntryID());
    // PC4 is a known computer but is missing from both lists. The checks that nothing was written
    // for PC4 depend on that.
    mon_->synced_with[s_.contacts.EntryID()] = {"PC2", "PC3"};
    mon_->synced_with[club_.EntryID()] = {"PC2", "PC3"};
    mon_->monitored = {s_.contacts, club_};
    // Names run sender first: PC2\PC1 is what PC2 leaves for this computer, while PC1\PC2 takes
    // the messages going out to PC2.
    pc2_->RemotePathLAN("\\\\SERVER\\ToviServer\\PC2\\PC1");
    pc2_->RemotePath("\\\\SERVER\\ToviServer\\PC2\\PC1");
    run_->Computer(pc2_);
    g_->goCompareRun = run_;
    // The window is kept after it closes so its properties can be checked later. The position of
    // an option in the list is the number a Reply uses: choice 1 clicks optUpdOther here. This
    // window gets no name for an "always" box, so its replies must leave that flag at 0.
    machine_.Service<CntDiffPropWindows>().made = [this](const auto& dlg) {
      diffs_.push_back(dlg);
      Answer("frmCntDiffProp", {"optUpdThis", "optUpdOther", "optSkip"}, "optSame",
             "optDiffNowSame", "");
    };
    // Five options here, so 4 is the skip, whereas 2 is the skip in the other two windows. No
    // per-contact box is passed.
    machine_.Service<CntOtherFndWindows>().made = [this](const auto& dlg) {
      others_.push_back(dlg);
      Answer("frmCntOtherFnd",
             {"optMovThis", "optCpyThis", "optMovOther", "optCpyOther", "optSkip"}, "",
             "optDiffNowSame", "optFutureSame");
    };
    machine_.Service<DelOrCreateWindows>().made = [this](const auto& dlg) {
      missing_.push_back(dlg);
      Answer("frmDelOrCreate", {"optCreate", "optDelete", "optSkip"}, "", "optDiffNowSame",
             "optFutureSame");
    };
  }
  ~ContactCompareTest() override {
    g_->goCompareRun.reset();
    g_->gofldmon.reset();
    g_->goManager.reset();
  }

  // The next queued answer clicked on the window: the choice's option, and
  // the "for this contact", "for this run" and "always" boxes; 9 is Cancel
  // and Yes. None queued: the close box.
  struct Reply {
    // An example: {0, 0, 1} picks the first option and ticks the "for this run" box, and {2, 1}
    // picks the third option for the rest of this contact.
    int32_t choice;
    int32_t per_contact = 0, now = 0, always = 0;
  };
  void Answer(const std::string& name, std::vector<std::string> options,
              const std::string& per_contact, const std::string& now, const std::string& always) {
    forms::testing::Script& script = user_.On(name);
    // An empty queue still lets the window be recorded, so a test can count questions while the
    // close box leaves the contact as it was.
    if (replies_.empty()) {
      script.Close();
      return;
    }
    const Reply r = replies_.front();
    // Each reply serves one window. A second window in the same compare takes the next reply, or
    // the close box if none is left.
    replies_.erase(replies_.begin());
    // Cancel returns before the boxes are looked at, so flags next to a 9 have no effect. The
    // confirming message is scripted here too, because it follows the click.
    if (r.choice == 9) {
      script.Click("cmdCancel");
      user_.On("frmMessage").Click("cmdOk");
      return;
    }
    // A choice beyond the window's options makes at() throw instead of clicking something else.
    script.Click(options.at(static_cast<size_t>(r.choice)));
    if (r.per_contact) script.Click(per_contact);
    if (r.now) script.Click(now);
    if (r.always) script.Click(always);
    // OK comes last because the option and the boxes must be set by the time the window is
    // accepted.
    script.Click("cmdOK");
  }

  // The save path points into the shared directory under PC1 and the partner's name, the same
  // place that Files and First read. The directory is created here so that it can be listed even
  // when nothing was sent.
  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name) {
    auto c = std::make_shared<clsComputer>(*g_);
    c->ID(id);
    c->Name(name);
    c->ConnectMode(0);
    c->SavePathLAN("\\\\SERVER\\ToviServer\\PC1\\" + name);
    c->SavePathLANlocal("C:\\Local\\" + id);
    std::filesystem::create_directories(tmp_.path() / "server" / "PC1" / name);
    return c;
  }
  // A partner's compare data of one contact; field 5 "-" unless given.
  std::string CmpFile(const std::string& id, const std::string& lines = kBase,
                      const std::string& path = kPath, const std::string& expires = "-",
                      const std::string& lmt = "3/1/2024 8:00:00 AM") {
    // Splitting at #% and counting from 0, the path is part 1, the change time part 2 and the
    // expiry part 5. The contact ID sits inside part 0, as its third #$ piece.
    const std::string header = "CMPCNT#$SYN#$" + id + "#$Anna**Berg#$Acme#$anna@x.org#$600#$-#%" +
                               path + "#%" + lmt + "#%3/1/2024 8:00:00 AM#%True#%" + expires +
                               "#%-#%-#%-";
    // The file is named after the ID, so a second call with the same ID overwrites the first.
    // Binary mode keeps the line breaks as written, and the unnamed stream closes the file at the
    // end of its statement, before the import opens it.
    const std::string file = (tmp_.path() / "in" / (id + ".txt")).string();
    std::ofstream(file, std::ios::binary) << header << lines;
    return file;
  }
  int32_t Compare(const std::string& file, clsComputer* from = nullptr) {
    // A raised error comes back as its number and 0 means none, so tests can expect a particular
    // failure. Without a second argument the data count as sent by PC2.
    return os::testing::ErrorOf(
        [&] { proc_->pmsgImportContact("CMPCNT", file, from ? *from : *pc2_); });
  }
  // A contact of this computer as the partner would send it back.
  ol::mapi::Message Here(const std::string& id = "PC2_000001",
                         const ol::mapi::Folder& folder = ol::mapi::Folder()) {
    // A folder left out means Contacts. The kxSCid property carries the ID that ties this item to
    // a compare file; an empty one gives a contact that has not been given an ID yet.
    return w_.NewItem(folder.IsNothing() ? s_.contacts : folder)
        .Set("FirstName", "Anna")
        .Set("LastName", "Berg")
        .Set("CompanyName", "Acme")
        .Set("Email1Address", "anna@x.org")
        .Set("FileAs", "Berg, Anna")
        .Named(ol::kProgramSet, "kxSCid", id)
        .Save();
  }
  std::vector<std::string> Files(const std::string& pc) {
    return MessageFileNames(tmp_.path() / "server" / "PC1" / pc);
  }
  std::vector<std::string> Types(const std::string& pc) {
    std::vector<std::string> out;
    // The message types checked here are six characters long, so the start of the header line is
    // enough: "CNTDEL#$PC2_000003..." gives "CNTDEL".
    for (const std::string& f : Files(pc))
      if (f.ends_with(".txt")) out.push_back(First(pc, f).substr(0, 6));
    return out;
  }
  std::string First(const std::string& pc, const std::string& file) {
    const std::string text = MessageFileText(tmp_.path() / "server" / "PC1" / pc / file);
    // A message without a line break is returned whole, since substr then runs to the end of the
    // text.
    return text.substr(0, text.find("\r\n"));
  }
  std::string CmpIDs() {
    return MessageFileText(tmp_.path() / "server" / "PC2" / "PC1" / "Compare" / "CmpIDs.txt");
  }
  int32_t Count(const ol::mapi::Folder& f) { return f.Items().Count(); }
  std::vector<Asked> DiffsAsked() {
    std::vector<Asked> out;
    for (const auto& d : diffs_)
      out.push_back(
          {d->PropName, d->PropDisplayName, d->PropThis.ToString(), d->PropOther.ToString()});
    return out;
  }
  std::vector<std::string> DiffNames() {
    std::vector<std::string> out;
    for (const auto& d : diffs_) out.push_back(d->PropName);
    return out;
  }
  // Whole days are the integer part of the serial, so floor drops the time: 45352.75 becomes
  // 45352. It uses the test machine's clock, not the real one.
  Date Today() { return Date::FromSerial(std::floor(machine_.clock().Now().Serial())); }

  forms::testing::ScriptedUi user_{machine_};
  std::shared_ptr<clsComputer> pc2_, pc3_, pc4_;
  ol::mapi::Folder club_;
  // The same object is also put into g_->goCompareRun. A test that replaces one must replace the
  // other, or it would check a run the import does not use.
  std::shared_ptr<clsCompareRun> run_ = std::make_shared<clsCompareRun>(*g_);
  std::vector<Reply> replies_;
  // The three lists grow through a whole test unless it clears them, so expected sizes are often
  // running totals.
  std::vector<std::shared_ptr<frmCntDiffProp>> diffs_;
  std::vector<std::shared_ptr<frmCntOtherFnd>> others_;
  std::vector<std::shared_ptr<frmDelOrCreate>> missing_;
};

// ---------------------------------------------------------------------------
// One compared contact

TEST_F(ContactCompareTest, ExpiredDataAreSkippedAndEveryComparedIDIsListed) {
  Here("PC2_000001");
  // The limit is the start of today: an expiry equal to it has lapsed, while one minute later,
  // 1/1440 of a day, still counts as valid.
  const struct {
    const char* what;
    std::string expires;
    bool compared;
  } cases[] = {
      {"no expiry", "-", true},
      {"today at 00:00", os::date::FormatFixed(Today()), false},
      {"yesterday", os::date::FormatFixed(Today().AddDays(-1)), false},
      {"today at 00:01", os::date::FormatFixed(Today().AddDays(1.0 / 1440)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The list grows with each compare, so it is removed to let every case start without one.
    std::filesystem::remove(tmp_.path() / "server" / "PC2" / "PC1" / "Compare" / "CmpIDs.txt");
    // The log is kept across the cases, so only the growth from this point tells what a single
    // compare wrote.
    const size_t logged = LogWith("PC2_000001").size();
    const std::string file = CmpFile("PC2_000001", kBase, kPath, c.expires);
    EXPECT_EQ(Compare(file), 0);
    if (c.compared) {
      EXPECT_EQ(CmpIDs(), "PC2_000001%\r\n");
      EXPECT_THAT(LogWith("contactitem found in expected folder: Contacts"), Not(IsEmpty()));
    } else {
      EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "server" / "PC2" / "PC1" / "Compare" /
                                           "CmpIDs.txt"));
      // Only the file's header line.
      EXPECT_EQ(LogWith("PC2_000001").size(), logged + 1);
    }
    // The file is closed: it can go.
    EXPECT_TRUE(std::filesystem::remove(file));
  }
  EXPECT_THAT(diffs_, IsEmpty());
}

TEST_F(ContactCompareTest, AllFieldsEqualSavesNothingAndLeavesNoTemporaryContact) {
  const ol::mapi::Message anna = Here();
  int saves = 0;
  // Commits that carry changed items are counted. The hook is added after Here has saved, so the
  // setup itself is not counted.
  const auto hook =
      std::make_shared<ol::ProfileStore::CommitHook>([&](const std::vector<int64_t>* items) {
        if (items && !items->empty()) ++saves;
      });
  w_.store()->AddCommitHook(hook);
  EXPECT_EQ(Compare(CmpFile("PC2_000001")), 0);
  EXPECT_EQ(saves, 0);
  EXPECT_THAT(diffs_, IsEmpty());
  EXPECT_EQ(Count(s_.contacts), 1);
  // A temporary contact removed by an ordinary delete would turn up in Deleted Items, so that
  // folder is checked as well.
  EXPECT_EQ(Count(s_.deleted), 0);

  // A failure after the lines (the save of what was taken over): the
  // compare file waits for the next reading, and still no temporary
  // contact anywhere.
  pc2_->ChoiceCntDiffProp(2);
  // Rule 2 takes the partner's job title without asking, which gives the import something to save;
  // that save is what fails.
  w_.Faults().Fail(ol::Op::Save, ol::hr::kCorruptData, 1);
  user_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(Compare(CmpFile("PC2_000001", std::string(kBase) + "\r\nJobTitle #$# Chief")), 890);
  EXPECT_EQ(Count(s_.contacts), 1);
  EXPECT_EQ(Count(club_), 0);
  EXPECT_EQ(Count(s_.deleted), 0);
  EXPECT_EQ(anna.Get("JobTitle").ToString(), "") << "nothing half-applied";
}

TEST_F(ContactCompareTest, AReadOnlyFolderTakesThePartnersContactUnasked) {
  mon_->read_only.insert(s_.contacts.EntryID());
  const ol::mapi::Message anna = Here("PC2_000001");
  // The partner's settings still say ask, yet no window opens: the read-only folder decides first.
  EXPECT_EQ(Compare(CmpFile("PC2_000001", std::string(kBase) + "\r\nJobTitle #$# Chief")), 0);
  EXPECT_EQ(anna.Get("JobTitle").ToString(), "Chief");

  // This ID does not exist here, so the contact is created, and it is given the ID of the folder
  // it was put into.
  EXPECT_EQ(Compare(CmpFile("PC2_000002", "\r\nFirstName #$# Eve\r\nBirthday #$# 5/6/1980")), 0);
  ASSERT_EQ(Count(s_.contacts), 2);
  bool dups = false;
  const ol::mapi::Message eve = mon_->FindItemInFolder("PC2_000002", s_.contacts, dups);
  ASSERT_FALSE(eve.IsNothing());
  EXPECT_EQ(eve.Get("FirstName").ToString(), "Eve");
  EXPECT_EQ(Named(eve, "kxFldID"), "PCB_F000001");
  // The first eight characters are exactly "5/6/1980"; the time behind them is cut off.
  EXPECT_EQ(os::date::FormatFixed(eve.Get("Birthday").ToDate()).substr(0, 8), "5/6/1980");
  EXPECT_EQ(CmpIDs(), "PC2_000001%\r\nPC2_000002%\r\n");
  EXPECT_THAT(diffs_, IsEmpty());
  EXPECT_THAT(missing_, IsEmpty());
}

TEST_F(ContactCompareTest, TheFolderOverrideStandsForTheReceivedPath) {
  // The partner's folder is one this computer does not know.
  g_->compareFolderOverride = kClubPath;
  // 1 settles a missing contact by deleting it at the partners, so the path in the sent message
  // shows which folder was really used.
  pc2_->ChoiceCntNotFound(1);
  EXPECT_EQ(Compare(CmpFile("PC2_000003", kBase, "\\\\Personal Folders\\Gone#2#*PCB_F000077")), 0);
  EXPECT_EQ(CmpIDs(), "PC2_000003%\r\n");
  ASSERT_THAT(Types("PC2"), ElementsAre("CNTDEL"));
  EXPECT_EQ(First("PC2", Files("PC2")[0]), std::string("CNTDEL#$PC2_000003#%") + kClubPath);
  EXPECT_THAT(Types("PC3"), ElementsAre("CNTDEL"));
  EXPECT_THAT(Files("PC4"), IsEmpty());

  // Made anew: in the compared folder, not in the one the header names.
  pc2_->ChoiceCntNotFound(0);
  // The header names Contacts here, but the override is still set, so the contact must appear in
  // Club.
  EXPECT_EQ(Compare(CmpFile("PC2_000004", kBase, kPath)), 0);
  bool dups = false;
  EXPECT_FALSE(mon_->FindItemInFolder("PC2_000004", club_, dups).IsNothing());
  EXPECT_EQ(Count(s_.contacts), 0);
}

// ---------------------------------------------------------------------------
// The fields

TEST_F(ContactCompareTest, EachFieldIsComparedByItsRule) {
  const struct {
    const char* what;
    // Changes the standard contact on this computer just before the compare, so each case differs
    // from the partner's data in one respect.
    std::function<void(const ol::mapi::Message&)> here;
    std::string lines;               // the partner's, after the names
    std::vector<std::string> asked;  // property names; none: no difference
    int32_t year = 2010;
  } cases[] = {
      {"phone without parentheses",
       [](auto& c) { c.Set("BusinessTelephoneNumber", std::string("(020) 1234")); },
       "\r\nBusinessTelephoneNumber #$# 020 1234",
       {}},
      {"mobile is plain",
       [](auto& c) { c.Set("MobileTelephoneNumber", std::string("(020) 1234")); },
       "\r\nMobileTelephoneNumber #$# 020 1234",
       {"MobileTelephoneNumber"}},
      {"company main is plain",
       [](auto& c) { c.Set("CompanyMainTelephoneNumber", std::string("(020) 1234")); },
       "\r\nCompanyMainTelephoneNumber #$# 020 1234",
       {"CompanyMainTelephoneNumber"}},
      {"middle name in upper case",
       [](auto& c) { c.Set("MiddleName", std::string("van")); },
       "\r\nMiddleName #$# Van",
       {}},
      {"first name case counts",
       [](auto& c) { c.Set("FirstName", std::string("anna")); },
       "",
       {"FirstName"}},
      {"a country on one side", [](auto&) {}, "\r\nBusinessAddressCountry #$# NL", {}},
      {"two countries",
       [](auto& c) { c.Set("HomeAddressCountry", std::string("DE")); },
       "\r\nHomeAddressCountry #$# NL",
       {"HomeAddressCountry"}},
      {"categories by separator and marker",
       [](auto& c) { c.Categories("A,B"); },
       "\r\nCatAll #$# A;B;TovimerNew",
       {}},
      {"e-mail 2 as the partner's e-mail 1",
       [](auto& c) { c.Set("Email2Address", std::string("other@x.org")); },
       "\r\nEmail2Address #$# anna@x.org",
       {}},
      {"IM address at 2000",
       [](auto& c) { c.Set("IMAddress", std::string("anna@im")); },
       "\r\nIMAddress #$# eve@im",
       {},
       2000},
      {"no birthday line against one here",
       [](auto& c) { c.Set("Birthday", Date::FromParts(1980, 5, 6)); },
       "",
       {"Birthday"}},
      {"notes without a line", [](auto& c) { c.Body("call back"); }, "", {}},
      {"a user field the partner lacks",
       [](auto& c) { c.UserProperties().Add("Shoe", 1).Value(Variant("42")); },
       "",
       {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set for every case, so the year 2000 needed by one of them does not reach the next.
    g_->outlookYear = c.year;
    // Every case has its own contact, so no field is left over from an earlier one. The numbers
    // give PC2_000100, PC2_000101 and so on; 10 gives PC2_0001010, which is longer but still
    // unique.
    const std::string id = "PC2_00010" + std::to_string(n++);
    const ol::mapi::Message mine = Here(id);
    c.here(mine);
    mine.Save();
    diffs_.clear();
    // No replies are queued, so any window is recorded and closed without changing either side.
    EXPECT_EQ(Compare(CmpFile(id, std::string(kBase) + c.lines)), 0);
    EXPECT_EQ(DiffNames(), c.asked);
  }
  ASSERT_EQ(Count(s_.contacts), n) << "no temporary contact";

  // The held birthday is the no-date; the texts are the language's.
  diffs_.clear();
  const ol::mapi::Message anna = Here("PC2_000200");
  anna.Set("Birthday", Date::FromParts(1980, 5, 6));
  anna.Set("User1", std::string("a"));
  anna.Save();
  EXPECT_EQ(Compare(CmpFile("PC2_000200", std::string(kBase) +
                                              "\r\nBody #$# other notes\r\nUser1 #$# b"
                                              "\r\nFlagStatus #$# 2\r\nFlagRequest #$# Call")),
            0);
  const std::vector<Asked> asked = DiffsAsked();
  // Notes, birthday, one user text and the two flag fields differ. The birthday is asked about
  // although the partner sent no line for it.
  ASSERT_THAT(asked, SizeIs(5));
  EXPECT_EQ(asked[0].shown, "Notes");
  EXPECT_EQ(asked[1].name, "Birthday");
  // 1/1/4501 is the date Outlook uses for "none".
  EXPECT_THAT(asked[1].there, StartsWith("1/1/4501"));
  EXPECT_EQ(asked[2].shown, g_->lang->GetStr(415) + "1");
  EXPECT_EQ(asked[3].shown, "Flag Status");
  EXPECT_EQ(asked[4].shown, "Flag to");
}

TEST_F(ContactCompareTest, StandingRulesDecideBeforeAnyQuestion) {
  // No reply is queued in this whole test. Values that change were therefore decided by a rule,
  // and the size of diffs_ shows whether anything was asked.
  const std::string lines = std::string(kBase) + "\r\nJobTitle #$# Chief\r\nHobby #$# Chess";
  // 0 asks; 2 and 7 take the partner's value.
  const ol::mapi::Message anna = Here();
  EXPECT_EQ(Compare(CmpFile("PC2_000001", lines)), 0);
  // The questions come in the order Hobby, JobTitle, although the partner's lines have them the
  // other way round.
  EXPECT_THAT(DiffNames(), ElementsAre("Hobby", "JobTitle"));
  EXPECT_EQ(anna.Get("JobTitle").ToString(), "") << "the close box skips";
  for (const int32_t rule : {2, 7}) {
    pc2_->ChoiceCntDiffProp(rule);
    // The previous compare may have made both sides equal, so the title is set back to give the
    // rule a difference to settle.
    anna.Set("JobTitle", std::string("Boss"));
    anna.Save();
    EXPECT_EQ(Compare(CmpFile("PC2_000001", lines)), 0);
    EXPECT_EQ(anna.Get("JobTitle").ToString(), "Chief") << rule;
    // The kxJobTitle property must follow the value taken over, not only the visible field.
    EXPECT_EQ(Named(anna, "kxJobTitle"), "Chief") << rule;
  }
  EXPECT_THAT(diffs_, SizeIs(2));

  // 1: a folder never compared asks; once compared, an older contact here
  // and a newer one there is taken.
  pc2_->ChoiceCntDiffProp(1);
  anna.Set("JobTitle", std::string("Boss"));
  anna.Save();
  const std::string newer = os::date::FormatFixed(machine_.clock().Now().AddDays(1));
  // Only the title is asked about, making three in total: Hobby already became Chess under rule 2.
  EXPECT_EQ(Compare(CmpFile("PC2_000001", lines, kPath, "-", newer)), 0);
  EXPECT_THAT(diffs_, SizeIs(3));
  EXPECT_EQ(anna.Get("JobTitle").ToString(), "Boss");
  lan_.Advance(60000);
  // The compare date is set after the last save here, so this contact counts as the older one,
  // while the partner's time lies a day ahead.
  mon_->CreateFldWrap(s_.contacts, false, false)->SetDateCompared(machine_.clock().Now());
  EXPECT_EQ(Compare(CmpFile("PC2_000001", lines, kPath, "-", newer)), 0);
  EXPECT_THAT(diffs_, SizeIs(3));
  EXPECT_EQ(anna.Get("JobTitle").ToString(), "Chief");

  // 3: this computer's value goes out once per differing field, unasked.
  pc2_->ChoiceCntDiffProp(3);
  anna.Set("JobTitle", std::string("Boss"));
  anna.Set("Hobby", std::string("Golf"));
  anna.Save();
  EXPECT_EQ(Compare(CmpFile("PC2_000001", lines)), 0);
  // Title and hobby both differ, so each synced partner gets two messages, one per field.
  EXPECT_THAT(Types("PC2"), ElementsAre("CNTUPD", "CNTUPD"));
  EXPECT_THAT(Types("PC3"), ElementsAre("CNTUPD", "CNTUPD"));
  EXPECT_THAT(Files("PC4"), IsEmpty());
  EXPECT_EQ(anna.Get("JobTitle").ToString(), "Boss");
  EXPECT_THAT(diffs_, SizeIs(3));
}

// This computer's value goes out also when it is empty: the partner's is
// cleared.
TEST_F(ContactCompareTest, AnEmptyValueHereGoesOutToo) {
  const ol::mapi::Message anna = Here();
  // Treats the contact as synced before, so that the empty title is a known value and not part of
  // a new contact.
  Baseline(anna);
  pc2_->ChoiceCntDiffProp(3);
  EXPECT_EQ(Compare(CmpFile("PC2_000001", std::string(kBase) + "\r\nJobTitle #$# Chief")), 0);
  EXPECT_THAT(diffs_, IsEmpty());
  ASSERT_THAT(Types("PC2"), ElementsAre("CNTUPD"));
  EXPECT_THAT(MessageFileText(tmp_.path() / "server" / "PC1" / "PC2" / Files("PC2")[0]),
              HasSubstr("\r\nJobTitle #$#"));
  EXPECT_EQ(anna.Get("JobTitle").ToString(), "");
  EXPECT_EQ(Named(anna, "kxJobTitle"), "");
}

TEST_F(ContactCompareTest, EachAnswerToADifference) {
  const ol::mapi::Message anna = Here();
  anna.Categories("Home");
  anna.UserProperties().Add("Shoe", 1).Value(Variant("42"));
  anna.Set("JobTitle", std::string("Boss"));
  Baseline(anna);
  // The user field travels as name, type and value: Shoe, 1 and 43.
  const std::string lines =
      std::string(kBase) + "\r\nCatAll #$# Work;Home\r\nJobTitle #$# Chief\r\nUDF #$# Shoe#%1#%43";
  // 0 for the categories (the whole list), 1 for the job title, 0 for the
  // user field.
  replies_ = {{0}, {1}, {0}};
  EXPECT_EQ(Compare(CmpFile("PC2_000001", lines)), 0);
  EXPECT_THAT(DiffNames(), ElementsAre("Categories", "JobTitle", "UDF1"));
  EXPECT_THAT(LogWith("clsContactImp.ProcessPropDiff: prop CatAll updated on this comp"),
              SizeIs(1));
  EXPECT_THAT(LogWith("clsContactImp.ProcessPropDiff: prop UDF updated on this comp"), SizeIs(1));
  // The partner's whole list replaces the one here, with its semicolons turned into the separator
  // used on this computer.
  EXPECT_EQ(anna.Categories(), "Work, Home");
  EXPECT_EQ(anna.UserProperties().Find("Shoe").Value().ToString(), "43");
  EXPECT_EQ(anna.Get("JobTitle").ToString(), "Boss");
  // Only the job title was answered with "update other", so one message goes to each synced
  // partner.
  EXPECT_THAT(Types("PC2"), ElementsAre("CNTUPD"));
  EXPECT_THAT(Types("PC3"), ElementsAre("CNTUPD"));
  EXPECT_THAT(Files("PC4"), IsEmpty());
  EXPECT_THAT(MessageFileText(tmp_.path() / "server" / "PC1" / "PC2" / Files("PC2")[0]),
              HasSubstr("JobTitle #$# Boss"));

  // Skip for this contact's other fields: one question; the next contact
  // asks again.
  diffs_.clear();
  anna.Set("JobTitle", std::string("Boss2"));
  anna.Set("Hobby", std::string("Golf"));
  anna.Save();
  replies_ = {{2, 1}};
  EXPECT_EQ(Compare(CmpFile("PC2_000001", lines + "\r\nHobby #$# Chess")), 0);
  // Title and hobby both differ, but the per-contact box lets the first answer cover the second.
  EXPECT_THAT(diffs_, SizeIs(1));
  // The queue is empty now and the per-contact answer has ended, so both fields are asked about
  // again: one plus two makes three.
  EXPECT_EQ(Compare(CmpFile("PC2_000001", lines + "\r\nHobby #$# Chess")), 0);
  EXPECT_THAT(diffs_, SizeIs(3));

  // The run's answer: taken, unasked, for the rest of the run.
  replies_ = {{0, 0, 1}};
  EXPECT_EQ(Compare(CmpFile("PC2_000001", lines + "\r\nHobby #$# Chess")), 0);
  // One more window for two differences: the run's answer settles the second field.
  EXPECT_THAT(diffs_, SizeIs(4));
  EXPECT_EQ(anna.Get("Hobby").ToString(), "Chess");
  EXPECT_EQ(anna.Get("JobTitle").ToString(), "Chief");

  // Stop: the run ends, no later question.
  g_->compareAnswers.cntDiffers = 9;
  // The run's answer is back at 9, so questions are possible again. Two fresh differences are
  // needed to show that stopping at the first leaves the second unasked.
  anna.Set("JobTitle", std::string("Boss"));
  anna.Set("Hobby", std::string("Golf"));
  anna.Save();
  replies_ = {{9}};
  EXPECT_EQ(Compare(CmpFile("PC2_000001", lines + "\r\nHobby #$# Chess")), 0);
  EXPECT_THAT(diffs_, SizeIs(5));
  EXPECT_TRUE(run_->IsCanceled());
  EXPECT_EQ(anna.Get("Hobby").ToString(), "Golf");
}

// ---------------------------------------------------------------------------
// Not in the compared folder

TEST_F(ContactCompareTest, AContactInAnotherFolderIsSettledByEachAnswer) {
  // The answer is the option's position in the window: move here, copy here, move there, copy
  // there, skip, and 9 for cancel. The two counts are what Contacts and Club must hold afterwards.
  // Cancel has to stay last, because a canceled run stays canceled for the cases after it.
  const struct {
    int32_t answer;
    int32_t in_contacts, in_club;
    std::vector<std::string> to_pc2;
    std::string log;
  } cases[] = {
      {0, 1, 0, {}, "contactitem PC2_000001 moved from: Club to: Contacts"},
      {1, 1, 1, {}, "contactitem PC2_000001 copied from: Club to: Contacts"},
      {2, 0, 1, {"ITMMOV"}, ""},
      {3, 0, 1, {"CPNWCN"}, ""},
      {4, 0, 1, {}, ""},
      {9, 0, 1, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // All cases share one fixture, so both folders and PC2's outgoing messages are emptied before
    // each.
    for (const ol::mapi::Message m : s_.contacts.Items()) m.Delete();
    for (const ol::mapi::Message m : club_.Items()) m.Delete();
    for (const std::string& f : Files("PC2"))
      std::filesystem::remove(tmp_.path() / "server" / "PC1" / "PC2" / f);
    // Synced before: its mark and mirrors, or it would go as new.
    Baseline(Here("PC2_000001", club_));
    replies_ = {{c.answer}};
    others_.clear();
    EXPECT_EQ(Compare(CmpFile("PC2_000001")), 0);
    ASSERT_THAT(others_, SizeIs(1));
    EXPECT_EQ(others_[0]->FldNameThis, "Club");
    EXPECT_EQ(others_[0]->CntDisplayName, "Anna Berg");
    EXPECT_EQ(Count(s_.contacts), c.in_contacts);
    EXPECT_EQ(Count(club_), c.in_club);
    EXPECT_EQ(Types("PC2"), c.to_pc2);
    EXPECT_EQ(run_->IsCanceled(), c.answer == 9);
    if (!c.log.empty()) {
      EXPECT_THAT(LogWith(c.log), SizeIs(1));
    }
    EXPECT_THAT(LogWith("clsContactImp.ProcessCntFoundInOtherFld: form frmOtherCnt shown"),
                Not(IsEmpty()));
  }

  // A standing "move other": unasked, every time.
  run_ = std::make_shared<clsCompareRun>(*g_);
  // The run from the table was canceled by its last case, so a fresh one is needed, and it must be
  // told its partner again.
  run_->Computer(pc2_);
  g_->goCompareRun = run_;
  pc2_->ChoiceDiffCntAlways(2);
  others_.clear();
  EXPECT_EQ(Compare(CmpFile("PC2_000001")), 0);
  EXPECT_THAT(others_, IsEmpty());
  // The canceled case sent nothing and began with an empty directory, so the single message comes
  // from the standing answer.
  EXPECT_THAT(Types("PC2"), ElementsAre("ITMMOV"));
}

TEST_F(ContactCompareTest, AContactMissingHereIsSettledByEachAnswer) {
  // 0: made in the compared folder, with the received ID and birthday.
  replies_ = {{0}};
  // The partner's data carry a birthday that the standard fields lack, to show that dates also
  // reach a newly made contact.
  EXPECT_EQ(Compare(CmpFile("PC2_000001", std::string(kBase) + "\r\nBirthday #$# 5/6/1980")), 0);
  ASSERT_EQ(Count(s_.contacts), 1);
  bool dups = false;
  const ol::mapi::Message made = mon_->FindItemInFolder("PC2_000001", s_.contacts, dups);
  ASSERT_FALSE(made.IsNothing());
  EXPECT_EQ(os::date::FormatFixed(made.Get("Birthday").ToDate()).substr(0, 8), "5/6/1980");
  EXPECT_THAT(LogWith("cnt PC2_000001 NOT FOUND on this while on other: contact created"),
              SizeIs(1));
  ASSERT_THAT(missing_, SizeIs(1));
  // 1 is the mode for a contact missing here; the test for a contact only here expects 2 from the
  // same window.
  EXPECT_EQ(missing_[0]->RunMode, 1);
  EXPECT_EQ(missing_[0]->DisplayItem, 0);
  EXPECT_EQ(missing_[0]->ItemDisplayName, "Anna Berg");

  // 1 for the rest of the run: a delete message to every synced partner.
  replies_ = {{1, 0, 1}};
  EXPECT_EQ(Compare(CmpFile("PC2_000002")), 0);
  // The answer for the run covers this contact, so the total stays at two windows while a second
  // delete message goes out.
  EXPECT_EQ(Compare(CmpFile("PC2_000003")), 0);
  EXPECT_THAT(missing_, SizeIs(2));
  EXPECT_THAT(Types("PC2"), ElementsAre("CNTDEL", "CNTDEL"));
  EXPECT_EQ(First("PC2", Files("PC2")[0]), std::string("CNTDEL#$PC2_000002#%") + kPath);
  EXPECT_THAT(Types("PC3"), SizeIs(2));
  EXPECT_THAT(Files("PC4"), IsEmpty());

  // Skip, then stop.
  g_->compareAnswers.cntNotHere = 9;
  replies_ = {{2}, {9}};
  EXPECT_EQ(Compare(CmpFile("PC2_000004")), 0);
  EXPECT_THAT(LogWith("cnt PC2_000004 NOT FOUND on this while on other: contact skipped"),
              SizeIs(1));
  EXPECT_EQ(Compare(CmpFile("PC2_000005")), 0);
  EXPECT_THAT(LogWith("cnt PC2_000005 NOT FOUND on this while on other: comparing canceled"),
              SizeIs(1));
  EXPECT_TRUE(run_->IsCanceled());
  // Just the contact made by the first answer remains; deleting, skipping and stopping added
  // nothing here.
  EXPECT_EQ(Count(s_.contacts), 1);
}

// ---------------------------------------------------------------------------
// A contact only here

TEST_F(ContactCompareTest, AContactOnlyHere) {
  // Without an ID it goes as new even with a standing "delete".
  pc2_->ChoiceCntFound(1);
  ol::mapi::Message fresh = Here("");
  // The same flag is passed to every call below and must stay false until the canceled question at
  // the end.
  bool cancel = false;
  // A contact found only on this side has no compare file, so the procedure is called directly.
  proc_->CompareCntFound(fresh, "", *pc2_, cancel);
  EXPECT_THAT(Types("PC2"), ElementsAre("CPNWCN"));
  EXPECT_THAT(Types("PC3"), ElementsAre("CPNWCN"));
  EXPECT_THAT(Files("PC4"), IsEmpty());
  EXPECT_EQ(Count(s_.contacts), 1);

  // A stored 9 with the run's 1: deleted here, into Deleted Items.
  pc2_->ChoiceCntFound(9);
  g_->compareAnswers.cntOnlyHere = 1;
  ol::mapi::Message known = Here("PC1_000001");
  proc_->CompareCntFound(known, "PC1_000001", *pc2_, cancel);
  EXPECT_EQ(Count(s_.deleted), 1);
  EXPECT_THAT(missing_, IsEmpty());

  // Asked: "always" stores the answer, "for this run" sets the run's.
  g_->compareAnswers.cntOnlyHere = 9;
  ol::mapi::Message other = Here("PC1_000002");
  // Option 2 is skip, and the last flag ticks "always": the answer goes into the partner's setting
  // and leaves the run's at 9.
  replies_ = {{2, 0, 0, 1}};
  proc_->CompareCntFound(other, "PC1_000002", *pc2_, cancel);
  EXPECT_EQ(pc2_->ChoiceCntFound(), 2);
  EXPECT_EQ(g_->compareAnswers.cntOnlyHere, 9);
  ASSERT_THAT(missing_, SizeIs(1));
  EXPECT_EQ(missing_[0]->RunMode, 2);
  // This window shows the local item's FileAs text, not the first and last name order used for a
  // contact missing here.
  EXPECT_EQ(missing_[0]->ItemDisplayName, "Berg, Anna");
  EXPECT_THAT(LogWith("clsCntProc.CompareCntFound: form frmDelOrCr shown"), SizeIs(1));
  // The stored answer is set back to 9; otherwise the skip kept a moment ago would settle the next
  // call without a window.
  pc2_->ChoiceCntFound(9);
  replies_ = {{2, 0, 1}};
  proc_->CompareCntFound(other, "PC1_000002", *pc2_, cancel);
  EXPECT_EQ(g_->compareAnswers.cntOnlyHere, 2);
  EXPECT_EQ(pc2_->ChoiceCntFound(), 9);
  EXPECT_FALSE(cancel);
  g_->compareAnswers.cntOnlyHere = 9;
  // The "for this run" flag is set on purpose beside the cancel: the run's answer must still be 9
  // afterwards.
  replies_ = {{9, 0, 1}};
  proc_->CompareCntFound(other, "PC1_000002", *pc2_, cancel);
  EXPECT_EQ(g_->compareAnswers.cntOnlyHere, 9);
  EXPECT_TRUE(cancel);
  EXPECT_TRUE(run_->IsCanceled());
}

TEST_F(ContactCompareTest, APartnersContactOnlyThereArrivesOnceAsNew) {
  // CPNWCN from a synced partner: made when missing, 900 when present.
  const std::string header = "CPNWCN#$SYN#$PC2_000009#$Eve**Lund#$#$eve@x.org#$600#$-#%" +
                             std::string(kPath) +
                             "#%3/1/2024 8:00:00 AM#%3/1/2024 8:00:00 AM#%True#%-#%-#%-#%-";
  const std::string file = (tmp_.path() / "in" / "cp.txt").string();
  std::ofstream(file, std::ios::binary) << header << "\r\nFirstName #$# Eve\r\nLastName #$# Lund";
  EXPECT_EQ(os::testing::ErrorOf([&] { proc_->pmsgImportContact("CPNWCN", file, *pc2_); }), 0);
  EXPECT_EQ(Count(s_.contacts), 1);
  // The same file is read a second time. The ID now exists, so the import reports 900 and must not
  // add a duplicate.
  EXPECT_EQ(os::testing::ErrorOf([&] { proc_->pmsgImportContact("CPNWCN", file, *pc2_); }), 900);
  EXPECT_EQ(Count(s_.contacts), 1);
}

}  // namespace
}  // namespace tov
