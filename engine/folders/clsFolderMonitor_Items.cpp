// The folder monitor's item bookkeeping: the program's named properties,
// item IDs, the ID counters and the search for an item by its ID.
#include <cstdio>
#include <span>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/FolderText.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/folders/clsFolderMonitor_Items.h"
#include "engine/items/contacts/ContactFields.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Props.h"

namespace tov {
namespace items_internal {


// The counters' registry mirror: a key of its own, apart from the settings.
constexpr const char* kCounterKey = "Software\\Microsoft\\Tovimer";
// Message class given to a counter item when AddCounterItem makes one. The lookups go by the
// item's name, not by this class.
constexpr const char* kCounterClass = "IPM.Note.Tovimer";

// Raises kObjectMissing both when goredUtil is empty and when it holds an object of another type,
// since the cast gives null in either case. The reference points into goredUtil, so it must not be
// kept beyond that object.
const ol::mapi::Utils& Utils(SrvGlobals& g) {
  auto* u = dynamic_cast<MapiUtilsObject*>(g.goredUtil.get());
  if (!u) Raise(kObjectMissing, "clsFldMon", StandardErrorText(kObjectMissing));
  return u->utils;
}

// Runs after a property access and again in the catch blocks, so it swallows its own errors: one
// that escaped here would replace the error being reported. That includes the raise from Utils
// when the helper object is missing.
void ReleaseUtils(SrvGlobals& g) {
  try {
    Utils(g).Cleanup();
  } catch (const Error&) {
  }
}

const ol::mapi::Session& Session(SrvGlobals& g) {
  if (!g.goRDOSession) Raise(kObjectMissing, "clsFldMon", StandardErrorText(kObjectMissing));
  return *g.goRDOSession;
}

// Gives the low word of a property tag, the value type. The codes match the conversions in
// WriteNamedProp: 0 is text, 1 and 5 are dates, 2 is a Boolean, 3 a 16-bit and 4 a 32-bit number.
// A code added here needs a conversion there and a default in GetNamedProp.
uint32_t MapiTypeOf(int32_t eMapiType) {
  switch (eMapiType) {
    case 0:
      return 0x001E;
    case 1:
      return 0x0007;
    case 2:
      return 0x000B;
    case 3:
      return 0x0002;
    case 4:
      return 0x0003;
    case 5:
      return 0x0040;
    default:
      return 0;  // adds nothing
  }
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// Pads with zeros to at least six digits: 42 gives "000042". The width is a minimum, so 1234567
// keeps its seven digits instead of being cut.
std::string SixDigits(int32_t n) {
  char text[24];
  std::snprintf(text, sizeof text, "%06d", n);
  return text;
}

// Meant for log lines written while an error is being handled: an unreadable subject becomes "" so
// that building the message cannot raise a second error. TextOf does the same for values.
std::string SubjectOf(const ol::ItemBase& item) {
  try {
    return item.Subject();
  } catch (const Error&) {
    return {};
  }
}

std::string TextOf(const Variant& v) {
  try {
    return v.ToString();
  } catch (const Error&) {
    return {};
  }
}

// 64-bit FNV-1a, written as 16 hex digits with leading zeros, which with the closing null fills
// the 17 characters of the buffer. The result is not empty even for empty text, which leaves ""
// free to mean an unknown digest. Digests are stored on the items, so another algorithm here would
// make those written earlier differ from new ones.
std::string Fnv1a(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

}  // namespace items_internal

using namespace items_internal;

namespace {

// The tag of a program property for a read or a write: the identifier is
// asked of the item with the oldest host, else of its folder, and always
// created when new.
uint32_t ResolvePropTag(SrvGlobals& g, const ol::mapi::Message& poItem, const std::string& psProp,
                        int32_t eMapiType) {
  ol::Object on = poItem;
  if (g.outlookYear != 2000) {
    // The parent counts as the folder when its type name is one of the three below. Otherwise the
    // search climbs one level further, to the parent's own parent, and takes that without another
    // check.
    const ol::mapi::Folder parent = poItem.Parent();
    const std::string type = parent.TypeName();
    if (type == "RDOFolder2" || type == "RDOFolder" || type == "MAPIFolder")
      on = parent;
    else
      on = parent.Parent();
  }
  const int32_t id = Utils(g).GetIDsFromNames(on, ol::kProgramSet, psProp, true);
  // The identifier fills the high word and the type the low one: 0x80120000 for text gives
  // 0x8012001E. Identifiers of named properties start at 0x8000, which makes them negative as
  // int32_t, hence the unsigned sum.
  return static_cast<uint32_t>(id) + MapiTypeOf(eMapiType);
}

}  // namespace

// ---------------------------------------------------------------------------
// Named properties

Variant clsFolderMonitor::GetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                                       int32_t eMapiType) {
  // A missing item is logged and answered with an empty Variant, not with a raise, unlike a read
  // that fails further down.
  if (poItem.IsNothing()) {
    Log("clsFldMon.GetNamedProp: poItem is nothing: named property not found!");
    return Variant();
  }
  // Both are declared outside the try so that the handler can report how far the read came: a
  // logged tag of 0 means that it failed before the tag was known.
  std::string subject;
  uint32_t tag = 0;
  try {
    subject = poItem.Subject();
    tag = ResolvePropTag(g_, poItem, psProp, eMapiType);
    const Variant value = Utils(g_).GetOneProp(poItem, tag);
    ReleaseUtils(g_);
    // A property that was not set and one holding empty text read alike: false for code 2, zero
    // for 3 and 4, "" for the rest. Callers therefore get a value they can convert, but cannot
    // tell unset from empty. Dates, codes 1 and 5, come back as text through the default branch.
    const bool empty = value.IsEmpty() || (value.IsString() && value.ToString().empty());
    switch (eMapiType) {
      case 2:
        return empty ? Variant(false) : Variant(value.ToBool());
      case 3:
        return empty ? Variant(int16_t{0}) : Variant(value.ToInt16());
      case 4:
        return empty ? Variant(int16_t{0}) : Variant(value.ToInt32());
      default:
        return Variant(Replace(empty ? std::string() : value.ToString(), "\r\n", ""));
    }
  } catch (const Error& e) {
    ReleaseUtils(g_);
    if (g_.gbCleaningUp) return Variant();
    Log("clsFldMon.GetNamedProp: error# (NS): " + std::to_string(e.Number()) + " " +
        e.Description() + " while reading property: " + psProp + " for item: " + subject +
        ". Tag = " + Hex(tag));
    // Callers see 998 whatever went wrong; the original number stands in the log line alone.
    // WriteNamedProp differs and passes its number on.
    Raise(998, "clsFldMon.GetNamedProp", e.Description());
  }
}

void clsFolderMonitor::SetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                                    const Variant& pvValue, int32_t eMapiType) {
  WriteNamedProp(poItem, psProp, pvValue, eMapiType, true);
}

void clsFolderMonitor::SetNamedPropUnsaved(const ol::mapi::Message& poItem,
                                           const std::string& psProp, const Variant& pvValue,
                                           int32_t eMapiType) {
  // The value is set on the item object without a save. It lasts only if a saving call on the same
  // item follows, which is how the methods below gather several properties into one save.
  WriteNamedProp(poItem, psProp, pvValue, eMapiType, false);
}

void clsFolderMonitor::WriteNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                                      const Variant& pvValue, int32_t eMapiType, bool pbSave) {
  try {
    const uint32_t tag = ResolvePropTag(g_, poItem, psProp, eMapiType);
    Variant value = pvValue;
    // The value is brought to the type that the tag announces. A value that does not convert
    // raises here, before HrSetOneProp, so the property keeps what it held.
    switch (eMapiType) {
      case 0:
        value = Variant(pvValue.ToString());
        break;
      case 1:
      case 5:
        value = Variant(pvValue.ToDate());
        break;
      case 2:
        value = Variant(pvValue.ToBool());
        break;
      case 3:
        value = Variant(pvValue.ToInt16());
        break;
      case 4:
        value = Variant(pvValue.ToInt32());
        break;
      default:
        break;
    }
    Utils(g_).HrSetOneProp(poItem, tag, value, pbSave);
    ReleaseUtils(g_);
  } catch (const Error& e) {
    ReleaseUtils(g_);
    // While the program is cleaning up, a failed write ends silently, so a normal return is no
    // proof then that the value was stored.
    if (g_.gbCleaningUp) return;
    // A store that takes no change is told by whoever handles the raise,
    // once, not at every property of every try.
    if (!clsProtocolProc::IsStoreWideFailure(e.Number()))
      Log("clsFldMon.SetNamedProp: error# (NS) raised: " + std::to_string(e.Number()) + " " +
          e.Description() + " while trying to set property " + psProp + " with value " +
          TextOf(pvValue));
    if (poItem.IsNothing()) Log("clsFldMon.SetNamedProp: poItem is nothing");
    // The original number is kept because whoever handles the raise needs it to recognise a
    // store-wide failure, which was left out of the log above.
    Raise(e.Number(), "clsFldMon.SetNamedProp", e.Description());
  }
}

