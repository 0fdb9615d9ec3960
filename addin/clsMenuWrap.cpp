/*
 * Builds the add-in's menu in the mail program's window and keeps its captions and states current,
 * either as command bar controls or as a ribbon definition. In the legacy form the controls are
 * held as members and changed directly. In ribbon mode the state goes into flags first and the
 * control is then invalidated, so that the host asks getBtnLabel and getBtnEnabled again. Clicks
 * of both forms end in the same _Click methods, which send the engine a command, ask goAImanager
 * for a window or open a web page. ExplWrap must have supplied the window before a legacy menu can
 * be built.
 */
#include "addin/clsMenuWrap.h"

#include <optional>
#include <vector>

#include "addin/AddinGlobals.h"
#include "addin/clsAImanager.h"
#include "addin/clsExplorer.h"
#include "addin/clsFldCurrent.h"
#include "addin/clsSrvInterface.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/core/Error.h"
#include "platform/forms/Ui.h"

namespace tov::addin {
namespace {

// The same texts serve both menus: the ampersand marks the access key in a legacy caption and is
// dropped for the ribbon, so "Tovi&mer" becomes "Tovimer". A doubled ampersand vanishes as well.
std::string WithoutAmpersands(std::string text) {
  std::erase(text, '&');
  return text;
}

// Visual Basic's "Object required". Here it is the sign that a held control no longer exists, and
// the menu is then built again.
constexpr int32_t kMenuObjectRequired = 424;

// A control this window never had (no menu bar, no FTP button): every
// change of it is skipped.
bool Bound(const ol::CommandBarControl& control) { return !control.IsNothing(); }

}  // namespace

// Works in a single pass over the input, so the ampersand of an entity just written is not escaped
// a second time. Bytes of multi-byte characters pass through unchanged.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // This one matters most here, since RibbonDefinition puts its attribute values in single
      // quotes: an apostrophe in a translated text would end the value early.
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Ties one button's click event to one _Click method. It holds a plain reference to the menu,
// which owns its sinks through sinks_, so a sink does not outlive it.
class clsMenuWrap::ButtonSink : public ol::CommandBarButtonEvents {
 public:
  using Handler = void (clsMenuWrap::*)(const ol::CommandBarControl&, bool&);
  ButtonSink(clsMenuWrap& menu, Handler handler) : menu_(menu), handler_(handler) {}
  void Click(const ol::CommandBarControl& ctrl, bool& cancel_default) override {
    // Keeps the menu alive until the handler returns, even if the click leads to its last owner
    // letting go. The menu must therefore be owned by a shared_ptr, or shared_from_this throws.
    const auto keep = menu_.shared_from_this();
    (menu_.*handler_)(ctrl, cancel_default);
  }

