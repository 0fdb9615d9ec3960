// Contact links: written as the program's own IDs of the linked contacts,
// rebuilt on the receiving computer by finding the contacts with them.
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Props.h"

namespace tov::ItemGeneral {
namespace {

// Closes an entry, which is either "folder;item" or "@name". GetLinksStr writes the same mark as a
// literal, so the two must change together.
constexpr std::string_view kEntryEnd = ";*";
constexpr int32_t kLinkNamesId = 0x8586;

void LinksLog(SrvGlobals& g, const std::string& line) {
  if (g.mainLog) g.mainLog->WriteToLog(line);
}

// Returns its own shared reference, so the monitor outlives a reset of the global during the call.
// A missing monitor raises error 91 under the caller's name.
std::shared_ptr<clsFolderMonitor> LinksFolderMonitor(SrvGlobals& g, const char* proc) {
  std::shared_ptr<clsFolderMonitor> fldmon = g.gofldmon;
  if (!fldmon) Raise(91, proc, "Object variable or With block variable not set");
  return fldmon;
}

// Links stopped being the item's own from Outlook 2013 on.
bool LinksSupported(SrvGlobals& g) { return g.outlookYear < 2013; }

ol::Links LinksOf(const ol::Object& item) { return ol::mapi::Message::From(item).Links(); }

// A step whose failure only skips it.
template <class F>
void Try(F&& f) {
  // Only Error is swallowed; other exceptions pass through. What the step did before it failed
  // stays done.
  try {
    f();
  } catch (const Error&) {
  }
}

}  // namespace

// Each entry is put in front of the text so far, so links A and B of folder F give "F;B;*F;A;*". A
// link that fails is left out, and a failure of the whole walk returns the text gathered until
// then.
std::string GetLinksStr(SrvGlobals& g, const ol::Object& poItem) {
  std::string text;
  try {
    if (!LinksSupported(g)) return {};
    const auto fldmon = LinksFolderMonitor(g, "ItemGeneral.GetLinksStr");
    const ol::Links links = LinksOf(poItem);
    const int32_t count = links.Count();
    std::string last_folder_entry, last_folder_id;
    for (int32_t i = 1; i <= count; ++i) {
      const ol::Link link = links.Item(i);
      ol::Item contact;
      try {
        contact = link.Item();
      } catch (const Error&) {
        // The linked contact cannot be opened, so only its name is kept. The leading @ is what
        // ImportLinks tells such an entry by.
        Try([&] { text = "@" + MakeSafe(link.Name(), SafeFor::kLinkName) + ";*" + text; });
        continue;
      }
      Try([&] {
        const std::string parent_entry = contact.Parent().EntryID();
        // Neighbouring links often share a folder, so its ID is looked up again only when the
        // parent changes. The entry ID is stored last: if the lookup throws, the remembered pair
        // still matches.
        if (last_folder_entry.empty() || parent_entry != last_folder_entry) {
          last_folder_id = fldmon->GetFldID(GetParentRDOFolder(g, contact));
          last_folder_entry = parent_entry;
        }
        const std::string item_id = fldmon->GetItemID(ol::mapi::Message::From(contact));
        text = last_folder_id + ";" + item_id + ";*" + text;
      });
    }
    return text;
  } catch (const Error&) {
    if (g.errHandler) {
      std::string none;
      g.errHandler->HandleError("ItemGeneral.GetLinksStr", none, 0);
    }
    return text;
  }
}

// Replaces the links instead of adding to them: the old ones go first, so an empty psLinks just
// removes them.
void ImportLinks(SrvGlobals& g, const ol::Object& poItem, const std::string& psLinks) {
  if (!LinksSupported(g)) return;
  std::shared_ptr<clsFolderMonitor> fldmon = g.gofldmon;
  if (!fldmon) return;
  const ol::Links links = LinksOf(poItem);
  Try([&] {
    // Runs from the back because removing a link moves the later ones down by one.
    for (int32_t i = links.Count(); i >= 1; --i) Try([&] { links.Remove(i); });
  });
  if (psLinks.empty()) return;

  ol::mapi::Folder own_folder;
  std::string own_folder_id;
  // Fetched once, so that entries from the item's own folder need no search by ID.
  Try([&] {
    own_folder = GetParentRDOFolder(g, poItem);
    own_folder_id = fldmon->GetFldID(own_folder);
  });
  Try([&] {
    LinksLog(g, "ItemGeneral.ImportLinks: Links to be created for " +
               ol::mapi::Message::From(poItem).Subject() + ": " + psLinks);
  });
  const bool rdo_item = IsRDOItem(poItem);

  std::vector<std::string> entries;
  Try([&] { entries = kxSplit(g, psLinks, kEntryEnd); });
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;
    if (entry.front() == '@') {
      // A link that keeps only the name: made with a contact of that name
      // that is deleted again at once.
      Try([&] {
        const std::string name = entry.substr(1);
        ol::mapi::Message temp;
        if (rdo_item)
          temp = g.goContactsFld.Items().Add(Variant(int32_t{2}));
        else
          temp = ol::mapi::Message::From(OutlookApp(g).CreateItem(2));
        temp.Set("FileAs", Variant(name));
        temp.Save();
        // Has its own Try so that the temporary contact is deleted even when linking fails.
        Try([&] { links.Add(temp); });
        fldmon->DeleteItem(temp, true);
      });
      continue;
    }
    Try([&] {
      // "F1;I7" gives folder F1 and item I7. A missing part becomes empty and ends in the
      // not-found branch below.
      const std::vector<std::string> parts = SplitAll(entry, ";");
      const std::string folder_id = parts.empty() ? std::string() : parts[0];
      const std::string item_id = parts.size() > 1 ? parts[1] : std::string();
      ol::mapi::Folder folder =
          folder_id == own_folder_id ? own_folder : fldmon->GetFldByID(folder_id);
      ol::mapi::Message contact;
      // A contact that was never synced has no ID to be found by.
      if (!folder.IsNothing() && !item_id.empty()) {
        bool dups = false;
        contact = fldmon->FindItemInFolder(item_id, folder, dups);
      }
      if (contact.IsNothing()) {
        LinksLog(g, "ItemGeneral.ImportLinks: Link from IDs " + entry + " could not be found");
        // Leaves only this entry's step; the loop goes on with the next one.
        return;
      }
      // The link collection is given a contact of the same kind as the item: the message itself,
      // or the Outlook item opened by its IDs.
      if (rdo_item)
        links.Add(contact);
      else
        links.Add(OutlookNS(g).GetItemFromID(contact.EntryID(), folder.StoreID()));
    });
  }
  // One save after the loop covers the links that worked, even if others were skipped.
  Try([&] { ol::mapi::Message::From(poItem).Save(); });
}