// Gives the tag for a search across a whole folder, or 0 when none can be had. For 2000 the
// identifier is asked of the first supported item, so an empty folder, or one without such an
// item, has no tag; for other years the folder is asked itself. Errors are logged and also end in
// 0, so callers must test for it before filtering.
int32_t clsFolderMonitor::GetNamedPropTag(const ol::mapi::Folder& poFld,
                                          const std::string& sPropertyName, int32_t eMapiType) {
  int32_t id = 0;
  int32_t count = 0;
  try {
    count = poFld.Items().Count();
    if (g_.outlookYear == 2000) {
      if (count == 0) {
        Log("clsFolderMonitor.GetNamedPropTag: hex tag not set; folder " + poFld.Name() +
            " has NO items");
        return 0;
      }
      for (const ol::mapi::Message& item : poFld.Items()) {
        if (!ItemGeneral::IsSupportedItem(item)) continue;
        id = Utils(g_).GetIDsFromNames(item, ol::kProgramSet, sPropertyName, true);
        break;
      }
    } else {
      id = poFld.GetIDsFromNames(ol::kProgramSet, sPropertyName);
    }
  } catch (const Error& e) {
    Log("clsFolderMonitor.GetNamedPropTag: error# (NS): " + std::to_string(e.Number()) + " " +
        e.Description());
    ReleaseUtils(g_);
    id = 0;
  }
  // An identifier lives in the high word, so a zero there means that none was found. Without this
  // test the type alone would be added: text would give 0x0000001E, which is not 0 and would pass
  // FindItemInFolder's check as a real tag.
  if ((static_cast<uint32_t>(id) & 0xFFFF0000u) == 0) {
    std::string name;
    try {
      name = poFld.Name();
    } catch (const Error&) {
    }
    Log("clsFolderMonitor.GetNamedPropTag: hex tag for propery " + sPropertyName + " in fld " +
        name + " not set: item in this folder found while #items = " + std::to_string(count));
    return 0;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(id) + MapiTypeOf(eMapiType));
}

