// Reading folder path-and-type strings back into folders, the store a path
// names, the texts cut from a path, and the other folder lookups: by folder
// ID, for an item, and between the object model's and the MAPI library's
// folders.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/FolderPathText.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {



bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The text before the first occurrence of sep, or the whole text.
std::string Before(const std::string& text, const std::string& sep) {
  const size_t at = text.find(sep);
  return at == std::string::npos ? text : text.substr(0, at);
}

// A segment's item type: its last character, a digit.
int32_t SegmentType(const std::string& segment) {
  // "Family2" gives 2. An empty segment, or a last character that is no digit, raises a type
  // mismatch, which GetFldFromFldPath reports and turns into Nothing.
  if (segment.empty() || segment.back() < '0' || segment.back() > '9')
    Raise(err::kTypeMismatch, "clsFolderMonitor", StandardErrorText(err::kTypeMismatch));
  return segment.back() - '0';
}

std::string WithoutLast(const std::string& segment) {
  // size() - 1 wraps round for an empty segment, so without this check an empty name would come
  // back instead of an error.
  if (segment.empty()) Raise(err::kInvalidCall, "clsFolderMonitor", StandardErrorText(5));
  return segment.substr(0, segment.size() - 1);
}

}  // namespace

// Tries the ID after "#*" against the wrapped folders first, then walks the names down from the
// store's root. Nothing means not found. An excluded store raises kExcluded (887) and an absent
// one kStoreMissing (888), so callers must be ready for both.
ol::mapi::Folder clsFolderMonitor::GetFldFromFldPath(const std::string& psFldPath,
                                                     bool pbCreateFldIfNotFound,
                                                     bool pbSearchOnFldname, bool) {
  try {
    if (psFldPath.empty()) Raise(err::kInvalidCall, "clsFolderMonitor", "the folder path is empty");
    // "Personal Folders0#$Contacts2#$Family2#*OFFICEPC0007" gives the ID OFFICEPC0007 and three
    // segments. The ID has to come off first, or it would hide the type digit of the last segment.
    const std::vector<std::string> parts = SplitAll(psFldPath, "#*");
    const std::string fldID = parts.size() > 1 ? Trim(parts[1]) : std::string();
    const std::vector<std::string> segments = SplitAll(parts[0], "#$");
    const std::string storeName = WithoutLast(segments[0]);

    // Ends by raising, with the whole path as the error's description, so the code after a call to
    // it relies on the store being there.
    auto storeMissing = [&](const char* what) {
      const ol::mapi::Stores stores = Session().Stores();
      Log(std::string("clsFolderMonitor.GetFldFromFldPath: ") + what + storeName +
          " from fldpath " + psFldPath + " not found on this computer; # toplevelflds: " +
          Num(stores.Count()) + " first toplevelfld on this computer: " + stores.Item(1).Name());
      Raise(kStoreMissing, "clsFolderMonitor.GetFldFromFldPath", psFldPath);
    };

    // A folder without an ID is written with "--", so such a path goes straight to the names.
    if (!pbSearchOnFldname && !fldID.empty() && fldID != "--") {
      const ol::mapi::Folder found = GetFldByID(fldID);
      if (!found.IsNothing()) {
        // A wrapper made before its store was excluded can still be found by ID, so the exclusion
        // is tested here as well as in the walk by names.
        if (IsFldExcluded(found)) {
          Log("clsFolderMonitor.GetFldFromFldPath: folder " + found.Name() +
              " found on ID is EXCLUDED: raising err 887");
          Raise(kExcluded, "clsFolderMonitor.GetFldFromFldPath", psFldPath);
        }
        return found;
      }
      // Without leave to create, an unknown ID ends the search even if the names would fit. With
      // leave, the names below decide whether the folder exists or is made.
      if (!pbCreateFldIfNotFound) {
        Log("clsFolderMonitor.GetFldFromFldPath: folder " + GetFldnameFromFldpath(psFldPath) +
            " NOT FOUND on ID " + fldID);
        if (Session().Stores().Count() > 1 && GetStore(storeName).IsNothing())
          storeMissing("store: ");
        return {};
      }
    }

    ol::mapi::Store store;
    const ol::mapi::Stores stores = Session().Stores();
    // A lone store is taken whatever the path calls it; the name counts only when there is a
    // choice.
    if (stores.Count() < 2) {
      store = stores.Item(1);
    } else {
      store = GetStore(storeName);
      if (store.IsNothing()) storeMissing("toplevel folder: ");
    }
    if (!IsStoreIncluded(store)) {
      Log("clsFolderMonitor.GetFldFromFldPath: store " + store.Name() +
          " is EXCLUDED: raising err 887");
      Raise(kExcluded, "clsFolderMonitor.GetFldFromFldPath", psFldPath);
    }

    // A path with the store segment alone skips the loop and returns this root.
    ol::mapi::Folder current = store.IPMRootFolder();
    for (size_t i = 1; i < segments.size(); ++i) {
      const int32_t type = SegmentType(segments[i]);
      const std::string name = WithoutLast(segments[i]);
      ol::mapi::Folder found;
      // Below a folder without subfolders nothing is looked up, so found stays Nothing, for a
      // "DefaultFolder" segment too.
      if (!current.IsNothing() && current.Folders().Count() >= 1) {
        // "Archive0#$DefaultFolder3" leads to this computer's own Tasks folder even though the
        // path names another store, and the next segment is looked up below it.
        if (name == "DefaultFolder") {
          // An unmonitored or unknown type stays where the previous
          // segment led; nothing came before the first.
          const ol::mapi::Folder previous = i == 1 ? ol::mapi::Folder() : current;
          switch (type) {
            case 0:
              found = g_.goInboxFld;
              break;
            case 1:
              found = g_.goCalendarFld;
              break;
            case 2:
              found = g_.goContactsFld;
              break;
            case 3:
              found = g_.goTasksFld;
              break;
            case 4:
              found = g_.gbMonJournal ? g_.goJournalFld : previous;
              break;
            case 5:
              found = g_.gbMonNotes ? g_.goNotesFld : previous;
              break;
            default:
              found = previous;
              break;
          }
        } else {
          // The path holds each name as messages carry it, escaped.
          const std::string wanted = os::text::Upper(name);
          for (const ol::mapi::Folder& sub : current.Folders()) {
            // Both sides are brought to one form: "Family (SY-RO)" loses its sync marker, is
            // escaped and upper-cased, and so equals "family" from the path. The first match wins.
            if (os::text::Upper(ItemGeneral::MakeSafe(
                    RemoveSyncSuffix(sub.Name()), ItemGeneral::SafeFor::kHeaderField)) == wanted) {
              found = sub;
              break;
            }
          }
        }
      }
      if (found.IsNothing()) {
        if (!pbCreateFldIfNotFound || current.IsNothing()) return {};
        // The new folder gets the unescaped name and the segment's type, and the walk goes on
        // inside it: "Plans3#$Later3" makes Plans, then Later below it.
        found = CreateNewFld(current, folderpath::Unescaped(name), type);
      }
      current = found;
    }
    return current;
  } catch (const Error& e) {
    // Callers tell these two apart from a plain "not found", so they pass through; any other error
    // is reported and answered with Nothing.
    if (e.Number() == kExcluded || e.Number() == kStoreMissing) throw;
    Report("clsFolderMonitor.GetFldFromFldPath");
    return {};
  }
}

