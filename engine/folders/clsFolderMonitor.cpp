/*
 * Keeps one list of folder wrappers and answers questions about a folder from it: its path string,
 * its folder ID and the sync indicator in its name. Lookups go through GetFldWrapper, which also
 * prunes the list, while WrapFolder adds to its end. The list does not exist until the first
 * wrapper is made, so earlier lookups find nothing. New folder IDs are drawn from a stored counter
 * and then checked against the numbers the wrappers hold. Loops over the wrappers work on a copy,
 * because the list can change while they run.
 */
#include "engine/folders/clsFolderMonitor.h"

#include <algorithm>

#include "engine/computers/clsComputer.h"
#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/FolderText.h"
#include "engine/folders/clsFolder.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"

namespace tov {
namespace {

// The MAPI tag of the display name: property 0x3001 with type 001E, an 8-bit string.
constexpr uint32_t kPrDisplayName = 0x3001001E;

// The reference points into the object held by goredUtil, so it must not outlive that object. An
// empty goredUtil, or one of another type, raises kObjectMissing.
const ol::mapi::Utils& UtilsOf(SrvGlobals& g) {
  auto* u = dynamic_cast<MapiUtilsObject*>(g.goredUtil.get());
  if (!u) Raise(kObjectMissing, "clsFolderMonitor", StandardErrorText(kObjectMissing));
  return u->utils;
}

}  // namespace

clsFolderMonitor::clsFolderMonitor(SrvGlobals& g) : g_(g) {
  Log("clsFolderMonitor.Class_Initialize");
}

clsFolderMonitor::~clsFolderMonitor() {
  Log("clsFolderMonitor.Class_Terminate runs");
  // Wrappers are released here, while the other members still exist. One that somebody else also
  // holds lives on until that reference goes.
  mcolFldWrappers.reset();
  mcolStores.reset();
}

void clsFolderMonitor::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

// ---------------------------------------------------------------------------
// The wrapper registry

std::shared_ptr<clsFolder> clsFolderMonitor::GetFldWrapper(const ol::mapi::Folder& poFld,
                                                           bool pbCreate) {
  try {
    if (!mcolFldWrappers) return nullptr;
    if (poFld.FolderKind() == 2) {
      Log("clsFolderMonitor.GetFldWrapper: no fldwrapper for search fld " + poFld.Name());
      return nullptr;
    }
    const std::string entryID = poFld.EntryID();
    auto& wrappers = *mcolFldWrappers;
    // The index moves only past a wrapper that was read. With A, B, C and B unreadable, the erase
    // puts C at index 1, and the next turn looks at index 1 again. The search stops at the first
    // match, so unreadable wrappers behind it stay for a later call.
    for (size_t i = 0; i < wrappers.size();) {
      std::string id;
      try {
        id = wrappers[i]->Folder().EntryID();
      } catch (const Error&) {
        Log("clsFolderMonitor.GetFldWrapper: entryID invalid for folder " +
            NameOf(wrappers[i]->Folder()) + ". Fldwrapper is removed");
        wrappers.erase(wrappers.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      if (id == entryID) return wrappers[i];
      ++i;
    }
    if (!pbCreate) return nullptr;
    if (IsWrappable(poFld)) return CreateFldWrap(poFld, false, false);
    Log("clsFolderMonitor.GetFldWrapper: no fldwrapper is created: fld " + poFld.Name() +
        " is NOT WRAPPABLE!");
    return nullptr;
  } catch (const Error& e) {
    Log("clsFolderMonitor.GetFldWrapper: error# (NS) " + std::to_string(e.Number()) + " " +
        e.Description());
    // The number is passed on unchanged, because GetFldID tells kObjectMissing from other failures
    // by it.
    Raise(e.Number(), "clsFolderMonitor.GetFldWrapper", e.Description());
  }
}

// A pure query: it removes no wrapper and creates none. A failed read of an entry ID goes to the
// error handler and counts as false.
bool clsFolderMonitor::HasFldWrapper(const ol::mapi::Folder& poFld) {
  try {
    if (!mcolFldWrappers) return false;
    const std::string entryID = poFld.EntryID();
    for (const auto& w : *mcolFldWrappers)
      if (w->Folder().EntryID() == entryID) return true;
    return false;
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.HasFldWrapper", none, 0);
    return false;
  }
}

// Does not look for an existing wrapper of the folder, so the caller must have done that to avoid
// a second one. Callers must also expect null while the program terminates, and after a failure
// during clean-up.
std::shared_ptr<clsFolder> clsFolderMonitor::WrapFolder(const ol::mapi::Folder& poFld,
                                                        bool pbRefreshHidMsg) {
  if (g_.gbTerminating) return nullptr;
  try {
    auto wrapper = std::make_shared<clsFolder>(g_);
    wrapper->SetFolder(poFld, pbRefreshHidMsg);
    if (!mcolFldWrappers) mcolFldWrappers.emplace();
    mcolFldWrappers->push_back(wrapper);
    // The leading ";" gives each ID a separator on both sides: folders A1 and B2 make ";A1;B2;".
    // Top-level folders and those read-only on this computer are left out.
    if (msFldsToCheck.empty()) msFldsToCheck = ";";
    if (!wrapper->IsTopLevel() && !wrapper->IsReadOnlyOnThis())
      msFldsToCheck += poFld.EntryID() + ";";
    return wrapper;
  } catch (const Error& e) {
    if (g_.gbCleaningUp) return nullptr;
    Log("clsFldMon.WrapFolder: error# (NS) " + std::to_string(e.Number()) + " " + e.Description());
    Raise(e.Number(), "", e.Description());
  }
}

// Returns a copy whose shared pointers keep the wrappers alive, so a caller can loop over it while
// GetFldWrapper erases from the registry or WrapFolder adds to it.
std::vector<std::shared_ptr<clsFolder>> clsFolderMonitor::Wrappers() const {
  return mcolFldWrappers ? *mcolFldWrappers : std::vector<std::shared_ptr<clsFolder>>{};
}

// ---------------------------------------------------------------------------
// Folder path-and-type strings

std::string clsFolderMonitor::CreateFolderPathAndType(const ol::mapi::Folder& poFld,
                                                      bool pbDoNotAppendFldID) {
  // Climbs to the store root by recursion and adds one level on each return. Ancestors are called
  // with true, so only the folder asked for gets an ID part: a mail folder Work below Inbox
  // without an ID ends in "#$Inbox0#$Work0#*--".
  try {
    const ol::mapi::Store store = poFld.Store();
    // The root by its identity: a sub-folder named like it has a path of
    // its own.
    if (IsStoreRootFld(poFld, store)) return store.Name() + "0";
    std::string parent = CreateFolderPathAndType(poFld.Parent(), true);
    // Even a root yields at least "0", so an empty parent means that the level above failed and
    // has reported it. The path then starts at this level.
    if (!parent.empty()) parent += "#$";
    std::string name;
    // A lookup without creation, so building a path makes no wrapper. An alternative name kept in
    // the wrapper wins over the folder's own.
    if (const auto wrapper = GetFldWrapper(poFld, false);
        wrapper && !wrapper->AltFldNameOnOther().empty())
      name = wrapper->AltFldNameOnOther();
    else
      name = RemoveSyncSuffix(poFld.Name());
    // The name stands inside message fields: its separators are escaped as
    // every other value of a message is.
    std::string result = parent + ItemGeneral::MakeSafe(name, ItemGeneral::SafeFor::kHeaderField) +
                         std::to_string(poFld.DefaultItemType());
    if (!pbDoNotAppendFldID) {
      const std::string id = GetFldID(poFld);
      result += "#*" + (id.empty() ? std::string("--") : id);
    }
    return result;
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler)
      g_.errHandler->HandleError("clsFolderMonitor.CreateFolderPathAndType", none, 0);
    return {};
  }
}

std::string clsFolderMonitor::GetFldDisplayPath(const ol::mapi::Folder& poFld) {
  // Drops the two leading backslashes and the indicators of every level, since parent folders can
  // carry them too. A path of two characters or fewer gives "".
  if (g_.outlookYear != 2000) {
    const std::string path = poFld.FolderPath();
    return Replace(Replace(path.size() > 2 ? path.substr(2) : std::string(), " (SY)", ""),
                   " (SY-RO)", "");
  }
  // For 2000 the path is put together level by level. Errors reach the caller on both ways, as
  // nothing is caught here.
  const ol::mapi::Store store = poFld.Store();
  if (IsStoreRootFld(poFld, store)) return store.Name();
  const std::string parent = GetFldDisplayPath(poFld.Parent());
  if (parent.empty()) return {};
  return parent + "\\" + RemoveSyncSuffix(poFld.Name());
}

// ---------------------------------------------------------------------------
// Folder IDs

std::vector<int32_t> clsFolderMonitor::OwnFolderNumbers() const {
  const std::string& idName = g_.computerName;
  // Own: the ID name, then at most four digits.
  std::vector<int32_t> own;
  for (const auto& w : Wrappers()) {
    const std::string& id = w->folderID();
    if (id.size() <= idName.size() || id.compare(0, idName.size(), idName) != 0) continue;
    const std::string rest = Trim(std::string_view(id).substr(idName.size()));
    // With the name PC1, "PC10007" leaves "0007" and counts as 7. Computer PC10's "PC100007" also
    // starts with PC1, but leaves five characters and is skipped.
    if (rest.size() >= 5) continue;
    if (const auto n = ParseWholeNumber(rest)) own.push_back(*n);
  }
  return own;
}

std::string clsFolderMonitor::CreateNewFldID() {
  // Tells the error handler how far the method had come.
  int16_t step = 0;
  try {
    const std::string value = GetNextID("LastFolderID");
    step = 1;
    Log("clsFolderMonitor.CreateNewFldID: new ID created = " + value);
    // The counter gives six digits and the ID holds four, so the first two are cut: "000123"
    // becomes 123.
    const auto candidate = ParseWholeNumber(value.size() > 2 ? value.substr(2) : std::string());
    if (!candidate) Raise(err::kTypeMismatch, "clsFolderMonitor.CreateNewFldID");

    step = 2;
    const std::string& idName = g_.computerName;
    const std::vector<int32_t> own = OwnFolderNumbers();
    int32_t highest = 0;
    for (const int32_t n : own) highest = std::max(highest, n);
    if (highest > 0) step = 3;

    step = 4;
    int32_t number = *candidate;
    // A counter that has fallen behind is lifted above the highest number in use: candidate 12
    // with highest 20 gives 21. If the highest is 9999, the lowest gap is taken, so 1, 2, 4 and
    // 9999 give 3. With no gap left the overflow error is raised, and the caller receives "".
    if (number <= highest) {
      number = highest + 1;
      if (number > 9999) {
        // Four digits spent: the lowest number no wrapped folder holds.
        number = 1;
        while (std::find(own.begin(), own.end(), number) != own.end()) ++number;
        if (number > 9999) Raise(err::kOverflow, "clsFolderMonitor.CreateNewFldID");
      }
      // Written back so that the counter goes on from the number actually given out.
      SetNextID("LastFolderID", std::to_string(number));
      const std::string line =
          "clsFolderMonitor.CreateNewFldID: the NEW folderID " + std::to_string(*candidate) +
          " IS NOT HIGHER then the highest existing folderID: " + std::to_string(highest) +
          "!. FolderID will be set to " + std::to_string(number);
      Log(line);
      if (g_.syncLog) g_.syncLog->WriteToLogSpaced(line);
    }
    std::string digits = std::to_string(number);
    // Pads to four digits, 21 to "0021", the width OwnFolderNumbers expects. The min keeps the
    // unsigned subtraction from wrapping.
    return idName + std::string(4 - std::min<size_t>(4, digits.size()), '0') + digits;
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.CreateNewFldID", none, step);
    return {};
  }
}

std::string clsFolderMonitor::GetFldID(const ol::mapi::Folder& poFld) {
  try {
    // A wrapper's answer is final, even when it is "". Only a folder without one has its hidden
    // item read.
    if (const auto wrapper = GetFldWrapper(poFld, false)) return wrapper->folderID();
    if (poFld.FolderKind() == 2) return {};
    const ol::mapi::Message item = poFld.HiddenItems().Item("TovimerFolderID");
    if (item.IsNothing()) return {};
    std::string id = StripLineBreaks(item.Body());
    // The trailing "#" is the read-only mark: "PC10007#" gives "PC10007".
    if (!id.empty() && id.back() == '#') id.pop_back();
    return id;
  } catch (const Error& e) {
    if (e.Number() == kObjectMissing) {
      Log("clsFolderMonitor.GetFldID: error 91: probably virtual folder");
    } else {
      std::string none;
      if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.GetFldID", none, 0);
    }
    return {};
  }
}

// Creates the wrapper if need be. A folder that can have none, such as a search folder, is
// reported as an error and gives "".
std::string clsFolderMonitor::SetNewFolderID(const ol::mapi::Folder& poFld) {
  try {
    const auto wrapper = GetFldWrapper(poFld, true);
    if (!wrapper) Raise(kObjectMissing, "clsFolderMonitor.SetNewFolderID");
    wrapper->CreateFolderID();
    return wrapper->folderID();
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.SetNewFolderID", none, 0);
    return {};
  }
}

// A failure is reported but not returned, so a caller that must be sure has to read the ID back.
void clsFolderMonitor::SetFolderID(const ol::mapi::Folder& poFld, const std::string& psFldID) {
  try {
    const auto wrapper = GetFldWrapper(poFld, true);
    if (!wrapper) Raise(kObjectMissing, "clsFolderMonitor.SetFolderID");
    wrapper->folderID(psFldID);
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.SetFolderID", none, 0);
  }
}

// ---------------------------------------------------------------------------
// The sync indicator

std::string clsFolderMonitor::AddFldSyncIndicator(const ol::mapi::Folder& poFld, bool& pbIsRO) {
  if (!g_.settings.UseSyncFldSuffix) return {};
  std::string name;
  auto logFailure = [&](const Error& e) {
    Log("clsFolderMonitor.AddFldSyncIndicator: error# (NS) " + std::to_string(e.Number()) +
        " for fld " + name + " " + e.Description());
  };
  std::string written;
  try {
    // True is taken as given; only false is checked against the wrapper, and the result goes back
    // through the reference.
    if (!pbIsRO) {
      if (const auto wrapper = GetFldWrapper(poFld, false)) pbIsRO = wrapper->IsReadOnlyOnThis();
    }
    name = poFld.Fields(kPrDisplayName).ToString();
    if (pbIsRO) {
      if (EndsWith(name, "(SY-RO)")) return {};
      // Swaps an indicator of the other kind instead of adding a second: "Inbox (SY)" becomes
      // "Inbox (SY-RO)". A name that already ends correctly has returned before this, without a
      // save.
      written = EndsWith(name, "(SY)") ? Replace(name, "(SY)", "(SY-RO)") : name + " (SY-RO)";
    } else {
      if (EndsWith(name, "(SY)")) return {};
      written = EndsWith(name, "(SY-RO)") ? Replace(name, "(SY-RO)", "(SY)") : name + " (SY)";
    }
  } catch (const Error& e) {
    if (!g_.gbCleaningUp) logFailure(e);
    return {};
  }
  try {
    poFld.Fields(kPrDisplayName, written);
    poFld.Save();
  } catch (const Error& e) {
    logFailure(e);
  }
  g_.machine().loop().DoEvents();  // so the host shows the new name
  return written;
}

void clsFolderMonitor::RemoveFldSyncIndicator(const ol::mapi::Folder& poFld) {
  std::string name;
  try {
    const ol::mapi::Utils& utils = UtilsOf(g_);
    name = utils.GetOneProp(poFld, kPrDisplayName).ToString();
    size_t cut = 0;
    if (EndsWith(name, "(SY)")) {
      // Counts the indicator without the space before it, which Trim removes: "Inbox (SY-RO)" less
      // 7 characters is "Inbox " and then "Inbox".
      cut = 4;
    } else if (EndsWith(name, "(SY-RO)")) {
      cut = 7;
    }
    if (cut > 0) {
      try {
        utils.HrSetOneProp(poFld, kPrDisplayName,
                           Trim(std::string_view(name).substr(0, name.size() - cut)), true);
      } catch (const Error&) {
      }
    }
  } catch (const Error& e) {
    if (!g_.gbCleaningUp)
      Log("clsFolderMonitor.RemoveFldSyncIndicator: error# (NS) " + std::to_string(e.Number()) +
          " for fld " + (name.empty() ? NameOf(poFld) : name) + " " + e.Description());
    return;
  }
  g_.machine().loop().DoEvents();
}

void clsFolderMonitor::AddFldSyncIndToAllFlds() {
  int16_t& cursor = g_.machine().Service<forms::Ui>().screen().MousePointer;
  cursor = forms::vbHourglass;
  // Events are let through for each renamed folder, and their handlers may change the registry,
  // hence the copy.
  for (const auto& w : Wrappers()) {
    try {
      if (!w->IsSynced()) continue;
      // Fresh for each folder, because AddFldSyncIndicator may set it to true, and a kept value
      // would mark the next folder read-only as well.
      bool readOnly = false;
      AddFldSyncIndicator(w->Folder(), readOnly);
    } catch (const Error&) {
    }
  }
  // Failures are swallowed here and in the loop so that the pointer is always set back.
  try {
    UtilsOf(g_).Cleanup();
  } catch (const Error&) {
  }
  cursor = forms::vbDefault;
}

void clsFolderMonitor::RemoveFldSyncIndToAllFlds() {
  int16_t& cursor = g_.machine().Service<forms::Ui>().screen().MousePointer;
  cursor = forms::vbHourglass;
  // Unsynced folders are included, so an indicator left on one of them goes too.
  for (const auto& w : Wrappers()) {
    try {
      RemoveFldSyncIndicator(w->Folder());
    } catch (const Error&) {
    }
  }
  try {
    UtilsOf(g_).Cleanup();
  } catch (const Error&) {
  }
  cursor = forms::vbDefault;
}

}  // namespace tov