// ---------------------------------------------------------------------------
// Item IDs and the modification mark

std::string clsFolderMonitor::GetItemID(const ol::mapi::Message& poItem) {
  if (poItem.IsNothing()) {
    Log("clsFldMon.GetItemID: item is nothing...");
    return {};
  }
  // The entry ID itself is thrown away; reading it merely shows whether the item can be reached at
  // the moment. It is tried at most twice, with one pause between.
  auto entryReadable = [&] {
    try {
      (void)poItem.EntryID();
      return true;
    } catch (const Error&) {
      return false;
    }
  };
  if (!entryReadable()) {
    // The item may be in the middle of a move: let the host finish it.
    g_.machine().loop().Sleep(50);
    g_.machine().loop().DoEvents();
    if (!entryReadable()) {
      Log("clsFldMon.GetItemID: entryid could not be read for item " + SubjectOf(poItem));
      return {};
    }
  }
  try {
    return GetNamedProp(poItem, "kxSCid", 0).ToString();
  } catch (const Error&) {
    // GetNamedProp has already logged the failure. The caller gets "" here, the same answer as for
    // an item that has no ID yet.
    return {};
  }
}

void clsFolderMonitor::SetItemID(const ol::mapi::Message& poItem, const std::string& psID) {
  SetNamedProp(poItem, "kxSCid", Variant(psID), 0);
}

namespace {

// What a partner receives of an item and the person sees of it, by kind.
// Times and the program's own properties stay out: they change with every
// write of the program.
constexpr const char* kCommonProps[] = {
    "Subject",   "Body",        "Categories",        "Sensitivity",  "Importance",
    "Mileage",   "Companies",   "ReminderSet",       "ReminderTime", "FlagStatus",
    "FlagDueBy", "FlagRequest", "BillingInformation"};
// The order of names in these lists is part of the digest, because the values are joined in that
// order before hashing. Adding, dropping or moving a name can change the digest of items nobody
// has edited, so that it no longer agrees with the one stored on them.
constexpr const char* kAppointmentProps[] = {"Start",
                                             "End",
                                             "Location",
                                             "AllDayEvent",
                                             "BusyStatus",
                                             "MeetingStatus",
                                             "LabelColor",
                                             "ReminderMinutesBeforeStart",
                                             "RequiredAttendees",
                                             "OptionalAttendees",
                                             "Resources",
                                             "RecurrenceState"};
constexpr const char* kTaskProps[] = {"StartDate",       "DueDate",   "Status",
                                      "PercentComplete", "Complete",  "DateCompleted",
                                      "ActualWork",      "TotalWork", "Owner",
                                      "TeamTask",        "Role",      "ReminderMinutesBeforeStart",
                                      "IsRecurring"};
// Serves the digest alone: SyncedFieldValues takes a contact's names from contact_fields::Fields
// instead.
constexpr const char* kContactProps[] = {"FirstName",     "LastName",      "CompanyName",
                                         "FileAs",        "Email1Address", "Email2Address",
                                         "Email3Address", "Birthday",      "Anniversary"};
constexpr const char* kNoteProps[] = {"Color"};
// Read from each changed occurrence of a series, on top of the pattern, so that an edit to a
// single occurrence alters the digest of the whole series.
constexpr const char* kOccurrenceProps[] = {
    "Subject",    "Body",        "Start",
    "End",        "Location",    "AllDayEvent",
    "BusyStatus", "ReminderSet", "ReminderMinutesBeforeStart"};

constexpr int32_t kNoSuchMember = 438;

// One value with its length, so that no two lists of values read alike.
void Put(std::string& text, const std::string& value) {
  // The length comes first: "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc". Joined
  // without lengths, both would read "abc".
  text += std::to_string(value.size());
  text += ':';
  text += value;
}

void PutProps(std::string& text, const ol::ItemBase& item, std::span<const char* const> names) {
  for (const char* name : names) {
    try {
      Put(text, item.Get(name).ToString());
    } catch (const Error& e) {
      // A member the kind lacks reads as nothing; any other failure makes
      // the digest unknown.
      if (e.Number() != kNoSuchMember) throw;
      // A missing member differs from an empty value, which Put writes as "0:".
      text += '-';
    }
  }
}

void PutPattern(std::string& text, const ol::ItemBase& item) {
  const ol::RecurrencePattern p = item.GetRecurrencePattern();
  for (const int32_t n :
       {p.RecurrenceType(), p.Interval(), p.DayOfWeekMask(), p.DayOfMonth(), p.Instance(),
        p.MonthOfYear(), p.Occurrences(), p.Duration(), static_cast<int32_t>(p.NoEndDate()),
        static_cast<int32_t>(p.Regenerate())})
    Put(text, std::to_string(n));
  for (const Date d : {p.PatternStartDate(), p.PatternEndDate(), p.StartTime(), p.EndTime()})
    Put(text, Variant(d).ToString());
  const ol::Exceptions exceptions = p.Exceptions();
  for (int32_t i = 1; i <= exceptions.Count(); ++i) {
    const ol::Exception e = exceptions.Item(i);
    Put(text, Variant(e.OriginalDate()).ToString());
    // A deleted occurrence is recorded by its original date and a "D", and the loop moves on
    // before AppointmentItem is asked for, since Outlook has no item to give for it.
    if (e.Deleted()) {
      text += 'D';
      continue;
    }
    const ol::Item occurrence = e.AppointmentItem();
    PutProps(text, occurrence, kOccurrenceProps);
  }
}

}  // namespace

