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

class clsNote : public SendingWrapper {
 public:
  explicit clsNote(SrvGlobals& g);
  ~clsNote() override;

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
  // Wraps a note (either view) in its folder; nothing for the folder takes
  // the note's own. Errors are logged and raised.
  void SetNoteItem(const ol::Object& poNote, const ol::mapi::Folder& poFld);
  // One data file per target computer. psSyncError (sync data) takes the
  // description of a failure, which is then raised as 920; a compare-data
  // failure is raised as it is; any other is reported only.
  void CreateMsgData(const PartnerList& pcolComps, int32_t peAction,
                     std::string* psSyncError = nullptr) override;

  static std::string MsgType(int32_t peAction, bool pbIsNew);

 private:
  SrvGlobals& g_;
};

}  // namespace tov
