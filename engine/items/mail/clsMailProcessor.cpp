// The mail processor's sending entry, its mirrors, the field lines of a
// changed item and the sender and display text of the logical identity.
#include "engine/items/mail/MailTags.h"
#include "engine/items/mail/clsMailProcessor.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/MirrorWriter.h"
#include "engine/items/general/PartnerSend.h"
#include "engine/items/general/clsUDFs.h"
#include "engine/items/mail/clsMail.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {


// Hands mail and post items to a short-lived clsMail wrapper for sending, and keeps the mirrors
// that the wrapper's change test compares with. On the receiving side, the data file's lines are
// parsed into rows first, and each row then goes through UpdateProperty, which sets the field and,
// for several keys, its mirror to match. Neither is saved there, so the caller has to save the
// item. Sending and reading the sender's name end their errors here, while writing mirrors and
// importing lines log them and raise them again.
std::string ProcNum(int32_t n) { return std::to_string(n); }

// Called inside the callers' try blocks, so a missing folder monitor surfaces as error 91 and
// takes the same route as their other failures.
clsFolderMonitor& Fldmon(SrvGlobals& g, const char* proc) {
  if (!g.gofldmon) Raise(91, proc, "Object variable or With block variable not set");
  return *g.gofldmon;
}

const ol::mapi::Utils& Utils(SrvGlobals& g, const char* proc) {
  if (!g.goredUtil) Raise(91, proc, "Object variable or With block variable not set");
  return g.goredUtil->utils;
}

// Serves log lines, some of them written inside catch blocks. It swallows its own error so that an
// unreadable subject cannot replace the failure being logged.
std::string SubjectOf(const ol::Object& item) {
  try {
    return ol::mapi::Message::From(item).Subject();
  } catch (const Error&) {
    return {};
  }
}

// Keys that UpdateProperty passes on unchanged to ItemGeneral::UpdFlagInfo. A flag key missing
// here would match no branch there and be dropped without a log line.
bool IsFlagKey(const std::string& k) {
  return k == "FlagRequest" || k == "FlagDueBy" || k == "FlagStatus" || k == "FlagCompleteTime" ||
         k == "FlagColor" || k == "TaskDueDate" || k == "TaskStartDate" || k == "ToDoTaskOrdinal" ||
         k == "TaskSubject";
}

// Kept apart from the flag keys because reminders are applied only under a setting and depend on
// the Outlook year.
bool IsReminderKey(const std::string& k) {
  return k == "ReminderTime" || k == "ReminderSet" || k == "ReminderSoundFile" ||
         k == "ReminderPlaySound" || k == "ReminderOverrideDefault";
}

}  // namespace

clsMailProcessor::~clsMailProcessor() {
  if (g_.mainLog && g_.IsDetailLogging())
    Log("clsMailProcessor.Class_Terminate: processor terminated");
}

void clsMailProcessor::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

// ---------------------------------------------------------------------------
// Sending

void clsMailProcessor::CreateMailDataFiles(const ol::Object& poItem, const ol::mapi::Folder& poFld,
                                           bool pbCreateDuplicate, int32_t peAction,
                                           const PartnerComps* pcolComps) {
  constexpr const char* kProc = "clsMailProc.CreateMailDataFiles";
  try {
    clsFolderMonitor& fldmon = Fldmon(g_, kProc);
    // An item of another type is logged and stamped through SetToviLMT, but no wrapper is made and
    // no partner gets a file.
    if (!ItemGeneral::IsMailOrPost(poItem)) {
      Log("clsMailProc.CreateMailDataFiles: item with type " + poItem.TypeName() +
          " is not supported. Subject: " + SubjectOf(poItem) + ". No datafiles are created");
      fldmon.SetToviLMT(ol::mapi::Message::From(poItem));
      return;
    }
    clsMail mail(g_);
    // Binding comes first: mail.Folder() below is what the partner list is built from, and when
    // poFld is nothing the wrapper takes the item's own folder.
    mail.SetMailItem(poItem, poFld);
    mail.CreateDuplicate(pbCreateDuplicate);
    mail.CreateMsgData(PartnersOf(g_, fldmon, mail.Folder(), pcolComps), peAction);
  } catch (const Error& e) {
    // Error 271 is taken to mean that the item is gone, so it is logged and does not reach the
    // error handler.
    if (e.Number() == 271) {
      Log("clsMailProc.CreateMailDataFiles: error 271 ignored. Mail already removed by anti-spam?");
      return;
    }
    if (!g_.errHandler) return;
    g_.errHandler->ErrorNumber(e.Number());
    g_.errHandler->ErrorDescription(e.Description());
    g_.errHandler->HandleError(kProc);
  }
}

// ---------------------------------------------------------------------------
// Sender and display text

