// The compare of a partner's contact with this computer's: the contact
// found or not in the compared folder, each differing field settled by a
// standing rule, a kept answer or the user, and the two cases of a contact
// that is not where the partner has it.
#include <cmath>
#include <optional>

#include "engine/computers/clsComputer.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/frmCntDiffProp.h"
#include "engine/dialogs/frmCntOtherFnd.h"
#include "engine/dialogs/frmDelOrCreate.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/items/contacts/ContactCodes.h"
#include "engine/items/contacts/clsContact.h"
#include "engine/items/contacts/clsContactImp.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/general/CompareRule.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/clsUDFs.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCompareRun.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr const char* kCmp = "clsContactImp.CompareContact";
// In a standing, run or contact answer 9 means that none was given yet, while a window's Choice of
// 9 is read as kStop. The two never clash because the ask tests run before the window is shown,
// and a stop kept as a run answer simply reads as no answer next time.
constexpr int32_t kAskCompare = 9;
constexpr int32_t kStop = 9;
constexpr int16_t kTextVersions = 136;

std::string CompareNum(int32_t n) { return std::to_string(n); }

// How a field of the table is compared.
enum class Rule {
  kPlain,
  kUpper,
  // Differs only when both sides are filled.
  kCountry,
  kPhone,
  kBody,
  kCategories,
  kDate,
  // The second and third addresses are skipped when the partner's own list merely repeats the
  // address before them.
  kEmail2,
  kEmail3,
  kIM
};

// The key serves three ends: it is the property read from both contacts, the name handed to
// UpdateProperty, and, behind "kx", the name of the mirror property. Changing one key therefore
// changes all three.
struct CompareField {
  const char* key;
  int16_t text;
  Rule rule = Rule::kPlain;
};

// The compared fields in their order, each with its language text.
constexpr CompareField kFields[] = {
    {"BusinessAddressCity", 339},
    {"BusinessAddressCountry", 432, Rule::kCountry},
    {"BusinessAddressPostalCode", 433},
    {"BusinessAddressPostOfficeBox", 434},
    {"BusinessAddressState", 435},
    {"BusinessAddressStreet", 436},
    {"FirstName", 437},
    {"LastName", 438},
    {"MiddleName", 439, Rule::kUpper},
    {"Suffix", 440, Rule::kUpper},
    {"Title", 441, Rule::kUpper},
    {"Body", 340, Rule::kBody},
    {"Anniversary", 342, Rule::kDate},
    {"AssistantName", 343},
    {"AssistantTelephoneNumber", 344, Rule::kPhone},
    {"BillingInformation", 345},
    {"Birthday", 346, Rule::kDate},
    {"Business2TelephoneNumber", 347, Rule::kPhone},
    {"BusinessFaxNumber", 348, Rule::kPhone},
    {"BusinessHomePage", 349},
    {"BusinessTelephoneNumber", 350, Rule::kPhone},
    {"CallbackTelephoneNumber", 351, Rule::kPhone},
    {"CarTelephoneNumber", 352, Rule::kPhone},
    {"Categories", 353, Rule::kCategories},
    {"Children", 354},
    {"Companies", 355},
    {"CompanyMainTelephoneNumber", 356},
    {"CompanyName", 357},
    {"ComputerNetworkName", 358},
    {"CustomerID", 359},
    {"Department", 360},
    {"Email1Address", 361},
    {"Email2Address", 362, Rule::kEmail2},
    {"Email3Address", 363, Rule::kEmail3},
    {"FTPSite", 364},
    {"Gender", 365},
    {"GovernmentIDNumber", 366},
    {"Hobby", 367},
    {"Home2TelephoneNumber", 368, Rule::kPhone},
    {"HomeAddressCity", 369},
    {"HomeAddressCountry", 370, Rule::kCountry},
    {"HomeAddressPostalCode", 371},
    {"HomeAddressPostOfficeBox", 372},
    {"HomeAddressStreet", 373},
    {"HomeAddressState", 374},
    {"HomeFaxNumber", 375, Rule::kPhone},
    {"HomeTelephoneNumber", 376, Rule::kPhone},
    {"IMAddress", 377, Rule::kIM},
    {"InternetFreeBusyAddress", 378},
    {"ISDNNumber", 379, Rule::kPhone},
    {"JobTitle", 380},
    {"Language", 381},
    {"ManagerName", 388},
    {"Mileage", 389},
    {"MobileTelephoneNumber", 390},
    {"NetMeetingAlias", 391},
    {"NetMeetingServer", 392},
    {"NickName", 393},
    {"OfficeLocation", 394},
    {"OrganizationalIDNumber", 395},
    {"OtherAddressCity", 396},
    {"OtherAddressCountry", 397, Rule::kCountry},
    {"OtherAddressPostalCode", 398},
    {"OtherAddressPostOfficeBox", 399},
    {"OtherAddressState", 400},
    {"OtherAddressStreet", 401},
    {"SelectedMailingAddress", 410},
    {"OtherFaxNumber", 402, Rule::kPhone},
    {"OtherTelephoneNumber", 403, Rule::kPhone},
    {"PagerNumber", 404, Rule::kPhone},
    {"PersonalHomePage", 405},
    {"PrimaryTelephoneNumber", 406, Rule::kPhone},
    {"Profession", 407},
    {"RadioTelephoneNumber", 408, Rule::kPhone},
    {"ReferredBy", 409},
    {"Sensitivity", 411},
    {"Spouse", 412},
    {"TelexNumber", 413, Rule::kPhone},
    {"TTYTDDTelephoneNumber", 414, Rule::kPhone},
    {"User1", 415},
    {"User2", 415},
    {"User3", 415},
    {"User4", 415},
    {"UserCertificate", 416},
    {"WebPage", 417},
    {"YomiCompanyName", 418},
    {"YomiFirstName", 419},
    {"YomiLastName", 420},
};

