/*
 * Turns one bound journal entry into message files for partner computers. SetJournalItem has to
 * bind the entry and its folder first; CreateMsgData then drives the rest. It turns away unusable
 * folders and private entries, chooses between the whole entry and single field lines, and builds
 * the header that both forms share. HasJournalChanged leaves its flags, the former categories and
 * the updated mirrors in the object, and Lines reads those flags and categories, so the comparison
 * has to run before the lines are built. The mirrors are marked together with the result of the
 * sending, or put back when it fails.
 */
#include "engine/items/journal/clsJournal.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/ItemSending.h"
#include "engine/items/general/PartnerSend.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr int16_t kTextJournalEntry = 1136;
// Stands for an emptied field in a line. UpdateProperty on the receiving side turns it back into
// an empty value, except for Categories, where it is passed on to the category import.
constexpr const char* kDel = "@DEL@";

const SendingKind kJournalKind{
    "clsJournal",      "SetJournalItem", "RDOJournalItem", "LastAppointmentID",
    kTextJournalEntry, "journal entry",  "SYNJOU",         "journal"};

std::string Num(int32_t n) { return std::to_string(n); }

// Free text such as the subject goes between the #$ and #% separators on which the importer splits
// the header, so each such value passes through here first.
std::string HeaderSafe(std::string_view v) {
  return ItemGeneral::MakeSafe(v, ItemGeneral::SafeFor::kHeaderField);
}

// The line break comes first, so lines can be appended straight to a header that has none at its
// end. Key Mileage with value 12 gives a new line reading "Mileage #$# 12".
std::string Line(const std::string& key, const std::string& value) {
  return "\r\n" + key + " #$# " + ItemGeneral::MakeSafe(value, ItemGeneral::SafeFor::kKeyLine);
}

std::string OrDel(const std::string& value) { return value.empty() ? kDel : value; }

// The three numbers are joined without a separator: 3, 1 and 20 give "3120".
std::string Version() { return Num(kVersionMajor) + Num(kVersionMinor) + Num(kVersionRevision); }

}  // namespace

std::string JournalItemFilePath(const std::string& psTxtPath) {
  return ItemGeneral::ItemFilePath(psTxtPath);
}

clsJournal::clsJournal(SrvGlobals& g) : SendingWrapper(g, kJournalKind), g_(g) {}

clsJournal::~clsJournal() {
  if (g_.mainLog && g_.IsDetailLogging()) g_.mainLog->WriteToLog("clsJournal.Class_Terminate ");
}

// The writer is made on first use from the folder monitor and item bound at that moment, so
// SetJournalItem must have run before. Until then mMirrors stays null, which the stamping calls in
// CreateMsgData allow for.
MirrorWriter& clsJournal::Mirrors() {
  if (!mMirrors) mMirrors = std::make_shared<MirrorWriter>(s_.Fldmon(), s_.item);
  return *mMirrors;
}

// An unknown action gives an empty type. CreateMsgData compares only with JOUUPD when it chooses
// the form, so such an action would take the whole-entry path.
std::string clsJournal::MsgType(int32_t peAction) {
  switch (peAction) {
    case kNew:
      return "JOUNEW";
    case kUpdate:
      return "JOUUPD";
    case kSyncData:
      return "SYNJOU";
    case kSyncMerge:
      return "SYNWJO";
    default:
      return "";
  }
}

void clsJournal::SetJournalItem(const ol::Object& poJournal, const ol::mapi::Folder& poFld) {
  // A writer made for the former entry holds that entry's item; dropping it makes the next call of
  // Mirrors build one for the new binding.
  mMirrors.reset();
  s_.Bind(poJournal, poFld);
}

