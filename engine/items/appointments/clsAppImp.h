// The importer of one received appointment or task message: made by the
// appointment processor for the message, given the sender, the type, the
// header and the data file, run once and released. Its outcome reaches the
// dispatcher as a normal return (the files go) or as a raised error whose
// number says what becomes of the files. While it exists no reminder
// window opens.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/items/appointments/clsAppImpServices.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Variant.h"
#include "platform/ol/Events.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"
#include "platform/os/TextFile.h"

namespace tov {

class SrvGlobals;
class clsAppMD;
class clsComputer;
class clsMetaData;
class clsFolderMonitor;
class clsUDFs;

// --- compare
// Whether the question key is one of the list's entries, or the start of
// one: each entry of a compare run's settled questions ends with ";", and
// a key without a property label stands for every question of its item.
bool IsKeyInAnswerList(const std::string& psKey, const std::string& psList);
// --- end compare

class clsAppImp : public ol::RemindersEvents {
 public:
  // Null services: the production ones, with the engine's appointment
  // processor.
  explicit clsAppImp(SrvGlobals& g, std::shared_ptr<AppImportServices> services = nullptr);
  ~clsAppImp() override;
  clsAppImp(const clsAppImp&) = delete;
  clsAppImp& operator=(const clsAppImp&) = delete;

  // Applies the message. pbAlwaysImport: the user asked for it, so the item
  // is never matched on its logical ID.
  void ImportAppData(bool pbAlwaysImport);
  void CompareAppMsg();
  void StopSharing();
  // The partner's received copies a stop left in the default calendar and
  // task folder (marked and without an item ID) go for good, unsent.
  static void RemoveReceivedCopiesLeft(SrvGlobals& g);

  void Comp(clsComputer& poComp) { comp_ = &poComp; }
  void File(const std::string& psFile);
  void MsgType(const std::string& psType) { msMsgType = psType; }
  void MsgData(const std::string& psData) { msMsgData = psData; }

  // The reminder sink: every reminder window is kept shut.
  void BeforeReminderShow(bool& cancel) override { cancel = true; }

 private:
  bool ParseHeader();
  void GetAppFolder();
  ol::mapi::Message GetAppItem();
  ol::mapi::Message SearchAppInOtherFlds();
  void ImportDataLines();
  void UpdateProperty(const std::string& psKey, std::string psValue);
  void ApplyRecurrenceKey(const std::string& psKey, const std::string& psValue);
  void SetLabelColorLine(const std::string& psValue);
  void LogRecurrance();
  void ErrorPath(int32_t plErr, const std::string& psErr, int16_t piStep);
  void FinalSave(const std::string& psSubject);
  // Until its last save a copy the import makes carries the message's item
  // ID and the mark "kxImportOpen": a crash before that save (between saving
  // the new copy and deleting the old one, say) leaves it recognisable.
  void MarkUnfinished(const ol::mapi::Message& poItem, bool pbOn);
  // Deletes the marked copies of the item beside a single unmarked one (or
  // all but one when every copy is marked) and returns the copy that stays;
  // Nothing when it deleted none.
  ol::mapi::Message RemoveUnfinishedCopies();
  // Saves an item the import makes; a refusal keeps the message.
  void SaveMade(const ol::mapi::Message& poItem);
  // Saves the compare copy; a refusal keeps the compare file.
  void SaveCopy();
  // An all-day event keeps the sender's calendar days: its start and end
  // become midnights here on the same dates.
  void KeepAllDayDates();
  // The sender's days of an all-day event from their line; a line that
  // cannot be read leaves the days to be told from the instants.
  void TakeAllDayDates(const std::string& psValue);
  // An item file's message carries the days after its header.
  void ReadAllDayDatesAfterHeader();
  // Reports a failed save (the first time for this message) and keeps the
  // message: 890, or kKeptUnapplied when the store takes no change at all.
  [[noreturn]] void KeepAfterSaveFailure(const Error& e, const std::string& psSubject);
  // --- Logical-ID matching and duplicate questions. Each returns when the
  // import goes on and raises 900 when the message is not to be imported.
  void ItemToUpdateNotFound();
  void CheckIfAppPresentOnLogicalID();
  void CheckIfTaskPresentOnLogicalID();
  void CheckIfRightAppIsFound();
  void DelOtherBorA();
  // A record of the received logical ID in `md`; the ID a calendar row
  // already holds for it, or "".
  std::string SeeIfImportAppInMetadata(std::unique_ptr<clsAppMD>& md);
  void InsertAppIntoMetaData(const clsAppMD& poMD, clsMetaData& poDB);
  void DisplayAPPNEWexistMsg();
  void ShowMultipleItemsFndMsg();
  // 16 import beside, 17 replace the existing item, 21 skip; 0 when the
  // question failed.
  int32_t AskIfCreateNewApp();
  bool CheckLogicalIDprops(const ol::mapi::Message& poApp);
  std::string LogicalIDString();
  // --- End of logical-ID matching and duplicate questions.

