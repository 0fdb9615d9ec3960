/*
 * Moves contacts between the mail store and the sync partners. An incoming message goes to an
 * importer made for that one message, and an outgoing contact to a wrapper made for that one send,
 * so no contact's state carries over to the next. What outlives a call sits in the shared globals:
 * the folder monitor, the cached list of contact folders, the log and the error handler.
 * SetPropsInNamedProps stores a contact's values beside it as named properties, and
 * RestoreOneoffsContacts later reads one of them, kxOrgMsgcls, to give a form class back. Some
 * entry points raise to the caller while others end their failures at the error handler, so
 * callers cannot treat them alike.
 */
#include "engine/items/contacts/clsContactProcessor.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/contacts/ContactCodes.h"
#include "engine/items/contacts/ContactFields.h"
#include "engine/items/contacts/clsContact.h"
#include "engine/items/contacts/clsContactImp.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/MirrorWriter.h"
#include "engine/items/general/clsUDFs.h"
#include "platform/core/Text.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

namespace tov {
namespace {


// Compares only the start of the name and ignores what follows; case counts, and a name shorter
// than the prefix cannot match.
bool IsPicture(const std::string& file_name) {
  return file_name.substr(0, kPictureFile.size()) == kPictureFile;
}

// Without a language object the text is empty instead of a failure.
std::string Text(SrvGlobals& g, int16_t nr) { return g.lang ? g.lang->GetStr(nr) : std::string(); }

// The partner as the engine holds it; one held by nobody else when it is
// not in the computer array.
std::shared_ptr<clsComputer> Held(SrvGlobals& g, clsComputer& poComp) {
  // Matched by address, so another object describing the same partner does not count as held.
  for (const auto& comp : g.gaComputers)
    if (comp.get() == &poComp) return comp;
  // The aliasing constructor with an empty owner gives a pointer that is not null but owns
  // nothing: it never deletes poComp, and it must not be kept longer than poComp lives.
  return std::shared_ptr<clsComputer>(std::shared_ptr<clsComputer>(), &poComp);
}

}  // namespace

void clsContactProcessor::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

clsContactProcessor::~clsContactProcessor() {
  if (g_.mainLog && g_.IsDetailLogging())
    g_.mainLog->WriteToLog("clsContactProcessor: cntprocessor object Terminated");
}

void clsContactProcessor::pmsgImportContact(const std::string& psMsgCode, const std::string& psFile,
                                            clsComputer& poComp) {
  // One importer for the message; its release closes the data file before
  // the dispatcher keeps or deletes it.
  clsContactImp imp(g_);
  // File and partner are set before either run starts. Only "CMPCNT" leads to the compare;
  // whatever other code arrives is imported as a contact.
  imp.File(psFile);
  imp.Comp(poComp);
  if (psMsgCode == "CMPCNT")
    imp.CompareContact();
  else
    imp.ImportContact();
}

void clsContactProcessor::pmsgStopContactSharing(const std::string& psMsgData,
                                                 clsComputer& poComp) {
  clsContactImp imp(g_);
  imp.Comp(poComp);
  // The importer works on a local copy, so the caller's text stays as it was.
  std::string data = psMsgData;
  imp.StopContactSharing(data);
}

ol::mapi::Message clsContactProcessor::SearchContactInOtherFlds(const std::string& psItemID) {
  // A local shared pointer keeps the monitor alive for the whole search, even if the global one is
  // released meanwhile.
  const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
  if (!fldmon)
    Raise(91, "clsContactProcessor.SearchContactInOtherFlds",
          "Object variable or With block variable not set");
  // Built once for the run; folders made later are not in it.
  if (!g_.gcolMonCntFlds) {
    g_.gcolMonCntFlds = fldmon->GetAllMonFolders(false, kContactsType, false);
    // When the monitor returns no list, an empty one is stored. Left unset, it would be asked for
    // again at each search, and the dereference below would have no value to read.
    if (!g_.gcolMonCntFlds) g_.gcolMonCntFlds.emplace();
  }
  // Copied, so the loop stays valid if the shared list is reset or rebuilt while a folder is being
  // searched.
  const std::vector<ol::mapi::Folder> folders = *g_.gcolMonCntFlds;
  for (const ol::mapi::Folder& folder : folders) {
    bool dups = false;
    // The search stops at the first folder with a hit; the duplicate flag is required by the call
    // but not used here.
    const ol::mapi::Message item = fldmon->FindItemInFolder(psItemID, folder, dups);
    if (!item.IsNothing()) return item;
  }
  return {};
}

void clsContactProcessor::CreateCntDataFiles(const ol::Object& poItem, bool pbCreateDuplicate,
                                             int32_t peEventSource, const ol::mapi::Folder& poFld,
                                             const PartnerComps* pcolComps) {
  clsContact cnt(g_);
  cnt.CntItem(poItem, poFld);
  cnt.EventSource(peEventSource);
  cnt.CreateDuplicate(pbCreateDuplicate);
  // Null and empty differ: null leaves the wrapper's targets unset, while an empty list is still
  // handed over as a list. The wrapper gets its own copy of the list, but the partners in it are
  // shared.
  if (pcolComps) cnt.MsgsForComps(std::make_shared<PartnerList>(*pcolComps));
  cnt.CreateContactData();
}

// ---------------------------------------------------------------------------
// A partner's request for a contact

void clsContactProcessor::pmsgCNTASK(clsComputer& poComp, const std::string& psMsg) {
  constexpr const char* kAsk = "clsContactprocessor.pmsgCNTASK";
  Log(std::string(kAsk) + " runs: CNTASK message received: " + psMsg);
  try {
    const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
    if (!fldmon) Raise(91, kAsk, "Object variable or With block variable not set");
    std::string id;
    ol::mapi::Folder folder;
    ol::mapi::Message item;
    bool dups = false;
    // The asker gets a contact only from a folder it syncs with this
    // computer.
    if (psMsg.find("#%") == std::string::npos) {
      // The short form names no folder, so the folders synced with the asker are tried in turn and
      // the first hit wins. The folder is remembered with the item because the wrapper needs both.
      id = psMsg;
      const std::optional<FolderList> folders =
          fldmon->GetAllMonFolders(false, kContactsType, false);
      if (folders) {
        for (const ol::mapi::Folder& f : *folders) {
          if (!fldmon->IsSyncedWithComp(f, poComp)) continue;
          item = fldmon->FindItemInFolder(id, f, dups);
          if (item.IsNothing()) continue;
          folder = f;
          break;
        }
      }
    } else {
      // "PC1_7#%abc" gives the ID "PC1_7" and the folder text "abc". If the split yields no second
      // part, an empty path is looked up instead of reading past the end.
      const std::vector<std::string> parts = kxSplit(g_, psMsg, "#%");
      id = parts[0];
      folder = fldmon->GetFldFromFldPath(parts.size() > 1 ? parts[1] : std::string(), false, false,
                                         false);
      // Naming a folder does not bypass the sync check; a folder not synced with the asker is
      // refused with the same log line as an unknown one.
      if (folder.IsNothing() || !fldmon->IsSyncedWithComp(folder, poComp)) {
        Log(std::string(kAsk) + ": folder could not be found!");
        return;
      }
      item = fldmon->FindItemInFolder(id, folder, dups);
    }
    if (item.IsNothing()) {
      Log(std::string(kAsk) + ": item could not be found!");
      return;
    }
    clsContact cnt(g_);
    cnt.CntItem(item, folder);
    cnt.EventSource(clsContact::kNewItem);
    // The list holds the asker alone, so the other partners of the folder get no message from this
    // request.
    cnt.CreateContactMsgData(PartnerList{Held(g_, poComp)});
    Log(std::string(kAsk) + ": New contact message created for: " + id);
  } catch (const Error&) {
    if (g_.errHandler) g_.errHandler->HandleError("clsContactProcessor.pmsgCNTASK");
  }
}

// ---------------------------------------------------------------------------
// Custom forms given back

void clsContactProcessor::RestoreOneoffsContacts(std::shared_ptr<forms::Form>& pfrmAO,
                                                 const std::string& psFrmName) {
  constexpr const char* kRestore = "clsContactProcessor.RestoreOneoffsContacts";
  try {
    const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
    if (!fldmon) Raise(91, kRestore, "Object variable or With block variable not set");
    // A missing form, a missing control and a control that is not a label all end as null here,
    // and so as error 91 in the handler below.
    forms::Label* busy =
        pfrmAO ? dynamic_cast<forms::Label*>(pfrmAO->FindControl("lblResBusy2")) : nullptr;
    if (!busy) Raise(91, kRestore, "Object variable or With block variable not set");
    // Both sides are compared in upper case: the form name "Client" looks for
    // "IPM.CONTACT.CLIENT".
    const std::string wanted = os::text::Upper("IPM.Contact." + psFrmName);
    const std::optional<FolderList> folders = fldmon->GetAllMonFolders(false, kContactsType, false);
    if (!folders) return;
    for (const ol::mapi::Folder& folder : *folders) {
      busy->Caption(g_.lang ? g_.lang->GetStr(178, os::text::Upper(folder.Name())) : "");
      pfrmAO->Refresh();
      // Lets the window repaint and handle input once per folder; the items within a folder run
      // without such a pause.
      g_.machine().loop().DoEvents();
      for (const ol::mapi::Message& item : folder.Items()) {
        if (!ItemGeneral::IsContactItem(item)) continue;
        const std::string original = fldmon->GetNamedProp(item, "kxOrgMsgcls", 0).ToString();
        // SetPropsInNamedProps records no class for a plain "IPM.Contact", so an empty value means
        // there is nothing to give back.
        if (original.empty() || os::text::Upper(original) != wanted) continue;
        // The recorded text is written in its own casing, not in the upper case used for the
        // comparison.
        item.MessageClass(original);
        item.Save();
      }
    }
  } catch (const Error&) {
    if (g_.errHandler) g_.errHandler->HandleError(kRestore);
  }
}

// ---------------------------------------------------------------------------
// Contact IDs and display texts

std::string clsContactProcessor::CreateNextContactID() {
  const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
  if (!fldmon)
    Raise(91, "clsContactProcessor.CreateNextContactID",
          "Object variable or With block variable not set");
  const std::string counter = fldmon->GetNextID("LastContactID");
  // A counter that could not be read gives no ID at all, never a bare prefix.
  const Variant value(counter);
  if (counter.empty() || !value.IsNumeric())
    Raise(13, "clsContactProcessor.CreateNextContactID", "the contact counter could not be read");
  if (value.ToInt32() == 1) Log("clsContactProcessor:CreateContactID: FIRST CONTACT ID CREATED!");
  // The counter's own text is appended, not the converted number: computer name "PC1" and counter
  // "42" give "PC1_42".
  return g_.computerName + "_" + counter;
}

std::string clsContactProcessor::GetSensitivity(int32_t peValue) const {
  // The value is the index into the table: 2 gives text 484, and 4 or -1 gives "".
  static constexpr int16_t kTexts[] = {482, 483, 484, 485};
  return peValue >= 0 && peValue < 4 ? Text(g_, kTexts[peValue]) : std::string();
}

std::string clsContactProcessor::GetSelectedMailingAdrs(int32_t peValue) const {
  // The text numbers are not consecutive, so order matters here: 1 gives text 431.
  static constexpr int16_t kTexts[] = {516, 431, 557, 558};
  return peValue >= 0 && peValue < 4 ? Text(g_, kTexts[peValue]) : std::string();
}

std::string clsContactProcessor::GetFlagStatus(int32_t peValue) const {
  // Three entries only, so the bound is 3: 2 gives text 1039, and 3 gives "".
  static constexpr int16_t kTexts[] = {1038, 1031, 1039};
  return peValue >= 0 && peValue < 3 ? Text(g_, kTexts[peValue]) : std::string();
}

// ---------------------------------------------------------------------------
// Mirrors

std::string clsContactProcessor::GetAttachmentStr(const ol::mapi::SafeContactItem& poSafeCnt) {
  std::string text;
  const ol::Attachments atts = poSafeCnt.Attachments();
  const int32_t n = atts.Count();
  // The attachment collection counts from 1.
  for (int32_t i = 1; i <= n; ++i) {
    const ol::Attachment a = atts.Item(i);
    const std::string file = a.FileName();
    if (IsPicture(file)) continue;
    const std::string name = a.Type() == 1 ? file : a.PathName();
    // Each entry is put in front of the earlier ones: a.txt of 10 followed by b.txt of 20 gives
    // "b.txt;20;a.txt;10;". The order is part of the value, so a signature to be compared with a
    // stored one must be built the same way.
    text = name + ";" + std::to_string(a.Size()) + ";" + text;
  }
  return text;
}

void clsContactProcessor::SetPropsInNamedProps(const ol::Object& poCnt, MirrorWriter* poWriter) {
  using contact_fields::Kind;
  // Declared outside the try so that the log line can name the contact; it is still empty if the
  // failure came before the subject was read.
  std::string subject;
  try {
    const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
    if (!fldmon) Raise(91, "clsCntProc.SetPropsInNamedProps");
    ol::Item contact;
    // An RDO item is reopened by its entry and store ID to get the Outlook item the values are
    // read from. Writes still go to poCnt itself, the object the caller will save.
    if (ItemGeneral::IsRDOItem(poCnt)) {
      const ol::mapi::Message m = ol::mapi::Message::From(poCnt);
      contact = ItemGeneral::OutlookNS(g_).GetItemFromID(m.EntryID(), m.Parent().StoreID());
    } else {
      contact = ol::Item::From(poCnt);
    }
    subject = contact.Subject();
    ol::mapi::SafeContactItem safe;
    safe.Item(contact);
    const ol::mapi::Message target = ol::mapi::Message::From(poCnt);
    const int32_t year = g_.outlookYear;
    // Unsaved: the caller commits them with its own marks in one save.
    auto set = [&](const std::string& name, const Variant& v, int32_t type) {
      if (poWriter)
        poWriter->Set(name, v, type);
      else
        fldmon->SetNamedPropUnsaved(target, name, v, type);
    };

    ItemGeneral::SetTaskFlagFields(g_, poCnt, poWriter);
    if (year > 2003) ItemGeneral::SetReminderFields(g_, poCnt, poWriter);

    // The year is tested first, so older Outlook versions are never asked for HasPicture.
    if (year > 2002 && safe.Get("HasPicture").ToBool()) {
      set("kxHasPicture", Variant(true), 2);
      const ol::Attachments atts = safe.Attachments();
      for (int32_t i = 1; i <= atts.Count(); ++i) {
        const ol::Attachment a = atts.Item(i);
        if (IsPicture(a.FileName())) set("kxPicSize", Variant(a.Size()), 4);
      }
    }
    if (year > 2003) {
      const std::string xml = safe.Get("BusinessCardLayoutXml").ToString();
      if (!xml.empty()) set("kxBusinessCardLayoutXml", Variant(xml), 0);
    }
    if (safe.Attachments().Count() > 0) {
      // A contact whose only attachment is the picture gives an empty signature, and then nothing
      // is written.
      const std::string sig = GetAttachmentStr(safe);
      if (!sig.empty()) set("kxAttachments", Variant(sig), 0);
    }
    if (year < 2013 && safe.LinksCount() > 0) {
      const std::string names = ItemGeneral::GetLinksNamedProp(g_, poCnt);
      if (!names.empty()) set("kxLinks", Variant(names), 0);
    }
    const std::string message_class = contact.MessageClass();
    if (message_class != "IPM.Contact") set("kxOrgMsgcls", Variant(message_class), 0);
    set("kxSubject", Variant(safe.Get("Subject").ToString()), 0);

    for (const std::string_view key : contact_fields::MirrorOrder()) {
      const contact_fields::Field* f = contact_fields::Find(key);
      // A key without a field entry, or one not meant for this Outlook year, is passed over before
      // its value is read.
      if (!f || !contact_fields::InYear(*f, year)) continue;
      const std::string mirror(f->mirror);
      switch (f->kind) {
        case Kind::kNumber: {
          // Numbers are stored as decimal text, so 3 becomes "3"; zero counts as no value and
          // writes nothing.
          const int32_t v = safe.Get(key).ToInt32();
          if (v != 0) set(mirror, Variant(std::to_string(v)), 0);
          break;
        }
        case Kind::kDate: {
          const Variant v = safe.Get(key);
          if (IsValidDateTime(g_, v)) set(mirror, Variant(os::date::FormatFixed(v.ToDate())), 0);
          break;
        }
        case Kind::kCategories: {
          // Only the raw list is tested for being empty; what RemoveTovimerCats returns is written
          // as it comes.
          if (safe.Get("Categories").ToString().empty()) break;
          std::string cats = contact.Categories();
          bool marker = false;
          set(mirror, Variant(ItemGeneral::RemoveTovimerCats(g_, cats, marker)), 0);
          break;
        }
        default: {
          const std::string v = safe.Get(key).ToString();
          if (!v.empty()) set(mirror, Variant(v), 0);
          break;
        }
      }
    }

    const std::string body = safe.Body();
    // Only a checksum of the trimmed body is stored, so it can show that the text changed but not
    // what it was.
    if (!body.empty()) set("kxBodyCheckSum", Variant(std::to_string(kxStrChecksum(Trim(body)))), 0);
    if (contact.UserProperties().Count() > 0) {
      clsUDFs udfs(g_);
      // The wrapper must be given its item before it can save that item's user properties; they go
      // through the same writer as the other mirrors.
      udfs.ObjToMonitor(contact);
      udfs.SaveUDFsInNamedProps(poWriter);
    }
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  } catch (const Error& e) {
    Log("clsCntProc.SetPropsInNamedProps: error# " + std::to_string(e.Number()) + " for " +
        subject + " error= " + e.Description());
    // Raised again with the same number and description, but with this method as the source, so
    // the caller knows the mirrors are incomplete.
    Raise(e.Number(), "clsCntProc.SetPropsInNamedProps", e.Description());
  }
}

// ---------------------------------------------------------------------------
// Birthday and anniversary entries

void clsContactProcessor::ProcessBdOrAnnChanges(bool pbIsBirthday, const ol::Object& poCnt,
                                                const std::string& psOldDate) {
  try {
    const ol::Item contact = ol::Item::From(poCnt);
    Log("clsCntProc.ProcessBdOrAnnChanges: BA-proc: runs for " + contact.Subject() +
        " with old date: " + psOldDate);
    const Date now = contact.Get(pbIsBirthday ? "Birthday" : "Anniversary").ToDate();
    const bool new_set = IsValidDateTime(g_, Variant(now));
    const bool old_set = IsValidDateTime(g_, Variant(psOldDate));
    const std::shared_ptr<clsAppProcessor> proc = g_.goAppProc;
    if (!proc) Raise(91, "clsCntProc.ProcessBdOrAnnChanges");
    // The two validity flags pick the action. A date where there was none links an entry, two
    // dates that differ update it, and a date that has gone deletes it. Equal dates, or none
    // before and now, change nothing.
    if (new_set && !old_set) {
      proc->SetCntIdInNewBdOrAnn(pbIsBirthday, poCnt);
    } else if (new_set) {
      std::string old_text = psOldDate;
      // Compared as dates, not as text, so another spelling of the same date causes no update. The
      // conversion gets a local copy, which leaves psOldDate unchanged.
      if (kxCDate(g_, old_text) != now) proc->UpdCorrAppBirthday(pbIsBirthday, poCnt);
    } else if (old_set) {
      proc->DelCorrAppBirthday(pbIsBirthday, poCnt);
    }
  } catch (const Error&) {
    if (g_.errHandler) {
      std::string none;
      g_.errHandler->HandleError("clsCntProc.ProcessBdOrAnnChanges", none, 0);
    }
  }
}

}  // namespace tov