 private:
  clsMenuWrap& menu_;
  Handler handler_;
};

// Finds no window or controls yet; ExplWrap and CreateTovimerMenu do that later.
clsMenuWrap::clsMenuWrap(AddinGlobals& g) : g_(g) {
  if (g_.gbEXLOG) Log("clsMenuWrap.Class_Initialize");
}

// The log may already be gone at this point, but g_ itself must still exist.
clsMenuWrap::~clsMenuWrap() {
  // Only handles are held: releasing them cannot fail.
  if (g_.mainLog) Log("clsMenuWrap.Class_Terminate");
}

void clsMenuWrap::Log(const std::string& line) const { g_.Log(line); }

// Without the language object each text is empty, so a caption may consist of its suffix alone.
std::string clsMenuWrap::Text(int32_t number) const {
  return g_.lang ? g_.lang->GetStr(number) : std::string();
}

// Start-up goes before a running action: as long as mbInitializing is set, the busy suffix is not
// shown. With neither going on the result is empty, because ResetBtnCaptions clears msBusySuffix.
std::string clsMenuWrap::LongRunningSuffix() const {
  if (mbInitializing) return msInitSuffix;
  return msBusySuffix;
}

// No current folder, or one that fails to answer, counts as not read-only, so such a failure does
// not by itself switch the folder buttons off. The local pointer keeps the folder object alive
// during the question.
bool clsMenuWrap::ReadOnlyFolder() const {
  try {
    const std::shared_ptr<clsFldCurrent> current = g_.goFldCurrent;
    return current && current->IsReadOnly();
  } catch (const Error&) {
    return false;
  }
}

// Passes no new value: the host calls back for label and state, so the flags must be set before
// this is called. Without a ribbon it raises error 91, which callers either catch or avoid by
// checking goRibbon first.
void clsMenuWrap::Refresh(const char* id) const {
  const std::shared_ptr<ol::IRibbonUI> ribbon = g_.goRibbon;
  if (!ribbon) Raise(91, "clsMenuWrap", "Object variable or With block variable not set");
  ribbon->InvalidateControl(id);
}

// ---------------------------------------------------------------------------
// Binding

void clsMenuWrap::ExplWrap(const clsExplorer& wrapper) {
  // Counts the steps done, and the log reports it as "Line#": 1 means the menu could not be
  // searched for, 4 that the second attempt failed too.
  int16_t step = 0;
  try {
    mExplorer = wrapper.Explorer();
    step = 1;
    Log("clsMenuWrap.ExplWrap: active explorer:  " + mExplorer.Caption());
    // Ribbon mode needs only the window; there are no command bar controls to look up.
    if (g_.RibbonMode()) return;
    mcbpMain = ol::CommandBarsOf(mExplorer).FindControl("mnuTovimer");
    step = 2;
    try {
      SetButtons();
      step = 3;
    } catch (const Error&) {
      // The window may still be building its bars: let it, then once more.
      step = 4;
      // Pending events are handled here, so other code of the add-in may run before the second
      // attempt. If that fails as well, the outer catch logs it and the window stays without bound
      // buttons.
      g_.DoEvents();
      g_.machine().loop().Sleep(100);
      SetButtons();
    }
  } catch (const Error& e) {
    Log("clsMenuWrap.ExplWrap: error#(NS) " + std::to_string(e.Number()) + " " + e.Description() +
        " Line#: " + std::to_string(step));
  }
}

// Finds controls that are already in the menu by their tags and adds none; adding is left to
// BuildLegacyMenu. Without a main menu it does nothing, and the members keep what they had.
void clsMenuWrap::SetButtons() {
  if (g_.RibbonMode() || mcbpMain.IsNothing()) return;
  try {
    const ol::CommandBar top = mcbpMain.CommandBar();
    moCBBremoteUpd = top.FindControl("mnuRemoteUpd");
    moCBBftpTransfer = top.FindControl("mnuFtpTransfer");
    moCBBsyncFlds = top.FindControl("mnuSyncFlds");
    mcbpFld = top.FindControl("mnuFld");
    if (!mcbpFld.IsNothing()) {
      // The folder buttons sit one level deeper, so they are looked for in the submenu's own bar.
      const ol::CommandBar fld = mcbpFld.CommandBar();
      moCBBFldAdd = fld.FindControl("mnuFldAddComp");
      moCBBFldStopSync = fld.FindControl("mnuFldStopSync");
      moCBBFldResync = fld.FindControl("mnuFldResync");
    }
    moCBBoptions = top.FindControl("mnuOptions");
    moCBBabout = top.FindControl("mnuAbout");
    // Comes after the lookups, since it subscribes to whatever the members hold at that moment.
    SubscribeButtons();
  } catch (const Error& e) {
    Log("clsMenuWrap.SetButtons: error#(NS) " + std::to_string(e.Number()) + " " + e.Description());
    // Logged here and thrown on, because ExplWrap relies on the error to start its second attempt.
    throw Error(e.Number(), "clsMenuWrap.SetButtons", e.Description());
  }
}

// ---------------------------------------------------------------------------
// Building

std::string clsMenuWrap::CreateTovimerMenu(bool pbInitialize) {
  // Returns the ribbon's XML in ribbon mode; in legacy mode the menu itself is the result and the
  // string is empty. Errors go to the error handler, if there is one, and not to the caller. The
  // start-up flag outlasts the call and goes on steering labels and states.
  mbInitializing = pbInitialize;
  Log(std::string("clsMenuWrap.CreateTovimerMenu: runs") + (pbInitialize ? " initializing.." : ""));
  try {
    // Must be ready before the build, which appends it to the captions. It holds " - " and text
    // 1181.
    if (pbInitialize) msInitSuffix = " - " + Text(1181);
    if (g_.RibbonMode()) return RibbonDefinition();
    ol::CommandBar menuBar;
    try {
      // A window without a menu bar is no failure to report to the person: it is logged, and the
      // window gets no menu.
      menuBar = ol::CommandBarsOf(mExplorer).Item("Menu bar");
    } catch (const Error& e) {
      Log("clsMenuWrap.CreateTovimerMenu: error ignored: " + std::to_string(e.Number()) + " " +
          e.Description());
      return "";
    }
    BuildLegacyMenu(menuBar);
  } catch (const Error& e) {
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
      std::string none;
      g_.errHandler->HandleError("clsMenuWrap.CreateTovimerMenu", none, 0);
    }
  }
  return "";
}

