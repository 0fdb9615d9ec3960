// The mail wrapper: binding, the item ID, the change test against the
// mirrors, and the message data, whole item or changed lines.
#include "engine/items/mail/MailTags.h"
#include "engine/items/mail/clsMail.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/items/general/PartnerSend.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

// The message shown when the folder has no usable ID; it takes the subject and the folder name.
constexpr int16_t kTextInvalidFldID = 1083;
constexpr const char* kIDcounter = "LastEmailID";
// Counted in UTF-16 units, not bytes, so 200 umlauts still fit.
constexpr int32_t kSubjectMax = 200;
constexpr int32_t kFlagComplete = 1;

std::string Num(int32_t n) { return std::to_string(n); }

clsFolderMonitor& Fldmon(SrvGlobals& g) {
  // A missing monitor becomes error 91, which the catch blocks of the methods below can log or
  // report, instead of a null dereference.
  if (!g.gofldmon) Raise(91, "clsMail", "Object variable or With block variable not set");
  return *g.gofldmon;
}

void LogLine(SrvGlobals& g, const std::string& line) {
  if (g.mainLog) g.mainLog->WriteToLog(line);
}

// The complete flag taken off while the mail was written, put back.
void SetFlagCompleteAgain(SrvGlobals& g, const ol::mapi::Message& item) {
  // Errors stop here. This also runs while CreateMsgData is handling another failure, and a throw
  // would replace that first error.
  try {
    item.Set("FlagStatus", Variant(kFlagComplete));
    item.Save();
  } catch (const Error& e) {
    LogLine(g, "clsMail.CreateMsgData: error#(NS) while setting the flag complete again: " +
               Num(e.Number()) + " " + e.Description());
  }
}

const ol::mapi::Utils& Utils(SrvGlobals& g) {
  if (!g.goredUtil) Raise(91, "clsMail", "Object variable or With block variable not set");
  return g.goredUtil->utils;
}

std::string HeaderSafe(std::string_view v) {
  return ItemGeneral::MakeSafe(v, ItemGeneral::SafeFor::kHeaderField);
}

std::string Line(const std::string& key, const std::string& value) {
  // The line break comes first, so lines can be appended straight to a header: Unread with 1 gives
  // a break and then "Unread #$# 1".
  return "\r\n" + key + " #$# " + ItemGeneral::MakeSafe(value, ItemGeneral::SafeFor::kKeyLine);
}

// Takes out CR LF pairs; a single CR or LF stays.
std::string NoCrLf(const std::string& v) { return Replace(v, "\r\n", ""); }

// An exact comparison: a class such as IPM.Note.Custom is not standard, so CreateID notes it in
// kxOrgMsgcls and CreateLines sends it along.
bool IsStandardClass(const std::string& cls) { return cls == "IPM.Note" || cls == "IPM.Post"; }

// A by-tag date as message data shows it; "" when the item has none.
std::string DateText(const Variant& v) {
  return v.IsEmpty() ? std::string() : os::date::FormatFixed(v.ToDate());
}

}  // namespace

// The subject as the header carries it: without line breaks, trimmed, and
// cut to 200 UTF-16 units (never inside a pair). The logical-ID search
// compares long subjects in the same form.
std::string MailItemFilePath(const std::string& psTxtPath) {
  return ItemGeneral::ItemFilePath(psTxtPath);
}

std::string MailHeaderSubject(const std::string& psSubject, bool* pbCut) {
  // Breaks go and the ends are trimmed before the length is measured. A subject of 205 units is
  // cut to 200 and reported through pbCut; one of exactly 200 stays whole. pbCut may be null.
  std::string s = Trim(NoCrLf(psSubject));
  const bool cut = os::text::Len16(s) > kSubjectMax;
  if (cut) s = os::text::Left16(s, kSubjectMax);
  if (pbCut) *pbCut = cut;
  return s;
}

clsMail::~clsMail() {
  // Takes back mirrors that were set but not committed. After a sending the writer has moved into
  // the callback of CreateMsgData, and nothing is left to do here.
  if (mMirrors) mMirrors->Restore();
}

void clsMail::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

std::string clsMail::ItemTypeText() const {
  const int16_t nr = mbIsMail ? kTextMail : kTextPost;
  return g_.lang ? g_.lang->GetStr(nr) : std::string(mbIsMail ? "E-mail" : "post");
}