// Not a pure test: a difference also moves the mirror to the new value, so a second call finds
// that field unchanged unless the mirrors were restored in between.
bool clsJournal::HasJournalChanged() {
  MirrorWriter& mirrors = Mirrors();
  mChanged = Changes{};
  std::string list;
  // The monitor reads a text mirror without its line breaks: the field is
  // compared the same way, or a subject over two lines would always differ.
  auto text = [&](const char* mirror, const std::string& value, bool& flag, const char* name) {
    const std::string flat = Replace(value, "\r\n", "");
    if (mirrors.Get(mirror, 0).ToString() == flat) return;
    // The mirror is given the value with its line breaks, although the comparison uses the flat
    // form: a subject "A", line break, "B" is compared as "AB".
    mirrors.Set(mirror, Variant(value), 0);
    flag = true;
    list += std::string(" ") + name;
  };
  auto field = [&](const char* name) { return s_.item.Get(name).ToString(); };

  std::string cats = s_.item.Categories();
  bool removed = false;
  const std::string own_cats = ItemGeneral::RemoveTovimerCats(g_, cats, removed);
  // Read before the next line can overwrite the mirror: Lines needs the former categories to work
  // out what was added and what was removed.
  msPrevCats = mirrors.Get("kxCategories", 0).ToString();
  text("kxCategories", own_cats, mChanged.categories, "Categories");
  text("kxSubject", s_.item.Subject(), mChanged.subject, "Subject");
  if (g_.outlookYear < 2013 && s_.item.Links().Count() > 0)
    text("kxLinks", ItemGeneral::GetLinksNamedProp(g_, s_.item), mChanged.links, "Links");
  text("kxMileage", field("Mileage"), mChanged.mileage, "Mileage");
  text("kxBillingInformation", field("BillingInformation"), mChanged.billing, "BillingInformation");
  text("kxCompanies", field("Companies"), mChanged.companies, "Companies");
  auto flagged = [&](bool changed, bool& flag, const char* name) {
    if (!changed) return;
    flag = true;
    list += std::string(" ") + name;
  };
  flagged(ItemGeneral::HasLongFieldChanged(g_, s_.item, s_.item.Sensitivity(), "kxSensitivity",
                                           &mirrors),
          mChanged.sensitivity, "Sensitivity");
  flagged(ItemGeneral::HasLongFieldChanged(g_, s_.item, s_.item.Get("Importance").ToInt32(),
                                           "kxImportance", &mirrors),
          mChanged.importance, "Importance");
  flagged(ItemGeneral::HasDateFieldChanged(g_, s_.item, s_.item.Get("Start").ToDate(), "kxStart",
                                           &mirrors),
          mChanged.start, "Start");
  flagged(
      ItemGeneral::HasDateFieldChanged(g_, s_.item, s_.item.Get("End").ToDate(), "kxEnd", &mirrors),
      mChanged.end, "End");
  text("kxContactNames", field("ContactNames"), mChanged.contactNames, "ContactNames");
  text("kxType", field("Type"), mChanged.type, "Type");
  flagged(ItemGeneral::HasBodyChanged(g_, s_.item, &mirrors), mChanged.body, "Body");
  // Each place that sets a flag also adds its name to the list, so an empty list means that no
  // flag is set.
  const bool any = !list.empty();
  Log(any ? "clsJournalHasAppChanged: TRUE; changes = " + list : "clsJournalHasAppChanged: FALSE");
  return any;
}

// The importer splits the result on #% into five fields: identification, modification time, times
// with subject, folder path, links. An entry with ID 42 sent whole starts "SYN#$42#$M#$", one sent
// as lines "SYN#$42#$-#$".
std::string clsJournal::Header(bool pbWhole, const std::string& psStartGMT,
                               const std::string& psEndGMT, const std::string& psType) {
  const ol::mapi::Message& journal = s_.item;
  if (!g_.goredUtil) Raise(91, "clsJournal.CreateMsgData", "no MAPI utilities");
  const std::string modified =
      os::date::FormatFixed(g_.goredUtil->utils.LocalToGMT(journal.LastModificationTime()));
  const std::string path = s_.FolderPath(psType);
  // A dash means no links; the importer tests for exactly this text before it imports any.
  std::string links = "-";
  if (g_.outlookYear < 2013 && journal.Links().Count() > 0)
    links = ItemGeneral::GetLinksStr(g_, journal);
  // A line break in the subject would end the header line, so it travels as " CrLf " and is turned
  // back by the receiver.
  return "SYN#$" + HeaderSafe(s_.id) + "#$" + (pbWhole ? "M" : "-") + "#$" + Version() + "#%" +
         modified + "#%" + HeaderSafe(psStartGMT) + "#$" + HeaderSafe(psEndGMT) + "#$" +
         HeaderSafe(Replace(journal.Subject(), "\r\n", " CrLf ")) + "#%" + path + "#%" +
         HeaderSafe(links);
}