// Can be run again on a menu that is partly there: a control found by its tag is kept with its
// present caption and state, and only a missing one is added. That is how the other methods repair
// a menu after error 424.
void clsMenuWrap::BuildLegacyMenu(const ol::CommandBar& menuBar) {
  const bool busy = mbInitializing;
  const std::string suffix = mbInitializing ? msInitSuffix : "";
  // Office's form for a button that belongs to a COM add-in: it names the add-in to load when the
  // button is clicked.
  const std::string action = "!<" + g_.gsAddinProgId + ">";

  mcbpMain = menuBar.FindControl("mnuTovimer");
  if (mcbpMain.IsNothing()) {
    // Places the menu near the end of the bar: with nine controls the position is 8.
    const int32_t position = menuBar.Controls().Count() - 1;
    Log("clsMenuWrap.CreateTovimerMenu: Tovimer menu item created on position " +
        std::to_string(position) + (g_.gbLocalModeLAN ? " in LocalMode" : ""));
    mcbpMain = menuBar.Controls().Add(ol::msoControlPopup, Variant(position), true);
    mcbpMain.Caption(g_.gbLocalModeLAN ? "Tovi&mer-LM" : "Tovi&mer");
    mcbpMain.Tag("mnuTovimer");
  } else {
    Log("clsMenuWrap.CreateTovimerMenu: Tovimer menu item exists already ");
  }

  // An added control: BeginGroup, Caption, Tag, then Enabled and OnAction.
  auto add = [&](const ol::CommandBar& parent, int32_t type, bool begin_group,
                 const std::string& caption, const char* tag, std::optional<bool> enabled,
                 bool on_action) {
    // Without a value for enabled, the host's own default is left alone; on_action decides whether
    // the add-in is named in OnAction.
    ol::CommandBarControl c = parent.Controls().Add(type, Variant(), true);
    c.BeginGroup(begin_group);
    c.Caption(caption);
    c.Tag(tag);
    if (enabled) c.Enabled(*enabled);
    if (on_action) c.OnAction(action);
    return c;
  };
  auto bind = [&](ol::CommandBarControl& member, const ol::CommandBar& parent, int32_t type,
                  bool begin_group, const std::string& caption, const char* tag,
                  std::optional<bool> enabled, bool on_action) {
    // The tag is the key. Caption, state and the other arguments count only when nothing is found,
    // so calling this again does not refresh an existing button.
    member = parent.FindControl(tag);
    if (member.IsNothing())
      member = add(parent, type, begin_group, caption, tag, enabled, on_action);
  };
  auto hyperlink = [&](const ol::CommandBar& parent, int32_t text, const char* tag,
                       const std::string& address) {
    ol::CommandBarControl c = add(parent, ol::msoControlButton, false, Text(text), tag, {}, false);
    // The host opens the link itself and takes the address from the tooltip, so these buttons need
    // no click handler.
    c.HyperlinkType(ol::msoHyperlinkOpen);
    c.TooltipText(address);
    return c;
  };

  const ol::CommandBar top = mcbpMain.CommandBar();
  // The busy value goes to the state question as well, so a button made during start-up can begin
  // disabled while its caption carries the suffix.
  bind(moCBBremoteUpd, top, ol::msoControlButton, true, Text(283) + suffix, "mnuRemoteUpd",
       g_.CanGetRemoteData(busy), true);
  // Only connect modes 1 and 2 have the FTP button. In the others the handle is emptied, and later
  // caption and state changes skip it through Bound.
  if (g_.geConnectMode == 1 || g_.geConnectMode == 2)
    bind(moCBBftpTransfer, top, ol::msoControlButton, true, Text(841) + suffix, "mnuFtpTransfer",
         g_.CanTransferFTPData(busy), true);
  else
    moCBBftpTransfer = ol::CommandBarControl();
  bind(moCBBsyncFlds, top, ol::msoControlButton, true, Text(312) + suffix, "mnuSyncFlds",
       g_.CanPrepareFldSync(busy), true);

  // The submenu must be bound before its bar is taken on the next line, since the folder buttons
  // are added to that bar.
  bind(mcbpFld, top, ol::msoControlPopup, true, Text(1094), "mnuFld", true, false);
  const ol::CommandBar fld = mcbpFld.CommandBar();
  // Enabled from the start, unlike its neighbours, which depend on CanPrepareFldSync.
  bind(moCBBFldProperties, fld, ol::msoControlButton, true, Text(1095), "mnuFldProperties", true,
       true);
  bind(moCBBFldAdd, fld, ol::msoControlButton, true, Text(959), "mnuFldAddComp",
       g_.CanPrepareFldSync(busy), true);
  bind(moCBBFldStopSync, fld, ol::msoControlButton, true, Text(477), "mnuFldStopSync",
       g_.CanPrepareFldSync(busy), true);
  bind(moCBBFldResync, fld, ol::msoControlButton, true, Text(1096), "mnuFldResync",
       g_.CanPrepareFldSync(busy), true);

  // Disabled during start-up, as the About button is; ResetBtnCaptions enables both afterwards.
  bind(moCBBoptions, top, ol::msoControlButton, true, Text(264) + suffix, "mnuOptions", !busy,
       true);

  mcbpHelp = top.FindControl("mnuHelp");
  if (mcbpHelp.IsNothing()) {
    mcbpHelp = top.Controls().Add(ol::msoControlPopup, Variant(), true);
    mcbpHelp.Tag("mnuHelp");
    mcbpHelp.Caption(Text(280));
    mcbpHelp.BeginGroup(true);
  }
  const ol::CommandBar help = mcbpHelp.CommandBar();
  // This one button stands for the group of four: if it is found, none is added and the other
  // three members keep what they held.
  moCBBhelpSync = help.FindControl("mnuHelpSync");
  if (moCBBhelpSync.IsNothing()) {
    moCBBhelpGS = add(help, ol::msoControlButton, false, Text(427), "mnuHelpGS", {}, false);
    moCBBhelpWizard = add(help, ol::msoControlButton, false, Text(278), "mnuHelpWizard", {}, false);
    moCBBhelpSync = add(help, ol::msoControlButton, false, Text(276), "mnuHelpSync", {}, false);
    moCBBhelpAll = add(help, ol::msoControlButton, false, Text(279), "mnuHelpAll", {}, false);
  }

  mcbpWeb = top.FindControl("mnuWEB");
  if (mcbpWeb.IsNothing()) {
    mcbpWeb = top.Controls().Add(ol::msoControlPopup, Variant(), true);
    mcbpWeb.BeginGroup(false);
    mcbpWeb.Tag("mnuWEB");
    mcbpWeb.Caption(Text(421));
  }
  const ol::CommandBar web = mcbpWeb.CommandBar();
  // The home link decides for the whole web group in the same way.
  mcbbHome = web.FindControl("mnuQuenbyHome");
  if (mcbbHome.IsNothing()) {
    mcbbHome = hyperlink(web, 422, "mnuQuenbyHome", g_.makerWebSite);
    moCBBwebUpdate = add(web, ol::msoControlButton, false, Text(423), "mnuWebUpdates", {}, false);
    mcbbTech = hyperlink(
        web, 424, "mnuWebTech",
        g_.techSupportURL.empty() ? g_.makerWebSite + "support" : "http://" + g_.techSupportURL);
    mcbbFaq = hyperlink(web, 425, "mnuWebFAQ", g_.makerWebSite + "faq");
  }

  // Bound last so that a newly built menu ends with it.
  bind(moCBBabout, top, ol::msoControlButton, true, Text(156) + suffix, "mnuAbout", !busy, false);
  // Controls added above have no subscription yet, so this must follow the last of them.
  SubscribeButtons();
}

