// The sync properties of the folder the active explorer shows: whether it
// is synced, with which partners and which of them hold it read-only, its
// folder ID and alternative name, and the folder commands (start, stop,
// add a computer, undo a partner's read-only mark). Modeless; the engine
// keeps one and brings it forward when asked again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"
#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;
class frmSyncWiz;

class frmFldProperties : public forms::Form {
 public:
  explicit frmFldProperties(SrvGlobals& g);

  bool UserClosedDialog = false;

  // The synced or the not-synced display, whichever holds now.
  void ShowFldInfo();

  // The list's lines for a partner string ("N1^rw;N2^RO;"): blank entries
  // skipped; an entry without its mark raises 9.
  static std::vector<std::string> PartnerRows(const std::string& partners);

  // The folder shown, and the wizard this dialog started (null when none).
  const ol::mapi::Folder& Folder() const { return moFld; }
  const std::shared_ptr<frmSyncWiz>& SyncWizard() const { return mfldSync; }

  forms::Image Image1;
  forms::Label lblTovimer;
  forms::Label lblComps;
  forms::Label lblNotSynced;
  forms::Label lblStopSync;
  forms::ListBox lstComps;
  forms::CommandButton cmdStopSyncAll;
  forms::CommandButton cmdAddComp;
  forms::CommandButton cmdStartSync;
  forms::Label lblAltNameExpl;
  forms::Label lblAltName;
  forms::Label lblRO;
  forms::CommandButton cmdUnsetRO;
  forms::Label lblFolderIDExpl;
  forms::Label lblFolderID;
  forms::Label lblROexpl;
  forms::CommandButton cmdClose;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  void DispSyncInfo();
  void DispNotSyncedInfo();
  void DispUnsupported();
  void lstComps_Click();
  void cmdStartSync_Click();
  void cmdAddComp_Click();
  void cmdStopSyncAll_Click();
  void cmdUnsetRO_Click();
  // Keeps the wizard and takes its FldSyncReady; the one before goes.
  void Follow(std::shared_ptr<frmSyncWiz> wizard);
  bool ForceROunset() const;
  void Log(const std::string& line) const;
  void SyncLog(const std::string& line) const;
  void Handle(const char* proc) const;

  SrvGlobals& g_;
  ol::mapi::Folder moFld;
  std::shared_ptr<frmSyncWiz> mfldSync;
  // The wizard's event reaches this dialog while this lives.
  std::shared_ptr<int> subscription_;
};

}  // namespace tov
