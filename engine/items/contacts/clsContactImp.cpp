// The received contact: its header, the folder it goes to, the contact it
// updates or the one it makes, and the one commit that stores it.
#include "engine/items/contacts/ContactCodes.h"
#include "engine/items/contacts/clsContactImp.h"

#include <initializer_list>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/clsMsg.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/contacts/ContactFields.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/ItemImport.h"
#include "engine/items/general/clsUDFs.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/ProfileStore.h"

namespace tov {
namespace {

constexpr const char* kImp = "clsContactImp.ImportContact";
constexpr int32_t kSilent = 999;  // the program's own number, never logged here
constexpr int32_t kBoolean = 2;
// 1 January 4501: no date.
constexpr double kNoDate = 949998;
const char* const kNl = "\r\n";
const char* const kNl2 = "\r\n\r\n";

std::string ImpNum(int32_t n) { return std::to_string(n); }

bool OneOf(const std::string& key, std::initializer_list<const char*> keys) {
  return KeyIn(key, keys);
}

int32_t ToLong(const std::string& text) { return ImportLong(text, "clsContactImp"); }
bool ToBoolean(const std::string& text) { return ImportBoolean(text, "clsContactImp"); }

// The fields a line sets as they come, each with its mirror: the table's
// text fields that have a line. The full name has no row (it is neither
// compared nor sent) but a line of it is taken all the same.
bool IsPlainTextKey(const std::string& key) {
  if (key == "FullName") return true;
  const contact_fields::Field* f = contact_fields::Find(key);
  // Fields of other kinds, and text fields the table marks as having no line, answer false here.
  // UpdateProperty handles those it knows in branches of their own.
  return f && !f->no_line &&
         (f->kind == contact_fields::Kind::kText || f->kind == contact_fields::Kind::kTextLines);
}

}  // namespace

// Both compare dates start at the no-date value, so a compare that gets no date line reads "no
// date" instead of a day near 1899.
clsContactImp::clsContactImp(SrvGlobals& g)
    : g_(g), CmpBirthday(Date::FromSerial(kNoDate)), CmpAnniversary(Date::FromSerial(kNoDate)) {}

clsContactImp::~clsContactImp() {
  if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  data_file_.reset();
}

void clsContactImp::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

// Raises 91 when no language library is loaded. ParseHeader asks for a text before it splits the
// line, so a missing library ends an import there and counts as a header error.
std::string clsContactImp::Text(int16_t number, const std::string& v1, const std::string& v2,
                                const std::string& v3) const {
  if (!g_.lang) Raise(91, "clsContactImp", "the language library is not loaded");
  return g_.lang->GetStr(number, v1, v2, v3);
}

// The monitor is taken from the globals at first use and kept for the later calls of this import.
// Callers get a reference and need no null test, since a missing monitor raises 91.
clsFolderMonitor& clsContactImp::FldMon() {
  if (!fldmon_) fldmon_ = g_.gofldmon;
  if (!fldmon_) Raise(91, "clsContactImp", "Object variable or With block variable not set");
  return *fldmon_;
}

// Hands the handler the item type and name but no error number. A caller that wants a certain
// number and description shown sets them on the handler first, as GetContactFolder does.
void clsContactImp::Report(const std::string& psProc) const {
  if (!g_.errHandler) return;
  g_.errHandler->ItemType(ItemTypeText);
  g_.errHandler->ItemSubject(DisplayName);
  std::string none;
  g_.errHandler->HandleError(psProc, none, 0);
}

// Gives "" without a folder, so that message and log texts can still be put together after a
// failed folder lookup.
std::string clsContactImp::FolderName() const {
  return TargetFolder.IsNothing() ? std::string() : TargetFolder.Name();
}

// Takes the first line as the header and leaves the file open behind it, where ImportDataLines
// later goes on reading. An empty file gives an empty header, which then fails in ParseHeader for
// want of field 1. A file that fails to open or read is closed, and the error goes on under its
// own number.
void clsContactImp::File(const std::string& psFile) {
  try {
    DataFile = psFile;
    data_file_.emplace(g_.machine().files(), psFile, os::TextFile::Mode::Input);
    Header = data_file_->Eof() ? std::string() : data_file_->LineInput();
    Log("clsContactImp.File: importing header: " + Header + " from file: " + DataFile);
  } catch (const Error& e) {
    data_file_.reset();
    Log("clsContactImp.File: error# (ns) " + ImpNum(e.Number()) + " " + e.Description());
    Raise(e.Number(), "clsContactImp.File", e.Description());
  }
}

// Single contacts are shared only inside a synced folder here: the switch
// is never on, and what stands behind it is not part of this system.
void clsContactImp::StopContactSharing(std::string&) {
  Log("clsContactImp.StopContactSharing: sharing is not enabled!");
}

// ---------------------------------------------------------------------------
// The header

bool clsContactImp::ParseHeader() {
  // The step is the place marker for the log line in the catch below, which writes it as LineNr.
  // It has to move along with the code, or the log points at the wrong field.
  int16_t step = 0;
  try {
    // The first six characters decide the kind of message, and SYNCNT alone makes it a sync
    // import. A shorter header yields what there is and matches none of the known types.
    MsgType = Header.substr(0, 6);
    IsSyncImport = MsgType == "SYNCNT";
    ItemTypeText = Text(296);
    // The header has two levels. "#%" parts the fields: 0 the message and contact, 1 the folder, 2
    // the change time, 3 the creation time, 4 the duplicate switch, 5 the compare date, 6 the
    // appointment IDs, 7 the notes' time, 8 the links. Field 0 is split again on "#$" further
    // down.
    const std::vector<std::string> fields = kxSplit(g_, Header, "#%");
    // Nine fields at most: a header with more has its fields shifted.
    if (fields.size() > 9)
      Raise(err::kSubscript, "clsContactImp.ParseHeader", "Subscript out of range");
    // Raises for a field that is not there. Fields 0, 1 and 2 are read through it or must exist by
    // then; fields 3 to 8 are tested by size first and may be absent from a shorter header.
    auto field = [&](size_t n) -> const std::string& {
      if (n >= fields.size())
        Raise(err::kSubscript, "clsContactImp.ParseHeader", "Subscript out of range");
      return fields[n];
    };
    step = 1;
    FldPathAndType = field(1);
    // The folder field joins its parts with "#*", and the second one is the folder's ID. From
    // "Contacts#*F3" FolderID becomes "F3", while FldPathAndType keeps the whole text for the
    // folder lookups.
    const std::vector<std::string> path = kxSplit(g_, FldPathAndType, "#*");
    step = 2;
    if (path.size() < 2)
      Raise(err::kSubscript, "clsContactImp.ParseHeader", "Subscript out of range");
    FolderID = path[1];
    LmtText = field(2);
    // The date is read from a copy, so LmtText keeps the text as received. ImportContact passes
    // that text on when the contact to update is not found.
    std::string lmt = LmtText;
    Lmt = kxCDate(g_, lmt);
    step = 3;
    if (fields.size() > 3) {
      std::string created = fields[3];
      CreationTime = kxCDate(g_, created);
    }
    step = 4;
    if (fields.size() > 4) CreateDuplicate = ToBoolean(fields[4]);
    step = 5;
    // A "-" stands for a field without a value. It leaves the member as it was, the same as a
    // field that is not there.
    if (fields.size() > 5 && fields[5] != "-") {
      std::string cmp = fields[5];
      CompareDate = kxCDate(g_, cmp);
    }
    step = 6;
    if (fields.size() > 6 && fields[6] != "-") {
      // Birthday and anniversary appointment IDs share one field, and either may be empty. ";A7"
      // leaves BirthdayID alone and sets AnniversaryID to "A7", but a value without the semicolon
      // fails the header.
      const std::vector<std::string> ids = kxSplit(g_, fields[6], ";");
      if (ids.size() < 2)
        Raise(err::kSubscript, "clsContactImp.ParseHeader", "Subscript out of range");
      if (!ids[0].empty()) BirthdayID = ids[0];
      if (!ids[1].empty()) AnniversaryID = ids[1];
    }
    step = 7;
    if (fields.size() > 7 && fields[7] != "-") BodyLmt = fields[7];
    step = 8;
    if (fields.size() > 8 && fields[8] != "-") HdrLinks = fields[8];
    step = 9;
    // Field 0 in its parts: 0 the type, 1 the sharing mark, 2 the contact's ID, 3 the name, 4 the
    // company, 5 the first e-mail address, 6 the sender's version, 7 "M" when an item file comes
    // along. The first six must be there.
    const std::vector<std::string> parts = kxSplit(g_, field(0), "#$");
    if (parts.size() < 6)
      Raise(err::kSubscript, "clsContactImp.ParseHeader", "Subscript out of range");
    step = 10;
    // What follows the fifth character is the shared info: "SHA01abc" gives "abc", and "SHA1"
    // gives an empty text because there is nothing behind position 5.
    if (parts[1].substr(0, 3) == "SHA") {
      IsShared = true;
      if (parts[1].size() > 3) SharedInfo = parts[1].size() > 5 ? parts[1].substr(5) : "";
    }
    // A refusal and not an error: ImportContact returns on False before a folder is looked for, so
    // neither the error path nor the manager hears of it.
    if (IsShared && !g_.gbItemSharing) {
      Log("clsContactImp.ParseHeader: shared contact not imported; Sharing has been disabled!");
      return false;
    }
    step = 11;
    ContactID = parts[2];
    HdrCompany = parts[4];
    HdrEmail1 = parts[5];
    step = 12;
    // Without a version part the name is not read either. Both header names then stay empty, and
    // DisplayName falls back to the company.
    if (parts.size() > 6) {
      SenderVersion = parts[6];
      const std::string& name = parts[3];
      const size_t join = name.find("**");
      if (join != std::string::npos) {
        // The writer puts a blank inside any "**" of a name: the first one
        // is the join.
        HdrFirstName = name.substr(0, join);
        HdrLastName = name.substr(join + 2);
      } else {
        const std::vector<std::string> words = kxSplit(g_, name, " ");
        if (words.size() == 2) {
          HdrFirstName = words[0];
          HdrLastName = words[1];
        } else {
          HdrLastName = words.empty() ? std::string() : words[0];
        }
      }
    }
    step = 13;
    HasMsgFile = parts.size() > 7 && parts[7] == "M";
    step = 14;
    DisplayName = !HdrFirstName.empty() || !HdrLastName.empty() ? HdrFirstName + " " + HdrLastName
                                                                : HdrCompany;
    // With an item file the contact's fields come from that file, so the text file is closed here
    // and ImportDataLines is not called. The item file's path is derived from the data file's.
    if (HasMsgFile) {
      data_file_.reset();
      MsgFile = ItemGeneral::ItemFilePath(DataFile);
      if (!g_.machine().files().FileExists(MsgFile)) {
        if (!g_.goRemDataProc)
          Raise(890, "clsContactImp.ParseHeader", "msg file missing: " + MsgFile);
        g_.goRemDataProc->HandleMsgFileMissing(DataFile);
      }
    }
    return true;
  } catch (const Error& e) {
    // ErrorPath passes this flag to the manager, which is thereby told that the header itself
    // failed and not the contact behind it.
    ErrInHeader = true;
    Log("clsContactImp.ParseHeader: error in header: " + ImpNum(e.Number()) + " " + e.Description() +
        " LineNr: " + ImpNum(step) + " Header: " + Header);
    Raise(e.Number(), "clsContactImp.ParseHeader", e.Description());
  }
}

// ---------------------------------------------------------------------------
// The folder

void clsContactImp::GetContactFolder() {
  // Leaves the result in TargetFolder and the read-only state in FldReadOnly. A folder override
  // from the compare goes first, then sync data, then merge data, then the plain lookup of a
  // synced folder. When TargetFolder ends up as nothing, ImportContact returns without storing.
  try {
    clsFolderMonitor& fldmon = FldMon();
    if (!target_override_.IsNothing()) {
      // A contact the compare found missing goes where it was looked for.
      TargetFolder = target_override_;
    } else if (IsSyncImport) {
      // The folder is held in the globals, so the first contact of a sync opens it and the
      // following ones find it there. That is why it is checked against this sender again below.
      if (g_.goSyncFld.IsNothing())
        g_.goSyncFld = fldmon.GetSyncFolder(FldPathAndType, true, *comp_);
      TargetFolder = g_.goSyncFld;
      // The folder of the open sync data is the sender's only when its own
      // sync data opened it.
      if (!TargetFolder.IsNothing() && !fldmon.MaySyncDataLand(TargetFolder, FolderID, *comp_)) {
        // Cleared before the raise, so the refused folder cannot be used whatever the catch does
        // with the error.
        TargetFolder = ol::mapi::Folder();
        Raise(910, "clsContactImp.GetContactFolder", "the folder is not synced with the sender");
      }
    } else if (MsgType == "SYNWCN") {
      // Refused, it leaves the contact without a folder.
      const ol::mapi::Folder merge = fldmon.GetFldFromFldPath(FldPathAndType, false, false, false);
      CheckMergeFolder(g_, fldmon, merge, *comp_, 2, "clsContactImp.GetContactFolder");
      TargetFolder = merge;
    } else {
      TargetFolder = fldmon.GetSyncFolder(FldPathAndType, false, *comp_);
    }
    if (TargetFolder.IsNothing()) {
      Log("clsContactImp.GetContactFolder: folder to import in could not be found or created");
      return;
    }
    FldReadOnly = fldmon.IsFldReadOnly(TargetFolder);
    Log("clsContactImp.GetContactFolder: folder to import in: " + TargetFolder.Name() +
        (FldReadOnly ? " READ-ONLY" : ""));
  } catch (const Error& e) {
    const int32_t n = e.Number();
    // These numbers and store-wide failures must reach ImportContact's error path with their
    // number intact. Other errors are reported here and turned into "no folder", which ends the
    // import quietly.
    if (n == 887 || n == 888 || n == 890 || n == 920 || clsProtocolProc::IsStoreWideFailure(n))
      Raise(n, "clsContactImp.GetContactFolder", e.Description());
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(n);
      g_.errHandler->ErrorDescription(e.Description());
    }
    Report("clsContactImp.GetContactFolder");
    TargetFolder = ol::mapi::Folder();
  }
}

