/*
 * Exercises the partner list file end to end: reading it into rows, building it from the folders
 * on the server, and adding, changing and removing its lines. The tests put files below server_
 * and give the collection the matching UNC path. They then check the file itself, the returned
 * rows, the shared globals with their registry copies, and the logs. UpdateTest reuses the setup
 * of ListsTest for edits to single lines. The constructor already builds a collection, so a test
 * calls Renew when changed settings or registry keys should meet a fresh one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

#include "engine/computers/Computers_testing.h"
#include "engine/computers/clsComputers.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Access = testing::ComputersAccess;

// The name the collection is given for the folder that the tests reach as server_. Both have to
// lead to the same place, because files are written through one and read through the other.
constexpr const char* kListServer = "\\\\SERVER\\ToviServer";

// The collection works on the globals, registry and file system of the ComputersWorld base. As a
// member of the derived class, comps_ is destroyed before that base, so it does not outlive what
// it refers to.
class ListsTest : public ::testing::Test, protected testing::ComputersWorld {
 protected:
  ListsTest() {
    fs::create_directories(server_);
    comps_ = std::make_unique<clsComputers>(g());
    comps_->CSsrvPath(kListServer);
  }

  clsComputers& comps() { return *comps_; }
  // A fresh collection, as the next discovery has.
  void Renew() {
    // Only the collection is replaced. The globals, the registry and the files stay, so whatever
    // the last run stored there is what the new collection finds.
    comps_ = std::make_unique<clsComputers>(g());
    comps_->CSsrvPath(kListServer);
  }

  static void WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    os::testing::WriteFile(path, text);
  }
  // Splits at CR LF only. A lone LF stays inside its line, an empty line is kept, and a final CR
  // LF adds no extra element: "A", CR LF, CR LF, "B", CR LF gives "A", "", "B".
  static std::vector<std::string> LinesOf(const fs::path& path) {
    std::vector<std::string> lines;
    const std::string text = os::testing::ReadFile(path);
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      // Without a further CR LF, end is npos and the length far too large; substr cuts it at the
      // end of the text, so an unterminated last line is still returned.
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
  }
  // Stores a partner key with its machine name in UNC form, as in \\ZULU. The mode matters to the
  // check for keys of the older layout, which looks at a key's ConnectMode.
  void Key(const std::string& id, const std::string& machine, int32_t mode = 0) {
    reg().SetStringValue(kHkcu, Sub(id), "MachineName", "\\\\" + machine);
    reg().SetLongValue(kHkcu, Sub(id), "ConnectMode", mode);
  }
  // Reads straight from the registry, so a test can tell an ID that was stored from one that was
  // merely set in the globals.
  std::string Stored(const std::string& name) {
    return reg().GetStringValue(kHkcu, kKey, name, false);
  }
  std::string ListPath() const { return std::string(kListServer) + "\\CnfComputers.txt"; }
  fs::path ServerList() const { return server_ / "CnfComputers.txt"; }
  // Answers the next message with OK and keeps its text.
  void ExpectMessage() { user.On("frmMessage").Click("cmdOk"); }
  // Takes the latest message box, so one must have been shown before: call ExpectMessage, then the
  // action, then this.
  std::string LastMessage() { return user.ShownNamed("frmMessage").back().Text("lblMessage"); }

  const fs::path server_ = tmp.path() / "server";
  std::unique_ptr<clsComputers> comps_;
};

// Mixes usable lines with each kind the reader passes over: this computer's own line, blank lines,
// an ID with two digits instead of three, and names that cannot stand as one folder. The own line
// gives no row, but its ID and prefix go to the globals.
TEST_F(ListsTest, ReaderTakesPartnersAndThisComputersLine) {
  WriteLines(ServerList(), {
                               "L005=pc1#$OldName=PC1#$FriendlyName=Me#$Prefix=ME",
                               "L002=PC2#$OldName=pc2#$FriendlyName=Two=x#$Prefix=T=2",
                               "   ",
                               "",
                               "L003=pc3",
                               "L01=PC4#$OldName=PC4#$FriendlyName=Four#$Prefix=",
                               "L004=..#$OldName=..#$FriendlyName=Up#$Prefix=",
                               "L006=A\\B#$OldName=A\\B#$FriendlyName=AB#$Prefix=",
                           });
  bool changed = false, none = false, configured = false;
  const PartnerTable rows = comps().ReadCnfComputersFile(ListPath(), changed, none, configured);

  // Names come back in upper case, so pc3 becomes PC3. A value ends at the next "=", so
  // "FriendlyName=Two=x" gives Two and "Prefix=T=2" gives T. A line without further fields gives
  // empty values.
  EXPECT_THAT(
      rows, ElementsAre(PartnerRow{"L002", "PC2", "Two", "T"}, PartnerRow{"L003", "PC3", "", ""}));
  EXPECT_FALSE(changed);  // a case difference and a missing old name are no new name
  EXPECT_FALSE(none);
  EXPECT_TRUE(configured);
  EXPECT_EQ(g().compIDthis, "L005");
  EXPECT_EQ(Stored("CompIDthis"), "L005");
  EXPECT_EQ(g().ownPrefix, "ME");
  for (const char* bad : {"L01=PC4", "L004=..", "L006=A\\B"})
    EXPECT_TRUE(
        LogHolds("clsComputers.ReadCnfComputersFile: line skipped, its ID or name cannot "
                 "be used: " +
                 std::string(bad)))
        << bad;
  // A refused line must not leave a registry key behind, since later runs would take that key for
  // a partner.
  EXPECT_FALSE(reg().KeyExists(kHkcu, Sub("L01")));
}

// The kind of ID decides where this computer's own ID is kept: 1R007 goes to remCompIDthis and its
// registry value, while the LAN ID L001 in compIDthis stays. With no line but its own, the table
// is empty and none is set.
TEST_F(ListsTest, ReaderFlagsAndTheFtpIdOfThisComputer) {
  g().compIDthis = "L001";
  WriteLines(ServerList(), {"1R007=PC1#$OldName=PC1#$FriendlyName=Me#$Prefix="});
  bool changed = false, none = false, configured = false;
  EXPECT_TRUE(comps().ReadCnfComputersFile(ListPath(), changed, none, configured).empty());
  EXPECT_TRUE(none);
  EXPECT_TRUE(configured);
  EXPECT_EQ(g().remCompIDthis, "1R007");
  EXPECT_EQ(Stored("RemCompIDthis"), "1R007");
  EXPECT_EQ(g().compIDthis, "L001");

  // OldName PC9 differs from the name PC2 by more than case, which sets changed. No line names
  // this computer, so configured stays false.
  WriteLines(ServerList(), {"L002=PC2#$OldName=PC9#$FriendlyName=Two#$Prefix="});
  changed = none = configured = false;
  comps().ReadCnfComputersFile(ListPath(), changed, none, configured);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(configured);

  // No file: the flags stay as they were.
  fs::remove(ServerList());
  changed = none = configured = true;
  EXPECT_TRUE(comps().ReadCnfComputersFile(ListPath(), changed, none, configured).empty());
  EXPECT_TRUE(changed && none && configured);
  EXPECT_TRUE(LogHolds("clsComputers.ReadCnfComputersFile: could not open file " + ListPath() +
                       " err#: 53"));
}

// Values are cut at a fixed position and the label is not looked at: the first line's value starts
// after 13 characters, the length of "FriendlyName=", the second's after 7, the length of
// "Prefix=". That is why "Whatever:   =" and "Pfx:   " work as well. A value of a single
// character, like X or Y, counts as none. The friendly name then falls back to the folder name cut
// to ten characters, and the prefix to an empty text.
TEST_F(ListsTest, CnfFileGivesFriendlyNameAndPrefixByPosition) {
  struct Case {
    std::vector<std::string> lines;  // empty: no file
    const char* friendly;
    const char* prefix;
  } cases[] = {
      {{"FriendlyName=Office PC", "Prefix=OF"}, "Office PC", "OF"},
      {{"Whatever:   =Office PC", "Pfx:   OF"}, "Office PC", "OF"},
      {{"FriendlyName=X", "Prefix=Y"}, "ABCDEFGHIJ", ""},
      {{"FriendlyName=Solo"}, "Solo", ""},
      {{}, "ABCDEFGHIJ", ""},
  };
  const fs::path cnf = server_ / "ABCDEFGHIJKL" / "Cnf.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.friendly);
    // Removes the file of the case before, so that the case without lines really runs without a
    // file.
    fs::remove(cnf);
    if (!c.lines.empty()) WriteLines(cnf, c.lines);
    // Starting from "old" shows that both results are set in each case, even when the file cannot
    // be read.
    std::string friendly = "old", prefix = "old";
    Access::ReadCnfFile(comps(), std::string(kListServer) + "\\ABCDEFGHIJKL\\Cnf.txt", "ABCDEFGHIJKL",
                        friendly, prefix);
    EXPECT_EQ(friendly, c.friendly);
    EXPECT_EQ(prefix, c.prefix);
  }
  EXPECT_TRUE(
      LogHolds("clsComputers.ReadCnfFile: error# and continuing 53 could not read from file"));
}

// Style 1 puts an empty line before the text, 2 one after it, 3 one on both sides. An empty text
// is different: even with style 3 it adds a single empty line, the ninth here, and nothing to the
// main log.
TEST_F(ListsTest, SyncLogStyles) {
  comps().LogToSynclog("plain", 0);
  comps().LogToSynclog("before", 1);
  comps().LogToSynclog("after", 2);
  comps().LogToSynclog("both", 3);
  const size_t main_lines = Log().size();
  comps().LogToSynclog("", 3);
  EXPECT_THAT(SyncLog(), ElementsAre("plain", "", "before", "after", "", "", "both", "", ""));
  EXPECT_EQ(Log().size(), main_lines);
  EXPECT_TRUE(LogHolds("both"));
}

// Logs and TovimerBackup are left out as folders that are no computers, while tovimer stays
// although it begins like one of them. BRAVO is a file and so does not count. A:B is a folder
// whose name is refused, and that is logged.
TEST_F(ListsTest, ServerListingKeepsOnlyComputerFolders) {
  for (const char* dir : {"ALPHA", "Logs", "TovimerBackup", "tovimer", "A:B"})
    fs::create_directories(server_ / dir);
  // A person's files beside the folders, one named like a computer.
  for (const char* file : {"CnfComputers.txt", "CnfComputers.bak", "CnfComputers.tmp",
                           "Tovimer.mdb", "minutes.txt", "BRAVO"})
    os::testing::WriteFile(server_ / file);
  const auto& folders = Access::LanFolders(comps());
  ASSERT_TRUE(folders.has_value());
  EXPECT_THAT(*folders, ElementsAre("ALPHA", "tovimer"));
  EXPECT_TRUE(
      LogHolds("clsComputers.GetCompFldsOnLan: folder skipped, its name cannot be used: A:B"));
}

// ALPHA has no Cnf.txt, so its folder name serves as friendly name; ZULU takes name and prefix
// from its own file. This computer, DESK, gets a line in the file like the others, and the ID of
// that line becomes compIDthis.
TEST_F(ListsTest, LanListGetsOneLineAndRowPerFolder) {
  g().computerName = "DESK";
  for (const char* dir : {"ALPHA", "DESK", "ZULU"}) fs::create_directories(server_ / dir);
  WriteLines(server_ / "ZULU" / "Cnf.txt", {"FriendlyName=Zulu box", "Prefix=ZB"});

  bool none = true, ok = false;
  const PartnerTable rows = Access::CreateLanCnfComputersTxt(comps(), none, ok);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(none);
  EXPECT_THAT(LinesOf(ServerList()),
              ElementsAre("L001=ALPHA#$OldName=ALPHA#$FriendlyName=ALPHA#$Prefix=",
                          "L002=DESK#$OldName=DESK#$FriendlyName=DESK#$Prefix=",
                          "L003=ZULU#$OldName=ZULU#$FriendlyName=Zulu box#$Prefix=ZB"));
  // This computer leaves an empty row in the middle, so callers have to expect rows without an ID.
  // When it is the last folder, as ZULU is below, the table simply ends earlier.
  EXPECT_THAT(rows, ElementsAre(PartnerRow{"L001", "ALPHA", "ALPHA", ""}, PartnerRow{},
                                PartnerRow{"L003", "ZULU", "Zulu box", "ZB"}));
  EXPECT_EQ(g().compIDthis, "L002");
  EXPECT_EQ(Stored("CompIDthis"), "L002");
  EXPECT_TRUE(Access::LanKeysConverted(comps()));
  const auto sync = SyncLog();
  EXPECT_EQ(sync.front(), "");
  EXPECT_EQ(sync[1],
            "clsComputers.CreateLanCnfComputersTxt: start creating CnfComputers.txt file on " +
                std::string(kListServer));
  // The text is the last entry but one because the message is followed by an empty line.
  EXPECT_EQ(
      sync[sync.size() - 2],
      "clsComputers.CreateLanCnfComputersTxt: Ready creating CnfComputers.txt file. Info for 3 "
      "computers added.");

  // This computer last: no row for it at all.
  g().computerName = "ZULU";
  Renew();
  EXPECT_EQ(Access::CreateLanCnfComputersTxt(comps(), none, ok).size(), 2u);
}

// Goes through three states of the registry: converted keys whose numbers are reused, an
// unconverted key that makes the numbers start over, and a highest number that leaves no room.
TEST_F(ListsTest, LanNumbersFollowConvertedKeysAndStopBeforeAThousand) {
  g().computerName = "DESK";
  for (const char* dir : {"ALPHA", "DESK", "ZULU"}) fs::create_directories(server_ / dir);
  Key("L001", "ZULU");
  Key("L007", "OTHER");
  bool none = true, ok = false;
  Access::CreateLanCnfComputersTxt(comps(), none, ok);
  ASSERT_TRUE(ok);
  // ZULU keeps the number of its key L001. The others have no key and continue after the highest
  // number in use, 7 from L007, which makes ALPHA L008 and DESK L009. Reusing 2 to 6 is not
  // attempted.
  EXPECT_THAT(
      LinesOf(ServerList()),
      ElementsAre(HasSubstr("L008=ALPHA#$"), HasSubstr("L009=DESK#$"), HasSubstr("L001=ZULU#$")));

  // A key named after a LAN computer: the keys are not converted, numbers run
  // from 1 in folder order.
  Key("ALPHA", "ALPHA", 2);
  Renew();
  Access::CreateLanCnfComputersTxt(comps(), none, ok);
  EXPECT_FALSE(Access::LanKeysConverted(comps()));
  EXPECT_THAT(
      LinesOf(ServerList()),
      ElementsAre(HasSubstr("L001=ALPHA#$"), HasSubstr("L002=DESK#$"), HasSubstr("L003=ZULU#$")));

  // L999 taken: the next folder would read back as another partner's number.
  reg().DeleteSubKey(kHkcu, kKey, "ALPHA");
  // The next number would be 1000. NumberOf reads the last three characters, so L1000 would come
  // back as 0. The run therefore gives up before it writes a file or sets an ID for this computer.
  Key("L999", "NOBODY");
  fs::remove(ServerList());
  // The runs above set this ID, so it is cleared to show that the refused run leaves it alone.
  g().compIDthis = "";
  Renew();
  // Both flags start at the opposite of what is expected, which proves that the refused run sets
  // them.
  none = false;
  ok = true;
  EXPECT_TRUE(Access::CreateLanCnfComputersTxt(comps(), none, ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(none);
  EXPECT_FALSE(fs::exists(ServerList()));
  EXPECT_EQ(g().compIDthis, "");
  EXPECT_TRUE(LogHolds("would need an ID above L999"));
}

// IDs are compared with their case, so l002 matches nothing, and an unknown ID changes nothing
// either. Two entries share L002; the first, b, goes and c stays.
TEST_F(ListsTest, RemoveComputerByIdTakesTheFirstExactMatch) {
  const auto make = [&](const std::string& id, const std::string& name) {
    auto c = std::make_shared<clsComputer>(g());
    c->ID(id);
    c->Name(name);
    return c;
  };
  auto a = make("L001", "PC2"), b = make("L002", "PC3"), c = make("L002", "PC4");
  comps().Computers() = {a, b, c};
  Access::RemoveComputerByID(comps(), "l002");
  Access::RemoveComputerByID(comps(), "L009");
  EXPECT_THAT(comps().Computers(), ElementsAre(a, b, c));
  Access::RemoveComputerByID(comps(), "L002");
  EXPECT_THAT(comps().Computers(), ElementsAre(a, c));
}

TEST_F(ListsTest, LocalFoldersMoveFromTheNameToTheId) {
  comps().CSlocalPath("C:\\Local");
  os::testing::WriteFile(Native("C:\\Local\\PC2\\IN\\000001.txt"), "A");
  os::testing::WriteFile(Native("C:\\Local\\PC2\\OUT\\000002.txt"), "B");
  // The folder of the ID has to exist before the move; its IN and OUT need not. Without it nothing
  // is moved, as the second half shows, and the old folder must survive because it still holds the
  // messages.
  fs::create_directories(Native("C:\\Local\\L002"));

  Access::CnvLocalPaths(comps(), "PC2", "L002");
  EXPECT_TRUE(LogHolds("moving messages from C:\\Local\\PC2\\IN to C:\\Local\\L002\\IN"));
  EXPECT_TRUE(LogHolds("moving messages from C:\\Local\\PC2\\OUT to C:\\Local\\L002\\OUT"));
  EXPECT_EQ(os::testing::ReadFile(Native("C:\\Local\\L002\\IN\\000001.txt")), "A");
  EXPECT_EQ(os::testing::ReadFile(Native("C:\\Local\\L002\\OUT\\000002.txt")), "B");
  EXPECT_FALSE(fs::exists(Native("C:\\Local\\PC2")));
  EXPECT_TRUE(LogHolds("clsComputers.CnvLocalPaths: folder PC2 and subfolders are deleted!"));

  // No ID folder yet: nothing moves and the old folder keeps its messages.
  os::testing::WriteFile(Native("C:\\Local\\PC3\\IN\\000001.txt"), "C");
  Access::CnvLocalPaths(comps(), "PC3", "L003");
  EXPECT_FALSE(LogHolds("moving messages from C:\\Local\\PC3"));
  EXPECT_TRUE(fs::exists(Native("C:\\Local\\PC3\\IN\\000001.txt")));
  EXPECT_TRUE(LogHolds("in proc: ctlComputers.CnvLocalPaths"));
}

// Adding and removing lines.

class UpdateTest : public ListsTest {
 protected:
  // Passes copies, so whatever AddCompToCnfFile does to its arguments does not reach the caller's
  // values. The ID starts empty and is handed back only when asked for. create_on picks the kind
  // of ID: 0 gives L, 1 gives 1R and 3 gives P.
  bool Add(const std::string& path, int32_t create_on, const std::string& name,
           const std::string& friendly, const std::string& prefix, std::string* id = nullptr) {
    std::string p = path, n = name, f = friendly, x = prefix, i;
    int32_t on = create_on;
    const bool added = comps().AddCompToCnfFile(p, on, n, f, x, i);
    if (id != nullptr) *id = i;
    return added;
  }
  // L002 is free between two used numbers, and the highest number is 3. Tests can so tell keeping
  // a free ID from taking the next one. The empty line has to survive an addition.
  const std::vector<std::string> list_ = {
      "L001=PC2#$OldName=PC2#$FriendlyName=Two#$Prefix=T",
      "",
      "L003=PC3#$OldName=PC3#$FriendlyName=Three#$Prefix=",
  };
};

// With no file there are no numbers to continue from, so this computer becomes L001 although it
// was L005 before. The LAN and FTP IDs go to separate globals and registry values.
TEST_F(UpdateTest, NewFilesStartEveryKindAtOne) {
  g().compIDthis = "L005";
  struct Case {
    int32_t create_on;
    const char* line;
  } cases[] = {{0, "L001=PC1#$OldName=PC1#$FriendlyName=Me#$Prefix=ME"},
               {1, "1R001=PC1#$OldName=PC1#$FriendlyName=Me#$Prefix=ME"},
               {3, "P001=PC1#$OldName=PC1#$FriendlyName=Me#$Prefix=ME"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create_on);
    fs::remove(ServerList());
    std::string id;
    EXPECT_TRUE(Add(ListPath(), c.create_on, "PC1", "Me", "ME", &id));
    EXPECT_THAT(LinesOf(ServerList()), ElementsAre(c.line));
    // The ID comes back to the caller for the peer-to-peer list only; for the LAN and FTP lists
    // the argument stays empty.
    EXPECT_EQ(id, c.create_on == 3 ? "P001" : "");
  }
  EXPECT_EQ(g().compIDthis, "L001");
  EXPECT_EQ(g().remCompIDthis, "1R001");
  EXPECT_EQ(Stored("CompIDthis"), "L001");
  EXPECT_EQ(Stored("RemCompIDthis"), "1R001");
  EXPECT_TRUE(LogHolds(
      "ctlComputers.AddCompToCnfFile: CnfComputers.txt does not exist so it will be created"));
}

// An ID this computer already has is preferred over a new number: L002 is kept although the list
// goes up to 3. It is given up only when another line carries it.
TEST_F(UpdateTest, ThisComputerKeepsItsIdWhileItIsFree) {
  g().compIDthis = "L002";
  WriteLines(ServerList(), list_);
  EXPECT_TRUE(Add(ListPath(), 0, "PC1", "Me", ""));
  EXPECT_EQ(LinesOf(ServerList()).back(), "L002=PC1#$OldName=PC1#$FriendlyName=Me#$Prefix=");
  EXPECT_EQ(g().compIDthis, "L002");

  // Another line carries it: the next number after the highest.
  g().compIDthis = "L003";
  WriteLines(ServerList(), list_);
  EXPECT_TRUE(Add(ListPath(), 0, "PC1", "Me", ""));
  EXPECT_EQ(LinesOf(ServerList()).back(), "L004=PC1#$OldName=PC1#$FriendlyName=Me#$Prefix=");
  EXPECT_EQ(g().compIDthis, "L004");
  EXPECT_EQ(Stored("CompIDthis"), "L004");

  // Names match exactly, case included.
  EXPECT_TRUE(Add(ListPath(), 3, "pc2", "two", "T"));
  EXPECT_EQ(LinesOf(ServerList()).back(), "P005=pc2#$OldName=pc2#$FriendlyName=two#$Prefix=T");
}

// A list saved without its last line break, by hand or by another tool:
// the added line is a line of its own, and the last line stays as it was.
TEST_F(UpdateTest, ALineIsAddedBelowALastLineWithoutItsBreak) {
  g().compIDthis = "L009";
  const std::string added = "L009=PC1#$OldName=PC1#$FriendlyName=Me#$Prefix=";
  for (const char* end : {"", "\n"}) {
    SCOPED_TRACE(*end == '\0' ? "no line end" : "a lone LF, which a reader keeps in the line");
    os::testing::WriteFile(ServerList(), list_[0] + "\r\n\r\n" + list_[2] + end);
    EXPECT_TRUE(Add(ListPath(), 0, "PC1", "Me", ""));
    // The last line has to be ended before the new one is written. Otherwise both would run
    // together as "Prefix=L009=PC1" and the added computer could not be read back. The lone LF
    // remains part of the old last line.
    EXPECT_THAT(LinesOf(ServerList()),
                ElementsAre(list_[0], "", list_[2] + end, added));
  }
}

// An unchanged line leaves the file as it is, yet the call still has an effect: the ID in the list
// wins over the one this computer had, so L009 becomes L003.
TEST_F(UpdateTest, ListedComputerIsRewrittenOnlyWhenItsLineChanged) {
  g().compIDthis = "L009";
  WriteLines(ServerList(), list_);
  EXPECT_TRUE(Add(ListPath(), 0, "PC3", "Three", ""));
  EXPECT_EQ(LinesOf(ServerList()), list_);
  EXPECT_TRUE(
      LogHolds("ctlComputers.AddCompToCnfFile: computer PC3 is already configured in this "
               "CnfComputers.txt file"));
  EXPECT_EQ(g().compIDthis, "L003");
  EXPECT_TRUE(LogHolds(
      "ctlComputers.AddCompToCnfFile: this computer PC3 compID changed from L009 to L003"));

  WriteLines(ServerList(), {"L001=PC2#$OldName=PC2#$FriendlyName=Two#$Prefix=T", "",
                            "L003=PC3#$OldName=OLDPC#$FriendlyName=Three#$Prefix="});
  std::string id;
  // The line is found by its name and rewritten in place. It keeps its ID L003 even though kind 3
  // would give a new line a P, and its OldName is brought up to PC3.
  EXPECT_TRUE(Add(ListPath(), 3, "PC3", "Drei", "", &id));
  EXPECT_EQ(id, "L003");
  EXPECT_THAT(LinesOf(ServerList()),
              ElementsAre(list_[0], "", "L003=PC3#$OldName=PC3#$FriendlyName=Drei#$Prefix="));
}

TEST_F(UpdateTest, AListThatCannotBeWrittenIsShown) {
  WriteLines(ServerList(), list_);
  // The list stays readable, so it can still be searched; it is the write that fails.
  fs::permissions(ServerList(), fs::perms::owner_read | fs::perms::group_read);
  ExpectMessage();
  EXPECT_FALSE(Add(ListPath(), 0, "PC1", "Me", ""));
  EXPECT_EQ(LastMessage(), "Tovimer could not create the configuration file " + ListPath() +
                               ". Make sure you have sufficient access rights in folder " +
                               std::string(kListServer) + ".");
  EXPECT_EQ(LinesOf(ServerList()), list_);
}

// L002 also occurs as part of a name, as a friendly name and as a prefix, and none of those lines
// may go with it. Lines too short to hold an entry, here the empty one and "abc", are dropped
// along the way.
TEST_F(UpdateTest, RemovingDropsTheLineOfThatIdOnly) {
  g().geConnectMode = 0;
  WriteLines(ServerList(), {"L001=L002PC#$OldName=L002PC#$FriendlyName=x#$Prefix=", "",
                            "L002=PC2#$OldName=PC2#$FriendlyName=Two#$Prefix=", "abc",
                            "L004=PC4#$OldName=PC4#$FriendlyName=L002#$Prefix=L002"});
  auto pc2 = std::make_shared<clsComputer>(g());
  pc2->ID("L002");
  pc2->Name("PC2");
  comps().Computers() = {pc2};
  testing::FakeServices services;
  g().goManager = services.NewManager(g());

  EXPECT_TRUE(comps().DelCompFromCnfFile("L002"));
  EXPECT_THAT(LinesOf(ServerList()),
              ElementsAre("L001=L002PC#$OldName=L002PC#$FriendlyName=x#$Prefix=",
                          "L004=PC4#$OldName=PC4#$FriendlyName=L002#$Prefix=L002"));
  EXPECT_TRUE(comps().Computers().empty());
  EXPECT_THAT(*services.events, ::testing::Contains("FillComputerArray"));
  EXPECT_FALSE(fs::exists(server_ / "CnfComputers.tmp"));
  EXPECT_THAT(SyncLog(),
              ::testing::Contains("clsComputers.GetCnfComputerTxtToUpdate: computer PC2 with "
                                  "ID L002 is DELETED from the CnfComputers.txt file on the LAN"));

  // An empty ID takes only the short lines.
  WriteLines(ServerList(), {"L001=PC2", "", "ab", "=PC9#$"});
  // 0 reports success, and 1 a list that does not exist. "=PC9#$" has an empty ID as well but is
  // long enough to be kept.
  EXPECT_EQ(Access::UpdateCnfComputers(comps(), ListPath(), 0, ""), 0);
  EXPECT_THAT(LinesOf(ServerList()), ElementsAre("L001=PC2", "=PC9#$"));

  fs::remove(ServerList());
  EXPECT_EQ(Access::UpdateCnfComputers(comps(), ListPath(), 0, "L001"), 1);
  EXPECT_TRUE(LogHolds("ctlComputers.UpdateCnfComputers: file " + ListPath() + " does not exist!"));
}

// This computer's line is found regardless of case, pc1 for PC1, and gets the prefix from
// ownPrefix. Unlike removal, this change keeps the empty line.
TEST_F(UpdateTest, PrefixChangesOnlyInThisComputersLine) {
  g().geConnectMode = 0;
  WriteLines(ServerList(), {"L001=PC2#$OldName=PC2#$FriendlyName=Two#$Prefix=", "",
                            "L002=pc1#$OldName=PC1#$FriendlyName=Me#$Prefix=",
                            "L003=PC3#$OldName=PC3#$FriendlyName=Three#$Prefix=ABC"});
  g().ownPrefix = "AB";
  comps().ChangePrefixInCnfComputers("");
  EXPECT_THAT(LinesOf(ServerList()),
              ElementsAre("L001=PC2#$OldName=PC2#$FriendlyName=Two#$Prefix=", "",
                          "L002=pc1#$OldName=PC1#$FriendlyName=Me#$Prefix=AB",
                          "L003=PC3#$OldName=PC3#$FriendlyName=Three#$Prefix=ABC"));
  EXPECT_TRUE(
      LogHolds("clsComputers.GetCnfComputerTxtToUpdate: prefix for this computer has been "
               "changed to AB  in the CnfComputers.txt file on the LAN server"));
}

// The new content goes to CnfComputers.tmp first and then replaces the list. When the replacement
// fails, it is tried once more after at least 1000 ms. After that the old list is still complete,
// the tmp file remains, and the user is asked to make the change by hand.
TEST_F(UpdateTest, AFailedReplacementLeavesTheListWhole) {
  g().geConnectMode = 0;
  WriteLines(ServerList(), list_);
  fs::permissions(ServerList(), fs::perms::owner_read | fs::perms::group_read);
  auto pc2 = std::make_shared<clsComputer>(g());
  pc2->ID("L001");
  pc2->Name("PC2");
  comps().Computers() = {pc2};
  const int64_t before = pc().clock().TickMs();

  ExpectMessage();
  // The result is true even though the list was not changed, so it does not tell a caller that the
  // line is gone.
  EXPECT_TRUE(comps().DelCompFromCnfFile("L001"));
  EXPECT_EQ(LastMessage(),
            "Tovimer was unable to remove computer PC2 from the CnfComputers.txt file "
            "on the LAN server. Please remove this computer manually from the "
            "CnfComputers.txt file.");
  EXPECT_EQ(LinesOf(ServerList()), list_);
  EXPECT_TRUE(fs::exists(server_ / "CnfComputers.tmp"));
  EXPECT_TRUE(LogHolds("ctlComputers.UpdateCnfComputers: could not rename the tmp file to " +
                       ListPath() + "!! err#: 75"));
  EXPECT_TRUE(LogHolds("ctlComputers.UpdateCnfComputers: SECOND TRY TO RENAME FAILED!! err#: 75"));
  EXPECT_GE(pc().clock().TickMs() - before, 1000);

  // The prefix change reports its own text.
  ExpectMessage();
  comps().ChangePrefixInCnfComputers("");
  EXPECT_EQ(LastMessage(),
            "Tovimer was unable to change the prefix for this computer in the "
            "CnfComputers.txt file on the LAN server. Please update the "
            "CnfComputers.txt file manually");
}

// A list on the FTP server is not edited: the user is told to remove the line there. The partner
// still leaves the collection, and the call returns true.
TEST_F(UpdateTest, FtpListsAreReportedAsNotUpdated) {
  auto remote = std::make_shared<clsComputer>(g());
  remote->ID("1R001");
  remote->Name("PC3");
  remote->ConnectMode(1);
  comps().Computers() = {remote};
  ExpectMessage();
  EXPECT_TRUE(comps().DelCompFromCnfFile("1R001"));
  EXPECT_EQ(LastMessage(),
            "Tovimer was unable to remove computer PC3 from the CnfComputers.txt file "
            "on the FTP server. Please remove this computer manually from the "
            "CnfComputers.txt file.");
  EXPECT_TRUE(comps().Computers().empty());
}

// In peer-to-peer mode the file goes as a whole, whichever ID is asked for; here the list does not
// even contain P001. That loses nothing for good, since discovery writes a list from the registry
// keys when there is none.
TEST_F(UpdateTest, PeerToPeerRemovalDeletesTheWholeList) {
  g().gbCSmode = false;
  g().geConnectMode = 3;
  // Builds the collection again after the mode has changed, so that it starts out in peer-to-peer
  // mode.
  Renew();
  comps().P2PdataPath("C:\\Tovimer_Data");
  WriteLines(Native("C:\\Tovimer_Data\\CnfComputers.txt"), list_);
  EXPECT_TRUE(comps().DelCompFromCnfFile("P001"));
  EXPECT_FALSE(fs::exists(Native("C:\\Tovimer_Data\\CnfComputers.txt")));
  EXPECT_TRUE(LogHolds("clsComputers.DelCompFromCnfFile: CnfComputers.txt file deleted"));
}

}  // namespace
}  // namespace tov
