// The folder monitor's hand-over of new and changed items to the processor
// of their kind, which writes the data messages, and the two mail timer jobs.
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/folders/clsFolderMonitor_Items.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/items/notes/clsNoteProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"
#include "platform/ol/MapiErrors.h"

namespace tov {

using namespace items_internal;

namespace {

// The processor of a monitored kind; 91 when the start-up made none.
template <typename Processor>
Processor& Need(const std::shared_ptr<Processor>& processor) {
  if (!processor) Raise(91, "clsFldMon", StandardErrorText(91));
  return *processor;
}

// The store's "moved or deleted" in its long and its short form.
bool IsItemGone(int32_t number) { return number == ol::hr::kObjectDeleted || number == 266; }

}  // namespace

void clsFolderMonitor::CreateItemNewMsg(const ol::Object& poItem, const ol::mapi::Folder& poFld,
                                        bool pbCreateDuplicate, const PartnerList* pcolComps,
                                        bool pbRetainID) {
  int16_t step = 0;
  try {
    const ol::mapi::Message item = ol::mapi::Message::From(poItem);
    step = 1;
    std::string id = GetItemID(item);
    step = 2;
    if (!pbRetainID) {
      if (!id.empty()) {
        SetItemID(item, "");
        id.clear();
      }
      if (ItemGeneral::IsAppointmentItem(poItem) &&
          !GetNamedProp(item, "kxOrgLogicalID", 0).ToString().empty())
        SetNamedProp(item, "kxOrgLogicalID", Variant(std::string()), 0);
    }
    step = 3;
    Log("clsFldMon.CreateItemNewMsg: New item msgs will be created for item " + SubjectOf(item));
    step = 4;
    // The writer saves the mark once every partner's message files are in
    // place or that partner was skipped: a mark saved before, which a crash
    // may keep without the files, would say the item went. The folder ID
    // goes first, so that an ID saved before such a crash belongs to an
    // item of this folder that was never sent, not to one copied here.
    if (IsFldReadOnly(poFld)) {
      SetToviLMTandFldID(item, GetFldID(poFld));
    } else if (!ItemGeneral::IsContactItem(poItem)) {
      // A mark the item brought along (a draft moved here) is of messages
      // it sent before: as a new item it has sent nothing yet.
      const std::string fld_id = GetFldID(poFld);
      const bool marked = !GetToviLMT(item).empty();
      if (marked) SetNamedPropUnsaved(item, "kxToviLMT", Variant(std::string()), 0);
      if (marked || GetNamedProp(item, "kxFldID", 0).ToString() != fld_id)
        SetNamedProp(item, "kxFldID", Variant(fld_id), 0);
    }
    step = 5;
    if (IsFldReadOnly(poFld)) {
      Log("clsFldMon.CreateItemNewMsg: New item is created/copied in the ReadOnly folder " +
          poFld.Name() + "; no datafiles are created");
      if (!id.empty()) item.Save();
      return;
    }
    step = 6;
    StampFields(item);
    struct Done {
      std::string& times;
      ~Done() { times.clear(); }
    } done{outgoing_times_};
    std::string kind;
    switch (poFld.DefaultItemType()) {
      case 0:
        if (g_.gbMonMail && ItemGeneral::IsMailOrPost(poItem)) {
          Need(g_.goMailProc).CreateMailDataFiles(poItem, poFld, pbCreateDuplicate, 0, pcolComps);
          kind = "mail";
        }
        break;
      case 1:
      case 3:
        if (ItemGeneral::IsTaskOrAppointment(poItem)) {
          Need(g_.goAppProc).CreateAppDataFiles(poItem, poFld, pbCreateDuplicate, 1, pcolComps);
          kind = ItemGeneral::IsTaskItem(poItem) ? "task" : "appointment";
        }
        break;
      case 2:
        if (ItemGeneral::IsContactItem(poItem)) {
          Need(g_.goCntProc).CreateCntDataFiles(poItem, pbCreateDuplicate, 1, poFld, pcolComps);
          kind = "contact";
        } else if (ItemGeneral::IsDistListItem(poItem)) {
          Need(g_.goDLProc).CreateDLDataFiles(poItem, pbCreateDuplicate, 1, poFld, pcolComps);
          kind = "distribution list";
        }
        break;
      case 4:
        if (ItemGeneral::IsJournalItem(poItem)) {
          Need(g_.goJournalProc).CreateJournalDataFiles(poItem, poFld, 0, pcolComps);
          kind = "journal";
        }
        break;
      case 5:
        if (ItemGeneral::IsNoteItem(poItem)) {
          Need(g_.goNoteProc).CreateNoteDataFiles(poItem, poFld, 0, pcolComps);
          kind = "note";
        }
        break;
      default:
        break;
    }
    if (!kind.empty()) {
      // Read again: the processor may have given the item its ID.
      Log("clsFldMon.CreateItemNewMsg: New " + kind + " message created for: " + GetItemID(item) +
          " " + SubjectOf(item) + " in FLD " + poFld.Name());
      return;
    }
    step = 7;
    // Not of this folder's kind: recorded, but kept out of syncing.
    SetIDsInNamedProps(item, "--", GetFldID(poFld));
  } catch (const Error& e) {
    if (IsItemGone(e.Number())) {
      Log("clsFldMon.CreateItemNewMsg: error# (ns) 266, item has been moved or deleted. Message "
          "is not created");
      return;
    }
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFldMon.CreateItemNewMsg", none, step);
  }
}

void clsFolderMonitor::CreateItemChangedMsg(const ol::mapi::Message& poItem,
                                            const ol::mapi::Folder& poFld) {
  CreateItemChangedMsg(static_cast<const ol::Object&>(poItem), poFld);
}

void clsFolderMonitor::CreateItemChangedMsg(const ol::Object& poItem,
                                            const ol::mapi::Folder& poFld) {
  try {
    const ol::mapi::Message item = ol::mapi::Message::From(poItem);
    if (!IsItemMonitored(item)) return;
    // An ID but never the mark of a message sent: a stop came between the
    // ID's save and the mark, or a partner was skipped. It goes as new, to
    // every partner; one that has it already takes it once.
    if (!ItemGeneral::IsContactItem(poItem) && !GetItemID(item).empty() &&
        GetToviLMT(item).empty() && IsSynced(poFld) && !IsFldReadOnly(poFld)) {
      Log("clsFldMon.CreateItemChangedMsg: " + GetItemID(item) +
          " was never marked as sent: NEW msgs");
      CreateItemNewMsg(poItem, poFld, false, nullptr, true);
      return;
    }
    StampFields(item);
    struct Done {
      std::string& times;
      ~Done() { times.clear(); }
    } done{outgoing_times_};
    if (ItemGeneral::IsContactItem(poItem)) {
      Need(g_.goCntProc).CreateCntDataFiles(poItem, false, 2, poFld, nullptr);
    } else if (ItemGeneral::IsDistListItem(poItem)) {
      Need(g_.goDLProc).CreateDLDataFiles(poItem, false, 2, poFld, nullptr);
    } else if (ItemGeneral::IsTaskOrAppointment(poItem)) {
      Need(g_.goAppProc).CreateAppDataFiles(poItem, poFld, false, 2, nullptr);
    } else if (ItemGeneral::IsNoteItem(poItem)) {
      Need(g_.goNoteProc).CreateNoteDataFiles(poItem, poFld, 1, nullptr);
    } else if (ItemGeneral::IsJournalItem(poItem)) {
      Need(g_.goJournalProc).CreateJournalDataFiles(poItem, poFld, 1, nullptr);
    } else if (ItemGeneral::IsMailOrPost(poItem)) {
      Need(g_.goMailProc).CreateMailDataFiles(poItem, poFld, false, 1, nullptr);
    }
    // A writer that skipped a partner keeps the item for the next
    // inspection, its mark as the partners last had it. After the writer's
    // own marks, once its messages are in place.
    const auto mark = [this, item](bool) {
      if (!GetNamedProp(item, "kxInspect", 2).ToBool()) SetToviLMT(item);
    };
    if (const std::shared_ptr<clsProtocolProc> prot = g_.goProtProc)
      prot->AfterFilesInPlace(prot->WaitedSoFar(), mark);
    else
      mark(true);
  } catch (const Error& e) {
    // The mark stays old, so the next inspection finds the item again.
    Log("clsFldMon.CreateItemChangedMsg: error# (NS) " + std::to_string(e.Number()) + " " +
        e.Description() + ". No message is created.");
  }
}

void clsFolderMonitor::ProcessRemMailReceived() {
  try {
    Log("clsFolMon.ProcessRemMailReceived: runs to see if mail bodies have been received");
    const ol::mapi::Folder inbox = g_.goInboxFld;
    if (inbox.IsNothing()) Raise(91, "clsFolderMonitor.ProcessRemMailReceived");
    for (const ol::mapi::Message& item : inbox.Items()) {
      if (!ItemGeneral::IsMailOrPost(item) || !GetItemID(item).empty()) continue;
      CreateItemNewMsg(item, inbox, false, nullptr, false);
    }
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler)
      g_.errHandler->HandleError("clsFolderMonitor.ProcessRemMailReceived", none, 0);
  }
}

void clsFolderMonitor::SetMsgFlagComplete(const std::string& psFldAndItem) {
  try {
    const auto parts = kxSplit(g_, psFldAndItem, "*");
    if (parts.size() < 2) Raise(err::kSubscript, "clsFolderMonitor.SetMsgFlagComplete");
    const ol::mapi::Folder folder = GetFldByID(parts[0]);
    if (folder.IsNothing()) return;
    bool dups = false;
    const ol::mapi::Message item = FindItemInFolder(parts[1], folder, dups);
    if (item.IsNothing()) return;
    item.Set("FlagStatus", int32_t{1});  // completed
    item.Save();
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.SetMsgFlagComplete", none, 0);
  }
}

}  // namespace tov