// Empty and null both become NoDate, so a date missing on both sides counts as equal.
Date AsDate(const Variant& v) {
  if (v.IsEmpty() || v.IsNull()) return Date::NoDate();
  return v.ToDate();
}

// The kind of either value decides: a date on one side makes it a date compare, otherwise a number
// on one side makes it a numeric one, and text is the last resort. The date test has to stay
// first.
bool Equal(const Variant& a, const Variant& b) {
  if (a.type() == Variant::Type::Date || b.type() == Variant::Type::Date)
    return AsDate(a) == AsDate(b);
  if (a.IsNumeric() || b.IsNumeric()) {
    // An empty value counts as 0, so a numeric field unset on one side and 0 on the other is no
    // difference.
    auto number = [](const Variant& v) { return v.IsEmpty() ? 0.0 : v.ToDouble(); };
    return number(a) == number(b);
  }
  return a.ToString() == b.ToString();
}

// The notes as compared: trimmed, without line breaks and one closing NUL.
std::string ComparedBody(const std::string& body) {
  // For example "Hi\r\nthere" plus a closing NUL becomes "Hithere", so notes that differ only in
  // their CRLF breaks compare equal. The result is for comparing only; ProcessPropDiff fetches the
  // full text again before it writes it.
  std::string b = Replace(Trim(body), "\r\n", "");
  if (!b.empty() && b.back() == '\0') b.pop_back();
  return b;
}

}  // namespace

void clsContactImp::CmpLog(const std::string& line) const {
  // The copied pointer keeps the run alive during the call. Without a run the line is passed on
  // with no compare log.
  const std::shared_ptr<clsCompareRun> run = g_.goCompareRun;
  WriteToLogAndCmpLog(g_, run ? run->CompareLog() : nullptr, line);
}

void clsContactImp::DropTemporary() {
  // Both the normal and the error path of CompareContact come through here, so a call with no
  // temporary contact must do nothing.
  if (!temporary_) return;
  OtherSafeItem = ol::mapi::SafeContactItem();
  // MsgItem is cleared only while it still wraps the temporary contact. The references go before
  // the Discard, so that no member is left pointing at a closed item.
  if (MsgItem.live() == temporary_->live()) MsgItem = ol::mapi::Message();
  try {
    if (temporary_->live()) temporary_->live()->Discard();
  } catch (const Error&) {
    // Never saved: nothing of it is in a folder.
  }
  temporary_.reset();
}

void clsContactImp::StopComparing() {
  // The data file is closed before the run is told to stop, since the run's files go with it and
  // an open one could not be relied on to be deleted.
  data_file_.reset();
  if (const std::shared_ptr<clsCompareRun> run = g_.goCompareRun) run->StopFldComparing();
  g_.machine().loop().DoEvents();
}

// ---------------------------------------------------------------------------
// One CMPCNT

