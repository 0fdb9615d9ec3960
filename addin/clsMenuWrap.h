// The one menu of the add-in for every explorer window: the legacy popup
// "Tovi&mer" on a window's menu bar, or the ribbon tab's definition and the
// answers of its callbacks. It acts on the window it was bound to last; it
// keeps what the controls hold, the host draws them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ol/CommandBars.h"
#include "platform/ol/Host.h"
#include "platform/ol/ObjectModel.h"

namespace tov::addin {

class AddinGlobals;
class clsExplorer;

class clsMenuWrap : public std::enable_shared_from_this<clsMenuWrap> {
 public:
  explicit clsMenuWrap(AddinGlobals& g);
  ~clsMenuWrap();
  clsMenuWrap(const clsMenuWrap&) = delete;
  clsMenuWrap& operator=(const clsMenuWrap&) = delete;

  bool IsButtonsEnabled() const { return mbButtonsEnabled; }
  // Binds the window of that wrapper; in legacy mode also its controls.
  void ExplWrap(const clsExplorer& wrapper);
  // Legacy mode: adds what is missing of the menu to the bound window and
  // binds it (returns ""); ribbon mode: the tab's definition.
  std::string CreateTovimerMenu(bool pbInitialize);
  void SetLocalModeChanges();
  void ResetBtnCaptions();
  void SetLongRunningCaptions();
  void ToggleLongRunningBtns(bool pbBool);
  void ToggleSyncFldSubmenu(bool pbBool);
  std::string getBtnLabel(const ol::IRibbonControl& control) const;
  bool getBtnEnabled(const ol::IRibbonControl& control) const;
  void SetInitReady() { mbInitializing = false; }

  // The ribbon's onAction: the handler of the control's id.
  void OnButtonClick(const ol::IRibbonControl& control);
  // The legacy buttons' Click handlers; the ribbon calls them with no
  // button. Neither argument changes what they do.
  void moCBBremoteUpd_Click(const ol::CommandBarControl& Ctrl, bool& CancelDefault);
  void moCBBftpTransfer_Click(const ol::CommandBarControl& Ctrl, bool& CancelDefault);
  void moCBBsyncFlds_Click(const ol::CommandBarControl& Ctrl, bool& CancelDefault);
  void moCBBoptions_Click(const ol::CommandBarControl& Ctrl, bool& CancelDefault);
  void moCBBFldProperties_Click(const ol::CommandBarControl& Ctrl, bool& CancelDefault);
  void moCBBFldAdd_Click(const ol::CommandBarControl& Ctrl, bool& CancelDefault);
  void moCBBFldStopSync_Click(const ol::CommandBarControl& Ctrl, bool& CancelDefault);
  void moCBBFldResync_Click(const ol::CommandBarControl& Ctrl, bool& CancelDefault);
  void moCBBhelpGS_Click(const ol::CommandBarControl& Ctrl, bool& CancelDefault);
  void moCBBhelpWizard_Click(const ol::CommandBarControl& Ctrl, bool& CancelDefault);
  void moCBBhelpSync_Click(const ol::CommandBarControl& Ctrl, bool& CancelDefault);
  void moCBBhelpAll_Click(const ol::CommandBarControl& Ctrl, bool& CancelDefault);
  void moCBBwebUpdate_Click(const ol::CommandBarControl& Ctrl, bool& CancelDefault);
  void moCBBabout_Click(const ol::CommandBarControl& Ctrl, bool& CancelDefault);

  // The explorer served now.
  const ol::Explorer& BoundExplorer() const { return mExplorer; }

 private:
  void SetButtons();
  void SetFldButtons(bool pbBool);
  std::string RibbonDefinition() const;
  void BuildLegacyMenu(const ol::CommandBar& menuBar);
  std::string Text(int32_t number) const;
  // The suffix of a long-running caption.
  std::string LongRunningSuffix() const;
  bool ReadOnlyFolder() const;
  void Refresh(const char* id) const;
  void Log(const std::string& line) const;
  // The Click subscriptions of the held buttons, made again after each
  // binding so that no button is heard twice.
  void SubscribeButtons();
  void SendCommand(const std::string& psCmd, const Variant& p1 = Variant(""),
                   const Variant& p2 = Variant(""), const Variant& p3 = Variant(""));
  // The EntryID and StoreID of the folder the active explorer shows.
  std::pair<std::string, std::string> ActiveFolder() const;
  void OpenMakerPage(const std::string& page) const;
  // A wizard command's button shows busy until the next state change.
  void MarkClicked(const ol::CommandBarControl& clicked, const ol::CommandBarControl& held,
                   const char* id);

  class ButtonSink;
  AddinGlobals& g_;
  ol::CommandBarControl mcbpMain;
  ol::CommandBarControl mcbpHelp;
  ol::CommandBarControl mcbpWeb;
  ol::CommandBarControl mcbpFld;
  ol::CommandBarControl mcbbHome;
  ol::CommandBarControl mcbbTech;
  ol::CommandBarControl mcbbFaq;
  ol::Explorer mExplorer;
  bool mbButtonsEnabled = false;
  bool mbInitializing = false;
  std::string msInitSuffix;
  std::string msBusySuffix;
  bool mbLongRunningEnabled = false;
  bool mbClickPending = false;
  bool mbFldButtonsAllowed = false;

  // The buttons whose clicks become the add-in's commands.
  ol::CommandBarControl moCBBremoteUpd;
  ol::CommandBarControl moCBBftpTransfer;
  ol::CommandBarControl moCBBsyncFlds;
  ol::CommandBarControl moCBBoptions;
  ol::CommandBarControl moCBBabout;
  ol::CommandBarControl moCBBhelpGS;
  ol::CommandBarControl moCBBhelpWizard;
  ol::CommandBarControl moCBBhelpSync;
  ol::CommandBarControl moCBBhelpAll;
  ol::CommandBarControl moCBBwebUpdate;
  ol::CommandBarControl moCBBFldProperties;
  ol::CommandBarControl moCBBFldAdd;
  ol::CommandBarControl moCBBFldStopSync;
  ol::CommandBarControl moCBBFldResync;
  std::vector<std::unique_ptr<ButtonSink>> sinks_;
  std::vector<std::shared_ptr<ol::Subscription>> subscriptions_;
};

// The ribbon text's escapes for a label: & < > ' ".
std::string XmlEscape(const std::string& text);

}  // namespace tov::addin
