/*
 * Runs the shared start-up against a simulated machine and checks its outcome in the public
 * fields, the registry and the main log. A test writes its settings first and then calls Start,
 * because InitSharedGlobals reads them only while it runs. Start builds a fresh globals object
 * each time, but registry and files belong to the fixture and carry over between starts within one
 * test. Several tests depend on that, and others have to undo an earlier value because of it.
 */
#include "engine/control/SharedGlobals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/Control_testing.h"
#include "engine/control/OutlookConnection.h"
#include "engine/foundation/Foundation_testing.h"
#include "platform/core/Error.h"
#include "platform/ol/OutlookWorld_testing.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

using os::testing::kHkcu;

// The answers are plain public fields, so a test can change them between two starts while keeping
// the same host object. The default folder list holds no marker folder, so the normal settings key
// applies.
class FakeOutlook : public OutlookSide {
 public:
  std::vector<std::string> folders = {"Personal Folders"};
  std::string version = "16.0.0";
  int32_t ui_language = 1043;
  std::vector<std::string> TopLevelFolderNames() const override { return folders; }
  std::string Version() const override { return version; }
  int32_t UiLanguageId() const override { return ui_language; }
  // InitSharedGlobals does not ask for the Application object itself, so null is enough here.
  std::shared_ptr<Object> Application() const override { return nullptr; }
};

class SharedStartTest : public ::testing::Test {
 protected:
  // The German locale makes "DE" the result when neither the setting nor a host decides the
  // language.
  SharedStartTest()
      : lan_(tmp_.path()),
        pc_(lan_.AddMachine({.name = "PC1", .locale = "de_DE"})),
        reg_(pc_.registry()) {}

  void Set(const std::string& name, int32_t v, const std::string& key = "Software\\Tovimer") {
    reg_.SetLongValue(kHkcu, key, name, v);
  }
  void SetText(const std::string& name, const std::string& v) {
    reg_.SetStringValue(kHkcu, "Software\\Tovimer", name, v);
  }
  // The host and the MAPI switch must be set before InitSharedGlobals, which reads them. When a
  // test uses the result directly, as in Start(outlook)->settingsKey, the globals object is gone
  // at the end of that statement.
  std::unique_ptr<testing::TestGlobals> Start(std::shared_ptr<OutlookSide> outlook = nullptr,
                                              bool append = false) {
    auto g = std::make_unique<testing::TestGlobals>(pc_);
    g->outlook = outlook;
    g->mapi_available = mapi_available_;
    g->InitSharedGlobals(append, "16.0.4266");
    return g;
  }
  // Builds the server's file name; an add-in log would end in "_zoraddin.log".
  std::vector<std::string> Log(const testing::TestGlobals& g) {
    return testing::ReadLines(pc_, g.logFolder + "\\" + g.computerName + "_Tovimer.log", true);
  }

  // Members are initialised in this order, and each needs the one before it: the LAN lives in the
  // temporary folder, the machine belongs to the LAN, and the registry to the machine.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  apiRegistry reg_;
  bool mapi_available_ = true;
};

