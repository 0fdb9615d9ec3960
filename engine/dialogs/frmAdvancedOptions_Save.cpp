// OK of the advanced options: what the user changed, written to the
// registry and the in-memory settings; the protected group only behind the
// option password.
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogCodes.h"
#include "engine/dialogs/frmAdvancedOptions.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsErrHandler.h"
#include "platform/core/Variant.h"

namespace tov {
namespace {


// Only vbChecked counts as ticked; whatever else a box may hold reads as off.
bool On(const forms::CheckBox& box) { return box.Value() == forms::vbChecked; }

}  // namespace

// The two groups are saved on their own. Since && stops early, the password check runs only when a
// protected control was changed. A refusal skips just the protected group: the unprotected one is
// already stored and the window still closes.
void frmAdvancedOptions::cmdOK_Click() {
  // A failure leaves what was written written and the window open, so OK
  // may be pressed again.
  try {
    if (unprotected_changed_) SaveUnprotected();
    if (protected_changed_ && g_.IsPswAdminOk("")) SaveProtected();
    Unload();
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmAdvancedOptions.cmdOK_click");
  }
}

void frmAdvancedOptions::SaveUnprotected() {
  // Used directly by the settings that need more than a flag changed, and by save for the plain
  // ones. The values go under the user's settings key as numbers, 1 for on and 0 for off.
  auto write = [this](const char* name, int32_t value) {
    g_.registry->SetLongValue(kHkcu, g_.settingsKey, name, value);
  };
  // Each setting whose control differs: the in-memory value, then the
  // registry's.
  auto save = [&](bool shown, bool& flag, const char* name) {
    if (shown == flag) return;
    flag = shown;
    write(name, shown ? 1 : 0);
  };

  // This flag goes through SetGlobal instead of save, and the log line is written only when the
  // switch goes on.
  if (const bool on = On(chkExtLog); on != g_.gbEXLOG) {
    g_.SetGlobal("gbEXLOG", Variant(on));
    write("ExtendedLogging", on ? 1 : 0);
    if (on) Log("frmAdvancedOptions.cmdOk_click: extended logging enabled = true");
  }
  EngineSettings& s = g_.settings;
  if (const bool on = On(chkShowSY); on != s.UseSyncFldSuffix) {
    // The folder monitor marks folders only while the setting is on.
    s.UseSyncFldSuffix = on;
    write("UseSyncFldSuffix", on ? 1 : 0);
    Log(std::string("frmAdvancedOptions.cmdOk_click: use folder suffic set to ") +
        (on ? "true" : "false"));
    // The local copy of the pointer keeps the monitor alive during the renaming. Without a monitor
    // only the setting is stored.
    if (const std::shared_ptr<clsFolderMonitor> monitor = g_.gofldmon) {
      if (on)
        monitor->AddFldSyncIndToAllFlds();
      else
        monitor->RemoveFldSyncIndToAllFlds();
    }
  }
  // For example, a ticked box over a false setting makes the setting true and writes 1; a box that
  // agrees with its setting writes nothing.
  save(On(chkDelContacts), s.AskCntDelConfirmation, "AskCntDelConfirmation");
  save(On(chkDelFolders), s.AskFldDelConfirmation, "AskFldDelConfirmation");
  save(On(chkDelAppointments), s.AskAppDelConfirmation, "AskAppDelConfirmation");
  save(On(chkDelTasks), s.AskTaskDelConfirmation, "AskTaskDelConfirmation");
  save(On(chkDelNotes), s.AskNoteDelConfirmation, "AskNoteDelConfirmation");
  save(On(chkDelJournal), s.AskJournalDelConfirmation, "AskJournalDelConfirmation");
  save(On(chkDelEmail), s.AskMailDelConfirmation, "AskMailDelConfirmation");
  // Has to come before the size below, whose test reads appendLogFlag as this line leaves it.
  save(optAppend.Value(), g_.appendLogFlag, "AppendLog");
  save(On(chkPreviousLog), g_.keepPreviousLog, "PreviousLog");
  // The size counts only while appending, and only when one is chosen.
  if (g_.appendLogFlag && cmbMb.ListIndex() >= 0) {
    // The number comes from the text of the chosen row, not from its position: row 2 holding "3"
    // gives 3.
    const int16_t size = Variant(cmbMb.List(cmbMb.ListIndex())).ToInt16();
    if (size != g_.logMaxSize) {
      // Written before the memory changes, so that after a failed write the size still differs and
      // the next OK tries it again.
      write("LogMaxSize", size);
      g_.logMaxSize = size;
    }
  }
}

// Asks for no password itself, so the caller must have passed IsPswAdminOk first.
void frmAdvancedOptions::SaveProtected() {
  auto write = [this](const char* name, int32_t value) {
    g_.registry->SetLongValue(kHkcu, g_.settingsKey, name, value);
  };
  auto save = [&](bool shown, bool& flag, const char* name) {
    if (shown == flag) return;
    flag = shown;
    write(name, shown ? 1 : 0);
  };
  EngineSettings& s = g_.settings;
  // The box says no where the setting says yes, hence the negation: a ticked chkNoPrivateCnts
  // stores SyncPrivateContacts as false and writes 0.
  save(!On(chkNoPrivateCnts), s.SyncPrivateContacts, "SyncPrivateContacts");
  save(!On(chkNoPrivateApps), s.SyncPrivateAppointments, "SyncPrivateAppointments");
  save(On(chkBussy), s.SyncPrivAppsBussy, "SyncPrivAppsBussy");
  save(On(chkAppReminders), s.SyncAppReminders, "SyncAppReminders");
  // A disabled box says nothing about its setting.
  if (chkNoAppRemChanges.Enabled())
    save(!On(chkNoAppRemChanges), s.SyncAppRemChanges, "SyncAppRemChanges");
  save(On(chkTaskReminders), s.SyncTaskReminders, "SyncTaskReminders");
  // Not negated, unlike the appointment box above, because this setting is itself worded as a no:
  // a tick writes 1 here and 0 there.
  if (chkNoTaskRemChanges.Enabled())
    save(On(chkNoTaskRemChanges), s.NoTaskRemChanges, "NoTaskRemChanges");
  save(On(chkCntReminders), s.SyncCntReminders, "SyncCntReminders");
  save(On(chkEmailReminders), s.SyncEmailReminders, "SyncEmailReminders");
  save(!On(chkNoPrivateTasks), s.SyncPrivateTasks, "SyncPrivateTasks");
  save(!On(chkNoPrivateJournal), s.SyncPrivateJournal, "SyncPrivateJournal");
  // Both buttons can be empty. Without this test an empty pair would read as "not unread" and turn
  // a true MarkMailUnread into false.
  if (optRead.Value() || optUnread.Value())
    save(optUnread.Value(), s.MarkMailUnread, "MarkMailUnread");
  save(On(chkSyncUnread), s.SyncMailUnreadFlag, "SyncMailUnreadFlag");
  save(On(chkMarkCntUnread), s.MarkContactUnread, "MarkContactUnread");
  save(On(chkMarkAppUnread), s.MarkAppointmentUnread, "MarkAppointmentUnread");
  save(On(chkMarkTaskUnread), s.MarkTaskUnread, "MarkTaskUnread");
  save(On(chkDupEmails), s.DelDupEmails, "DelDupEmails");

  // SetGlobal comes first: if it throws, neither the registry nor the add-in's buttons are
  // touched. The message then carries the value as it stands after the change.
  if (const bool enabled = !On(chkFldPrep); enabled != g_.gbFldPrepEnabled) {
    g_.SetGlobal("gbFldPrepEnabled", Variant(enabled));
    write("EnableFolderSyncPrep", enabled ? 1 : 0);
    g_.SendMsgToAddin(false, "ToggleSyncFldBtns", Variant(g_.gbFldPrepEnabled), Variant(""),
                      Variant(""), Variant(""));
  }

  save(On(chkMultipleFlds), s.SelMultipleFlds, "SelMultipleFlds");
  save(On(chkToviCats), s.UseTovimerCats, "UseTovimerCats");
  save(On(chkDelvsMove), s.DelvsMove, "DelvsMove");

  // One reconnect box serves two settings, and the mode decides which of them it changes.
  if (g_.gbCSmode) {
    save(On(chkReconnect), s.NoLANautoReconnect, "NoLANautoReconnect");
    // Compared with nothing, so each protected save in this mode writes it, changed or not.
    write("StartInLM", On(chkStartLM) ? 1 : 0);
  } else {
    save(On(chkReconnect), s.NoP2PautoReconnect, "NoP2PautoReconnect");
  }

  save(On(chkPrefix), s.PrefixAppNew, "PrefixAppNew");
  save(On(chkPrefixUpd), s.PrefixAppUpd, "PrefixAppUpd");
  save(On(chkPrefixTasks), s.PrefixTaskNew, "PrefixTaskNew");
  save(On(chkPrefTasksUpd), s.PrefixTaskUpd, "PrefixTaskUpd");
  save(On(chkCopyOnServer), g_.logCopyOnServer, "LogCopyOnServer");
}

}  // namespace tov