// ---------------------------------------------------------------------------
// The contact by its ID

void clsContactImp::FindCntInFolder() {
  // Looks the contact up by ContactID in TargetFolder and sets ContactItem, SafeItem and resumed_
  // together. When nothing is found all three stay as they were, so callers test ContactItem. Two
  // contacts with the ID raise 900, since it could not be told which one to update.
  clsFolderMonitor& fldmon = FldMon();
  bool dups = false;
  ol::mapi::Message item = FindItemOrKeptCopy(fldmon, ContactID, TargetFolder, dups,
                                              [&] { return RemoveUnfinishedCopies(); });
  if (dups) {
    if (g_.goManager)
      g_.goManager->ShowDupIDsFndMsg(TargetFolder.Name(), ContactID,
                                     HdrFirstName + " " + HdrLastName);
    Raise(900, "clsContactImp.FindCntInFolder", "two or more contacts carry the ID " + ContactID);
  }
  if (item.IsNothing()) return;
  // SafeItem must wrap the same message as ContactItem: the ID checks read the address through
  // SafeItem and the names through ContactItem.
  ContactItem = item;
  SafeItem.Item(ContactItem);
  // A store that cannot even name the mark holds no contact with it.
  try {
    resumed_ = fldmon.GetNamedProp(item, "kxImportOpen", kBoolean).ToBool();
  } catch (const Error&) {
    resumed_ = false;
  }
  Log("clsCntImp.FindCntInFolder: existing contact " + ContactID + " is found in folder");
}

