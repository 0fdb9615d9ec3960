// The note processor's life, its hand-over of notes to send, and the import
// of received notes: the header, the target folder, the note by its ID or
// (sync data) by its colour and text, its four lines, and the save with its
// fallback copy.
#include "engine/items/notes/clsNoteProcessor.h"

#include <optional>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/notes/clsNote.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

// Outlook's item type for a note (olNoteItem), used both for the application's CreateItem and for
// adding to a folder's items.
constexpr int32_t kNoteType = 5;
// "note", the kind as the person reads it.
constexpr int16_t kTextNote = 788;
// The kind of the sync-merge counter "NoteMergeMsg".
constexpr int32_t kNoteMergeKind = 5;

std::string NoteNum(int32_t n) { return std::to_string(n); }

// Turns an absent folder monitor into error 91, so callers can handle it in their catch blocks
// like any other failure. In SaveNote, for instance, it becomes an 890 with 91 kept in
// save_error_.
clsFolderMonitor& Fldmon(SrvGlobals& g) {
  if (!g.gofldmon) Raise(91, "clsNoteProcessor", "Object variable or With block variable not set");
  return *g.gofldmon;
}

}  // namespace

clsNoteProcessor::~clsNoteProcessor() {
  if (g_.mainLog && g_.IsDetailLogging())
    g_.mainLog->WriteToLog("clsNoteProcessor.Class_Terminate: processor terminated");
}

void clsNoteProcessor::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

// Loads the error's number and description into the shared handler before the call that handles
// them, since HandleError itself is given only the procedure name.
void clsNoteProcessor::Report(const Error& e, const std::string& psProc) const {
  if (!g_.errHandler) return;
  g_.errHandler->ErrorNumber(e.Number());
  g_.errHandler->ErrorDescription(e.Description());
  std::string none;
  g_.errHandler->HandleError(psProc, none, 0);
}

ol::Item clsNoteProcessor::TemporaryNote(const std::string& /*psFile*/) {
  return ItemGeneral::OutlookApp(g_).CreateItem(kNoteType);
}

// ---------------------------------------------------------------------------
// Sending

void clsNoteProcessor::CreateNoteDataFiles(const ol::Object& poItem, const ol::mapi::Folder& poFld,
                                           int32_t peAction, const PartnerComps* pcolComps) {
  try {
    // The wrapper lives for this one sending. It must be bound to note and folder before
    // CreateDataFiles, and it gets a partner list of its own only when the caller names partners.
    clsNote note(g_);
    note.SetNoteItem(poItem, poFld);
    if (pcolComps) note.MsgsForComps(std::make_shared<PartnerList>(*pcolComps));
    note.CreateDataFiles(peAction);
  } catch (const Error&) {
    // The failure ends here, so the compare, which calls this for its answers, goes on as if the
    // note had been sent.
    if (g_.errHandler) g_.errHandler->HandleError("clsNoteProcessor.CreateNoteDataFiles");
  }
}

// ---------------------------------------------------------------------------
// The lines

void clsNoteProcessor::ImportNoteData(const ol::ItemBase& poNote, os::TextFile& poFile,
                                      bool& pbChanged, bool pbNew) {
  try {
    // The read position must already be past the header. A message with no lines is logged and
    // returns normally with pbChanged untouched; ImportNote still saves such a note when it is
    // new.
    if (poFile.Eof()) {
      Log("clsNoteProcessor.ImportNoteData: MESSAGE CONTAINS NO DATA!!");
      return;
    }
    // One entry is held back until the next marker shows it is complete, because a value may run
    // over several file lines. A Body line ending in "milk" followed by a plain line "eggs"
    // becomes one entry, "milk", CR LF, "eggs".
    std::string entry = poFile.LineInput();
    while (!poFile.Eof()) {
      std::string line = poFile.LineInput();
      if (line.find("#$#") == std::string::npos) {
        entry += "\r\n" + line;
      } else {
        ProcessLine(poNote, entry, pbChanged, pbNew);
        entry = std::move(line);
      }
    }
    // No marker follows the last entry, so it is applied after the loop. This is also where a file
    // with a single line is handled.
    ProcessLine(poNote, entry, pbChanged, pbNew);
  } catch (const Error& e) {
    // A store that takes nothing is the import's to tell, once.
    if (clsProtocolProc::IsStoreWideFailure(e.Number())) throw;
    // A 900 comes from ProcessLine, which has reported it already; reporting only the other
    // numbers keeps one failure from being told twice. Whatever the cause, the caller then sees
    // 900.
    if (e.Number() != 900) Report(e, "clsNoteProcessor.ImportNoteData");
    Raise(900, "clsNoteProcessor.ImportNoteData", e.Description());
  }
}

