// The journal processor, as engine control and the message dispatch know
// it: the start-up makes the one instance when its item kind is monitored and
// the shutdown releases it. It holds the journal entry's mirrors, its start
// and end in UTC, and the search by its logical identity (UTC start, UTC
// end and subject) that the writer, the importer and the change detection
// share.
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

  // Passes the import errors on.
  virtual void pmsgImportJournal(const std::string& psMsgType, const std::string& psMsgData,
                                 const std::string& psFile, clsComputer& poComp) = 0;

  // --- Data messages of new and changed items (peAction: 0 new, 1 update), one
  // per target; pcolComps null: every partner the folder is synced with.
  // Raises 999 until the data-file writer is built.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateJournalDataFiles(const ol::Object& /*poItem*/,
                                      const ol::mapi::Folder& /*poFld*/, int32_t /*peAction*/,
                                      const PartnerComps* /*pcolComps*/) {
    Raise(999, "clsJournalProcessor", "CreateJournalDataFiles is not available in this build");
  }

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

  // Named-property tags are per store, so they are kept for one folder,
  // told by its store and its name.
  struct Tags {
    bool has_folder = false;
    std::string store_id, name;
    uint32_t start = 0, end = 0, id = 0;
  };
  Tags tags_;
};

}  // namespace tov