void clsContactImp::CompareContact() {
  // Every way out of this method closes the data file. After the header and expiry checks exactly
  // one of three paths is taken: a read-only folder takes the partner's values, a contact not in
  // the folder goes to one of the two ProcessCnt methods, and a contact found there is compared
  // field by field against a temporary one.
  try {
    if (!ParseHeader()) {
      data_file_.reset();
      return;
    }
    CompareMode = true;
    // Data of a compare that has expired: today at 00:00 or earlier.
    if (CompareDate.Serial() != 0) {
      // The floor cuts the time of day off: at serial 45000.75 today is 45000, so a CompareDate of
      // 45000 has expired and 45001 has not. A serial of 0 means no expiry date and skips the
      // test.
      const Date today = Date::FromSerial(std::floor(g_.machine().clock().Now().Serial()));
      if (!(CompareDate > today)) {
        data_file_.reset();
        return;
      }
    }
    clsFolderMonitor& fldmon = FldMon();
    const std::string path =
        g_.compareFolderOverride.empty() ? FldPathAndType : g_.compareFolderOverride;
    CmpFldDisplayPath = fldmon.CreateFldDisplayPath(path);
    // Held as a local copy, so the run object outlives this call's use of it even if the global
    // pointer is cleared meanwhile.
    const std::shared_ptr<clsCompareRun> run = g_.goCompareRun;
    if (!run) {
      Log("clsContactImp.CompareContact: no compare run; nothing compared");
      data_file_.reset();
      return;
    }
    TargetFolder = run->Folder(path);
    // No folder to compare with ends the message quietly, before the contact's ID is added to the
    // compare list.
    if (TargetFolder.IsNothing()) {
      data_file_.reset();
      return;
    }
    if (!g_.gfrmProgressComp) run->ShowProgressForm(TargetFolder.Name(), 0);
    // Listed whatever follows: the folder's end takes it as on the partner.
    if (g_.goManager) g_.goManager->AddCompareID(ContactID);
    // The branches below go by ContactItem, which must be Nothing when the compared folder does
    // not hold the contact.
    FindCntInFolder();

    if (fldmon.IsFldReadOnly(TargetFolder)) {
      // The partner's version, unasked; its dates land on the contact.
      CompareMode = false;
      if (ContactItem.IsNothing()) {
        const ol::mapi::Message made = TargetFolder.Items().Add(Variant(kContactType));
        // Both IDs are set before the first Save, so the contact is at no time stored without
        // them.
        fldmon.SetIDsInNamedProps(made, ContactID, fldmon.GetFldID(TargetFolder));
        made.Save();
        ContactItem = made;
        SafeItem.Item(ContactItem);
        CmpLog("clsContactImp.CompareContact: contact " + ContactID +
               " created in read-only folder " + TargetFolder.Name());
      }
      // UpdateContact below saves MsgItem, so here it must be the real contact; in the field
      // compare further down it is the temporary one instead.
      MsgItem = ContactItem;
      ImportDataLines(SafeItem);
      if (ContactChanged) {
        if (UDFsImported && UDFs) UDFs->SaveUDFsInNamedProps();
        UpdateContact(MsgItem);
      }
    } else if (ContactItem.IsNothing()) {
      if (!g_.goCntProc) Raise(91, kCmp, "no contact processor");
      // From here on ContactItem may lie in another folder while TargetFolder stays the compared
      // one; the two methods below depend on that difference.
      ContactItem = g_.goCntProc->SearchContactInOtherFlds(ContactID);
      if (ContactItem.IsNothing())
        ProcessCntNotFound(path);
      else
        ProcessCntFoundInOtherFld(path);
    } else {
      CmpLog("clsContactImp.CompareContact: contactitem found in expected folder: " +
             TargetFolder.Name());
      // The partner's values in memory only: a saved contact would be
      // filed in the default Contacts folder and sent as new.
      temporary_ = ItemGeneral::OutlookApp(g_).CreateItem(kContactType);
      MsgItem = ol::mapi::Message::From(*temporary_);
      OtherSafeItem.Item(MsgItem);
      ImportDataLines(OtherSafeItem);
      // Filling the temporary contact goes through the same import code and can set both flags.
      // They are cleared so that afterwards they speak only for values taken over into the contact
      // here, which is what decides on the save below.
      ContactChanged = false;
      UDFsImported = false;
      CompareCntProperties();
      if (ContactChanged) {
        if (UDFsImported && UDFs) UDFs->SaveUDFsInNamedProps();
        UpdateContact(ContactItem);
      }
      // Must follow the compare and the save, as the field values and user fields of the partner
      // are read from this item until then.
      DropTemporary();
    }
    // A field taken over here whose save did not come stays out of it.
    if (!ContactItem.IsNothing() && ContactItem.live() && ContactItem.live()->dirty())
      ContactItem.live()->Discard();
    data_file_.reset();
  } catch (const Error& e) {
    DropTemporary();
    data_file_.reset();
    // What was taken over and not saved stays out of the contact.
    try {
      // This has its own try so that a failing Discard cannot replace the error that is being
      // handled.
      if (!ContactItem.IsNothing() && ContactItem.live() && ContactItem.live()->dirty())
        ContactItem.live()->Discard();
    } catch (const Error&) {
    }
    const int32_t n = e.Number();
    // A contact the store refused waits, compare file and all, like any
    // message: the import told it.
    if (n == 888 || n == 890 || n == clsProtocolProc::kKeptUnapplied)
      throw Error(n, kCmp, e.Description());
    // The rethrow above comes first, so an error that keeps the message gets through even after
    // another failure was reported. 999 ends the compare without a report, and the flag in the
    // globals silences the later failures of the same run.
    if (n == 999 || g_.compareErrorReported) return;
    if (g_.errHandler) {
      std::string description = e.Description();
      // A 9, or a 13 met while reading the header, gets an extra language text after a blank line;
      // other numbers are reported with their own description.
      if (n == 9 || (n == 13 && ErrInHeader))
        description += "\r\n\r\n" + (g_.lang ? g_.lang->GetStr(kTextVersions) : std::string());
      g_.errHandler->ErrorNumber(n);
      g_.errHandler->ErrorDescription(description);
      g_.errHandler->ItemType(ItemTypeText);
      g_.errHandler->ItemSubject(DisplayName);
      std::string none;
      g_.errHandler->HandleError(kCmp, none, 0);
    }
    g_.compareErrorReported = true;
  }
}

