/*
 * Reads a distribution list's members into an array, turns that array into the stored member
 * string, writes the mirror properties, and adds or removes single members. The array ties these
 * steps together: column i stands for the list's i-th member, so a change goes to the list first
 * and to the array straight after. SetPropsInNamedProps starts with SetNewMemberString, which
 * reads the members itself when the caller passes none. AddMemberToDL splits the received text,
 * looks for a contact behind the address and falls back to a one-off entry. Neither the members
 * nor the mirrors are saved here; that is left to the caller.
 */
#include "engine/items/distlists/clsDLprocessor.h"

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/distlists/clsDistlist.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/MirrorWriter.h"
#include "platform/core/Text.h"
#include "platform/ol/Props.h"

namespace tov {
namespace {

constexpr int16_t kTextFax = 277;
constexpr int32_t kContactsType = 2;
// GetCntForEmail resolves these named-property ids to tags in this order. The first must resolve
// for a search to run; each of the other two only adds a term when it does.
constexpr uint16_t kEmailLids[] = {0x8083, 0x8093, 0x80A3};

std::string Num(int32_t n) { return std::to_string(n); }

// Called from catch blocks to name the list in the log, so a subject that cannot be read gives ""
// instead of a second error that would hide the first.
std::string SubjectOf(const ol::Object& o) {
  try {
    return o.IsNothing() ? std::string() : ol::mapi::Message::From(o).Subject();
  } catch (const Error&) {
    return {};
  }
}

std::string Text(const ol::Item& item, const char* name) { return item.Get(name).ToString(); }

// Addresses are the same whatever their letter case.
bool SameAddress(const std::string& a, const std::string& b) {
  return os::text::Upper(a) == os::text::Upper(b);
}

}  // namespace

clsDLprocessor::~clsDLprocessor() {
  if (g_.mainLog && g_.IsDetailLogging())
    g_.mainLog->WriteToLog("clsDLProcessor.Class_Terminate: processor terminated");
}

void clsDLprocessor::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

void clsDLprocessor::ReportError(const std::string& psProc, int16_t piStep) {
  if (!g_.errHandler) return;
  std::string none;
  g_.errHandler->HandleError(psProc, none, piStep);
}

void clsDLprocessor::CreateDLDataFiles(const ol::Object& poDL, bool pbCreateDuplicate,
                                       int32_t peEventSource, const ol::mapi::Folder& poFld,
                                       const PartnerComps* pcolComps) {
  // The wrapper lives for this one call, so no settings carry over from one list to the next.
  clsDistlist dl(g_);
  dl.SetDL(poDL, poFld);
  dl.EventSource(peEventSource);
  dl.CreateDuplicate(pbCreateDuplicate);
  // The wrapper gets its own copy of the partner list. Without one the setter is not called, which
  // leaves the wrapper to its default choice of partners.
  if (pcolComps) dl.MsgsForComps(std::make_shared<PartnerList>(*pcolComps));
  dl.CreateDataFiles();
}

// ---------------------------------------------------------------------------
// The members array and the member string

bool clsDLprocessor::IsFax(const std::string& psDisplayName, const std::string& psAddress) const {
  // The search is case-sensitive and needs the blank. With the word "Fax", the name "Ann (Business
  // Fax)" matches and "Ann (Fax)" does not, while the address "Fax@5551234" matches on its own.
  const std::string word = g_.lang ? g_.lang->GetStr(kTextFax) : std::string("Fax");
  return psDisplayName.find(" " + word + ")") != std::string::npos ||
         psAddress.find(word + "@") != std::string::npos;
}

MembersArray clsDLprocessor::FillArrMembers(const ol::Object& poDL) {
  std::string subject;
  try {
    // Both views of one list read the same members.
    const ol::mapi::Message rdo = ol::mapi::Message::From(poDL);
    subject = rdo.Subject();
    ol::mapi::SafeDistList safe;
    safe.Item(ol::Item::From(poDL));
    const int32_t count = rdo.Get("MemberCount").ToInt32();
    // One column more than there are members, because column 0 stays unused: three members give a
    // size of 4.
    MembersArray arr(static_cast<size_t>(count) + 1);
    const int32_t safe_count = safe.MemberCount();
    for (int32_t i = 1; i <= count; ++i) {
      DLMember& col = arr[static_cast<size_t>(i)];
      if (i <= safe_count) {
        try {
          const ol::mapi::SafeDistList::SafeMember m = safe.GetMember(i);
          col = {m.Name, m.Address};
          // The safe list gave the member, so the fallback below is skipped for this column.
          continue;
        } catch (const Error& e) {
          Log("clsDLProc.FillArrMembers: error# (NS) " + Num(e.Number()) +
              " while trying to read Recipient " + Num(i) + "'s name. Error= " + e.Description());
        }
      } else {
        Log("clsDLProc.FillArrMembers: oredRecip is nothing!");
      }
      try {
        const ol::ListMembers entries = rdo.Members();
        // The column stays empty but is not dropped. Leaving it out would shift the later members,
        // and a removal by position would hit the wrong one.
        if (i > entries.Count()) {
          Log("clsDLProc.FillArrMembers: AddressEntry is nothing!");
          continue;
        }
        const ol::ListMember entry = entries.Item(i);
        col = {entry.Name(), entry.Address()};
      } catch (const Error& e) {
        col = {};
        Log("clsDLProc.FillArrMembers: error# (NS) " + Num(e.Number()) + " while trying to read " +
            Num(i) + "th AddressEntry's name. Error= " + e.Description());
      }
    }
    return arr;
  } catch (const Error& e) {
    Log("clsDLProc.FillArrMembers: error# (NS) " + Num(e.Number()) + " for " + subject +
        " error= " + e.Description());
    // Rethrows the error with its own source, where the other methods here raise a new one under
    // their own name.
    throw;
  }
}

std::string clsDLprocessor::GetMembersForMbString(const MembersArray& parrMembers) const {
  try {
    std::string s;
    for (size_t i = 1; i < parrMembers.size(); ++i) {
      const DLMember& m = parrMembers[i];
      if (m.address.empty()) continue;
      // The leading ";" is set once, before the first address, so that each address stands between
      // two separators and can be searched for as a whole.
      if (s.empty()) s = ";";
      s += (IsFax(m.name, m.address) ? "F*" : "") + m.address + ";";
    }
    return s;
  } catch (const Error& e) {
    Log("clsDLProc.GetMembersForMbString: error# (NS) " + Num(e.Number()) +
        " error= " + e.Description());
    Raise(e.Number(), "clsDLProc.GetMembersForMbString", e.Description());
  }
}

// A null parrMembers makes the method read the members from the list itself. Passing an array
// saves that read, but the array must match what the list holds at that moment.
void clsDLprocessor::SetNewMemberString(const ol::Object& poDL, const MembersArray* parrMembers,
                                        MirrorWriter* poWriter) {
  try {
    MembersArray read;
    if (!parrMembers) {
      read = FillArrMembers(poDL);
      parrMembers = &read;
    }
    const std::string members = GetMembersForMbString(*parrMembers);
    const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
    // Error 91 is raised inside the try, so the catch below logs it with the list's subject before
    // it goes on to the caller.
    if (!fldmon) Raise(91, "clsDLProc.SetNewMemberString");
    const ol::mapi::Message item = ol::mapi::Message::From(poDL);
    WriteMirror(*fldmon, item, poWriter, "RecipsOld", Variant(members), 0);
    WriteMirror(*fldmon, item, poWriter, "Cnv576", Variant(true), 2);
  } catch (const Error& e) {
    Log("clsDLProc.SetNewMemberString: error# (ns) " + Num(e.Number()) + " for " + SubjectOf(poDL) +
        " error= " + e.Description());
    Raise(e.Number(), "clsDLProc.SetNewMemberString", e.Description());
  }
}

// The variable step records how far the method came, and the log prints it as "Linenr". The member
// string goes first; if it fails, none of the other mirrors is written.
void clsDLprocessor::SetPropsInNamedProps(const ol::Object& poDL, const MembersArray* parrMembers,
                                          MirrorWriter* poWriter) {
  int16_t step = 0;
  try {
    SetNewMemberString(poDL, parrMembers, poWriter);
    step = 1;
    ItemGeneral::SetTaskFlagFields(g_, poDL, poWriter);
    step = 4;
    // Reminder fields are written only for Outlook versions after 2003.
    if (g_.outlookYear > 2003) ItemGeneral::SetReminderFields(g_, poDL, poWriter);
    step = 5;
    const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
    if (!fldmon) Raise(91, "clsDLProc.SetPropsInNamedProps");
    const ol::mapi::Message item = ol::mapi::Message::From(poDL);
    auto set = [&](const char* name, const std::string& value) {
      WriteMirror(*fldmon, item, poWriter, name, Variant(value), 0);
    };
    const std::string name = item.Get("DLName").ToString();
    // Here and below only values that are present are written: an empty name, category list or
    // body and a sensitivity of 0 cause no write.
    if (!name.empty()) set("kxDlName", name);
    std::string cats = item.Categories();
    if (!cats.empty()) {
      bool removed = false;
      set("kxCategories", ItemGeneral::RemoveTovimerCats(g_, cats, removed));
    }
    if (const int32_t sensitivity = item.Sensitivity(); sensitivity != 0)
      set("kxSensitivity", Num(sensitivity));
    const std::string body = item.Body();
    // The body is trimmed before the checksum is taken. UpdateProperty does the same on import,
    // and the two must stay alike or the same body would give two different checksums.
    if (!body.empty()) set("kxBodyCheckSum", Num(kxStrChecksum(Trim(body))));
    step = 6;
    step = 7;
  } catch (const Error& e) {
    Log("clsDLProc.SetPropsInNamedProps: error# " + Num(e.Number()) + " for " + SubjectOf(poDL) +
        " error= " + e.Description() + " Linenr: " + Num(step));
    Raise(e.Number(), "clsDLProc.SetPropsInNamedProps", e.Description());
  }
}

void clsDLprocessor::AddMbToArr(MembersArray& parrMembers, const std::string& psName,
                                const std::string& psAddress) {
  // An array without even column 0 gets it first, so that the first member lands in column 1.
  if (parrMembers.empty()) parrMembers.resize(1);
  parrMembers.push_back({psName, psAddress});
}

MembersArray clsDLprocessor::RemoveMbFromArr(const MembersArray& parrMembers,
                                             const std::string& psAddress) {
  // Only the first column of the address goes, as only one member leaves
  // the list; later removals by position then stay in step.
  MembersArray out;
  out.reserve(parrMembers.size());
  bool removed = false;
  for (size_t i = 0; i < parrMembers.size(); ++i) {
    // Column 0 is kept whatever address is asked for. Its empty address would otherwise match an
    // empty psAddress, and every later column would move down by one.
    if (i > 0 && !removed && SameAddress(parrMembers[i].address, psAddress)) {
      removed = true;
      continue;
    }
    out.push_back(parrMembers[i]);
  }
  return out;
}

void clsDLprocessor::SplitMemberString(const std::string& psMember, bool pbIsFax,
                                       std::string& psAddress, std::string& psDisplayName,
                                       std::string& psContactAddress) {
  // A fax takes this branch even without a "*$" in its text, so the form with brackets is tried
  // for other members only.
  const bool split = pbIsFax || psMember.find("*$") != std::string::npos;
  if (split) {
    const std::vector<std::string> parts = SplitAll(psMember, "*$");
    if (pbIsFax && parts.size() == 3) psContactAddress = parts[2];
    if (parts.size() >= 2) {
      psDisplayName = parts[0];
      psAddress = parts[1];
    } else {
      psDisplayName = psAddress = psMember;
    }
    return;
  }
  const size_t open = psMember.rfind('(');
  if (open == std::string::npos) {
    psDisplayName = psAddress = psMember;
    return;
  }
  psDisplayName = Trim(psMember.substr(0, open));
  // Without a ")" behind that "(", the name is set but psAddress keeps what the caller passed in.
  const size_t close = psMember.rfind(')');
  if (close != std::string::npos && close > open)
    psAddress = Trim(psMember.substr(open + 1, close - open - 1));
}

// ---------------------------------------------------------------------------
// Members of a received list

ol::mapi::Message clsDLprocessor::GetCntForEmail(const ol::mapi::Folder& poFld,
                                                 const std::string& psAddress) {
  // Declared outside the try so that done() can clear the filter on the failure path too.
  std::optional<ol::mapi::Table> table;
  auto done = [&] {
    try {
      if (table) table->Filter().Clear();
    } catch (const Error&) {
    }
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  try {
    const ol::mapi::Items items = poFld.Items();
    if (items.Count() == 0) return {};
    if (!g_.goredUtil || !g_.goRDOSession) Raise(91, "clsDLproc.GetCntForEmail");
    const ol::mapi::Utils& utils = g_.goredUtil->utils;
    ol::Object on = poFld;
    // For Outlook 2000 the names are resolved on a contact item of the folder, not on the folder
    // itself. If the folder holds no contact, the tags stay 0 and the search ends below.
    if (g_.outlookYear == 2000) {
      on = ol::Object();
      for (const ol::mapi::Message& m : items)
        if (ItemGeneral::IsContactItem(m)) {
          on = m;
          break;
        }
    }
    uint32_t tags[3] = {0, 0, 0};
    if (!on.IsNothing())
      for (size_t i = 0; i < 3; ++i) {
        const int32_t id = utils.GetIDsFromNames(on, ol::kPsAddress, kEmailLids[i], false);
        // The string type is combined with the id to make a full property tag. An id of 0 means
        // the name is not known here, and 0 is kept as the sign for that.
        tags[i] = id ? static_cast<uint32_t>(id) | ol::pt::kString8 : 0;
      }
    if (tags[0] == 0) {
      Log("clsDLproc.GetCntForEmail: hex email tag could not be set!");
      done();
      return {};
    }
    table.emplace(items.MAPITable());
    table->Filter().Clear();
    std::vector<ol::Restriction> terms;
    for (const uint32_t tag : tags)
      if (tag) terms.push_back(ol::Restriction::Property(tag, ol::RELOP_EQ, Variant(psAddress)));
    table->Filter().Set(ol::Restriction::Or(std::move(terms)));
    // The entry ID is the only column asked for, which is why the row is read at index 0.
    table->Columns({ol::tag::kEntryId});
    ol::mapi::Message found;
    if (table->FindFirst(true)) {
      const ol::mapi::Table::Row row = table->GetRow();
      if (!row.empty())
        found = g_.goRDOSession->GetMessageFromID(utils.HexFromBinary(row[0]), poFld.StoreID());
    }
    done();
    return found;
  } catch (const Error&) {
    // A failed search is reported and then counts as no contact, so AddMemberToDL goes on to its
    // next folder.
    ReportError("clsDLproc.GetCntForEmail", 0);
    done();
    return {};
  }
}

// Works in three stages: split the text and drop duplicates, search the folders for a contact,
// then add either the contact or a one-off member. The array grows only when the list has accepted
// the member.
void clsDLprocessor::AddMemberToDL(const ol::mapi::Message& poDL, const std::string& psMember,
                                   bool pbIsFax, bool pbIsNew, MembersArray& parrMembers) {
  int16_t step = 0;
  std::string address, name, contact_address;
  try {
    if (os::text::Len16(psMember) < 3) return;
    SplitMemberString(psMember, pbIsFax, address, name, contact_address);
    step = 1;
    if (!pbIsNew) {
      const std::string upper_name = os::text::Upper(name);
      for (size_t i = 1; i < parrMembers.size(); ++i) {
        if (SameAddress(parrMembers[i].address, address) &&
            os::text::Upper(parrMembers[i].name).find(upper_name) != std::string::npos) {
          Log("clsDLproc.AddMemberToDL: recipient to add: " + psMember + " already exists in DL!");
          return;
        }
      }
    }
    step = 2;
    // The folder list is fetched once and kept in the globals for later members. A fetch without a
    // result is stored as an empty list, so it is not repeated for each member.
    if (!g_.gcolMonCntFlds) {
      const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
      if (!fldmon) Raise(91, "clsDLproc.AddMemberToDL");
      g_.gcolMonCntFlds = fldmon->GetAllMonFolders(false, kContactsType, false);
      if (!g_.gcolMonCntFlds) g_.gcolMonCntFlds.emplace();
    }
    step = 3;
  } catch (const Error&) {
    ReportError("clsDLproc.AddMemberToDL", step);
    return;
  }

  step = 4;
  ol::mapi::Message contact;
  // The loop runs over its own copy, so a change to the shared list during the calls cannot
  // disturb it.
  const std::vector<ol::mapi::Folder> folders = *g_.gcolMonCntFlds;
  for (size_t ix = 0; ix < folders.size() && contact.IsNothing(); ++ix) {
    const ol::mapi::Folder& fld = folders[ix];
    if (g_.outlookYear > 2000) {
      try {
        if (!fld.ShowAsOutlookAB()) continue;
      } catch (const Error& e) {
        Log("clsDLproc.AddMemberToDL: error# (ns) " + Num(e.Number()) +
            " while trying to read ShowAsOutlookAB: " + e.Description());
        continue;
      }
    }
    // A fax is looked up by its contact's e-mail address. Without one no folder can help, so the
    // search stops and the member becomes a one-off.
    if (pbIsFax && contact_address.empty()) {
      Log("clsDLproc.AddMemberToDL: FAX member " + name + " has no valid email1address");
      break;
    }
    contact = GetCntForEmail(fld, pbIsFax ? contact_address : address);
  }

  const ol::ListMembers members = poDL.Members();
  if (!contact.IsNothing()) {
    const ol::Item c = ol::Item::From(contact);
    // The contact's own address of the member, in any letter case; an
    // empty field is none.
    auto is = [&](const char* field) {
      try {
        const std::string value = Text(c, field);
        return !value.empty() && SameAddress(value, address);
      } catch (const Error&) {
        return true;
      }
    };
    // Fax numbers are tested the other way round: the field "5551234" only has to occur inside the
    // address "Fax@5551234".
    auto holds = [&](const char* field) {
      try {
        const std::string value = Text(c, field);
        return !value.empty() &&
               os::text::Upper(address).find(os::text::Upper(value)) != std::string::npos;
      } catch (const Error&) {
        return true;
      }
    };
    // The first field that matches decides, in this order, and the type stays 0 when none does.
    // AddEntryToCopy uses the same numbering from 0 to 5.
    int32_t type = 0;
    if (is("Email1Address"))
      type = 0;
    else if (is("Email2Address"))
      type = 1;
    else if (is("Email3Address"))
      type = 2;
    else if (holds("BusinessFaxNumber"))
      type = 3;
    else if (holds("HomeFaxNumber"))
      type = 4;
    else if (holds("OtherFaxNumber"))
      type = 5;
    try {
      members.AddContact(c, type);
      Log("clsDLproc.AddMemberToDL: contact " + name + " added as member to distlist with type " +
          Num(type));
      AddMbToArr(parrMembers, name, address);
    } catch (const Error& e) {
      // A contact the list refuses is logged and left out; it is not tried again as a one-off.
      Log("clsDLproc.AddMemberToDL: error# (ns) " + Num(e.Number()) +
          " while trying to AddContact " + name + ": " + e.Description());
    }
    return;
  }
  try {
    members.AddOneOff(name, address, pbIsFax ? "FAX" : "SMTP");
    Log("clsDLproc.AddMemberToDL: ONE-OFF member " + name + " with email " + address + " added");
    AddMbToArr(parrMembers, name, address);
  } catch (const Error& e) {
    Log("clsDLproc.AddMemberToDL: error# (ns) " + Num(e.Number()) +
        " while trying to Add OneOff Contact " + name + ": " + e.Description());
  }
}

void clsDLprocessor::RemoveMemberFromDL(const ol::mapi::Message& poDL, const std::string& psAddress,
                                        MembersArray& parrMembers) {
  try {
    Log("clsDLproc.RemoveMemberFromDL: removing " + psAddress + " from DL " + poDL.Subject());
    const std::string name = poDL.Get("DLName").ToString();
    for (size_t i = 1; i < parrMembers.size(); ++i) {
      if (!SameAddress(parrMembers[i].address, psAddress)) continue;
      // The list removes by position, so this is correct only while column i still stands for the
      // list's i-th member.
      poDL.Members().Remove(static_cast<int32_t>(i));
      Log("clsDLproc.RemoveMemberFromDL: member " + psAddress + " removed from DL: " + name);
      // The array follows only after the list has let the member go; if Remove fails, both keep
      // it. RemoveMbFromArr finds the same column, as both take the first match.
      parrMembers = RemoveMbFromArr(parrMembers, psAddress);
      return;
    }
    Log("clsDLproc.RemoveMemberFromDL: member to remove with email " + psAddress +
        " NOT FOUND in DL: " + name);
  } catch (const Error&) {
    ReportError("clsDLproc.RemoveMemberFromDL", 0);
  }
}

}  // namespace tov