// The button ids equal the tags of the legacy menu, and getBtnLabel, getBtnEnabled and
// OnButtonClick compare them as plain text. An id changed here must be changed there too, or the
// button loses its label, its state or its action. The callback names in the XML are likewise
// fixed strings that the host looks up.
std::string clsMenuWrap::RibbonDefinition() const {
  const std::string crlf = "\r\n";
  std::string x = std::string("<customUI xmlns='") + ol::kCustomUiNamespace +
                  "' onLoad='ribbonLoaded'>" + crlf +
                  "<ribbon><tabs><tab id='tovimerTab' getLabel='getBtnLabel'>" + crlf;
  auto group = [&](const char* id, const std::string& label) {
    x += std::string("<group id='") + id + "' label='" + XmlEscape(label) + "'>" + crlf;
  };
  auto end_group = [&] { x += "</group>" + crlf; };
  // A button with a label from the callback, or a fixed one; getEnabled
  // where the state changes.
  auto button = [&](const char* id, const std::optional<std::string>& label, bool enabled,
                    const char* image, bool large, const char* tag = nullptr) {
    x += std::string("<button id='") + id + "'";
    // A fixed label is escaped and written into the definition once; without one the host asks
    // getBtnLabel, and asks again after each Refresh.
    x += label ? " label='" + XmlEscape(*label) + "'" : std::string(" getLabel='getBtnLabel'");
    // Left out for buttons whose state does not change; the ribbon shows those as enabled.
    if (enabled) x += " getEnabled='getBtnEnabled'";
    x += std::string(" imageMso='") + image + "'";
    if (large) x += " size='large'";
    x += " onAction='OnButtonClick'";
    if (tag) x += std::string(" tag='") + tag + "'";
    x += "/>" + crlf;
  };
  auto separator = [&](const char* id) { x += std::string("<separator id='") + id + "'/>" + crlf; };

  group("action", Text(1238));
  // The empty label means a callback: this caption gains and loses a suffix while the ribbon is
  // showing.
  button("mnuRemoteUpd", {}, true, "CircularReferences", true);
  separator("sep1");
  button("mnuFtpTransfer", {}, true, "HyperlinkOpenExcel", true);
  separator("sep2");
  button("mnuSyncFlds", {}, true, "ReviewCompareTwoVersions", true);
  end_group();
  group("syncedFolder", Text(1094));
  button("mnuFldProperties", Text(1095), false, "PropertySheet", false);
  button("mnuFldAddComp", Text(959), true, "SlideShowShowPresentationOnGallery", false);
  button("mnuFldStopSync", Text(477), true, "SkipOccurrence", false);
  button("mnuFldResync", Text(1096), true, "DataRefreshAll", false);
  end_group();
  // The group title borrows the menu's text, whose access key mark has to go.
  group("grpOptions", WithoutAmpersands(Text(264)));
  button("mnuOptions", {}, true, "ControlsGallery", true);
  end_group();
  group("grphelp", Text(1241));
  button("mnuHelpGS", Text(427), false, "FunctionsLogicalInsertGallery", false);
  button("mnuHelpWizard", Text(278), false, "FunctionsLogicalInsertGallery", false);
  button("mnuHelpSync", Text(276), false, "FunctionsLogicalInsertGallery", false);
  button("mnuHelpAll", Text(279), false, "FunctionsLogicalInsertGallery", false);
  end_group();
  group("grpweb", "WEB");
  button("mnuQuenbyHome", Text(422), false, "ViewOnlineConnection", false);
  button("mnuWebUpdates", Text(423), false, "ViewOnlineConnection", false);
  button("mnuWebTech", Text(424), false, "ViewOnlineConnection", false);
  button("mnuWebFAQ", Text(425), false, "ViewOnlineConnection", false);
  end_group();
  group("grpabout", Text(1242));
  button("mnuAbout", {}, true, "FunctionsRecentlyUsedInsertGallery", true, "explorer");
  end_group();
  x += "</tab></tabs></ribbon></customUI>";
  return x;
}

// ---------------------------------------------------------------------------
// States and captions