// Answers from the kept digests when the item still matches the state taken with its digest, and
// otherwise computes afresh. Items without a positive record number are computed every time. A
// result of "" means that the item could not be read; it is not kept, so the next call tries
// again.
std::string clsFolderMonitor::SyncedPropsDigest(const ol::mapi::Message& poItem) {
  const int64_t record = poItem.IsNothing() ? 0 : poItem.live()->id();
  if (record > 0) {
    if (const auto hit = kept_digests_.find(record); hit != kept_digests_.end()) {
      bool same = false;
      try {
        same = poItem.Matches(hit->second.take);
      } catch (const Error&) {
        // Read again below, which reports what fails.
      }
      if (same) return hit->second.digest;
    }
  }
  std::string digest = ComputeSyncedPropsDigest(poItem);
  if (record > 0 && !digest.empty()) KeepDigest(poItem, record, digest);
  return digest;
}

void clsFolderMonitor::KeepDigest(const ol::mapi::Message& poItem, int64_t record,
                                  const std::string& digest) {
  // Enough for the items of several reading turns; a digest not kept is
  // read again.
  constexpr size_t kMaxKept = 4096;
  // 32 << 20 is 33,554,432 bytes. What counts towards it is the size of the takes, not the digest
  // strings.
  constexpr size_t kMaxKeptBytes = size_t{32} << 20;
  KeptDigest kept;
  try {
    // The take is what later calls compare the item with. If it fails, the kept digests stay as
    // they were and the caller still returns the digest it has just computed.
    kept.take = poItem.Take(ol::kProgramSet);
  } catch (const Error&) {
    return;
  }
  kept.digest = digest;
  // Keeps kept_digest_bytes_ equal to the sum of the kept takes: for a record already present the
  // old take's size is subtracted before the new one is added. Such a record also keeps its place
  // in the order and is not queued twice.
  auto [at, fresh] = kept_digests_.try_emplace(record);
  if (!fresh) kept_digest_bytes_ -= at->second.take.bytes();
  kept_digest_bytes_ += kept.take.bytes();
  at->second = std::move(kept);
  if (fresh) kept_digest_order_.push_back(record);
  // Drops entries from the front of the queue, those first kept longest ago, however recently they
  // were used, until both limits hold. An entry whose take alone exceeds the byte limit goes too,
  // the one just added included. A queued record that has already left the map is passed over
  // without touching the byte count.
  while (!kept_digest_order_.empty() &&
         (kept_digests_.size() > kMaxKept || kept_digest_bytes_ > kMaxKeptBytes)) {
    const auto gone = kept_digests_.find(kept_digest_order_.front());
    kept_digest_order_.pop_front();
    if (gone == kept_digests_.end()) continue;
    kept_digest_bytes_ -= gone->second.take.bytes();
    kept_digests_.erase(gone);
  }
}

