// The mail processor: one object for the engine's run, made by the start-up
// when mail is monitored and released at shutdown. It hands new and changed
// mail and post items to a wrapper for sending, writes their mirrors,
// applies the field lines of a changed item, finds an item by its logical
// identity (internet message ID, else subject and submit time), and keeps
// the read state in step: the folder wrapper's unread count, a partner's
// "all read" for a folder, and the mirrors after this computer sent one;
// and it imports received mail and post items, whole from their item file
// or as the changed fields on the item they name. It compares a folder's
// mail with a partner's by presence: the partner's list, its requests for
// one mail, and the mail only this computer has.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"

namespace tov {

class SrvGlobals;
class clsComputer;
class MirrorWriter;

class clsMailProcessor {
 public:
  explicit clsMailProcessor(SrvGlobals& g) : g_(g) {}
  // Logs the end of the processor while detail logging is on.
  virtual ~clsMailProcessor();
  clsMailProcessor(const clsMailProcessor&) = delete;
  clsMailProcessor& operator=(const clsMailProcessor&) = delete;

  // A received MAINEW, MAIUPD, MAIREQ, MAIDCP, CPNWMA, SYNMAI or SYNWMA.
  // Ends normally when the message is done with; otherwise raises the
  // number the dispatcher acts on (890 and 891 keep the message, 900, 910
  // and 920 delete it, 875 ends the reading).
  virtual void pmsgImportMsgFile(const std::string& psMsgType, const std::string& psMsgData,
                                 const std::string& psFile, clsComputer& poComp);
  // The received item file made into a saved item of the folder, read or
  // unread as asked, with its IDs and mirrors. A mail is made in the Inbox
  // and moved into place. 906 when the file cannot be imported, else the
  // error met; either way no item of the attempt is left.
  virtual ol::mapi::Message ImportFromMsgfile(const ol::mapi::Folder& poFld, bool pbIsMail,
                                              const std::string& psMsgFile, const std::string& psID,
                                              const std::string& psFldID, bool pbMarkUnread,
                                              const std::string& psMsgClass);
  // A partner's MAIASK "<ID>#%<path>": the whole mail as MAIREQ to that
  // partner only, from a folder synced with it. 887 and 888 reach the
  // dispatcher; anything else is reported here.
  virtual void pmsgAskMail(const std::string& psMsgData, clsComputer& poComp);
  // A partner's CMPMAI: each listed mail recorded in the compare ID file,
  // and one missing here asked for, deleted on the others or skipped. 888
  // reaches the dispatcher; anything else is reported here.
  virtual void pmsgCompareMsgs(const std::string& psMsgData, const std::string& psFile,
                               clsComputer& poComp);
  // A mail here that the partner did not list: sent as CPNWMA, deleted here
  // and on the others, or skipped; pbCancel when the person stopped. An
  // item without an ID is sent at once. Errors reach the caller.
  virtual void CompareMailFound(const ol::Object& poItem, const std::string& psID,
                                clsComputer& poComp, bool& pbCancel);

  // --- Data messages of a mail or post item through a new wrapper
  // (peAction as clsMail's codes); pcolComps null: every partner the folder
  // is synced with, in list order. Never raises.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateMailDataFiles(const ol::Object& poItem, const ol::mapi::Folder& poFld,
                                   bool pbCreateDuplicate, int32_t peAction,
                                   const PartnerComps* pcolComps);

  // --- Logical-ID search: by internet message ID when there is one, else
  // by subject and a submit time within one second (0: the subject alone);
  // "duplicateID" items never, items without any kxSCid as unsynced ones.
  // With pbRestrict every match in `items` (possibly none), else the first
  // in `item` and pbDuplicates set when a second matches. psSubject's
  // " CrLf " become line breaks when there is no message ID. A failure
  // goes to the error handler and finds nothing.
  struct FoundMails {
    ol::mapi::Message item;
    std::optional<std::vector<ol::mapi::Message>> items;
  };
  virtual FoundMails FindMailOnLogicalID(const ol::mapi::Folder& poFld,
                                         const std::string& psInternetMsgID, Date pdSubmitTime,
                                         std::string& psSubject, bool& pbDuplicates,
                                         bool pbNoKxSCid, bool pbRestrict);
  // The sender of a mail or post item; "" for anything else or a failure.
  virtual std::string GetSenderName(const ol::Object& poItem);
  // The identity as a question to the person shows it.
  virtual std::string GetMailLogicalIDString(const std::string& psReceived,
                                             const std::string& psSender,
                                             const std::string& psSubject);