// Unlike GetLinksStr, a failure here is logged and raised again with its number and text, so
// callers must expect an Error.
std::string GetLinksNamedProp(SrvGlobals& g, const ol::Object& poItem) {
  try {
    if (!g.goredUtil) Raise(91, "ItemGeneral.GetLinksNamedProp");
    const ol::mapi::Utils& utils = g.goredUtil->utils;
    const ol::Object on =
        g.outlookYear == 2000 ? poItem : ol::Object(GetParentRDOFolder(g, poItem));
    const int32_t id = utils.GetIDsFromNames(on, ol::kPsCommon, kLinkNamesId, false);
    // Zero means the name is not known there, which counts as having no links rather than as an
    // error.
    if (id == 0) return {};
    const Variant v = utils.GetOneProp(poItem, static_cast<uint32_t>(id) | ol::pt::kString8);
    return v.IsEmpty() ? std::string() : v.ToString();
  } catch (const Error& e) {
    std::string subject;
    // Reading the subject can fail as well, and must not hide the first error.
    Try([&] { subject = ol::mapi::Message::From(poItem).Subject(); });
    LinksLog(g, "ItemGeneral.GetLinksNamedProp: error# (NS) " + std::to_string(e.Number()) + " for " +
               subject + " error= " + e.Description());
    Raise(e.Number(), "ItemGeneral.GetLinksNamedProp", e.Description());
  }
}

}  // namespace tov::ItemGeneral