// Builds one long text and hashes it: the common values, a mark and the values for the item's
// kind, then user properties, recipients and attachments. Each section has its own mark, so values
// cannot slide from one into the next. Any error other than a missing member gives "" for the
// whole item, because a digest of half the values would look like a change.
std::string clsFolderMonitor::ComputeSyncedPropsDigest(const ol::mapi::Message& poItem) {
  try {
    std::string text;
    PutProps(text, poItem, kCommonProps);
    const bool appointment = ItemGeneral::IsAppointmentItem(poItem);
    const bool task = !appointment && ItemGeneral::IsTaskItem(poItem);
    if (appointment) {
      text += "|A";
      PutProps(text, poItem, kAppointmentProps);
      // Asked only of a series: the pattern of a single item is made on demand.
      if (poItem.Get("RecurrenceState").ToInt32() == 1) PutPattern(text, poItem);
    } else if (task) {
      text += "|T";
      PutProps(text, poItem, kTaskProps);
      if (poItem.Get("IsRecurring").ToBool()) PutPattern(text, poItem);
    } else if (ItemGeneral::IsContactItem(poItem)) {
      text += "|C";
      PutProps(text, poItem, kContactProps);
      // Every field a contact sends: an edit of any of them in the seconds
      // after the program's own write is the person's.
      for (const contact_fields::Field& f : contact_fields::Fields()) {
        using contact_fields::Kind;
        // The same five kinds are chosen in SyncedFieldValues. The two tests should stay alike, or
        // a field would count in the digest and not among the values, or the other way round.
        if (f.kind != Kind::kText && f.kind != Kind::kTextLines && f.kind != Kind::kNumber &&
            f.kind != Kind::kDate && f.kind != Kind::kBoolean)
          continue;
        try {
          Put(text, poItem.Get(f.key).ToString());
        } catch (const Error& e) {
          if (e.Number() != kNoSuchMember) throw;
          text += '-';
        }
      }
    } else if (ItemGeneral::IsDistListItem(poItem)) {
      // The members as the list's data sends them, in order: a member
      // added, removed or readdressed is the person's change.
      text += "|L";
      if (g_.goDLProc) {
        const MembersArray members = g_.goDLProc->FillArrMembers(poItem);
        // Members start at index 1, so an array of size 4 holds three of them, in slots 1 to 3.
        // The empty case is tested first because 0 - 1 in size_t would wrap to a huge count.
        Put(text, std::to_string(members.empty() ? 0 : members.size() - 1));
        for (size_t i = 1; i < members.size(); ++i) {
          Put(text, members[i].name);
          Put(text, members[i].address);
        }
      } else {
        text += '-';  // no list is sent without the run's list processor
      }
    } else if (ItemGeneral::IsNoteItem(poItem)) {
      text += "|N";
      PutProps(text, poItem, kNoteProps);
    } else if (ItemGeneral::IsMailOrPost(poItem)) {
      // A mail's read state travels: marking it read is the person's change.
      text += "|M";
      Put(text, poItem.Get("UnRead").ToString());
    }
    // The type goes in beside the value, so a field changed from the number 1 to the text "1"
    // still alters the digest. These collections count from 1, as do the recipients and
    // attachments below.
    const ol::UserProperties fields = poItem.UserProperties();
    text += "|U";
    for (int32_t i = 1; i <= fields.Count(); ++i) {
      const ol::UserProperty f = fields.Item(Variant(i));
      Put(text, f.Name());
      Put(text, std::to_string(f.Type()));
      Put(text, f.Value().ToString());
    }
    const ol::Recipients recipients = poItem.Recipients();
    text += "|R";
    for (int32_t i = 1; i <= recipients.Count(); ++i) {
      const ol::Recipient r = recipients.Item(i);
      Put(text, std::to_string(r.Type()));
      Put(text, r.Name());
      Put(text, r.Address());
    }
    // The contents are not read: an attachment counts as changed when its file name, display name,
    // size or place in the order changes.
    const ol::Attachments attachments = poItem.Attachments();
    text += "|F";
    for (int32_t i = 1; i <= attachments.Count(); ++i) {
      const ol::Attachment a = attachments.Item(i);
      Put(text, a.FileName());
      Put(text, a.DisplayName());
      Put(text, std::to_string(a.Size()));
    }
    return Fnv1a(text);
  } catch (const Error& e) {
    Log("clsFldMon.SyncedPropsDigest: error# (NS) " + std::to_string(e.Number()) + " " +
        e.Description() + " for item " + SubjectOf(poItem));
    return {};
  }
}

// Gives names with their values where the digest gives a single hash. A member that the item lacks
// is left out of the list rather than marked, so callers must look values up by name and not by
// position. Other errors are not caught here and reach the caller.
std::vector<std::pair<std::string, Variant>> clsFolderMonitor::SyncedFieldValues(
    const ol::mapi::Message& poItem) {
  std::vector<std::pair<std::string, Variant>> out;
  // An appointment's, task's or contact's notes have a question of their
  // own; a note's subject is its text's first line.
  const bool note = ItemGeneral::IsNoteItem(poItem);
  const bool own_body =
      ItemGeneral::IsTaskOrAppointment(poItem) || ItemGeneral::IsContactItem(poItem);
  const auto put = [&](std::string_view name) {
    // A series' pattern and the attendees travel as parts of their own.
    if ((own_body && name == "Body") || (note && name == "Subject") || name == "RecurrenceState" ||
        name == "IsRecurring" || name == "RequiredAttendees" || name == "OptionalAttendees" ||
        name == "Resources")
      return;
    try {
      Variant value = poItem.Get(name);
      // The markers of received changes are this computer's own.
      if (name == "Categories") {
        std::string cats = value.ToString();
        bool stripped = false;
        value = Variant(ItemGeneral::RemoveTovimerCats(g_, cats, stripped));
      }
      out.emplace_back(std::string(name), value);
    } catch (const Error& e) {
      if (e.Number() != kNoSuchMember) throw;
    }
  };
  for (const char* name : kCommonProps) put(name);
  if (ItemGeneral::IsAppointmentItem(poItem)) {
    for (const char* name : kAppointmentProps) put(name);
  } else if (ItemGeneral::IsTaskItem(poItem)) {
    for (const char* name : kTaskProps) put(name);
  } else if (ItemGeneral::IsContactItem(poItem)) {
    for (const contact_fields::Field& f : contact_fields::Fields()) {
      using contact_fields::Kind;
      if (f.kind == Kind::kText || f.kind == Kind::kTextLines || f.kind == Kind::kNumber ||
          f.kind == Kind::kDate || f.kind == Kind::kBoolean)
        put(f.key);
    }
  } else if (ItemGeneral::IsNoteItem(poItem)) {
    for (const char* name : kNoteProps) put(name);
  }
  return out;
}