void clsNoteProcessor::ProcessLine(const ol::ItemBase& poNote, const std::string& psLine,
                                   bool& pbChanged, bool pbNew) {
  try {
    // Only the first marker splits the entry, so later ones stay in the value. An entry without a
    // marker, possible when the first body line lacks one, is dropped.
    const size_t at = psLine.find("#$#");
    if (at == std::string::npos) return;
    std::string key = psLine.substr(0, at);
    // The single character before the marker belongs to the separator, not to the key, and is
    // taken off whatever it is.
    if (!key.empty()) key.pop_back();
    const std::string value = Trim(psLine.substr(at + 3));
    if (key == "Categories") {
      // Equal categories are normally no change. On a new note a non-empty value is written and
      // counted even when the note already shows the same text.
      if (value == poNote.Categories() && !(pbNew && !value.empty())) return;
      poNote.Categories(value);
      pbChanged = true;
    } else if (key == "Color") {
      // The comparison is on text: colour 3 against a received "3" returns without a change. Only
      // a differing value is converted to a number and written.
      if (value == NoteNum(poNote.Get("Color").ToInt32())) return;
      poNote.Set("Color", Variant(Variant(value).ToInt32()));
      pbChanged = true;
    } else if (key == "Subject") {
      // Subject and body are written without a comparison, so a message that carries either one
      // marks the note as changed, and an update is then saved even if its text is the same.
      poNote.Subject(value);
      pbChanged = true;
    } else if (key == "Body") {
      poNote.Body(value);
      pbChanged = true;
    } else if (key == "kxFieldTimes" && g_.gofldmon) {
      // Field times go to the monitor and leave pbChanged alone. A key that matches none of these
      // branches is ignored.
      g_.gofldmon->ReceivedFieldTimes(value);
    }
  } catch (const Error& e) {
    if (clsProtocolProc::IsStoreWideFailure(e.Number())) throw;
    Report(e, "clsNoteProcessor.ProcessLine");
    Raise(900, "clsNoteProcessor.ProcessLine", e.Description());
  }
}

// ---------------------------------------------------------------------------
// Saving

ol::mapi::Message clsNoteProcessor::CloneNote(const ol::mapi::Message& poNote) {
  // Declared outside the try so that the catch can remove a copy that was added to the folder
  // before a later step failed.
  ol::mapi::Message copy;
  try {
    clsFolderMonitor& fldmon = Fldmon(g_);
    const ol::mapi::Folder folder = poNote.Parent();
    copy = folder.Items().Add(Variant(kNoteType));
    ol::mapi::SafeMailItem safe;
    safe.Item(poNote);
    copy.Categories(poNote.Categories());
    copy.Set("Color", poNote.Get("Color"));
    copy.Body(safe.Body());
    copy.MessageClass(poNote.MessageClass());
    // The subject goes too: without it the copy would lose the note's title.
    copy.Subject(poNote.Subject());
    // The copy takes over the original's item ID before its first save, so a later message for
    // that ID finds the copy.
    fldmon.SetIDsInNamedProps(copy, fldmon.GetItemID(poNote), fldmon.GetFldID(folder));
    copy.Save();
    return copy;
  } catch (const Error& e) {
    // Told by the import that needed the copy, once per message.
    Log("clsNoteProc.CloneNote: the copy could not be saved: error# " + NoteNum(e.Number()) + " " +
        e.Description());
    if (!copy.IsNothing()) {
      // Removing the half-made copy is an attempt only; an error here must not replace the empty
      // result that tells SaveNote there is no copy.
      try {
        Fldmon(g_).DeleteItem(copy, true);
      } catch (const Error&) {
      }
    }
    return {};
  }
}