// ---------------------------------------------------------------------------
// The fields

void clsContactImp::CompareCntProperties() {
  // Tells the error handler how far the compare came: 0 and 1 for the preparation, 2 to 89 for the
  // 88 fields of the table, 90 for the flag and 91 for the user fields. The first field gets 2 and
  // "Body", the twelfth, gets 13. One more table entry would run into 90.
  int16_t step = 0;
  try {
    SafeItem.Item(ContactItem);
    // An answer for "the other fields" holds for one contact only, so it is reset here; run-wide
    // answers live in the globals and survive.
    CntDiffChoice = kAskCompare;
    StopCompare = false;
    const ol::mapi::Message here = SafeItem.Item();
    const ol::mapi::Message there = OtherSafeItem.Item();
    // Read once before the loop, because the rules for the second and third address need them next
    // to their own field.
    const std::string email1_there = OtherSafeItem.Email1Address();
    const std::string email2_there = OtherSafeItem.Email2Address();
    step = 1;
    for (const CompareField& f : kFields) {
      if (StopCompare) break;
      ++step;
      const std::string key = f.key;
      Variant mine, theirs;
      bool differs = false;
      // Keeps both texts for the question and the log and returns whether they differ. Rules that
      // use it show and apply exactly the form that was compared.
      auto text = [&](std::string a, std::string b) {
        mine = Variant(a);
        theirs = Variant(b);
        return a != b;
      };
      switch (f.rule) {
        case Rule::kPlain:
          mine = here.Get(key);
          theirs = there.Get(key);
          differs = !Equal(mine, theirs);
          break;
        case Rule::kUpper:
          mine = here.Get(key);
          theirs = there.Get(key);
          // Only the comparison ignores case; the values kept in mine and theirs retain their
          // spelling.
          differs = os::text::Upper(mine.ToString()) != os::text::Upper(theirs.ToString());
          break;
        case Rule::kCountry: {
          const std::string a = here.Get(key).ToString(), b = there.Get(key).ToString();
          mine = Variant(a);
          theirs = Variant(b);
          // A country missing on either side is no difference, so "US" against an empty field
          // passes and "US" against "USA" is settled.
          differs = !a.empty() && !b.empty() && a != b;
          break;
        }
        case Rule::kPhone: {
          std::string a = here.Get(key).ToString(), b = there.Get(key).ToString();
          mine = Variant(a);
          theirs = Variant(b);
          // The variants are filled before the stripping, so the user sees, and the update writes,
          // the numbers as they were entered.
          differs = ItemGeneral::StripParentheses(a) != ItemGeneral::StripParentheses(b);
          break;
        }
        case Rule::kBody:
          // Compare data carry no notes: only a received "Body" line is
          // compared.
          if (BodyReceived)
            differs = text(ComparedBody(SafeItem.Body()), ComparedBody(OtherSafeItem.Body()));
          break;
        case Rule::kCategories: {
          std::string a = here.Categories(), b = there.Categories();
          // Unlike the phone rule, the stripped lists are also the values shown and taken over.
          differs = text(ItemGeneral::StripNewOrChangedCats(g_, a),
                         ItemGeneral::StripNewOrChangedCats(g_, b));
          break;
        }
        case Rule::kDate:
          mine = Variant(AsDate(here.Get(key)));
          // The partner's two dates come from members kept aside for the compare, not from the
          // temporary contact. A further field with the kDate rule would need its own case here,
          // as everything but "Birthday" gets the anniversary.
          theirs = Variant(key == "Birthday" ? CmpBirthday : CmpAnniversary);
          differs = AsDate(mine) != AsDate(theirs);
          break;
        case Rule::kEmail2:
          // When the partner's second address equals its first, nothing is compared. That includes
          // both being empty, so a partner without these addresses does not raise a difference.
          if (email2_there != email1_there) differs = text(SafeItem.Email2Address(), email2_there);
          break;
        case Rule::kEmail3:
          // Tested against the partner's second address, not the first.
          if (OtherSafeItem.Email3Address() != email2_there)
            differs = text(SafeItem.Email3Address(), OtherSafeItem.Email3Address());
          break;
        case Rule::kIM:
          if (g_.outlookYear > 2000)
            differs = text(SafeItem.IMAddress(), OtherSafeItem.IMAddress());
          break;
      }
      if (!differs) continue;
      std::string name = key;
      std::string shown = Text(f.text);
      // The four user fields share text 415, so the digit is cut from the key: "User3" gives "3".
      if (f.text == 415) shown += key.substr(4);
      // Name and values are passed as local variables because ProcessPropDiff may rewrite them.
      // The partner's value comes before this computer's, the reverse of the order used above.
      ProcessPropDiff(name, shown, theirs, mine);
    }

    step = 90;
    std::string req_here, due_here, status_here, done_here, color_here;
    std::string req_there, due_there, status_there, done_there, color_there;
    ItemGeneral::GetFlagInfo(g_, there, req_there, due_there, status_there, done_there,
                             color_there);
    ItemGeneral::GetFlagInfo(g_, here, req_here, due_here, status_here, done_here, color_here);
    // A status of "0" and no status count as the same, as do the request "Follow up" and no
    // request. Only the tests use these forms; the values handed on are the raw ones.
    auto status = [](const std::string& s) { return s == "0" ? std::string() : s; };
    auto request = [](const std::string& s) { return s == "Follow up" ? std::string() : s; };
    if (!StopCompare && status(status_here) != status(status_there)) {
      std::string name = "FlagStatus", shown = Text(1035);
      Variant theirs(status_there), mine(status_here);
      ProcessPropDiff(name, shown, theirs, mine);
    }
    if (!StopCompare && request(req_here) != request(req_there)) {
      std::string name = "FlagRequest", shown = Text(1036);
      Variant theirs(req_there), mine(req_here);
      ProcessPropDiff(name, shown, theirs, mine);
    }

    step = 91;
    // The walk goes over the user fields of the contact here; a field found only on the partner's
    // side is not visited.
    const ol::UserProperties fields = ContactItem.UserProperties();
    if (StopCompare || fields.Count() == 0) return;
    if (!UDFs) UDFs = std::make_shared<clsUDFs>(g_);
    const int32_t count = fields.Count();
    // The collection counts from 1.
    for (int32_t i = 1; i <= count; ++i) {
      const ol::UserProperty field = fields.Item(Variant(i));
      Variant mine, theirs;
      // Compare returns true when the field is equal. On a difference it has filled mine and
      // theirs, and UDFtype is read from the same object before the next field is compared.
      if (!UDFs->Compare(field, there, mine, theirs)) {
        std::string name = UDFs->UDFtype;
        std::string shown = field.Name();
        ProcessPropDiff(name, shown, theirs, mine);
      }
      if (StopCompare) return;
    }
  } catch (const Error& e) {
    // Store-wide failures go up to CompareContact. Any other is reported and the method returns
    // normally, so values already taken over are still saved by the caller.
    if (clsProtocolProc::IsStoreWideFailure(e.Number())) throw;
    if (g_.errHandler) {
      g_.errHandler->ItemType(ItemTypeText);
      g_.errHandler->ItemSubject(DisplayName);
      std::string none;
      g_.errHandler->HandleError("clsContactImp.CompareCntProperties", none, step);
    }
  }
}

