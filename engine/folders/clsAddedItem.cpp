// The duplicate checks of an item that turned up in, or is about to be moved
// into, a synced folder: by item ID and by logical ID, with the questions to
// the user and the duplicate marker the later delete looks for.
#include "engine/folders/clsAddedItem.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsMsg.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"

namespace tov {

namespace {

// Values of choice_when_dup_ids_, which both questions share: 4 keeps the item, 5 does not, 9
// asks. An unset 0 becomes 9 before use. An answer remembered at the item-ID question therefore
// also settles the logical-ID question.
constexpr int32_t kChoiceYesForAll = 4;
constexpr int32_t kChoiceNoForAll = 5;
constexpr int32_t kChoiceAsk = 9;
const std::string kNl = "\r\n";

// An unset or unreadable folder gives empty text, so a question can still be put together without
// its name.
std::string AddedNameOf(const ol::mapi::Folder& f) {
  try {
    return f.IsNothing() ? std::string() : f.Name();
  } catch (const Error&) {
    return {};
  }
}

// Empty for an unset or unreadable item. OtherItemWithID then has no entry ID by which to leave
// the item itself out.
std::string EntryIDOf(const ol::Object& o) {
  try {
    return o.IsNothing() ? std::string() : ol::mapi::Message::From(o).EntryID();
  } catch (const Error&) {
    return {};
  }
}

}  // namespace

// The item ID is read once, here, and kept in id_ for the later checks. The monitor must already
// be in the globals; without it, or without an item, id_ is empty and the check by item ID finds
// nothing.
void clsAddedItem::item(const ol::Object& poItem) {
  item_ = poItem;
  id_ = g_.gofldmon && !poItem.IsNothing() ? g_.gofldmon->GetItemID(ol::mapi::Message::From(poItem))
                                           : std::string();
}

std::string clsAddedItem::Subject() const {
  try {
    return item_.IsNothing() ? std::string() : ol::mapi::Message::From(item_).Subject();
  } catch (const Error&) {
    return {};
  }
}

std::string clsAddedItem::Text(int16_t nr, const std::string& s1, const std::string& s2,
                               const std::string& s3) const {
  return g_.lang ? g_.lang->GetStr(nr, s1, s2, s3) : std::string();
}

void clsAddedItem::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

void clsAddedItem::HandleError(const std::string& proc) const {
  std::string none;
  if (g_.errHandler) g_.errHandler->HandleError(proc, none, 0);
}

// Gives the first other item in fld_in_ that carries id_, passing over this item and copies of
// unfinished imports. The flag is only ever set to true, so the caller must start it at false.
// Nothing returned with the flag set means that unfinished copies were the only other carriers.
ol::mapi::Message clsAddedItem::OtherItemWithID(bool& pbUnfinishedSkipped) {
  const std::string own = EntryIDOf(item_);
  for (const ol::mapi::Message& other : fld_in_.Items()) {
    if (other.EntryID() == own) continue;
    if (g_.gofldmon->GetItemID(other) != id_) continue;
    if (IsUnfinishedImport(other)) {
      pbUnfinishedSkipped = true;
      continue;
    }
    return other;
  }
  return {};
}

// A failed read counts as no, so such an item is treated as an ordinary duplicate.
bool clsAddedItem::IsUnfinishedImport(const ol::mapi::Message& poItem) {
  try {
    return g_.gofldmon->GetNamedProp(poItem, "kxImportOpen", 2).ToBool();
  } catch (const Error&) {
    return false;
  }
}

// ---------------------------------------------------------------------------
// By item ID

bool clsAddedItem::IsAlreadyInFldOnID(bool pbAlwaysAsk) {
  // Declared outside the try so that an error after the duplicate is established still returns
  // true.
  bool found = false;
  try {
    // Comes before the monitor test: an item without an ID is simply not found, and no error is
    // raised for a missing monitor.
    if (id_.empty()) return false;
    if (!g_.gofldmon) Raise(91, "clsAddedItem.IsAlreadyInFldOnID");
    duplicates_found_ = false;
    ol::mapi::Message existing = g_.gofldmon->FindItemInFolder(id_, fld_in_, duplicates_found_);
    // The flag alone decides; an item returned without it does not count as a duplicate.
    if (!duplicates_found_) return false;
    // The search gives the first item that carries the ID, which may be
    // this one: the comparison is with the other.
    // A copy an unfinished import left is no duplicate: the next reading of
    // its message finishes or removes it.
    bool unfinished = false;
    if (!existing.IsNothing() &&
        (existing.EntryID() == EntryIDOf(item_) || IsUnfinishedImport(existing)))
      existing = OtherItemWithID(unfinished);
    // Take this item A, an unfinished copy B and a finished item C. The walk may skip B and still
    // return C, so the check goes on; without C it ends here. When nothing was returned and
    // nothing skipped, the flag from the first search still stands and the item counts as a
    // duplicate.
    if (existing.IsNothing() && unfinished) {
      Log("clsAddedItem.IsAlreadyInFldOnID: item with ID: " + id_ +
          " is in the folder once more only as a copy of an unfinished import");
      return false;
    }
    found = true;
    // Read before any marking: MarkItemAsDuplicate replaces id_ and can change the subject, while
    // the log line and the comparison below need the original values.
    const std::string subject = Subject();
    const std::string subjectFound = existing.IsNothing() ? std::string() : existing.Subject();
    Log("clsAddedItem.IsAlreadyInFldOnID: item with ID: " + id_ + " exist already in folder!" +
        " Item subject: " + subject + " existing item subject: " + subjectFound);

    // Completing a recurring task leaves a copy with the same ID.
    if (ItemGeneral::IsTaskItem(item_) &&
        ol::mapi::Message::From(item_).Get("IsRecurring").ToBool()) {
      // True together with delete_item_ false means that the ID is taken but the item stays. The
      // same pair of flags is set when the user chooses to keep the item.
      skip_search_on_logical_id_ = true;
      delete_item_ = false;
      return true;
    }
    // An equal subject is enough to drop the item without a question. With pbAlwaysAsk, a
    // different subject or no item to compare with, the user is brought in.
    if (!pbAlwaysAsk && !existing.IsNothing() && subject == subjectFound) {
      MarkItemAsDuplicate(false);
      delete_item_ = true;
      Log("clsAddedItem.IsAlreadyInFldOnID: item with same ID is duplicate item and will be "
          "deleted by Tovimer!");
      return true;
    }
    if (AskUserIfCreateNewID(subjectFound)) {
      skip_search_on_logical_id_ = true;
      delete_item_ = false;
      Log("clsAddedItem.IsAlreadyInFldOnID: user wants to keep item; ID will be deleted");
    } else {
      MarkItemAsDuplicate(false);
      delete_item_ = true;
      Log("clsAddedItem.IsAlreadyInFldOnID: user wants to delete this item");
    }
    return true;
  } catch (const Error&) {
    HandleError("clsAddedItem.IsAlreadyInFldOnID");
    return found;
  }
}

// True keeps the item under a new ID; false makes the caller mark it and set it for deletion. A
// remembered choice answers without a window. Otherwise an "ITMMOV" action only shows a notice and
// gives false, while other actions offer two options.
bool clsAddedItem::AskUserIfCreateNewID(const std::string& psSubjectFound) {
  try {
    if (choice_when_dup_ids_ == 0) choice_when_dup_ids_ = kChoiceAsk;
    const bool isMove = action_ == "ITMMOV";
    if (choice_when_dup_ids_ != kChoiceAsk) {
      // A remembered "keep" keeps a moved item too: the added-item run then
      // sends it as new with a fresh ID.
      return choice_when_dup_ids_ == kChoiceYesForAll;
    }
    const std::string kind =
        g_.gofldmon ? g_.gofldmon->GetItemDesc(ol::mapi::Message::From(item_)) : std::string();
    std::string head = Text(611) + kNl + kNl + Text(580, os::text::Upper(AddedNameOf(fld_in_)), id_) +
                       kNl + kNl + Text(581) + " " + Subject() + kNl + Text(582) + " " +
                       psSubjectFound + kNl + kNl;
    clsMsg msg(g_);
    msg.TimeOutMinutes(g_.settings.DialogTimeOutMinutes);
    if (!isMove) {
      msg_text_ = head + Text(188);
      msg.Message = msg_text_;
      msg.Option1 = Text(583);
      msg.Option2 = Text(610);
      if (multiple_items_) msg.CaptionCheckBox(Text(605, kind));
      // Nobody there to answer: the item stays, with a new ID.
      msg.UnattendedOk = true;
      const int32_t answer = msg.ShowOptionsMsg(false);
      const bool keep = answer == kMsgOption1 || answer == kMsgTimedOut;
      // The box has a caption only when several items are handled, so its state counts only then.
      // The first option with the box ticked stores 4, and the next item is kept without a
      // question.
      if (multiple_items_ && msg.IsCheckboxSet())
        choice_when_dup_ids_ = keep ? kChoiceYesForAll : kChoiceNoForAll;
      return keep;
    }
    msg_text_ = head + Text(613);
    msg.Message = msg_text_;
    if (multiple_items_) msg.CaptionCheckBox(Text(164) + Text(612));
    msg.ShowMsg(false);
    // The notice offers no way to keep the item, so a ticked box can only store 5.
    if (multiple_items_ && msg.IsCheckboxSet()) choice_when_dup_ids_ = kChoiceNoForAll;
    return false;
  } catch (const Error&) {
    HandleError("clsAddedItem.AskUserIfCreateNewID");
    return false;
  }
}

// ---------------------------------------------------------------------------
// By logical ID

bool clsAddedItem::IsInFldOnLogicalID() {
  try {
    if (!g_.gofldmon) Raise(91, "clsAddedItem.IsInFldOnLogicalID");
    duplicates_found_ = false;
    // The search also fills logical_id_, which the log line and AskUserIfCreateDuplicate use
    // afterwards.
    const bool found =
        g_.gofldmon->FindItemInFldOnLogicalID(item_, fld_in_, logical_id_, duplicates_found_);
    const bool isPartnerMove = action_ == "PMSGMOV";
    // Outside a partner's move the search also finds the item itself.
    const bool present = isPartnerMove ? found : duplicates_found_;
    if (!present) return false;
    Log("clsAddedItem.IsInFldOnLogicalID: duplicate item found in fld; logicalID: " + logical_id_);
    if (action_ == "NEWBYOTHER" && ItemGeneral::IsAppointmentItem(item_) && g_.goAppProc &&
        g_.goAppProc->IsBirthdayOrAnniv(item_, false)) {
      // The result is false, so the item is neither marked nor set for deletion; the cleared
      // create_duplicate_ is what sets this case apart from an item that was not found.
      create_duplicate_ = false;
      Log("clsAddedItem.IsInFldOnLogicalID: duplicate birthday or annivesary is ignored; no "
          "APPNEW msg");
      return false;
    }
    // With DelDupEmails on, mail and posts are settled without a question; the setting can be
    // switched on from the question's own checkbox.
    if (ItemGeneral::IsMailOrPost(item_) && g_.settings.DelDupEmails) {
      create_duplicate_ = false;
    } else {
      AskUserIfCreateDuplicate();
    }
    // A partner's move leaves the item unmarked whatever the answer, and create_duplicate_ alone
    // carries the decision.
    if (!isPartnerMove && !create_duplicate_) {
      MarkItemAsDuplicate(true);
      delete_item_ = true;
    }
    return true;
  } catch (const Error& e) {
    // Error 920 is only logged. Other errors also give false, but pass through the error handler
    // first.
    if (e.Number() == 920) {
      Log("clsAddedItem.IsInFldOnLogicalID: error 920 while looking for duplicate; continuing by "
          "assuming that the item is NOT in the folder");
      return false;
    }
    HandleError("clsAddedItem.IsInFldOnLogicalID");
    return false;
  }
}

// The answer goes into create_duplicate_ rather than a return value. An error before the answer is
// stored leaves the earlier value in place.
void clsAddedItem::AskUserIfCreateDuplicate() {
  try {
    if (choice_when_dup_ids_ == 0) choice_when_dup_ids_ = kChoiceAsk;
    if (choice_when_dup_ids_ != kChoiceAsk) {
      create_duplicate_ = choice_when_dup_ids_ == kChoiceYesForAll;
      return;
    }
    const bool isMail = ItemGeneral::IsMailOrPost(item_);
    std::vector<std::string> p = kxSplit(g_, logical_id_, "#$");
    // Pads with empty strings or cuts to exactly four parts, so p[0] to p[3] can be read. An ID of
    // two parts, "a#$b", gives "a", "b", "" and "".
    p.resize(4);
    std::string matched;
    if (ItemGeneral::IsContactItem(item_)) {
      if (g_.goCntProc) matched = g_.goCntProc->GetLogicalIDString(p[0], p[1], p[2], p[3]);
    } else if (ItemGeneral::IsAppointmentItem(item_)) {
      if (g_.goAppProc) matched = g_.goAppProc->GetAppLogicalIDString(p[0], p[1], p[2], p[3]);
    } else if (ItemGeneral::IsTaskItem(item_)) {
      if (g_.goAppProc) matched = g_.goAppProc->GetTaskLogicalIDString(p[0], p[1], p[2], p[3]);
    } else if (ItemGeneral::IsJournalItem(item_)) {
      if (g_.goJournalProc) matched = g_.goJournalProc->GetJournalLogicalIDString(p[0], p[1], p[2]);
    } else if (isMail) {
      // For mail, the time and sender shown come from the item itself; only the third part is
      // taken from the logical ID.
      const ol::mapi::Message mail = ol::mapi::Message::From(item_);
      if (g_.goMailProc)
        matched = g_.goMailProc->GetMailLogicalIDString(
            os::date::FormatFixed(mail.Get("ReceivedTime").ToDate()),
            mail.Get("SenderName").ToString(), p[2]);
    }

    const std::string kind =
        g_.gofldmon ? g_.gofldmon->GetItemDesc(ol::mapi::Message::From(item_)) : std::string();
    const bool isPartnerMove = action_ == "PMSGMOV";
    std::string text = "Tovimer: " + Text(606, kind) + kNl + kNl;
    if (isPartnerMove) {
      text += Text(584, computer_ ? computer_->Name() : std::string(), AddedNameOf(fld_from_),
                   AddedNameOf(fld_in_)) +
              Text(617, AddedNameOf(fld_in_));
    } else {
      text += Text(601, kind, os::text::Upper(AddedNameOf(fld_in_)), kind);
    }
    text +=
        kNl + kNl + Text(602, kind) + kNl + kNl + matched + kNl + kNl + Text(603, kind) + kNl + kNl;
    text += isPartnerMove ? Text(618, kind, AddedNameOf(fld_in_)) : Text(607, kind);
    msg_text_ = text;

    clsMsg msg(g_);
    msg.Message = msg_text_;
    msg.TimeOutMinutes(g_.settings.DialogTimeOutMinutes);
    // The checkbox has two meanings. With several items it remembers this answer for the others;
    // with a single mail it switches on DelDupEmails. A single item of another kind gets no
    // caption and stores nothing.
    if (multiple_items_) {
      msg.CaptionCheckBox(Text(605, kind));
    } else if (isMail) {
      msg.CaptionCheckBox(Text(921));
    }
    // Nobody there to answer: the item stays (a partner's move is not made).
    msg.UnattendedOk = !isPartnerMove;
    const int32_t answer = msg.ShowYesNoMsg();
    create_duplicate_ = answer == kMsgYes || (answer == kMsgTimedOut && !isPartnerMove);
    if (!msg.IsCheckboxSet()) return;
    if (multiple_items_) {
      choice_when_dup_ids_ = create_duplicate_ ? kChoiceYesForAll : kChoiceNoForAll;
    } else if (isMail) {
      // Set whichever answer was given: this mail follows the answer, later duplicates are dropped
      // unasked. The setting changes in memory at once, and the registry value keeps it beyond
      // this run.
      g_.settings.DelDupEmails = true;
      if (g_.registry)
        g_.registry->SetLongValue(os::HKEY_CURRENT_USER, g_.settingsKey, "DelDupEmails", 1);
    }
  } catch (const Error&) {
    HandleError("clsAddedItem.AskUserIfCreateDuplicate");
  }
}

// ---------------------------------------------------------------------------
// The marker

void clsAddedItem::MarkItemAsDuplicate(bool pbFoundOnLogicalID) {
  // Done before the try, so id_ is replaced even when the writes below fail, and old_id_ keeps the
  // real ID. A second call for the same item would overwrite old_id_ with "duplicateID".
  old_id_ = id_;
  id_ = "duplicateID";
  try {
    const ol::mapi::Message message = ol::mapi::Message::From(item_);
    g_.gofldmon->SetIDsInNamedProps(message, "duplicateID", g_.gofldmon->GetFldID(fld_in_));
    Log("clsAddedItem.MarkItemAsDuplicate: existing ID " + old_id_ + " has been reset!");
    // The ending names the check that matched: text 567 for the logical ID, 626 for the item ID.
    // It is appended, so the original subject stays readable in front; contacts carry it in the
    // last name instead.
    const std::string marker =
        " TOVIMER:" + Text(608) + " " + (pbFoundOnLogicalID ? Text(567) : Text(626));
    if (ItemGeneral::IsContactItem(item_)) {
      message.Set("LastName", message.Get("LastName").ToString() + marker);
    } else {
      message.Subject(message.Subject() + marker);
    }
    // A failed save is only logged. The callers set delete_item_ after this method returns,
    // whether or not the marker was stored.
    try {
      message.Save();
    } catch (const Error&) {
      Log("clsAddedItem.MarkItemAsDuplicate: error ignored while trying to save duplicate item");
    }
  } catch (const Error& e) {
    // An item deleted or changed meanwhile is expected here and only logged; other errors go to
    // the error handler. None of these errors reaches the caller.
    if (e.Number() == ol::hr::kObjectDeleted) {
      Log("clsAddedItem.MarkItemAsDuplicate: error 266; item already deleted: ignored");
    } else if (e.Number() == ol::hr::kObjectChanged) {
      Log("clsAddedItem.MarkItemAsDuplicate: error 265; item has changed: ignored");
    } else {
      HandleError("clsAddedItem.MarkItemAsDuplicate");
    }
  }
}

}  // namespace tov
