/*
 * Sends distribution lists through the processor and checks what reaches each partner computer:
 * message text, companion files, named properties left on the list, and log lines. Most tests
 * build a list, send it as new, edit it through the fake user and send it as changed. The first
 * send leaves the mirrors and the member string that the second is compared with, so the order of
 * the sends matters. Messages pile up per partner during a test, so a count that stays the same
 * proves that a send wrote nothing.
 */
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/app/ProductionServices.h"
#include "engine/items/distlists/DistList_testing.h"
#include "engine/items/distlists/clsDistlist.h"
#include "platform/core/Text.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/ProfileStore.h"

namespace tov::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

class WrapperTest : public DistListWorldTest {
 protected:
  WrapperTest() {
    // The first list sent in a test gets PCA_000043 and the next PCA_000044; the expected headers
    // and monitor calls rely on this.
    mon_->next_id = 43;
    ann_ = Contact("Ann", "ann@x.com");
    bob_ = Contact("Bob", "bob@z.com", "", "+31205550000");
  }
  // "Team": Ann by her e-mail, Bob by his business fax.
  ol::mapi::Message Team(const std::string& name = "Team") {
    const auto list = List(name);
    w_.User().AddMember(list, ann_);
    // The 3 picks Bob's business fax, so he is listed as "Bob (Business Fax)" with his fax number
    // as address.
    w_.User().AddMember(list, bob_, 3);
    return list;
  }
  void Send(const ol::Object& list, int32_t source) {
    proc_->CreateDLDataFiles(list, false, source, s_.contacts, nullptr);
  }
  std::string Last(const std::string& partner) {
    const auto texts = Texts(partner);
    // With no message the result is empty, so a test fails on a text mismatch instead of calling
    // back() on an empty vector.
    return texts.empty() ? std::string() : texts.back();
  }
  static std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find("\r\n"));
  }
  // The lines after the first, without the frame's closing line break.
  static std::string Body(const std::string& text) {
    // The body starts at the line break itself, so expected texts begin with "\r\n". "H\r\nA\r\n"
    // gives "\r\nA", and a header alone, "H\r\n", gives an empty body.
    const size_t at = text.find("\r\n");
    if (at == std::string::npos) return {};
    std::string body = text.substr(at);
    if (body.ends_with("\r\n")) body.resize(body.size() - 2);
    return body;
  }
  std::string Path() { return mon_->CreateFolderPathAndType(s_.contacts, false); }

  ol::mapi::Message ann_, bob_;
};

TEST_F(WrapperTest, ANewListGetsItsIDAndGoesInFullToEachPartner) {
  const auto list = Team();
  w_.User().Edit(list, {{"Categories", "Work"}});
  Send(list, clsDistlist::kNewItem);

  for (const char* partner : {"PC2", "PC3"}) {
    const auto texts = Texts(partner);
    ASSERT_THAT(texts, SizeIs(1)) << partner;
    // The header has five fields parted by "#%", and the first is itself parted by "#$". The 2
    // after the name is the number of members; the one-member list in the separator test has 1
    // there.
    const std::vector<std::string> f = SplitAll(FirstLine(texts[0]), "#%");
    ASSERT_THAT(f, SizeIs(5));
    EXPECT_EQ(f[0], "DLINEW#$SYN#$PCA_000043#$Team#$2#$600");
    // The expected path comes from the same folder monitor, so this checks its place in the header
    // and not its form.
    EXPECT_EQ(f[1], Path());
    EXPECT_TRUE(os::date::ParseFixed(f[2]).has_value()) << f[2];
    EXPECT_EQ(f[3], os::date::FormatFixed(list.CreationTime()));
    EXPECT_EQ(f[4], "False");
    const std::string body = Body(texts[0]);
    // An ordinary member is name and address; a fax member is name, fax number and then the
    // contact's e-mail, parted by "*$".
    EXPECT_THAT(body, StartsWith("\r\nDlName #$# Team\r\nMemberAdd  #$# Ann*$ann@x.com\r\n"
                                 "MemberAddFax  #$# Bob (Business Fax)*$+31205550000*$bob@z.com"));
    EXPECT_THAT(body, ::testing::EndsWith("\r\nCatAll #$# Work"));
    EXPECT_THAT(body, Not(HasSubstr("Sensitivity"))) << "normal lists say nothing of it";
    EXPECT_THAT(body, Not(HasSubstr("Body #$#")));
    EXPECT_THAT(body, Not(HasSubstr("MessageClass")));
  }
  EXPECT_EQ(Named(list, "kxSCid"), "PCA_000043");
  // The list is sent to two partners but takes one ID: the number is drawn once, and the ID is
  // registered once, as the last of the three calls.
  EXPECT_THAT(mon_->calls, ElementsAre("GetNextItemID(LastContactID,1)", "SYNCMP(Contacts)",
                                       "AddIDtoItemIDs(PCA_000043)"));
  // Each entry stands between semicolons, and a fax entry carries "F*" before its number. Later
  // sends find added and removed members by comparing with this string.
  EXPECT_EQ(Named(list, "RecipsOld"), ";ann@x.com;F*+31205550000;");
  EXPECT_EQ(Named(list, "Cnv576", 2), "True");
  EXPECT_EQ(Named(list, "kxDlName"), "Team");
  EXPECT_EQ(Named(list, "kxFldID"), "PCA0001");
  EXPECT_NE(Named(list, "kxToviLMT"), "");
  EXPECT_FALSE(list.live()->dirty());
}

