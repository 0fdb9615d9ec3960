// The journal processor: the start-up makes the one instance when journal
// entries are monitored and the shutdown releases it. It hands new and
// changed entries to a wrapper for sending, applies received entries (by
// their item ID, else by their logical identity: UTC start, UTC end and
// subject), and holds the entry's mirrors, its start and end in UTC and the
// search by that identity.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/Object.h"

namespace tov {

class SrvGlobals;
class clsComputer;

class clsJournalProcessor {
 public:
  explicit clsJournalProcessor(SrvGlobals& g) : g_(g) {}
  virtual ~clsJournalProcessor() = default;
  clsJournalProcessor(const clsJournalProcessor&) = delete;
  clsJournalProcessor& operator=(const clsJournalProcessor&) = delete;

  // A received journal message (JOUNEW, JOUUPD, SYNWJO, SYNJOU) with the
  // data of its first line after the type. Ends normally when the message
  // is done with, else raises the number that tells the reader what
  // becomes of its files (890 and 891 keep them).
  virtual void pmsgImportJournal(const std::string& psMsgType, const std::string& psMsgData,
                                 const std::string& psFile, clsComputer& poComp);

  // --- Data messages of an entry (peAction: 0 JOUNEW, 1 JOUUPD, 6 SYNWJO)
  // through a new wrapper, one per target; pcolComps null: every partner
  // the folder is synced with. Never raises.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateJournalDataFiles(const ol::Object& poItem, const ol::mapi::Folder& poFld,
                                      int32_t peAction, const PartnerComps* pcolComps);

  // --- The received lines. Applies every body line of the file to the
  // entry, in file order; the file is closed on every way out.
  void ImportJournalDataFromTxt(const ol::mapi::Message& poJournal, const std::string& psFile);
  // One line onto the entry and its mirror ("@DEL@" empties every field
  // but Categories; Start and End arrive in UTC).
  void UpdateProperty(const ol::mapi::Message& poJournal, const std::string& psKey,
                      std::string psValue);

  // --- Mirrors: each synchronised field's value as last sent or received,
  // the baseline of the next change test. An empty or zero field leaves
  // its mirror as it was. Never raises: a failing write is logged and the
  // next one made.
  virtual void SetPropsInNamedProps(const ol::Object& poJournal);

  // The entry's start and end in UTC, as stored, as date texts. A failure
  // goes to the error handler; a text not yet read keeps its value.
  virtual void GetGMTstartEndTimes(const ol::Object& poJournal, std::string& psStartGMT,
                                   std::string& psEndGMT);

  // --- Logical-ID search: the subject exactly, both UTC times to the
  // second, one contents-table restriction. "duplicateID" entries are
  // never found, nor entries without kxSCid (a restriction on an absent
  // property never holds); pbNoKxSCid asks for those whose ID is "".
  // psSubject's " CrLf " are line breaks. pbDuplicates is only ever set.
  struct FoundEntries {
    // The first match, without pbRestrict.
    ol::mapi::Message item;
    // Every match, with pbRestrict.
    std::optional<std::vector<ol::mapi::Message>> items;
  };
  // A start text that is no date is raised as it is, after its log line;
  // any other failure as "FindJournalOnLogicalID".
  virtual FoundEntries FindJournalOnLogicalID(const ol::mapi::Folder& poFld,
                                              const std::string& psStart, const std::string& psEnd,
                                              std::string& psSubject, bool& pbDuplicates,
                                              bool pbNoKxSCid, bool pbRestrict);
  // The identity as a dialog shows it, the times in local time.
  virtual std::string GetJournalLogicalIDString(const std::string& psStart,
                                                const std::string& psEnd,
                                                const std::string& psSubject);

 protected:
  SrvGlobals& g_;

 private:
  void Log(const std::string& line) const;
  // Of the entries carrying the ID, the one to apply to: copies an
  // unfinished import left beside a single finished entry are removed
  // first; pbDuplicates when two finished entries remain.
  ol::mapi::Message EntryWithID(const std::string& psID, const ol::mapi::Folder& poFld,
                                bool& pbDuplicates);
  // The item file as a new entry of the folder, with its IDs from its
  // first save; the entry to replace is deleted once the new one is saved.
  ol::mapi::Message ImportItemFile(const std::string& psMsgFile, const ol::mapi::Folder& poFld,
                                   const std::string& psID, const std::string& psLinks,
                                   const std::string& psType, ol::mapi::Message& poReplaced);

  // Named-property tags are per store, so they are kept for one folder,
  // told by its store and its name.
  struct Tags {
    bool has_folder = false;
    std::string store_id, name;
    uint32_t start = 0, end = 0, id = 0;
  };
  Tags tags_;
  // The store's error behind the last entry the store refused or item file
  // that could not be made an entry; 0 when none.
  int32_t refused_error_ = 0;
};

}  // namespace tov
