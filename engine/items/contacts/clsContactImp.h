// The importer of one received contact message: made by the contact
// processor for the message, given the data file (which opens it and reads
// the header) and the sender, run once and released; its release closes the
// data file before the dispatcher keeps or deletes it. The outcome reaches
// the dispatcher as a normal return (the files go) or as a raised error
// whose number says what becomes of the files. A contact this import makes
// carries the item ID, the folder ID and kxImportOpen from its first save
// to its last, so that a stop in between leaves it recognisable; nothing
// half-applied stays after a failure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Date.h"
#include "platform/core/Variant.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"
#include "platform/os/TextFile.h"

namespace tov {

class SrvGlobals;
class clsComputer;
class clsFolderMonitor;
class clsUDFs;
struct ContactImpTestAccess;

class clsContactImp {
 public:
  explicit clsContactImp(SrvGlobals& g);
  ~clsContactImp();
  clsContactImp(const clsContactImp&) = delete;
  clsContactImp& operator=(const clsContactImp&) = delete;

  // Applies the message; its failures leave as the import error handler's.
  void ImportContact();
  // The compare of a partner's contact (CMPCNT) with the one here: a
  // read-only folder takes it, one missing or in another folder is settled
  // by a standing answer, a run answer or the user, and each field that
  // differs is settled on its own. Raises only 888 and what keeps the
  // message (891); every other failure is reported once per run.
  void CompareContact();
  void Comp(clsComputer& poComp) { comp_ = &poComp; }
  // Opens the data file and reads its header line; raises what it meets.
  void File(const std::string& psFile);
  // A partner stopped sharing a single contact.
  void StopContactSharing(std::string& psMsgData);

 private:
  friend struct ContactImpTestAccess;

  bool ParseHeader();
  void GetContactFolder();
  void FindCntInFolder();
  bool SeeIfAskMsg();
  bool CheckLogicalIDprops();
  void CheckIDOnNewContact();
  void ShowMultipleItemsFndMsg();
  // 16 import beside, 17 replace the found contact, 21 skip; 0 when the
  // question failed.
  int32_t AskIfCreateNewCnt();
  void SetCntIdImpInApp(const std::string& psAppID);
  void ImportDataLines(const ol::mapi::SafeContactItem& poItem);
  void UpdateProperty(const ol::mapi::SafeContactItem& poItem, const std::string& psKey,
                      std::string& psValue, bool pbFromDataFile);
  // Saves the contact when a line changed it; false when nothing was saved.
  bool UpdateContact(const ol::mapi::Message& poItem);

  // The contact from the item file, replacing the one found by its ID.
  // False: the user kept the notes here, nothing is imported.
  bool ImportFromMsgFile(bool& pbTookReceivedBody);
  // A new contact for the data lines, marked unfinished.
  void CreateNewContact();
  void MarkUnfinished(const ol::mapi::Message& poItem, bool pbOn);
  // Deletes the marked copies beside a single unmarked one (or all but one
  // when every copy is marked) and returns the copy that stays; Nothing
  // when it deleted none.
  ol::mapi::Message RemoveUnfinishedCopies();
  // Saves what the import made or changed; a refusal is told (291) and
  // the message kept.
  void SaveOrKeep(const ol::mapi::Message& poItem);
  [[noreturn]] void KeepAfterSaveFailure(int32_t plErr, const std::string& psErr);
  // Undoes what the failed attempt left and hands the error on.
  // Returns only where the handler lets a sync import go on.
  void ErrorPath(int32_t plErr, const std::string& psErr, int16_t piStep);
  void RemoveMadeContact();

  // The compare's steps: every field of the table against the received
  // values, one difference settled, and the two cases of a contact not in
  // the compared folder. Each reports its own failures.
  void CompareCntProperties();
  void ProcessPropDiff(std::string& psName, std::string& psDisplay, Variant& pvOther,
                       Variant& pvThis);
  void ProcessCntFoundInOtherFld(const std::string& psFldPath);
  void ProcessCntNotFound(const std::string& psFldPath);
  void DropTemporary();
  void CmpLog(const std::string& line) const;
  // The user stops comparing: the run ends and its files go.
  void StopComparing();

  clsFolderMonitor& FldMon();
  void Log(const std::string& line) const;
  std::string Text(int16_t number, const std::string& v1 = "", const std::string& v2 = "",
                   const std::string& v3 = "") const;
  void Report(const std::string& psProc) const;
  std::string FolderName() const;

  SrvGlobals& g_;
  clsComputer* comp_ = nullptr;
  std::shared_ptr<clsFolderMonitor> fldmon_;
  std::optional<os::TextFile> data_file_;

  ol::mapi::Folder TargetFolder;
  ol::mapi::Message ContactItem;
  ol::mapi::SafeContactItem SafeItem;
  ol::mapi::Message MsgItem;
  std::shared_ptr<clsUDFs> UDFs;
  std::string ContactID, Header, FldPathAndType, MsgType, SharedInfo, LmtText, FolderID;
  std::string HdrFirstName, HdrLastName, HdrCompany, HdrEmail1, ItemTypeText, DisplayName;
  std::string SenderVersion, DataFile, MsgFile, BirthdayID, AnniversaryID, HdrLinks, BodyLmt;
  bool IsNew = false, IsShared = false, CompareMode = false, FldReadOnly = false;
  bool ErrInHeader = false, ContactChanged = false, IsSyncImport = false;
  bool CreateDuplicate = false, UDFsImported = false, HasMsgFile = false;
  Date Lmt, CreationTime, CompareDate;
  Date CmpBirthday, CmpAnniversary;

  // The contact this import made (its new copy), and whether it has taken
  // the old one's place (a failure then leaves it, still marked); the found
  // contact a "17" answer replaces.
  ol::mapi::Message made_;
  bool replaced_old_ = false;
  ol::mapi::Message replace_on_logical_id_;
  // The contact found by its ID is a copy an earlier run of this import
  // left unfinished.
  bool resumed_ = false;
  std::optional<Date> kept_reminder_;

  // The compare: the partner's values in a contact that is never saved,
  // the compared folder's display path, the answer kept for this contact's
  // other fields (9 none), the user's stop, and whether a "Body" line came.
  ol::mapi::SafeContactItem OtherSafeItem;
  std::optional<ol::Item> temporary_;
  std::string CmpFldDisplayPath;
  int32_t CntDiffChoice = 9;
  bool StopCompare = false;
  bool BodyReceived = false;
  // The folder a "create it here" of the compare imports into, whatever
  // the header's path says.
  ol::mapi::Folder target_override_;
};

}  // namespace tov
