/*
 * Runs the engine's start-up on a fake machine and checks what it leaves behind. Each test stores
 * values under one registry key, then starts an engine with Init or StartSrv, and compares its
 * settings, the values written back, the log lines and the recorded event list. Values must be
 * stored before the start, since that is when the settings are read. The fixture's machine,
 * registry and fake services are shared by all engines of one test, so a second start sees what
 * the first wrote, and its events join the same list.
 */
#include "engine/control/SrvGlobals.h"

#include <array>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/Control_testing.h"
#include "engine/foundation/Foundation_testing.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

using os::testing::kHkcu;
using os::testing::kKey;
// Stands for an absent value in both directions: Put deletes the entry for it, and the tests count
// on Stored giving it back when nothing is there. A real stored -1 could therefore not be told
// from a missing value.
constexpr int32_t kMissing = -1;

// Gives the clean-up test a non-null Outlook side to release. Application returns null, so that
// test sets goOutl by itself.
class SrvFakeOutlook : public OutlookSide {
 public:
  std::vector<std::string> TopLevelFolderNames() const override { return {"Personal Folders"}; }
  std::string Version() const override { return "16.0.0"; }
  int32_t UiLanguageId() const override { return 1033; }
  std::shared_ptr<Object> Application() const override { return nullptr; }
};

class EngineStartTest : public ::testing::Test {
 protected:
  EngineStartTest()
      : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), reg_(pc_.registry()) {}

  // kMissing deletes the value.
  void Put(const std::string& name, int32_t v) {
    if (v == kMissing) {
      reg_.DeleteValueNameDataPair(kHkcu, kKey, name);
      return;
    }
    reg_.SetLongValue(kHkcu, kKey, name, v);
  }
  void PutText(const std::string& name, const std::string& v) {
    reg_.SetStringValue(kHkcu, kKey, name, v);
  }
  // Reads the registry and not the settings, so a default that was written back can be told from
  // one that lives only in memory.
  int32_t Stored(const std::string& name) { return reg_.GetLongValue(kHkcu, kKey, name, true); }

  // Makes an engine that has read nothing yet, for tests that preset its fields or expect the
  // start to fail. Every engine made here gets the same services_, hence the same event list.
  std::unique_ptr<testing::TestSrvGlobals> Make() {
    return std::make_unique<testing::TestSrvGlobals>(pc_, services_);
  }
  // Init is expected to return true even for an empty version, the case the wizard start uses.
  std::unique_ptr<testing::TestSrvGlobals> Start(const std::string& version = "16.0.4266") {
    auto g = Make();
    EXPECT_TRUE(g->Init(version, false));
    return g;
  }
  // The file name carries the machine name given in the constructor, so renaming PC1 there means
  // changing the log paths in these tests too.
  std::vector<std::string> Log(const SrvGlobals& g) {
    return testing::ReadLines(pc_, g.logFolder + "\\PC1_Tovimer.log", true);
  }
  // The main log's lines that contain `part`.
  std::vector<std::string> LogWith(const SrvGlobals& g, const std::string& part) {
    // Several loops start an engine again and again and expect exactly one matching line each
    // time, so a read must yield only the lines of the latest start.
    std::vector<std::string> out;
    for (auto& line : Log(g))
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  std::vector<std::string>& Events() { return *services_->events; }

  // Members are built in the order of declaration, and each needs the one before: the LAN uses the
  // directory's path, pc_ refers to a machine held by lan_, and reg_ comes from pc_. Reordering
  // them would use objects not yet built.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  apiRegistry reg_;
  std::shared_ptr<testing::FakeServices> services_ = std::make_shared<testing::FakeServices>();
};

