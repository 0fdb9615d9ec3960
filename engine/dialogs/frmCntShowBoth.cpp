/*
 * Shows the filled-in properties of two contacts side by side, as read-only text. Open makes a new
 * window, hands it both contacts and shows it without waiting, so several can be open at once
 * beside the question that opened them. Form_Load then has FillContactText walk a fixed table of
 * property groups once for each contact. Unloading lets go of the contacts, and UnloadAll closes
 * the listings still open.
 */
#include "engine/dialogs/frmCntShowBoth.h"

#include <vector>

#include "engine/control/SrvGlobals.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"
#include "platform/ol/Mapi.h"

namespace tov {
namespace {

// How a raw value becomes text. The three numeric kinds treat 0 as nothing to show, and a date is
// shown only if it passes the validity check.
enum class Shown { kText, kNumber, kMailingAddress, kSensitivity, kDate };

// The name is the key the value is read by, and label is the number of the text shown before it.
// Labels need not be unique: User1 to User4 share 415.
struct Property {
  const char* name;
  int16_t label;
  Shown shown = Shown::kText;
};

// The groups, in the order listed; an empty line between groups with values.
const std::vector<std::vector<Property>>& Groups() {
  // Built once, at the first call. The order here is the order of the listing, and two places
  // matter to FillContactText: FirstName has to stay the very first entry, as it alone gets no
  // break before it, and the last group gets no break after it.
  static const std::vector<std::vector<Property>> groups = {
      {{"FirstName", 437}, {"LastName", 438}, {"MiddleName", 439}, {"Suffix", 440}, {"Title", 441}},
      {{"CompanyName", 357}},
      {{"HomeAddressStreet", 373},
       {"HomeAddressState", 374},
       {"HomeAddressPostalCode", 371},
       {"HomeAddressPostOfficeBox", 372},
       {"HomeAddressCity", 369},
       {"HomeAddressCountry", 370}},
      {{"BusinessAddressStreet", 436},
       {"BusinessAddressState", 435},
       {"BusinessAddressPostalCode", 433},
       {"BusinessAddressPostOfficeBox", 434},
       {"BusinessAddressCity", 339},
       {"BusinessAddressCountry", 432}},
      {{"OtherAddressStreet", 401},
       {"OtherAddressState", 400},
       {"OtherAddressPostalCode", 398},
       {"OtherAddressPostOfficeBox", 399},
       {"OtherAddressCity", 396},
       {"OtherAddressCountry", 397}},
      {{"Email1Address", 361},
       {"Email2Address", 362},
       {"Email3Address", 363},
       {"SelectedMailingAddress", 410, Shown::kMailingAddress}},
      {{"PrimaryTelephoneNumber", 406},
       {"HomeTelephoneNumber", 376},
       {"Home2TelephoneNumber", 368},
       {"HomeFaxNumber", 375},
       {"Business2TelephoneNumber", 347},
       {"BusinessFaxNumber", 348},
       {"BusinessTelephoneNumber", 350},
       {"MobileTelephoneNumber", 390},
       {"CallbackTelephoneNumber", 351},
       {"CarTelephoneNumber", 352},
       {"CompanyMainTelephoneNumber", 356},
       {"OtherFaxNumber", 402},
       {"OtherTelephoneNumber", 403},
       {"PagerNumber", 404},
       {"RadioTelephoneNumber", 408},
       {"TelexNumber", 413},
       {"TTYTDDTelephoneNumber", 414}},
      {{"WebPage", 417},
       {"PersonalHomePage", 405},
       {"BusinessHomePage", 349},
       {"FTPSite", 364},
       {"IMAddress", 377}},
      {{"Anniversary", 342, Shown::kDate},
       {"AssistantName", 343},
       {"AssistantTelephoneNumber", 344},
       {"BillingInformation", 345},
       {"Birthday", 346, Shown::kDate},
       {"Children", 354},
       {"Companies", 355},
       {"ComputerNetworkName", 358},
       {"CustomerID", 359},
       {"Department", 360},
       {"Gender", 365, Shown::kNumber},
       {"GovernmentIDNumber", 366},
       {"Hobby", 367},
       {"InternetFreeBusyAddress", 378},
       {"ISDNNumber", 379},
       {"JobTitle", 380},
       {"Language", 381},
       {"ManagerName", 388},
       {"Mileage", 389},
       {"NetMeetingAlias", 391},
       {"NetMeetingServer", 392},
       {"NickName", 393},
       {"OfficeLocation", 394},
       {"OrganizationalIDNumber", 395},
       {"Profession", 407},
       {"ReferredBy", 409},
       {"Spouse", 412},
       {"User1", 415},
       {"User2", 415},
       {"User3", 415},
       {"User4", 415},
       {"UserCertificate", 416},
       {"YomiCompanyName", 418},
       {"YomiFirstName", 419},
       {"YomiLastName", 420}},
      {{"Sensitivity", 411, Shown::kSensitivity}},
      {{"Categories", 353}},
      {{"Body", 340}},
  };
  return groups;
}

forms::TextBoxDesign Listing(int32_t left) {
  forms::TextBoxDesign d;
  d.at = {left, 480, 4455, 6135};
  d.multi_line = true;
  // Locked, so that the text can be scrolled and copied but not edited.
  d.locked = true;
  return d;
}

}  // namespace

frmCntShowBoth::frmCntShowBoth(SrvGlobals& g)
    : ConflictDialog(g, "frmCntShowBoth",
                     [] {
                       forms::Form::Design d = ConflictWindow(9345, 7665);
                       d.max_button = true;
                       return d;
                     }()),
      lblThis(*this, "lblThis", LabelAt(120, 120, 4455)),
      lblOther(*this, "lblOther", LabelAt(4740, 120, 4455)),
      txtThis(*this, "txtThis", Listing(120)),
      txtOther(*this, "txtOther", Listing(4740)),
      cmdClose(*this, "cmdClose", {.at = {7980, 6780, 1215, 375}, .cancel = true}) {
  cmdClose.OnClick = [this] { Unload(); };
}

// Properties without a value leave no trace, not even their label, so a contact with nothing
// filled in gives an empty string. Reads only the contact passed in, and works on a window that
// has not been shown.
std::string frmCntShowBoth::FillContactText(const ol::mapi::SafeContactItem& contact) const {
  const ol::mapi::Message item = contact.Item();
  clsContactProcessor own(g());
  // The shared processor is used when there is one. Otherwise the local one does the wording of
  // addresses and sensitivity, and it has to live as long as this reference.
  const clsContactProcessor& proc = g().goCntProc ? *g().goCntProc : own;
  std::string text;
  const auto& groups = Groups();
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    for (const Property& p : groups[gi]) {
      const Variant v = item.Get(p.name);
      std::string shown;
      switch (p.shown) {
        case Shown::kText:
          shown = AsText(v);
          break;
        case Shown::kNumber:
        case Shown::kMailingAddress:
        case Shown::kSensitivity: {
          // Empty and null count as 0. The break below then leaves the switch with shown still
          // empty, and the property is skipped.
          const int32_t n = v.IsEmpty() || v.IsNull() ? 0 : v.ToInt32();
          if (n == 0) break;
          shown = p.shown == Shown::kNumber           ? std::to_string(n)
                  : p.shown == Shown::kMailingAddress ? proc.GetSelectedMailingAdrs(n)
                                                      : proc.GetSensitivity(n);
          break;
        }
        case Shown::kDate:
          if (IsValidDateTime(g(), v)) shown = v.ToString();
          break;
      }
      if (shown.empty()) continue;
      // The break goes before a property, not after it, so the end of a group can decide by itself
      // whether to add one.
      if (std::string(p.name) != "FirstName") text += "\r\n";
      text += Text(p.label) + ": " + shown;
    }
    // Closes a group that wrote something. "FirstName: Ann" gets a break here, and the next
    // property adds its own, which makes the empty line. After a group without values the text
    // already ends in a line feed or is still empty, so nothing is added and empty lines do not
    // pile up.
    if (gi + 1 < groups.size() && !text.empty() && text.back() != '\n') text += "\r\n";
  }
  return text;
}

