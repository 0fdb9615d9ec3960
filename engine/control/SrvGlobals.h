// The engine's run-wide state: the shared part, the engine's own settings,
// the objects the start-up makes and the messages to the add-in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/control/EngineServices.h"
#include "engine/control/EngineSettings.h"
#include "engine/control/SharedGlobals.h"
#include "engine/foundation/clsEncrypt.h"
#include "platform/ol/Mapi.h"
#include "platform/os/Library.h"

namespace tov {

class clsAddedItem;
class clsCompareRun;
class clsComputer;
class clsComputers;
class clsConvert;
class clsCreateCmpData;
class clsCreateSyncData;
class clsFldDelItmsWrap;
class clsInt;
class clsRemDataProcessor;
class frmMessage;
class frmOptions;
class frmPrefixes;
class frmPrefixesP2P;
class frmProgressComp;
class frmProgressSync;

class SrvGlobals : public SharedGlobals {
 public:
  SrvGlobals(os::Machine& machine, std::shared_ptr<EngineServices> services);
  ~SrvGlobals() override;

  // Start-up: the shared settings, the manager, the sync and FTP logs, the
  // stored-value format, the engine settings and the processors. True when
  // every step ran; a failure passes to the caller.
  bool Init(const std::string& psOutlVersion, bool pbAppend);
  // Init, then the manager's start for the profile.
  void StartSrv(const std::string& psProfile, const std::string& psOutlVersion, bool pbAppend);
  // Releases the Outlook references and the objects the start-up made.
  void CleanUpOutlookRefs();

  EngineServices& services() { return *services_; }
  // Where the cipher reports its failures: the main log and the error handler.
  EncryptFailureSink& encryptSink() { return encrypt_sink_; }

  // The final release of a run: timers, objects and logs but the main log.
  // Runs once; does nothing when the manager was never kept.
  void CleanUpGlobals();

  // FoundationContext
  int32_t MsgBox(const std::string& prompt, int32_t buttons) override;
  void ShowInfoWithLink(const std::string& text, const std::string& link_caption,
                        const std::string& link) override;
  std::string CSsrvPath() const override;
  // Centred, in front of the host for half a second (or for good), and
  // waited for when asked.
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override;
  bool RDOSessionLogin() override;

  // The busy window, left open for its caller to close.
  std::shared_ptr<frmMessage> ShowBusyMsgBox(const std::string& psMsg);
  void ShowMsgBoxWithLink(const std::string& psMsg, const std::string& psCaption,
                          const std::string& psLink, const std::string& psSwitch,
                          bool pbDuringThisSession);
  void ShowMsgBoxNoFocus(const std::string& psMsg, const std::string& psSwitch,
                         bool pbDuringThisSession);
  // plTimedOut: the answer when the dialog closed by its time-out.
  int32_t ShowOptionsMsgBox(const std::string& psMsg, const std::string& psOption1,
                            const std::string& psOption2, const std::string& psOption3,
                            const std::string& psSwitch, bool pbDuringThisSession,
                            int32_t plTimedOut = kMsgTimedOut);
  // Whether a folder can take part in syncing at all: not the Deleted Items
  // folder (by name), not the Outbox, an ordinary folder.
  bool IsSupportedFld(const ol::mapi::Folder& folder);
  // True when no option password is set or the user typed it.
  bool IsPswAdminOk(const std::string& psExplain);
  // Sets a shared flag by name and mirrors it to the add-in.
  void SetGlobal(const std::string& psName, const Variant& pvValue);
  // Detail lines are logged with extended logging, or while no bulk job runs.
  bool IsDetailLogging() const;
  // The only way a message reaches the add-in.
  Variant SendMsgToAddin(bool pbSynchronous, const std::string& psCall,
                         const Variant& pvParam1 = Variant(""),
                         const Variant& pvParam2 = Variant(""),
                         const Variant& pvParam3 = Variant(""),
                         const Variant& pvParam4 = Variant(""));

  // SharedGlobals
  bool DispatchAddinCommand(const std::string& name, const Variant& p1, const Variant& p2,
                            const Variant& p3, const Variant& p4) override;
  bool DispatchManagerTimer(const std::string& name, const Variant& p1, const Variant& p2) override;
  void ApplyLocalMode() override;

  // The engine's own clsInt (a counted reference; the shutdown drops it).
  std::shared_ptr<clsInt> goInt;
  // The engine's entry in the machine's programs ("Tovimer.exe"); 0: none.
  int32_t componentId = 0;
  // The groupware application, when connected; its name space is `outlook`.
  std::shared_ptr<Object> goOutl;