ol::mapi::Message clsContactImp::RemoveUnfinishedCopies() {
  // The member has the same name as the free function and hides it inside the class, so the call
  // needs its namespace in front.
  return ::tov::RemoveUnfinishedCopies(g_, FldMon(), ContactID, TargetFolder,
                                       "clsContactImp.FindCntInFolder");
}

// ---------------------------------------------------------------------------
// The import

void clsContactImp::ImportContact() {
  // Runs in three stages: find or clear the place for the contact, fill it, then store it with one
  // commit. Errors up to the commit go to ErrorPath with the step reached; later ones are logged
  // or reported and undo nothing. Several early returns end the import without an error: a refused
  // header, no folder, a question sent back, and two choices of the user.
  int16_t step = 0;
  bool took_received_body = false;
  try {
    if (!ParseHeader()) return;
    GetContactFolder();
    step = 1;
    if (TargetFolder.IsNothing()) return;
    clsFolderMonitor& fldmon = FldMon();
    clsContactProcessor* proc = g_.goCntProc.get();
    if (!proc) Raise(91, kImp, "no contact processor");

    if (IsSyncImport) {
      IsNew = true;
      step = 12;
      // Read a second time: the contact came in before a stop took the
      // file; it is updated, never made twice.
      FindCntInFolder();
      if (!ContactItem.IsNothing() && !resumed_) {
        IsNew = false;
        Log("clsContactImp.ImportContact: sync contact " + ContactID +
            " is already in this folder and is updated");
      } else if (!g_.gbSyncFldWasEmpty) {
        // A contact with the same names, company and address but another ID would stand beside the
        // sender's copy after the sync, so it is deleted first. A folder known to have been empty
        // at the start needs no such search.
        bool dups = false;
        const ol::mapi::Message found =
            proc->FindCntOnLogicalID(TargetFolder, HdrFirstName, HdrLastName, HdrCompany, HdrEmail1,
                                     dups, true, false)
                .item;
        if (!found.IsNothing()) {
          fldmon.DeleteItem(found, true);
          Log("clsContactImp.ImportContact: existing contact found on logical ID; deleted");
        }
        step = 13;
      }
    } else {
      step = 2;
      FindCntInFolder();
      if (!ContactItem.IsNothing()) fldmon.BeginImport(ContactItem, TargetFolder);
      if (ContactItem.IsNothing()) {
        IsNew = true;
        step = 3;
        // An update for a contact that is not here cannot be applied, so the sender is asked for
        // the contact with a CNTASK message. HandleItemNotFound may switch del_files off; the
        // import then ends with 890 instead and no question goes out.
        if (MsgType == "CNTUPD" && SeeIfAskMsg()) {
          bool del_files = true;
          fldmon.HandleItemNotFound(TargetFolder, LmtText, ContactID, del_files, "ImportContact",
                                    ol::mapi::Folder());
          if (!del_files) Raise(890, kImp, "CNTUPD file not found");
          if (!g_.goProtProc) Raise(91, kImp, "no protocol processor");
          g_.goProtProc->CreateMsg("CNTASK", ContactID, *comp_);
          Log("clsContactImp.ImportContact: contact not found; CNTASK message created for  " +
              ContactID);
          return;
        }
      } else if (resumed_) {
        // An earlier run of this import made it and stopped: it is filled
        // as the new contact.
        IsNew = true;
        // Taken over as the contact made by this run: the line path then skips CreateNewContact,
        // and the commit takes the unfinished mark off.
        made_ = ContactItem;
        // It may be all that is left of the contact: a failure leaves it.
        replaced_old_ = true;
        Log("clsContactImp.ImportContact: contact " + ContactID +
            " left by an unfinished import is filled anew");
      } else {
        IsNew = false;
        step = 4;
        // Ends the update before a field is touched, as the contact's window could hold edits that
        // are not saved yet.
        if (ItemGeneral::IsItemInInspector(g_, ContactItem)) {
          g_.ShowMsgBox(Text(768, ItemTypeText, DisplayName, ItemTypeText));
          Raise(889, kImp, "the contact to update is open in a window");
        }
        step = 41;
        if (!IsShared) {
          if (MsgType == "CNTNEW") {
            // The check merely tells in the log, or in a message, whether it is the same contact
            // or another one under this ID. Both cases end with the 900 that follows.
            CheckIDOnNewContact();
            Raise(900, kImp, "CNTNEW for an ID already in the folder");
          }
          if (MsgType == "CPNWCN") {
            Log("clsContactImp.ImportContact: contact already present, contact found during "
                "compare on other computer skipped");
            Raise(900, kImp, "contact found during compare already here");
          }
        }
        step = 5;
        if (!CheckLogicalIDprops()) Raise(900, kImp, "the contact with the ID is another one");
        step = 6;
        // Read before anything is imported, because an item file brings the sender's reminder and
        // the old contact is deleted. ImportFromMsgFile puts this value back when reminders are
        // not synced.
        if (g_.outlookYear > 2003) kept_reminder_ = ContactItem.Get("ReminderTime").ToDate();
        step = 7;
      }
    }

    step = 8;
    // No contact carries this ID, but one with the same names, company and address may exist under
    // another. The search is left out where the header allows a duplicate, for shared contacts,
    // for sync data, which did its own search above, and for a resumed contact, which could find
    // itself.
    if (IsNew && !CreateDuplicate && !IsShared && !resumed_ && !IsSyncImport) {
      bool dups = false;
      const ol::mapi::Message found =
          proc->FindCntOnLogicalID(TargetFolder, HdrFirstName, HdrLastName, HdrCompany, HdrEmail1,
                                   dups, false, false)
              .item;
      step = 9;
      if (MsgType != "SYNWCN" && dups) ShowMultipleItemsFndMsg();
      if (!found.IsNothing()) {
        Log("clsContactImp.ImportContact: contact found on logical ID: " + fldmon.GetItemID(found));
        if (MsgType != "SYNWCN") {
          // Option 2 just notes the found contact, and option 3 leaves while nothing has been made
          // yet. Option 1, or 0 after a failed question, goes on and keeps both contacts.
          const int32_t answer = AskIfCreateNewCnt();
          // The found contact goes once the received one is stored.
          if (answer == kMsgOption2) replace_on_logical_id_ = found;
          if (answer == kMsgOption3) return;
        } else {
          // Merge data asks the user nothing: what happens to the found contact is left to the
          // folder monitor, and the message about several matches is suppressed as well.
          fldmon.ProcessSyncMergeImport(found, TargetFolder);
        }
      }
      step = 10;
      ContactItem = ol::mapi::Message();
      step = 11;
    }

    step = 14;
    if (HasMsgFile) {
      step = 20;
      if (!ImportFromMsgFile(took_received_body)) return;
    } else {
      step = 15;
      // An update leaves made_ empty and writes its lines into the contact found. A new contact is
      // created here unless a resumed one already fills made_.
      if (IsNew && made_.IsNothing()) CreateNewContact();
      if (IsNew) {
        ContactItem = made_;
        SafeItem.Item(ContactItem);
      }
      step = 16;
      ImportDataLines(SafeItem);
      step = 17;
      // The user-defined fields are stored as properties after the last line, as several UDF lines
      // may have gone into the same UDFs object.
      if (UDFsImported && UDFs) UDFs->SaveUDFsInNamedProps();
      step = 18;
    }

    step = 33;
    // A new contact would bring the sender's reminder along even though reminders are not synced
    // here. An existing contact keeps its own.
    if (g_.outlookYear > 2003 && !g_.settings.SyncCntReminders && IsNew)
      ItemGeneral::DisableReminders(g_, ContactItem);
    step = 34;
    // The appointment IDs are set unsaved and reach the store with the commit below, so contact
    // and links cannot get out of step. The appointments themselves are marked after it.
    if (g_.gbCalendarSynced) {
      if (!BirthdayID.empty())
        fldmon.SetNamedPropUnsaved(ContactItem, "kxBirthdayID", Variant(BirthdayID), kText);
      if (!AnniversaryID.empty())
        fldmon.SetNamedPropUnsaved(ContactItem, "kxAnniversaryID", Variant(AnniversaryID), kText);
    }
    if (took_received_body)
      fldmon.SetNamedPropUnsaved(ContactItem, "kxBodyCheckSum", Variant(std::string()), kText);
    step = 19;
    // The one commit: the lines and their mirrors, the marks, and the end
    // of the unfinished mark of a contact made here.
    if (!made_.IsNothing()) MarkUnfinished(made_, false);
    // UpdateContact saves nothing when no field was changed, for instance when a new contact came
    // with a header and no lines. A contact made here must still be saved then, or its unfinished
    // mark would stay in the store and the next import would fill it anew.
    if (!UpdateContact(ContactItem) && !made_.IsNothing()) SaveOrKeep(ContactItem);
    if (!made_.IsNothing()) replaced_old_ = true;
  } catch (const Error& e) {
    ErrorPath(e.Number(), e.Description(), step);
    return;
  }

  // The contact is in; what follows links and reports it. A failure here
  // undoes nothing, but it is told.
  const auto told = [this](const char* what, const Error& e) {
    Log(std::string("clsContactImp.ImportContact: ") + what + ": error# " + ImpNum(e.Number()) + " " +
        e.Description());
  };
  if (!replace_on_logical_id_.IsNothing()) {
    try {
      // Deleted after the received contact is stored. Done earlier, a failed save would have cost
      // the user both.
      replace_on_logical_id_.Delete();
    } catch (const Error& e) {
      told("the contact found on its logical ID could not be deleted", e);
    }
  }
  if (g_.gbCalendarSynced && IsNew) {
    // Done after the commit, since the appointment is given the ID of a contact that has to be in
    // the store by then.
    if (!BirthdayID.empty()) SetCntIdImpInApp(BirthdayID);
    if (!AnniversaryID.empty()) SetCntIdImpInApp(AnniversaryID);
  }
  if (IsSyncImport) ++g_.giSyncItemsImported;
  if (took_received_body) {
    try {
      FldMon().CreateItemChangedMsg(ContactItem, TargetFolder);
    } catch (const Error& e) {
      told("the received notes could not be sent on", e);
    }
  }
  try {
    Log(std::string("clsContactImp.ImportContact: ") +
        (IsNew ? "" : "Update processed for contactitem: ") +
        ContactItem.Get("FullName").ToString() + " ID: " + ContactID +
        " in folder: " + TargetFolder.Name() + " from " + (HasMsgFile ? "MSG" : "") +
        " file: " + (HasMsgFile ? MsgFile : DataFile) + " " + ImpNum(g_.giSyncItemsImported));
  } catch (const Error& e) {
    told("the contact's name could not be read", e);
  }
}