// Every flag read in every connect mode, with its conversion of the stored
// number: the flag for a missing value, 0, 1 and 2.
struct FlagRow {
  const char* name;
  // A pointer to member lets one loop check any flag, through g->settings.*row.field.
  bool EngineSettings::*field;
  // One of N, E, S or O, looked up in RuleGives; any other letter would silently count as O.
  char rule;
};
constexpr FlagRow kFlags[] = {
    {"IncludeTopLevelFlds", &EngineSettings::IncludeTopLevelFlds, 'S'},
    {"NoP2PautoReconnect", &EngineSettings::NoP2PautoReconnect, 'S'},  // peer-to-peer
    {"PrefixAppNew", &EngineSettings::PrefixAppNew, 'N'},
    {"PrefixAppUpd", &EngineSettings::PrefixAppUpd, 'N'},
    {"PrefixTaskNew", &EngineSettings::PrefixTaskNew, 'N'},
    {"PrefixTaskUpd", &EngineSettings::PrefixTaskUpd, 'N'},
    {"PrefixUseSetByMe", &EngineSettings::PrefixUseSetByMe, 'E'},
    {"SyncPrivAppsBussy", &EngineSettings::SyncPrivAppsBussy, 'E'},
    {"SyncAppReminders", &EngineSettings::SyncAppReminders, 'E'},
    {"SyncAppRemChanges", &EngineSettings::SyncAppRemChanges, 'E'},
    {"SyncTaskReminders", &EngineSettings::SyncTaskReminders, 'E'},
    {"NoTaskRemChanges", &EngineSettings::NoTaskRemChanges, 'E'},
    {"SyncCntReminders", &EngineSettings::SyncCntReminders, 'E'},
    {"SyncEmailReminders", &EngineSettings::SyncEmailReminders, 'E'},
    {"CreateInDefFlds", &EngineSettings::CreateInDefFlds, 'S'},
    {"ShareCategories", &EngineSettings::ShareCategories, 'S'},
    {"ShareProcessDeletes", &EngineSettings::ShareProcessDeletes, 'S'},
    {"CheckOnStart", &EngineSettings::CheckOnStart, 'S'},
    {"SyncPrivateContacts", &EngineSettings::SyncPrivateContacts, 'N'},
    {"SyncPrivateAppointments", &EngineSettings::SyncPrivateAppointments, 'N'},
    {"SyncPrivateTasks", &EngineSettings::SyncPrivateTasks, 'N'},
    {"SyncPrivateJournal", &EngineSettings::SyncPrivateJournal, 'N'},
    {"MarkMailUnread", &EngineSettings::MarkMailUnread, 'E'},
    {"SyncMailUnreadFlag", &EngineSettings::SyncMailUnreadFlag, 'E'},
    {"MarkContactUnread", &EngineSettings::MarkContactUnread, 'E'},
    {"MarkAppointmentUnread", &EngineSettings::MarkAppointmentUnread, 'E'},
    {"MarkTaskUnread", &EngineSettings::MarkTaskUnread, 'E'},
    {"DelDupEmails", &EngineSettings::DelDupEmails, 'S'},
    {"SelMultipleFlds", &EngineSettings::SelMultipleFlds, 'S'},
    {"AskFldDelConfirmation", &EngineSettings::AskFldDelConfirmation, 'N'},
    {"AskAppDelConfirmation", &EngineSettings::AskAppDelConfirmation, 'S'},
    {"AskCntDelConfirmation", &EngineSettings::AskCntDelConfirmation, 'S'},
    {"AskTaskDelConfirmation", &EngineSettings::AskTaskDelConfirmation, 'S'},
    {"AskNoteDelConfirmation", &EngineSettings::AskNoteDelConfirmation, 'S'},
    {"AskJournalDelConfirmation", &EngineSettings::AskJournalDelConfirmation, 'S'},
    {"AskMailDelConfirmation", &EngineSettings::AskMailDelConfirmation, 'S'},
    {"DelvsMove", &EngineSettings::DelvsMove, 'S'},
    {"UseTovimerCats", &EngineSettings::UseTovimerCats, 'O'},
    {"UseSyncFldSuffix", &EngineSettings::UseSyncFldSuffix, 'E'},
};

