/*
 * Runs the add-in's menu inside a simulated Outlook and checks what a person, the engine and the
 * host would see of it, in ribbon mode and in legacy mode. A test writes its settings, starts the
 * world, then sends engine messages, clicks controls or switches folders, and advances the world
 * so that the effects arrive. Results are read back as plain lines: labels and states of the
 * ribbon tab, rows of the legacy popup, log lines, commands sent and pages opened. Settings and
 * the world's switches that shape the start have to be in place before Start, because the first
 * menu is built there.
 */
#include "addin/clsMenuWrap.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addin/Addin_testing.h"
#include "addin/Connect.h"
#include "addin/clsAImanager.h"
#include "addin/clsExplorer.h"
#include "addin/clsSrvInterface.h"
#include "engine/control/SrvGlobals.h"
#include "platform/core/Text.h"
#include "platform/forms/Ui.h"
#include "platform/ol/OutlookUi.h"

namespace tov::addin {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// Reads in binary mode so that the line ends arrive as they are stored. A file that cannot be
// opened gives an empty string, so the comparison fails and prints the generated text instead of
// stopping here.
std::string ReadGolden() {
  std::ifstream in(TOVIMER_RIBBON_GOLDEN, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// GoogleTest makes a new fixture for each test, so no menu state passes from one test to the next.
// Tests that need several configurations in one body create further worlds of their own and leave
// w unstarted or use it for the last part.
class MenuTest : public ::testing::Test {
 protected:
  // Written before any Start. A test that needs another mode overwrites it first, and the mode
  // decides about the FTP command: with 0 the ribbon shows it off and the legacy menu has no row
  // for it.
  MenuTest() { w.SetReg("ConnectMode", 0); }
  void Send(const std::string& call, const Variant& p1 = "", const Variant& p2 = "",
            const Variant& p3 = "") {
    // Plays the engine's side: the message goes from the engine's globals to the add-in, with the
    // fourth parameter left blank. The world is advanced before returning, so a caller can check
    // the menu at once.
    w.Engine().globals().SendMsgToAddin(false, call, p1, p2, p3, Variant(""));
    w.Advance(20);
  }
  // Dereferences the wrapper in the add-in's state without a check, so it may be called only after
  // Start.
  clsMenuWrap& Menu() const { return *w.State()->goMenuWrap; }
  // The tab as the host shows it: each control's label and whether it is on.
  std::vector<std::string> Look() const {
    const ol::RibbonView* tab = w.host.Ribbon();
    if (!tab) return {"no tab"};
    std::vector<std::string> lines{"tab " + tab->tab_label};
    // The order fixes the indexes the tests use: 0 is the tab, 1 to 3 are the long-running
    // commands, 4 to 7 the folder commands, 8 the options and 9 the about button. Inserting an id
    // here shifts the numbers in those tests.
    for (const char* id :
         {"mnuRemoteUpd", "mnuFtpTransfer", "mnuSyncFlds", "mnuFldProperties", "mnuFldAddComp",
          "mnuFldStopSync", "mnuFldResync", "mnuOptions", "mnuAbout"}) {
      const ol::RibbonControlView* c = tab->Find(id);
      // A control missing from the tab gives "?" and " off", for example "mnuAbout: ? off", so its
      // absence shows as a readable difference rather than a null access.
      lines.push_back(std::string(id) + ": " + (c ? c->label : "?") +
                      (c && c->enabled ? " on" : " off"));
    }
    return lines;
  }
  testing::AddinWorld w;
};

TEST_F(MenuTest, TheRibbonTextIsTheGoldenOneAndTheHostShowsItsTab) {
  w.Start();
  const std::string text = Menu().CreateTovimerMenu(false);
  // Lines end with CR LF; the file keeps them as plain line ends.
  EXPECT_EQ(Replace(text, "\r\n", "\n") + "\n", ReadGolden()) << text;
  // The golden comparison above folds CR LF into LF and so would not notice a bare LF. Counting
  // both closes that gap: "a\r\nb\n" gives lf 2 and crlf 1, which fails.
  size_t lf = 0, crlf = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      ++lf;
      if (i > 0 && text[i - 1] == '\r') ++crlf;
    }
  EXPECT_EQ(lf, crlf);

  const ol::RibbonView* tab = w.host.Ribbon();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->tab_id, "tovimerTab");
  std::vector<std::string> groups;
  for (const auto& g : tab->groups) groups.push_back(g.id + " " + g.label);
  EXPECT_THAT(groups,
              ElementsAre("action Actions", "syncedFolder Synced folder", "grpOptions Options...",
                          "grphelp Help", "grpweb WEB", "grpabout About"));
  // The definition carries this apostrophe in escaped form; the host's view must hold the plain
  // character again after parsing.
  EXPECT_EQ(tab->Find("mnuHelpSync")->label, "Synchronization FAQ's");
  EXPECT_EQ(tab->Find("mnuAbout")->tag, "explorer");
  EXPECT_THAT(w.Log(), Contains("ribbon XML string:"));
  EXPECT_THAT(w.Log(), Contains("<ribbon><tabs><tab id='tovimerTab' getLabel='getBtnLabel'>"));
  EXPECT_TRUE(ol::Outlook::Of(w.pc).log().empty());

  // A second Connect on the same machine answers the request for a mail window's ribbon with no
  // definition. A load callback without a ribbon object is logged and leaves goRibbon null in the
  // state.
  Connect connect(w.pc);
  EXPECT_EQ(connect.GetCustomUI("Microsoft.Outlook.Mail.Read"), "");
  connect.ribbonLoaded(nullptr);
  EXPECT_EQ(w.Log().back(), "connect.ribbonLoaded: goRibbon NOT SET!");
  EXPECT_TRUE(w.State()->goRibbon == nullptr);

  testing::AddinWorld french;
  french.SetReg("ConnectMode", 0);
  // The language is chosen before Start, so the captions are already French when the definition is
  // made.
  french.world.User().SetUiLanguage(1036);
  french.Start();
  const std::string in_french = french.State()->goMenuWrap->CreateTovimerMenu(false);
  // The attributes are enclosed in single quotes, so an unescaped apostrophe in a French label
  // would end the attribute early and make the XML invalid.
  EXPECT_THAT(in_french, HasSubstr("label='Utilisation de l&apos;assistant de connexion'"));
  EXPECT_THAT(in_french, HasSubstr("label='Page d&apos;accueil Quenby'"));
  ASSERT_NE(french.host.Ribbon(), nullptr);
}

TEST_F(MenuTest, TheTabsLabelsAndStatesFollowTheEngineAndTheFolder) {
  // Holds back the engine's ready report, so that the initialising look lasts until the test sends
  // ExeInitReady itself.
  w.report_ready = false;
  w.Start();
  w.Advance(20);
  EXPECT_THAT(
      Look(),
      ElementsAre("tab Tovimer",
                  "mnuRemoteUpd: Check for changes on other computers - "
                  "initializing... off",
                  "mnuFtpTransfer: Transfer files to / from FTP server - "
                  "initializing... off",
                  "mnuSyncFlds: Prepare folders for synchronization... - "
                  "initializing... off",
                  "mnuFldProperties: Properties... on", "mnuFldAddComp: Add computer... off",
                  "mnuFldStopSync: Stop synchronization off", "mnuFldResync: Resynchronize... off",
                  "mnuOptions: Options... off",
                  "mnuAbout: About Tovimer... - initializing... off"));
  Send("ExeInitReady");
  const std::vector<std::string> ready{"tab Tovimer",
                                       "mnuRemoteUpd: Check for changes on other computers on",
                                       "mnuFtpTransfer: Transfer files to / from FTP server off",
                                       "mnuSyncFlds: Prepare folders for synchronization... on",
                                       "mnuFldProperties: Properties... on",
                                       "mnuFldAddComp: Add computer... on",
                                       "mnuFldStopSync: Stop synchronization on",
                                       "mnuFldResync: Resynchronize... on",
                                       "mnuOptions: Options... on",
                                       "mnuAbout: About Tovimer... on"};
  EXPECT_THAT(Look(), ElementsAreArray(ready));

  Send("MnuBtnsShowProcessing");
  std::vector<std::string> busy = ready;
  busy[1] = "mnuRemoteUpd: Check for changes on other computers - processing... on";
  busy[2] = "mnuFtpTransfer: Transfer files to / from FTP server - processing... off";
  busy[3] = "mnuSyncFlds: Prepare folders for synchronization... - processing... on";
  EXPECT_THAT(Look(), ElementsAreArray(busy));
  // With both flags false the buttons go off but keep their "processing..." captions. The later
  // call with both true switches them on and restores the captions, which is why the expected
  // lines start from busy here and from ready there.
  Send("ToggleMnuBtns", Variant(false), Variant(false), Variant(""));
  std::vector<std::string> off = busy;
  // Replaces the three characters " on" at the end of the line by " off". Index 2 is left out
  // because the FTP button is off already, and 4, 8 and 9 because this message does not touch
  // them.
  for (size_t i : {1u, 3u, 5u, 6u, 7u}) off[i].replace(off[i].size() - 3, 3, " off");
  EXPECT_THAT(Look(), ElementsAreArray(off));
  Send("ToggleMnuBtns", Variant(true), Variant(true));  // the reset
  EXPECT_THAT(Look(), ElementsAreArray(ready));

  Send("SetLMchangesInMenu", Variant(true));
  std::vector<std::string> local = ready;
  local[0] = "tab Tovimer-LM";
  // mnuSyncFlds is not refreshed here: it shows "on" until its next refresh.
  for (size_t i : {5u, 6u, 7u}) local[i] = local[i].substr(0, local[i].size() - 3) + " off";
  EXPECT_THAT(Look(), ElementsAreArray(local));
  Send("SetLMchangesInMenu", Variant(false));
  EXPECT_THAT(Look(), ElementsAreArray(ready));

  // A synced folder that is read-only here.
  w.world.NewHidden(w.s.calendar, "kxFldInfo").Set("Body", "PC10003#1#1#-#0#-").Save();
  // The hidden item is saved before the switch, so the calendar already counts as synced when the
  // explorer arrives there. The advance then lets the folder change reach the buttons.
  w.world.User().SwitchFolder(w.host.application().ActiveExplorer(), w.s.calendar);
  w.Advance(20);
  std::vector<std::string> read_only = ready;
  for (size_t i : {5u, 6u, 7u})
    read_only[i] = read_only[i].substr(0, read_only[i].size() - 3) + " off";
  EXPECT_THAT(Look(), ElementsAreArray(read_only));
  EXPECT_THAT(w.Log(), Contains("clsExplorer.EnableFldButtons: folder: PC10003 Calendar is Synced "
                                "READ ONLY"));

  const ol::IRibbonControl unknown("mnuNothing", "");
  EXPECT_EQ(Menu().getBtnLabel(unknown), "");
  EXPECT_FALSE(Menu().getBtnEnabled(unknown));

  // Without the ribbon object the two refreshes say so and do nothing more.
  const auto ribbon = w.State()->goRibbon;
  // The shared pointer was copied first, so the reset empties only the state's reference and the
  // same ribbon object can be put back at the end.
  w.State()->goRibbon.reset();
  Menu().ResetBtnCaptions();
  Menu().ToggleLongRunningBtns(false);
  EXPECT_THAT(w.Log(), Contains("clsMenuWrap.ResetBtnCaptions: goRibbon NOT SET!"));
  EXPECT_THAT(w.Log(), Contains("clsMenuWrap.ToggleLongRunningBtns: goRibbon NOT SET!"));
  EXPECT_FALSE(Menu().getBtnEnabled(ol::IRibbonControl("mnuRemoteUpd", "")));  // the flag stays set
  w.State()->goRibbon = ribbon;
}

TEST_F(MenuTest, CompsInfoEndsTheInitialisingLook) {
  w.report_ready = false;
  w.Start();
  w.Advance(20);
  Send("CompsInfo", Variant("1#PC1#Mine*2#PC2#Other"));
  // The host keeps the answers it got last. Invalidate makes it ask the callbacks again, so that
  // Look shows the wrapper's present state rather than an earlier drawing.
  w.State()->goRibbon->Invalidate();
  const std::vector<std::string> look = Look();
  // The initialising suffix is gone, but the long-running buttons stay off because the engine has
  // not reported ready; options and about do not wait for that.
  EXPECT_EQ(look[1], "mnuRemoteUpd: Check for changes on other computers off");
  EXPECT_EQ(look[8], "mnuOptions: Options... on");
  EXPECT_EQ(look[9], "mnuAbout: About Tovimer... on");
}

// The Tovimer popup of a window as lines: Tag, caption, " |" for a group
// start, " off", the action and a link's address; a popup's controls indented.
void Render(const ol::MenuNode& node, int depth, std::vector<std::string>& lines) {
  // Each level adds two spaces, and the marks follow in a fixed order. A disabled button that
  // starts a group inside a popup reads "  mnuFldAddComp Add computer... | off" followed by its
  // action.
  std::string line = std::string(static_cast<size_t>(depth) * 2, ' ') + node.tag + " " +
                     node.caption + (node.begin_group ? " |" : "") + (node.enabled ? "" : " off");
  if (!node.on_action.empty()) line += " " + node.on_action;
  if (node.hyperlink_type == 1) line += " -> " + node.tooltip;
  // No expected row has this mark, so a control added as permanent makes the comparison fail.
  // Temporary controls are the rule because a permanent one would outlast the session that made
  // it.
  if (!node.temporary) line += " (kept)";
  lines.push_back(line);
  for (const auto& child : node.children) Render(child, depth + 1, lines);
}

// Gives the controls inside the popup, not the popup itself, and an empty list when the window has
// no such menu. The tree is held in a local variable because top points into it.
std::vector<std::string> Rows(const testing::AddinWorld& w, const ol::Explorer& explorer) {
  std::vector<std::string> lines;
  const ol::MenuNode menu = w.host.Menu(explorer);
  const ol::MenuNode* top = menu.Find("mnuTovimer");
  if (!top) return lines;
  for (const auto& child : top->children) Render(child, 0, lines);
  return lines;
}

// Lists the captions from the left, counted from 0. The popup at index 5 is therefore the one the
// log calls position 6.
std::vector<std::string> TopBar(const testing::AddinWorld& w, const ol::Explorer& explorer) {
  std::vector<std::string> captions;
  for (const auto& c : w.host.Menu(explorer).children) captions.push_back(c.caption);
  return captions;
}

TEST_F(MenuTest, TheLegacyMenuIsBuiltWithItsInitialisingLook) {
  struct Case {
    const char* version;
    int32_t legacy;  // -1 not set
    int32_t mode;
    const char* tech;
    bool ftp;
    const char* support;
  };
  for (const Case& c :
       {Case{"11.0.0.0", -1, 1, "help.example.org", true, "http://help.example.org"},
        Case{"16.0.0.0", 1, 0, "", false, "https://www.tovimer.example/support"}}) {
    SCOPED_TRACE(c.version);
    testing::AddinWorld world;
    world.report_ready = false;
    world.world.SetVersion(c.version);
    world.SetReg("ConnectMode", c.mode);
    if (c.legacy != -1) world.SetReg("LegacyMenu", c.legacy);
    world.SetReg("TechSupportURL", c.tech);
    world.Start();
    const ol::Explorer explorer = world.host.application().ActiveExplorer();
    const std::string act = " !<TovimerPro.Connect>";
    std::vector<std::string> expected{
        "mnuRemoteUpd C&heck for changes on other computers - initializing... | off" + act,
        "mnuFtpTransfer &Transfer files to / from FTP server - initializing... | off" + act,
        "mnuSyncFlds &Prepare folders for synchronization... - initializing... | off" + act,
        "mnuFld Synced folder |",
        "  mnuFldProperties Properties... |" + act,
        "  mnuFldAddComp Add computer... | off" + act,
        "  mnuFldStopSync Stop synchronization | off" + act,
        "  mnuFldResync Resynchronize... | off" + act,
        "mnuOptions O&ptions... - initializing... | off" + act,
        "mnuHelp Tovimer h&elp |",
        "  mnuHelpGS Getting started",
        "  mnuHelpWizard Using the connection wizard",
        "  mnuHelpSync Synchronization FAQ's",
        "  mnuHelpAll all Frequently Asked Questions",
        "mnuWEB &Tovimer on the WEB",
        "  mnuQuenbyHome Homepage Quenby -> https://www.tovimer.example/",
        "  mnuWebUpdates Check for updates",
        std::string("  mnuWebTech Technical support -> ") + c.support,
        "  mnuWebFAQ Frequently Asked Questions -> https://www.tovimer.example/faq",
        "mnuAbout &About Tovimer... - initializing... | off"};
    // The list is written for the mode with FTP and holds 20 rows; without FTP the second one goes
    // and 19 remain, the number the next test expects for mode 0.
    if (!c.ftp) expected.erase(expected.begin() + 1);
    EXPECT_THAT(Rows(world, explorer), ElementsAreArray(expected));
    EXPECT_THAT(TopBar(world, explorer), ElementsAre("&File", "&Edit", "&View", "&Go", "&Tools",
                                                     "Tovi&mer", "&Actions", "&Help"));
    EXPECT_THAT(world.Log(), Contains("clsMenuWrap.CreateTovimerMenu: Tovimer menu item created "
                                      "on position 6"));
    EXPECT_EQ(world.host.Ribbon(), nullptr);
    EXPECT_TRUE(ol::Outlook::Of(world.pc).log().empty());
  }
}

TEST_F(MenuTest, ALegacyMenuIsBuiltOnceAndFollowsTheLocalMode) {
  w.SetReg("LegacyMenu", 1);
  w.Start();
  w.Advance(20);
  const ol::Explorer first = w.host.application().ActiveExplorer();
  const std::vector<std::string> built = Rows(w, first);
  ASSERT_EQ(built.size(), 19u);
  EXPECT_EQ(built[0], "mnuRemoteUpd C&heck for changes on other computers | !<TovimerPro.Connect>");
  // A second build adds nothing and keeps what the controls hold.
  Menu().CreateTovimerMenu(false);
  EXPECT_THAT(w.Log(),
              Contains("clsMenuWrap.CreateTovimerMenu: Tovimer menu item exists already "));
  // The whole rendering is compared, so a second build that duplicated a row, reset a caption or
  // changed a state would show. The bar's eight entries prove that no second popup was added.
  EXPECT_THAT(Rows(w, first), ElementsAreArray(built));
  EXPECT_EQ(TopBar(w, first).size(), 8u);

  Send("SetLMchangesInMenu", Variant(true));
  EXPECT_EQ(TopBar(w, first)[5], "Tovi&mer-LM");
  // A window opened in local mode gets its menu at its first activation,
  // which comes with its opening.
  const ol::Explorer second = w.world.User().OpenExplorer(w.s.tasks);
  w.Advance(20);
  EXPECT_THAT(w.Log(), Contains("clsMenuWrap.CreateTovimerMenu: Tovimer menu item created on "
                                "position 6 in LocalMode"));
  EXPECT_EQ(TopBar(w, second)[5], "Tovi&mer-LM");

  // Leaving local mode allows the folder buttons while the long-running
  // ones are off.
  Send("ToggleMnuBtns", Variant(false), Variant(false), Variant(false));
  Send("SetLMchangesInMenu", Variant(false));
  const ol::MenuNode menu = w.host.Menu(second);
  EXPECT_EQ(menu.Find("mnuTovimer")->caption, "Tovi&mer");
  EXPECT_FALSE(menu.Find("mnuRemoteUpd")->enabled);
  EXPECT_FALSE(menu.Find("mnuSyncFlds")->enabled);
  EXPECT_TRUE(menu.Find("mnuFldAddComp")->enabled);
  EXPECT_TRUE(menu.Find("mnuFldResync")->enabled);
}

TEST_F(MenuTest, AWindowWithoutAMenuBarGetsNoMenu) {
  w.SetReg("LegacyMenu", 1);
  // Set before Start, since the first window's menu is built during the start. The failed build is
  // logged as ignored, leaves the bar empty and shows the person no message.
  ol::OutlookUi::Of(w.pc).explorers_without_menu_bar = true;
  w.Start();
  w.Advance(20);
  EXPECT_THAT(w.Log(), Contains("clsMenuWrap.CreateTovimerMenu: error ignored: 5 Invalid "
                                "procedure call or argument"));
  EXPECT_TRUE(w.host.Menu(w.host.application().ActiveExplorer()).children.empty());
  EXPECT_TRUE(w.user.ShownNamed("frmMessage").empty());
}

TEST_F(MenuTest, AControlOfAClosedWindowHasTheMenuBuiltAgain) {
  w.SetReg("LegacyMenu", 1);
  w.report_ready = false;
  w.Start();
  const ol::Explorer first = w.host.application().ActiveExplorer();
  // Opened before the engine is ready: no menu yet.
  const ol::Explorer second = w.world.User().OpenExplorer(w.s.tasks);
  w.Advance(20);
  EXPECT_TRUE(Rows(w, second).empty());
  w.world.User().CloseExplorer(first);
  w.Advance(20);
  // The menu wrapper still holds the first window's buttons.
  Send("MnuBtnsShowProcessing");
  // Writing to the first window's dead button raises 424, and the menu is then built on the second
  // window. The caption whose write failed stays plain there, while the folder synchronisation
  // caption, written afterwards, lands on the new button with its suffix.
  EXPECT_THAT(w.Log(), Contains("clsMenuWrap.SetLongRunningCaptions: error# (ns) 424 Object "
                                "required linenr: 2"));
  const ol::MenuNode menu = w.host.Menu(second);
  ASSERT_NE(menu.Find("mnuTovimer"), nullptr);
  EXPECT_EQ(menu.Find("mnuRemoteUpd")->caption, "C&heck for changes on other computers");
  EXPECT_EQ(menu.Find("mnuSyncFlds")->caption,
            "&Prepare folders for synchronization... - processing...");
}

// --- Commands

// The commands the add-in sent, in order.
std::vector<std::string> Sent(const testing::AddinWorld& w) {
  std::vector<std::string> sent;
  // The rfind with position 0 is a prefix test, and 27 is the length of that prefix with its
  // trailing space. Changing the log text means changing both.
  for (const auto& line : w.Log())
    if (line.rfind("clsSrvInterface.SendToSrv: ", 0) == 0) sent.push_back(line.substr(27));
  return sent;
}

// The engine of these tests has no wizards or option windows: it only logs
// what it cannot show.
void QuietEngine(testing::AddinWorld& w) { w.Engine().globals().errHandler->DisplayErrMsg(false); }

// The explorer shows a synced calendar, so that its folder buttons are on.
void ShowSyncedCalendar(testing::AddinWorld& w, const ol::Explorer& explorer) {
  w.world.NewHidden(w.s.calendar, "kxFldInfo").Set("Body", "PC10003#0#1#-#0#-").Save();
  w.world.User().SwitchFolder(explorer, w.s.calendar);
  w.Advance(20);
}

// The ids of the folder the explorer shows.
std::string FolderParams(const ol::Explorer& explorer) {
  // Joins the two ids the way the log prints neighbouring parameters, so the result fits into an
  // expected line: as the first two for StopFldSync, as the second and third after True for
  // SyncAllFolders.
  const ol::MAPIFolder folder = explorer.CurrentFolder();
  return folder.EntryID() + "; " + folder.StoreID();
}

TEST_F(MenuTest, EveryCommandReachesTheEngineOrTheMakersPagesFromBothMenus) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy menu" : "ribbon");
    testing::AddinWorld world;
    world.SetReg("ConnectMode", 2);
    world.SetReg("TechSupportURL", "help.example.org");
    if (legacy) world.SetReg("LegacyMenu", 1);
    world.Start();
    world.Advance(20);
    QuietEngine(world);
    world.user.On("frmAbout").Close();
    world.user.On("frmOptions").Close();
    const ol::Explorer explorer = world.host.application().ActiveExplorer();
    ShowSyncedCalendar(world, explorer);
    const std::string site = world.Engine().globals().makerWebSite;
    const std::string folder = FolderParams(explorer);
    // In each row exactly one of the two texts is filled: the command expected in the log or the
    // page expected in the browser. A sent line shows three parameters, each followed by "; ", so
    // a command without any ends in "; ; ; ".
    const struct {
      const char* id;
      std::string sent, opened;
    } rows[] = {
        {"mnuRemoteUpd", "UserGetRemoteData with params: ; ; ; ", ""},
        {"mnuFtpTransfer", "UserFTPtransferData with params: ; ; ; ", ""},
        {"mnuSyncFlds", "SyncAllFolders with params: ; ; ; ", ""},
        {"mnuOptions", "ShowFrmOptions with params: ; ; ; ", ""},
        {"mnuFldProperties", "ShowfrmFldProperties with params: ; ; ; ", ""},
        {"mnuFldAddComp", "SyncAllFolders with params: True; " + folder + "; ", ""},
        {"mnuFldStopSync", "StopFldSync with params: " + folder + "; ; ", ""},
        {"mnuFldResync", "ReSyncFld with params: " + folder + "; ; ", ""},
        {"mnuHelpGS", "", site + "start"},
        {"mnuHelpWizard", "", site + "start#configure"},
        {"mnuHelpSync", "", site + "faq#sync"},
        {"mnuHelpAll", "", site + "faq"},
        {"mnuQuenbyHome", "", site},
        {"mnuWebUpdates", "GotoQuenbyWeb with params: update; ?c=tovi; ; ", ""},
        // The ribbon keeps to the maker's page; the menu's link follows the setting.
        {"mnuWebTech", "", legacy ? "http://help.example.org" : site + "support"},
        {"mnuWebFAQ", "", site + "faq"},
        {"mnuAbout", "ShowFrmAbout with params: ; ; ; ", ""},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.id);
      // Both counts are taken before the click, so the checks measure its effect alone. The
      // channel the row leaves blank must not grow, and the other must grow by exactly one, which
      // also catches a button that is heard twice.
      const size_t sent = Sent(world).size();
      const size_t opened = world.desktop->opened.size();
      ASSERT_TRUE(legacy ? world.host.Click(row.id, explorer) : world.host.Click(row.id));
      world.Advance(20);
      const std::vector<std::string> now = Sent(world);
      if (row.sent.empty()) {
        EXPECT_EQ(now.size(), sent);
      } else {
        ASSERT_EQ(now.size(), sent + 1);
        EXPECT_EQ(now.back(), row.sent);
      }
      if (row.opened.empty()) {
        EXPECT_EQ(world.desktop->opened.size(), opened);
      } else {
        ASSERT_EQ(world.desktop->opened.size(), opened + 1);
        EXPECT_EQ(world.desktop->opened.back(), row.opened);
      }
    }
    EXPECT_THAT(world.Log(), Contains("clsMenuWrap.moCBBftpTransfer_Click: user clicks menu"));
    EXPECT_TRUE(ol::Outlook::Of(world.pc).log().empty()) << ol::Outlook::Of(world.pc).log()[0];
    // Each click was heard once, also after the menu was bound again.
    if (legacy) {
      world.world.User().SwitchFolder(explorer, world.s.tasks);
      world.Advance(20);
      world.State()->goMenuWrap->CreateTovimerMenu(false);
      // Counted after the folder switch and the second build. A subscription left over from an
      // earlier binding would raise the totals above two pages and one command.
      const size_t sent = Sent(world).size();
      const size_t opened = world.desktop->opened.size();
      ASSERT_TRUE(world.host.Click("mnuHelpGS", explorer));
      ASSERT_TRUE(world.host.Click("mnuHelpSync", explorer));  // bound again by the build
      ASSERT_TRUE(world.host.Click("mnuRemoteUpd", explorer));
      ASSERT_EQ(world.desktop->opened.size(), opened + 2);
      EXPECT_EQ(world.desktop->opened.back(), site + "faq#sync");
      EXPECT_EQ(Sent(world).size(), sent + 1);
    }
  }
}