// Looks for an exact name or an equal mailbox remainder first, and falls back to the first mailbox
// store when the path names a mailbox. Nothing is returned when neither pass matches.
ol::mapi::Store clsFolderMonitor::GetStore(const std::string& psStoreName) {
  ol::mapi::Store result;
  try {
    const std::string word = Text(940);
    const std::string& only = g_.settings.UseTopLevelFolder;
    // What follows the mailbox word, a blank, a dash and a blank.
    auto remainder = [&word](const std::string& name) {
      if (!Contains(name, word)) return name;
      // For the word "Mailbox" the cut is at 7 + 3 = 10, so "Mailbox - Jo Smith" leaves "Jo
      // Smith".
      const size_t from = word.size() + 3;
      return from < name.size() ? name.substr(from) : std::string();
    };
    const ol::mapi::Stores stores = Session().Stores();
    for (int32_t i = 1; i <= stores.Count(); ++i) {
      const ol::mapi::Store store = stores.Item(i);
      const std::string name = store.Name();
      bool match;
      // A configured store replaces the name from the path in this pass, and must match letter for
      // letter.
      if (!only.empty()) {
        match = name == only;
      } else {
        // One side with the mailbox word is enough: "Mailbox - Sales Desk" in a path finds a store
        // called "Sales Desk".
        match = name == psStoreName || ((Contains(name, word) || Contains(psStoreName, word)) &&
                                        remainder(name) == remainder(psStoreName));
      }
      if (match) return result = store;
    }
    if (Contains(psStoreName, word)) {
      for (int32_t i = 1; i <= stores.Count(); ++i) {
        const ol::mapi::Store store = stores.Item(i);
        if (Contains(store.Name(), word)) return result = store;
      }
    }
    return result;
  } catch (const Error&) {
    Report("clsFolderMonitor.GetStore");
    return result;
  }
}