void clsMenuWrap::ResetBtnCaptions() {
  // Goes into the error report. In ribbon mode it is 2 for mnuRemoteUpd and rises by one for each
  // id, up to 6 for mnuAbout.
  int16_t step = 0;
  try {
    if (g_.RibbonMode()) {
      // Both are cleared before the refreshes, because the labels the host then asks for are made
      // from them. They are cleared even without a ribbon, so a label asked for later is plain
      // too.
      mbInitializing = false;
      msBusySuffix.clear();
      step = 1;
      if (!g_.goRibbon) {
        Log("clsMenuWrap.ResetBtnCaptions: goRibbon NOT SET!");
        return;
      }
      for (const char* id :
           {"mnuRemoteUpd", "mnuFtpTransfer", "mnuSyncFlds", "mnuOptions", "mnuAbout"}) {
        ++step;
        Refresh(id);
      }
      return;
    }
    step = 1;
    if (Bound(moCBBremoteUpd)) moCBBremoteUpd.Caption(Text(283));
    step = 2;
    if (Bound(moCBBftpTransfer)) moCBBftpTransfer.Caption(Text(841));
    step = 3;
    if (Bound(moCBBsyncFlds)) moCBBsyncFlds.Caption(Text(312));
    step = 4;
    // Options and About were added disabled during start-up, so they get their state back with
    // their caption. The other three have more conditions, and ToggleLongRunningBtns sets theirs.
    if (Bound(moCBBoptions)) {
      moCBBoptions.Caption(Text(264));
      moCBBoptions.Enabled(true);
    }
    step = 5;
    if (Bound(moCBBabout)) {
      moCBBabout.Caption(Text(156));
      moCBBabout.Enabled(true);
    }
  } catch (const Error& e) {
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
      std::string none;
      g_.errHandler->HandleError("clsMenuWrap.ResetBtnCaptions", none, step);
    }
  }
}

void clsMenuWrap::SetLongRunningCaptions() {
  // Each step on its own: a menu gone away is built again, then the next.
  auto run = [&](int16_t step, auto&& body) {
    // An error ends only the step it occurred in; the following steps still run.
    try {
      body();
    } catch (const Error& e) {
      Log("clsMenuWrap.SetLongRunningCaptions: error# (ns) " + std::to_string(e.Number()) + " " +
          e.Description() + " linenr: " + std::to_string(step));
      // The failed step is not repeated after the rebuild. New buttons get plain captions here,
      // because the start-up flag is now false.
      if (e.Number() == kMenuObjectRequired) CreateTovimerMenu(false);
    }
  };
  // Must come first, as the later steps show this suffix, directly or through getBtnLabel.
  run(1, [&] { msBusySuffix = " - " + Text(1182); });
  if (!g_.RibbonMode()) {
    run(2, [&] {
      if (Bound(moCBBremoteUpd)) moCBBremoteUpd.Caption(Text(283) + msBusySuffix);
    });
    run(3, [&] {
      if (Bound(moCBBftpTransfer)) moCBBftpTransfer.Caption(Text(841) + msBusySuffix);
    });
    run(4, [&] {
      if (Bound(moCBBsyncFlds)) moCBBsyncFlds.Caption(Text(312) + msBusySuffix);
    });
    return;
  }
  // Cleared before the refreshes, or LongRunningSuffix would still give the start-up suffix
  // instead of the busy one.
  run(2, [&] { mbInitializing = false; });
  run(3, [&] { Refresh("mnuRemoteUpd"); });
  run(4, [&] { Refresh("mnuFtpTransfer"); });
  run(5, [&] { Refresh("mnuSyncFlds"); });
}

// False switches the buttons off, but true is only a permission: each button must also pass its
// own question to the globals. With true and CanTransferFTPData answering false, the FTP button
// stays off while the other two may come on.
void clsMenuWrap::ToggleLongRunningBtns(bool pbBool) {
  auto run = [&](int16_t step, auto&& body) {
    try {
      body();
    } catch (const Error& e) {
      Log("clsMenuWrap.ToggleLongRunningBtns: error# (ns) " + std::to_string(e.Number()) + " " +
          e.Description() + " linenr: " + std::to_string(step));
      if (e.Number() == kMenuObjectRequired) CreateTovimerMenu(false);
    }
  };
  if (!g_.RibbonMode()) {
    run(1, [&] {
      if (Bound(moCBBremoteUpd)) moCBBremoteUpd.Enabled(pbBool && g_.CanGetRemoteData(false));
    });
    run(2, [&] {
      if (Bound(moCBBftpTransfer)) moCBBftpTransfer.Enabled(pbBool && g_.CanTransferFTPData(false));
    });
    run(3, [&] {
      if (Bound(moCBBsyncFlds)) moCBBsyncFlds.Enabled(pbBool && g_.CanPrepareFldSync(false));
    });
    run(4, [&] { SetFldButtons(pbBool); });
    return;
  }
  // The flags are stored before goRibbon is checked, so a ribbon that appears later still asks and
  // finds the right state.
  mbInitializing = false;
  mbLongRunningEnabled = pbBool;
  if (!g_.goRibbon) {
    Log("clsMenuWrap.ToggleLongRunningBtns: goRibbon NOT SET!");
    return;
  }
  run(1, [&] { Refresh("mnuRemoteUpd"); });
  run(2, [&] { Refresh("mnuFtpTransfer"); });
  run(3, [&] { Refresh("mnuSyncFlds"); });
  // The folder buttons depend on the same permission, so they are set in the same round;
  // getBtnEnabled combines both flags for them.
  run(4, [&] { SetFldButtons(pbBool); });
}

// The three folder buttons share one state: on only if the caller allows it, folder sync can be
// prepared and the current folder is not read-only.
void clsMenuWrap::SetFldButtons(bool pbBool) {
  const bool readOnly = ReadOnlyFolder();
  // Remembers the number of the latest error, which a later success does not clear, so that a
  // vanished menu is rebuilt once after the three buttons and not once for each.
  std::optional<int32_t> last;
  auto step = [&](auto&& body) {
    try {
      body();
    } catch (const Error& e) {
      last = e.Number();
    }
  };
  if (!g_.RibbonMode()) {
    const bool on = g_.CanPrepareFldSync(false) && pbBool && !readOnly;
    for (ol::CommandBarControl* button : {&moCBBFldAdd, &moCBBFldStopSync, &moCBBFldResync})
      step([&] {
        if (Bound(*button)) button->Enabled(on);
      });
    if (last == kMenuObjectRequired) CreateTovimerMenu(false);
    return;
  }
  // Stored before the refreshes for getBtnEnabled. If there is no ribbon, the three refreshes fail
  // quietly and the flag still holds for later callbacks.
  mbFldButtonsAllowed = pbBool && g_.CanPrepareFldSync(false) && !readOnly;
  step([&] { Refresh("mnuFldAddComp"); });
  step([&] { Refresh("mnuFldStopSync"); });
  step([&] { Refresh("mnuFldResync"); });
}