// The flag each rule gives for a missing value, 0, 1 and 2.
std::array<bool, 4> RuleGives(char rule) {
  // The rules differ at the edges. With nothing stored, N and O give true; with a stored 2, N and
  // S give true, while E and O accept exactly 1. A stored 0 is false and a stored 1 is true under
  // each rule.
  switch (rule) {
    case 'N':
      return {true, false, true, true};
    case 'E':
      return {false, false, true, false};
    case 'S':
      return {false, false, true, true};
    default:
      return {true, false, true, false};  // 'O'
  }
}

TEST_F(EngineStartTest, EachFlagFollowsItsRule) {
  // Same order as the arrays in RuleGives, because the index i picks from both.
  constexpr int32_t kStored[] = {kMissing, 0, 1, 2};
  for (size_t i = 0; i < 4; ++i) {
    // All rows get the same number on purpose. SyncAppRemChanges is read only while
    // SyncAppReminders is on, and with a stored 1 both are on, so the dependent flag still follows
    // its rule here.
    for (const auto& row : kFlags) Put(row.name, kStored[i]);
    auto g = Start();
    for (const auto& row : kFlags)
      EXPECT_EQ(g->settings.*row.field, RuleGives(row.rule)[i])
          << row.name << " stored as " << kStored[i];
  }
}

TEST_F(EngineStartTest, FreshRegistryGivesTheDefaultsAndWritesSomeBack) {
  auto g = Make();
  // These fields are set to something other than their start values first, so the checks further
  // down prove that Init resets them: the answers to 9, the flag to false and the folder to 0.
  g->compareAnswers.appNotHere = 1;
  g->compareAnswers.noteDiffers = 2;
  g->compareErrorReported = true;
  g->compareDeletedFolder = 3;
  ASSERT_TRUE(g->Init("16.0.4266", false));

  const EngineSettings& s = g->settings;
  EXPECT_EQ(s.NrHoursCompExpires, 24);
  EXPECT_EQ(s.SyncMinutes, 10);
  EXPECT_EQ(s.DialogTimeOutMinutes, 5);
  EXPECT_EQ(s.CompareInterval, 100);
  EXPECT_EQ(s.CreateCmpDataInterval, 100);
  EXPECT_EQ(s.CreateSyncDataInterval, 100);
  EXPECT_EQ(s.RemDataInterval, 100);
  EXPECT_EQ(s.UseTopLevelFolder, "");
  EXPECT_FALSE(s.AdminPswSet);

  // Splits the defaults into those the start writes back and those it only applies. SyncMinutes,
  // for example, is 10 in the settings but stays absent from the registry.
  struct Written {
    const char* name;
    int32_t value;
  } const written[] = {
      {"CompareInterval", 100},
      {"CreateCmpDataInterval", 100},
      {"CreateSyncDataInterval", 100},
      {"RemDataInterval", 100},
      {"SyncPrivateContacts", 1},
      {"SyncPrivateAppointments", 1},
      {"SyncPrivateTasks", 1},
      {"SyncPrivateJournal", 1},
      {"ShowMoveMsg", 1},
      {"SyncMinutes", kMissing},
      {"NrHoursCompExpires", kMissing},
      {"DialogTimeOutMinutes", kMissing},
      {"UseTovimerCats", kMissing},
      {"FtpWhenToConnect", kMissing},
      {"MarkMailUnread", kMissing},
  };
  for (const auto& w : written) EXPECT_EQ(Stored(w.name), w.value) << w.name;

  const auto& a = g->compareAnswers;
  // All twelve answers are compared, though just two were preset, so an answer left out of the
  // reset shows up unless it is 9 already.
  for (int32_t answer :
       {a.appOnlyHere, a.appNotHere, a.cntOnlyHere, a.cntNotHere, a.cntOtherFolder, a.noteOnlyHere,
        a.noteNotHere, a.mailOnlyHere, a.mailNotHere, a.appDiffers, a.cntDiffers, a.noteDiffers})
    EXPECT_EQ(answer, 9);
  EXPECT_FALSE(g->compareErrorReported);
  EXPECT_EQ(g->compareDeletedFolder, 0);

  EXPECT_FALSE(g->gbOldEncryptionUsed);  // the current format round-trips here
  EXPECT_TRUE(pc_.files().FileExists(g->logFolder + "\\PC1_sync.log"));
  EXPECT_EQ(g->ftpLog, nullptr);  // not configured: no FTP
  const auto log = Log(*g);
  EXPECT_THAT(log,
              Contains("SrvGlobals.Init: RemoteData Timer will be set to firing every 10 minutes"));
  EXPECT_THAT(log, Not(Contains("SrvGlobals.Init: OLD encryption is used")));
  EXPECT_THAT(LogWith(*g, "SrvGlobals.Init: FTP"), IsEmpty());

  // The monitored types of a fresh key: all but the journal.
  EXPECT_THAT(Events(), ElementsAre("new Manager", "new ContactProcessor", "new DLprocessor",
                                    "new AppProcessor", "new NoteProcessor", "new MailProcessor",
                                    "new ProtocolProc"));
}