// The order matters. ID and unfinished mark are set before the first save, so a stop at any later
// point leaves a contact that the next run finds by its ID and recognises. made_ is set before the
// save, so that a failed save still lets ErrorPath discard the item.
void clsContactImp::CreateNewContact() {
  const ol::mapi::Message made = TargetFolder.Items().Add(Variant(kContactType));
  MarkUnfinished(made, true);
  made_ = made;
  SaveOrKeep(made);
  Log("clsContactImp.ImportContact: new contact created, ID set to: " + ContactID);
}

// Switching on writes the contact's ID, the folder's ID and the mark; switching off changes the
// mark alone and keeps both IDs. Nothing is saved here: the caller's next save carries it.
void clsContactImp::MarkUnfinished(const ol::mapi::Message& poItem, bool pbOn) {
  clsFolderMonitor& fldmon = FldMon();
  if (pbOn) {
    fldmon.SetNamedPropUnsaved(poItem, "kxSCid", Variant(ContactID), kText);
    fldmon.SetNamedPropUnsaved(poItem, "kxFldID", Variant(fldmon.GetFldID(TargetFolder)), kText);
  }
  fldmon.SetNamedPropUnsaved(poItem, "kxImportOpen", Variant(pbOn), kBoolean);
}

// Reads the item file into a new item and lets that item take the place of the contact found,
// instead of changing the old one field by field. False means the user declined the changed notes:
// the new item is then gone and the old contact is as it was. A file that cannot be read raises
// 890.
bool clsContactImp::ImportFromMsgFile(bool& pbTookReceivedBody) {
  clsFolderMonitor& fldmon = FldMon();
  const ol::mapi::Message made = TargetFolder.Items().Add();
  ol::mapi::SafeContactItem safe;
  safe.Item(made);
  // A file this version cannot read, or one that holds no contact: the
  // message waits for a partner of the right version.
  try {
    // The safe item's import is the message's own.
    safe.Item().Import(MsgFile, 3);
    if (!ItemGeneral::IsContactItem(made))
      Raise(13, "clsContactImp.ImportContact", "the item file holds no contact");
  } catch (const Error& e) {
    // The item has not been saved yet, so discarding it is enough and the folder holds nothing to
    // delete.
    if (made.live()) made.live()->Discard();
    if (clsProtocolProc::IsStoreWideFailure(e.Number())) throw;
    // A kept message comes round again, so the same error for the same file is reported the first
    // time only. Without a protocol processor nothing remembers it, and it is told on each run.
    const bool first = !g_.goProtProc || g_.goProtProc->FirstFailure(DataFile, e.Number());
    if (first) {
      if (g_.errHandler) {
        g_.errHandler->ErrorNumber(e.Number());
        g_.errHandler->ErrorDescription(e.Description());
      }
      Report(kImp);
      Log("clsContactImp.ImportContact: item file " + MsgFile + " could not be imported: error# " +
          ImpNum(e.Number()) + " " + e.Description() + "; the message is kept");
    }
    Raise(890, kImp, "the item file could not be imported: " + e.Description());
  }
  // Saved with its marks from the first save on.
  MarkUnfinished(made, true);
  made_ = made;
  MsgItem = made;
  SaveOrKeep(MsgItem);
  if (!HdrLinks.empty()) ItemGeneral::ImportLinks(g_, MsgItem, HdrLinks);
  // Notes are compared only where an existing contact is updated in a writable folder. SafeItem
  // still wraps the old contact here, so its notes can be held against those of the new item; this
  // must stay ahead of the swap below.
  if (!BodyLmt.empty() && !IsNew && !FldReadOnly && !IsSyncImport) {
    if (!ItemGeneral::CheckBody(g_, BodyLmt, SafeItem, MsgItem, *comp_, pbTookReceivedBody)) {
      Log("clsContactImp.ImportContact: user cancels import of changed notes field");
      RemoveMadeContact();
      return false;
    }
  }
  // Puts the user's own reminder time back on the new copy, read before the import. It is written
  // only when it differs.
  if (g_.outlookYear > 2003 && !g_.settings.SyncCntReminders && !IsNew && kept_reminder_ &&
      MsgItem.Get("ReminderTime").ToDate() != *kept_reminder_)
    MsgItem.Set("ReminderTime", *kept_reminder_);
  if (!g_.goCntProc) Raise(91, kImp, "no contact processor");
  g_.goCntProc->SetPropsInNamedProps(MsgItem);
  // The new copy as received, before the old one goes.
  SaveOrKeep(MsgItem);
  // By now the new copy is stored, so a stop between save and delete leaves two copies with one
  // ID, the new one still marked unfinished. Comparing entry IDs keeps the new copy from being
  // deleted as the old one.
  if (!ContactItem.IsNothing() && ContactItem.EntryID() != MsgItem.EntryID()) {
    fldmon.DeleteItem(ContactItem, true);
  }
  ContactItem = MsgItem;
  SafeItem.Item(ContactItem);
  // The contact found on its ID is gone: the new copy stands for it.
  replaced_old_ = true;
  // No line went through UpdateProperty on this path, so the flag is set by hand. Without it
  // UpdateContact would return before writing the marks.
  ContactChanged = true;
  return true;
}