TEST_F(SharedStartTest, FirstStartOnAnEmptyRegistry) {
  mapi_available_ = false;
  auto g = Start();
  // Shows that the missing key was noticed on the first read and then created.
  EXPECT_FALSE(reg_.GetStringValue(kHkcu, "Software\\Tovimer", "created", false).empty());
  EXPECT_EQ(reg_.GetLongValue(kHkcu, "Software\\Tovimer", "ExtendedLogging", false), 0);
  // The unset ConnectMode reads as -1, which becomes 9 and sets gbNoComps.
  EXPECT_EQ(g->geConnectMode, 9);
  EXPECT_TRUE(g->gbNoComps);
  EXPECT_TRUE(g->keepPreviousLog);
  EXPECT_EQ(g->logMaxSize, 1);
  EXPECT_TRUE(g->gbFldPrepEnabled);
  EXPECT_FALSE(g->gbCSmode);
  EXPECT_FALSE(g->gbEXLOG);
  EXPECT_FALSE(g->gbMonJournal);
  EXPECT_TRUE(g->gbMonCnts && g->gbMonCal && g->gbMonTasks && g->gbMonNotes && g->gbMonMail);
  EXPECT_EQ(g->computerName, "PC1");
  EXPECT_EQ(g->logFolder, (pc_.Home() / "ProgramData").string() + "\\Tovimer");
  EXPECT_EQ(g->languageCode, "DE");  // the machine's locale
  EXPECT_EQ(g->appTitle, "Tovimer");
  EXPECT_EQ(g->outlookYear, 0);

  auto lines = testing::ReadLines(pc_, g->logFolder + "\\PC1_Tovimer.log");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "\"--- Tovimer server Logfile " + std::string(81, '-') + "\"");
  // The text before the dashes has 27 characters: 27 + 81 = 108, and the two quotes make 110.
  EXPECT_EQ(lines[0].size(), 110u);  // 108 characters and the quotes
  auto log = Log(*g);
  // The two blanks after "Windows" surround an empty version name. The line follows the heading
  // directly, as a log that is not appended to gets no empty line.
  EXPECT_EQ(log[1],
            "SharedGlobals.Init ToviSrv 6.0.0 started on PC1 on Windows  Build 0 Linux, "
            "kernel 6.1.0 for Outlook 16.0.4266");
  EXPECT_THAT(log, Contains("InitSharedGlobals: language = DE"));
  EXPECT_THAT(log,
              Contains("SharedGlobals.Init: connectmode has not been set, running in P2P mode"));
  EXPECT_THAT(log, Contains("SharedGlobals.Init: extended logging enabled = False"));
  // The monitoring summary belongs to the last step, so finding it at the end proves that the
  // failed MAPI step did not stop the later ones.
  EXPECT_EQ(log.back(),
            "SharedGlobals.Init: MonCnts: True MonCal: True MonTasks: True  MonNotes: "
            "True MonMail: True MonJournal: False");
  // The MAPI utility component is not there: logged, and the start goes on.
  EXPECT_THAT(log, Contains("SharedGlobals.Init error# (NS) 429 ActiveX component can't create "
                            "object line# 7"));
  EXPECT_THAT(log, Contains("SharedGlobals.Init: goredUtil could NOT be created"));

  // The next start keeps the last run as "Previous_"; with the MAPI
  // component present it makes the utility object.
  mapi_available_ = true;
  // PreviousLog is still not set, which counts as yes, so this start moves the first log aside.
  auto again = Start();
  EXPECT_NE(again->goredUtil, nullptr);
  EXPECT_TRUE(pc_.files().FileExists(again->logFolder + "\\Previous_PC1_Tovimer.log"));
}

TEST_F(SharedStartTest, DevelopmentKeyFollowsTheFirstMarkerFolder) {
  // Written only under the develop key, so reading mode 1 below proves that the settings come from
  // there and not just that the name was chosen.
  Set("ConnectMode", 1, "Software\\Tovimer develop");
  auto outlook = std::make_shared<FakeOutlook>();
  outlook->folders = {"Inbox", "ToviDevelop"};
  EXPECT_EQ(Start(outlook)->settingsKey, "Software\\Tovimer develop");
  EXPECT_EQ(Start(outlook)->geConnectMode, 1);
  outlook->folders = {"ToviTesting", "ToviDevelop"};
  EXPECT_EQ(Start(outlook)->settingsKey, "Software\\Tovimer");
  // The marker is matched by exact case, so this folder selects nothing.
  outlook->folders = {"tovidevelop"};
  EXPECT_EQ(Start(outlook)->settingsKey, "Software\\Tovimer");
}

TEST_F(SharedStartTest, OutlookYears) {
  auto outlook = std::make_shared<FakeOutlook>();
  struct Case {
    const char* version;
    // 0 is the initial value of outlookYear: "13.0" matches no listed version and leaves it alone.
    int16_t year;
  } cases[] = {{"9.0", 2000},  {"10.0", 2002}, {"12.0", 2007}, {"14.0", 2010},
               {"15.0", 2013}, {"16.0", 2013}, {"17.0", 2013}, {"13.0", 0}};
  for (const auto& c : cases) {
    outlook->version = c.version;
    EXPECT_EQ(Start(outlook)->outlookYear, c.year) << c.version;
  }
}

// On a German system: the setting, else the host's interface, else the
// system's language.
TEST_F(SharedStartTest, TheLanguageFollowsTheSettingThenTheHostThenTheSystem) {
  struct Case {
    int32_t use_locale_id;  // -1: not set
    bool host;
    int32_t host_language;
    // An explicit setting wins over the host (1040 against 1036), and a host language of 0 falls
    // through to the system's.
    const char* code;
  } cases[] = {
      {-1, true, 1036, "FR"}, {0, true, 1036, "FR"}, {1040, true, 1036, "IT"},
      {-1, false, 0, "DE"},   {0, true, 0, "DE"},    {1034, false, 0, "ES"},
  };
  for (const Case& c : cases) {
    // The registry outlives each pass, so the value of the pass before must be deleted to get a
    // real "not set".
    if (c.use_locale_id == -1)
      reg_.DeleteValueNameDataPair(kHkcu, "Software\\Tovimer", "UseLocaleID");
    else
      Set("UseLocaleID", c.use_locale_id);
    std::shared_ptr<FakeOutlook> host;
    if (c.host) {
      host = std::make_shared<FakeOutlook>();
      host->ui_language = c.host_language;
    }
    auto g = Start(host);
    EXPECT_EQ(g->languageCode, c.code) << c.use_locale_id << " " << c.host_language;
  }
}