TEST_F(EngineStartTest, StoredNumbersAreKept) {
  Put("NrHoursCompExpires", 48);
  Put("CompareInterval", 250);
  // Zero is a real setting and must not be taken for a missing value, which would give 100 and
  // write that back.
  Put("CreateCmpDataInterval", 0);
  Put("RemDataInterval", 30);
  Put("DialogTimeOutMinutes", 2);
  auto g = Start();
  EXPECT_EQ(g->settings.NrHoursCompExpires, 48);
  EXPECT_EQ(g->settings.CompareInterval, 250);
  EXPECT_EQ(g->settings.CreateCmpDataInterval, 0);
  EXPECT_EQ(g->settings.RemDataInterval, 30);
  EXPECT_EQ(g->settings.DialogTimeOutMinutes, 2);
  EXPECT_EQ(Stored("CompareInterval"), 250);
  EXPECT_EQ(Stored("CreateCmpDataInterval"), 0);
}

TEST_F(EngineStartTest, RowsReadOnlyUnderTheirCondition) {
  Put("NoLANautoReconnect", 1);
  Put("NoP2PautoReconnect", 1);
  // Turns off the reminders themselves, so the stored 1 for SyncAppRemChanges below must have no
  // effect.
  Put("SyncAppReminders", 0);
  Put("SyncAppRemChanges", 1);
  auto p2p = Start();
  EXPECT_FALSE(p2p->settings.NoLANautoReconnect);
  EXPECT_TRUE(p2p->settings.NoP2PautoReconnect);
  EXPECT_FALSE(p2p->settings.SyncAppRemChanges);  // reminders are not synced

  // With CSMode on and connect mode 0 the two reconnect flags change places: the LAN one is now
  // read and the peer-to-peer one ignored, although both are still stored as 1.
  Put("CSMode", 1);
  Put("ConnectMode", 0);
  auto cs = Start();
  EXPECT_TRUE(cs->settings.NoLANautoReconnect);
  EXPECT_FALSE(cs->settings.NoP2PautoReconnect);
}