std::string clsJournal::Lines(const std::string& psStartGMT, const std::string& psEndGMT) {
  auto field = [&](const char* name) { return s_.item.Get(name).ToString(); };
  // Zero travels as the delete marker. The receiver empties the marker and sets the field to 0, so
  // the value survives the trip.
  auto number = [&](int32_t v) { return v == 0 ? std::string(kDel) : Num(v); };
  std::string data;
  if (mChanged.subject) data += Line("Subject", s_.item.Subject());
  if (mChanged.type) data += Line("Type", OrDel(field("Type")));
  if (mChanged.mileage) data += Line("Mileage", OrDel(field("Mileage")));
  if (mChanged.billing) data += Line("BillingInformation", OrDel(field("BillingInformation")));
  if (mChanged.companies) data += Line("Companies", OrDel(field("Companies")));
  if (mChanged.sensitivity) data += Line("Sensitivity", number(s_.item.Sensitivity()));
  if (mChanged.importance) data += Line("Importance", number(s_.item.Get("Importance").ToInt32()));
  if (mChanged.start)
    data += Line("Start", IsValidDateTime(g_, s_.item.Get("Start")) ? psStartGMT : kDel);
  // A new start takes the end along even when the end itself did not change. In that case cleared
  // stays false and the end's UTC text is sent as it is; the marker is used only for an end that
  // changed and is no valid date.
  if (mChanged.end || mChanged.start) {
    const bool cleared = mChanged.end && !IsValidDateTime(g_, s_.item.Get("End"));
    data += Line("End", cleared ? std::string(kDel) : psEndGMT);
  }
  // Only the entry's own categories are compared with the former ones; those the program adds
  // itself are taken out first, just as HasJournalChanged did for the mirror.
  if (mChanged.categories) {
    std::string prev = msPrevCats;
    std::string cats = s_.item.Categories();
    bool removed = false;
    const std::string own = ItemGeneral::RemoveTovimerCats(g_, cats, removed);
    ItemGeneral::ProcessCategoryChanges(g_, data, prev, own, false);
  }
  return data;
}