void clsNoteProcessor::SaveNote(ol::mapi::Message& poNote) {
  // Holds the second failure only. The first is logged and forgotten, so the second one's number
  // decides between giving up at once and trying a copy.
  std::optional<Error> last;
  try {
    poNote.Save();
  } catch (const Error& e1) {
    Log("clsNoteProc.SaveNote: error#(NS) " + NoteNum(e1.Number()) + " " + e1.Description() +
        " while saving; trying again");
    try {
      poNote.Save();
    } catch (const Error& e2) {
      last = e2;
    }
  }
  if (last) {
    Log("clsNoteProc.SaveNote: second save failed: " + NoteNum(last->Number()) + " " +
        last->Description() + "; trying a copy");
    // A store that takes nothing takes no copy either.
    if (clsProtocolProc::IsStoreWideFailure(last->Number()))
      Raise(clsProtocolProc::kKeptUnapplied, "clsNoteProcessor.SaveNote", last->Description());
    const ol::mapi::Message copy = CloneNote(poNote);
    if (copy.IsNothing()) {
      // Keeps the store's own number beside the general 890. ImportNote uses it to tell a refused
      // note from an 890 with another cause.
      save_error_ = last->Number();
      Raise(890, "clsNoteProcessor.SaveNote", "note not saved: " + last->Description());
    }
    try {
      Fldmon(g_).DeleteItem(poNote, true);
    } catch (const Error& e) {
      // The copy stands; the original was never saved with the change.
      Log("clsNoteProc.SaveNote: the note that was copied is not deleted: " + NoteNum(e.Number()) +
          " " + e.Description());
    }
    // From here the caller's reference names the copy too, so the stamp below and ImportNote's
    // closing log line apply to the note that was really saved.
    poNote = copy;
  }
  try {
    Fldmon(g_).SetToviLMT(poNote);
  } catch (const Error& e) {
    // Saved without its mark the note would go back as the person's change.
    if (clsProtocolProc::IsStoreWideFailure(e.Number())) throw;
    // The content is saved by now, yet the import counts as failed and is kept for another
    // reading. A store-wide failure leaves above with its own number, which ImportNote reports and
    // turns into kKeptUnapplied.
    save_error_ = e.Number();
    Raise(890, "clsNoteProcessor.SaveNote", "note saved without its mark: " + e.Description());
  }
  Log("clsNoteProc.pmsgImpNote: Note updated");
}

// ---------------------------------------------------------------------------
// The import

void clsNoteProcessor::pmsgImportNote(const std::string& psMsg, const std::string& psFile,
                                      clsComputer& poComp) {
  // Without a compared folder, ImportNote finds the target from the path in the message's header.
  ImportNote(psMsg, psFile, poComp, nullptr);
}