TEST_F(WrapperTest, AListWhoseIDCannotBeSavedWritesNothing) {
  const auto list = Team();
  // The fault is tied to this list's entry ID, so only its own save fails. The ID must then be
  // gone from the list again, as the last check shows.
  w_.Faults().Fail(ol::Op::Save, ol::hr::kCannotSave, 1, list.EntryID());
  Send(list, clsDistlist::kNewItem);
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_THAT(LogWith("New DLID could not be saved; NO datafiles created!"), SizeIs(1));
  EXPECT_EQ(Named(list, "kxSCid"), "");
}

TEST_F(WrapperTest, AChangedListCarriesOnlyWhatChangedWithMembersAsAddAndRemoveLines) {
  const auto list = Team();
  Send(list, clsDistlist::kNewItem);
  // Positions count from 1, so this takes Ann out. Her address is in the old member string but no
  // longer in the list, which gives the MemberRemove line; Carl is the reverse case, and Bob,
  // found in both, gives no line.
  w_.User().RemoveMember(list, 1);
  w_.User().AddOneOffMember(list, "Carl", "carl@y.com");
  Send(list, clsDistlist::kChangedItem);

  for (const char* partner : {"PC2", "PC3"}) {
    const auto texts = Texts(partner);
    ASSERT_THAT(texts, SizeIs(2)) << partner;
    EXPECT_THAT(FirstLine(texts[1]), StartsWith("DLIUPD#$SYN#$PCA_000043#$Team#$2#$600#%"));
    EXPECT_EQ(Body(texts[1]), "\r\nMemberAdd  #$# Carl*$carl@y.com\r\nMemberRemove  #$# ann@x.com");
  }
  EXPECT_EQ(Named(list, "RecipsOld"), ";F*+31205550000;carl@y.com;");
  EXPECT_THAT(LogWith("clsDistList.HasDLChanged: TRUE; changes =  Members"), SizeIs(1));

  // Nothing changed since: nothing is written.
  Send(list, clsDistlist::kChangedItem);
  EXPECT_THAT(Texts("PC2"), SizeIs(2));
  EXPECT_THAT(LogWith("Distributionlist has NOT changed; NO data is created"), SizeIs(1));
}

TEST_F(WrapperTest, AFaxMemberMadeOrdinaryAndAMemberWithoutAddressAreAddedAgain) {
  const auto list = Team();
  Send(list, clsDistlist::kNewItem);
  w_.User().RemoveMember(list, 2);
  // The number is the same, but the old string holds "F*+31205550000" and the list now has a plain
  // "+31205550000". They count as different members, so one is added and the fax entry removed.
  w_.User().AddOneOffMember(list, "Bob", "+31205550000");
  w_.User().AddOneOffMember(list, "Nobody", "");
  Send(list, clsDistlist::kChangedItem);
  EXPECT_EQ(Body(Last("PC2")),
            "\r\nMemberAdd  #$# Bob*$+31205550000\r\nMemberAdd  #$# Nobody*$"
            "\r\nMemberRemoveFax  #$# +31205550000");
}

