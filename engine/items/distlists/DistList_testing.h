// A small world for the distribution-list tests: one machine with the
// standard profile, engine globals on it, the real list processor and
// protocol writer with two partners, PC2 and PC3, on a LAN server share.
// The contacts folder is synced with both and has the folder ID "PCA0001";
// the members' contacts sit in "Contacts\Family" (monitored, not synced).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/items/contacts/Contact_testing.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/items/distlists/clsDistlist.h"
#include "engine/protocol/MessageFiles_testing.h"
#include "engine/protocol/clsProtocolProc.h"

namespace tov::testing {

// The monitored contact folders the member search goes through.
class DLFolderMonitor : public ContactFolderMonitor {
 public:
  using ContactFolderMonitor::ContactFolderMonitor;
  // Ignores both flags and records just the folder type, so a call with type 2 is logged as
  // "GetAllMonFolders(2)". The result holds a value even when the list is empty.
  std::optional<FolderList> GetAllMonFolders(bool, int32_t peFldType, bool) override {
    calls.push_back("GetAllMonFolders(" + std::to_string(peFldType) + ")");
    return monitored;
  }
  // Returned in this order. The fixture fills it with Contacts and Family, and a test may replace
  // it before the search runs.
  FolderList monitored;
};

// The constructor builds the whole world, so a test body starts with partners and folders in
// place. Contact and List create items, while Files, Texts, Named and LogWith read back what the
// engine wrote.
class DistListWorldTest : public ::testing::Test {
 protected:
  DistListWorldTest() : machine_(lan_.AddMachine({.name = "PC1", .zone = "Europe/Amsterdam"})) {
    namespace fs = std::filesystem;
    g_ = std::make_unique<ShowingSrvGlobals>(machine_, services_);
    // EXPECT rather than ASSERT, since a constructor cannot use the fatal form. A failed Init is
    // reported, but the setup goes on.
    EXPECT_TRUE(g_->Init("16.0.0.0", false));
    g_->outlookYear = 2010;
    // mon_ and the globals share one object, so what a test changes through mon_ is what the
    // engine sees.
    g_->gofldmon = mon_ = std::make_shared<DLFolderMonitor>(*g_);
    g_->goOutl = std::make_shared<OutlookApplicationObject>(ol::Application::Open(machine_));
    g_->goRDOSession = w_.Session();
    g_->goContactsFld = s_.contacts;
    g_->goDLProc = proc_ = std::make_shared<clsDLprocessor>(*g_);
    // Synced folders and folder IDs are keyed by entry ID. Family is left out of both and appears
    // just in the monitored list.
    mon_->synced.insert(s_.contacts.EntryID());
    mon_->folder_ids[s_.contacts.EntryID()] = "PCA0001";
    mon_->monitored = {s_.contacts, s_.family};
    s_.contacts.ShowAsOutlookAB(true);
    s_.family.ShowAsOutlookAB(true);

    host_ = &lan_.AddHost("SERVER");
    // Maps the share to a real directory: \\SERVER\ToviServer\PC1\PC2 is server/PC1/PC2 under
    // tmp_, which is where Files looks.
    host_->Share("ToviServer", tmp_.path() / "server");
    fs::create_directories(tmp_.path() / "server");
    g_->geConnectMode = 0;
    g_->gbCSmode = true;
    g_->gbMonitoring = true;
    g_->compIDthis = "L000";
    g_->goComputers = std::make_shared<clsComputers>(*g_);
    g_->goComputers->CSsrvPath("\\\\SERVER\\ToviServer");
    g_->goComputers->CSlocalPath("C:\\Local");
    machine_.files().MkDir("C:\\Local");
    g_->goProtProc = std::make_shared<clsProtocolProc>(*g_);
    // Partner dereferences g_ and creates folders under tmp_, so this has to come after both
    // exist.
    g_->gaComputers = {Partner("L001", "PC2"), Partner("L003", "PC3")};
  }

  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name) {
    auto c = std::make_shared<clsComputer>(*g_);
    c->ID(id);
    c->Name(name);
    c->ConnectMode(0);
    // This path and the directory created below must stay in step, or Files would look in a
    // different place from the one the partner is given.
    c->SavePathLAN("\\\\SERVER\\ToviServer\\PC1\\" + name);
    c->SavePathLANlocal("C:\\Local\\" + id);
    std::filesystem::create_directories(tmp_.path() / "server" / "PC1" / name);
    return c;
  }

  // A contact of Contacts\Family.
  ol::mapi::Message Contact(const std::string& full_name, const std::string& email1,
                            const std::string& email2 = "", const std::string& fax = "") {
    auto b = w_.NewItem(s_.family, 2)
                 .Set("Subject", full_name)
                 .Set("FullName", full_name)
                 .Set("Email1Address", email1);
    // An empty argument leaves the property unset instead of storing an empty string.
    // Email1Address is written even when empty.
    if (!email2.empty()) b.Set("Email2Address", email2);
    if (!fax.empty()) b.Set("BusinessFaxNumber", fax);
    return b.Save();
  }
  // A list of the contacts folder; `id` "" leaves it without an item ID.
  ol::mapi::Message List(const std::string& name, const std::string& id = "") {
    auto b = w_.NewItem(s_.contacts, 7).Set("DLName", name);
    if (!id.empty()) b.Named(ol::kProgramSet, "kxSCid", id);
    return b.Save();
  }

  std::vector<std::string> Files(const std::string& partner) {
    return MessageFileNames(tmp_.path() / "server" / "PC1" / partner);
  }
  // The text files for the partner, in order.
  std::vector<std::string> Texts(const std::string& partner) {
    std::vector<std::string> out;
    // Other files are skipped, so an index here need not match one in Files: a.txt, b.dat, c.txt
    // gives two texts, with c.txt at index 1.
    for (const auto& f : Files(partner))
      if (f.ends_with(".txt"))
        out.push_back(MessageFileText(tmp_.path() / "server" / "PC1" / partner / f));
    return out;
  }
  std::string Named(const ol::Object& item, const std::string& name, int32_t type = 0) {
    return mon_->GetNamedProp(ol::mapi::Message::From(item), name, type).ToString();
  }
  std::vector<std::string> LogWith(const std::string& part) {
    std::vector<std::string> out;
    // Reads the log from the start on each call, so lines from earlier steps of the same test are
    // included. The match is case-sensitive, and an empty part matches every line.
    for (auto& line : ReadLines(machine_, g_->logFolder + "\\PC1_Tovimer.log", true))
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }

  // Declaration order is part of the setup: lan_ needs tmp_, machine_ comes from lan_, w_ needs
  // machine_ and s_ needs w_. Destruction runs in reverse, so g_ goes before the world and the
  // directory it uses.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& machine_;
  os::NetworkTable::Host* host_ = nullptr;
  ol::testing::OutlookWorld w_{machine_};
  ol::testing::Standard s_ = w_.StandardProfile();
  std::shared_ptr<FakeServices> services_ = std::make_shared<FakeServices>();
  std::unique_ptr<ShowingSrvGlobals> g_;
  std::shared_ptr<DLFolderMonitor> mon_;
  std::shared_ptr<clsDLprocessor> proc_;
};

}  // namespace tov::testing