TEST_F(MenuTest, TheWizardCommandsMarkTheirButtonUntilTheNextStateChange) {
  // Legacy: the first click disables the button, so a second cannot send.
  {
    testing::AddinWorld world;
    world.SetReg("ConnectMode", 0);
    world.SetReg("LegacyMenu", 1);
    world.Start();
    world.Advance(20);
    QuietEngine(world);
    const ol::Explorer explorer = world.host.application().ActiveExplorer();
    ShowSyncedCalendar(world, explorer);
    EXPECT_TRUE(world.host.Click("mnuFldAddComp", explorer));
    // The host refuses a click on a disabled button and returns false, which shows that the mark
    // was set within the first click, without an advance between them.
    EXPECT_FALSE(world.host.Click("mnuFldAddComp", explorer));
    const std::vector<std::string> sent = Sent(world);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& s) { return s.starts_with("SyncAllFolders"); }),
              1);
    // Stop-sync is never marked.
    EXPECT_TRUE(world.host.Click("mnuFldStopSync", explorer));
    EXPECT_TRUE(world.host.Click("mnuFldStopSync", explorer));
    EXPECT_TRUE(world.host.Menu(explorer).Find("mnuFldStopSync")->enabled);
    // Sent directly because the fixture's Send talks to w, not to this local world.
    world.Engine().globals().SendMsgToAddin(false, "ToggleMnuBtns", Variant(true), Variant(true),
                                            Variant(""), Variant(""));
    world.Advance(20);
    EXPECT_TRUE(world.host.Menu(explorer).Find("mnuFldAddComp")->enabled);
  }
  // Ribbon: the clicked button shows the look of the refresh made while
  // the click was pending; its neighbours keep theirs.
  w.Start();
  w.Advance(20);
  QuietEngine(w);
  ShowSyncedCalendar(w, w.host.application().ActiveExplorer());
  // Each click raises the pending flag, refreshes only its own control and lowers the flag again.
  // The checks after the loop depend on that: a flag left raised would show the neighbouring
  // buttons off at their next refresh.
  for (const char* id : {"mnuSyncFlds", "mnuFldAddComp", "mnuFldResync"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(w.host.Click(id));
    EXPECT_FALSE(w.host.Ribbon()->Find(id)->enabled);
    EXPECT_FALSE(Menu().getBtnEnabled(ol::IRibbonControl("mnuNothing", "")));
  }
  EXPECT_TRUE(w.host.Ribbon()->Find("mnuRemoteUpd")->enabled);
  ASSERT_TRUE(w.host.Click("mnuFldStopSync"));
  EXPECT_TRUE(w.host.Ribbon()->Find("mnuFldStopSync")->enabled);
  // The flag was lowered: the next refresh shows the buttons on again.
  Send("ToggleMnuBtns", Variant(true), Variant(true), Variant(""));
  for (const char* id : {"mnuSyncFlds", "mnuFldAddComp", "mnuFldResync"})
    EXPECT_TRUE(w.host.Ribbon()->Find(id)->enabled) << id;
}