// Turns a refused save into the error the callers rely on: a store-wide failure keeps its number,
// another one becomes 890.
void clsContactImp::SaveOrKeep(const ol::mapi::Message& poItem) {
  try {
    poItem.Save();
  } catch (const Error& e) {
    KeepAfterSaveFailure(e.Number(), e.Description());
  }
}

// Does not return: it ends in a raise whatever happens before. Telling the user comes second, so
// an error while reading the subject or showing the message is swallowed and the 890 still gets
// out.
void clsContactImp::KeepAfterSaveFailure(int32_t plErr, const std::string& psErr) {
  // A store that takes no change at all is the error path's.
  if (clsProtocolProc::IsStoreWideFailure(plErr))
    Raise(plErr, "clsContactImp.UpdateContact", psErr);
  std::string subject;
  try {
    subject = ContactItem.IsNothing() ? DisplayName : ContactItem.Subject();
  } catch (const Error&) {
    subject = DisplayName;
  }
  if (subject.empty()) subject = DisplayName;
  try {
    Log("clsContactImp.UpdateContact: Outlook is unable to save contact " + ContactID + " " +
        subject + " in folder: " + FolderName());
    if (!g_.goProtProc || g_.goProtProc->FirstFailure(DataFile, plErr))
      g_.ShowMsgBox(Text(291, subject, FolderName()), "CntSaveErr", true);
  } catch (const Error&) {
  }
  Raise(890, "clsContactImp.UpdateContact", psErr);
}

// Undoes CreateNewContact or the item made from a file. It runs inside error handling, so its own
// failure is logged and not raised, which would hide the first error.
void clsContactImp::RemoveMadeContact() {
  if (made_.IsNothing()) return;
  try {
    // An empty entry ID means the item was never saved, and it is thrown away in memory. Once
    // saved it has to be deleted from the folder.
    if (made_.EntryID().empty()) {
      if (made_.live()) made_.live()->Discard();
    } else {
      FldMon().DeleteItem(made_, true);
    }
  } catch (const Error& e) {
    Log("clsContactImp.ImportContact: contact of a failed import could not be removed: error# " +
        ImpNum(e.Number()) + " " + e.Description());
  }
  // When both handles stand for the same object, ContactItem must go as well, or ErrorPath would
  // next work on a contact that was just removed.
  if (ContactItem.live() == made_.live()) ContactItem = ol::mapi::Message();
  made_ = ol::mapi::Message();
}