MirrorWriter& clsMail::Mirrors() {
  // Made on first use and bound to the item held at that moment; SetMailItem drops it so that a
  // new item gets a writer of its own. It is shared so that it can outlive this object.
  if (!mMirrors) mMirrors = std::make_shared<MirrorWriter>(Fldmon(g_), moItem);
  return *mMirrors;
}

// The type written in front of the header. CreateMsgData tests for changes just for MAIUPD; the
// other types send the whole item.
std::string clsMail::MsgType(int32_t peAction) {
  switch (peAction) {
    case kNew:
      return "MAINEW";
    case kUpdate:
      return "MAIUPD";
    case kDuplicate:
      return "MAIDCP";
    case kCmpNew:
      return "CPNWMA";
    case kSyncData:
      return "SYNMAI";
    case kRequest:
      return "MAIREQ";
    case kSyncMerge:
      return "SYNWMA";
    default:
      return "";
  }
}

void clsMail::SetMailItem(const ol::Object& poItem, const ol::mapi::Folder& poFld) {
  try {
    clsFolderMonitor& fldmon = Fldmon(g_);
    const ol::mapi::Message given = ol::mapi::Message::From(poItem);
    msSCid = fldmon.GetItemID(given);
    // Stays true after CreateID has filled msSCid, which is how CreateMsgData still knows at the
    // end that the ID has to be listed.
    mbIsNew = msSCid.empty();
    const std::string type = poItem.TypeName();
    // An object-model item, or one about to get its ID, is read afresh.
    if ((type != "RDOPostItem" && type != "RDOMail") || mbIsNew) {
      if (!g_.goRDOSession)
        Raise(91, "clsMail.SetMailitem", "Object variable or With block variable not set");
      // The lookup goes by entry ID and store ID, so the item has to be saved in a store already.
      moItem = g_.goRDOSession->GetMessageFromID(given.EntryID(), given.Parent().StoreID());
    } else {
      moItem = given;
    }
    // Whatever is not a post counts as mail.
    mbIsMail = !ItemGeneral::IsPostItem(moItem);
    msSubject = moItem.Subject();
    moFolder = poFld.IsNothing() ? moItem.Parent() : poFld;
    // The old writer belongs to the item bound before.
    mMirrors.reset();
    if (g_.IsDetailLogging())
      Log("clsMail.SetMailItem: ID: " + msSCid + " " + (mbIsMail ? "email: " : "post: ") +
          msSubject + " isnew: " + (mbIsNew ? "True" : "False") +
          " in folder: " + (moFolder.IsNothing() ? std::string() : moFolder.Name()));
  } catch (const Error& e) {
    Log("clsMail.SetMailitem: error raised: " + Num(e.Number()) + " " + e.Description());
    // Number and description are kept while the source becomes this method, so the caller still
    // has to deal with the failure.
    throw Error(e.Number(), "clsMail.SetMailitem", e.Description());
  }
}

// Draws the next ID, sets it on the item and saves it. An empty return means the item has no
// usable ID and nothing may be sent under one.
std::string clsMail::CreateID() {
  std::string id;
  try {
    clsFolderMonitor& fldmon = Fldmon(g_);
    id = fldmon.GetNextItemID(moFolder, kIDcounter, meEventSource);
    try {
      fldmon.SetItemID(moItem, id);
    } catch (const Error&) {
      Log("clsMail:CreateID: UNABLE TO set NEW ID " + id);
      // Lets waiting messages run and pauses 100 ms before the one retry. If that fails as well,
      // the outer catch reports it and returns an empty ID.
      g_.machine().loop().DoEvents();
      g_.machine().loop().Sleep(100);
      fldmon.SetItemID(moItem, id);
    }
    const std::string cls = moItem.MessageClass();
    // Set without saving; the Save below stores the class together with the ID.
    if (!IsStandardClass(cls)) fldmon.SetNamedPropUnsaved(moItem, "kxOrgMsgcls", Variant(cls), 0);
    Log("clsMail:CreateID: " + id + " created for:" + msSubject);
    try {
      moItem.Save();
    } catch (const Error& e) {
      Log("clsMail:CreateID: UNABLE TO SAVE NEW ID " + id);
      Log("clsMail:CreateID: MAPI error# " + Num(e.Number()) +
          " ignored. ID is reset to empty! Err = " + e.Description());
      try {
        // The ID never reached the store, so it is blanked on the open item too; otherwise the
        // item would look as if it had one. The number drawn from the counter is not handed back.
        fldmon.SetNamedPropUnsaved(moItem, "kxSCid", Variant(std::string()), 0);
      } catch (const Error&) {
      }
      return "";
    }
    return id;
  } catch (const Error& e) {
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
      g_.errHandler->ItemType(ItemTypeText());
      g_.errHandler->ItemSubject(msSubject);
      g_.errHandler->HandleError("clsMail.CreateID");
    }
    return "";
  }
}