TEST_F(EngineStartTest, FtpRowsAndLogOnlyInTheFtpModes) {
  // The stored pair goes in and the second pair is what the settings must hold. Modes 1 and 2 are
  // the FTP modes; in mode 3 a stored 1 and 20 come out as 0 and 0. With nothing stored, mode 1
  // takes 1 and 30, whereas mode 2 takes 0. The interval counts only when the schedule is 1: mode
  // 2 with 2 and 45 gives interval 0. An unlisted 7 is kept but logs no line.
  struct Case {
    int32_t mode;
    int32_t when_stored, interval_stored;
    int32_t when, interval;
    const char* line;  // the FTP schedule line, or null for none
  } const cases[] = {
      {0, kMissing, kMissing, 0, 0, nullptr},
      {3, 1, 20, 0, 0, nullptr},
      {1, kMissing, kMissing, 1, 30,
       "SrvGlobals.Init: FTP connect Timer set to firing every 30 minutes"},
      {2, kMissing, 20, 0, 0, "SrvGlobals.Init: FTP data retrieval when Tovimer checks the LAN"},
      {1, 1, 0, 1, 0, "SrvGlobals.Init: FTP connect Timer NOT SET, number of minutes = 0"},
      {2, 1, 45, 1, 45, "SrvGlobals.Init: FTP connect Timer set to firing every 45 minutes"},
      {2, 2, 45, 2, 0, "SrvGlobals.Init: FTP data retrieval is set to manual"},
      {1, 3, kMissing, 3, 0, "SrvGlobals.Init: FTP data retrieval is set to NEVER"},
      {2, 7, kMissing, 7, 0, nullptr},
  };
  // Stored as 1 for every case, so a flag that comes out false shows that its row was not read in
  // that mode.
  const char* const ftp_flags[] = {"ShowFTPready", "NoFTPautoReconnect", "ZipFTPtransfer",
                                   "DontShowFTPerrors", "NoFtpOnShutdown"};
  for (const auto* name : ftp_flags) Put(name, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " when " << c.when_stored);
    Put("ConnectMode", c.mode);
    Put("FtpWhenToConnect", c.when_stored);
    Put("FTPintervalMinutes", c.interval_stored);
    auto g = Start();
    const bool ftp = c.mode == 1 || c.mode == 2;
    const EngineSettings& s = g->settings;
    EXPECT_EQ(s.FtpWhenToConnect, c.when);
    EXPECT_EQ(s.FTPintervalMinutes, c.interval);
    for (bool flag : {s.ShowFTPready, s.NoFTPautoReconnect, s.ZipFTPtransfer, s.DontShowFTPerrors,
                      s.NoFtpOnShutdown})
      EXPECT_EQ(flag, ftp);
    EXPECT_EQ(g->ftpLog != nullptr, ftp);
    const auto lines = LogWith(*g, "SrvGlobals.Init: FTP");
    if (c.line) {
      EXPECT_THAT(lines, ElementsAre(c.line));
    } else {
      EXPECT_THAT(lines, IsEmpty());
    }
    EXPECT_EQ(Stored("FtpWhenToConnect"), c.when_stored);  // never written back
  }

  Put("ConnectMode", 1);
  // The quotation marks belong to the logged line itself. The header must be the only line, even
  // though the loop above has already started several engines in FTP modes.
  auto g = Start();
  EXPECT_THAT(testing::ReadLines(pc_, g->logFolder + "\\PC1_FTP.log"),
              ElementsAre("\"--- QUENBY Tovimer FTP file transfer Logfile "
                          "--------------------------------\""));
}

TEST_F(EngineStartTest, SyncMinutesAndTheRemoteDataLine) {
  // Without CSMode a non-zero interval below 5 is raised to 5, so 1, 3 and 4 all give 5, while 0
  // stays 0 and means no timer. With CSMode a stored 3 stays 3. In the last row the 3 is kept too,
  // but mode 1 sets no timer for it.
  struct Case {
    bool cs;
    int32_t mode, stored, minutes;
    const char* line;
  } const cases[] = {
      {false, 3, 3, 5, "SrvGlobals.Init: RemoteData Timer will be set to firing every 5 minutes"},
      {false, 3, 1, 5, "SrvGlobals.Init: RemoteData Timer will be set to firing every 5 minutes"},
      {false, 3, 4, 5, "SrvGlobals.Init: RemoteData Timer will be set to firing every 5 minutes"},
      {false, 3, 0, 0, "SrvGlobals.Init: RemoteData Timer NOT SET, number of minutes = 0"},
      {true, 0, 3, 3, "SrvGlobals.Init: RemoteData Timer will be set to firing every 3 minutes"},
      {true, 2, 0, 0, "SrvGlobals.Init: RemoteData Timer NOT SET, number of minutes = 0"},
      {true, 1, 3, 3, "SrvGlobals.Init: RemoteData Timer NOT SET, running in FTP only mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cs " << c.cs << " stored " << c.stored);
    // For the other cases CSMode is deleted and not set to 0, so no value from an earlier case
    // remains.
    Put("CSMode", c.cs ? 1 : kMissing);
    Put("ConnectMode", c.mode);
    Put("SyncMinutes", c.stored);
    auto g = Start();
    EXPECT_EQ(g->settings.SyncMinutes, c.minutes);
    EXPECT_THAT(LogWith(*g, "RemoteData Timer"), ElementsAre(c.line));
  }
}