// Clears up first and reports second. A contact made here is removed unless replaced_old_ is set,
// unsaved changes are dropped and the file is closed. Then the manager gets the error, and if it
// returns, ImportContact ends normally. Store-wide failures end in kKeptUnapplied, and without a
// manager the error is raised as it came.
void clsContactImp::ErrorPath(int32_t plErr, const std::string& psErr, int16_t piStep) {
  // Nothing half-applied stays: a contact made here goes unless it has
  // already taken the old one's place, and the user's contact keeps what
  // it had at its last save.
  if (!replaced_old_) RemoveMadeContact();
  if (!ContactItem.IsNothing() && ContactItem.live() && ContactItem.live()->dirty())
    ContactItem.live()->Discard();
  data_file_.reset();
  if (!g_.goManager) Raise(plErr, kImp, psErr);
  if (clsProtocolProc::IsStoreWideFailure(plErr)) {
    // The store takes no change now (its disk full, say): the message
    // waits, and the partner's later ones behind it; told once.
    if (!g_.goProtProc || g_.goProtProc->FirstFailure(DataFile, plErr)) {
      try {
        g_.goManager->HandleImportError(plErr, psErr, DataFile, FldPathAndType, Header, kImp,
                                        IsSyncImport, ErrInHeader, ItemTypeText, DisplayName,
                                        piStep);
      } catch (const Error&) {
        // Reported; what it raises would delete the message.
      }
    }
    Raise(clsProtocolProc::kKeptUnapplied, kImp, psErr);
  }
  g_.goManager->HandleImportError(plErr, psErr, DataFile, FldPathAndType, Header, kImp,
                                  IsSyncImport, ErrInHeader, ItemTypeText, DisplayName, piStep);
}

// ---------------------------------------------------------------------------
// The cases that refuse, ask or tell

bool clsContactImp::SeeIfAskMsg() {
  // True tells ImportContact to ask the sender for the contact. For a contact that is not shared
  // the item file decides: it holds a whole contact, which can be made new from it, while field
  // lines carry an update that needs the contact to be there. A failure is reported and answers
  // False.
  try {
    if (!IsShared) {
      Log("clsContactImp.SeeIfAskMsg: update to a synced contact which is not found");
      return !HasMsgFile;
    }
    if (g_.settings.CreateInDefFlds) {
      Log("clsContactImp.SeeIfAskMsg: update to a shared contact in def fld.");
      return true;
    }
    Log("clsContactImp.SeeIfAskMsg: update to a shared contact NOT in def fld.");
    if (!g_.goCntProc) return true;
    ContactItem = g_.goCntProc->SearchContactInOtherFlds(ContactID);
    if (ContactItem.IsNothing()) return true;
    TargetFolder = ContactItem.Parent();
    return false;
  } catch (const Error&) {
    Report("clsContactImp.SeeIfAskMsg");
    return false;
  }
}

// Guards against an ID that has come to stand for two people. The address alone is enough, or
// first and last name together: a contact with a new address but the same names passes, and so
// does one with a new last name but the same address. If both changed, the user is told and the
// caller raises 900.
bool clsContactImp::CheckLogicalIDprops() {
  try {
    const std::string first = ContactItem.Get("FirstName").ToString();
    const std::string last = ContactItem.Get("LastName").ToString();
    if (HdrEmail1 == SafeItem.Email1Address() || (first == HdrFirstName && last == HdrLastName))
      return true;
    const std::string subject = ContactItem.Subject();
    g_.ShowMsgBox(Text(585, Text(619, ItemTypeText), FolderName()) + kNl2 + Text(623, ContactID) +
                      kNl2 + Text(590, ItemTypeText) + HdrFirstName + " " + HdrLastName + kNl +
                      Text(591, ItemTypeText) + subject + kNl2 +
                      Text(586, ItemTypeText, Text(621), ItemTypeText) + kNl2 + Text(579),
                  "CntSameIDdiffcnt", true);
    Log("clsContactImp.CheckLogicalIDprops: Two Contacts with same ID's detected! ID: " +
        ContactID + " Existing contact: " + subject + ". Contact to import: " + HdrFirstName + " " +
        HdrLastName);
    return false;
  } catch (const Error&) {
    Report("clsContactImp.CheckLogicalIDprops");
    return false;
  }
}

// Stricter than CheckLogicalIDprops: address, first name and last name must all agree to count as
// the same contact. It changes nothing and decides nothing, as the caller refuses the message in
// either case.
void clsContactImp::CheckIDOnNewContact() {
  const std::string first = ContactItem.Get("FirstName").ToString();
  const std::string last = ContactItem.Get("LastName").ToString();
  if (HdrEmail1 == SafeItem.Email1Address() && first == HdrFirstName && last == HdrLastName) {
    // The same contact: its import finished before a stop kept the file.
    Log("clsContactImp.ImportContact: CNTNEW msg received while this contact with ID " + ContactID +
        " already exists in this folder. Import skipped");
    return;
  }
  g_.ShowMsgBox(Text(585, Text(620, ItemTypeText), FolderName()) + kNl2 + Text(623, ContactID) +
                    kNl2 + Text(590, ItemTypeText) + HdrFirstName + " " + HdrLastName + kNl +
                    Text(591, ItemTypeText) + first + " " + last + kNl2 +
                    Text(586, ItemTypeText, Text(622), ItemTypeText) + kNl2 + Text(579),
                "CntIDdiffcnt", true);
  Log("clsContactImp.ImportContact: CNTNEW msg received while itemID " + ContactID +
      " already exists in this folder for ANOTHER item. Existing contact: " + first + " " + last +
      ". New Contact to import skipped: " + HdrFirstName + " " + HdrLastName);
}

// Informs and asks nothing. The import goes on with the one contact the search returned, and the
// question about that one follows in AskIfCreateNewCnt.
void clsContactImp::ShowMultipleItemsFndMsg() {
  const std::string lid = g_.goCntProc ? g_.goCntProc->GetLogicalIDString(HdrFirstName, HdrLastName,
                                                                          HdrCompany, HdrEmail1)
                                       : std::string();
  Log("clsContactImp.ShowMultipleItemsFndMsg: more contacts FOUND with same logical ID: " + lid);
  g_.ShowMsgBox(Text(566, ItemTypeText, ItemTypeText) + kNl2 + Text(602, ItemTypeText) + kNl2 + lid,
                "ShowDuplicateCntsFnd", true);
}

