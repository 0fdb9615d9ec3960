// The note processor: one object for the engine's run, made by the start-up
// when notes are monitored and released at shutdown. It applies received
// notes (new, changed, sync data, sync merge and the compare's), hands new
// and changed notes to a wrapper for sending, finds a note by its colour and
// text, and settles a partner's note compare data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Variant.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/Object.h"

namespace tov {

class SrvGlobals;
class clsComputer;

namespace os {
class TextFile;
}

class clsNoteProcessor {
 public:
  explicit clsNoteProcessor(SrvGlobals& g) : g_(g) {}
  // Logs the end of the processor while detail logging is on.
  virtual ~clsNoteProcessor();
  clsNoteProcessor(const clsNoteProcessor&) = delete;
  clsNoteProcessor& operator=(const clsNoteProcessor&) = delete;

  // A received note message (NTENEW, NTEUPD, SYNNTE, SYNWNT, CPNWNT); the
  // header's own type decides. Ends normally when the message is done
  // with, else raises the number that tells the reader what becomes of
  // its files (890 and 891 keep them).
  virtual void pmsgImportNote(const std::string& psMsg, const std::string& psFile,
                              clsComputer& poComp);
  // One note of a partner's compare data (CMPNTE, CMPNTN), in a running
  // compare run: missing here, or compared with the note here.
  virtual void pmsgCompareNote(const std::string& psFile, clsComputer& poComp);
  // A note of the compared folder that the partner did not report: sent,
  // deleted here, skipped, or the compare stops (pbCancel). Catches nothing.
  virtual void CompareNoteFound(ol::mapi::Message& poNote, const std::string& psID,
                                clsComputer& poComp, bool& pbCancel);

  // --- Data messages of a note (peAction: 0 NTENEW, 1 NTEUPD, 3 CPNWNT,
  // 6 SYNWNT) through a new wrapper; pcolComps null: every partner the
  // folder is synced with. Never raises.
  using PartnerComps = std::vector<std::shared_ptr<clsComputer>>;
  virtual void CreateNoteDataFiles(const ol::Object& poItem, const ol::mapi::Folder& poFld,
                                   int32_t peAction, const PartnerComps* pcolComps);

  // --- Logical-ID search: notes of the colour (by a table restriction)
  // whose body equals the text once every CR LF is gone and both are
  // trimmed. With pbAllMatches every match in `items` (possibly none),
  // else the first in `item`. An empty folder, a colour tag that cannot
  // be resolved or a failure give neither.
  struct FoundNotes {
    ol::mapi::Message item;
    std::optional<std::vector<ol::mapi::Message>> items;
  };
  virtual FoundNotes FindNoteOnLogicalID(const ol::mapi::Folder& poFld, const std::string& psBody,
                                         int32_t plColor, bool pbNoKxSCid, bool pbAllMatches);
  // The item is a note and its body equals the text by the rule above.
  bool IsSameNoteBody(const ol::Object& poItem, const std::string& psBody);

  // --- Steps of the import and the compare; reachable for tests.
  // Applies every body line of the open file, from its read position, to
  // the note; pbChanged set when a line changed it. Raises 900.
  void ImportNoteData(const ol::ItemBase& poNote, os::TextFile& poFile, bool& pbChanged,
                      bool pbNew);
  void ProcessLine(const ol::ItemBase& poNote, const std::string& psLine, bool& pbChanged,
                   bool pbNew);
  // Saves an imported note, once more after a failure, then as a copy
  // (the reference then names the copy); stamps what was saved. A note
  // that cannot be saved raises 890 (891 for a store that takes nothing).
  void SaveNote(ol::mapi::Message& poNote);
  // A saved copy with the same content and IDs, or nothing.
  ol::mapi::Message CloneNote(const ol::mapi::Message& poNote);
  std::string GetNoteColorName(int32_t plColor);

 private:
  // The import itself; poCmpFld, when given, is the compared folder every
  // import of the compare lands in.
  void ImportNote(const std::string& psMsg, const std::string& psFile, clsComputer& poComp,
                  const ol::mapi::Folder* poCmpFld);
  void CheckNoteProperties(const ol::mapi::Message& poNote, const ol::ItemBase& poTmpNote,
                           clsComputer& poComp, const std::string& psFile,
                           const ol::mapi::Folder& poFld, Date pOtherLMT);
  void ProcessPropDiff(const ol::mapi::Message& poNote, const std::string& psLabel,
                       const Variant& pvThis, const Variant& pvOther, clsComputer& poComp,
                       const std::string& psFile, const ol::mapi::Folder& poFld, Date pOtherLMT);
  // A note made through the application and never saved, for the
  // received lines of a file.
  ol::Item TemporaryNote(const std::string& psFile);
  void Log(const std::string& line) const;
  void CmpLog(const std::string& line) const;
  void Report(const Error& e, const std::string& psProc) const;

  // Named-property tags are per store, so they are kept for one folder,
  // told by its store and its name.
  struct Tags {
    bool has_folder = false;
    std::string store_id, name;
    uint32_t color = 0, id = 0;
  };

  SrvGlobals& g_;
  Tags tags_;
  // The store's error when SaveNote gave a note up, for telling it.
  int32_t save_error_ = 0;
};

}  // namespace tov
