// One journal entry for the length of one sending: binds the entry to its
// folder, gives it its item ID when it has none, tells which synchronised
// fields changed against their mirrors, keeps private entries here, and
// writes its data file for each target computer: the whole entry as an
// item file beside the header, or the changed fields as lines.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/general/ItemSending.h"
#include "engine/items/general/MirrorWriter.h"
#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;

// The item file beside a message file: the ending ".txt" becomes ".msg".
std::string JournalItemFilePath(const std::string& psTxtPath);

class clsJournal : public SendingWrapper {
 public:
  explicit clsJournal(SrvGlobals& g);
  ~clsJournal() override;

  // Action codes and the message type each gives.
  enum : int32_t {
    kNew = 0,       // JOUNEW
    kUpdate = 1,    // JOUUPD
    kSyncData = 4,  // SYNJOU
    kSyncMerge = 6  // SYNWJO
  };

  const ol::mapi::Message& GetJournalItem() const { return s_.item; }
  // Wraps an entry (either view) in its folder; nothing for the folder
  // takes the entry's own. Errors are logged and raised.
  void SetJournalItem(const ol::Object& poJournal, const ol::mapi::Folder& poFld);
  // One data file per target computer. psSyncError (sync data) takes the
  // description of a failure, which is then raised as 920; any other
  // failure is reported only. A failure writes nothing more and leaves
  // the entry unstamped, its mirrors as they were.
  void CreateMsgData(const PartnerList& pcolComps, int32_t peAction,
                     std::string* psSyncError = nullptr) override;
  // Compares each synchronised field with its mirror; a field that differs
  // sets its flag and its mirror takes the new value (unsaved until the
  // entry is stamped).
  bool HasJournalChanged();

  static std::string MsgType(int32_t peAction);

  struct Changes {
    bool subject = false, categories = false, links = false, body = false, mileage = false,
         billing = false, companies = false, sensitivity = false, importance = false, start = false,
         end = false, type = false, contactNames = false;
  };
  const Changes& Changed() const { return mChanged; }

 private:
  std::string Header(bool pbWhole, const std::string& psStartGMT, const std::string& psEndGMT,
                     const std::string& psType);
  std::string Lines(const std::string& psStartGMT, const std::string& psEndGMT);
  void Log(const std::string& line) const { s_.Log(line); }
  MirrorWriter& Mirrors();

  SrvGlobals& g_;
  // Shared: the marks saved after the message files take them along.
  std::shared_ptr<MirrorWriter> mMirrors;
  std::string msPrevCats;
  Changes mChanged;
};

}  // namespace tov
