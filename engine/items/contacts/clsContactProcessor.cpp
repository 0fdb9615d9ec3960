#include "engine/items/contacts/clsContactProcessor.h"

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/contacts/ContactFields.h"
#include "engine/items/contacts/clsContact.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/MirrorWriter.h"
#include "engine/items/general/clsUDFs.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr const char* kProc = "clsContactProcessor";
constexpr std::string_view kPictureFile = "ContactPicture";

[[noreturn]] void NotBuilt(const char* member) {
  Raise(999, kProc, std::string(member) + " is not available in this build");
}

bool IsPicture(const std::string& file_name) {
  return file_name.substr(0, kPictureFile.size()) == kPictureFile;
}

}  // namespace

void clsContactProcessor::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

// --- Received messages wait for the contact importer.
void clsContactProcessor::pmsgImportContact(const std::string&, const std::string&, clsComputer&) {
  NotBuilt("pmsgImportContact");
}
void clsContactProcessor::pmsgStopContactSharing(const std::string&, clsComputer&) {
  NotBuilt("pmsgStopContactSharing");
}
void clsContactProcessor::pmsgCNTASK(clsComputer&, const std::string&) { NotBuilt("pmsgCNTASK"); }
void clsContactProcessor::RestoreOneoffsContacts(std::shared_ptr<forms::Form>&,
                                                 const std::string&) {
  NotBuilt("RestoreOneoffsContacts");
}
void clsContactProcessor::CreateCntDataFiles(const ol::Object& poItem, bool pbCreateDuplicate,
                                             int32_t peEventSource, const ol::mapi::Folder& poFld,
                                             const PartnerComps* pcolComps) {
  clsContact cnt(g_);
  cnt.CntItem(poItem, poFld);
  cnt.EventSource(peEventSource);
  cnt.CreateDuplicate(pbCreateDuplicate);
  if (pcolComps) cnt.MsgsForComps(std::make_shared<PartnerList>(*pcolComps));
  cnt.CreateContactData();
}
ol::Object clsContactProcessor::FindCntOnLogicalID(const ol::mapi::Folder&, const std::string&,
                                                   const std::string&, const std::string&,
                                                   const std::string&, bool&, bool, bool) {
  NotBuilt("FindCntOnLogicalID");
}
std::string clsContactProcessor::GetLogicalIDString(const std::string&, const std::string&,
                                                    const std::string&, const std::string&) {
  NotBuilt("GetLogicalIDString");
}

// ---------------------------------------------------------------------------
// Mirrors

std::string clsContactProcessor::GetAttachmentStr(const ol::mapi::SafeContactItem& poSafeCnt) {
  std::string text;
  const ol::Attachments atts = poSafeCnt.Attachments();
  const int32_t n = atts.Count();
  for (int32_t i = 1; i <= n; ++i) {
    const ol::Attachment a = atts.Item(i);
    const std::string file = a.FileName();
    if (IsPicture(file)) continue;
    const std::string name = a.Type() == 1 ? file : a.PathName();
    text = name + ";" + std::to_string(a.Size()) + ";" + text;
  }
  return text;
}

void clsContactProcessor::SetPropsInNamedProps(const ol::Object& poCnt, MirrorWriter* poWriter) {
  using contact_fields::Kind;
  std::string subject;
  try {
    const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
    if (!fldmon) Raise(91, "clsCntProc.SetPropsInNamedProps");
    ol::Item contact;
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
      if (!f || !contact_fields::InYear(*f, year)) continue;
      const std::string mirror(f->mirror);
      switch (f->kind) {
        case Kind::kNumber: {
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
    if (!body.empty()) set("kxBodyCheckSum", Variant(std::to_string(kxStrChecksum(Trim(body)))), 0);
    if (contact.UserProperties().Count() > 0) {
      clsUDFs udfs(g_);
      udfs.ObjToMonitor(contact);
      udfs.SaveUDFsInNamedProps(poWriter);
    }
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  } catch (const Error& e) {
    Log("clsCntProc.SetPropsInNamedProps: error# " + std::to_string(e.Number()) + " for " +
        subject + " error= " + e.Description());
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
    if (new_set && !old_set) {
      proc->SetCntIdInNewBdOrAnn(pbIsBirthday, poCnt);
    } else if (new_set) {
      std::string old_text = psOldDate;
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
