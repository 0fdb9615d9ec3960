// The change test: every synchronised field against its mirror, in the
// order of the field table.
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/contacts/ContactCodes.h"
#include "engine/items/contacts/ContactFields.h"
#include "engine/items/contacts/clsContact.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/general/clsUDFs.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

using contact_fields::Field;
using contact_fields::Kind;


// Each pass searches from the start again, so a pair that forms when the text around an erased one
// joins goes too: "\r\r\n\n" ends up empty. A lone "\r" or "\n" stays.
std::string WithoutCrLf(std::string text) {
  for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 2);
  return text;
}

}  // namespace

// Goes once through the field table and overwrites the mirror of a differing field in the same
// pass, so a change is found once. After true the mirrors are still pending and the caller has to
// commit them. False also stands for a failed test, not only for equal fields.
bool clsContact::HasContactChanged() {
  // Goes into the error report: the step of the field being tested, or the finer number a case
  // sets itself.
  int16_t step = 0;
  bool changed = false;
  std::string changes;
  try {
    MirrorWriter& w = Mirrors();
    const ol::Object safe = moSafeCntItem.Item();
    const int32_t year = g_.outlookYear;
    // The flag goes into changed_, which decides the data lines later; the listed name only
    // reaches the log. The two differ only for the picture size.
    auto record = [&](const std::string& flag, const std::string& listed) {
      changed_.insert(flag);
      changed = true;
      changes += " " + listed;
    };
    auto text = [&](std::string_view key) { return moSafeCntItem.Get(key).ToString(); };

    for (const Field& f : contact_fields::Fields()) {
      // A field outside the Outlook year is neither compared nor has its mirror rewritten.
      if (!contact_fields::InYear(f, year)) continue;
      step = f.step;
      const std::string key(f.key);
      const std::string mirror(f.mirror);
      switch (f.kind) {
        case Kind::kCategories: {
          std::string cats = moOlContactItem.Categories();
          bool marker = false;
          // The mirror holds the cleaned list, so the live list has to be cleaned before the two
          // are compared.
          const std::string cleaned = ItemGeneral::RemoveTovimerCats(g_, cats, marker);
          step = 1;
          if (cleaned != w.Get(mirror, 0).ToString()) {
            w.Set(mirror, Variant(cleaned), 0);
            // Kept apart from changed_ because CreateDataLines hands it to SaveCategories.
            mbCatsChanged = true;
            record(key, key);
          }
          break;
        }
        case Kind::kDate: {
          const bool birthday = key == "Birthday";
          std::string& old = birthday ? msBirthdayOld : msAnniversaryOld;
          // Read before the mirror is overwritten, since the calendar step below still needs the
          // old date. An unchanged date leaves the member empty.
          old = w.Get(mirror, 0).ToString();
          const Date now = moSafeCntItem.Get(key).ToDate();
          if (!ItemGeneral::HasDateFieldChanged(g_, safe, now, mirror, &w)) {
            old.clear();
            break;
          }
          w.Set(mirror, Variant(os::date::FormatFixed(now)), 0);
          record(key, key);
          if (g_.gbCalendarSynced && g_.goCntProc)
            g_.goCntProc->ProcessBdOrAnnChanges(birthday, moOlContactItem, old);
          break;
        }
        case Kind::kNumber: {
          const int32_t now = moSafeCntItem.Get(key).ToInt32();
          const std::string before = w.Get(mirror, 0).ToString();
          // Zero counts as empty: 0 against an empty mirror is no change, while going from 1 to 0
          // compares "" with "1" and is one.
          const std::string value = now == 0 ? std::string() : std::to_string(now);
          if (value != before) {
            w.Set(mirror, Variant(value), 0);
            record(key, key);
          }
          break;
        }
        case Kind::kText:
        case Kind::kTextLines: {
          const std::string now = text(key);
          const std::string before = w.Get(mirror, 0).ToString();
          // The plain kind drops the line breaks of the live text and then compares exactly, so a
          // change of case alone counts.
          const bool differs = f.kind == Kind::kTextLines ? kxIsTextChanged(now, before)
                                                          : WithoutCrLf(now) != before;
          if (differs) {
            w.Set(mirror, Variant(now), 0);
            record(key, key);
          }
          break;
        }
        case Kind::kBoolean: {
          const bool now = moSafeCntItem.Get(key).ToBool();
          // Booleans are read and written with 2 where the text mirrors use 0; both calls have to
          // agree.
          if (now != w.Get(mirror, 2).ToBool()) {
            w.Set(mirror, Variant(now), 2);
            record(key, key);
          }
          break;
        }
        case Kind::kPictureSize: {
          // Without a picture there is no size to compare, and the size mirror stays as it is.
          if (!moSafeCntItem.Get("HasPicture").ToBool()) break;
          const ol::Attachments atts = moSafeCntItem.Attachments();
          // Outlook counts attachments from 1.
          for (int32_t i = 1; i <= atts.Count(); ++i) {
            const ol::Attachment a = atts.Item(i);
            // Only the start of the name has to match, so a longer name beginning with
            // kPictureFile counts as well.
            if (a.FileName().substr(0, kPictureFile.size()) != kPictureFile) continue;
            if (ItemGeneral::HasLongFieldChanged(g_, safe, a.Size(), mirror, &w))
              record(key, "New ContactPicture");
          }
          break;
        }
        case Kind::kAttachments: {
          // Also with no attachment left while the mirror names some.
          const int32_t count = moSafeCntItem.Attachments().Count();
          const std::string before = w.Get(mirror, 0).ToString();
          if (count == 0 && before.empty()) break;
          const std::string now =
              count > 0 ? clsContactProcessor::GetAttachmentStr(moSafeCntItem) : std::string();
          if (now != before) {
            w.Set(mirror, Variant(now), 0);
            record(key, key);
          }
          break;
        }
        case Kind::kLinks: {
          const int32_t count = moSafeCntItem.LinksCount();
          const std::string before = w.Get(mirror, 0).ToString();
          if (count == 0 && before.empty()) break;
          // With the last link gone this is empty and differs from the names in the mirror, which
          // is how the removal is noticed.
          const std::string now =
              count > 0 ? ItemGeneral::GetLinksNamedProp(g_, moOlContactItem) : std::string();
          if (WithoutCrLf(now) != before) {
            w.Set(mirror, Variant(now), 0);
            record(key, key);
          }
          break;
        }
        case Kind::kFlags:
          // Reports through changed, changes and mFlags instead of record; CreateDataLines later
          // passes mFlags on to write the flag lines.
          ItemGeneral::HasFlagFieldsChanged(g_, moOlContactItem, changed, changes, mFlags, &w);
          break;
        case Kind::kReminders:
          if (g_.settings.SyncCntReminders)
            ItemGeneral::HasReminderFieldsChanged(g_, moOlContactItem, changed, changes, mReminders,
                                                  &w);
          break;
        case Kind::kBody:
          if (ItemGeneral::HasBodyChanged(g_, safe, &w)) record(key, key);
          break;
        case Kind::kUserFields: {
          if (moOlContactItem.UserProperties().Count() == 0) break;
          step = 13;
          // Made once and kept, because CreateDataLines passes the same object to AddUDFData.
          if (!moUDFs) {
            moUDFs = std::make_shared<clsUDFs>(g_);
            moUDFs->ObjToMonitor(moOlContactItem);
          }
          step = 14;
          if (moUDFs->HasUDFsChanged(&w)) {
            mbUDFsChanged = true;
            record(key, key);
          }
          break;
        }
        case Kind::kSubject: {
          const std::string now = moOlContactItem.Subject();
          // No record here: the mirror follows the subject, but a new subject alone does not make
          // the contact a changed one.
          if (WithoutCrLf(now) != w.Get(mirror, 0).ToString()) w.Set(mirror, Variant(now), 0);
          break;
        }
      }
    }

    if (changed) {
      Log("clsContact.HasContactChanged: TRUE; changes = " + changes);
      return true;
    }
    Log("clsContact.HasContactChanged: FALSE");
    // Nothing to send: the refreshed subject mirror has no file to wait for.
    if (w.Pending()) w.Commit();
    return false;
  } catch (const Error&) {
    // Takes back the mirrors written before the failure, so the next test finds those changes
    // again. The pointer is null if the writer could not be made.
    if (mMirrors) mMirrors->Restore();
    ReportError("clsContact.HasContactChanged", step);
    return false;
  }
}

}  // namespace tov