TEST_F(WrapperTest, OnlyTheOrderChangedWritesNothingYetStampsTheList) {
  const auto list = Team();
  Send(list, clsDistlist::kNewItem);
  const std::string stamp = Named(list, "kxToviLMT");
  w_.User().RemoveMember(list, 1);
  w_.User().AddMember(list, ann_);
  // The clock must move on, or the second stamp could equal the first and the comparison below
  // would prove nothing.
  lan_.Advance(5000);
  Send(list, clsDistlist::kChangedItem);
  EXPECT_THAT(Texts("PC2"), SizeIs(1));
  // The member string follows the new order although no member line was due and no message was
  // written.
  EXPECT_EQ(Named(list, "RecipsOld"), ";F*+31205550000;ann@x.com;");
  EXPECT_NE(Named(list, "kxToviLMT"), stamp);
  EXPECT_FALSE(list.live()->dirty());
}

TEST_F(WrapperTest, AMemberStringOfNamesLooksForAddedMembersByNameAndForNoRemovedOnes) {
  const auto list = Team();
  Send(list, clsDistlist::kNewItem);
  // As an older version left it.
  mon_->SetNamedProp(list, "RecipsOld", Variant(";ANN;F*Bob (Business Fax);Dan;"), 0);
  // False marks the string as holding names instead of addresses. "ANN" still matches Ann, so case
  // does not count, and Dan, who is not in the list, yields no remove line. The send rewrites the
  // string with addresses and sets the mark to True.
  mon_->SetNamedProp(list, "Cnv576", Variant(false), 2);
  w_.User().AddOneOffMember(list, "Carl", "carl@y.com");
  Send(list, clsDistlist::kChangedItem);
  EXPECT_EQ(Body(Last("PC2")), "\r\nMemberAdd  #$# Carl*$carl@y.com");
  EXPECT_THAT(LogWith("clsDistList.ProcessMembersChanged: memberstring has already been converted "
                      "from names to emailaddresses; not looking for removed members!"),
              SizeIs(1));
  EXPECT_EQ(Named(list, "RecipsOld"), ";ann@x.com;F*+31205550000;carl@y.com;");
  EXPECT_EQ(Named(list, "Cnv576", 2), "True");
}

TEST_F(WrapperTest, ABodyTravelsBesideTheMessageAndItsClearingAsDel) {
  const auto list = Team();
  Send(list, clsDistlist::kNewItem);
  w_.User().Edit(list, {{"Body", "Bring cake"}});
  Send(list, clsDistlist::kChangedItem);
  for (const char* partner : {"PC2", "PC3"}) {
    const std::string body = Body(Last(partner));
    // The Body line carries only a time; the text itself goes in an .rtf file beside the message.
    EXPECT_EQ(body, "\r\nBody #$# " + os::date::FormatFixed(machine_.clock().Now())) << partner;
    const auto files = Files(partner);
    EXPECT_THAT(files, Contains(::testing::EndsWith(".rtf"))) << partner;
  }
  const auto rtf_count = [&] {
    int n = 0;
    for (const auto& f : Files("PC2")) n += f.ends_with(".rtf");
    return n;
  };
  EXPECT_EQ(rtf_count(), 1);

  w_.User().Edit(list, {{"Body", ""}});
  Send(list, clsDistlist::kChangedItem);
  EXPECT_EQ(Body(Last("PC2")), "\r\nBody #$# @DEL@");
  // Clearing the body sends the @DEL@ mark without a file, so the count stays at the one from the
  // earlier send.
  EXPECT_EQ(rtf_count(), 1);
}

TEST_F(WrapperTest, ACustomMessageClassTravelsWithTheNewListOnly) {
  const auto list = Team();
  w_.User().Edit(list, {{"MessageClass", "IPM.DistList.Custom"}});
  Send(list, clsDistlist::kNewItem);
  EXPECT_THAT(Last("PC2"), HasSubstr("\r\nMessageClass #$# IPM.DistList.Custom\r\nMemberAdd"));
  // A later change of name sends the name alone; the message class is not repeated.
  w_.User().Edit(list, {{"DLName", "Team 2"}});
  Send(list, clsDistlist::kChangedItem);
  EXPECT_EQ(Body(Last("PC2")), "\r\nDlName #$# Team 2");
}