// In the legacy menu the whole submenu can be switched, so both the popup and its buttons are set.
// The ribbon shows a group instead, where only the buttons have a state.
void clsMenuWrap::ToggleSyncFldSubmenu(bool pbBool) {
  if (g_.RibbonMode()) {
    SetFldButtons(pbBool);
    return;
  }
  if (mcbpFld.IsNothing()) return;
  // The buttons are set even when the popup failed, and one rebuild afterwards covers both
  // failures, whatever their error numbers.
  bool failed = false;
  try {
    mcbpFld.Enabled(pbBool);
  } catch (const Error&) {
    failed = true;
  }
  try {
    SetFldButtons(pbBool);
  } catch (const Error&) {
    failed = true;
  }
  if (failed) CreateTovimerMenu(false);
}

// Entering or leaving LAN local mode changes the menu's title and the folder buttons, which are
// off in that mode. Each part has its own try, so a title that cannot be set does not keep the
// buttons in the wrong state.
void clsMenuWrap::SetLocalModeChanges() {
  try {
    if (g_.RibbonMode())
      Refresh("tovimerTab");
    else
      mcbpMain.Caption(g_.gbLocalModeLAN ? "Tovi&mer-LM" : "Tovi&mer");
  } catch (const Error&) {
    // The caption waits for the next change.
  }
  try {
    SetFldButtons(!g_.gbLocalModeLAN);
  } catch (const Error&) {
  }
}

// ---------------------------------------------------------------------------
// Ribbon callbacks

std::string clsMenuWrap::getBtnLabel(const ol::IRibbonControl& control) const {
  // Follows the current flags on each call. During a busy action the first three buttons carry the
  // suffix, Options never does, and About shows only the one for start-up. An unknown id gets an
  // empty label.
  const std::string& id = control.Id;
  if (id == "tovimerTab") return g_.gbLocalModeLAN ? "Tovimer-LM" : "Tovimer";
  if (id == "mnuRemoteUpd") return WithoutAmpersands(Text(283)) + LongRunningSuffix();
  if (id == "mnuFtpTransfer") return WithoutAmpersands(Text(841)) + LongRunningSuffix();
  if (id == "mnuSyncFlds") return WithoutAmpersands(Text(312)) + LongRunningSuffix();
  if (id == "mnuOptions") return WithoutAmpersands(Text(264));
  if (id == "mnuAbout")
    return WithoutAmpersands(Text(156)) + (mbInitializing ? msInitSuffix : std::string());
  return "";
}

bool clsMenuWrap::getBtnEnabled(const ol::IRibbonControl& control) const {
  const std::string& id = control.Id;
  // The start-up flag is handed to the Can questions, while the other flags are combined here. An
  // id without a rule below is answered with false.
  const bool busy = mbInitializing;
  if (id == "mnuRemoteUpd") return g_.CanGetRemoteData(busy) && mbLongRunningEnabled;
  if (id == "mnuFtpTransfer") return g_.CanTransferFTPData(busy) && mbLongRunningEnabled;
  // mbClickPending is up only while MarkClicked refreshes the button, so a state asked for at that
  // moment comes out as disabled.
  if (id == "mnuSyncFlds")
    return g_.CanPrepareFldSync(busy) && !mbClickPending && mbLongRunningEnabled;
  if (id == "mnuOptions" || id == "mnuAbout") return !busy;
  if (id == "mnuFldAddComp" || id == "mnuFldResync")
    return g_.CanPrepareFldSync(busy) && !mbClickPending && mbFldButtonsAllowed &&
           mbLongRunningEnabled;
  // Stopping does not look at the pending click, in line with its handler, which does not call
  // MarkClicked.
  if (id == "mnuFldStopSync")
    return g_.CanPrepareFldSync(busy) && mbFldButtonsAllowed && mbLongRunningEnabled;
  return false;
}

// ---------------------------------------------------------------------------
// Commands

