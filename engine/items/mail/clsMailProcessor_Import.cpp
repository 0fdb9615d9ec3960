// The import of received mail and post items: whole from their item file,
// or as the changed fields on the item they name, into the folder their
// header names.
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/ItemImport.h"
#include "engine/items/mail/MailTags.h"
#include "engine/items/mail/clsMail.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileSystem.h"

namespace tov {
namespace {

constexpr const char* kImportP = "clsMailProc.pmsgImportMsgFile";
constexpr const char* kMsgFileP = "clsMailProc.ImportFromMsgfile";
constexpr int32_t kReadMailIcon = 256;
constexpr int32_t kMailType = 0;
constexpr int32_t kPostType = 6;
constexpr int32_t kMailMergeKind = 0;
constexpr int32_t kOutboxFolder = 4;
// The item file could not be made into an item.
constexpr int32_t kItemFileFailed = 906;
// Raised where the message should stay for a later reading. The handler at the end of
// pmsgImportMsgFile passes it on itself only when the item file import failed; from other places
// it goes to HandleImportError.
constexpr int32_t kKeep = 890;
constexpr int16_t kTextImportFailed = 1051;
constexpr int64_t kRetryWaitMs = 100;
constexpr int32_t kFlagTimerMs = 5;

std::string ImportNum(int32_t n) { return std::to_string(n); }

// A missing monitor becomes an ordinary error 91 that the import handlers catch and log, instead
// of a null dereference.
clsFolderMonitor& FldMon(SrvGlobals& g, const char* proc) {
  if (!g.gofldmon) Raise(91, proc, "Object variable or With block variable not set");
  return *g.gofldmon;
}

const ol::mapi::Session& Session(SrvGlobals& g, const char* proc) {
  if (!g.goRDOSession) Raise(91, proc, "no MAPI session");
  return *g.goRDOSession;
}

// Falls back to the session's default folder 6, the Inbox in Outlook's numbering, when the globals
// hold no Inbox yet.
ol::mapi::Folder Inbox(SrvGlobals& g, const char* proc) {
  if (!g.goInboxFld.IsNothing()) return g.goInboxFld;
  return Session(g, proc).GetDefaultFolder(6);
}

// Without a known Drafts ID no folder counts as Drafts; the test for empty keeps a folder with an
// empty entry ID from matching.
bool IsDrafts(SrvGlobals& g, const ol::mapi::Folder& poFld) {
  return !g.gsDraftsEntryID.empty() && poFld.EntryID() == g.gsDraftsEntryID;
}

// The header's Boolean text; 13 for anything else.
bool BoolField(const std::string& text) {
  if (text.empty()) return false;
  if (os::text::EqualsFolded(text, "True") || text == "-1" || text == "1") return true;
  if (os::text::EqualsFolded(text, "False") || text == "0") return false;
  Raise(13, kImportP, "Type mismatch");
}

// Empty text is 0, so a header that ends before this field reads as "not set". The whole text must
// be used up: for "12x" stoi stops after two of three characters, which gives error 13, as does a
// number out of range.
int32_t IntField(const std::string& text) {
  if (text.empty()) return 0;
  size_t used = 0;
  int32_t n = 0;
  try {
    n = std::stoi(text, &used);
  } catch (const std::exception&) {
    Raise(13, kImportP, "Type mismatch");
  }
  if (used != text.size()) Raise(13, kImportP, "Type mismatch");
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// The item from its item file

void clsMailProcessor::Discard(const ol::mapi::Message& poItem) {
  // Removes an item that an import leaves behind. It may be called with nothing or with an item
  // never saved, and it logs a failed removal rather than raising, so a caller can still pass on
  // the error that brought it here.
  if (poItem.IsNothing()) return;
  try {
    if (poItem.EntryID().empty()) return;  // never saved: nothing in the store
    // The monitor's delete comes first; only when it raises does control fall through to the plain
    // delete below.
    FldMon(g_, kMsgFileP).DeleteItem(poItem, true);
    return;
  } catch (const Error&) {
  }
  // Its mark could not be saved: what the store holds of it is what the
  // attempt saved last, before any ID of the file.
  try {
    poItem.Delete();
  } catch (const Error& e) {
    Log("clsMailProc.ImportFromMsgfile: item of a failed import could not be removed: error# " +
        ImportNum(e.Number()) + " " + e.Description());
  }
}

// The plain form, without the kxImportOpen mark. The message import calls ImportItemFile with the
// mark, because it still has work to do on the item before it counts as finished.
ol::mapi::Message clsMailProcessor::ImportFromMsgfile(const ol::mapi::Folder& poFld, bool pbIsMail,
                                                      const std::string& psMsgFile,
                                                      const std::string& psID,
                                                      const std::string& psFldID, bool pbMarkUnread,
                                                      const std::string& psMsgClass) {
  return ImportItemFile(poFld, pbIsMail, psMsgFile, psID, psFldID, pbMarkUnread, psMsgClass, false);
}

// Builds the item, loads the file into it, saves it with retries, sets the read state and IDs, and
// moves it to its folder last. On failure the new item is discarded and an error raised, so a
// caller gets either a complete item in poFld or none.
ol::mapi::Message clsMailProcessor::ImportItemFile(const ol::mapi::Folder& poFld, bool pbIsMail,
                                                   const std::string& psMsgFile,
                                                   const std::string& psID,
                                                   const std::string& psFldID, bool pbMarkUnread,
                                                   const std::string& psMsgClass, bool pbMarkOpen) {
  // Kept up to date before each stage: it is logged with an error and decides how the error is
  // passed on. From step 3 on, a failure counts as a save the store refused.
  int32_t step = 0;
  ol::mapi::Message item;
  // Tells the handler at the end whether this call set gbMovingItem, so that it clears the shared
  // flag only when it was the one to raise it.
  bool moving = false;
  auto release = [&] {
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  try {
    clsFolderMonitor& fldmon = FldMon(g_, kMsgFileP);
    const ol::mapi::Session& session = Session(g_, kMsgFileP);
    const ol::mapi::Folder inbox = Inbox(g_, kMsgFileP);
    if (!g_.goredUtil) Raise(91, kMsgFileP, "no MAPI utility");
    const ol::mapi::Utils& utils = g_.goredUtil->utils;
    // Fetches a fresh object for what the store now holds, dropping unsaved changes. It needs an
    // entry ID, which a new item gets with its first save; hence the saves placed before it.
    auto reopen = [&](const ol::mapi::Message& m) {
      const std::string entry_id = m.EntryID();
      if (entry_id.empty()) return m;  // never saved: the object is all there is
      return session.GetMessageFromID(entry_id, m.Parent().StoreID());
    };

    // 1. The new item.
    step = 1;
    bool post_kind_mail = false;
    // Outlook makes a new mail item as an unsent draft, so received mail starts as a post and is
    // then given the mail class and icon. Only mail bound for Drafts starts as a real mail item.
    if (pbIsMail && !IsDrafts(g_, poFld)) {
      item = inbox.Items().Add(Variant(kPostType));
      item.Save();
      item = reopen(item);
      item.MessageClass(psMsgClass.empty() ? std::string("IPM.Note") : psMsgClass);
      utils.HrSetOneProp(item, kPrIconIndex, Variant(kReadMailIcon), false);
      post_kind_mail = true;
    } else if (pbIsMail) {
      item = inbox.Items().Add(Variant(kMailType));
      if (!psMsgClass.empty() && psMsgClass != "IPM.Note") item.MessageClass(psMsgClass);
    } else {
      // Posts are made straight in their folder. If that folder holds another kind of item, the
      // new one takes the folder's own type and only its message class says that it is a post.
      const int32_t type = poFld.DefaultItemType();
      if (type != kMailType) {
        Log("clsMailProc.pmsgImportMsgFile: Post item will be imported in NON-mailfolder " +
            poFld.Name());
        item = poFld.Items().Add(Variant(type));
        item.Save();
        item = reopen(item);
      } else {
        item = poFld.Items().Add(Variant(kPostType));
      }
      item.MessageClass(psMsgClass.empty() ? std::string("IPM.Post") : psMsgClass);
    }

    // 2. The item file; a file that cannot be read is not tried again.
    step = 2;
    // Kept as a function because the second save attempt reopens the item and has to load the file
    // again.
    auto import_file = [&] {
      item.Import(psMsgFile, ol::ItemBase::kSaveAsMsg);
      // The read-mail look of a mail made from a post, unless the file
      // brings its own.
      if (post_kind_mail && utils.GetOneProp(item, kPrIconIndex).IsEmpty())
        utils.HrSetOneProp(item, kPrIconIndex, Variant(kReadMailIcon), false);
    };
    try {
      import_file();
    } catch (const Error& e) {
      Log("clsMailProc.ImportFromMsgfile: error# while trying to import msg file: " +
          ImportNum(e.Number()) + " " + e.Description());
      // A store that takes nothing says nothing of the file.
      if (clsProtocolProc::IsStoreWideFailure(e.Number())) throw;
      // Any other error here is put down to the file and becomes 906, which the caller reports
      // once for the message. Store-wide failures pass unchanged above.
      Raise(kItemFileFailed, kMsgFileP, e.Description());
    }

    // 3 to 5. Saved, or saved again, or copied onto a new item.
    step = 3;
    try {
      item.Save();
      item = reopen(item);
    } catch (const Error& first) {
      // The second attempt lets waiting events run and pauses 100 ms, then starts from the stored
      // item with a new import. If that fails too, the content is copied onto a new mail item.
      step = 4;
      Log("clsMailProc.ImportFromMsgfile: error# while 1e try to save imported msg file: " +
          ImportNum(first.Number()) + " " + first.Description());
      g_.machine().loop().DoEvents();
      g_.machine().loop().Sleep(kRetryWaitMs);
      try {
        item = reopen(item);
        import_file();
        item.Save();
      } catch (const Error& second) {
        step = 5;
        Log("clsMailProc.ImportFromMsgfile: error# " + ImportNum(second.Number()) +
            " during 2e time try to save. Copying item");
        g_.machine().loop().Sleep(kRetryWaitMs);
        ol::mapi::Message copy;
        try {
          copy = inbox.Items().Add(Variant(kMailType));
          item.CopyTo(copy);
        } catch (const Error& e) {
          Log("clsMailProc.ImportFromMsgfile: error# " + ImportNum(e.Number()) +
              " while trying to copy email");
          // The handler at the end discards only item, so a failed copy has to be removed here. If
          // the Add itself failed, copy is still nothing and Discard returns at once.
          Discard(copy);
          throw;
        }
        try {
          copy.Save();
        } catch (const Error& e) {
          Log("clsMailProc.ImportFromMsgfile: error# " + ImportNum(e.Number()) +
              " while trying save copied email: " + e.Description());
          Discard(copy);
          throw;
        }
        Log("clsMailProc.ImportFromMsgfile: copied email succesfully saved");
        // The first item goes only after the copy is saved; from here on item means the copy, and
        // the later steps and the clean-up work on that.
        Discard(item);
        item = copy;
      }
    }

    // 6. The read state asked for.
    step = 6;
    // Set after the file is loaded, so that the state asked for is what gets saved and not one the
    // file brought. One retry follows; a second failure leaves through the handler at the end.
    item.UnRead(pbMarkUnread);
    try {
      item.Save();
    } catch (const Error& e) {
      Log("clsMailProc.ImportFromMsgfile: error while 3e time trying to save imported msg file: " +
          ImportNum(e.Number()) + " " + e.Description());
      g_.machine().loop().Sleep(kRetryWaitMs);
      item.Save();
    }

    // 7. IDs, mirrors, and into its folder.
    step = 7;
    // The open mark is set before the IDs, so that a save carrying the partner's ID also carries
    // the mark. An item found later with the mark is one whose import did not finish.
    if (pbMarkOpen) fldmon.SetNamedPropUnsaved(item, "kxImportOpen", Variant(true), 2);
    fldmon.SetIDsInNamedProps(item, psID, psFldID);
    SetPropsInNamedProps(item);
    // The flag is global and stays up only around the move, so other code can tell the program's
    // own move from a user's.
    g_.gbMovingItem = true;
    moving = true;
    // Items made in the Inbox still have to go to their folder; a post made in poFld stays. Move
    // gives back the moved item, and the old object must not be used after it.
    if (item.Parent().EntryID() != poFld.EntryID()) item = item.Move(poFld);
    g_.gbMovingItem = false;
    moving = false;
    release();
    return item;
  } catch (const Error& e) {
    if (moving) g_.gbMovingItem = false;
    Log("clsMailProc.ImportFromMsgfile: error# (NS): " + ImportNum(e.Number()) + " " + e.Description() +
        " linenumber: " + ImportNum(step));
    // Nothing of the attempt stays: a partner's item half made here would
    // be sent on as this computer's own.
    Discard(item);
    release();
    // A save the store refused: the message waits for the next reading.
    if (step >= 3 && e.Number() != kItemFileFailed &&
        !clsProtocolProc::IsStoreWideFailure(e.Number())) {
      refused_error_ = e.Number();
      Raise(kKeep, kMsgFileP, e.Description());
    }
    Raise(e.Number(), kMsgFileP, e.Description());
  }
}

// ---------------------------------------------------------------------------
// The received message

ol::mapi::Message clsMailProcessor::MailWithID(const std::string& psID,
                                               const ol::mapi::Folder& poFld, bool& pbDuplicates) {
  // The search by the program's own ID. pbDuplicates tells that several items carry it, in which
  // case the caller imports nothing; FindMailOnLogicalID is the second search, by message ID, time
  // and subject.
  return ItemWithID(g_, FldMon(g_, kImportP), psID, poFld, pbDuplicates,
                    "clsMailProc.pmsgImportMsgFile");
}

// Reads the header, finds the folder, then settles on one of three outcomes: skip, apply the
// changed lines to target, or bring in the whole item and remove replaced. Only a whole item file
// can make a new item. Failures end in the handler at the bottom, which keeps the message or hands
// it to the manager.
void clsMailProcessor::pmsgImportMsgFile(const std::string& psMsgType, const std::string& psMsgData,
                                         const std::string& psFile, clsComputer& poComp) {
  const bool sync = psMsgType == "SYNMAI";
  bool in_header = true;
  bool item_file_failed = false;
  // The member outlives a call, so a refusal left from an earlier message would otherwise be
  // reported for this one.
  refused_error_ = 0;
  std::string path, subject, item_kind, folder_name;
  auto release = [&] {
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  try {
    clsFolderMonitor& fldmon = FldMon(g_, kImportP);
    Log("clsMailProc.pmsgImpMsgFile: processing file: " + psFile);
    Log("clsMailProc.pmsgImpMsgFile: header: " + psMsgType + ": " + psMsgData);

    // The header.
    const std::vector<std::string> fields = kxSplit(g_, psMsgData, "#%");
    // Three fields are required: the type with the ID, the item's description and the folder path.
    // Up to five more may follow, and those left out take their defaults.
    if (fields.size() < 3 || fields.size() > 8) Raise(9, kImportP, "Subscript out of range");
    const std::vector<std::string> f0 = kxSplit(g_, fields[0], "#$");
    if (f0.size() < 2 || f0[1].empty()) Raise(9, kImportP, "Subscript out of range");
    const std::string id = f0[1];
    // A missing third part or "M" means a complete item file beside the message; anything else
    // means that psFile itself holds the changed fields.
    const bool whole = f0.size() < 3 || f0[2] == "M";
    const std::string item_file = whole ? MailItemFilePath(psFile) : psFile;
    if (!g_.machine().files().FileExists(item_file)) {
      if (!g_.goRemDataProc) Raise(kKeep, kImportP, "the received-data reader is not running");
      g_.goRemDataProc->HandleMsgFileMissing(psFile);
    }
    path = fields[2];
    // From "Personal Folders0#$Inbox0#*PC1_F000007" this takes PC1_F000007, the folder ID later
    // written into the item. A path without "#*" is refused.
    const size_t at = path.find("#*");
    if (at == std::string::npos) Raise(9, kImportP, "Subscript out of range");
    const std::string fld_id = path.substr(at + 2);
    const std::vector<std::string> f1 = kxSplit(g_, fields[1], "#$");
    if (f1.size() < 4 || f1.size() > 5) Raise(9, kImportP, "Subscript out of range");
    subject = f1[3];
    // Four parts mean that the message ID is missing. The person is told and the call returns
    // without an error, so the message is not kept for another try; in a folder sync the flag
    // below is raised as well.
    if (f1.size() == 4) {
      g_.ShowMsgBox(
          "Tovimer cannot import the emails because the data files are created in a previous "
          "Tovimer version. Make sure to install the same version on all computers!",
          "MailImpErr", true);
      Log("clsMailProc.pmsgImpMsgFile: header of a previous version; message not imported");
      if (sync) g_.gbSkipFldSyncData = true;
      release();
      return;
    }
    const bool is_mail = f1[0] == "M";
    std::string submit_text = f1[1];
    const Date submit = kxCDate(g_, submit_text);
    // An empty time is allowed, as for mail never sent; text that is there but yields no date is
    // an error.
    if (!submit_text.empty() && submit.Serial() == 0) Raise(13, kImportP, "Type mismatch");
    const std::string message_id = f1[4];
    // Fields beyond the end of the header read as empty, which BoolField and IntField turn into
    // false and 0.
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    const bool dup_flag = BoolField(field(3));
    const int32_t flag_complete = IntField(field(4));
    const std::string msg_class = field(5);
    const std::string unread_field = field(6);
    const std::string written = field(7);
    // From here on a failure is no longer one of the header; HandleImportError is told the
    // difference.
    in_header = false;
    if (g_.lang) item_kind = g_.lang->GetStr(is_mail ? kTextMail : kTextPost);

    // The folder.
    ol::mapi::Folder folder;
    // The messages of one folder sync share goSyncFld: the first to find it empty looks the folder
    // up, and the later ones use it as it stands.
    if (sync) {
      if (g_.goSyncFld.IsNothing()) {
        g_.goSyncFld = fldmon.GetSyncFolder(path, true, poComp);
        if (!g_.goSyncFld.IsNothing())
          Log("clsMailProc.pmsgImpMsgFile: folder to import set to " + g_.goSyncFld.Name() +
              " from folderpath" + path);
      }
      folder = g_.goSyncFld;
      // Checked for each message, since the folder may have been set by an earlier one and says
      // nothing about this sender.
      if (!folder.IsNothing() && !fldmon.MaySyncDataLand(folder, fld_id, poComp)) {
        Log("clsMailProc.pmsgImpMsgFile: sync data from computer " + poComp.Name() +
            " for folder " + folder.Name() + " refused: the folder is not synced with it");
        Raise(910, kImportP, "folder not synced with the sender");
      }
    } else if (psMsgType == "SYNWMA") {
      // A failed lookup is treated like a folder that does not exist, so both take the same path
      // below.
      try {
        folder = fldmon.GetFldFromFldPath(path, false, false, false);
      } catch (const Error&) {
        folder = ol::mapi::Folder();
      }
      // Merge data only for a folder synced with the sender itself.
      if (folder.IsNothing() || !fldmon.IsSyncedWithComp(folder, poComp)) {
        if (!g_.goRemDataProc) Raise(kKeep, kImportP, "the received-data reader is not running");
        g_.goRemDataProc->HandleSyncMrgFileMissing(kMailMergeKind);
      }
      // Counted as soon as the folder is accepted, before anything is imported, so a message that
      // is skipped or fails later is counted too.
      if (g_.goRemDataProc)
        g_.goRemDataProc->SyncMergeImpCounter(
            static_cast<int16_t>(g_.goRemDataProc->SyncMergeImpCounter() + 1));
    } else {
      folder = fldmon.GetSyncFolder(path, false, poComp);
    }
    if (folder.IsNothing()) Raise(900, kImportP, "folder not found");
    folder_name = folder.Name();
    Log("clsMailProc.pmsgImpMsgFile: folder to import in: " + folder_name);
    const bool drafts = IsDrafts(g_, folder);

    // Whether to import, and the item the lines go to or the item file
    // replaces.
    ol::mapi::Message target;
    ol::mapi::Message replaced;
    bool do_import = true;
    // The ID the item here ends with.
    std::string item_id = id;
    // Works on a copy of the subject, so the one used for logs and messages stays as the header
    // gave it. The duplicates flag is not looked at; the item found is used as it is.
    auto search = [&](bool only_without_id) {
      bool dups = false;
      std::string s = subject;
      return FindMailOnLogicalID(folder, message_id, submit, s, dups, only_without_id, false).item;
    };
    if (sync) {
      // A folder that was empty when the sync began can hold no earlier copy, so the search is
      // left out. Otherwise an item here without an ID takes over the sender's ID and nothing is
      // imported.
      if (!g_.gbSyncFldWasEmpty) {
        const ol::mapi::Message found = search(true);
        if (!found.IsNothing()) {
          do_import = false;
          try {
            fldmon.SetIDsInNamedProps(found, id, fld_id);
            if (!ItemGeneral::IsRemoteItem(found)) {
              // Only "1" and "0" say anything about the read state; with any other text, or the
              // setting off, the item keeps the state it has.
              if (g_.settings.SyncMailUnreadFlag) {
                if (unread_field == "1" && !found.UnRead()) {
                  found.UnRead(true);
                  found.Save();
                } else if (unread_field == "0" && found.UnRead()) {
                  found.UnRead(false);
                  found.Save();
                }
              }
              SetPropsInNamedProps(found);
            }
            found.Save();
            Log("clsMailProc.pmsgImpMsgFile: item already in folder. ID: " + id +
                " set in item: " + found.Subject());
          } catch (const Error&) {
            const std::string line =
                "clsMailProc.pmsgImpMsgFile: mail/postitem for existing item could not be saved "
                "with ID: " +
                id + "; item: " + subject;
            // Not raised: the mail itself is already here and do_import was cleared before the
            // attempt, so a failure to save the ID makes no second copy.
            Log(line);
            if (g_.syncLog) g_.syncLog->WriteToLog(line);
          }
        }
      }
    } else {
      bool dups = false;
      const ol::mapi::Message here = MailWithID(id, folder, dups);
      // Called only when exactly one item carries the ID, and before that item is changed or
      // replaced.
      if (!dups && !here.IsNothing()) FldMon(g_, kImportP).BeginImport(here, folder);
      if (dups) {
        if (g_.lang)
          g_.ShowMsgBox(g_.lang->GetStr(571, folder_name) + "\r\n\r\n" + g_.lang->GetStr(623, id) +
                            "\r\n" + g_.lang->GetStr(588, folder_name) + here.Subject() +
                            "\r\n\r\n" + g_.lang->GetStr(579),
                        "MailDupID", true);
        Log("clsMailProc.pmsgImportMsgFile: two or more items carry the ID " + id + " in folder " +
            folder_name + "; nothing is imported");
        do_import = false;
      } else if (here.IsNothing() && dup_flag) {
        // The sender made it as a duplicate: a new item.
      } else if (here.IsNothing()) {
        // No item has the ID, so the same mail is looked for by its message ID, time and subject,
        // this time among items that already have an ID as well.
        const ol::mapi::Message found = search(false);
        if (found.IsNothing()) {
          if (psMsgType == "MAIUPD") {
            bool del_files = true;
            fldmon.HandleItemNotFound(folder, written, id, del_files, "ImportMail",
                                      ol::mapi::Folder());
            // HandleItemNotFound decides through del_files: false keeps the message for later,
            // while true lets a whole item come in as new and drops bare changes.
            if (!del_files) Raise(kKeep, kImportP, "MAIUPD file not found");
            if (whole) {
              Log("clsMailProc.pmsgImportMsgFile: item will be imported as new email/post");
            } else {
              Log("clsMailProc.pmsgImportMsgFile: item to update not found on kxSCid or "
                  "logical ID; the changes are dropped");
              release();
              return;
            }
          }
        } else if (psMsgType == "SYNWMA") {
          // Neither target nor replaced is set here and do_import stays true, so a whole item is
          // still brought in as a new one after this call.
          fldmon.ProcessSyncMergeImport(found, folder);
        } else if (!drafts) {
          const std::string own = fldmon.GetItemID(found);
          // IDs are compared as text. If PC1 holds PC1_000010 and receives PC2_000004, it keeps
          // its own; PC2 holds PC2_000004, receives PC1_000010 and changes to that. Both end with
          // PC1_000010.
          if (!own.empty() && own < id) {
            // The same mail came in on both computers and each sent its
            // copy under an ID of its own: the smaller ID stands on both,
            // whichever copy is read first, so the two end with one ID.
            Log("clsMailProc.pmsgImportMsgFile: item: " + id +
                " already exists on logical ID in this folder with ID " + own +
                ", which it keeps; import skipped");
            // Later steps write item_id, not id, so changed lines applied to this item do not give
            // it back the larger ID.
            item_id = own;
          } else {
            Log("clsMailProc.pmsgImportMsgFile: item: " + id + " " +
                " already exists on logical ID in this folder. Duplicates are not allowed so, "
                "import skipped and ID is changed to " +
                id);
            fldmon.SetIDsInNamedProps(found, id, fld_id);
            found.Save();
          }
          // A whole item would only repeat the mail already here, so it is skipped; changed lines
          // still have to be applied to that mail.
          if (whole)
            do_import = false;
          else
            target = found;
        } else if (whole) {
          Log("clsMailProc.pmsgImportMsgFile: item: " + id + " " +
              " already exists on logical ID in DRAFTS. item is deleted");
          // A draft can have changed on the other computer, so the received item takes the place
          // of the one here instead of being skipped.
          replaced = found;
        } else {
          target = found;
        }
      } else if (psMsgType == "CPNWMA") {
        Log("clsMailProc.pmsgImpMsgFile: email with this ID already exists. import from email "
            "found during compare skipped");
        // Raised rather than skipped, so this case goes through HandleImportError. It covers only
        // a match on the ID; a match on the mail itself was handled above.
        Raise(900, kImportP, "email found during compare already here");
      } else if (whole) {
        replaced = here;
      } else {
        target = here;
      }
    }

    if (do_import) {
      bool unread = false;
      // The sender's read state wins when it was sent and the setting allows it. Otherwise
      // MarkMailUnread decides, but mail this computer asked for (MAIREQ) is not marked unread:
      // with no field sent, a MAIREQ mail comes in as read.
      if ((unread_field == "1" || unread_field == "0") && g_.settings.SyncMailUnreadFlag)
        unread = unread_field == "1";
      else
        unread = g_.settings.MarkMailUnread && psMsgType != "MAIREQ" && psMsgType != "MAIDCP" &&
                 (folder.DefaultItemType() == kMailType || is_mail);

      ol::mapi::Message item;
      bool made_open = false;
      if (whole) {
        // Stays true if ImportItemFile raises, which tells the handler below that an error 890
        // came from the item file. It is cleared once the item is complete.
        item_file_failed = true;
        // The received item stands before the one it replaces goes; until
        // its last save it is marked unfinished.
        item = ImportItemFile(folder, is_mail, item_file, id, fld_id, unread, msg_class, true);
        made_open = true;
        item_file_failed = false;
      } else {
        item = target;
        if (item.IsNothing()) {
          // Lines with nothing to apply them to: a new item here would be
          // an empty one.
          Log("clsMailProc.pmsgImportMsgFile: item to update not found; the changes are "
              "dropped");
          release();
          return;
        }
        // The lines are applied to the item in place, without an open mark: an item that was here
        // before must not be discarded if a later step fails.
        ImportMailDataFromTxt(item, psFile);
        fldmon.SetIDsInNamedProps(item, item_id, fld_id);
        if (psMsgType != "MAIUPD" && !fldmon.IsFldReadOnly(folder) && unread) {
          item.UnRead(true);
          item.Save();
          fldmon.SetNamedProp(item, "kxUnread", Variant(true), 2);
        }
        item.Save();
      }
      // Marks the point of no return: until the old item is gone the new one can be discarded on
      // failure; afterwards it is the only copy and has to stay.
      bool replaced_gone = false;
      try {
        if (psMsgType != "MAIUPD" &&
            (g_.outlookYear > 2003 || (g_.outlookYear == 2003 && is_mail)) &&
            !g_.settings.SyncEmailReminders && !ItemGeneral::IsReportItem(item))
          ItemGeneral::DisableReminders(g_, item);
        SetUnreadItemsCnt(folder);
        if ((psMsgType == "MAINEW" || psMsgType == "MAIUPD" || psMsgType == "MAIDCP") &&
            g_.settings.UseTovimerCats)
          ItemGeneral::SetNewOrChangedCat(g_, item, psMsgType != "MAIUPD");
        if (!replaced.IsNothing()) {
          // The old item goes only now, when the received one is complete and in its folder, so a
          // failed import never leaves the folder without the mail.
          fldmon.DeleteItem(replaced, true);
          // The folder monitor only logs a delete that failed: two items
          // with the ID must not stay.
          bool still_here = false;
          // An item still counted in this folder means that the delete failed. If its parent can
          // no longer be read, the item is taken as gone.
          try {
            still_here = replaced.Parent().EntryID() == folder.EntryID();
          } catch (const Error&) {
          }
          if (still_here)
            Raise(kKeep, kImportP, "the item the received one replaces could not be removed");
          replaced_gone = true;
        }
        // A completed flag travels beside the item, not in it: set in this
        // save so that a stop before the flag timer fires does not lose it.
        if (flag_complete > 0) item.Set("FlagStatus", Variant(int32_t{1}));
        // The last save, marked as the program's own write with all the
        // above, so the inspection does not send it back.
        if (made_open) fldmon.SetNamedPropUnsaved(item, "kxImportOpen", Variant(false), 2);
        // Has to come after all the changes above, because this save also stores the completed
        // flag and the cleared open mark.
        fldmon.SetToviLMT(item);
      } catch (const Error&) {
        // An unfinished received item goes while the one it replaces is
        // still here; after that it stays, marked, for the next reading.
        if (made_open && !replaced_gone) Discard(item);
        throw;
      }
      // The timer gets folder ID and item ID joined by "*", as in "PC1_F000007*PC2_000004". It
      // uses item_id because that is what the item carries, and it starts only after the last
      // save.
      if (flag_complete > 0)
        g_.StartTimer("setflagcomplete", kFlagTimerMs, Variant(fld_id + "*" + item_id), Variant(),
                      Variant(), Variant());
      Log("clsMailProc.pmsgImportMsgFile: " + id + " " + subject +
          " imported in fld: " + folder_name);
    }

    // Runs even when nothing was imported: a copy with the same ID still waiting in the Outbox is
    // removed, so it is not sent from here as well.
    if (drafts) {
      const ol::mapi::Folder outbox = Session(g_, kImportP).GetDefaultFolder(kOutboxFolder);
      bool dups = false;
      const ol::mapi::Message queued = fldmon.FindItemInFolder(id, outbox, dups);
      if (!queued.IsNothing()) {
        Log("clsMailProc.pmsgImportMsgFile: item " + id + " removed from the Outbox");
        fldmon.DeleteItem(queued, true);
      }
    }
    // Also counts items that were already here and only had the sender's ID set.
    if (sync) ++g_.giSyncItemsImported;
    release();
  } catch (const Error& e) {
    release();
    int32_t n = e.Number();
    // Subjects travel with " CrLf " in place of line breaks; they are turned back only for the
    // text shown to a person, and the logs keep the header's form.
    const std::string shown_subject = Replace(subject, " CrLf ", "\r\n");
    if (n == kItemFileFailed) {
      // Kept: the partner's file may become readable here once that
      // computer runs this version; told once for the message.
      if (!g_.goProtProc || g_.goProtProc->FirstFailure(psFile, n)) {
        if (g_.lang)
          g_.ShowMsgBox(
              g_.lang->GetStr(kTextImportFailed, poComp.Name(), shown_subject, folder_name));
        Log("clsMailProc.pmsgImportMsgFile: item file of " + subject +
            " could not be imported: " + e.Description() + "; the message is kept");
      }
      // Raised on each reading, even when nothing was shown, so that the message stays; only the
      // telling is limited to the first failure.
      Raise(kKeep, kImportP, e.Description());
    }
    const bool store_wide = clsProtocolProc::IsStoreWideFailure(n);
    // Taken over and cleared at once, so that the refusal is reported for this message only.
    const int32_t refused = refused_error_;
    refused_error_ = 0;
    // Three cases are kept for another reading: a store-wide failure, a message an inner step
    // already kept, and an 890 from the item file import. Other errors, including an 890 raised
    // elsewhere, go on to HandleImportError.
    if (store_wide || n == clsProtocolProc::kKeptUnapplied ||
        (n == kKeep && (item_file_failed || refused != 0))) {
      // Told with the store's error: 890 itself tells the person nothing.
      const int32_t told = n == kKeep && refused != 0 ? refused : n;
      // A message an inner step already kept is passed on without telling anyone again; the others
      // are told once per file and error.
      if (n != clsProtocolProc::kKeptUnapplied &&
          (!g_.goProtProc || g_.goProtProc->FirstFailure(psFile, told))) {
        Log("clsMailProc.pmsgImportMsgFile: error# " + ImportNum(told) + " " + e.Description() +
            "; the message is kept");
        if (g_.goManager)
          g_.goManager->TellKept(told, e.Description(), kImportP, item_kind, shown_subject);
      }
      // Store-wide failures leave under the number for messages kept unapplied, whatever the
      // store's own number was; the other kept cases keep theirs.
      Raise(store_wide ? clsProtocolProc::kKeptUnapplied : n, kImportP, e.Description());
    }
    // Without a manager nobody can settle the error, so it is raised to the caller instead of
    // being lost.
    if (!g_.goManager) Raise(n, kImportP, e.Description());
    g_.goManager->HandleImportError(n, e.Description(), psFile, path, psMsgData, kImportP, sync,
                                    in_header, item_kind, shown_subject, 0);
  }
}

}  // namespace tov
