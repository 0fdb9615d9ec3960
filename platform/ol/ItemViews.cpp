// The members of items that reach across the two views: MAPIOBJECT, item
// files, Fields by schema name and the safe appointment and task items.
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/ItemFile.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/ObjectModel.h"

namespace tov::ol {

// The message wraps the same live object as this item, so an edit made through one view shows in
// the other before any save. A folder behind the handle would raise a type mismatch in From.
mapi::Message Item::MAPIOBJECT() const {
  Checked("MAPIOBJECT");
  return mapi::Message::From(*this);
}

// The callback holds the sink by reference, so the sink must stay alive for as long as write can
// still be called. The cancel flag is passed by reference too, which carries the sink's answer
// back to whoever called write.
std::shared_ptr<Subscription> Item::Subscribe(Sink& sink) const {
  LiveObject& live = Checked("Subscribe");
  auto sub = std::make_shared<Subscription>();
  sub->write = [&sink](bool& cancel) { sink.Write(cancel); };
  live.AddWriteSink(sub);
  return sub;
}

namespace mapi {
namespace {

constexpr std::string_view kIdNamespace = "http://schemas.microsoft.com/mapi/id/";

// The named property and type a schema name stands for; 5 for anything else.
std::pair<NamedKey, uint16_t> ParseSchemaName(std::string_view name, const std::string& member) {
  // The name is the namespace, a 38-character GUID with its braces, a slash and eight hex digits.
  // Checking the whole length first keeps the later substr calls and name[38] inside the text.
  if (name.size() != kIdNamespace.size() + 38 + 1 + 8 ||
      !os::text::EqualsFolded(name.substr(0, kIdNamespace.size()), kIdNamespace))
    Raise(err::kInvalidCall, "ol." + member);
  name.remove_prefix(kIdNamespace.size());
  if (name[38] != '/') Raise(err::kInvalidCall, "ol." + member);
  const auto bytes = FromHex(name.substr(39));
  if (!bytes) Raise(err::kInvalidCall, "ol." + member);
  // The step through uint8_t prevents sign extension: where char is signed, a byte of 0x82 would
  // widen to 0xFFFFFF82 and spoil the shifts below. The digits 82050040 give the id 0x8205 and the
  // type 0x0040.
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>((*bytes)[i])); };
  const int32_t lid = static_cast<int32_t>(byte(0) << 8 | byte(1));
  const auto type = static_cast<uint16_t>(byte(2) << 8 | byte(3));
  if (lid < 0x8000) Raise(err::kInvalidCall, "ol." + member);
  return {NamedKey::ById(name.substr(0, 38), lid), type};
}

const std::string& Zone(const LiveObject& live) { return live.store().machine().clock().Zone(); }

}  // namespace

void Message::Import(std::string_view path, int32_t format) const {
  LiveObject& live = Checked("Import");
  const Record* r = live.record("Import");
  // An object without a record has no entry ID, so it is checked under an empty one. Both checks
  // come before the import, so a refusal leaves the object as it was.
  live.store().faults().Check(Op::Write, r ? live.store().EntryID(*r) : std::string(), "Import");
  live.store().CheckStore(live.store_index("Import"), false, "Import");
  ImportItemFile(live, path, format, "Import");
}

namespace {

// The source is checked before the target is looked at, so when both would fail the source's error
// is raised. The flag with_members is all that tells CopyTo from CopyPropsTo.
void CopyMessage(const Message& from, const Message& target, const std::string& member,
                 bool with_members) {
  if (from.IsNothing()) Raise(err::kObjectRequired, "ol." + member);
  LiveObject& live = *from.live();
  const Record* r = live.record(member);
  live.store().faults().Check(Op::Copy, r ? live.store().EntryID(*r) : std::string(), member);
  if (target.IsNothing()) Raise(err::kObjectRequired, "ol." + member);
  LiveObject& to = *target.live();
  const Record* t = to.record(member);
  to.store().faults().Check(Op::Write, t ? to.store().EntryID(*t) : std::string(), member);
  to.store().CheckStore(to.store_index(member), false, member);
  CopyItemContent(live, to, member, with_members);
}

}  // namespace

void Message::CopyTo(const Message& target) const {
  Checked("CopyTo");
  CopyMessage(*this, target, "CopyTo", true);
}

void Message::CopyPropsTo(const Message& target) const {
  Checked("CopyPropsTo");
  CopyMessage(*this, target, "CopyPropsTo", false);
}

Variant Message::Fields(std::string_view schema_name) const {
  const std::string member = "Fields";
  LiveObject& live = Checked(member);
  const auto [key, type] = ParseSchemaName(schema_name, member);
  ProfileStore& ps = live.store();
  ps.CheckStore(live.store_index(member), false, member);
  // Asked without create, an unknown name gives 0 and reads as an empty Variant, so a lookup does
  // not add a name to the store.
  const uint16_t id = ps.NamedId(live.store_index(member), key, false);
  const auto v = id ? live.Read(MakeTag(id, type), member) : std::nullopt;
  if (!v) return {};
  // Times are kept in UTC and handed out in the machine's zone. The test is on the type of the
  // value found, not the type in the name.
  if (v->type == pt::kSysTime) return os::date::UtcToLocal(v->value.ToDate(), Zone(live));
  return v->value;
}

void Message::Fields(std::string_view schema_name, const Variant& value) const {
  const std::string member = "Fields";
  LiveObject& live = Checked(member);
  const auto [key, type] = ParseSchemaName(schema_name, member);
  ProfileStore& ps = live.store();
  const Record* r = live.record(member);
  ps.faults().Check(Op::Write, r ? ps.EntryID(*r) : std::string(), member);
  ps.CheckStore(live.store_index(member), false, member);
  // The conversion runs before NamedId may create the name, so a value that cannot be converted
  // leaves no new name behind. The result is written to the live object and waits there for a
  // save.
  PropValue v = Coerce(type, value);
  if (type == pt::kSysTime) v.value = os::date::LocalToUtc(v.value.ToDate(), Zone(live));
  live.Write(ps.NamedId(live.store_index(member), key, true), std::move(v), member);
}

int32_t SafeAppointmentItem::GetIDsFromNames(std::string_view guid, int32_t long_id) const {
  if (item_.IsNothing()) Raise(vb::kObjectNotSet, "ol.GetIDsFromNames");
  LiveObject& live = *item_.live();
  const uint16_t id = live.store().NamedId(live.store_index("GetIDsFromNames"),
                                           NamedKey::ById(guid, long_id), true);
  // The id fills the upper half of a property tag and the type half stays 0 for the caller to add.
  // An id of 0x8012 gives 0x80120000, which is negative as an int32_t.
  return static_cast<int32_t>(static_cast<uint32_t>(id) << 16);
}

int32_t SafeAppointmentItem::GetIDsFromNames(std::string_view guid, std::string_view name) const {
  if (item_.IsNothing()) Raise(vb::kObjectNotSet, "ol.GetIDsFromNames");
  LiveObject& live = *item_.live();
  const uint16_t id =
      live.store().NamedId(live.store_index("GetIDsFromNames"), NamedKey::ByName(guid, name), true);
  return static_cast<int32_t>(static_cast<uint32_t>(id) << 16);
}

void SafeAppointmentItem::ClearRecurrencePattern() const {
  if (item_.IsNothing()) Raise(vb::kObjectNotSet, "ol.ClearRecurrencePattern");
  detail::ClearPattern(*item_.live(), "ClearRecurrencePattern");
}

}  // namespace mapi
}  // namespace tov::ol