// Exactly one of the three ways of setting field times runs: an import comes before received
// times, and a plain local write is what remains. The steps after it depend on their order, since
// the last one is the save that carries the digest and whatever the caller set unsaved on the
// item.
void clsFolderMonitor::SetToviLMT(const ol::mapi::Message& poItem) {
  if (import_)
    MergeImportedFields(poItem);
  else if (!received_times_.empty())
    AdoptReceivedFieldTimes(poItem);
  else
    StartFieldTimes(poItem);
  // The clock is read before the digest and the save, so at 10:00:00 the mark says 10:00:02. A
  // save that finishes within those two seconds is not later than its own mark.
  const Date mark = g_.machine().clock().Now().AddSeconds(2);
  // Saved with the mark: the digest is of what this save leaves.
  SetNamedPropUnsaved(poItem, "kxToviDigest", Variant(SyncedPropsDigest(poItem)), 0);
  SetNamedProp(poItem, "kxToviLMT", Variant(os::date::FormatFixed(mark)), 0);
}

void clsFolderMonitor::SetToviLMTandFldID(const ol::mapi::Message& poItem,
                                          const std::string& psFldID) {
  // One save: the mark's own takes the folder ID with it.
  SetNamedPropUnsaved(poItem, "kxFldID", Variant(psFldID), 0);
  SetToviLMT(poItem);
}

// None of the three writes saves, and kxToviLMT is left as it was. The caller has to save the item
// for any of this to last.
void clsFolderMonitor::KeepForNextInspection(const ol::mapi::Message& poItem,
                                             const std::string& psFldID) {
  SetNamedPropUnsaved(poItem, "kxFldID", Variant(psFldID), 0);
  SetNamedPropUnsaved(poItem, "kxInspect", Variant(true), 2);
  SetNamedPropUnsaved(poItem, "kxToviDigest", Variant(SyncedPropsDigest(poItem)), 0);
}

// Gives "" for an item that has no mark yet. Unlike GetItemID it does not catch a failed read, so
// the 998 from GetNamedProp reaches the caller.
std::string clsFolderMonitor::GetToviLMT(const ol::mapi::Message& poItem) {
  return GetNamedProp(poItem, "kxToviLMT", 0).ToString();
}

void clsFolderMonitor::SetIDsInNamedProps(const ol::mapi::Message& poItem, const std::string& psID,
                                          const std::string& psFldID) {
  // One save: the mark's own takes the IDs with it, so no stop leaves an
  // ID without its mark.
  SetNamedPropUnsaved(poItem, "kxSCid", Variant(psID), 0);
  SetNamedPropUnsaved(poItem, "kxFldID", Variant(psFldID), 0);
  SetToviLMT(poItem);
}

// ---------------------------------------------------------------------------
// ID counters

namespace {

// 6 is Outlook's number for the default Inbox, asked of the session when the program holds no
// Inbox of its own yet.
ol::mapi::Folder CounterFolder(SrvGlobals& g) {
  if (!g.goInboxFld.IsNothing()) return g.goInboxFld;
  return Session(g).GetDefaultFolder(6);
}

// The new item is not saved here. The caller sets the body and saves, so a failure in between
// leaves no empty counter behind. The subject is what later lookups by name go by.
ol::mapi::Message AddCounterItem(const ol::mapi::Items& hidden, const std::string& name) {
  ol::mapi::Message counter = hidden.Add(Variant(kCounterClass));
  counter.Subject(name);
  return counter;
}

// The item counter that items of a folder of that default item type draw
// their IDs from; "" for none.
std::string CounterOfItemType(int32_t type) {
  // Types 1, 3, 4 and 5 draw on one counter, so numbers run on across those folders, and a search
  // for the highest one has to cover them all.
  switch (type) {
    case 0:
      return "LastEmailID";
    case 2:
      return "LastContactID";
    case 1:
    case 3:
    case 4:
    case 5:
      return "LastAppointmentID";
    default:
      return {};
  }
}

}  // namespace

// Gives 0 when no number is in use. A folder that cannot be read is logged and passed over, so the
// result may lie below the true highest number, but one bad folder does not stop the counting.
int32_t clsFolderMonitor::HighestNumberInUse(const std::string& psItemID) {
  int32_t highest = 0;
  if (psItemID == "LastFolderID") {
    for (const int32_t n : OwnFolderNumbers()) highest = std::max(highest, n);
    return highest;
  }
  for (const auto& w : Wrappers()) {
    try {
      if (CounterOfItemType(w->Folder().DefaultItemType()) == psItemID)
        highest = std::max(highest, w->HighestOwnItemID());
    } catch (const Error& e) {
      Log("clsFolderMonitor.HighestNumberInUse: folder " + w->folderID() +
          " cannot be read for its IDs: error# " + std::to_string(e.Number()) + " " +
          e.Description());
    }
  }
  return highest;
}

// Looks at the counter item alone, not at the registry mirror. The answer is -1 both for a missing
// item and for a body that is no whole number; line breaks and blanks around it do not matter, so
// "42" followed by a line break reads as 42.
int32_t clsFolderMonitor::StoredCounter(const std::string& psName) {
  const ol::mapi::Message counter = CounterFolder(g_).HiddenItems().Item(psName);
  if (counter.IsNothing()) return -1;
  const auto n = ParseWholeNumber(Trim(StripLineBreaks(counter.Body())));
  return n ? *n : -1;
}