void clsMenuWrap::SubscribeButtons() {
  // Old subscriptions go first: a control subscribed twice would run its handler twice for one
  // click.
  subscriptions_.clear();
  // The order must stay fixed, since sink i belongs to entry i. A new button needs its entry here
  // and its handler.
  const std::pair<ol::CommandBarControl*, ButtonSink::Handler> held[] = {
      {&moCBBremoteUpd, &clsMenuWrap::moCBBremoteUpd_Click},
      {&moCBBftpTransfer, &clsMenuWrap::moCBBftpTransfer_Click},
      {&moCBBsyncFlds, &clsMenuWrap::moCBBsyncFlds_Click},
      {&moCBBoptions, &clsMenuWrap::moCBBoptions_Click},
      {&moCBBFldProperties, &clsMenuWrap::moCBBFldProperties_Click},
      {&moCBBFldAdd, &clsMenuWrap::moCBBFldAdd_Click},
      {&moCBBFldStopSync, &clsMenuWrap::moCBBFldStopSync_Click},
      {&moCBBFldResync, &clsMenuWrap::moCBBFldResync_Click},
      {&moCBBhelpGS, &clsMenuWrap::moCBBhelpGS_Click},
      {&moCBBhelpWizard, &clsMenuWrap::moCBBhelpWizard_Click},
      {&moCBBhelpSync, &clsMenuWrap::moCBBhelpSync_Click},
      {&moCBBhelpAll, &clsMenuWrap::moCBBhelpAll_Click},
      {&moCBBwebUpdate, &clsMenuWrap::moCBBwebUpdate_Click},
      {&moCBBabout, &clsMenuWrap::moCBBabout_Click},
  };
  // The sinks are made once and used again for each binding, because they depend on the menu and
  // the handler but not on the control.
  if (sinks_.empty())
    for (const auto& [button, handler] : held)
      sinks_.push_back(std::make_unique<ButtonSink>(*this, handler));
  for (size_t i = 0; i < std::size(held); ++i) {
    const ol::CommandBarControl& button = *held[i].first;
    // Skips buttons this window does not have and handles whose control has gone; they are simply
    // left without a click handler.
    if (!Bound(button) || !button.Live()) continue;
    subscriptions_.push_back(button.Subscribe(*sinks_[i]));
  }
}

// The engine's message has four arguments; the fourth is always an empty string here. A missing
// bridge raises error 91 to the click handler's caller, and the local pointer keeps the bridge
// alive while sending.
void clsMenuWrap::SendCommand(const std::string& psCmd, const Variant& p1, const Variant& p2,
                              const Variant& p3) {
  const std::shared_ptr<clsSrvInterface> bridge = g_.goSrvInterface;
  if (!bridge) Raise(91, "clsMenuWrap", "Object variable or With block variable not set");
  bridge->SendToSrv(false, psCmd, p1, p2, p3, Variant(""));
}

// Asks the host at the moment of the click, not the add-in's own record of the current folder.
// Each missing link, from the application to the folder, raises error 91, so that no command goes
// out with empty ids.
std::pair<std::string, std::string> clsMenuWrap::ActiveFolder() const {
  if (!g_.goOutl) Raise(91, "clsMenuWrap", "Object variable or With block variable not set");
  const ol::Explorer explorer = g_.goOutl->ActiveExplorer();
  if (explorer.IsNothing())
    Raise(91, "clsMenuWrap", "Object variable or With block variable not set");
  const ol::MAPIFolder folder = explorer.CurrentFolder();
  if (folder.IsNothing())
    Raise(91, "clsMenuWrap", "Object variable or With block variable not set");
  return {folder.EntryID(), folder.StoreID()};
}

void clsMenuWrap::OpenMakerPage(const std::string& page) const {
  // The page is simply appended, so an empty string gives the home page and "faq#sync" a section
  // of the FAQ page.
  const std::string address = g_.makerWebSite + page;
  // 0 means the browser was started, 1 that no default browser was found, and other values that it
  // could not be started.
  const int32_t result = kxOpenInBrowser(g_, address);
  if (result == 0) return;
  // The person clicked for help: without a browser they are told so.
  Log(std::string("clsMenuWrap.OpenMakerPage: ") +
      (result == 1 ? "default browser not found" : "unable to start default browser") + " for " +
      address);
  g_.ShowMsgBox(Text(145), "", false);
}

// Greys the button against a second click before the engine has answered. A click from the ribbon
// brings no control, hence the id; in the legacy menu the clicked control is preferred and the
// held one is the fallback.
void clsMenuWrap::MarkClicked(const ol::CommandBarControl& clicked,
                              const ol::CommandBarControl& held, const char* id) {
  if (!g_.RibbonMode()) {
    (clicked.IsNothing() ? held : clicked).Enabled(false);
    return;
  }
  // Lowered again even when the refresh fails, or the buttons would stay off.
  struct Lower {
    bool& flag;
    ~Lower() { flag = false; }
  } lower{mbClickPending};
  // Raised just before the refresh, as getBtnEnabled reads it. If Refresh raises an error, the
  // handler ends there and its command is not sent.
  mbClickPending = true;
  Refresh(id);
}

void clsMenuWrap::moCBBremoteUpd_Click(const ol::CommandBarControl&, bool&) {
  SendCommand("UserGetRemoteData");
}

void clsMenuWrap::moCBBftpTransfer_Click(const ol::CommandBarControl&, bool&) {
  Log("clsMenuWrap.moCBBftpTransfer_Click: user clicks menu");
  SendCommand("UserFTPtransferData");
}

void clsMenuWrap::moCBBsyncFlds_Click(const ol::CommandBarControl& Ctrl, bool&) {
  // The button is disabled before the command leaves, so an answer from the engine cannot be
  // overtaken by the greying.
  MarkClicked(Ctrl, moCBBsyncFlds, "mnuSyncFlds");
  // Sent without arguments this concerns no particular folder; the folder button sends the same
  // command with true and the folder's two ids.
  SendCommand("SyncAllFolders");
}

void clsMenuWrap::moCBBoptions_Click(const ol::CommandBarControl&, bool&) {
  const std::shared_ptr<clsAImanager> manager = g_.goAImanager;
  if (!manager) Raise(91, "clsMenuWrap", "Object variable or With block variable not set");
  // The window belongs to the engine, so only its command name is passed on.
  manager->ShowToviFrmInSrv("ShowFrmOptions");
}