  // The engine's objects, as counted references. Whoever runs a method of
  // one (a timer dispatch, an event, a command) holds a reference of its
  // own for the call; a release here ("Set goManager = Nothing") drops only
  // the run's, so the method may release its own object and go on.
  std::shared_ptr<clsManager> goManager;
  std::shared_ptr<clsFolderMonitor> gofldmon;
  std::shared_ptr<clsComputers> goComputers;
  // The partner computers in the order of goComputers' collection; one
  // empty slot when there are none.
  std::vector<std::shared_ptr<clsComputer>> gaComputers{nullptr};
  std::shared_ptr<clsProtocolProc> goProtProc;
  std::shared_ptr<clsContactProcessor> goCntProc;
  std::shared_ptr<clsDLprocessor> goDLProc;
  // The monitored contact folders (synced or not, no top-level folders), as
  // the contact search and the list members' search first made it; kept to
  // the release of the Outlook references.
  std::optional<std::vector<ol::mapi::Folder>> gcolMonCntFlds;
  std::shared_ptr<clsAppProcessor> goAppProc;
  std::shared_ptr<clsNoteProcessor> goNoteProc;
  std::shared_ptr<clsJournalProcessor> goJournalProc;
  std::shared_ptr<clsMailProcessor> goMailProc;
  // The long jobs, one object each while it runs.
  std::shared_ptr<clsRemDataProcessor> goRemDataProc;
  std::shared_ptr<clsCreateSyncData> goCreateSyncData;
  std::shared_ptr<clsCreateCmpData> goCreateCmpData;
  std::shared_ptr<clsCompareRun> goCompareRun;
  std::shared_ptr<clsConvert> goConvert;
  // The folder monitor's queues: the added or moved items still to be
  // checked, and the Deleted Items watchers. Null until first filled.
  std::shared_ptr<std::vector<std::shared_ptr<clsAddedItem>>> gcolAddedItems;
  std::shared_ptr<std::vector<std::shared_ptr<clsFldDelItmsWrap>>> gcolDelItmsWrappers;

  std::unique_ptr<clsLogging> syncLog;
  std::unique_ptr<clsLogging> ftpLog;
  // The files the FTP transfers left on the server, told once while the
  // engine runs: each later run leaves them quietly.
  std::set<std::string> ftpLeftOnServerTold;
  // Opened anew by every compare run's start, kept to the engine's end.
  std::unique_ptr<clsLogging> compareLog;

  // The cipher library of the older stored-value format, in the program folder.
  os::Library ciphlet;
  bool gbOldEncryptionUsed = false;
  bool gbFromAltAddin = false;

  // The MAPI session of the last logon and what the logon fills: the
  // profile of the last logon by name (empty with only one profile) and the
  // default folders with their entry IDs.
  std::optional<ol::mapi::Session> goRDOSession;
  std::string gsLogonProfile;
  ol::mapi::Folder goContactsFld, goInboxFld, goCalendarFld, goTasksFld, goSentMailFld, goNotesFld,
      goOutboxFld, goJournalFld, goDraftsFld;
  std::string gsContactsEntryID, gsInboxEntryID, gsCalendarEntryID, gsTasksEntryID,
      gsSentMailEntryID, gsNotesEntryID, gsOutboxEntryID, gsJournalEntryID, gsDraftsEntryID;

  // The store lists of the folder monitor: the included and excluded store
  // IDs as the last store pass loaded them (";id;id;"; the excluded list may
  // hold stores left out for that pass only), the display names of the
  // stores it collected (";name;name;") and the session's store count then.
  std::string gsIncludedStores, gsExcludedStores;
  std::string gsIncludedTLFnames;
  int16_t giSessionStoreCount = 0;
  // The folders waiting for their inspection: ";" and each entry ID and ";".
  std::string gsFldsToInspect;

  // Busy flags of the long jobs. The hourly check of all folders is
  // gbCheckingAllFlds too.
  bool gbCheckAllFlds = false;
  bool gbCreatingSyncData = false;
  bool gbCreatingCmpData = false;
  bool gbProcessingCmpData = false;
  bool gbProcessingAddedItems = false;
  bool gbProcessingRemData = false;
  bool gbFtpBusy = false;
  // The latest blocking connect to the FTP server failed.
  bool gbFtpConnectFailed = false;
  // A listing has shown a ".msg" followed by its companion: from then on a
  // download waits for a message's ".txt" (never set back while running).
  bool gbFtpCompanionsAdjacent = false;
  bool gbConnWizRunning = false;
  // A conversion of an older version's data is pending or running.
  bool gbConverting = false;