void frmCntShowBoth::Form_Load() {
  Caption(Text(550));
  lblThis.Caption(Text(217));
  lblOther.Caption(Text(218, CompName));
  cmdClose.Caption(Text(6));
  txtThis.Text(FillContactText(redCntOnThis));
  txtOther.Text(FillContactText(redCntOnOther));
  // Set on loading already, not on closing as in the question windows: there is no answer to give
  // here.
  UserClosedDialog = true;
}

// Puts empty wrappers in place of both contacts, so an unloaded window does not go on holding them
// for as long as its object exists.
void frmCntShowBoth::Form_Unload(bool& /*cancel*/) {
  redCntOnThis = ol::mapi::SafeContactItem();
  redCntOnOther = ol::mapi::SafeContactItem();
}

// The contacts and the computer name must be set before the window is shown, because Form_Load
// reads them. The call does not wait for the listing to be closed, so the question behind it can
// go on.
void frmCntShowBoth::Open(SrvGlobals& g, const ol::Object& on_this, const ol::Object& on_other,
                          const std::string& comp_name) {
  auto window = std::make_shared<frmCntShowBoth>(g);
  window->redCntOnThis.Item(on_this);
  window->redCntOnOther.Item(on_other);
  window->CompName = comp_name;
  g.ShowToviWindow(*window, WindowWait::kNo, WindowOnTop::kBriefly);
}

void frmCntShowBoth::UnloadAll(SrvGlobals& g) {
  // Works on its own copy of the list, so windows that unload during the loop cannot disturb it.
  // The cast picks out the listings and leaves other windows open.
  const std::vector<forms::Form*> open = g.machine().Service<forms::Ui>().Forms();
  for (forms::Form* f : open) {
    if (auto* both = dynamic_cast<frmCntShowBoth*>(f)) both->Unload();
  }
}

TOV_WINDOW_CLASS(frmCntShowBoth);

}  // namespace tov