// A German system whose host shows its interface in French speaks French.
TEST_F(SharedStartTest, TheHostConnectionReportsItsInterfaceLanguage) {
  // Uses OutlookConnection on a simulated profile instead of FakeOutlook, so the language is
  // followed from the application to the chosen code.
  ol::testing::OutlookWorld world(pc_);
  world.StandardProfile();
  world.User().SetUiLanguage(1036);
  auto host = std::make_shared<OutlookConnection>(ol::Application::Open(pc_));
  EXPECT_EQ(host->UiLanguageId(), 1036);
  EXPECT_EQ(Start(host)->languageCode, "FR");
}

TEST_F(SharedStartTest, SettingsChangeNamesFoldersAndSwitches) {
  SetText("AltCompName", "laptop");
  SetText("pathToLogFiles", "C:\\MyLogs");
  Set("ConnectMode", 1);
  Set("LogCopyOnServer", 1);
  Set("UseLocaleID", 1036);
  Set("MonitorJournal", 1);
  // Neither missing nor 1, so mail monitoring is off although it is on by default.
  Set("MonitorEmail", 2);
  Set("CSMode", 1);
  Set("CloudMode", 1);
  Set("ExtendedLogging", 1);
  Set("EnableFolderSyncPrep", 0);
  Set("AppendLog", 1);
  // Only the parent folder is made here; the "Tovimer" folder below it has to come from the start
  // itself.
  pc_.files().MkDir("C:\\MyLogs");
  auto g = Start();
  EXPECT_EQ(g->computerName, "LAPTOP");
  EXPECT_EQ(g->logFolder, "C:\\MyLogs\\Tovimer");
  EXPECT_TRUE(pc_.files().FileExists("C:\\MyLogs\\Tovimer\\LAPTOP_Tovimer.log"));
  EXPECT_FALSE(g->logCopyOnServer);  // FTP mode has no LAN server
  EXPECT_EQ(g->languageCode, "FR");
  EXPECT_TRUE(g->gbMonJournal);
  EXPECT_FALSE(g->gbMonMail);
  EXPECT_TRUE(g->gbCSmode && g->cloudMode && g->gbEXLOG);
  EXPECT_FALSE(g->gbFldPrepEnabled);
  EXPECT_TRUE(g->appendLogFlag);
  EXPECT_FALSE(g->keepPreviousLog);  // not read when the log is appended to
  EXPECT_THAT(Log(*g),
              Contains("SharedGlobals.Init: Tovimer running in CS mode, connect mode = cloud"));

  // LogCopyOnServer is still 1 from above, so the change of mode alone turns the flag on.
  Set("ConnectMode", 0);
  EXPECT_TRUE(Start()->logCopyOnServer);
}

TEST_F(SharedStartTest, FailuresEndTheStartWith970) {
  // 40000 exceeds the 16-bit maximum of 32767; the conversion raises error 6, which the start
  // reports inside its 970 text.
  Set("LogMaxSize", 40000);  // does not fit 16 bits
  try {
    Start();
    // Reached only when the start did not raise; without it such a run would pass unnoticed.
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 970);
    EXPECT_EQ(e.Source(), "SharedGlobals");
    EXPECT_EQ(e.Description(), "error 6 is raised in the beginning of SharedGlobals");
  }

  // Restores a valid size, since the first failure would otherwise end the start before the
  // language step.
  Set("LogMaxSize", 1);
  // Built by hand instead of through Start: language_available must be set before the start, and
  // the boxes and the log are examined after it has raised.
  auto g = std::make_unique<testing::TestGlobals>(pc_);
  g->language_available = false;
  try {
    g->InitSharedGlobals(false, "");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 970);
  }
  ASSERT_EQ(g->boxes.size(), 1u);
  // The number after the bar is the box style: vbCritical is 16 and vbOKOnly is 0.
  EXPECT_EQ(g->boxes[0], "Tovimer languages could not be intialized, quitting!|16");
  // The main log is opened before the language step, so the message can be found there even though
  // the start failed.
  EXPECT_THAT(Log(*g), Contains("Tovimer languages could not be intialized, quitting!"));
}

}  // namespace
}  // namespace tov
