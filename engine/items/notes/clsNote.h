// One note for the length of one sending: binds the note to its folder,
// gives it its item ID when it has none, and writes its data file for each
// target computer. A note always travels whole, as four lines (colour,
// categories, subject, body) after its header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/general/ItemSending.h"
#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;

class clsNote {
 public:
  explicit clsNote(SrvGlobals& g);
  ~clsNote();
  clsNote(const clsNote&) = delete;
  clsNote& operator=(const clsNote&) = delete;

  // Action codes and the message type each gives.
  enum : int32_t {
    kNew = 0,       // NTENEW
    kUpdate = 1,    // NTEUPD
    kCompare = 2,   // CMPNTN without item ID, else CMPNTE
    kCmpNew = 3,    // CPNWNT
    kSyncData = 4,  // SYNNTE
    kSyncMerge = 6  // SYNWNT
  };

  const ol::mapi::Message& GetNoteItem() const { return s_.item; }
  const ol::mapi::Message& item() const { return s_.item; }
  // Wraps a note (either view) in its folder; nothing for the folder takes
  // the note's own. Errors are logged and raised.
  void SetNoteItem(const ol::Object& poNote, const ol::mapi::Folder& poFld);
  void Folder(const ol::mapi::Folder& poFld) { s_.folder = poFld; }
  const ol::mapi::Folder& Folder() const { return s_.folder; }
  const std::string& SC_ID() const { return s_.id; }
  bool IsNew() const { return s_.isNew; }
  bool IsSynced() const { return s_.isSynced; }
  void MsgsForComps(std::shared_ptr<PartnerList> pcolComps) {
    mcolMsgsForComps = std::move(pcolComps);
  }
  // A new item ID from the appointment counter, saved on the note; "" on
  // failure.
  std::string CreateID();
  // One data file per target computer. psSyncError (sync data) takes the
  // description of a failure, which is then raised as 920; a compare-data
  // failure is raised as it is; any other is reported only.
  void CreateMsgData(const PartnerList& pcolComps, int32_t peAction,
                     std::string* psSyncError = nullptr);
  // To the MsgsForComps computers, or every computer the folder is synced
  // with; nothing from a folder that is not synced or is read-only here.
  void CreateDataFiles(int32_t peAction);

  static std::string MsgType(int32_t peAction, bool pbIsNew);

 private:
  SrvGlobals& g_;
  ItemSending s_;
  std::shared_ptr<PartnerList> mcolMsgsForComps;
};

}  // namespace tov