// Writes the counter item alone and leaves the registry mirror as it is, whereas GetNextID and
// SetNextID write both.
void clsFolderMonitor::StoreCounter(const std::string& psName, int32_t plValue) {
  const ol::mapi::Items hidden = CounterFolder(g_).HiddenItems();
  ol::mapi::Message counter = hidden.Item(psName);
  if (counter.IsNothing()) counter = AddCounterItem(hidden, psName);
  counter.Body(std::to_string(plValue));
  counter.Save();
}

// The counter holds the last number handed out. With a body of "41", n becomes 41, is raised to
// 42, is written to mirror and item, and "000042" is returned. A numeric body is taken as it
// stands; the mirror and the numbers in use are consulted when the item is missing or its body is
// not numeric. Any error goes to the error handler and gives "".
std::string clsFolderMonitor::GetNextID(const std::string& psItemID) {
  try {
    if (!g_.registry) Raise(kObjectMissing, "clsFolderMonitor.GetNextID");
    const ol::mapi::Items hidden = CounterFolder(g_).HiddenItems();
    ol::mapi::Message counter = hidden.Item(psItemID);
    int32_t n = 0;
    // Without a readable counter item the mirror leads, which a registry
    // restored from an older backup may have lowered: the count goes on
    // above the numbers in use.
    const auto past_numbers_in_use = [&] {
      // Works on n by reference, so it must run after n has been read. With n at 10 and 25 the
      // highest in use, n becomes 25 and the ID handed out is 26; with 25 against 20 nothing
      // changes.
      const int32_t highest = HighestNumberInUse(psItemID);
      if (highest <= n) return;
      const std::string line = "clsFolderMonitor.GetNextID: " + psItemID + " " + std::to_string(n) +
                               " is not above the highest ID in use " + std::to_string(highest) +
                               "; CONTINUING WITH ID# " +
                               std::to_string(static_cast<int64_t>(highest) + 1);
      Log(line);
      if (g_.syncLog) g_.syncLog->WriteToLogSpaced(line);
      n = highest;
    };
    if (counter.IsNothing()) {
      counter = AddCounterItem(hidden, psItemID);
      const int32_t mirror =
          g_.registry->GetLongValue(os::HKEY_CURRENT_USER, kCounterKey, psItemID, true);
      if (mirror != -1) {
        n = mirror;
        const std::string line =
            "clsFolderMonitor.GetNextID: THERE IS NO HIDDEN INBOX MSG WITH IDS YET BUT IDS ARE "
            "ALREADY SET; CONTINUING WITH ID# " +
            std::to_string(static_cast<int64_t>(n) + 1);
        Log(line);
        if (g_.syncLog) g_.syncLog->WriteToLogSpaced(line);
      }
      past_numbers_in_use();
    } else {
      const std::string body = counter.Body();
      const Variant value(Trim(StripLineBreaks(body)));
      if (!value.ToString().empty() && value.IsNumeric()) {
        n = value.ToInt32();
      } else {
        Log("clsFolderMonitor.GetNextID: hidmsg " + psItemID +
            " with ID is not numeric. Content: " + body);
        n = g_.registry->GetLongValue(os::HKEY_CURRENT_USER, kCounterKey, psItemID, false);
        past_numbers_in_use();
      }
      if (n == 999999) n = 0;  // the series starts again at 1
    }
    // Tested before the increment, because going past INT32_MAX is undefined for a signed number.
    if (n == INT32_MAX) Raise(err::kOverflow, "clsFolderMonitor.GetNextID");
    ++n;
    // The ID is returned after both places have been written. If either write raises, the caller
    // gets "" instead of a number that was not recorded.
    g_.registry->SetLongValue(os::HKEY_CURRENT_USER, kCounterKey, psItemID, n);
    counter.Body(std::to_string(n));
    counter.Save();
    return SixDigits(n);
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.GetNextID", none, 0);
    return {};
  }
}

// psID is the last number used, not the next to hand out: after "25", GetNextID gives "000026".
// Errors are handled and logged here, so the caller does not learn that the counter stayed as it
// was.
void clsFolderMonitor::SetNextID(const std::string& psItemID, const std::string& psID) {
  try {
    if (!g_.registry) Raise(kObjectMissing, "clsFolderMonitor.SetNextID");
    const ol::mapi::Items hidden = CounterFolder(g_).HiddenItems();
    ol::mapi::Message counter = hidden.Item(psItemID);
    if (counter.IsNothing()) counter = AddCounterItem(hidden, psItemID);
    counter.Body(psID);
    counter.Save();
    g_.registry->SetLongValue(os::HKEY_CURRENT_USER, kCounterKey, psItemID,
                              Variant(psID).ToInt32());
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.SetNextID", none, 0);
    const bool numeric = !psID.empty() && Variant(psID).IsNumeric();
    Log("clsFolderMonitor.SetNextID: error while trying to set " + psItemID + " with value " +
        psID + " Isnumeric psID = " + (numeric ? "True" : "False"));
  }
}