TEST_F(MenuTest, TheFolderCommandsTakeTheActiveExplorersFolder) {
  w.SetReg("ConnectMode", 2);
  w.SetReg("LegacyMenu", 1);
  w.Start();
  w.Advance(20);
  QuietEngine(w);
  const ol::Explorer first = w.host.application().ActiveExplorer();
  ShowSyncedCalendar(w, first);
  // A second window opens and is active; the click comes from the first
  // window's menu before the add-in has heard of the second.
  const ol::Explorer second = w.world.User().OpenExplorer(w.s.tasks);
  ASSERT_TRUE(w.host.application().ActiveExplorer() == second);
  ASSERT_TRUE(w.host.Click("mnuFldStopSync", first));
  w.Advance(20);
  // The parameters are those of the tasks folder in the second window, although the click came
  // from the first window showing the calendar: the handler asks the application for its active
  // explorer at the moment of the click.
  EXPECT_EQ(Sent(w).back(), "StopFldSync with params: " + FolderParams(second) + "; ; ");

  // With no explorer active the click fails before anything is sent.
  ol::OutlookUi::Of(w.pc).active_explorer.reset();
  const size_t sent = Sent(w).size();
  bool cancel = false;
  // The handler is called directly with an empty control, which it does not need. Error 91 leaves
  // it before the command goes out, so the count of sent lines stays the same.
  EXPECT_EQ(os::testing::ErrorOf([&] { Menu().moCBBFldStopSync_Click({}, cancel); }), 91);
  EXPECT_EQ(Sent(w).size(), sent);
}