  // --- Mirrors: the values as sent or received, the baseline of the next
  // change test; through poWriter (unsaved) when given, else each stored at
  // once. A failure is logged and raised again.
  virtual void SetPropsInNamedProps(const ol::Object& poItem, MirrorWriter* poWriter = nullptr);

  // --- Read state.
  // With "SyncMailUnreadFlag" on: the folder wrapper's unread count becomes
  // the folder's. Raises what it meets.
  virtual void SetUnreadItemsCnt(const ol::mapi::Folder& poFld);
  // A partner marked the folder read: its unread items here are marked read,
  // their kxUnread False, without sending anything back. Only a folder
  // synced with that partner. Never raises.
  virtual void pmsgSetAllItemsRead(const std::string& psMsgData, clsComputer& poComp);
  // Sets "kxUnread" to false on every item of the folder that has it true;
  // failures go to the central error handler.
  virtual void ResetAllUnreadItemProps(const ol::mapi::Folder& poFld);

  // --- The compare data of a folder: its mail and post items whose submit
  // time lies in the period (fixed-form dates, both ends included), and
  // those without a submit time; nothing for a folder without items or
  // after a failure, which goes to the error handler.
  virtual std::optional<std::vector<ol::Item>> GetAllMailsInRange(const ol::mapi::Folder& poFld,
                                                                  const std::string& psStart,
                                                                  const std::string& psUntil);
  // Whether GetAllMailsInRange lists folders of that default item type: a
  // mail folder, and a task folder, whose list then holds no items.
  virtual bool ListsForCompare(int32_t peFldType) const { return peFldType == 0 || peFldType == 3; }

  // --- The field lines of a changed item, for the mail import: every line
  // of the data file after its header onto the item, unsaved. A line that
  // cannot be applied is logged and raised; the lines after it are not
  // applied.
  void ImportMailDataFromTxt(const ol::mapi::Message& poItem, const std::string& psFile);
  void UpdateProperty(const ol::mapi::Message& poItem, const std::string& psKey,
                      std::string psValue);

 protected:
  void Log(const std::string& line) const;
  // To the main log and, while a compare run has one, the compare log.
  void CmpLog(const std::string& line) const;
  SrvGlobals& g_;

 private:
  // ImportFromMsgfile; pbMarkOpen: the item keeps kxImportOpen, so a stop
  // before the import's end leaves a copy the next reading removes.
  ol::mapi::Message ImportItemFile(const ol::mapi::Folder& poFld, bool pbIsMail,
                                   const std::string& psMsgFile, const std::string& psID,
                                   const std::string& psFldID, bool pbMarkUnread,
                                   const std::string& psMsgClass, bool pbMarkOpen);
  // The item with the ID in the folder; pbDuplicates when two finished
  // ones carry it. Copies an unfinished import left beside a single
  // finished one are removed.
  ol::mapi::Message MailWithID(const std::string& psID, const ol::mapi::Folder& poFld,
                               bool& pbDuplicates);
  // Removes an item an attempt made; never raises.
  void Discard(const ol::mapi::Message& poItem);

 private:
  // The kxSCid tag is per store, so it is kept for one folder, told by its
  // store and its name.
  struct Tags {
    bool has_folder = false;
    std::string store_id, name;
    uint32_t id = 0;
  };
  Tags tags_;
  // The store's error behind the last save of a received item it refused;
  // 0 when none.
  int32_t refused_error_ = 0;
};

}  // namespace tov