// The steps depend on their order: the ID must exist before the header names it, the private check
// must come before any file is written, and the mirrors must be settled before the entry is marked
// as sent.
void clsJournal::CreateMsgData(const PartnerList& pcolComps, int32_t peAction,
                               std::string* psSyncError) {
  std::string type = MsgType(peAction);
  std::string fld_id;
  ol::mapi::Message& journal = s_.item;
  try {
    clsFolderMonitor& fldmon = s_.Fldmon();
    // Without a usable folder ID no file is made, but the entry is still stamped before returning.
    if (!s_.FolderIDUsable(fld_id)) {
      s_.Stamp(fld_id, mMirrors ? &*mMirrors : nullptr);
      return;
    }
    s_.EnsureID();

    if (!g_.settings.SyncPrivateJournal) {
      const int32_t sensitivity = journal.Sensitivity();
      // Sensitivity 2 is Outlook's private. The delete messages go out only on an update whose
      // mirror did not hold 2 yet, so a later change to an entry that is already private sends
      // nothing.
      if (sensitivity == 2) {
        if (type == "JOUUPD" &&
            ItemGeneral::HasLongFieldChanged(g_, journal, 2, "kxSensitivity", &Mirrors())) {
          Log("clsJournal:CreateMsgData: journal entry is set to Private: DEL msgs will be "
              "created for other computers");
          fldmon.CreateItemDelMsg(s_.id, s_.folder, nullptr, false);
        }
        Log("clsJournal:CreateMsgData: NO datafiles created, journal entry is Private");
        s_.Stamp(fld_id, mMirrors ? &*mMirrors : nullptr);
        return;
      }
      // The other computers were told to delete the entry when it became private, so an update
      // would find nothing there. The type becomes JOUNEW and the whole entry goes out again.
      if (sensitivity == 0 && type == "JOUUPD" &&
          fldmon.GetNamedProp(journal, "kxSensitivity", 4).ToInt32() == 2) {
        Log("clsJournal:CreateMsgData: journal entry  sensitivity is set back to NORMAL: entry "
            "will be created on other computers");
        type = "JOUNEW";
        // The mirror follows, or the entry made private again would not be
        // withdrawn, and every change until then would go as new.
        ItemGeneral::HasLongFieldChanged(g_, journal, 0, "kxSensitivity", &Mirrors());
      }
    }

    bool whole = true;
    // This also covers an update turned into JOUNEW above. The mirrors are filled from the entry
    // as it is now, so the next update is compared with what is sent here.
    if (type != "JOUUPD") {
      if (!g_.goJournalProc) Raise(91, "clsJournal.CreateMsgData", "no journal processor");
      g_.goJournalProc->SetPropsInNamedProps(journal);
    } else if (!HasJournalChanged()) {
      Log("clsJournal.CreateMsgData: Journalitem has NOT changed; NO data is created");
      // An unchanged entry can still have landed in another folder, so its folder ID is brought up
      // to date although nothing is sent.
      if (fldmon.GetNamedProp(journal, "kxFldID", 0).ToString() != fld_id)
        fldmon.SetNamedProp(journal, "kxFldID", Variant(fld_id), 0);
      s_.Cleanup();
      return;
    } else {
      // Body, links and contact names have no line in Lines, so a change in one of them needs the
      // item file.
      whole = mChanged.body || mChanged.links || mChanged.contactNames;
    }

    // Tests the action and not the type: an entry that went from private back to normal has type
    // JOUNEW but came in as an update, and skips this.
    if (peAction == kNew) fldmon.SendSyncCompsMsgs(s_.folder, false);
    // Must come before SaveAs and Lines, which both read the entry's categories.
    if (type == "JOUNEW" || type == "JOUUPD") s_.StripTovimerCats();

    std::string start, end;
    if (!g_.goJournalProc) Raise(91, "clsJournal.CreateMsgData", "no journal processor");
    g_.goJournalProc->GetGMTstartEndTimes(journal, start, end);
    const std::string header = Header(whole, start, end, type);
    Log("clsJournal.CreateMsgData: header created: " + header);

    if (!g_.goProtProc) Raise(91, "clsJournal.CreateMsgData", "no protocol processor");
    PartnerSendResult sent;
    if (whole) {
      // The item file first: the header makes the message.
      sent = SendToPartners(
          g_, pcolComps, type, header,
          [&](const std::string& header_path) {
            // The item file takes its name from the header file, so "x.txt" is accompanied by
            // "x.msg", and the receiver derives the same name again.
            journal.SaveAs(JournalItemFilePath(header_path), ol::ItemBase::kSaveAsMsg);
          },
          true);
      Log("clsJournal.CreateMsgData: (msg) " + type + " " + s_.id + ": " + journal.Subject() +
          " for computers " + sent.names);
    } else {
      // Header and lines form one text file; the empty callback means that no item file goes with
      // it.
      sent = SendToPartners(g_, pcolComps, type, header + Lines(start, end), {}, true);
      Log("clsJournal.CreateMsgData: for journal " + s_.id + " " + journal.Subject() +
          " for computers: " + sent.names);
    }
    s_.MarkAfterFiles(sent, fld_id, s_.isNew, mMirrors);
  } catch (const Error& e) {
    // The next inspection finds the same changes again.
    if (mMirrors) mMirrors->Restore();
    s_.ReportFailure(e, type, psSyncError);
  }
}

}  // namespace tov