// Cutting at the last "#$" removes the last segment and the ID behind it together. A path of the
// store alone has no parent and raises to the caller.
ol::mapi::Folder clsFolderMonitor::GetParentFldfromPath(const std::string& psFldPath) {
  const size_t at = psFldPath.rfind("#$");
  if (at == std::string::npos)
    Raise(err::kInvalidCall, "clsFolderMonitor.GetParentFldfromPath", "no parent in " + psFldPath);
  // The placeholder ID only completes the text: the names decide.
  return GetFldFromFldPath(psFldPath.substr(0, at) + "#*XXXX9999", false, true, false);
}

// Cuts the ID off, then takes what follows the last "#$" without its digit: "Family" for a path
// ending in "#$Family2#*OFFICEPC0007". The name stays escaped as the path holds it.
std::string clsFolderMonitor::GetFldnameFromFldpath(const std::string& psFldPath) {
  const std::string path = Before(psFldPath, "#*");
  const size_t at = path.rfind("#$");
  return WithoutLast(at == std::string::npos ? path : path.substr(at + 2));
}

std::string clsFolderMonitor::CreateFldDisplayPath(const std::string& psFolderPath) {
  if (psFolderPath.empty())
    Raise(err::kInvalidCall, "clsFolderMonitor.CreateFldDisplayPath", "the folder path is empty");
  std::string result;
  for (const std::string& segment : SplitAll(Before(psFolderPath, "#*"), "#$")) {
    if (!result.empty()) result += "-";
    // An empty segment adds no text here, where WithoutLast would raise. "Personal
    // Folders0#$Contacts2" becomes "Personal Folders-Contacts".
    result += segment.empty() ? segment : segment.substr(0, segment.size() - 1);
  }
  return result;
}

// Searches the wrappers, not the stores, so a folder that has not been wrapped since it got its ID
// is not found. Letter case counts.
ol::mapi::Folder clsFolderMonitor::GetFldByID(const std::string& psFldID) {
  if (psFldID.empty()) {
    Log("clsFoldermonitor.GetFldByID: folderID is empty, looking for folder is impossible");
    return {};
  }
  if (!mcolFldWrappers) return {};
  for (const auto& w : *mcolFldWrappers)
    if (w->folderID() == psFldID) return w->Folder();
  return {};
}

ol::mapi::Folder clsFolderMonitor::GetFldForItem(const ol::mapi::Message& poItem) {
  return poItem.Parent();
}

bool clsFolderMonitor::isRDOfld(const ol::Object& poFld) {
  const std::string type = poFld.TypeName();
  return type == "RDOFolder2" || type == "RDOFolder";
}

ol::MAPIFolder clsFolderMonitor::GetOOMfld(const ol::Object& poFld) {
  try {
    if (!isRDOfld(poFld)) return ol::MAPIFolder::From(poFld);
    const ol::mapi::Folder f = ol::mapi::Folder::From(poFld);
    // The cast gives null both for no connection and for a connection of another kind; either way
    // there is no name space to ask.
    auto* connection = dynamic_cast<OutlookConnection*>(g_.outlook.get());
    if (!connection) Raise(kObjectMissing, "gofldmon.GetOOMfld", "no Outlook name space");
    // The two folder kinds cannot be cast into each other, so the same folder is opened again by
    // its entry and store IDs.
    return connection->NameSpace().GetFolderFromID(f.EntryID(), f.StoreID());
  } catch (const Error& e) {
    Log("gofldmon.GetOOMfld: error#(ns) " + Num(e.Number()) + " " + e.Description());
    Raise(e.Number(), "gofldmon.GetOOMfld", e.Description());
  }
}

ol::mapi::Folder clsFolderMonitor::GetRDOfld(const ol::Object& poFld) {
  try {
    if (isRDOfld(poFld)) return ol::mapi::Folder::From(poFld);
    const ol::MAPIFolder f = ol::MAPIFolder::From(poFld);
    return Session().GetFolderFromID(f.EntryID(), f.StoreID());
  } catch (const Error& e) {
    // While the engine shuts down a failed lookup is answered with Nothing; at other times it is
    // logged and raised again under its own number.
    if (g_.gbCleaningUp) return {};
    Log("clsFolderMonitor.GetRDOfld: error# (NS) " + Num(e.Number()) + " " + e.Description());
    Raise(e.Number(), "clsFolderMonitor.GetRDOfld", e.Description());
  }
}

}  // namespace tov
