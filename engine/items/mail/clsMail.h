// One mail or post item for the length of one sending: binds the item to
// its folder, gives it its item ID when it has none, tells what changed
// since it was last sent, and writes its message for each target computer:
// the whole item as an item file beside its header, or, for a change that
// left the body alone, the changed fields as lines. The mirrors stay
// unsaved in the wrapper's mirror writer until the files are written; when
// a computer's file failed they go back, so the next inspection finds the
// same change again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/MirrorWriter.h"
#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;

// The subject as a mail header carries it: without line breaks, trimmed,
// and cut to 200 UTF-16 units, never inside a pair (pbCut: it was cut).
std::string MailHeaderSubject(const std::string& psSubject, bool* pbCut = nullptr);
// The item file beside a message file: its ending ".txt" made ".msg".
std::string MailItemFilePath(const std::string& psTxtPath);

class clsMail {
 public:
  explicit clsMail(SrvGlobals& g) : g_(g) {}
  ~clsMail();
  clsMail(const clsMail&) = delete;
  clsMail& operator=(const clsMail&) = delete;

  // Action codes and the message type each gives.
  enum : int32_t {
    kNew = 0,        // MAINEW
    kUpdate = 1,     // MAIUPD
    kDuplicate = 2,  // MAIDCP
    kCmpNew = 3,     // CPNWMA
    kSyncData = 4,   // SYNMAI
    kRequest = 5,    // MAIREQ
    kSyncMerge = 6,  // SYNWMA
  };
  static std::string MsgType(int32_t peAction);

  // Binds the wrapper to a mail or post item (either view) and its folder
  // (nothing: the item's own). The first call. Errors are logged and
  // raised again.
  void SetMailItem(const ol::Object& poItem, const ol::mapi::Folder& poFld);
  // A new item ID from "LastEmailID", saved on the item; "" when it could
  // not be saved (the item then has none).
  std::string CreateID();
  void CreateDuplicate(bool pbValue) { mbCreateDuplicate = pbValue; }
  // One message per computer of the list, in list order. Sync data puts a
  // failure's description in psSyncError and raises 920; any other failure
  // is reported only.
  void CreateMsgData(const PartnerList& pcolComps, int32_t peAction,
                     std::string* psSyncError = nullptr);
  const ol::mapi::Message& item() const { return moItem; }
  const std::string& SC_ID() const { return msSCid; }
  void EventSource(int32_t peSource) { meEventSource = peSource; }
  // True when a synchronised field differs from its mirror; the mirrors of
  // the changed ones are rewritten through Mirrors() and their flags set.
  // A read state that differs updates kxUnread, yet counts only with
  // "SyncMailUnreadFlag" on. False after a failure, every mirror as it was.
  bool HasMailChanged();
  MirrorWriter& Mirrors();

  // What binding and the change test found; reachable for tests.
  bool IsNew() const { return mbIsNew; }
  bool IsMail() const { return mbIsMail; }
  const ol::mapi::Folder& Folder() const { return moFolder; }
  bool BodyChanged() const { return mbBodyChanged; }

 private:
  // The changed fields as lines, each after a line break.
  std::string CreateLines();
  void Log(const std::string& line) const;
  std::string ItemTypeText() const;

  SrvGlobals& g_;
  ol::mapi::Message moItem;
  ol::mapi::Folder moFolder;
  // Shared: the marks saved after the message files take them along.
  std::shared_ptr<MirrorWriter> mMirrors;
  std::string msSCid;
  std::string msSubject;
  std::string msCategoriesOld;
  int32_t meEventSource = 0;
  bool mbIsNew = false;
  bool mbIsMail = true;
  bool mbCreateDuplicate = false;
  bool mbInvalidFldShown = false;
  bool mbSubjectChanged = false, mbUnreadChanged = false, mbCatsChanged = false,
       mbBodyChanged = false, mbIconChanged = false;
  ItemGeneral::FlagChanges mFlags;
  ItemGeneral::ReminderChanges mReminders;
};

}  // namespace tov