TEST_F(EngineStartTest, OlderPrivateItemsSwitchSeedsTheFourAndGoes) {
  const char* const four[] = {"SyncPrivateContacts", "SyncPrivateAppointments", "SyncPrivateTasks",
                              "SyncPrivateJournal"};
  // Only an old value of exactly 1 turns the four on, so 2 seeds zeros just as 0 does. On a fresh
  // key the four become 1, hence the zeros here can come only from the old switch.
  struct Case {
    int32_t old_value;
    int32_t tasks_stored;
    std::array<int32_t, 4> stored;  // the four afterwards
  } const cases[] = {
      {0, kMissing, {0, 0, 0, 0}},
      {1, kMissing, {1, 1, 1, 1}},
      {2, kMissing, {0, 0, 0, 0}},
      {0, 1, {0, 0, 1, 0}},  // a value already there stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "SyncPrivates " << c.old_value);
    // The previous case left all four stored, and stored values win over the old switch, so they
    // must go before each start. SyncPrivateTasks is put back afterwards for the row that needs
    // it.
    for (const auto* name : four) Put(name, kMissing);
    Put("SyncPrivates", c.old_value);
    Put("SyncPrivateTasks", c.tasks_stored);
    auto g = Start();
    EXPECT_EQ(Stored("SyncPrivates"), kMissing);
    const bool flags[] = {g->settings.SyncPrivateContacts, g->settings.SyncPrivateAppointments,
                          g->settings.SyncPrivateTasks, g->settings.SyncPrivateJournal};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(Stored(four[i]), c.stored[i]) << four[i];
      EXPECT_EQ(flags[i], c.stored[i] == 1) << four[i];
    }
  }
}

TEST_F(EngineStartTest, OlderMailSwitchIsTurnedRound) {
  // Unlike the private-items switch, this one overrides a newer value already stored: red 0 with
  // unread 0 ends as unread 1. Without the old value, as in the last row, the newer one is left
  // alone.
  struct Case {
    int32_t red, unread_before, unread_after;
  } const cases[] = {{1, kMissing, 0}, {0, kMissing, 1}, {0, 0, 1}, {1, 1, 0}, {kMissing, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "MarkMailRed " << c.red);
    Put("MarkMailRed", c.red);
    Put("MarkMailUnread", c.unread_before);
    auto g = Start();
    EXPECT_EQ(Stored("MarkMailRed"), kMissing);
    EXPECT_EQ(Stored("MarkMailUnread"), c.unread_after);
    EXPECT_EQ(g->settings.MarkMailUnread, c.unread_after == 1);
  }
}

TEST_F(EngineStartTest, DefaultStoreAndOptionPassword) {
  PutText("UseTopLevelFolder", "Archive");
  // A password made up of blanks counts as none: the setting stays false and no line about it is
  // logged.
  PutText("AdminPsw", "   ");
  auto blanks = Start();
  EXPECT_EQ(blanks->settings.UseTopLevelFolder, "Archive");
  EXPECT_FALSE(blanks->settings.AdminPswSet);
  EXPECT_THAT(Log(*blanks),
              Contains("SrvGlobals.Init: DEFAULT store to use has been set: Archive"));
  EXPECT_THAT(LogWith(*blanks, "Admin password"), IsEmpty());

  PutText("AdminPsw", " G4A4B4C4D4E4F4G4H4I0123456789ABCDEF ");
  auto set = Start();
  EXPECT_TRUE(set->settings.AdminPswSet);
  // Contains compares whole lines, and this message has no colon after Init, unlike the others.
  EXPECT_THAT(Log(*set), Contains("SrvGlobals.Init Tovimer Admin password has been set"));
}