// Compares each field with its mirror and moves the mirror on in the same pass. There is no early
// exit, because CreateLines needs the full set of flags. The new mirrors last only if the writer
// is committed later.
bool clsMail::HasMailChanged() {
  try {
    MirrorWriter& w = Mirrors();
    bool changed = false;
    std::string list;

    const std::string subject = Trim(moItem.Subject());
    const std::string subject_mirror = w.Get("kxSubject", 0).ToString();
    // An item with a blank subject mirror is not reported as changed. The comparison uses the
    // trimmed subject, so " Hello " against the mirror "Hello" is no change.
    if (!Trim(subject_mirror).empty() && subject_mirror != subject) {
      w.Set("kxSubject", Variant(subject), 0);
      mbSubjectChanged = changed = true;
      list += " Subject";
    }

    ItemGeneral::HasFlagFieldsChanged(g_, moItem, changed, list, mFlags, &w);

    // For 2003 reminders are looked at on mails alone, for later versions on posts too, and for
    // earlier ones not at all. CreateLines repeats this condition.
    if ((mbIsMail && g_.outlookYear == 2003) || g_.outlookYear > 2003) {
      if (g_.settings.SyncEmailReminders)
        ItemGeneral::HasReminderFieldsChanged(g_, moItem, changed, list, mReminders, &w);
    }

    const bool unread = moItem.UnRead();
    if (w.Get("kxUnread", 2).ToBool() != unread) {
      // The mirror follows even with the option off, but then it does not count as a change.
      // Switching the option on later thus does not report old differences.
      w.Set("kxUnread", Variant(unread), 2);
      if (g_.settings.SyncMailUnreadFlag) {
        mbUnreadChanged = changed = true;
        list += " Unread flag";
        if (g_.goMailProc) g_.goMailProc->SetUnreadItemsCnt(moFolder);
      }
    }

    std::string cats = moItem.Categories();
    bool removed = false;
    // Categories that RemoveTovimerCats takes out do not count, so adding or removing them causes
    // no update.
    const std::string cats_now = ItemGeneral::RemoveTovimerCats(g_, cats, removed);
    // Kept because the mirror is overwritten next and CreateLines needs the former list to write
    // the categories.
    msCategoriesOld = w.Get("kxCategories", 0).ToString();
    if (cats_now != msCategoriesOld) {
      w.Set("kxCategories", Variant(cats_now), 0);
      mbCatsChanged = changed = true;
      list += " Categories";
    }

    if (ItemGeneral::HasBodyChanged(g_, moItem, &w)) {
      // This flag alone turns an update into a whole item with its .msg file.
      mbBodyChanged = changed = true;
      list += " Body";
    }

    const int32_t icon = Utils(g_).GetOneProp(moItem, kPrIconIndex).ToInt32();
    // Values of 1 and below are passed over, so an icon going back to them is not reported.
    if (icon > 1 && ItemGeneral::HasLongFieldChanged(g_, moItem, icon, "kxIconID", &w)) {
      mbIconChanged = changed = true;
      list += " IconID";
    }
    Log(changed ? "clsMail.HasMailChanged: TRUE; changes = " + list
                : std::string("clsMail.HasMailChanged: FALSE"));
    return changed;
  } catch (const Error& e) {
    // With the mirrors back as they were, the difference can be found again later. CreateMsgData
    // takes the false as unchanged and sends nothing now.
    if (mMirrors) mMirrors->Restore();
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
      g_.errHandler->ItemType(ItemTypeText());
      g_.errHandler->ItemSubject(msSubject);
      g_.errHandler->HandleError("clsMail.HasMailChanged");
    }
    return false;
  }
}