  // Run-wide flags and counters of the later subsystems.
  // Some partner has a synced folder: gbSyncFldsExist, gbFldsSynced,
  // gbSyncedFldsExist.
  bool gbHasSyncFlds = false;
  bool gbTimeOutFired = false;
  bool gbTerminateFired = false;
  bool gbLocalModeFTP = false;
  // Every LAN and FTP partner goes through the FTP server this run:
  // gbSyncBothViaFTP.
  bool gbBothViaFtp = false;
  // The person closed the sync progress window, and the current folder's
  // sync data are passed over.
  bool gbSyncImportCanceled = false;
  bool gbSkipFldSyncData = false;
  bool gbMovingItem = false;
  bool gbRestoringROItem = false;
  bool gbSettingAllRead = false;
  // Sharing single items with single computers: off from the start-up, and
  // nothing switches it on.
  bool gbItemSharing = false;
  bool gbDraftsSynced = false, gbSentItemsSynced = false, gbCalendarSynced = false;
  // The sync run's error mark (cleared at SYNBEG, read at SYNEND):
  // gbSyncImportErr; and the current folder's import error count (zeroed at
  // SYNFLB): giSyncItemsFailed.
  bool gbSyncError = false;
  int32_t giSyncErrorCount = 0;
  // Following CNTDEL messages to drop: giDelMsgsToSkip.
  int16_t giCntDelToSkip = 0;
  // The sync items received for the current folder, the progress bar's
  // value: giSyncItemsReceived.
  int16_t giSyncItemCount = 0;
  int16_t giCmpItemCount = 0;
  // --- Sync import of one folder's data (SYNFLB to SYNFLE): the folder
  // receiving it, whether it held no items when the sync began, and the
  // items imported so far.
  ol::mapi::Folder goSyncFld;
  bool gbSyncFldWasEmpty = false;
  int32_t giSyncItemsImported = 0;
  // Past appointments are part of the folder's sync data.
  bool gbSyncPastApps = false;
  // --- End of the sync import of one folder.
  // The sync and compare progress windows while loaded, else null.
  std::shared_ptr<frmProgressSync> gfrmProgressSync;
  std::shared_ptr<frmProgressComp> gfrmProgressComp;
  // The one options, about, folder-properties and connection-wizard windows,
  // made on first use (the options window is the one the manager refills).
  std::shared_ptr<frmOptions> gfrmOptions;
  std::shared_ptr<forms::Form> gfrmAbout;
  // The subject prefix dialogs the advanced options open, made on first use.
  std::shared_ptr<frmPrefixes> gfrmPrefixes;
  std::shared_ptr<frmPrefixesP2P> gfrmPrefixesP2P;
  std::shared_ptr<forms::Form> gfrmFldProperties;
  std::shared_ptr<forms::Form> gfrmWizard;
  // The advanced options window the options window opens, made on first use.
  std::shared_ptr<forms::Form> gfrmAdvancedOptions;
  // The compare set-up window and the maintenance tools, made on first use.
  std::shared_ptr<forms::Form> gfrmCompare;
  std::shared_ptr<forms::Form> gfrmRemDuplicates;
  std::shared_ptr<forms::Form> gfrmRemoveIDs;
  std::shared_ptr<forms::Form> gfrmRestoreOneOff;

  // The engine settings read by Init. Where one is also known as a flag,
  // the name is beside it in EngineSettings (gbIncludeTopLevelFlds ...).
  EngineSettings settings;
  // The maker's page on message files that could not be read, behind the
  // link of the notice about them.
  std::string unprocessedMsgLink = "https://www.tovimer.example/support#unprocessed";

  // The compare run's standing answers (9: ask again), its error-reported
  // flag and its deleted-folder marker.
  struct CompareAnswers {
    int32_t appOnlyHere = 9, appNotHere = 9;
    int32_t cntOnlyHere = 9, cntNotHere = 9, cntOtherFolder = 9;
    int32_t noteOnlyHere = 9, noteNotHere = 9;
    int32_t mailOnlyHere = 9, mailNotHere = 9;
    int32_t appDiffers = 9, cntDiffers = 9, noteDiffers = 9;
  } compareAnswers;
  bool compareErrorReported = false;
  // This computer's folder (path-and-type) that the item compares use in
  // place of the partner's path; "" for none. Cleared at CMPBEG and CMPFLB.
  std::string compareFolderOverride;
  int32_t compareDeletedFolder = 0;  // giCmpFldState: 1 deleted, 2 moved on the others

 private:
  class EncryptSink : public EncryptFailureSink {
   public:
    explicit EncryptSink(SrvGlobals& g) : g_(g) {}
    void LogLine(const std::string& entry) override;
    void HandleError(const std::string& proc, int32_t number,
                     const std::string& description) override;

   private:
    SrvGlobals& g_;
  };

  // One registry read or write under the settings key.
  int32_t GetLong(const std::string& name);
  std::string GetString(const std::string& name);
  void SetLong(const std::string& name, int32_t value);
  void Log(const std::string& line);
  void ReadAdminPsw();

  std::shared_ptr<EngineServices> services_;
  EncryptSink encrypt_sink_{*this};
};

}  // namespace tov