TEST_F(EngineStartTest, ProcessorsFollowTheMonitoredTypesAndNeedAVersion) {
  // MonitorContacts governs two processors, the contact one and the DL one. The app processor is
  // still made with the calendar off, because tasks are monitored.
  Put("MonitorContacts", 0);
  Put("MonitorCalendar", 0);
  Put("MonitorTasks", 1);
  Put("MonitorNotes", 0);
  Put("MonitorJournal", 1);
  Put("MonitorEmail", 0);
  {
    // The block ends this engine before the list is cleared, so whatever its release records
    // cannot show up among the wizard's events.
    auto g = Start();
    EXPECT_THAT(Events(), ElementsAre("new Manager", "new AppProcessor", "new JournalProcessor",
                                      "new ProtocolProc"));
  }
  Events().clear();

  // The connection wizard alone: no version, no processors.
  auto wizard = Start("");
  // Tasks and journal are still switched on in the registry, so it is the empty version alone that
  // keeps their processors from being made.
  EXPECT_THAT(Events(), ElementsAre("new Manager"));
  EXPECT_EQ(wizard->goProtProc, nullptr);
  EXPECT_THAT(Log(*wizard), Contains("SrvGlobals.Init: psOutlVersion not passed!"));
}

TEST_F(EngineStartTest, StartSrvStartsTheManagerForTheProfile) {
  auto g = Make();
  g->StartSrv("Outlook", "16.0.4266", false);
  // Guards the next line, since back() on an empty vector is undefined. Only the last event is
  // compared, because the start-up records its own events first.
  ASSERT_FALSE(Events().empty());
  EXPECT_EQ(Events().back(), "Start(Outlook)");
}

TEST_F(EngineStartTest, AFailingStepEndsTheStartThere) {
  // The largest signed 16-bit number is 32767, so 40000 raises an overflow while the settings are
  // being read.
  Put("NrHoursCompExpires", 40000);  // beyond 16 bits
  auto g = Make();
  try {
    g->StartSrv("Outlook", "16.0.4266", false);
    FAIL() << "no overflow";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), err::kOverflow);
  }
  EXPECT_TRUE(g->settings.PrefixAppNew);            // read before
  // A missing value would make this flag true, so false proves that the reading stopped before it.
  // In the same way CompareInterval is 0 and not its default 100.
  EXPECT_FALSE(g->settings.AskFldDelConfirmation);  // not read
  EXPECT_EQ(g->settings.CompareInterval, 0);
  EXPECT_EQ(Stored("CompareInterval"), kMissing);
  EXPECT_EQ(Stored("ShowMoveMsg"), kMissing);
  // The manager is made before the failing value is read, so it exists even after a start that
  // broke off.
  EXPECT_THAT(Events(), ElementsAre("new Manager"));  // no processors, never started
}

TEST_F(EngineStartTest, CleanUpOutlookRefsReleasesTheProcessorsOnly) {
  Put("MonitorJournal", 1);
  auto g = Start();
  g->outlook = std::make_shared<SrvFakeOutlook>();
  g->goOutl = std::make_shared<Object>();
  // Drops the start-up events, so that only the releases remain to be compared.
  Events().clear();

  g->CleanUpOutlookRefs();
  // The order is part of the check, with the journal processor released last.
  EXPECT_THAT(Events(),
              ElementsAre("end ContactProcessor", "end DLprocessor", "end AppProcessor",
                          "end NoteProcessor", "end MailProcessor", "end JournalProcessor"));
  EXPECT_EQ(g->outlook, nullptr);
  EXPECT_EQ(g->goOutl, nullptr);
  // The manager, the protocol processor, the sync log and the settings must outlive the clean-up,
  // which lets go only of what hangs on Outlook.
  EXPECT_NE(g->goManager, nullptr);
  EXPECT_NE(g->goProtProc, nullptr);
  EXPECT_NE(g->syncLog, nullptr);
  EXPECT_EQ(g->settings.RemDataInterval, 100);
  EXPECT_THAT(Log(*g), Contains("SrvGlobals.CleanUpOutlookRefs runs... "));

  Events().clear();
  g->CleanUpOutlookRefs();  // passes over what is gone
  EXPECT_THAT(Events(), IsEmpty());
}

}  // namespace
}  // namespace tov