// Turns the flags left by HasMailChanged into lines with the item's present values, so it has to
// run after it on the same object.
std::string clsMail::CreateLines() {
  std::string data;
  if (mbSubjectChanged) {
    const std::string subject = moItem.Subject();
    // An emptied subject travels as an explicit @DEL@ instead of a line without a value.
    data += Line("Subject", subject.empty() ? std::string("@DEL@") : subject);
  }
  ItemGeneral::SaveFlagDataToFile(g_, moItem, data, false, mFlags);
  if ((mbIsMail && g_.outlookYear == 2003) || g_.outlookYear > 2003) {
    ItemGeneral::ReminderLines lines;
    // Reminder time and switch go together: a change of either one sends both.
    lines.timeAndSet = mReminders.time || mReminders.set;
    lines.playSound = mReminders.playSound;
    lines.overrideDefault = mReminders.overrideDefault;
    lines.soundFile = mReminders.soundFile;
    ItemGeneral::SaveReminderDataToFile(g_, moItem, data, lines);
  }
  if (mbUnreadChanged && g_.settings.SyncMailUnreadFlag)
    data += Line("Unread", moItem.UnRead() ? "1" : "0");
  const std::string cls = moItem.MessageClass();
  // Sent with an update whether or not the class changed.
  if (!IsStandardClass(cls)) data += Line("MessageClass", cls);
  std::string cats = moItem.Categories();
  bool removed = false;
  const std::string cats_now = ItemGeneral::RemoveTovimerCats(g_, cats, removed);
  ItemGeneral::SaveCategories(g_, cats_now, msCategoriesOld, data, false, mbCatsChanged, false);
  if (mbIconChanged) {
    const ol::mapi::Utils& utils = Utils(g_);
    data += Line("IconID", Num(utils.GetOneProp(moItem, kPrIconIndex).ToInt32()));
    // The last verb and its time have no change test of their own; they go along when the icon
    // changed and are left out when the item lacks them.
    const Variant verb = utils.GetOneProp(moItem, kPrLastVerbExecuted);
    if (!verb.IsEmpty()) data += Line("LastVerb", Num(verb.ToInt32()));
    const std::string verb_time = DateText(utils.GetOneProp(moItem, kPrLastVerbExecutionTime));
    if (!verb_time.empty()) data += Line("LastVerbTime", verb_time);
  }
  return data;
}