TEST_F(WrapperTest, AFaxMemberWhoseContactCannotBeReadEndsInItsSeparator) {
  const auto list = Team();
  // The list entry still has the fax number, but the e-mail has to come from the contact. Without
  // it the member is still sent, with an empty last field after the "*$".
  w_.Other().Remove(bob_);
  Send(list, clsDistlist::kNewItem);
  EXPECT_THAT(Last("PC2"),
              HasSubstr("\r\nMemberAddFax  #$# Bob (Business Fax)*$+31205550000*$\r\n"));
  EXPECT_THAT(LogWith("AddressEntry's Contact for fax entry Bob (Business Fax) could not be "
                      "retrieved due to error"),
              SizeIs(1));
}

TEST_F(WrapperTest, SeparatorsInNamesNeverCutTheData) {
  const auto list = List("A#%B");
  w_.User().AddOneOffMember(list, "Eve*$Bad", "eve@x.com");
  Send(list, clsDistlist::kNewItem);
  const std::string text = Last("PC2");
  const std::vector<std::string> f = SplitAll(FirstLine(text), "#%");
  ASSERT_THAT(f, SizeIs(5));
  // A space is put inside the separator, so "A#%B" becomes "A# %B" and the header still splits
  // into five fields. The DlName line keeps the name as it is, while a member name is broken up at
  // "*$", which parts the fields of its line.
  EXPECT_EQ(f[0], "DLINEW#$SYN#$PCA_000043#$A# %B#$1#$600");
  EXPECT_THAT(text, HasSubstr("\r\nDlName #$# A#%B\r\n"));
  EXPECT_THAT(text, HasSubstr("\r\nMemberAdd  #$# Eve* $Bad*$eve@x.com"));
}

TEST_F(WrapperTest, APrivateListStaysHereAndComesBackInFullWhenNormalAgain) {
  g_->settings.SyncPrivateContacts = false;
  const auto secret = Team("Secret");
  w_.User().Edit(secret, {{"Sensitivity", int32_t{2}}});
  // The private list writes no file but still uses up PCA_000043, which is why the next list is
  // PCA_000044.
  Send(secret, clsDistlist::kNewItem);
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_THAT(LogWith("NO datafiles created, DL is Private"), SizeIs(1));

  mon_->calls.clear();
  const auto list = Team();
  Send(list, clsDistlist::kNewItem);
  w_.User().Edit(list, {{"Sensitivity", int32_t{2}}});
  Send(list, clsDistlist::kChangedItem);
  w_.User().Edit(list, {{"DLName", "Team 2"}});
  Send(list, clsDistlist::kChangedItem);
  EXPECT_THAT(Texts("PC2"), SizeIs(1));
  // Turning private asks the monitor for one deletion. The rename that follows, while the list is
  // still private, neither repeats it nor writes a message.
  EXPECT_EQ(std::count(mon_->calls.begin(), mon_->calls.end(), "ITMDEL(PCA_000044)"), 1);
  EXPECT_EQ(Named(list, "kxSensitivity"), "2");

  w_.User().Edit(list, {{"Sensitivity", int32_t{0}}});
  Send(list, clsDistlist::kChangedItem);
  const auto texts = Texts("PC3");
  ASSERT_THAT(texts, SizeIs(2));
  // Although sent as a changed item, the list goes out as DLINEW with all its members, under its
  // old ID and with the name it got while private.
  EXPECT_THAT(texts[1], StartsWith("DLINEW#$SYN#$PCA_000044#$Team 2#$2#$"));
  EXPECT_THAT(texts[1], HasSubstr("\r\nMemberAdd  #$# Ann*$ann@x.com"));
  EXPECT_EQ(Named(list, "kxSensitivity"), "");
}

TEST_F(WrapperTest, AnInvalidFolderIDIsToldOncePerWrapperAndTheListIsStamped) {
  forms::testing::ScriptedUi user(machine_);
  user.On("frmMessage").Click("cmdOk");
  // Two answers are enough for four calls: each of the two wrappers shows its message once, on its
  // first call.
  user.On("frmMessage").Click("cmdOk");
  for (const char* id : {"", "--"}) {
    mon_->folder_ids[s_.contacts.EntryID()] = id;
    const auto list = Team();
    clsDistlist dl(*g_);
    dl.SetDL(list, s_.contacts);
    dl.EventSource(clsDistlist::kNewItem);
    dl.CreateDLMsgData(g_->gaComputers);
    dl.CreateDLMsgData(g_->gaComputers);
    EXPECT_NE(Named(list, "kxToviLMT"), "") << id;
    EXPECT_EQ(Named(list, "kxSCid"), "") << id;
  }
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_THAT(user.ShownNamed("frmMessage"), SizeIs(2));
  // Both calls of the "--" wrapper log the line, so showing the message once does not silence the
  // log. The wrapper with the empty ID logs a text without "--" and is not counted here.
  EXPECT_THAT(LogWith("FolderID for folder Contacts is Invalid:--! NO DATA IS CREATED!"),
              SizeIs(2));
}