std::string clsMailProcessor::GetSenderName(const ol::Object& poItem) {
  try {
    std::string name;
    // Mail and post items each need their own safe wrapper to read the sender. Anything else
    // leaves the name empty without an error.
    if (ItemGeneral::IsMailItem(poItem)) {
      ol::mapi::SafeMailItem safe;
      safe.Item(poItem);
      name = safe.SenderName();
    } else if (ItemGeneral::IsPostItem(poItem)) {
      ol::mapi::SafePostItem safe;
      safe.Item(poItem);
      name = safe.SenderName();
    }
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
    return name;
  } catch (const Error&) {
    if (g_.errHandler) g_.errHandler->HandleError("clsMailProc.GetSenderName");
    return {};
  }
}

// Builds four lines, with a colon after the first label only. For subject "Offer", sender "Ann"
// and time "10:00" they are text 706 with ": Offer", text 919 with " Ann", text 918 with " 10:00",
// and text 660 alone. Without a language table the labels are empty but the values still show.
std::string clsMailProcessor::GetMailLogicalIDString(const std::string& psReceived,
                                                     const std::string& psSender,
                                                     const std::string& psSubject) {
  auto lang = [&](int16_t nr) { return g_.lang ? g_.lang->GetStr(nr) : std::string(); };
  return lang(706) + ": " + psSubject + "\r\n" + lang(919) + " " + psSender + "\r\n" + lang(918) +
         " " + psReceived + "\r\n" + lang(660);
}

// ---------------------------------------------------------------------------
// Mirrors

void clsMailProcessor::SetPropsInNamedProps(const ol::Object& poItem, MirrorWriter* poWriter) {
  constexpr const char* kProc = "clsMailProc.SetPropsInNamedProps";
  const ol::mapi::Message item = ol::mapi::Message::From(poItem);
  try {
    clsFolderMonitor& fldmon = Fldmon(g_, kProc);
    // One route for the mirrors written directly below. The type code has to fit the value: 0 goes
    // with text, 2 with a Boolean and 4 with a whole number.
    auto mirror = [&](const char* name, const Variant& value, int32_t type) {
      WriteMirror(fldmon, item, poWriter, name, value, type);
    };
    const std::string subject = Trim(item.Subject());
    if (!subject.empty()) mirror("kxSubject", Variant(subject), 0);
    ItemGeneral::SetTaskFlagFields(g_, item, poWriter);
    if (g_.outlookYear > 2003) ItemGeneral::SetReminderFields(g_, item, poWriter);
    // Written without a condition, unlike its neighbours, because False is as much a baseline as
    // True.
    mirror("kxUnread", Variant(item.UnRead()), 2);
    std::string cats = item.Categories();
    if (!Trim(cats).empty()) {
      bool removed = false;
      // The mirror holds the list as RemoveTovimerCats returns it. The item's own categories are
      // not set here.
      mirror("kxCategories", Variant(ItemGeneral::RemoveTovimerCats(g_, cats, removed)), 0);
    }
    ol::mapi::SafeMailItem safe;
    safe.Item(item);
    const std::string body = Trim(safe.Body());
    // Only a checksum of the trimmed body is kept, as text, so a later body change can be noticed
    // without storing a second copy of the body.
    if (!body.empty()) mirror("kxBodyCheckSum", Variant(ProcNum(kxStrChecksum(body))), 0);
    const ol::mapi::Utils& utils = Utils(g_, kProc);
    const int32_t icon = utils.GetOneProp(item, kPrIconIndex).ToInt32();
    // Icon index 1 and anything below it is not mirrored; 2 is the first value that is.
    if (icon > 1) mirror("kxIconID", Variant(icon), 4);
    utils.Cleanup();
  } catch (const Error& e) {
    Log("clsMailProc.SetPropsInNamedProps: error# " + ProcNum(e.Number()) + " for " + SubjectOf(item) +
        " error= " + e.Description());
    Raise(e.Number(), kProc, e.Description());
  }
}

// ---------------------------------------------------------------------------
// Field lines of a changed item

void clsMailProcessor::ImportMailDataFromTxt(const ol::mapi::Message& poItem,
                                             const std::string& psFile) {
  try {
    os::TextFile file(g_.machine().files(), psFile, os::TextFile::Mode::Input);
    if (!file.Eof()) file.LineInput();  // the header
    bool has_data = false;
    // The whole file is parsed before the first row is applied. If a row then fails, the earlier
    // ones are already on the item in memory, so the caller must not save it after an error.
    const std::vector<ItemGeneral::TxtDataRow> rows =
        ItemGeneral::ImportTxtData(g_, file, has_data);
    if (has_data)
      for (const ItemGeneral::TxtDataRow& row : rows) UpdateProperty(poItem, row.key, row.value);
    file.Close();
  } catch (const Error& e) {
    Log("clsMailProc.ImportMailDataFromTxt: error# " + ProcNum(e.Number()) + " for " +
        SubjectOf(poItem) + " error= " + e.Description());
    Raise(e.Number(), "clsMailProc.ImportMailDataFromTxt", e.Description());
  }
}

