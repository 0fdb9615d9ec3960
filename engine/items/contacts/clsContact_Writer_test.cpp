#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/items/contacts/Contact_testing.h"
#include "engine/items/contacts/clsContact.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/forms/Forms_testing.h"

namespace tov::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Two partners on a LAN server share, PC2 and PC3, and the real protocol
// writer; the contacts folder has the ID "PCA0001".
class WriterTest : public ContactWorldTest {
 protected:
  WriterTest() {
    namespace fs = std::filesystem;
    host_ = &lan_.AddHost("SERVER");
    host_->Share("ToviServer", tmp_.path() / "server").Share("Other", tmp_.path() / "other");
    fs::create_directories(tmp_.path() / "server");
    fs::create_directories(tmp_.path() / "other" / "PC1" / "PC3");
    g_->geConnectMode = 0;
    g_->gbCSmode = true;
    g_->gbMonitoring = true;
    g_->compIDthis = "L000";
    g_->goComputers = std::make_shared<clsComputers>(*g_);
    g_->goComputers->CSsrvPath("\\\\SERVER\\ToviServer");
    g_->goComputers->CSlocalPath("C:\\Local");
    machine_.files().MkDir("C:\\Local");
    g_->goProtProc = std::make_shared<clsProtocolProc>(*g_);
    pc2_ = Partner("L001", "PC2");
    pc3_ = Partner("L003", "PC3");
    g_->gaComputers = {pc2_, pc3_};
    mon_->folder_ids[s_.contacts.EntryID()] = "PCA0001";
  }
  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name) {
    auto c = std::make_shared<clsComputer>(*g_);
    c->ID(id);
    c->Name(name);
    c->ConnectMode(0);
    c->SavePathLAN("\\\\SERVER\\ToviServer\\PC1\\" + name);
    c->SavePathLANlocal("C:\\Local\\" + id);
    std::filesystem::create_directories(tmp_.path() / "server" / "PC1" / name);
    return c;
  }
  std::vector<std::string> Files(const std::string& partner) {
    std::vector<std::string> names;
    for (const auto& e :
         std::filesystem::directory_iterator(tmp_.path() / "server" / "PC1" / partner))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Content(const std::string& partner, const std::string& file) {
    std::ifstream in(tmp_.path() / "server" / "PC1" / partner / file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The last text file for the partner, "" when there is none.
  std::string Last(const std::string& partner) {
    std::string last;
    for (const auto& f : Files(partner))
      if (f.ends_with(".txt")) last = Content(partner, f);
    return last;
  }
  void Send(const ol::Object& m, int32_t source, const PartnerList& comps) {
    auto cnt = Wrap(m, s_.contacts);
    cnt->EventSource(source);
    cnt->CreateContactMsgData(comps);
  }
  PartnerList Both() { return {pc2_, pc3_}; }

  std::shared_ptr<clsComputer> pc2_, pc3_;
  os::NetworkTable::Host* host_ = nullptr;
};

TEST_F(WriterTest, ANewContactTravelsAsItsHeaderAndTheLinesOfItsFields) {
  const auto m = Anna("");
  Send(m, clsContact::kNewItem, Both());
  const std::string data = Last("PC2");
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(data, Last("PC3"));
  const std::string first = data.substr(0, data.find("\r\n"));
  EXPECT_EQ(first.substr(0, first.find("#%")),
            "CNTNEW#$SYN#$PCA_000007#$Anna**Berg#$Acme#$anna@x.org#$600#$-");
  const std::string folder = mon_->CreateFolderPathAndType(s_.contacts, false);
  EXPECT_THAT(folder, HasSubstr("#*PCA0001"));
  const std::string dates = os::date::FormatFixed(ol::Item::From(m).LastModificationTime());
  EXPECT_THAT(first, HasSubstr("#%" + folder + "#%"));
  EXPECT_THAT(first, ::testing::EndsWith("#%False#%-#%-#%-#%-"));
  EXPECT_EQ(data.substr(first.size()),
            "\r\nSubject #$# Anna Berg\r\nFirstName #$# Anna\r\nLastName #$# Berg"
            "\r\nCompanyName #$# Acme\r\nEmail1Address #$# anna@x.org\r\nFileAs #$# Berg, Anna"
            "\r\n");
  EXPECT_EQ(Named(m, "kxFldID"), "PCA0001");
  EXPECT_NE(Named(m, "kxToviLMT"), "");
  EXPECT_EQ(Named(m, "kxFirstName"), "Anna");
  EXPECT_FALSE(Dirty(m));
}

TEST_F(WriterTest, AChangedContactSendsOnlyWhatChangedUnderItsNamesAsLastSent) {
  const auto m = Anna();
  m.Set("MobileTelephoneNumber", "0612");
  m.Save();
  Baseline(m);
  m.Set("MobileTelephoneNumber", "");
  m.Set("FirstName", "Ann");
  m.Set("Gender", int32_t{2});
  m.Save();
  Send(m, clsContact::kChangedItem, {pc2_});
  const std::string data = Last("PC2");
  const std::string first = data.substr(0, data.find("\r\n"));
  EXPECT_EQ(first.substr(0, first.find("#%")),
            "CNTUPD#$SYN#$PCA_000001#$Anna**Berg#$Acme#$anna@x.org#$600#$-");
  EXPECT_EQ(data.substr(first.size()),
            "\r\nFirstName #$# Ann\r\nGender #$# 2\r\nMobileTelephoneNumber #$# @DEL@\r\n");
  EXPECT_FALSE(Dirty(m));

  // Nothing changed since: no file, the folder ID mended.
  mon_->SetNamedProp(m, "kxFldID", Variant("OLD"), 0);
  const size_t files = Files("PC2").size();
  Send(m, clsContact::kChangedItem, {pc2_});
  EXPECT_EQ(Files("PC2").size(), files);
  EXPECT_EQ(Named(m, "kxFldID"), "PCA0001");
  EXPECT_THAT(LogWith("clsContact.CrCntMsgData: Contact has NOT changed; NO data is created"),
              SizeIs(1));
}

TEST_F(WriterTest, ABodyMakesTheContactTravelAsItsItemFileBesideAHeader) {
  const auto m = Anna("");
  m.Body("abc");
  m.Save();
  Send(m, clsContact::kNewItem, {pc2_});
  const auto files = Files("PC2");
  ASSERT_THAT(files, SizeIs(2));
  EXPECT_TRUE(files[0].ends_with(".msg"));
  EXPECT_TRUE(files[1].ends_with(".txt"));
  const std::string data = Last("PC2");
  EXPECT_THAT(data.substr(0, data.find("#%")), ::testing::EndsWith("#$600#$M"));
  EXPECT_EQ(data.find("#$# "), std::string::npos);

  // A body of one line break travels as lines.
  const auto n = Anna("");
  n.Body("\r\n");
  n.Save();
  Send(n, clsContact::kNewItem, {pc3_});
  EXPECT_THAT(Files("PC3"), SizeIs(1));
}

TEST_F(WriterTest, AnInvalidFolderIDStopsEveryContactOfTheFolderAndIsToldOnce) {
  mon_->folder_ids.erase(s_.contacts.EntryID());
  forms::testing::ScriptedUi user(machine_);
  user.On("frmMessage").Click("cmdOk");
  const auto a = Anna("");
  const auto b = Anna("");
  Send(a, clsContact::kNewItem, Both());
  Send(b, clsContact::kNewItem, Both());
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_EQ(Named(a, "kxToviLMT"), "");
  EXPECT_EQ(Named(b, "kxSCid"), "");
  EXPECT_THAT(LogWith("is Invalid:! NO DATA IS CREATED!"), SizeIs(2));
  EXPECT_THAT(user.ShownNamed("frmMessage"), SizeIs(1));
}

TEST_F(WriterTest, APrivateContactSendsItsDeleteOnceAndComesBackAsNew) {
  g_->settings.SyncPrivateContacts = false;
  const auto m = Anna();
  Baseline(m);
  m.Set("Sensitivity", int32_t{2});
  m.Save();
  Send(m, clsContact::kChangedItem, {pc2_});
  EXPECT_THAT(mon_->calls, ::testing::Contains("ITMDEL(PCA_000001)"));
  EXPECT_THAT(LogWith("contact is set to Private: DEL msgs will be created"), SizeIs(1));
  EXPECT_EQ(Named(m, "kxSensitivity"), "2");
  Send(m, clsContact::kChangedItem, {pc2_});
  EXPECT_THAT(LogWith("contact is set to Private: DEL msgs will be created"), SizeIs(1));
  EXPECT_THAT(LogWith("NO datafiles created, contact is Private"), SizeIs(2));
  EXPECT_THAT(Files("PC2"), IsEmpty());

  m.Set("Sensitivity", int32_t{3});
  m.Save();
  Send(m, clsContact::kChangedItem, {pc2_});
  EXPECT_THAT(Last("PC2"), ::testing::StartsWith("CNTNEW#$"));
  EXPECT_EQ(Named(m, "kxSensitivity"), "3");
  m.Set("JobTitle", "Pilot");
  m.Save();
  Send(m, clsContact::kChangedItem, {pc2_});
  EXPECT_THAT(Last("PC2"), ::testing::StartsWith("CNTUPD#$"));
}

TEST_F(WriterTest, SeparatorsInValuesAreReadBackAsOneValue) {
  const auto m = w_.NewItem(s_.contacts)
                     .Set("Subject", "A")
                     .Set("FirstName", "A**B")
                     .Set("LastName", "Berg")
                     .Set("CompanyName", "X#%Y")
                     .Set("Department", "R #$# D")
                     .Save();
  Send(m, clsContact::kNewItem, {pc2_});
  const std::string data = Last("PC2");
  const std::string first = data.substr(0, data.find("\r\n"));
  // The identity block splits into its seven parts, the names once.
  const std::string block = first.substr(0, first.find("#%"));
  EXPECT_EQ(block, "CNTNEW#$SYN#$PCA_000007#$A* *B**Berg#$X# %Y#$#$600#$-");
  std::string key, value;
  ItemGeneral::ProcesLine("Department #$# " + std::string("R # $# D"), key, value);
  EXPECT_THAT(data, HasSubstr("\r\nDepartment #$# R # $# D\r\n"));
  EXPECT_EQ(value, "R # $# D");
}

TEST_F(WriterTest, APartnerWhoseFileFailsGetsTheContactAtTheNextInspection) {
  const auto m = Anna();
  Baseline(m);
  m.Set("JobTitle", "Pilot");
  m.Save();
  pc3_->SavePathLAN("\\\\SERVER\\Other\\PC1\\PC3");
  host_->ReadOnly("Other");
  Send(m, clsContact::kChangedItem, Both());
  EXPECT_THAT(Last("PC2"), HasSubstr("\r\nJobTitle #$# Pilot"));
  // The mirror as before, the contact marked for the next inspection.
  EXPECT_EQ(Named(m, "kxJobTitle"), "");
  EXPECT_TRUE(mon_->GetNamedProp(m, "kxInspect", 2).ToBool());
  EXPECT_FALSE(Dirty(m));

  host_->ReadOnly("Other", false);
  Send(m, clsContact::kChangedItem, Both());
  EXPECT_THAT(Last("PC2"), HasSubstr("\r\nJobTitle #$# Pilot"));
  EXPECT_EQ(Named(m, "kxJobTitle"), "Pilot");
}

TEST_F(WriterTest, AnEmptyListWritesNothingButMarksTheContact) {
  const auto m = Anna("");
  Send(m, clsContact::kNewItem, {});
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_EQ(Named(m, "kxSCid"), "PCA_000007");
  EXPECT_EQ(Named(m, "kxFldID"), "PCA0001");
  EXPECT_THAT(LogWith("clsContact.CrCntMsgData: for PCA_000007: Anna Berg for computers  in "
                      "folders like "),
              SizeIs(1));
}

TEST_F(WriterTest, SyncDataWithoutASyncJobFailsWith920AndItsReport) {
  const auto m = Anna();
  auto cnt = Wrap(m, s_.contacts);
  cnt->EventSource(clsContact::kSyncData);
  std::string report;
  EXPECT_EQ(os::testing::ErrorOf([&] { cnt->CreateContactMsgData({pc2_}, &report); }), 920);
  EXPECT_THAT(report, HasSubstr("Error during creation of sync data for contact: Berg, Anna"));
  EXPECT_THAT(report, HasSubstr("kxSCid: PCA_000001"));
  EXPECT_THAT(Files("PC2"), IsEmpty());
}

}  // namespace
}  // namespace tov::testing