TEST_F(MenuTest, AnUnknownRibbonControlIsShownAndSendsNothing) {
  w.Start();
  w.Advance(20);
  const size_t sent = Sent(w).size();
  // The answer is queued before the click, so that the message box finds one when it opens.
  w.user.AnswerMsgBox(forms::vbOK);
  Menu().OnButtonClick(ol::IRibbonControl("mnuNothing", ""));
  const auto boxes = w.user.ShownNamed("MsgBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, "onbekende controlID!");
  EXPECT_EQ(boxes[0].buttons, forms::vbOKOnly);
  EXPECT_EQ(Sent(w).size(), sent);
}

TEST_F(MenuTest, AClickWhileTheEngineIsGoneReachesTheHost) {
  w.Start();
  w.Advance(20);
  w.State()->goSrvInterface->KillSrvRef();
  // Click tells whether the host accepted the click, not whether the callback succeeded. It is
  // therefore true here, while the failure appears in the add-in's log and, passed on by the
  // callback, in the host's.
  ASSERT_TRUE(w.host.Click("mnuRemoteUpd"));
  EXPECT_THAT(w.Log(), Contains(HasSubstr("clsSrvInterface.SendToSrv: error# (NS) ")));
  EXPECT_THAT(ol::Outlook::Of(w.pc).log(),
              Contains(HasSubstr("the callback 'OnButtonClick' failed: error# ")));
}

}  // namespace
}  // namespace tov::addin