void clsMail::CreateMsgData(const PartnerList& pcolComps, int32_t peAction,
                            std::string* psSyncError) {
  if (moItem.IsNothing()) return;
  const std::string type = MsgType(peAction);
  // The early returns below have to call this themselves; just the return for a missing item comes
  // before it.
  auto cleanup = [&] {
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  std::string fld_id;
  // A complete flag is taken off while the item is written and always put
  // back, on the way out of a failure too.
  bool flag_cleared = false;
  auto restore_flag = [&] {
    if (!flag_cleared) return;
    // Cleared before the flag is set, so a second call does nothing. The callback at the end takes
    // the duty over by setting it to false as well.
    flag_cleared = false;
    SetFlagCompleteAgain(g_, moItem);
  };
  try {
    clsFolderMonitor& fldmon = Fldmon(g_);
    fld_id = fldmon.GetFldID(moFolder);
    // Empty and "--" both mean no usable folder ID; one more try follows after a short wait.
    if (fld_id.empty() || fld_id == "--") {
      g_.machine().loop().DoEvents();
      g_.machine().loop().Sleep(100);
      g_.machine().loop().DoEvents();
      fld_id = fldmon.GetFldID(moFolder);
    }
    if (fld_id.empty() || fld_id == "--") {
      const std::string folder = moFolder.IsNothing() ? std::string() : moFolder.Name();
      Log("clsMail.CreateMsgData: FolderID for folder " + folder + " is Invalid:" + fld_id +
          "! NO DATA IS CREATED!");
      // The box appears once for this object, while the log line above is written each time.
      if (!mbInvalidFldShown && g_.lang) {
        mbInvalidFldShown = true;
        g_.ShowMsgBox(g_.lang->GetStr(kTextInvalidFldID, msSubject, folder));
      }
      try {
        // The item still gets its stamp although nothing is sent; a failure to save it is just
        // logged.
        fldmon.SetToviLMTandFldID(moItem, fld_id);
      } catch (const Error& e) {
        Log("clsMail.CreateMsgData: error#(NS) while saving: " + Num(e.Number()) + " " +
            e.Description());
      }
      cleanup();
      return;
    }
    if (msSCid.empty()) msSCid = CreateID();
    if (msSCid.empty()) {
      Log("clsMail.CreateMsgData: ID could not be created, messagedata can not be created");
      cleanup();
      return;
    }
    MirrorWriter& w = Mirrors();

    if (type == "MAIUPD") {
      if (!HasMailChanged()) {
        Log("clsMail.CreateMsgData: Mail/post " + msSCid + " has NOT changed; NO data is created.");
        if (fldmon.GetNamedProp(moItem, "kxFldID", 0).ToString() != fld_id)
          w.Set("kxFldID", Variant(fld_id), 0);
        // Something can be pending without a change to send, such as the unread mirror with its
        // option off or a corrected folder ID.
        if (w.Pending()) {
          try {
            w.Commit();
          } catch (const Error& e) {
            Log("clsMail.CreateMsgData: error#(NS) while saving: " + Num(e.Number()) + " " +
                e.Description());
          }
        }
        cleanup();
        return;
      }
    } else {
      if (!g_.goMailProc) Raise(91, "clsMail.CreateMsgData", "no mail processor");
      // No comparison here: the mirrors take the present values, against which the next update is
      // then judged.
      g_.goMailProc->SetPropsInNamedProps(moItem, &w);
    }
    const bool whole = type != "MAIUPD" || mbBodyChanged;

    // Only these three types strip the categories from the item before it is written; the sync,
    // compare and request types leave them on.
    if ((type == "MAINEW" || type == "MAIUPD" || type == "MAIDCP") && g_.settings.UseTovimerCats) {
      std::string cats = moItem.Categories();
      bool removed = false;
      const std::string stripped = ItemGeneral::RemoveTovimerCats(g_, cats, removed);
      if (removed) w.SetField("Categories", Variant(stripped));
    }

    const ol::mapi::Utils& utils = Utils(g_);
    bool cut = false;
    const std::string subject = MailHeaderSubject(moItem.Subject(), &cut);
    if (cut) Log("clsMail.CreateMsgData: subject of email > 200 characters!");
    std::string sender;
    if (g_.goMailProc) sender = g_.goMailProc->GetSenderName(moItem);
    std::string path;
    if (type == "SYNMAI") {
      if (!g_.goCreateSyncData)
        Raise(91, "clsMail.CreateMsgData", "sync data is written outside a sync-data job");
      // Sync data takes the path from the running job. Without a job error 91 is raised, which the
      // catch below reports to the caller as 920.
      path = g_.goCreateSyncData->FldPathAndType();
    } else {
      path = fldmon.CreateFolderPathAndType(moFolder, false);
    }
    // A changed mail PC1_000042 starts as SYN#$PC1_000042#$-#%M#$ and goes on with submit time,
    // sender, subject, message ID, path and the duplicate mark. The first M or "-" tells whether
    // an item file comes along, the second letter is M for mail and P for post.
    std::string header = "SYN#$" + HeaderSafe(msSCid) + "#$" + (whole ? "M" : "-") + "#%" +
                         (mbIsMail ? "M" : "P") + "#$" +
                         DateText(utils.GetOneProp(moItem, kPrClientSubmitTime)) + "#$" +
                         HeaderSafe(NoCrLf(sender)) + "#$" + HeaderSafe(subject) + "#$" +
                         HeaderSafe(utils.GetOneProp(moItem, kPrInternetMessageId).ToString()) +
                         "#%" + path + "#%" + (mbCreateDuplicate ? "True" : "False");

    std::string flag = "0";
    if (mbIsMail && moItem.Get("FlagStatus").ToInt32() == kFlagComplete) {
      flag = "1";
      moItem.Set("FlagStatus", Variant(int32_t{0}));
      // Noted before the Save, so the flag is put back even if that Save fails. The header's "1"
      // tells the partner of the flag that the written item no longer carries.
      flag_cleared = true;
      moItem.Save();
    }
    // "-" says that the unread state is not synced, which is different from "0" for read.
    const std::string unread = g_.settings.SyncMailUnreadFlag ? (moItem.UnRead() ? "1" : "0") : "-";
    header += "#%" + flag + "#%" + HeaderSafe(moItem.MessageClass()) + "#%" + unread + "#%" +
              os::date::FormatFixed(g_.machine().clock().Now());
    Log("clsMail.CreateMsgData: header created: " + type + " " + header);

    if (peAction == kNew) fldmon.SendSyncCompsMsgs(moFolder, false);

    if (!g_.goProtProc) Raise(91, "clsMail.CreateMsgData", "no protocol processor");
    // The copy keeps the processor alive to the end of this call, and the mark is read before the
    // first file is written so that AfterFilesInPlace has a starting point.
    const std::shared_ptr<clsProtocolProc> prot = g_.goProtProc;
    const uint64_t since = prot->WaitedSoFar();
    bool failed = false;
    if (whole) {
      // The item file first: the header makes the message.
      const PartnerSendResult sent = SendToPartners(
          g_, pcolComps, type, header,
          [&](const std::string& header_path) {
            moItem.SaveAs(MailItemFilePath(header_path), ol::ItemBase::kSaveAsMsg);
          },
          true);
      failed = sent.failed;
      Log("clsMail.CreateMsgData: mail " + msSCid + " saved as msgfile for computers: " +
          sent.names + " in folders like " +
          (sent.last.empty() ? sent.last : MailItemFilePath(sent.last)));
    } else {
      const std::string lines = CreateLines();
      // Two units would be a bare line break. With nothing to send no file is written, but the
      // callback below still runs and commits the mirrors.
      if (os::text::Len16(lines) > 2) {
        const PartnerSendResult sent =
            SendToPartners(g_, pcolComps, type, header + lines, {}, true);
        failed = sent.failed;
        Log("clsMail.CreateMsgData: (txt) for " + msSCid + ": " + msSubject +
            " for computers: " + sent.names);
      }
    }

    // The flag back, the ID listed and the marks saved once the messages
    // are in place: the mirrors are saved with the first of them. The
    // mirrors go along, so that this object's end leaves them be.
    prot->AfterFilesInPlace(
        since, [&g = g_, item = moItem, folder = moFolder, id = msSCid, is_new = mbIsNew, fld_id,
                flag = std::exchange(flag_cleared, false), mirrors = std::exchange(mMirrors, {}),
                failed](bool pbAllWritten) {
          // Can run when this clsMail is gone, so it works on its own copies and uses nothing of
          // this object; the globals are held by reference and have to outlive it.
          clsFolderMonitor& fldmon = Fldmon(g);
          // Done even if a partner was missed, since the item already carries its ID.
          if (is_new) fldmon.AddIDtoItemIDs(folder, id);
          if (flag) SetFlagCompleteAgain(g, item);
          try {
            if (failed || !pbAllWritten) {
              // A partner missed it: the next inspection sends it again.
              mirrors->Restore();
              fldmon.KeepForNextInspection(item, fld_id);
              item.Save();
            } else {
              // Folder ID and stamp are set before the commit, so they belong to the same state of
              // the item as the mirrors.
              mirrors->Set("kxFldID", Variant(fld_id), 0);
              fldmon.SetToviLMT(item);
              mirrors->Commit();
            }
          } catch (const Error& e) {
            LogLine(g, "clsMail.CreateMsgData: error#(NS) while saving: " + Num(e.Number()) + " " +
                       e.Description());
          }
        });
    cleanup();
  } catch (const Error& e) {
    cleanup();
    // Before the flag, because restore_flag saves the item and would otherwise store mirrors for
    // values that were never sent.
    if (mMirrors) mMirrors->Restore();
    restore_flag();
    // Without a handler the original error goes on to the caller, for sync data too, and
    // psSyncError stays unset.
    if (!g_.errHandler) throw;
    g_.errHandler->ErrorNumber(e.Number());
    g_.errHandler->ErrorDescription(e.Description());
    g_.errHandler->ItemType(ItemTypeText());
    g_.errHandler->ItemSubject(msSubject);
    if (type == "SYNMAI") {
      // The display is off just for this report: the caller gets the text through psSyncError, and
      // the sync log receives it as well.
      g_.errHandler->DisplayErrMsg(false);
      g_.errHandler->HandleError("clsMail.CreateMsgData");
      g_.errHandler->DisplayErrMsg(true);
      const std::string text =
          "Error during creation of sync data for mail/post item: " + msSubject +
          "\r\nkxSCid: " + msSCid + "\r\nError nr: " + Num(e.Number()) + ": " + e.Description();
      if (psSyncError) *psSyncError = text;
      if (g_.syncLog) g_.syncLog->WriteToLog(text);
      // Thrown from inside the handler, so it leaves the method and the sync job learns of the
      // failure.
      Raise(920, "clsMail.CreateMsgData", "creating messagedata failed");
    }
    // For the other types the error ends here; the caller gets no sign of it.
    g_.errHandler->HandleError("clsMail.CreateMsgData");
  }
}

}  // namespace tov
