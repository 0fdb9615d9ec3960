// Makes the engine's objects of the other subsystems, each the real one;
// tests give makers of their own. The engine keeps what they make as
// counted references (see SrvGlobals).
#pragma once

#include <memory>
#include <string>

#include "engine/control/clsManager.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/items/notes/clsNoteProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Variant.h"

namespace tov {

class AppImporter;
class OutlookSide;
class clsRemDataProcessor;
class frmOptions;
class SrvGlobals;
class clsFtpTransfer;
class frmMsgRemUpdates;
class frmSyncWiz;
namespace forms {
class Form;
}

// The option-password window, as the engine asks for it.
class OptionPasswordWindow {
 public:
  virtual ~OptionPasswordWindow() = default;
  virtual forms::Form& Window() = 0;
  virtual void IsInitialPsw(bool value) = 0;
  virtual void FormCaption(const std::string& value) = 0;
  virtual void Explain(const std::string& value) = 0;
  virtual bool IsPswOk() const = 0;
  // Set mode: the new password in its stored form.
  virtual const std::string& Password() const = 0;
};

class EngineServices {
 public:
  virtual ~EngineServices() = default;
  virtual std::shared_ptr<clsManager> NewManager(SrvGlobals& g);
  // Made by the manager's start, created with no arguments.
  virtual std::shared_ptr<clsFolderMonitor> NewFolderMonitor(SrvGlobals& g);
  virtual std::shared_ptr<clsProtocolProc> NewProtocolProc(SrvGlobals& g);
  virtual std::shared_ptr<clsContactProcessor> NewContactProcessor(SrvGlobals& g);
  virtual std::shared_ptr<clsDLprocessor> NewDLprocessor(SrvGlobals& g);
  virtual std::shared_ptr<clsAppProcessor> NewAppProcessor(SrvGlobals& g);
  virtual std::shared_ptr<clsNoteProcessor> NewNoteProcessor(SrvGlobals& g);
  virtual std::shared_ptr<clsJournalProcessor> NewJournalProcessor(SrvGlobals& g);
  virtual std::shared_ptr<clsMailProcessor> NewMailProcessor(SrvGlobals& g);
  // The "MAPI" name space of the groupware application made by its ProgID
  // "Outlook.Application"; raises 429 when it cannot be created.
  virtual std::shared_ptr<OutlookSide> NewOutlookNameSpace(SrvGlobals& g);
  // One reading run of the partners' data.
  virtual std::shared_ptr<clsRemDataProcessor> NewRemDataProcessor(SrvGlobals& g);
  // The result window of a reading run.
  virtual std::shared_ptr<frmMsgRemUpdates> NewMsgRemUpdates(SrvGlobals& g);
  // The connection wizard window.
  virtual std::shared_ptr<forms::Form> NewConnectionWizard(SrvGlobals& g);
  // The folder-sync wizard window.
  virtual std::shared_ptr<frmSyncWiz> NewSyncWizard(SrvGlobals& g);
  // The about box.
  virtual std::shared_ptr<forms::Form> NewAboutWindow(SrvGlobals& g);
  // The options window, and the folder-properties window.
  virtual std::shared_ptr<frmOptions> NewOptionsWindow(SrvGlobals& g);
  virtual std::shared_ptr<forms::Form> NewFldPropertiesWindow(SrvGlobals& g);
  // The advanced options window.
  virtual std::shared_ptr<forms::Form> NewAdvancedOptionsWindow(SrvGlobals& g);
  // The compare set-up window and the maintenance tools (duplicates, the
  // program's IDs, one-off contacts).
  virtual std::shared_ptr<forms::Form> NewCompareWindow(SrvGlobals& g);
  virtual std::shared_ptr<forms::Form> NewRemDuplicatesWindow(SrvGlobals& g);
  virtual std::shared_ptr<forms::Form> NewRemoveIDsWindow(SrvGlobals& g);
  virtual std::shared_ptr<forms::Form> NewRestoreOneOffWindow(SrvGlobals& g);
  // A new option-password window.
  virtual std::shared_ptr<OptionPasswordWindow> NewPswWindow(SrvGlobals& g);
  // One FTP transfer of message files, set up from the settings.
  virtual std::shared_ptr<clsFtpTransfer> NewFtpTransfer(SrvGlobals& g);

  // --- Received appointment and task messages.
  // The importer of one message, run through the processor; never null.
  virtual std::unique_ptr<AppImporter> NewAppImporter(SrvGlobals& g, clsAppProcessor& poProc);
  // --- End of received appointment and task messages.
};

}  // namespace tov
