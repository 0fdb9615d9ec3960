// The steps every kind's sending wrapper takes alike: binding the item to its
// folder, its item ID, the partners it goes to, the folder ID check, the stamp
// after the message files are written (or the mark for the next inspection
// when a partner missed them), and the report of a failure. The kind's own
// names travel as data; its header and lines stay with the kind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/folders/clsFolderMonitor.h"
#include "platform/ol/Mapi.h"

namespace tov {

class Error;
class MirrorWriter;
struct PartnerSendResult;
class SrvGlobals;

struct SendingKind {
  const char* cls;        // "clsNote": the prefix of log lines and reports
  const char* binder;     // "SetNoteItem"
  const char* storeType;  // "RDONoteItem": a store view kept as handed in
  const char* counter;    // the item-ID counter
  int16_t itemTypeText;   // the kind's name in failure reports; 0: none
  const char* noun;       // "note", in the failure to save an item ID
  const char* syncType;   // message type of sync data, "SYNNTE"
  const char* syncNoun;   // "note", in the sync log's failure line
};

class ItemSending {
 public:
  ItemSending(SrvGlobals& g, const SendingKind& kind) : g_(g), kind_(kind) {}
  ItemSending(const ItemSending&) = delete;
  ItemSending& operator=(const ItemSending&) = delete;

  clsFolderMonitor& Fldmon() const;
  void Log(const std::string& line) const;

  // An object-model item, or one about to get its ID, is read afresh from the
  // store. Errors are logged and raised in the binder's name.
  void Bind(const ol::Object& poItem, const ol::mapi::Folder& poFld);
  // A new item ID from the kind's counter, saved on the item; "" on failure.
  std::string CreateID();
  // The item's ID, made when it has none; raises when it cannot be saved.
  void EnsureID();
  // psSend gets the MsgsForComps computers, or every computer the folder is
  // synced with; nothing from a folder that is not synced or is read-only
  // here. Failures are reported, never raised.
  void SendFromFolder(const std::shared_ptr<PartnerList>& pcolNamed,
                      const std::function<void(const PartnerList&)>& psSend);
  // psFldID takes the folder's ID; false (logged, the person told once) when
  // the folder has none usable.
  bool FolderIDUsable(std::string& psFldID);
  // Without the categories of the program's own.
  void StripTovimerCats();
  // The folder path and type of the header: the sync-data job's for sync data.
  std::string FolderPath(const std::string& psType) const;
  // Marked as sent with the folder's ID; the mirrors a change test assigned
  // are saved with it.
  void Stamp(const std::string& psFldID, MirrorWriter* poMirrors);
  // A partner missed it: unstamped and marked, the next inspection sends it
  // again, to all.
  void KeepForNextInspection(const std::string& psFldID);
  // Once the sending's messages are in place (see
  // clsProtocolProc::AfterFilesInPlace): a new item's ID joins the folder's
  // list (pbAddID), then the stamp with the mirrors, or, when a partner
  // missed it, the mirrors put back and the mark for the next inspection.
  void MarkAfterFiles(const PartnerSendResult& psSent, const std::string& psFldID, bool pbAddID,
                      std::shared_ptr<MirrorWriter> poMirrors = nullptr);
  void Cleanup() const;
  // A failed sending reported; sync data is described in psSyncError and the
  // sync log and raised as 920. Without an error handler the failure is
  // raised as it is (call from the handler).
  void ReportFailure(const Error& e, const std::string& psType, std::string* psSyncError);

  ol::mapi::Message item;
  ol::mapi::Folder folder;
  std::string id;
  bool isNew = false;
  bool isSynced = false;

 private:
  std::string Proc(const char* member) const { return std::string(kind_.cls) + "." + member; }
  void ReportError(const char* member);

  SrvGlobals& g_;
  const SendingKind& kind_;
  bool mbFldIDNoticeShown = false;
};

// What every sending wrapper shows its callers; each kind writes its own
// message in CreateMsgData.
class SendingWrapper {
 public:
  SendingWrapper(SrvGlobals& g, const SendingKind& kind) : s_(g, kind) {}
  virtual ~SendingWrapper() = default;
  SendingWrapper(const SendingWrapper&) = delete;
  SendingWrapper& operator=(const SendingWrapper&) = delete;

  const ol::mapi::Message& item() const { return s_.item; }
  void Folder(const ol::mapi::Folder& poFld) { s_.folder = poFld; }
  const ol::mapi::Folder& Folder() const { return s_.folder; }
  const std::string& SC_ID() const { return s_.id; }
  bool IsNew() const { return s_.isNew; }
  bool IsSynced() const { return s_.isSynced; }
  void MsgsForComps(std::shared_ptr<PartnerList> pcolComps) {
    mcolMsgsForComps = std::move(pcolComps);
  }
  // A new item ID from the kind's counter, saved on the item; "" on failure.
  std::string CreateID() { return s_.CreateID(); }
  // One data file per target computer. psSyncError (sync data) takes the
  // description of a failure, which is then raised as 920.
  virtual void CreateMsgData(const PartnerList& pcolComps, int32_t peAction,
                             std::string* psSyncError = nullptr) = 0;
  // To the MsgsForComps computers, or every computer the folder is synced
  // with; nothing from a folder that is not synced or is read-only here.
  void CreateDataFiles(int32_t peAction) {
    s_.SendFromFolder(mcolMsgsForComps,
                      [&](const PartnerList& targets) { CreateMsgData(targets, peAction); });
  }

 protected:
  ItemSending s_;
  std::shared_ptr<PartnerList> mcolMsgsForComps;
};

}  // namespace tov