void clsMenuWrap::moCBBFldProperties_Click(const ol::CommandBarControl&, bool&) {
  const std::shared_ptr<clsAImanager> manager = g_.goAImanager;
  if (!manager) Raise(91, "clsMenuWrap", "Object variable or With block variable not set");
  manager->ShowToviFrmInSrv("ShowfrmFldProperties");
}

void clsMenuWrap::moCBBFldAdd_Click(const ol::CommandBarControl& Ctrl, bool&) {
  // The ids are read before the button is marked: with no folder open the error comes first and
  // the button stays usable.
  const auto [entry, store] = ActiveFolder();
  MarkClicked(Ctrl, moCBBFldAdd, "mnuFldAddComp");
  SendCommand("SyncAllFolders", Variant(true), Variant(entry), Variant(store));
}

void clsMenuWrap::moCBBFldStopSync_Click(const ol::CommandBarControl&, bool&) {
  const auto [entry, store] = ActiveFolder();
  // Only the ids are needed; the third argument is left to its default.
  SendCommand("StopFldSync", Variant(entry), Variant(store));
}

void clsMenuWrap::moCBBFldResync_Click(const ol::CommandBarControl& Ctrl, bool&) {
  // The same order as for adding a computer: first the folder, then the mark, then the command.
  const auto [entry, store] = ActiveFolder();
  MarkClicked(Ctrl, moCBBFldResync, "mnuFldResync");
  SendCommand("ReSyncFld", Variant(entry), Variant(store));
}

void clsMenuWrap::moCBBhelpGS_Click(const ol::CommandBarControl&, bool&) { OpenMakerPage("start"); }

void clsMenuWrap::moCBBhelpWizard_Click(const ol::CommandBarControl&, bool&) {
  OpenMakerPage("start#configure");
}

void clsMenuWrap::moCBBhelpSync_Click(const ol::CommandBarControl&, bool&) {
  OpenMakerPage("faq#sync");
}

void clsMenuWrap::moCBBhelpAll_Click(const ol::CommandBarControl&, bool&) { OpenMakerPage("faq"); }

void clsMenuWrap::moCBBwebUpdate_Click(const ol::CommandBarControl&, bool&) {
  // Goes through the engine as a command with two arguments, whereas the help buttons open their
  // page from here.
  SendCommand("GotoQuenbyWeb", Variant("update"), Variant("?c=tovi"));
}

void clsMenuWrap::moCBBabout_Click(const ol::CommandBarControl&, bool&) {
  const std::shared_ptr<clsAImanager> manager = g_.goAImanager;
  if (!manager) Raise(91, "clsMenuWrap", "Object variable or With block variable not set");
  manager->ShowToviFrmInSrv("ShowFrmAbout");
}

void clsMenuWrap::OnButtonClick(const ol::IRibbonControl& control) {
  using Handler = void (clsMenuWrap::*)(const ol::CommandBarControl&, bool&);
  // Links the ribbon's ids to the handlers the legacy buttons use, so both menus act alike. A
  // button added to RibbonDefinition needs an entry here or a case below.
  static const std::pair<const char*, Handler> kHandlers[] = {
      {"mnuRemoteUpd", &clsMenuWrap::moCBBremoteUpd_Click},
      {"mnuFtpTransfer", &clsMenuWrap::moCBBftpTransfer_Click},
      {"mnuSyncFlds", &clsMenuWrap::moCBBsyncFlds_Click},
      {"mnuOptions", &clsMenuWrap::moCBBoptions_Click},
      {"mnuFldProperties", &clsMenuWrap::moCBBFldProperties_Click},
      {"mnuFldAddComp", &clsMenuWrap::moCBBFldAdd_Click},
      {"mnuFldStopSync", &clsMenuWrap::moCBBFldStopSync_Click},
      {"mnuFldResync", &clsMenuWrap::moCBBFldResync_Click},
      {"mnuHelpGS", &clsMenuWrap::moCBBhelpGS_Click},
      {"mnuHelpWizard", &clsMenuWrap::moCBBhelpWizard_Click},
      {"mnuHelpSync", &clsMenuWrap::moCBBhelpSync_Click},
      {"mnuHelpAll", &clsMenuWrap::moCBBhelpAll_Click},
  };
  // The same protection as in ButtonSink: the menu must outlive the handler it calls.
  const auto keep = shared_from_this();
  const std::string& id = control.Id;
  // The ribbon has no command bar control to pass, so the handlers get an empty one and a cancel
  // flag that is not read afterwards.
  const ol::CommandBarControl none;
  bool cancel = false;
  for (const auto& [name, handler] : kHandlers)
    if (id == name) {
      (this->*handler)(none, cancel);
      return;
    }
  // The ribbon's own links; in the legacy menu these are hyperlink buttons.
  if (id == "mnuQuenbyHome") return OpenMakerPage("");
  if (id == "mnuWebUpdates") return moCBBwebUpdate_Click(none, cancel);
  if (id == "mnuWebTech") return OpenMakerPage("support");
  if (id == "mnuWebFAQ") return OpenMakerPage("faq");
  if (id == "mnuAbout") return moCBBabout_Click(none, cancel);
  // Reached only by an id that neither the table nor the cases above know; the Dutch text says
  // that the control id is unknown.
  g_.MsgBox("onbekende controlID!", forms::vbOKOnly);
}

}  // namespace tov::addin