std::string clsFolderMonitor::GetNextItemID(const ol::mapi::Folder& poFld,
                                            const std::string& psIDtype, int32_t peEventSource) {
  // A failed counter gives "", which does not convert: the caller gets 13.
  int32_t n = Variant(GetNextID(psIDtype)).ToInt32();
  // A 1 comes from a new counter, but also from a series that started again after 999999.
  if (n == 1) {
    const std::string line =
        "clsFolderMonitor.GetNextItemID: FIRST ID CREATED for item " + psIDtype;
    Log(line);
    if (g_.syncLog) g_.syncLog->WriteToLogSpaced(line);
  }
  // A sync run or merge hands over the partners' IDs: no check against the
  // folder then.
  if (!poFld.IsNothing() && peEventSource != 5 && peEventSource != 6 && poFld.Items().Count() > 0) {
    // A folder without a wrapper has no list to check against, so its number is used as drawn.
    if (const auto wrapper = GetFldWrapper(poFld, false)) {
      // When the check returns false, the counter is set to n as it stands after the call. The ID
      // below is built from the same n, so the two agree.
      if (!wrapper->CheckHighestID(n)) SetNextID(psIDtype, std::to_string(n));
    }
  }
  // The computer's name keeps IDs from different computers apart although each counts for itself:
  // DESK with 42 gives "DESK_000042".
  return g_.computerName + "_" + SixDigits(n);
}

// ---------------------------------------------------------------------------
// Finding an item by its ID

ol::mapi::Message clsFolderMonitor::FindItemInFolder(const std::string& psID,
                                                     const ol::mapi::Folder& poFld,
                                                     bool& pbDupsFound) {
  // Handed to the error handler to show how far the search came.
  int16_t step = 0;
  // Empty until the folder has items and the property has a tag, so clearFilter can be called from
  // the handler at any step.
  std::optional<ol::mapi::Table> table;
  auto clearFilter = [&] {
    try {
      if (table) table->Filter().Clear();
    } catch (const Error&) {
    }
  };
  try {
    step = 1;
    if (poFld.Items().Count() == 0) return {};
    step = 2;
    const int32_t tag = GetNamedPropTag(poFld, "kxSCid", 0);
    if (tag == 0) return {};
    step = 3;
    table.emplace(poFld.Items().MAPITable());
    table->Filter().Clear();
    table->Filter().Set(
        ol::Restriction::Property(static_cast<uint32_t>(tag), ol::RELOP_EQ, Variant(psID)));
    // The order of columns fixes the rows: row[0] is the entry ID and row[1] the subject used in
    // the log line.
    table->Columns({ol::tag::kEntryId, ol::tag::kSubject});
    table->Restrict();
    step = 4;
    table->GoToFirst();
    const ol::mapi::Table::Row row = table->GetRow();
    if (row.empty()) {
      clearFilter();
      return {};
    }
    const std::string entryID = Utils(g_).HexFromBinary(row[0]);
    ol::mapi::Message item;
    try {
      item = items_internal::Session(g_).GetMessageFromID(entryID, poFld.StoreID());
    } catch (const Error& e) {
      // Logged here because the row, with its subject, is out of reach in the outer handler, which
      // then turns the error into an empty result.
      Log("clsFolderMonitor.FindItemInFolder: error# " + std::to_string(e.Number()) + " " +
          e.Description() + " item subject: " + TextOf(row.size() > 1 ? row[1] : Variant()) +
          " item EntryID: " + entryID);
      throw;
    }
    step = 5;
    // GetRow moves on by one, so a second row that is not empty is another item with the same ID.
    // pbDupsFound is set to true but not cleared here, so the caller must pass it in as false.
    if (!table->GetRow().empty()) pbDupsFound = true;
    step = 6;
    if (pbDupsFound && psID != "duplicateID")
      Log("clsFolderMonitor.FindItemInFolder: at least TWO items are found with the same ID: " +
          psID + " in folder " + poFld.Name() +
          ". Subject of first item found: " + SubjectOf(item));
    step = 7;
    clearFilter();
    return item;
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.FindItemInFolder", none, step);
    clearFilter();
    return {};
  }
}

// ---------------------------------------------------------------------------
// How widely a folder is shared

bool clsFolderMonitor::IsSyncedWithMultipleComps(const ol::mapi::Folder& poFld,
                                                 bool& pbMultipleFtp) {
  // Returns true from two synced computers on; pbMultipleFtp becomes true when at least two of
  // them have a ConnectMode other than 0. The loop goes on after the second computer because the
  // other count may still be open. Stopping at the second such computer loses nothing, since both
  // were counted as synced too. pbMultipleFtp is not reset here.
  int synced = 0;
  int notOnLan = 0;
  bool multiple = false;
  for (const auto& comp : g_.gaComputers) {
    if (!comp || !IsSyncedWithComp(poFld, *comp)) continue;
    if (++synced >= 2) multiple = true;
    if (comp->ConnectMode() != 0 && ++notOnLan >= 2) {
      pbMultipleFtp = true;
      break;
    }
  }
  return multiple;
}

// Counts among the monitored folders of the same default item type, poFld itself included when it
// is one of them, so a duplicate shows as 2 or more. A folder without an ID gives 0, since other
// folders without one would otherwise match it.
int16_t clsFolderMonitor::CountFldsWithSameID(const ol::mapi::Folder& poFld) {
  const std::string id = GetFldID(poFld);
  if (id.empty()) return 0;
  const auto folders = GetAllMonFolders(false, poFld.DefaultItemType(), false);
  if (!folders) return 0;
  int16_t n = 0;
  for (const auto& f : *folders)
    if (GetFldID(f) == id) ++n;
  return n;
}

}  // namespace tov