namespace tov::addin {
namespace {

// A help button with no browser to open the page tells the person so.
TEST(MenuHelpTest, AHelpPageWithoutABrowserIsTold) {
  testing::AddinWorld w;
  w.SetReg("ConnectMode", 0);
  w.Start();
  w.Advance(20);
  // Taken away only after the start, so that the missing browser affects the help click alone. The
  // answer to the message form is registered before that click, as the form opens in its course.
  w.desktop->has_browser = false;
  w.user.On("frmMessage").Click("cmdOk");
  ASSERT_TRUE(w.host.Click("mnuHelpGS"));
  w.Advance(20);
  EXPECT_TRUE(w.desktop->opened.empty());
  const auto shown = w.user.ShownNamed("frmMessage");
  // Stops the test when no form was shown, because back() on an empty list is undefined.
  ASSERT_FALSE(shown.empty());
  EXPECT_THAT(shown.back().Text("lblMessage"),
              ::testing::HasSubstr("Tovimer is unable to open your browser"));
  EXPECT_THAT(w.Log(), ::testing::Contains(::testing::HasSubstr(
                           "clsMenuWrap.OpenMakerPage: default browser not found for ")));
}

}  // namespace
}  // namespace tov::addin

namespace tov::addin {
namespace {

// A profile the settings leave out: the person reads why, and the host has
// no tab and no error of its own to show.
TEST(MenuHelpTest, AProfileLeftOutIsToldInItsOwnWords) {
  testing::AddinWorld w;
  w.SetReg("ConnectMode", 0);
  // The list is delimited by semicolons and names only another profile. It is written before Start
  // because the add-in decides during the start whether it serves this profile.
  w.SetReg("Profiles", std::string(";Other;"));
  w.user.On("frmMessage").Click("cmdOk");
  w.Start();
  w.Advance(20);
  const auto shown = w.user.ShownNamed("frmMessage");
  ASSERT_FALSE(shown.empty());
  EXPECT_THAT(shown.back().Text("lblMessage"),
              ::testing::HasSubstr("All Tovimer functions are disabled in this Outlook profile"));
  EXPECT_THAT(ol::Outlook::Of(w.pc).log(), ::testing::IsEmpty());
  EXPECT_EQ(w.host.Ribbon(), nullptr);
}

}  // namespace
}  // namespace tov::addin