void clsMailProcessor::UpdateProperty(const ol::mapi::Message& poItem, const std::string& psKey,
                                      std::string psValue) {
  constexpr const char* kProc = "clsMailProc.UpdateProperty";
  // Kept because psValue may be cleared below; the log line in the catch then still shows "@DEL@"
  // as it arrived.
  const std::string received = psValue;
  try {
    clsFolderMonitor& fldmon = Fldmon(g_, kProc);
    // "@DEL@" stands for a removed value and becomes an empty text, so "Subject" with "@DEL@"
    // empties both the subject and kxSubject. "UDF" and "Categories" are left out because their
    // import routines take the raw text.
    if (psKey != "UDF" && psKey != "Categories" && psValue == "@DEL@") psValue.clear();
    auto mirror = [&](const char* name, const Variant& value, int32_t type) {
      // Setting the mirror together with the field keeps the received value from looking like a
      // local change at the next test. Both wait for the same save of the item.
      fldmon.SetNamedPropUnsaved(poItem, name, value, type);
    };
    // A key that fits no branch is passed over without an error, and the rows after it are still
    // applied.
    if (psKey == "Subject") {
      poItem.Subject(psValue);
      mirror("kxSubject", Variant(psValue), 0);
    } else if (psKey == "Unread") {
      // "1", "-1" and "True" in any letter case mean unread; anything else, an empty value
      // included, marks the item read.
      const bool unread =
          psValue == "1" || os::text::EqualsFolded(psValue, "True") || psValue == "-1";
      poItem.UnRead(unread);
      mirror("kxUnread", Variant(unread), 2);
      SetUnreadItemsCnt(poItem.Parent());
    } else if (psKey == "Categories") {
      // The value is a change to be merged into the present list, so the mirror is read back from
      // the item. "CatAll" replaces the whole list and mirrors the value as received.
      poItem.Categories(ItemGeneral::ImportCategoryChange(g_, poItem.Categories(), psValue));
      mirror("kxCategories", Variant(poItem.Categories()), 0);
    } else if (psKey == "CatAll") {
      poItem.Categories(psValue);
      Log("clsConProc.ProcessLine: all categories imported: " + poItem.Categories());
      mirror("kxCategories", Variant(psValue), 0);
    } else if (psKey == "UDF") {
      clsUDFs udfs(g_);
      // The item must be bound before the import, and the mirrors are written last so that they
      // hold the imported values.
      udfs.ObjToMonitor(poItem);
      udfs.ImportUDFchanges(psValue);
      udfs.SaveUDFsInNamedProps();
    } else if (psKey == "MessageClass") {
      poItem.MessageClass(psValue);
    } else if (IsFlagKey(psKey)) {
      ItemGeneral::UpdFlagInfo(g_, poItem, psKey, psValue);
    } else if (IsReminderKey(psKey)) {
      // With the setting on, Outlook years after 2003 take both mail and post items, while 2003
      // takes mail items only. A reminder row for a post item in 2003 is therefore skipped
      // silently.
      if (g_.settings.SyncEmailReminders &&
          (g_.outlookYear > 2003 || (g_.outlookYear == 2003 && ItemGeneral::IsMailItem(poItem))))
        ItemGeneral::UpdReminderFields(g_, poItem, psKey, psValue);
    } else if (psKey == "IconID") {
      const int32_t icon = Variant(psValue).ToInt32();
      Utils(g_, kProc).HrSetOneProp(poItem, kPrIconIndex, Variant(icon), false);
      mirror("kxIconID", Variant(icon), 4);
    } else if (psKey == "LastVerb") {
      // An empty value, or "@DEL@" cleared above, leaves the property as it is. The same holds for
      // "LastVerbTime", and neither key has a mirror.
      if (!psValue.empty())
        Utils(g_, kProc).HrSetOneProp(poItem, kPrLastVerbExecuted,
                                      Variant(Variant(psValue).ToInt32()), false);
    } else if (psKey == "LastVerbTime") {
      if (!psValue.empty()) {
        std::string text = psValue;
        Utils(g_, kProc).HrSetOneProp(poItem, kPrLastVerbExecutionTime, Variant(kxCDate(g_, text)),
                                      false);
      }
    }
  } catch (const Error& e) {
    Log("clsMailProc.UpdateProperty: error# " + ProcNum(e.Number()) +
        " not displayed when updating propery " + psKey + " with value: " + received +
        ". Error: " + e.Description());
    // The number is passed on unchanged so that callers can still act on it; only the procedure
    // name is new.
    Raise(e.Number(), kProc, e.Description());
  }
}

}  // namespace tov