  clsFolderMonitor& FldMon();
  bool RemindersSynced() const;
  void Log(const std::string& line) const;
  void SyncLog(const std::string& line) const;
  std::string Text(int16_t number, const std::string& v1 = "", const std::string& v2 = "",
                   const std::string& v3 = "") const;

  // --- compare: the partner's compare data against the item here.
  bool CompareApps();
  bool CheckAppProperties(const ol::mapi::Message& poThis, const ol::mapi::Message& poOther,
                          bool pbException);
  void ProcessPropDiff(const ol::mapi::Message& poThis, const ol::mapi::Message& poOther,
                       const std::string& psLabel, const Variant& pvThis, const Variant& pvOther,
                       int32_t peExceptionCode);
  void ImportAppToCompare();
  void ProcessAppNotFound(const std::string& psFolderPath);
  void UpdateAppOnOtherComps(const std::string& psPropName,
                             const std::vector<std::shared_ptr<clsComputer>>* pcolComps);
  bool CheckAppRecPattern();
  bool CheckAppExceptions();
  // The partners the folder is synced with, the sender left out.
  std::vector<std::shared_ptr<clsComputer>> OtherSyncedComps();
  // The received copy goes for good when it was saved; a copy read from an
  // item file was never saved and is only let go.
  void DeleteReceivedCopy();
  void CmpLog(const std::string& line) const;
  void Report(const Error& e, const std::string& psProc, int16_t piStep) const;
  clsAppProcessor& AppProc() const;
  // --- end compare

  SrvGlobals& g_;
  std::shared_ptr<AppImportServices> services_;
  std::shared_ptr<clsFolderMonitor> fldmon_;
  clsComputer* comp_ = nullptr;

  std::string msFile, msMsgFile, msMsgType, msMsgData;
  ol::mapi::Folder moFld;
  // Both views of the store share one live object, so the MAPI view
  // serves where an object-model item is meant.
  ol::mapi::Message moItemFound;
  ol::mapi::Message moItem;
  ol::mapi::SafeAppointmentItem moSafeItem;
  std::shared_ptr<clsUDFs> moUDFs;
  std::optional<ol::RecurrencePattern> moRecPattern;
  ol::WithEvents<ol::Reminders> moReminders;
  std::optional<os::TextFile> mDataFile;
  // The first day and the day after the last, as the sender named them.
  std::optional<std::pair<Date, Date>> mAllDayDates;
  // An item file's message whose days, if any, are still to be read.
  bool mbAllDayDatesAfterHeader = false;

  std::string msItemID, msKind, msFldPath, msFldID, msLogicalID;
  std::string msStart, msEnd, msLocation, msSubject, msAttendees;
  int32_t mlLabelColor = 0;
  std::string msContactLink, msLinks, msBodyLMT;
  int32_t mlMeetingStatus = 0;
  std::string msOrgLogicalID;
  Date mdLMT;
  int16_t miVersion = 0;
  bool mbIsTask = false, mbIsUpdate = false, mbIsShared = false, mbSyncImport = false;
  bool mbFromMsgFile = false, mbBusy = false, mbNoLogicalIDMatch = false, mbImporting = false;
  bool mbErrInHeader = false, mbFldReadOnly = false, mbUDFsChanged = false;
  // moItem was made by this import and replaces no item of the user's.
  bool mbMadeNew = false;
  bool mbMarkedUnfinished = false;
  // --- compare
  std::string msExplDiff;
  // moItem is the received copy, saved in the default folder of its kind.
  bool mbCopySaved = false;
  // --- end compare
};

}  // namespace tov
