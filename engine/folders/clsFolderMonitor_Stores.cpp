// The stores the monitor works in: the included and excluded store lists,
// the default exclusions, the store collection and its wrappers, and the
// reaction to stores opened, closed, included or excluded while the host
// runs.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/clsFolderMonitor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {


// The non-empty entries of a ";"-separated list.
std::vector<std::string> Entries(const std::string& list) {
  std::vector<std::string> out;
  size_t from = 0;
  // The <= lets from stand just past a closing ";", where substr still gives an empty text.
  // ";A;B;" is cut into "", "A", "B" and "", and only A and B are kept.
  while (from <= list.size()) {
    const size_t at = list.find(';', from);
    const std::string entry =
        list.substr(from, at == std::string::npos ? std::string::npos : at - from);
    if (!entry.empty()) out.push_back(entry);
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return out;
}

// Plain substring search. To match a whole entry the caller has to include the ";" on both sides.
bool StoresContains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// Loads both store lists into the globals, turning an older list of names into store IDs on the
// way. Each step catches its own error, so trouble with one list does not keep the other from
// being loaded.
void clsFolderMonitor::ConvertStoreStrings() {
  struct Conversion {
    const char* older;
    const char* current;
    std::string* list;
  };
  const Conversion conversions[] = {
      {"IncTopLevelFlds", "IncludedStores", &g_.gsIncludedStores},
      {"ExcTopLevelFlds", "ExcludedStores", &g_.gsExcludedStores},
  };
  auto logFailure = [this](const Error& e) {
    Log("clsFoldermonitor.ConvertStoreStrings: error# (NS) " + Num(e.Number()) + " " +
        e.Description());
  };
  for (const Conversion& c : conversions) {
    std::string names;
    try {
      names = RegString(c.older, true);
    } catch (const Error& e) {
      logFailure(e);
    }
    // The shortest list with an entry is ";x;", three characters. Anything shorter has nothing to
    // convert, and the current list is read as it is.
    if (names.size() < 3) {
      // If this read fails, the list keeps the value it had before.
      try {
        *c.list = RegString(c.current, true);
      } catch (const Error& e) {
        logFailure(e);
      }
      continue;
    }
    // The older lists named the stores; the session tells their IDs.
    *c.list = ";";
    // Each name found among the open stores adds "ID;" to the leading ";", letter case aside. A
    // name whose store is not open now adds nothing.
    for (const std::string& name : Entries(names)) {
      try {
        const ol::mapi::Stores stores = Session().Stores();
        for (int32_t i = 1; i <= stores.Count(); ++i) {
          const ol::mapi::Store store = stores.Item(i);
          if (os::text::Upper(store.Name()) == os::text::Upper(name)) {
            *c.list += store.StoreID() + ";";
            break;
          }
        }
      } catch (const Error& e) {
        logFailure(e);
      }
    }
    try {
      RegWrite(c.current, *c.list);
    } catch (const Error& e) {
      logFailure(e);
    }
    // The older value goes after the new one has been written. Once it is gone, later runs take
    // the short way above and just load the list.
    try {
      if (g_.registry)
        g_.registry->DeleteValueNameDataPair(os::HKEY_CURRENT_USER, g_.settingsKey, c.older);
    } catch (const Error& e) {
      logFailure(e);
    }
  }
}

// Reloads the lists and rebuilds the store collection and the names list from the stores open now.
// Callers get a copy, while mcolStores remains the monitor's own.
std::vector<ol::mapi::Store> clsFolderMonitor::GetIncludedStores() {
  bool countLogged = false;
  try {
    // Has to come before the loop, because AddStoreToCollection decides by the lists loaded here.
    ConvertStoreStrings();
    SetDefaultFlds();
    const ol::mapi::Stores stores = Session().Stores();
    // Counts every open store, excluded ones too, since CheckTFLchanges compares it with the
    // session's full count.
    g_.giSessionStoreCount = static_cast<int16_t>(stores.Count());
    // AddStoreToCollection appends to this text, so names from the previous pass must go first.
    g_.gsIncludedTLFnames.clear();
    Log(g_.settings.IncludeTopLevelFlds
            ? "clsFolderMonitor.GetIncludedStores: stores are explicitly included"
            : "clsFolderMonitor.GetIncludedStores: getting not-excluded stores");
    mcolStores.emplace();
    for (int32_t i = 1; i <= stores.Count(); ++i) AddStoreToCollection(stores.Item(i));
    const size_t count = mcolStores->size();
    Log("clsFolderMonitor.GetIncludedStores: " + std::to_string(count) + " stores are included");
    countLogged = true;
    // Copied before the message box below, so a change to mcolStores while the box is open does
    // not alter the result.
    const std::vector<ol::mapi::Store> result = *mcolStores;
    if (count == 0) {
      Log("clsFolderMonitor.GetAllPstFolders: NO TOP LEVEL FOLDERS ARE INCLUDED!");
      g_.ShowMsgBox(Text(1063));
      g_.SetGlobal("gbNoTLFldsIncluded", Variant(true));
    }
    return result;
  } catch (const Error&) {
    Report("clsFolderMonitor.GetIncludedStores");
    // If the failure came after counting, the collected stores are still good and are returned; an
    // earlier one gives an empty list.
    return countLogged && mcolStores ? *mcolStores : std::vector<ol::mapi::Store>{};
  }
}

// Applies the default exclusions, tests whether the store is included, tries to open it, and only
// then adds it and notes its name. False means that it was not added.
bool clsFolderMonitor::AddStoreToCollection(const ol::mapi::Store& poStore) {
  std::string publicFolders, topLevelFlds;
  try {
    // Upper-cased because it is compared with upperName below.
    publicFolders = os::text::Upper(Text(938));
    // Read with the long buffer: the list only grows.
    topLevelFlds = RegString("TopLevelFlds", true);
  } catch (const Error&) {
    Report("clsFolderMonitor.AddStoreToCollection");
    return false;
  }

  std::string name, id;
  try {
    name = poStore.Name();
    id = poStore.StoreID();
  } catch (const Error& e) {
    Log("clsFolderMonitor.AddStoreToCollection: store could not be read: error# (NS) " +
        Num(e.Number()) + " " + e.Description());
    return false;
  }
  const std::string upperName = os::text::Upper(name);

  // From here on a failing step is passed over and a failing test counts
  // as met.
  auto test = [](auto&& body) {
    try {
      return static_cast<bool>(body());
    } catch (const Error&) {
      return true;
    }
  };
  auto step = [](auto&& body) {
    try {
      body();
    } catch (const Error&) {
    }
  };

  // The default exclusions belong to the mode that takes every store not excluded. In the other
  // mode only the list of included stores counts.
  if (!g_.settings.IncludeTopLevelFlds) {
    const bool listed = StoresContains(g_.gsExcludedStores, id);
    // A StoreKind that cannot be read counts as met, so such a store is put on the excluded list.
    if (!listed && test([&] { return poStore.StoreKind() == 5 || upperName == publicFolders; }))
      step([&] { AppendExcludedStore(id, true); });
    // In the last test the store's name is looked for in the fixed text, so a store called "AOL"
    // matches. The list is searched afresh, as the step above may just have added this ID.
    if (test([&] {
          return poStore.StoreKind() == 6 || StoresContains(upperName, "HOTMAIL") ||
                 StoresContains("WinFax Fax Logs Hotmail MSN Business Contact Manager AOL", name);
        }) &&
        !StoresContains(g_.gsExcludedStores, id))
      step([&] { AppendExcludedStore(id, true); });
  }

  // A test that fails with an error counts as included, so such a store goes on to the attempt to
  // open it.
  if (!test([&] { return IsStoreIncluded(poStore); })) {
    Log("clsFolderMonitor.AddStoreToCollection: store " + name + " EXCLUDED; not added." +
        " ID: " + id);
    return false;
  }

  // The folder itself is not used: a store can be listed and still refuse to open, and this call
  // shows it.
  try {
    poStore.IPMRootFolder();
  } catch (const Error& e) {
    std::string permission;
    // Only the first 37 characters are compared, upper-cased on both sides. If the text cannot be
    // read, permission stays empty and the error is logged in full instead.
    step([&] { permission = os::text::Left16(os::text::Upper(Text(443)), 37); });
    if (!permission.empty() && os::text::Left16(os::text::Upper(e.Description()), 37) == permission)
      Log("clsFolderMonitor.AddStoreToCollection: error# (NS) " + Num(e.Number()) +
          " not sufficient permission");
    else
      Log("clsFolderMonitor.AddStoreToCollection: error# (NS) " + Num(e.Number()) + " " +
          e.Description());
    Log("clsFolderMonitor.AddStoreToCollection: folder " + name +
        " cannot be opened so it will be temporary EXCLUDED");
    // For this pass only: the next pass reloads the list and tries again.
    AppendExcludedStore(id, false);
    return false;
  }
  // Allows a call before GetIncludedStores has made the collection.
  if (!mcolStores) mcolStores.emplace();
  mcolStores->push_back(poStore);
  Log("clsFolderMonitor.AddStoreToCollection: store: " + name + " ID: " + id);

  // This registry list holds upper-cased names, as in ";PERSONAL FOLDERS;ARCHIVE;", and a name
  // already there is not written again. A failed write does not undo the adding of the store.
  if (!StoresContains(topLevelFlds, upperName + ";")) {
    step([&] {
      RegWrite("TopLevelFlds", (topLevelFlds.empty() ? ";" : topLevelFlds) + upperName + ";");
    });
  }
  // The leading ";" lets ProcessTLFchanges search for ";name;" and find the first entry too. Here
  // the names keep their letter case.
  if (g_.gsIncludedTLFnames.empty()) g_.gsIncludedTLFnames = ";";
  g_.gsIncludedTLFnames += name + ";";

  // From here on there is only logging; the store is already added, so a failure still ends in
  // true.
  try {
    const std::string head = "clsFolderMonitor.AddStoreToCollection: ";
    switch (poStore.StoreKind()) {
      case 1:
        Log(head + "store:   path to PST file (ansi): " + poStore.PstPath());
        break;
      case 2:
        Log(head + "store:   path to PST file (unicode): " + poStore.PstPath());
        break;
      case 3:
      case 4:
        Log(head + "store:   path to OST file: " + poStore.OstPath());
        // Cached mode came with Outlook 2003, so older hosts are not asked about it.
        if (g_.outlookYear > 2002)
          Log(head + "OST store in Cached mode?: " + (poStore.IsCached() ? "True" : "False"));
        break;
      case 0:
        Log(head + "storekind is unknown");
        break;
      default:
        break;
    }
  } catch (const Error& e) {
    Log("clsFolderMonitor.AddStoreToCollection: StoreKind could not be read: error# (NS) " +
        Num(e.Number()) + " " + e.Description());
  }
  return true;
}

// Decides by store ID, which unlike the name survives a renaming. It reads the lists as last
// loaded, so a registry change has no effect until GetIncludedStores runs again.
bool clsFolderMonitor::IsStoreIncluded(const ol::mapi::Store& poTlFld) {
  const std::string id = poTlFld.StoreID();
  if (g_.settings.IncludeTopLevelFlds) return StoresContains(g_.gsIncludedStores, id);
  return !StoresContains(g_.gsExcludedStores, id);
}

bool clsFolderMonitor::IsFldExcluded(const ol::mapi::Store& poStore) {
  return !IsStoreIncluded(poStore);
}

// A folder is excluded through its store, which is fetched by the folder's store ID. An error is
// logged and raised again, since neither yes nor no would be a true answer.
bool clsFolderMonitor::IsFldExcluded(const ol::mapi::Folder& poFld) {
  try {
    return !IsStoreIncluded(Session().GetStoreFromID(poFld.StoreID()));
  } catch (const Error& e) {
    std::string name;
    // Reading the name can fail as well; that must not replace the first error, so the name is
    // then logged as empty.
    try {
      name = poFld.Name();
    } catch (const Error&) {
    }
    Log("clsFoldermonitor.IsFldExcluded: error# (NS) for fld " + name + ": " + Num(e.Number()) +
        " " + e.Description());
    Raise(e.Number(), "clsFoldermonitor.IsFldExcluded", e.Description());
  }
}

// Searches the included stores only, so a folder in an excluded store, or any folder before
// GetIncludedStores has run, gives an empty text.
std::string clsFolderMonitor::GetStoreName(const ol::mapi::Folder& poFld) {
  try {
    if (!mcolStores) return {};
    const std::string storeID = poFld.StoreID();
    for (const ol::mapi::Store& store : *mcolStores)
      if (store.StoreID() == storeID) return store.Name();
    return {};
  } catch (const Error& e) {
    Log("clsFoldermonitor.GetStoreName: error# (NS) " + Num(e.Number()) + " " + e.Description());
    return {};
  }
}

void clsFolderMonitor::CreateWrappersForStore(const ol::mapi::Store& poStore, bool pbResetHidMsgs) {
  if (g_.gbCleaningUp) return;
  std::string name;
  try {
    name = poStore.Name();
    if (!IsStoreIncluded(poStore)) {
      Log("clsFolderMonitor.CreateWrappersForStore: no wrappers are created for EXCLUDED store " +
          name);
      return;
    }
    Log("clsFolderMonitor.CreateWrappersForStore: creating wrappers for folders in store " + name);
    if (pbResetHidMsgs) Log("clsFolderMonitor.CreateWrappersForStore: hidden msgs will be reset");
    const ol::mapi::Folder root = poStore.IPMRootFolder();
    FolderList folders;
    GetMoreFolders(root.Folders(), folders, false, -1, false);
    Log("clsFolderMonitor.CreateWrappersForStore: " + std::to_string(folders.size()) +
        " folders are read");
    // GetMoreFolders starts from the root's subfolders, so the root itself is added by hand and
    // wrapped last.
    folders.push_back(root);
    for (const ol::mapi::Folder& f : folders) CreateFldWrap(f, false, pbResetHidMsgs);
    // When the program is ending, the Deleted Items wrapper is skipped too.
    if (g_.gbTerminating) return;
    // The count as it has always been logged: the root and one more.
    Log("clsFolderMonitor.CreateWrappersForStore: " + std::to_string(folders.size() + 1) +
        " wrappers created");
  } catch (const Error&) {
    Report("clsFolderMonitor.CreateWrappersForStore");
    return;
  }
  ol::mapi::Folder deleted;
  try {
    // Asked for apart from the folders above, because a store may lack this folder; its other
    // wrappers are kept then.
    deleted = poStore.GetDefaultFolder(3);
  } catch (const Error&) {
    Log("clsFolderMonitor.CreateWrappersForStore: NO Deleted Items folder in store " + name);
    return;
  }
  try {
    CreateDelItmsFldWrapper(deleted);
  } catch (const Error&) {
    // Logged by the wrapper's maker; the folders are wrapped all the same.
  }
}

// Keeps a newly opened store out until the person includes it. The first store with this name
// decides.
void clsFolderMonitor::StoreAdded(const std::string& psName) {
  try {
    const ol::mapi::Stores stores = Session().Stores();
    for (int32_t i = 1; i <= stores.Count(); ++i) {
      const ol::mapi::Store store = stores.Item(i);
      if (store.Name() != psName) continue;
      // In this mode a store missing from the included list is out already, so nothing has to be
      // written.
      if (g_.settings.IncludeTopLevelFlds) return;
      const std::string id = store.StoreID();
      if (StoresContains(g_.gsExcludedStores, id)) {
        Log("clsFolderMonitor.StoreAdded: added store " + psName + " was already EXCLUDED");
      } else {
        // True keeps the exclusion for later passes, unlike the temporary one in
        // AddStoreToCollection.
        AppendExcludedStore(id, true);
        Log("clsFolderMonitor.StoreAdded: added store " + psName + " is EXCLUDED. ID: " + id);
      }
      return;
    }
  } catch (const Error& e) {
    Log("clsFoldermonitor.StoreAdded: error# (NS) " + Num(e.Number()) + " " + e.Description());
  }
}

void clsFolderMonitor::CheckTFLchanges() {
  // A cheap test to call often: the full comparison starts only when the number of open stores
  // differs from the last pass.
  if (Session().Stores().Count() == g_.giSessionStoreCount) return;
  // Through the engine's reference: the work may release this object.
  const std::shared_ptr<clsFolderMonitor> monitor = g_.gofldmon;
  if (monitor) monitor->ProcessTLFchanges();
}

// Compares the names included before and after a fresh pass. One lost store leads to a full
// rebuild of the wrappers; if there are only new stores, just these are wrapped.
void clsFolderMonitor::ProcessTLFchanges() {
  if (!g_.gbInitReady || g_.gbCleaningUp) return;
  try {
    // Copied first, because GetIncludedStores clears this text and fills it again.
    const std::string old = g_.gsIncludedTLFnames;
    GetIncludedStores();
    const std::string now = g_.gsIncludedTLFnames;
    Log("clsFolderMonitor.ProcessTLFchanges: TLFs old: " + old + " NEW TLFs: " + now);
    for (const std::string& name : Entries(old)) {
      // The ";" on both sides keeps "Archive" from being found in ";Archive 2;".
      if (StoresContains(now, ";" + name + ";")) continue;
      Log("clsFolderMonitor.ProcessTLFchanges: Top level folder " + name +
          " has been closed or excluded!");
      // One rebuild answers for every change at once, so neither further lost names nor the new
      // ones are looked at afterwards.
      RecreateFldWrappers();
      return;
    }
    for (const std::string& name : Entries(now)) {
      if (StoresContains(old, ";" + name + ";")) continue;
      Log("clsFolderMonitor.ProcessTLFchanges: creating folderwappers for newly added or included "
          "top level folder " +
          name);
      // The list holds names only, so the store object is looked up again by its name.
      const ol::mapi::Stores stores = Session().Stores();
      for (int32_t i = 1; i <= stores.Count(); ++i) {
        const ol::mapi::Store store = stores.Item(i);
        if (store.Name() == name) {
          CreateWrappersForStore(store, false);
          break;
        }
      }
    }
  } catch (const Error&) {
    Report("clsFolderMonitor.ProcessTLFchanges");
  }
}

}  // namespace tov
