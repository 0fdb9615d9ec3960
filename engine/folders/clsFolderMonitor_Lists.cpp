// Which item types are monitored, where an item belongs, switching a type
// on, and the monitored folders handed out as lists and list-box rows.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"
#include "platform/forms/Ui.h"

namespace tov {
namespace {


// The heading text of each item type, 0 to 5.
constexpr std::array<int16_t, 6> kHeadingTexts = {458, 598, 133, 599, 1134, 600};

}  // namespace

bool clsFolderMonitor::IsFldItemTypeMonitored(const ol::mapi::Folder& poFld) {
  return IsFldItemTypeMon2(poFld.DefaultItemType());
}

// The flags are read afresh on each call, so the answer can change while the engine runs. Numbers
// outside 0 to 5 give false, including 6, which EnableItemtypeMonitoring treats as mail.
bool clsFolderMonitor::IsFldItemTypeMon2(int32_t peItemType) {
  switch (peItemType) {
    case 0:
      return g_.gbMonMail;
    case 1:
      return g_.gbMonCal;
    case 2:
      return g_.gbMonCnts;
    case 3:
      return g_.gbMonTasks;
    case 4:
      return g_.gbMonJournal;
    case 5:
      return g_.gbMonNotes;
    default:
      return false;
  }
}

// A missing session and a failed lookup both leave the folder empty, so either one ends in the log
// line and false instead of an error.
bool clsFolderMonitor::IsFldItemTypeMonByEntryId(const std::string& psEntryID,
                                                 const std::string& psStoreID) {
  ol::mapi::Folder folder;
  try {
    folder = Session().GetFolderFromID(psEntryID, psStoreID);
  } catch (const Error&) {
  }
  if (folder.IsNothing()) {
    Log("clsFldMon.IsFldItemTypeMonByEntryId: folder not found!");
    return false;
  }
  return IsFldItemTypeMonitored(folder);
}

// Contacts and distribution lists share one flag. An item that passes none of the tests is not
// monitored, whereas GetFldDefaultItemType counts it as mail.
bool clsFolderMonitor::IsItemMonitored(const ol::mapi::Message& poItem) {
  if (ItemGeneral::IsContactItem(poItem)) return g_.gbMonCnts;
  if (ItemGeneral::IsDistListItem(poItem)) return g_.gbMonCnts;
  if (ItemGeneral::IsAppointmentItem(poItem)) return g_.gbMonCal;
  if (ItemGeneral::IsTaskItem(poItem)) return g_.gbMonTasks;
  if (ItemGeneral::IsNoteItem(poItem)) return g_.gbMonNotes;
  if (ItemGeneral::IsJournalItem(poItem)) return g_.gbMonJournal;
  if (ItemGeneral::IsMailOrPost(poItem)) return g_.gbMonMail;
  return false;
}

// Uses the same numbers as a folder's DefaultItemType, so the two can be compared. 0 is the answer
// for mail and also the fallback for an item no test recognises.
int32_t clsFolderMonitor::GetFldDefaultItemType(const ol::mapi::Message& poItem) {
  if (ItemGeneral::IsDistListItem(poItem) || ItemGeneral::IsContactItem(poItem)) return 2;
  if (ItemGeneral::IsAppointmentItem(poItem)) return 1;
  if (ItemGeneral::IsTaskItem(poItem)) return 3;
  if (ItemGeneral::IsNoteItem(poItem)) return 5;
  if (ItemGeneral::IsJournalItem(poItem)) return 4;
  return 0;
}

bool clsFolderMonitor::IsItemSupportedInFld(const ol::mapi::Message& poItem,
                                            const ol::mapi::Folder& poFld) {
  // Stays -1 if reading the folder's type fails, which lets the handler below tell that case from
  // a failed test of the item.
  int32_t type = -1;
  try {
    type = poFld.DefaultItemType();
    switch (type) {
      case 0:
        return ItemGeneral::IsMailOrPost(poItem) || ItemGeneral::IsReportItem(poItem);
      case 1:
        return ItemGeneral::IsAppointmentItem(poItem);
      case 2:
        return ItemGeneral::IsContactItem(poItem) || ItemGeneral::IsDistListItem(poItem);
      case 3:
        return ItemGeneral::IsTaskItem(poItem);
      case 4:
        return ItemGeneral::IsJournalItem(poItem);
      case 5:
        return ItemGeneral::IsNoteItem(poItem);
      default:
        return false;
    }
  } catch (const Error& e) {
    // An item that cannot be told apart stays where it is.
    if (type == 0 && g_.gbMonMail) return true;
    Log("clsFolderMonitor.IsItemSupportedInFld: error# (NS) " + Num(e.Number()) + " " +
        e.Description());
    return true;
  }
}

// A failure gives nullopt, while an empty list means that no wrapped folder passed the filters.
// The type's monitoring flag is not looked at here, unlike in GetAllMonFldsOrdered.
std::optional<FolderList> clsFolderMonitor::GetAllMonFolders(bool pbIncludeTopLvFlds,
                                                             int32_t peFldType,
                                                             bool pbOnlyFldsSynced) {
  try {
    FolderList result;
    for (const auto& w : Wrappers()) {
      // A negative number lifts the type filter. 0 does not: it selects mail folders.
      if (peFldType >= 0 && w->Folder().DefaultItemType() != peFldType) continue;
      if (w->IsTopLevel() && !pbIncludeTopLvFlds) continue;
      if (pbOnlyFldsSynced && !w->IsSynced()) continue;
      result.push_back(w->Folder());
    }
    return result;
  } catch (const Error&) {
    Report("clsFolderMonitor.GetAllMonFolders");
    return std::nullopt;
  }
}

std::optional<FolderList> clsFolderMonitor::GetAllMonFldsOrdered(bool pbInclTopLvFlds,
                                                                 bool pbOnlyFldsSynced) {
  try {
    std::array<FolderList, 6> byType;
    for (const auto& w : Wrappers()) {
      if (pbOnlyFldsSynced && !w->IsSynced()) continue;
      if (!pbInclTopLvFlds && w->IsTopLevel()) continue;
      const int32_t type = w->Folder().DefaultItemType();
      // The type becomes an index into byType, so anything outside 0 to 5 has to be dropped first.
      // Wrapped folders whose type is switched off are left out as well.
      if (type < 0 || type > 5 || !IsFldItemTypeMon2(type)) continue;
      byType[static_cast<size_t>(type)].push_back(w->Folder());
    }
    FolderList result;
    // Contacts, calendar, tasks, notes, journal, mail, with the wrapper order kept inside each
    // type. FillListboxWithAllFolders starts a heading at each change of type, so this grouping
    // gives one heading per type.
    for (const size_t type : {2u, 1u, 3u, 5u, 4u, 0u})
      result.insert(result.end(), byType[type].begin(), byType[type].end());
    return result;
  } catch (const Error&) {
    Report("clsFolderMonitor.GetAllMonFldsOrdered");
    return std::nullopt;
  }
}

// Adds to the caller's list without clearing it, children before their parent, and tests the
// starting folder too. Subfolders are walked whatever the type above them, so a mail folder below
// a calendar is still found.
void clsFolderMonitor::GetAllEmailSubFlds(const ol::mapi::Folder& poFld, FolderList& pcolFolders) {
  const ol::mapi::Folders subs = poFld.Folders();
  if (subs.Count() > 0)
    for (const ol::mapi::Folder& sub : subs) GetAllEmailSubFlds(sub, pcolFolders);
  if (poFld.DefaultItemType() == 0 && g_.IsSupportedFld(poFld)) pcolFolders.push_back(poFld);
  g_.machine().loop().DoEvents();  // a long walk keeps the dialogs answering
}

// An unsupported folder is left out, but its subfolders are still visited, whereas GetMoreFolders
// drops the whole branch.
void clsFolderMonitor::GetAllSubFlds(const ol::mapi::Folder& poFld, FolderList& pcolFolders) {
  const ol::mapi::Folders subs = poFld.Folders();
  if (subs.Count() > 0)
    for (const ol::mapi::Folder& sub : subs) GetAllSubFlds(sub, pcolFolders);
  if (g_.IsSupportedFld(poFld)) pcolFolders.push_back(poFld);
  g_.machine().loop().DoEvents();
}

// The flag must go on before the folders are collected, because GetMoreFolders asks
// IsFldItemTypeMon2 whether a folder's type is monitored.
void clsFolderMonitor::EnableItemtypeMonitoring(int32_t peItemType) {
  int16_t& cursor = g_.machine().Service<forms::Ui>().screen().MousePointer;
  cursor = forms::vbHourglass;

  // The rows of kKinds are indexed by item type, so their order must stay mail, calendar,
  // contacts, tasks, journal, notes.
  struct Kind {
    const char* flag;
    const char* value;
    const char* line;
  };
  static constexpr Kind kKinds[] = {
      {"gbMonMail", "MonitorEmail", "MonitorEmail has been enabled"},
      {"gbMonCal", "MonitorCalendar", "MonitorAppoitments has been enabled"},
      {"gbMonCnts", "MonitorContacts", "MonitorContacts has been enabled"},
      {"gbMonTasks", "MonitorTasks", "MonitorTasks has been enabled"},
      {"gbMonJournal", "MonitorJournal", "MonitorJournal has been enabled"},
      {"gbMonNotes", "MonitorNotes", "MonitorNotes has been enabled"},
  };
  // A number outside 0 to 6 changes no flag and creates no processor, but the folder walk below
  // still runs; -1 then takes in folders of whichever types are already on.
  if (peItemType >= 0 && peItemType <= 6) {
    const int32_t type = peItemType == 6 ? 0 : peItemType;  // post items are mail
    const Kind& kind = kKinds[static_cast<size_t>(type)];
    g_.SetGlobal(kind.flag, Variant(true));
    if (!g_.registry) Raise(91, "clsFldMon.EnableItemtypeMonitoring", "the registry is not there");
    g_.registry->SetLongValue(os::HKEY_CURRENT_USER, g_.settingsKey, kind.value, 1);
    Log(std::string("clsFldMon.EnableItemtypeMonitoring: ") + kind.line);
    EngineServices& services = g_.services();
    // A processor is created only where none exists, so enabling a type twice keeps the first one.
    // Calendar and tasks share a processor; contacts use two.
    switch (type) {
      case 0:
        if (!g_.goMailProc) g_.goMailProc = services.NewMailProcessor(g_);
        break;
      case 1:
      case 3:
        if (!g_.goAppProc) g_.goAppProc = services.NewAppProcessor(g_);
        break;
      case 2:
        if (!g_.goCntProc) g_.goCntProc = services.NewContactProcessor(g_);
        if (!g_.goDLProc) g_.goDLProc = services.NewDLprocessor(g_);
        break;
      case 4:
        if (!g_.goJournalProc) g_.goJournalProc = services.NewJournalProcessor(g_);
        break;
      case 5:
        if (!g_.goNoteProc) g_.goNoteProc = services.NewNoteProcessor(g_);
        break;
      default:
        break;
    }
  }

  if (mcolStores) {
    // The loop runs over a copy, so a change to mcolStores during the walk cannot upset the
    // iteration.
    const std::vector<ol::mapi::Store> stores = *mcolStores;
    for (const ol::mapi::Store& store : stores) {
      FolderList folders;
      GetMoreFolders(store.IPMRootFolder().Folders(), folders, false, peItemType, false);
      // A folder wrapped before keeps its one wrapper.
      for (const ol::mapi::Folder& f : folders) CreateFldWrap(f, false, true);
    }
  }
  cursor = forms::vbDefault;
}

// Adds to the rows the box already holds. A heading carries item data 0 and a folder its place in
// pcolFolders, counted from 1: two contact folders and one mail folder give 0, 1, 2, 0, 3.
void clsFolderMonitor::FillListboxWithAllFolders(forms::ListBox& plstList,
                                                 const FolderList& pcolFolders) {
  int32_t previousType = -1;
  int32_t row = 0;
  for (const ol::mapi::Folder& f : pcolFolders) {
    const int32_t type = f.DefaultItemType();
    if (type != previousType) {
      const std::string heading =
          type >= 0 && type <= 5 ? Text(kHeadingTexts[static_cast<size_t>(type)]) : std::string();
      plstList.AddItem("-- " + os::text::Upper(heading) + " " + os::text::Upper(Text(488)) + " " +
                       std::string(56, '-'));
      // Relies on AddItem putting the new row last; in a box that sorts its rows the number would
      // land on the wrong one.
      plstList.ItemData(plstList.ListCount() - 1, 0);
      previousType = type;
    }
    std::string name = (IsSynced(f) ? "SY " : "   ") + RemoveSyncSuffix(f.Name());
    // The three-character prefix counts towards the length. A text of 30 is cut to 21 plus two
    // dots, then padded from 23 to 25; one of 24 stays whole and gets one space. The path thus
    // starts in the same column on each row.
    if (os::text::Len16(name) > 24) name = os::text::Left16(name, 21) + "..";
    name += std::string(static_cast<size_t>(std::max(0, 25 - os::text::Len16(name))), ' ');
    plstList.AddItem(name + GetFldDisplayPath(f));
    ++row;
    plstList.ItemData(plstList.ListCount() - 1, row);
  }
}

}  // namespace tov