// Returns the option chosen, or 0 when the question failed or the answer is unknown. The caller
// neither deletes nor skips on 0, so a failure ends with both contacts kept.
int32_t clsContactImp::AskIfCreateNewCnt() {
  try {
    const std::string lid = g_.goCntProc ? g_.goCntProc->GetLogicalIDString(
                                               HdrFirstName, HdrLastName, HdrCompany, HdrEmail1)
                                         : std::string();
    Log("clsContactImp.AskIfCreateNewCnt: DUPLICATE Contact with same logical ID already exists: " +
        lid);
    const std::string message = Text(576, ItemTypeText, ItemTypeText, FolderName()) + kNl2 +
                                Text(602, ItemTypeText) + kNl2 + lid + kNl2 + Text(188) + kNl2 +
                                Text(604, ItemTypeText);
    // 0 means no choice has been remembered yet. Otherwise the earlier answer is used again and no
    // dialog opens.
    int32_t answer = g_.goRemDataProc ? g_.goRemDataProc->ChoiceDupCntFnd : 0;
    if (answer == 0) {
      clsMsg msg(g_);
      msg.Message = message;
      msg.Option1 = Text(1157, ItemTypeText);
      msg.Option2 = Text(1158, ItemTypeText, ItemTypeText);
      msg.Option3 = Text(1159, ItemTypeText);
      msg.CaptionCheckBox(Text(631));
      msg.TimeOutMinutes(g_.settings.DialogTimeOutMinutes);
      answer = msg.ShowOptionsMsg(false);
      // Closed, timed out or nobody there: both contacts are kept.
      if (!msg.IsOkClicked()) answer = kMsgOption1;
      // The answer is remembered only when the user confirmed it with the box ticked. A dialog
      // that timed out keeps both contacts this once and does not decide for the contacts that
      // follow.
      if (msg.IsOkClicked() && msg.IsCheckboxSet() && g_.goRemDataProc)
        g_.goRemDataProc->ChoiceDupCntFnd = answer;
    }
    switch (answer) {
      case kMsgOption1:
        Log("clsContactImp.AskIfCreateNewCnt: DUPLICATE contact will be created.");
        return answer;
      case kMsgOption2:
        Log("clsContactImp.AskIfCreateNewCnt: Contact will be imported and existing contact found "
            "will be DELETED");
        return answer;
      case kMsgOption3:
        Log("clsContactImp.AskIfCreateNewCnt: import of this contact " + ContactID +
            " will be SKIPPED!");
        return answer;
      default:
        return 0;
    }
  } catch (const Error&) {
    Report("clsContactImp.AskIfCreateNewCnt");
    return 0;
  }
}

// Errors are reported and not raised, because the contact is already stored and a missing link
// must not undo it. Without an open calendar folder it ends as if the appointment had not been
// found.
void clsContactImp::SetCntIdImpInApp(const std::string& psAppID) {
  try {
    clsFolderMonitor& fldmon = FldMon();
    bool dups = false;
    const ol::mapi::Message app = g_.goCalendarFld.IsNothing()
                                      ? ol::mapi::Message()
                                      : fldmon.FindItemInFolder(psAppID, g_.goCalendarFld, dups);
    if (app.IsNothing()) {
      Log("clsContactImp.SetCntIdImpInApp; BA-proc: corresponding appointment not found");
      return;
    }
    // The value is the contact's ID and the folder ID from the header, joined by a semicolon:
    // contact "C12" in folder "F3" gives "C12;F3". The appointment needs a save of its own, as the
    // contact's commit does not cover it.
    fldmon.SetNamedPropUnsaved(app, "kxContact", Variant(ContactID + ";" + FolderID), kText);
    app.Save();
    Log("clsContactImp.SetCntIdImpInApp: BA-proc: app " + app.Subject() +
        " marked with kxContact ID " + ContactID);
  } catch (const Error&) {
    Report("clsContactImp.SetCntIdImpInApp");
  }
}

// ---------------------------------------------------------------------------
// The lines

void clsContactImp::ImportDataLines(const ol::mapi::SafeContactItem& poItem) {
  // Goes on behind the header that File read. Without an open file, or with no data in it, the
  // contact is left as it is and ContactChanged stays unset.
  if (!data_file_) return;
  bool has_data = false;
  const std::vector<ItemGeneral::TxtDataRow> rows =
      ItemGeneral::ImportTxtData(g_, *data_file_, has_data);
  if (!has_data) return;
  for (const auto& row : rows) {
    // A copy, because UpdateProperty empties the text when it carries the delete mark.
    std::string value = row.value;
    try {
      UpdateProperty(poItem, row.key, value, true);
    } catch (const Error& e) {
      // A line the contact refuses is told and skipped; a store that takes
      // nothing ends the import.
      if (clsProtocolProc::IsStoreWideFailure(e.Number())) throw;
      // A damaged value is left out, the rest taken; told once a message.
      if (e.Number() == ol::hr::kCorruptData &&
          (!g_.goProtProc || g_.goProtProc->FirstFailure(DataFile, e.Number()))) {
        if (g_.errHandler) {
          g_.errHandler->ErrorNumber(e.Number());
          g_.errHandler->ErrorDescription(e.Description());
        }
        Report("clsContactImp.ImportDataLines");
      }
    }
  }
}