void clsNoteProcessor::ImportNote(const std::string& psMsg, const std::string& psFile,
                                  clsComputer& poComp, const ol::mapi::Folder* poCmpFld) {
  // These stand outside the try because the catch needs them: it closes the file, deletes an
  // unfinished note and passes on as much of the header and path as had been read.
  std::optional<os::TextFile> file;
  std::string header, type, id, path;
  bool sync = false, in_header = false, made_new = false;
  ol::mapi::Message note;
  try {
    clsFolderMonitor& fldmon = Fldmon(g_);
    file.emplace(g_.machine().files(), psFile, os::TextFile::Mode::Input);
    // True only while the header is read and split, so that HandleImportError can tell a failure
    // there from one in the body.
    in_header = true;
    header = file->Eof() ? std::string() : file->LineInput();
    Log("clsNoteProc.pmsgImpNote: importing " + psFile + " Header: " + header);
    const std::vector<std::string> fields = kxSplit(g_, header, "#%");
    // The header needs four fields split at "#%", the first with three parts split at "#$". For
    // example "NTEUPD#$a#$ID7#%b#%c#%P" gives type NTEUPD, ID "ID7" and path "P". Anything shorter
    // raises 9.
    if (fields.size() < 4) Raise(9, "clsNoteProcessor.pmsgImportNote", "Subscript out of range");
    const std::vector<std::string> f0 = kxSplit(g_, fields[0], "#$");
    if (f0.size() < 3) Raise(9, "clsNoteProcessor.pmsgImportNote", "Subscript out of range");
    type = f0[0];
    id = f0[2];
    path = fields[3];
    in_header = false;
    sync = type == "SYNNTE" && !poCmpFld;

    ol::mapi::Folder folder;
    if (poCmpFld) {
      folder = *poCmpFld;
    } else if (sync) {
      // The folder found for the first sync-data note is kept in the shared globals and reused by
      // those that follow, until something clears it.
      if (g_.goSyncFld.IsNothing()) g_.goSyncFld = fldmon.GetSyncFolder(path, true, poComp);
      folder = g_.goSyncFld;
      const std::vector<std::string> parts = kxSplit(g_, path, "#*");
      // The folder ID is the last part of the path: "A#*B#*F12" gives "F12", and a path without
      // "#*" gives an empty ID. The check below runs for every note, even when the folder itself
      // was kept from an earlier one.
      const std::string fld_id = parts.size() > 1 ? parts.back() : std::string();
      if (!folder.IsNothing() && !fldmon.MaySyncDataLand(folder, fld_id, poComp)) {
        Log("clsNoteProc.pmsgImpNote: sync data from computer " + poComp.Name() + " for folder " +
            folder.Name() + " refused: the folder is not synced with it");
        Raise(910, "clsNoteProcessor.pmsgImportNote", "folder not synced with the sender");
      }
    } else if (type == "SYNWNT") {
      // A raise from the lookup is treated like a folder that was not found, so both end in the
      // one skip branch below.
      try {
        folder = fldmon.GetFldFromFldPath(path, false, false, false);
      } catch (const Error&) {
        folder = ol::mapi::Folder();
      }
      // Merge data only for a folder synced with the sender itself.
      if (folder.IsNothing() || !fldmon.IsSyncedWithComp(folder, poComp)) {
        Log("clsNoteProc.pmsgImpNote: folder to import new synced note in is not found or not "
            "synced, import is skipped");
        if (file) file->Close();
        if (!g_.goRemDataProc)
          Raise(890, "clsNoteProcessor.pmsgImportNote", "the received-data reader is not running");
        g_.goRemDataProc->HandleSyncMrgFileMissing(kNoteMergeKind);
      }
      if (g_.goRemDataProc)
        g_.goRemDataProc->SyncMergeImpCounter(
            static_cast<int16_t>(g_.goRemDataProc->SyncMergeImpCounter() + 1));
    } else {
      folder = fldmon.GetSyncFolder(path, false, poComp);
    }
    if (folder.IsNothing()) Raise(900, "clsNoteProcessor.pmsgImportNote", "folder not found");
    Log("clsNoteProc.pmsgImpNote: folder to import in: " + folder.Name());

    std::string report;
    bool found_by_logical_id = false;
    if (!sync) {
      bool dups = false;
      note = fldmon.FindItemInFolder(id, folder, dups);
      // Called before any line is applied, and only when the ID led to a single note.
      if (!dups && !note.IsNothing()) fldmon.BeginImport(note, folder);
    } else if (!g_.gbSyncFldWasEmpty) {
      // The received colour and text, read from a note that is never saved.
      std::string body;
      int32_t color = 0;
      {
        // The temporary note is confined to this block and released before the search. Reading
        // into it uses up the file's lines.
        const ol::Item tmp = TemporaryNote(psFile);
        bool ignored = false;
        ImportNoteData(tmp, *file, ignored, false);
        body = tmp.Body();
        color = tmp.Get("Color").ToInt32();
      }
      const FoundNotes found = FindNoteOnLogicalID(folder, body, color, true, false);
      if (!found.item.IsNothing()) {
        note = found.item;
        // A note with the same text and colour takes the sender's ID instead of being made a
        // second time. The received lines are not applied to it, so its subject and categories
        // stay as they are here.
        fldmon.SetIDsInNamedProps(note, id, fldmon.GetFldID(folder));
        note.Save();
        report = "existing Noteitem found; ID is set to: " + id;
        found_by_logical_id = true;
      }
      // The trial reading ended at the end of the file. Opening it again and passing over the
      // header puts the position back at the first body line for the real import.
      file->Close();
      file.emplace(g_.machine().files(), psFile, os::TextFile::Mode::Input);
      if (!file->Eof()) file->LineInput();
    }

    if (!found_by_logical_id) {
      bool is_new = false;
      if (note.IsNothing()) {
        note = folder.Items().Add(Variant(kNoteType));
        // made_new lets the catch delete the note and is cleared only once SaveNote has succeeded;
        // is_new keeps its value for the steps in between.
        is_new = made_new = true;
        report = "New Noteitem created : ";
      } else if (type == "CPNWNT") {
        Log("clsNoteProc.pmsgImportNote: note already present, note found during compare on "
            "other computer is skipped");
        Raise(900, "clsNoteProcessor.pmsgImportNote", "note already present");
      } else {
        report = "Update processed for Noteitem: ";
      }
      bool changed = false;
      ImportNoteData(note, *file, changed, is_new);
      // The marking must come before SaveNote to be part of the same save. Sync data, sync merge
      // and CPNWNT are left unmarked.
      if (changed && (type == "NTENEW" || type == "NTEUPD" || type == "CMPNTN") &&
          g_.settings.UseTovimerCats)
        ItemGeneral::SetNewOrChangedCat(g_, note, is_new);
      // A new note has its IDs from its first save, which is SaveNote's with
      // its retry and copy: saved without them, a second reading of this
      // message would make it again.
      if (is_new) {
        fldmon.SetNamedPropUnsaved(note, "kxSCid", Variant(id), 0);
        fldmon.SetNamedPropUnsaved(note, "kxFldID", Variant(fldmon.GetFldID(folder)), 0);
      }
      // Cleared so that a refusal left from an earlier message is not taken for this one's.
      save_error_ = 0;
      if (changed || is_new) SaveNote(note);
      made_new = false;
    }
    // Counts by the caller's message type, not the header's, so imports made by the compare, which
    // pass NTEUPD or NTENEW, are left out. A matched note counts like a new one.
    if (psMsg == "SYNNTE") ++g_.giSyncItemsImported;
    Log("clsNoteProc.pmsgImpNote: " + report + note.Subject() + " ID: " + id +
        " in folder: " + folder.Name() + " from file: " + psFile);
    file->Close();
  } catch (const Error& e) {
    if (file) file->Close();
    // A note made here and not finished would go to every partner.
    if (made_new && !note.IsNothing()) {
      // A failed deletion is swallowed so that the error that stopped the import is the one dealt
      // with below.
      try {
        Fldmon(g_).DeleteItem(note, true);
      } catch (const Error&) {
      }
    }
    int32_t n = e.Number();
    if (!g_.goManager) Raise(n, "clsNoteProcessor.pmsgImportNote", e.Description());
    // Both kinds leave as kKeptUnapplied. Only a raw store-wide number is reported here, and with
    // a protocol processor present only when FirstFailure accepts this file and number.
    if (clsProtocolProc::IsStoreWideFailure(n) || n == clsProtocolProc::kKeptUnapplied) {
      if (n != clsProtocolProc::kKeptUnapplied &&
          (!g_.goProtProc || g_.goProtProc->FirstFailure(psFile, n))) {
        try {
          g_.goManager->HandleImportError(n, e.Description(), psFile, path, header,
                                          "clsNoteProcessor.pmsgImportNote", sync, in_header, "",
                                          "", 0);
        } catch (const Error&) {
          // Reported; what it raises would delete the message.
        }
      }
      Raise(clsProtocolProc::kKeptUnapplied, "clsNoteProcessor.pmsgImportNote", e.Description());
    }
    // A note the store refused waits for the next reading; the person hears
    // of it the first time.
    if (n == 890 && save_error_ != 0) {
      std::string subject;
      try {
        if (!note.IsNothing()) subject = note.Subject();
      } catch (const Error&) {
      }
      // Copied and cleared before the telling, so the number is used once even if TellKept raises.
      const int32_t refused = save_error_;
      save_error_ = 0;
      if (!g_.goProtProc || g_.goProtProc->FirstFailure(psFile, refused))
        g_.goManager->TellKept(refused, e.Description(), "clsNoteProcessor.pmsgImportNote",
                               g_.lang ? g_.lang->GetStr(kTextNote) : std::string(), subject);
    }
    // What HandleImportError raises goes on to the caller; if it returns, the import ends normally
    // despite the error.
    g_.goManager->HandleImportError(n, e.Description(), psFile, path, header,
                                    "clsNoteProcessor.pmsgImportNote", sync, in_header, "", "", 0);
  }
}

}  // namespace tov
