/*
 * Wraps one Outlook contact for the sync engine: it finds the contact's item ID, folder and last
 * mirrored names, and can give a contact a new ID. CntItem has to run first, because it sets the
 * contact, the safe item and the folder that the ID creation and the mirror writer work on. Named
 * properties are reached through the folder monitor in the globals. When the contact is reopened,
 * the write events and the safe item are renewed with it.
 */
#include "engine/items/contacts/clsContact.h"

#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/items/contacts/ContactCodes.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/general/clsUDFs.h"
#include "platform/core/Error.h"
#include "platform/ol/MapiErrors.h"

namespace tov {
namespace {

constexpr const char* kIDcounter = "LastContactID";
constexpr const char* kCreateIDSwitch = "contactCreateID";

std::string Num(int32_t n) { return std::to_string(n); }

// Used while an error is being logged, so a type name that cannot be read becomes the empty text
// and does not replace the first error.
std::string TypeNameOf(const ol::Object& o) {
  try {
    return o.IsNothing() ? "Nothing" : o.TypeName();
  } catch (const Error&) {
    return {};
  }
}

}  // namespace

clsContact::clsContact(SrvGlobals& g) : g_(g) {}

clsContact::~clsContact() {
  // What was not committed goes back: the person's open inspector must not
  // save mirrors of a change that was never sent.
  if (mMirrors) mMirrors->Restore();
  // The events were set up with this object as their receiver, so they are let go before it is
  // gone.
  mWriteEvents.Reset();
  Log("clsContact.Class_Terminate: for " + msSCid);
}

void clsContact::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

// Raises 91 when there is no monitor, so callers need no null test. The returned copy keeps the
// monitor alive while they use it.
std::shared_ptr<clsFolderMonitor> clsContact::Fldmon() const {
  std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
  if (!fldmon) Raise(91, "clsContact", "Object variable or With block variable not set");
  return fldmon;
}

// Type, subject and step are handed over before HandleError is called. Without an error handler
// nothing is reported, and the caller's return value is the only sign of failure.
void clsContact::ReportError(const std::string& psProc, int16_t piStep) {
  if (!g_.errHandler) return;
  g_.errHandler->ItemType(g_.lang ? g_.lang->GetStr(kTextContact) : "contact");
  g_.errHandler->ItemSubject(msDisplayName);
  g_.errHandler->LineNumber(piStep);
  std::string none;
  g_.errHandler->HandleError(psProc, none, 0);
}

// Has to run again each time moOlContactItem is replaced, as the safe item is tied to the contact
// it was given.
void clsContact::MakeSafeItem() {
  moSafeCntItem = ol::mapi::SafeContactItem();
  moSafeCntItem.Item(moOlContactItem);
}

// Made on first use and then kept, tied to the message of that moment. The destructor therefore
// has nothing to restore when no mirror was ever asked for.
MirrorWriter& clsContact::Mirrors() {
  if (!mMirrors) mMirrors = std::make_shared<MirrorWriter>(*Fldmon(), Msg());
  return *mMirrors;
}

// No explorer, or one without a folder, gives an empty folder and no error. The session is needed
// only once there is a folder to look up, and its absence then raises 91.
ol::mapi::Folder clsContact::ExplorerFolder() const {
  const ol::Explorer explorer = ItemGeneral::OutlookApp(g_).ActiveExplorer();
  const ol::MAPIFolder current = explorer.IsNothing() ? ol::MAPIFolder() : explorer.CurrentFolder();
  if (current.IsNothing()) return {};
  if (!g_.goRDOSession) Raise(91, "clsContact.CntItem");
  return g_.goRDOSession->GetFolderFromID(current.EntryID(), current.StoreID());
}

// `step` records the last stage reached and goes into the log line: 1 means the ID was read but
// the contact was not yet taken and hooked. The numbers do not rise evenly, since 5, 6 and 7
// belong to different ways of finding the folder. An error is logged, then thrown on with its
// number and description and this method as source.
void clsContact::CntItem(const ol::Object& poCntItem, const ol::mapi::Folder& poFld) {
  int16_t step = 0;
  try {
    const auto fldmon = Fldmon();
    msSCid = fldmon->GetItemID(ol::mapi::Message::From(poCntItem));
    if (msSCid.empty()) mbIsNew = true;
    step = 1;
    // Everything is read from the object-model contact, never from the library's.
    if (poCntItem.TypeName() == "RDOContactItem") {
      const ol::mapi::Message m = ol::mapi::Message::From(poCntItem);
      moOlContactItem = ItemGeneral::OutlookNS(g_).GetItemFromID(m.EntryID(), m.Parent().StoreID());
    } else {
      moOlContactItem = ol::Item::From(poCntItem);
    }
    mWriteEvents.Set(moOlContactItem, *this);
    step = 2;
    MakeSafeItem();
    step = 3;
    meEventSource = kItemEvent;
    ReadLogicalIDProps();
    step = 4;
    // A folder given by the caller is taken as it is, without looking at its kind or at the
    // explorer.
    if (!poFld.IsNothing()) {
      mordoFld = poFld;
      step = 7;
    } else if (mbIsNew) {
      // A new contact goes to the contacts folder the person looks at; one
      // the explorer does not show, or shows beside another kind, to its own.
      const ol::mapi::Folder shown = ExplorerFolder();
      step = 5;
      if (!shown.IsNothing() && shown.DefaultItemType() == kContactsType) {
        mordoFld = shown;
      } else {
        mordoFld = ItemGeneral::GetParentRDOFolder(g_, moOlContactItem);
        step = 6;
        if (!shown.IsNothing())
          Log("clsContact.CntItem: Current Fld " + shown.Name() +
              " is different from the Contact Fld:!" + mordoFld.Name());
      }
    } else {
      // A contact that already has an ID belongs to the folder it lies in, whatever the explorer
      // shows.
      mordoFld = ItemGeneral::GetParentRDOFolder(g_, moOlContactItem);
      step = 6;
    }
    mbIsSynced = fldmon->IsSynced(mordoFld);
    step = 8;
    msCategoriesOld = fldmon->GetNamedProp(Msg(), "kxCategories", 0).ToString();
    step = 11;
    Log("clsContact.CntItem: " + moOlContactItem.Get("FileAs").ToString() + " ID: " + msSCid +
        " in folder: " + mordoFld.Name());
    step = 12;
  } catch (const Error& e) {
    Log("clsContact.CntItem: error#(NS): " + Num(e.Number()) + " " + e.Description() +
        ". Typename: " + TypeNameOf(poCntItem) + " Linenr: " + Num(step));
    throw Error(e.Number(), "clsContact.CntItem", e.Description());
  }
}

// The old names come from the mirrors, not from the contact's present fields, so a later
// comparison can see what changed.
void clsContact::ReadLogicalIDProps() {
  const auto fldmon = Fldmon();
  auto mirror = [&](const char* name) { return fldmon->GetNamedProp(Msg(), name, 0).ToString(); };
  msFirstNameOld = mirror("kxFirstName");
  msLastNameOld = mirror("kxLastName");
  msCompanyOld = mirror("kxCompanyName");
  msEmail1Old = mirror("kxEmail1Address");
  // One name is enough, and the space stays: "Anna" without a last name gives "Anna ". With
  // neither name the company is used, which may be empty too.
  if (!msFirstNameOld.empty() || !msLastNameOld.empty())
    msDisplayName = msFirstNameOld + " " + msLastNameOld;
  else
    msDisplayName = msCompanyOld;
}

// Only logs. The cancel flag is left alone, so the save goes on, and an error in reading the
// subject is kept from it.
void clsContact::Write(bool& /*cancel*/) {
  try {
    Log("clsContact:moOlContactItem_write event van contact " + moOlContactItem.Subject());
  } catch (const Error&) {
  }
}

// ---------------------------------------------------------------------------
// The item ID

std::string clsContact::CreateContactID() {
  // Returns the ID once it is saved with the contact, or the empty text on failure. msSCid is not
  // set here.
  std::string id;
  std::string subject;
  int16_t step = 0;
  try {
    const auto fldmon = Fldmon();
    id = fldmon->GetNextItemID(mordoFld, kIDcounter, meEventSource);
    subject = moOlContactItem.Subject();
    const std::string message_class = moOlContactItem.MessageClass();
    // The differing class is noted on the contact itself, before the save below.
    if (message_class != "IPM.Contact") {
      fldmon->SetNamedPropUnsaved(Msg(), "kxOrgMsgcls", Variant(message_class), 0);
      mbCustomMsgClass = true;
    }
    step = 1;
    // Assigned here, saved below: the save is what is tried twice. The
    // folder ID goes with it: a crash before the first message leaves a
    // contact of this folder that was never sent, not one copied here.
    fldmon->SetNamedPropUnsaved(Msg(), "kxSCid", Variant(id), 0);
    fldmon->SetNamedPropUnsaved(Msg(), "kxFldID", Variant(fldmon->GetFldID(mordoFld)), 0);
    step = 2;
    Log("clsContact:CreateContactID: " + id + " created for:" + subject);
  } catch (const Error&) {
    ReportError("clsContact.CreateContactID", step);
    if (step == 2) {
      try {
        Fldmon()->SetNamedPropUnsaved(Msg(), "kxSCid", Variant(std::string()), 0);
      } catch (const Error&) {
      }
    }
    return "";
  }

  try {
    moOlContactItem.Save();
    return id;
  } catch (const Error& e) {
    Log("clsContact:CreateContactID: error#(NS) " + Num(e.Number()) +
        " trying to save contactID. Retrying. Error = " + e.Description());
  }

  // Read before the handle is let go, since the contact is reopened by it.
  std::string entry_id;
  try {
    entry_id = moOlContactItem.EntryID();
  } catch (const Error&) {
  }
  // Events, contact and safe item are all released, and waiting events are handled, before the
  // contact is opened anew for the second try.
  mWriteEvents.Reset();
  moOlContactItem = ol::Item();
  moSafeCntItem = ol::mapi::SafeContactItem();
  g_.machine().loop().DoEvents();
  try {
    moOlContactItem = ItemGeneral::OutlookNS(g_).GetItemFromID(entry_id);
    mWriteEvents.Set(moOlContactItem, *this);
    MakeSafeItem();
    Fldmon()->SetNamedPropUnsaved(Msg(), "kxSCid", Variant(id), 0);
  } catch (const Error&) {
  }
  // A mirror writer made before holds the handle let go above.
  if (mMirrors && !mMirrors->Pending()) mMirrors.reset();

  // Kept outside the handler because clearing the ID below can raise an error of its own.
  int32_t number = 0;
  std::string description;
  try {
    // A failed reopening becomes error 91 and so takes the same path as a failed save.
    if (moOlContactItem.IsNothing()) Raise(91, "clsContact.CreateContactID");
    moOlContactItem.Save();
    return id;
  } catch (const Error& e) {
    number = e.Number();
    description = e.Description();
  }
  // The contact keeps no ID it could not save: it goes as new next time.
  try {
    if (!moOlContactItem.IsNothing()) Fldmon()->SetItemID(Msg(), "");
  } catch (const Error&) {
  }
  // A contact changed meanwhile is only logged; other errors also bring up the message.
  if (number == ol::hr::kObjectChanged) {
    Log("clsContact:CreateContactID: saving failed again because item has been changed");
    return "";
  }
  Log("clsContact:CreateContactID: 2e try failed. Error#(NS) " + Num(number) + " " + description);
  Log("clsContact:CreateContactID: unable to save notification will be shown");
  // The subject was read before the first save, so the text does not depend on the handle, which
  // may be empty by now.
  g_.ShowMsgBoxWithLink(
      "Tovimer is trying to sync contact '" + subject +
          "'\r\nbut Tovimer is unable to save this contact!\r\n\r\nSome other application or "
          "Add-in might block Tovimer from saving this contact!",
      "If this happens more often please visit this help", g_.techSupportPage + "#addins",
      kCreateIDSwitch, true);
  return "";
}

}  // namespace tov