TEST_F(WrapperTest, AReadOnlyFolderStampsTheListAndWritesNoFile) {
  mon_->read_only.insert(s_.contacts.EntryID());
  const auto list = Team();
  Send(list, clsDistlist::kNewItem);
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_NE(Named(list, "kxToviLMT"), "");
  // The marks, folder ID included, are saved even though no file is written.
  EXPECT_EQ(Named(list, "kxFldID"), "PCA0001");
}

TEST_F(WrapperTest, SyncDataThatFailsRaises920WithItsReportAndCompareDataIsAlwaysADuplicate) {
  const auto list = Team();
  {
    // The failed run still leaves PCA_000043 on the list, and the compare data below is sent under
    // that same ID.
    clsDistlist dl(*g_);
    dl.SetDL(list, s_.contacts);
    dl.EventSource(clsDistlist::kSyncData);
    std::string report;
    // No sync-data job runs: the folder's path cannot be had.
    EXPECT_EQ(os::testing::ErrorOf([&] { dl.CreateDLMsgData(g_->gaComputers, &report); }), 920);
    EXPECT_THAT(report, StartsWith("Error during creation of sync data for DL: New DL\r\n"
                                   "kxSCid: PCA_000043\r\nError nr: 91: sync data is written "
                                   "outside a sync-data job"));
  }
  const auto compare = tmp_.path() / "server" / "PC1" / "PC2" / "Compare";
  std::filesystem::create_directories(compare);
  clsDistlist dl(*g_);
  dl.SetDL(list, s_.contacts);
  dl.EventSource(clsDistlist::kCompareData);
  // Duplicate is switched off on purpose: the header must still end in True, because compare data
  // overrides the setting.
  dl.CreateDuplicate(false);
  dl.CreateDLMsgData({g_->gaComputers[0]});
  ASSERT_THAT(MessageFileNames(compare), SizeIs(1));
  const std::string first = FirstLine(MessageFileText(compare / MessageFileNames(compare)[0]));
  EXPECT_THAT(first, StartsWith("CMPDLI#$SYN#$PCA_000043#$Team#$2#$"));
  EXPECT_THAT(first, ::testing::EndsWith("#%True"));
  EXPECT_THAT(Files("PC3"), IsEmpty());
}

// The folder monitor hands new and changed lists to the processor the
// engine makes, where it once met none (91) at every inspection.
TEST_F(WrapperTest, TheEnginesProcessorSendsTheListsTheFolderMonitorHandsOver) {
  // Puts the production processor in the global slot, since the sends below go through the folder
  // monitor and not through Send().
  g_->goDLProc = ProductionServices().NewDLprocessor(*g_);
  const auto list = Team();
  mon_->CreateItemNewMsg(list, s_.contacts, false, nullptr, false);
  w_.User().AddOneOffMember(list, "Carl", "carl@y.com");
  mon_->CreateItemChangedMsg(list, s_.contacts);
  const auto texts = Texts("PC3");
  ASSERT_THAT(texts, SizeIs(2));
  EXPECT_THAT(texts[0], StartsWith("DLINEW#$SYN#$PCA_000043#$Team#$2#$"));
  // The fields' change times follow as a last line.
  EXPECT_THAT(Body(texts[1]), StartsWith("\r\nMemberAdd  #$# Carl*$carl@y.com\r\nkxFieldTimes #$# "));
  EXPECT_THAT(LogWith("New distribution list message created for: PCA_000043 Team"), SizeIs(1));
  // Errors on this path would show up in the log, so the test also looks there and not only at the
  // messages written.
  EXPECT_THAT(LogWith("error# 91"), IsEmpty());
  EXPECT_THAT(LogWith("Object variable"), IsEmpty());
}

}  // namespace
}  // namespace tov::testing