// Applies one line to the contact: sets the field and, for most kinds, its mirror with the same
// value. The mirror matters because a field that differs from it counts as changed here, and the
// received value would then be sent out again. Nothing is saved, so a later failure can still drop
// the changes by discarding the item.
void clsContactImp::UpdateProperty(const ol::mapi::SafeContactItem& poItem,
                                   const std::string& psKey, std::string& psValue,
                                   bool pbFromDataFile) {
  const std::string& key = psKey;
  // Keeps the text as received for the error log, since psValue may be emptied below.
  const std::string shown = psValue;
  try {
    clsFolderMonitor& fldmon = FldMon();
    const ol::mapi::Message item = poItem.Item();
    // A value that begins with "@DEL@" means the field was emptied by the sender, so it goes on as
    // "". Categories and UDF lines are left alone because their values are change lists with
    // readers of their own.
    if (key != "Categories" && key != "UDF" && psValue.substr(0, 5) == "@DEL@") psValue.clear();
    const std::string& value = psValue;
    const int32_t year = g_.outlookYear;
    // Unsaved: the lines reach the store with the contact's one save.
    auto mirror = [&](const std::string& name, const std::string& v) {
      fldmon.SetNamedPropUnsaved(item, name, Variant(v), kText);
    };
    auto date = [&](const char* name, Date& held) {
      // A cleared date is stored as the no-date value, while its mirror becomes an empty text.
      if (value.empty()) {
        poItem.Set(name, Variant(Date::FromSerial(kNoDate)));
        mirror(std::string("kx") + name, "");
        return;
      }
      const Date d = kxCDate(g_, psValue);
      // A date that cannot be read fails its line rather than landing in
      // 1899.
      if (d.Serial() == 0)
        Raise(ol::hr::kCorruptData, "clsContactImp",
              std::string("the value of ") + name + " cannot be read: " + psValue);
      // In a compare the partner's date is kept aside in its Cmp member and the contact's own date
      // stays unset. The mirror is written in both cases.
      if (CompareMode && pbFromDataFile)
        held = d;
      else
        poItem.Set(name, Variant(d));
      mirror(std::string("kx") + name, psValue);
    };

    if (key == "Links") {
      // The compare's contact is never saved, and links take no part in it.
      if (temporary_) return;
      ItemGeneral::ImportLinks(g_, item, HdrLinks);
      mirror("kxLinks", ItemGeneral::GetLinksNamedProp(g_, item));
    } else if (key == "Body") {
      // Only the compare reads notes from a line: the partner's on its
      // contact, or the partner's taken over here.
      if (CompareMode) {
        // The notes go onto the item in a compare alone. BodyReceived records that they came from
        // the partner's file, as opposed to a call that takes a value over.
        item.Body(value);
        if (pbFromDataFile) BodyReceived = true;
      }
    } else if (key == "Anniversary") {
      date("Anniversary", CmpAnniversary);
    } else if (key == "Birthday") {
      date("Birthday", CmpBirthday);
    } else if (key == "CatAll") {
      // CatAll carries the complete list and replaces what the contact has. The Categories line
      // further down carries changes to that list.
      item.Categories(value);
      Log("clsConProc.UpdateProperty: all categories imported: " + item.Categories());
      mirror("kxCategories", value);
    } else if (key == "Categories") {
      // The change is worked into the contact's present categories, so ones added here survive.
      // The mirror takes the resulting list read back from the item, not the line's text, which is
      // no list to compare with.
      item.Categories(ItemGeneral::ImportCategoryChange(g_, item.Categories(), value));
      mirror("kxCategories", item.Categories());
    } else if (key == "UDF") {
      // Made at the first UDF line and shared by the later ones. ImportContact stores the result
      // as properties once the lines are through.
      if (!UDFs) UDFs = std::make_shared<clsUDFs>(g_);
      // The compare's contact has no entry ID to be opened by: its own
      // object-model item takes the field.
      if (temporary_ && item.live() == temporary_->live())
        UDFs->ObjToMonitor(*temporary_);
      else
        UDFs->ObjToMonitor(item);
      UDFs->ImportUDFchanges(value);
      UDFsImported = true;
    } else if (key == "IMAddress") {
      // With Outlook 2000 or older the line is passed over without an error, and the mirror is
      // left alone too.
      if (year > 2000) {
        poItem.Set(key, Variant(value));
        mirror("kxIMAddress", value);
      }
    } else if (key == "MessageClass") {
      item.MessageClass(value);
    } else if (OneOf(key,
                     {"FlagRequest", "FlagDueBy", "FlagStatus", "FlagCompleteTime", "FlagColor",
                      "TaskDueDate", "TaskStartDate", "ToDoTaskOrdinal", "TaskSubject"})) {
      std::string v = value;
      ItemGeneral::UpdFlagInfo(g_, item, key, v);
    } else if (OneOf(key, {"ReminderTime", "ReminderSet", "ReminderSoundFile", "ReminderPlaySound",
                           "ReminderOverrideDefault"})) {
      // Reminder lines count only when this computer syncs contact reminders and runs an Outlook
      // newer than 2003. Otherwise the contact's own reminder is untouched.
      if (year > 2003 && g_.settings.SyncCntReminders)
        ItemGeneral::UpdReminderFields(g_, item, key, value);
    } else if (OneOf(key, {"Gender", "Sensitivity", "SelectedMailingAddress"})) {
      if (value.empty()) {
        poItem.Set(key, Variant(int32_t{0}));
      } else {
        poItem.Set(key, Variant(ToLong(value)));
        mirror("kx" + key, value);
      }
    } else if (key == "BusinessCardLayoutXml") {
      if (year > 2003) {
        poItem.Set(key, Variant(value));
        mirror("kxBusinessCardLayoutXml", value);
      }
    } else if (OneOf(key, {"Email1DisplayName", "Email2DisplayName", "Email3DisplayName"})) {
      if (year > 2000) {
        // Either half may fail without the other.
        try {
          poItem.Set(key, Variant(value));
        } catch (const Error&) {
        }
        try {
          mirror("kx" + key, value);
        } catch (const Error&) {
        }
      }
    } else if (IsPlainTextKey(key)) {
      // After the year-bound text fields above, which have their own rules.
      poItem.Set(key, Variant(value));
      mirror("kx" + key, value);
    }
    // Also reached when the Outlook version or a setting passed the value over, so a single line
    // that raised no error is enough for UpdateContact to save.
    ContactChanged = true;
  } catch (const Error& e) {
    if (e.Number() != kSilent)
      Log("clsContactImp.UpdateProperty: error# " + ImpNum(e.Number()) +
          " not displayed when updating propery " + key + " with value: " + shown +
          ". Error: " + e.Description());
    // The number is passed on unchanged: ImportDataLines uses it to tell a store that takes
    // nothing from a single damaged value.
    Raise(e.Number(), "clsContactImp.UpdateProperty", e.Description());
  }
}

// Adds the closing marks and saves. False means that nothing was changed and nothing saved, so a
// caller with a contact made in this run has to save it itself. A refused save does not return but
// raises through KeepAfterSaveFailure.
bool clsContactImp::UpdateContact(const ol::mapi::Message& poItem) {
  try {
    if (!ContactChanged) {
      Log("clsContactImp.UpdateContact: contact has not been changed, no update!");
      return false;
    }
    // The category is set before the save below, so it needs no second one. Sync and merge data
    // get none, as the test admits just CNTNEW and CNTUPD.
    if ((MsgType == "CNTNEW" || MsgType == "CNTUPD") && g_.settings.UseTovimerCats)
      ItemGeneral::SetNewOrChangedCat(g_, poItem, IsNew);
    if (!FldMon().IsFldReadOnly(TargetFolder) && g_.settings.MarkContactUnread) poItem.UnRead(true);
  } catch (const Error& e) {
    Raise(e.Number(), "clsContactImp.UpdateContact", e.Description());
  }
  // The mark is saved with the contact: one commit.
  try {
    // This call writes the contact to the store, so whatever was set unsaved during the import
    // becomes permanent here. A property set after it would need another save.
    FldMon().SetToviLMT(poItem);
  } catch (const Error& e) {
    KeepAfterSaveFailure(e.Number(), e.Description());
  }
  try {
    Log("clsContactImp.UpdateContact: contact updated");
  } catch (const Error&) {
  }
  return true;
}

}  // namespace tov
