// The field lines of a contact data file: one line per field in the data
// file's order, each a line break, the key, " #$# " and the value.
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/contacts/ContactFields.h"
#include "engine/items/contacts/clsContact.h"
#include "engine/items/general/clsUDFs.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

using contact_fields::Field;
using contact_fields::Kind;

// Sent as the value of a field that was emptied. A field without a line is one that did not
// change, so clearing needs a mark of its own.
constexpr const char* kDel = "@DEL@";

void Line(std::string& data, std::string_view key, const std::string& value) {
  data += "\r\n" + std::string(key) + " #$# " +
          ItemGeneral::MakeSafe(value, ItemGeneral::SafeFor::kKeyLine);
}

}  // namespace

// A partial file holds only what changed, as noted in changed_, mFlags, mReminders and the two mb
// flags, so HasContactChanged has to run on the same wrapper first. With pbFull, unchanged fields
// that hold a value go out too. The call can also write to the contact and its mirrors, through
// the address and FileAs steps.
std::string clsContact::CreateDataLines(bool pbFull) {
  std::string data;
  const int32_t year = g_.outlookYear;
  // A changed text is sent even when empty, then as kDel; an unchanged one goes only into a full
  // file and only if it holds something.
  auto text_line = [&](std::string_view key) {
    const std::string value = moSafeCntItem.Get(key).ToString();
    if (Changed(key))
      Line(data, key, value.empty() ? kDel : value);
    else if (pbFull && !value.empty())
      Line(data, key, value);
  };
  // An address whose city, postal code, box and street are all gone is
  // cleared whole, its country with it (here and in its mirror).
  auto address = [&](const std::string& prefix) {  // "BusinessAddress"
    const bool touched = Changed(prefix + "City") || Changed(prefix + "PostalCode") ||
                         Changed(prefix + "PostOfficeBox") || Changed(prefix + "Street");
    // An address that was empty all along must not go out as deleted.
    if (!touched) return;
    // One part left keeps the address. The country does not count: with "Oslo" removed and only
    // "Norway" left, the whole address is cleared.
    for (const char* part : {"City", "PostalCode", "PostOfficeBox", "Street"})
      if (!moSafeCntItem.Get(prefix + part).ToString().empty()) return;
    const std::string country = prefix + "Country";
    // Field and mirror are emptied together, so the next change test does not take this clearing
    // for a new change.
    Mirrors().SetField(country, Variant(std::string()));
    Mirrors().Set("kx" + country, Variant(std::string()), 0);
    // Lets a country line later in the order go out as kDel.
    changed_.insert(country);
    Line(data, prefix, kDel);
  };
  for (const std::string_view key : contact_fields::LineOrder()) {
    if (key == "MessageClass") {
      const std::string mc = moOlContactItem.MessageClass();
      if (pbFull && mc != "IPM.Contact") Line(data, key, mc);
      continue;
    }
    if (key == "BusinessAddress" || key == "HomeAddress" || key == "OtherAddress") {
      address(std::string(key));
      continue;
    }
    const Field* f = contact_fields::Find(key);
    if (!f || !contact_fields::InYear(*f, year)) continue;
    switch (f->kind) {
      case Kind::kSubject: {
        // Only a full file carries the subject, since the change test never marks it as changed.
        const std::string subject = moSafeCntItem.Get("Subject").ToString();
        if (pbFull && !subject.empty()) Line(data, key, subject);
        break;
      }
      case Kind::kNumber: {
        const int32_t v = moSafeCntItem.Get(key).ToInt32();
        if (Changed(key))
          Line(data, key, v == 0 ? kDel : std::to_string(v));
        else if (pbFull && v != 0)
          Line(data, key, std::to_string(v));
        break;
      }
      case Kind::kDate: {
        const Variant v = moSafeCntItem.Get(key);
        // A changed date that is no longer valid goes out as kDel.
        const bool set = IsValidDateTime(g_, v);
        if (Changed(key) || (pbFull && set))
          Line(data, key, set ? os::date::FormatFixed(v.ToDate()) : kDel);
        break;
      }
      case Kind::kLinks: {
        const int32_t count = moSafeCntItem.LinksCount();
        if (Changed(key) || (pbFull && count > 0))
          Line(data, key, count == 0 ? kDel : ItemGeneral::GetLinksStr(g_, moOlContactItem));
        break;
      }
      case Kind::kFlags:
        ItemGeneral::SaveFlagDataToFile(g_, moOlContactItem, data, pbFull, mFlags);
        break;
      case Kind::kReminders: {
        // pbFull is not passed on here; what the change test left in mReminders selects the
        // reminder lines.
        ItemGeneral::ReminderLines lines;
        lines.timeAndSet = mReminders.time;
        lines.playSound = mReminders.playSound;
        lines.overrideDefault = mReminders.overrideDefault;
        lines.soundFile = mReminders.soundFile;
        ItemGeneral::SaveReminderDataToFile(g_, moOlContactItem, data, lines);
        break;
      }
      case Kind::kCategories:
        ItemGeneral::SaveCategories(g_, moOlContactItem.Categories(), msCategoriesOld, data, pbFull,
                                    mbCatsChanged, false);
        break;
      case Kind::kUserFields:
        if (pbFull || mbUDFsChanged)
          ItemGeneral::AddUDFData(g_, moOlContactItem, moUDFs, pbFull, data);
        break;
      default:
        // FileAs follows the names as Outlook files them.
        if (key == "FileAs") Mirrors().SetField("LastName", moSafeCntItem.Get("LastName"));
        text_line(key);
        break;
    }
  }
  return data;
}

}  // namespace tov