void clsContactImp::ProcessPropDiff(std::string& psName, std::string& psDisplay, Variant& pvOther,
                                    Variant& pvThis) {
  try {
    clsFolderMonitor& fldmon = FldMon();
    const std::string partner = comp_ ? comp_->Name() : std::string();
    if (g_.IsDetailLogging()) {
      // The text of the notes is left out of this log line; other fields are logged with both
      // values.
      if (psName == "Body")
        CmpLog("clsContactImp.ProcessPropDiff: differences found in BODY field");
      else
        CmpLog("clsContactImp.ProcessPropDiff: " + psName + " on this: " + pvThis.ToString() +
               "; " + pvOther.ToString() + " on " + partner);
    }
    // The partner's standing choice is asked first, 0 when no computer was set. The dates come
    // from a function, so the folder wrapper is fetched only if RuleOnDiff calls it; without a
    // wrapper the compared date is NoDate.
    const DiffRuling ruling = RuleOnDiff(comp_ ? comp_->ChoiceCntDiffProp() : 0, [&]() -> DiffDates {
      const std::shared_ptr<clsFolder> wrapper = fldmon.GetFldWrapper(TargetFolder, false);
      const Date compared = wrapper ? wrapper->GetDateCompared() : Date::NoDate();
      return {ContactItem.LastModificationTime(), Lmt, compared};
    });
    const bool ask = ruling == DiffRuling::kAsk;
    // A ruling of ours sends the value here to the partner, any other takes the partner's value.
    // For kAsk this is only a placeholder, replaced just below.
    int32_t answer =
        ruling == DiffRuling::kOurs ? frmCntDiffProp::kUpdateOther : frmCntDiffProp::kUpdateThis;
    if (ask) {
      // Answers are tried from the widest to the narrowest: the run's, then the one kept for this
      // contact, then the window.
      answer = g_.compareAnswers.cntDiffers;
      if (answer == kAskCompare) answer = CntDiffChoice;
      if (answer == kAskCompare) {
        const auto dlg = g_.machine().Service<CntDiffPropWindows>().New(g_);
        dlg->CompName = partner;
        dlg->DisplayName = HdrFirstName + " " + HdrLastName;
        dlg->FldPathOther = CmpFldDisplayPath;
        dlg->PropDisplayName = psDisplay;
        dlg->PropName = psName;
        dlg->PropThis = pvThis;
        dlg->PropOther = pvOther;
        dlg->redCntOnThis = SafeItem;
        dlg->redCntOnOther = OtherSafeItem;
        g_.ShowToviWindow(*dlg, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
        answer = dlg->Choice;
        // The two ticks are independent: the first keeps the answer for the other fields of this
        // contact, the second for the rest of the run.
        if (dlg->ChoicePropDiff == 1) CntDiffChoice = answer;
        if (dlg->ChoiceDiffNow == 1) g_.compareAnswers.cntDiffers = answer;
        if (dlg->IsLoaded()) dlg->Unload();
        if (g_.IsDetailLogging())
          CmpLog("clsContactImp.ProcessPropDiff: form frmPropDiff shown; Prop: " + psName +
                 " = " + pvOther.ToString() + " on " + partner + "; " + pvThis.ToString() +
                 " on this comp.");
      }
    }
    switch (answer) {
      case frmCntDiffProp::kUpdateThis: {
        // The value compared had its line breaks removed, so the full notes are fetched again
        // before they are written.
        if (psName == "Body") pvOther = Variant(OtherSafeItem.Body());
        if (psName == "Categories") psName = "CatAll";
        // UpdateProperty takes a user field as one text of name, type and value. With the name
        // "UDF1", the display name "Colour" and the value "red" this gives the key "UDF" and
        // "Colour#%1#%red".
        if (psName.starts_with("UDF")) {
          pvOther = Variant(psDisplay + "#%" + psName.substr(3) + "#%" + pvOther.ToString());
          psName = "UDF";
        }
        std::string value = pvOther.ToString();
        UpdateProperty(SafeItem, psName, value, false);
        // Nothing is saved here; the flag makes CompareContact save the contact once, after all
        // fields are settled.
        ContactChanged = true;
        CmpLog("clsContactImp.ProcessPropDiff: prop " + psName + " updated on this comp");
        break;
      }
      case frmCntDiffProp::kUpdateOther: {
        clsContact contact(g_);
        contact.CntItem(ContactItem, TargetFolder);
        const bool whole = psName.starts_with("UDF") || psName == "Body";
        // "JobTitle" gives the mirror "kxJobTitle". User fields and the notes have one mirror each
        // for the whole, and that one is emptied, not filled with the partner's value.
        const std::string mirror = psName.starts_with("UDF") ? "kxUserProperties"
                                   : psName == "Body"        ? "kxBodyCheckSum"
                                                             : "kx" + psName;
        // The mirror holds what the partner has, so the change test finds
        // this computer's value new: an empty mirror would hide an empty
        // value here, and the partner would keep its own.
        const std::string there = whole ? std::string() : pvOther.ToString();
        fldmon.SetNamedPropUnsaved(ContactItem, mirror, Variant(there), kText);
        // Must follow the mirror being set, since the change test compares the contact with its
        // mirrors.
        contact.CreateContactData();
        ContactChanged = false;
        CmpLog("clsContactImp.ProcessPropDiff: prop upd msg created for " + partner);
        break;
      }
      case kStop:
        // Ends the loops of CompareCntProperties, while StopComparing ends the run. Fields already
        // taken over before the stop are still saved by CompareContact.
        StopCompare = true;
        StopComparing();
        break;
      default:
        break;
    }
  } catch (const Error& e) {
    // Any other failure is reported for this one field, and the compare goes on with the next.
    if (clsProtocolProc::IsStoreWideFailure(e.Number())) throw;
    if (g_.errHandler) {
      g_.errHandler->ItemType(ItemTypeText);
      g_.errHandler->ItemSubject(DisplayName);
      std::string none;
      g_.errHandler->HandleError("clsContactImp.ProcessPropDiff", none, 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Not in the compared folder

void clsContactImp::ProcessCntFoundInOtherFld(const std::string& psFldPath) {
  try {
    clsFolderMonitor& fldmon = FldMon();
    // Folder and name are taken before any move, because the log lines and the messages to the
    // others need the place where the contact was found.
    const ol::mapi::Folder here = ContactItem.Parent();
    const std::string here_name = here.Name();
    // Needs a computer set through Comp beforehand. The order is its standing answer, then the
    // run's, then the window.
    int32_t answer = comp_->ChoiceDiffCntAlways();
    if (answer == kAskCompare) answer = g_.compareAnswers.cntOtherFolder;
    if (answer == kAskCompare) {
      const auto dlg = g_.machine().Service<CntOtherFndWindows>().New(g_);
      dlg->FldNameThis = RemoveSyncSuffix(here_name);
      dlg->FldNameOther = fldmon.GetFldnameFromFldpath(psFldPath);
      dlg->FldPathThis = fldmon.CreateFldDisplayPath(fldmon.CreateFolderPathAndType(here, false));
      dlg->FldPathOther = CmpFldDisplayPath;
      dlg->CompName = comp_->Name();
      dlg->CntDisplayName = HdrFirstName + " " + HdrLastName;
      g_.ShowToviWindow(*dlg, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
      answer = dlg->Choice;
      // Kept for the run only; the next line stores the answer with the computer, where it stands
      // for later compares too.
      if (dlg->ChoiceDiffNow == 1) g_.compareAnswers.cntOtherFolder = answer;
      if (dlg->ChoiceDiffAlways == 1) comp_->ChoiceDiffCntAlways(answer);
      if (dlg->IsLoaded()) dlg->Unload();
      CmpLog("clsContactImp.ProcessCntFoundInOtherFld: form frmOtherCnt shown");
    }
    const std::string head = "clsContactImp.ProcessCntFoundInOtherFld: contactitem " + ContactID;
    switch (answer) {
      case frmCntOtherFnd::kMoveThis:
        ContactItem.Move(TargetFolder);
        CmpLog(head + " moved from: " + here_name + " to: " + TargetFolder.Name());
        break;
      case frmCntOtherFnd::kCopyThis: {
        // The copy is made first and then moved, so the original stays in its folder.
        const ol::mapi::Message copy = ContactItem.Copy();
        copy.Move(TargetFolder);
        CmpLog(head + " copied from: " + here_name + " to: " + TargetFolder.Name());
        break;
      }
      case frmCntOtherFnd::kMoveOther:
        // Nothing moves here: the message names the compared folder as the source and the folder
        // here as the goal, so that the others follow this computer.
        fldmon.CreateItemMovMsg(ContactItem, TargetFolder, here, true, "", nullptr);
        CmpLog(head + ": the other computers move theirs from " + TargetFolder.Name() + " to " +
               here_name);
        break;
      case frmCntOtherFnd::kCopyOther:
        if (!g_.goCntProc) Raise(91, "clsContactImp.ProcessCntFoundInOtherFld", "no processor");
        g_.goCntProc->CreateCntDataFiles(ContactItem, false, 9, here, nullptr);
        CmpLog(head + ": copied to " + here_name + " on the other computers");
        break;
      case kStop:
        StopComparing();
        CmpLog(head + ": comparing canceled");
        break;
      // Takes in the skip as well as any unknown answer; the contact stays as it is on both sides.
      default:
        CmpLog(head + " found in folder " + here_name + ": skipped");
        break;
    }
  } catch (const Error& e) {
    if (clsProtocolProc::IsStoreWideFailure(e.Number())) throw;
    Report("clsContactImp.ProcessCntFoundInOtherFld");
  }
}

void clsContactImp::ProcessCntNotFound(const std::string& psFldPath) {
  try {
    int32_t answer = comp_->ChoiceCntNotFound();
    if (answer == kAskCompare) answer = g_.compareAnswers.cntNotHere;
    if (answer == kAskCompare) {
      const auto dlg = g_.machine().Service<DelOrCreateWindows>().New(g_);
      dlg->CompName = comp_->Name();
      dlg->FldPathOther = CmpFldDisplayPath;
      dlg->ItemDisplayName = HdrFirstName + " " + HdrLastName;
      dlg->RunMode = 1;
      dlg->DisplayItem = 0;
      g_.ShowToviWindow(*dlg, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
      answer = dlg->Choice;
      if (dlg->ChoiceDiffNow == 1) g_.compareAnswers.cntNotHere = answer;
      if (dlg->ChoiceDiffAlways == 1) comp_->ChoiceCntNotFound(answer);
      if (dlg->IsLoaded()) dlg->Unload();
      CmpLog("clsContactImp.ProcessCntNotFound: form frmDelOrCr shown");
    }
    const std::string head =
        "clsContactImp.ProcessCntNotFound: cnt " + ContactID + " NOT FOUND on this while on other";
    switch (answer) {
      case frmDelOrCreate::kCreate: {
        CmpLog(head + ": contact created");
        // The importer below opens the same data file, so this one has to let go of it first.
        data_file_.reset();
        // The same file as a new contact, into the folder compared here.
        clsContactImp imp(g_);
        // Stands outside the inner try: a failure to open the file or read its header goes to the
        // outer handler and is reported there, whereas failures of the import itself are only
        // logged.
        imp.File(DataFile);
        imp.Comp(*comp_);
        // Without this the import would follow the path in the header, which differs from the
        // folder compared when a compare override is in force.
        imp.target_override_ = TargetFolder;
        try {
          imp.ImportContact();
        } catch (const Error& e) {
          // The import reported it; the compare goes on with the next one.
          if (e.Number() == 890 || e.Number() == clsProtocolProc::kKeptUnapplied ||
              clsProtocolProc::IsStoreWideFailure(e.Number()))
            throw;
          CmpLog(head + ": the contact could not be created: error# " + CompareNum(e.Number()) + " " +
                 e.Description());
        }
        break;
      }
      case frmDelOrCreate::kDelete:
        if (!g_.goProtProc) Raise(91, "clsContactImp.ProcessCntNotFound", "no protocol processor");
        // The message carries the contact ID and the folder path joined by "#%", and the contact
        // is removed at the others because it does not exist here.
        g_.goProtProc->CreateMsgForAllSynced("CNTDEL", ContactID + "#%" + psFldPath, &TargetFolder);
        CmpLog(head + ": CNTDEL msg created for other computers");
        break;
      case kStop:
        CmpLog(head + ": comparing canceled");
        StopComparing();
        break;
      case frmDelOrCreate::kSkip:
        CmpLog(head + ": contact skipped");
        break;
      default:
        break;
    }
  } catch (const Error& e) {
    // The same numbers the create case lets through must pass here too, or an error thrown again
    // there would end as a mere report and the message would not be kept.
    if (e.Number() == 890 || e.Number() == clsProtocolProc::kKeptUnapplied ||
        clsProtocolProc::IsStoreWideFailure(e.Number()))
      throw;
    Report("clsContactImp.ProcessCntNotFound");
  }
}

}  // namespace tov
