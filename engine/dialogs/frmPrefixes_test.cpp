/*
 * Plays scripted users against the two subject prefix dialogs and checks what each run leaves
 * behind. A test first queues its clicks and typing with ui_.On, then Run shows the dialog and
 * returns once the script has closed it. The results are then read from the partners' registry
 * keys, the settings in g(), the messages shown, the log and the partner list file. Several tests
 * run a dialog more than once, and later runs build on what earlier ones stored.
 */
#include "engine/dialogs/frmPrefixes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/dialogs/MakerPages.h"
#include "engine/dialogs/frmPrefixesP2P.h"
#include "engine/dialogs/frmPsw.h"
#include "engine/folders/MonitorWorld_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

using os::testing::kHkcu;
constexpr const char* kLongName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 26 characters

// Three partners kept in their registry sub-keys P1 to P3: PC2, PC3 and one
// with a 26-character name, each with the prefix it chose for itself.
class PrefixesTest : public testing::MonitorWorld {
 protected:
  // The partners are saved to the registry as well as handed to the engine, so a dialog finds them
  // in both places.
  PrefixesTest() {
    const char* names[] = {"PC2", "PC3", kLongName};
    const char* own[] = {"P2", "P3", "LN"};
    comps_.clear();
    for (int i = 0; i < 3; ++i) {
      auto comp = std::make_shared<clsComputer>(g());
      comp->ID("P" + std::to_string(i + 1));
      comp->Name(names[i]);
      comp->PrefixOnOther(own[i]);
      comp->SaveToRegistry(false);
      comps_.push_back(comp);
    }
    // The copied pointers refer to the same objects, so a test can look through comps_ at what a
    // dialog did to the engine's partners.
    g().gaComputers = comps_;
    g().gbNoComps = false;
  }
  // Counts from 0 while the sub-keys count from 1, in step with the IDs set in the constructor:
  // Key(0) ends in P1.
  std::string Key(int i) { return g().settingsKey + "\\P" + std::to_string(i + 1); }
  // The partner's "Prefix" value; "" when it is not there.
  std::string Prefix(int i) { return g().registry->GetStringValue(kHkcu, Key(i), "Prefix", false); }
  // The tests expect -1 as long as no OK has stored a choice, and 1 once the user's prefixes are
  // switched on.
  int32_t UseSetByMe() {
    return g().registry->GetLongValue(kHkcu, g().settingsKey, "PrefixUseSetByMe", true);
  }
  // Works for both dialogs because each has a UserClosedDialog flag. The script must be queued
  // before the call and must end by closing the dialog, as the call waits for that. The returned
  // pointer keeps the closed form alive, so its PrefixesAreSet can still be read.
  template <typename F>
  std::shared_ptr<F> Run() {
    auto f = std::make_shared<F>(g());
    g().ShowToviWindow(*f, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    EXPECT_TRUE(f->UserClosedDialog);
    return f;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& r : ui_.ShownNamed("frmMessage")) out.push_back(r.Text("lblMessage"));
    return out;
  }
  // The LAN server folder with this computer's line in its partner list.
  std::filesystem::path LanServer(const std::string& own_prefix) {
    const auto server = tmp_.path() / "server";
    std::filesystem::create_directories(server);
    lan_.AddHost("SERVER").Share("ToviServer", server);
    g().goComputers = std::make_shared<clsComputers>(g());
    g().goComputers->CSsrvPath("\\\\SERVER\\ToviServer");
    g().geConnectMode = 0;
    g().ownPrefix = own_prefix;
    // The partner's line stands before this computer's own, so a rewrite that merely took the
    // first line would be noticed.
    os::testing::WriteFile(server / "CnfComputers.txt",
                           "L001=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix=P2\r\n"
                           "L000=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=" +
                               own_prefix + "\r\n");
    return server / "CnfComputers.txt";
  }
  // The cast is unchecked, so the name must be that of a text box on the form.
  static forms::TextBox& Box(forms::Form& f, const char* name) {
    return *static_cast<forms::TextBox*>(f.FindControl(name));
  }
  // Clears the box as the person does: in it, every character deleted.
  static bool ClearBox(forms::Form& f, const char* name) {
    forms::TextBox& box = Box(f, name);
    // The click comes first because a prefix is stored when its box is left, and a box that was
    // never entered cannot be left. A refused click makes the step return false.
    if (!box.UserClick()) return false;
    box.Text("");
    return true;
  }

  std::vector<std::shared_ptr<clsComputer>> comps_;
};

TEST_F(PrefixesTest, OpensOnTheFirstTabWithThePartnersOwnPrefixes) {
  ui_.On("frmPrefixes").Click("cmdCancel");
  auto f = Run<frmPrefixes>();
  const auto shown = ui_.ShownNamed("frmPrefixes").at(0);
  EXPECT_EQ(shown.caption, g().lang->GetStr(953));
  EXPECT_EQ(shown.Control("SSTab1")->tab, 0);
  EXPECT_EQ(shown.Control("optPrUseOther")->value, "True");
  EXPECT_EQ(shown.Control("optPrUseMe")->value, "False");
  EXPECT_EQ(shown.Control("lblPrefixOthers"), nullptr);  // on tab 1
  const std::string pad(24, ' ');
  // The name column is 25 characters wide with two blanks after it. PC2 is 3 characters plus 24 of
  // padding, so its prefix starts after 27. The 26-character name is one too long: it keeps 23
  // letters and gets two dots, again 25, and with the blanks and LN the row has 29.
  EXPECT_EQ(shown.Control("lstOthers")->text,
            "PC2" + pad + "P2\nPC3" + pad + "P3\nABCDEFGHIJKLMNOPQRSTUVW..  LN");
  EXPECT_EQ(shown.Control("lstComps")->text, std::string("PC2\nPC3\n") + kLongName);
  EXPECT_EQ(OthersRow(kLongName, "LN").size(), 29u);
  EXPECT_EQ(OthersRow("ABCDEFGHIJKLMNOPQRSTUVWXY", "").size(), 27u);  // 25: whole
  EXPECT_EQ(OthersRow("ABCDEFGHIJKLMNOPQRSTUVWXY", "").substr(0, 25), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(UseSetByMe(), -1);
  EXPECT_FALSE(f->PrefixesAreSet);
}

TEST_F(PrefixesTest, SetByMeControlsFollowTheOptionsAndNothingIsTakenWithoutPartners) {
  // The fields start as true, so the checks for disabled controls fail if the first look never
  // took place.
  struct Seen {
    bool list = true, box = true;
  } off, on;
  ui_.On("frmPrefixes")
      .Do("look at the controls",
          [&](forms::Form& f) {
            auto& p = static_cast<frmPrefixes&>(f);
            off = {p.lstComps.Enabled(), p.txtPrefix.Enabled()};
            return true;
          })
      .Click("optPrUseMe")
      .Do("look again",
          [&](forms::Form& f) {
            auto& p = static_cast<frmPrefixes&>(f);
            on = {p.lstComps.Enabled(), p.txtPrefix.Enabled()};
            return true;
          })
      .Click("cmdCancel");
  Run<frmPrefixes>();
  EXPECT_FALSE(off.list);
  EXPECT_FALSE(off.box);
  EXPECT_TRUE(on.list);
  EXPECT_TRUE(on.box);

  // No partner configured: empty, disabled lists, and a typed prefix goes
  // nowhere.
  g().gbNoComps = true;
  // One null entry stands for the missing partners, so the dialog must go by gbNoComps and not by
  // the length of the array.
  g().gaComputers = {nullptr};
  bool others_enabled = true;
  ui_.On("frmPrefixes")
      .Click("optPrUseMe")
      .Type("txtPrefix", "ZZ")
      .Do("look at the lists",
          [&](forms::Form& f) {
            auto& p = static_cast<frmPrefixes&>(f);
            others_enabled = p.lstOthers.Enabled() || p.lstComps.Enabled();
            // The counts are the result of the step itself, while the enabled states are carried
            // out to be checked after the run.
            return p.lstOthers.ListCount() == 0 && p.lstComps.ListCount() == 0;
          })
      .Click("cmdOK");
  Run<frmPrefixes>();
  EXPECT_FALSE(others_enabled);
  // The registry keys of the three partners still exist although the engine's array was replaced,
  // so a stray ZZ would show up here.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Prefix(i), "");
}

TEST_F(PrefixesTest, APrefixIsStoredForItsPartnerAsTheBoxIsLeft) {
  // Typed for PC2, then PC3 clicked: PC2 keeps it although the dialog is
  // cancelled.
  ui_.On("frmPrefixes")
      .Click("optPrUseMe")
      .Type("txtPrefix", "AB")
      .Select("lstComps", 1)
      .Click("cmdCancel");
  Run<frmPrefixes>();
  EXPECT_EQ(Prefix(0), "AB");
  EXPECT_EQ(Prefix(1), "");
  // Cancel keeps the stored prefix but not the choice of whose prefixes to use; that is written by
  // OK alone.
  EXPECT_EQ(UseSetByMe(), -1);
  EXPECT_FALSE(g().settings.PrefixUseSetByMe);

  // Cleared and left: the value goes; an empty box left for PC3 writes
  // nothing.
  std::string shown_for_pc2;
  // The second run opens with PC2 selected again and AB read back into the box. Clearing it and
  // selecting PC3 leaves the box for PC2. The click into the empty box and then on Cancel leaves
  // it once more, this time for PC3.
  ui_.On("frmPrefixes")
      .Click("optPrUseMe")
      .Do("read the box",
          [&](forms::Form& f) {
            shown_for_pc2 = Box(f, "txtPrefix").Text();
            return true;
          })
      .Do("clear the box", [](forms::Form& f) { return ClearBox(f, "txtPrefix"); })
      .Select("lstComps", 1)
      .Click("txtPrefix")
      .Click("cmdCancel");
  Run<frmPrefixes>();
  EXPECT_EQ(shown_for_pc2, "AB");
  EXPECT_EQ(Prefix(0), "");
  // The partner object has to follow the registry, or the engine would go on using the removed
  // prefix.
  EXPECT_EQ(comps_[0]->PrefixSetByMe(), "");
  EXPECT_EQ(Prefix(1), "");
}

TEST_F(PrefixesTest, APrefixNeverHoldsTheListSeparatorsBracketsOrControlCharacters) {
  // As an older version may have stored it.
  comps_[2]->PrefixSetByMe("L[N]");
  // Each partner gets its bad characters by another way: typed for PC2, set from code for PC3, and
  // already stored for the third. The last one only needs its box entered and left for L[N] to be
  // written back as LN.
  ui_.On("frmPrefixes")
      .Click("optPrUseMe")
      .Type("txtPrefix", "A#[\tB]C")
      .Select("lstComps", 1)
      .Do("set the box from code",
          [](forms::Form& f) {
            Box(f, "txtPrefix").UserClick();
            // The text is compared straight after it is set, which shows that the box filters on
            // every change and not only on key presses or when it is left.
            Box(f, "txtPrefix").Text("X]Y\r");
            return Box(f, "txtPrefix").Text() == "XY";
          })
      .Select("lstComps", 2)
      .Do("leave the box read from the registry",
          [](forms::Form& f) { return Box(f, "txtPrefix").UserClick(); })
      .Click("cmdOK");
  auto f = Run<frmPrefixes>();
  EXPECT_EQ(Prefix(0), "ABC");
  EXPECT_EQ(Prefix(1), "XY");
  EXPECT_EQ(Prefix(2), "LN");
  // The partner list separates its fields with #$, so dropping # is enough to keep a prefix from
  // forming a separator, and a lone $ may stay. Here #, both brackets and the two control
  // characters go, and a$bc remains.
  EXPECT_THAT(PrefixWithoutBadCharacters("a#$b\x7f[c]\x01"), "a$bc");
  // OK with the user's prefixes switches them on.
  EXPECT_EQ(UseSetByMe(), 1);
  EXPECT_TRUE(g().settings.PrefixUseSetByMe);
  EXPECT_TRUE(f->PrefixesAreSet);
  // With the switch on, the partner answers with the user's ABC and no longer with P2, the prefix
  // it chose for itself.
  EXPECT_EQ(comps_[0]->Prefix(), "ABC");
}

TEST_F(PrefixesTest, ARefusedPasswordLeavesTheOwnPrefixAsItWas) {
  const std::filesystem::path list = LanServer("AB");
  const std::string before = os::testing::ReadFile(list);
  g().settings.AdminPswSet = true;
  // The real password window is put in, so the refusal runs through its own code.
  services_->new_psw_window = [](SrvGlobals& g) { return std::make_shared<frmPsw>(g); };
  bool box_shown = true;
  ui_.On("frmPrefixes")
      .Tab("SSTab1", 1)
      .Click("cmdChangePrefix")
      .Do("look at the box",
          [&](forms::Form& f) {
            box_shown = static_cast<frmPrefixes&>(f).txtChangePrefix.Visible();
            return true;
          })
      .Click("cmdOK");
  // Cancel closes the password window before the typed text is compared, so the single message 696
  // is not the one that window shows for a wrong entry.
  ui_.On("frmPsw").Type("txtPsw1", "wrong").Click("cmdCancel");
  ui_.On("frmMessage").Click("cmdOk");
  Run<frmPrefixes>();
  EXPECT_FALSE(box_shown);
  EXPECT_THAT(Messages(), ElementsAre(g().lang->GetStr(696)));
  // The dialog was closed with OK, so the unchanged file shows that OK writes no own prefix after
  // a refusal.
  EXPECT_EQ(os::testing::ReadFile(list), before);
  EXPECT_EQ(g().ownPrefix, "AB");
}

TEST_F(PrefixesTest, TheOwnPrefixChangesInThePartnerListOnOk) {
  const std::filesystem::path list = LanServer("AB");
  // Opened and left as it was: nothing changes.
  ui_.On("frmPrefixes").Tab("SSTab1", 1).Click("cmdChangePrefix").Click("cmdOK");
  Run<frmPrefixes>();
  // OK with an unchanged prefix must not start a rewrite, which would leave a line in the log.
  EXPECT_THAT(LogWith("frmPrefixes.cmdOK"), SizeIs(0));

  std::string shown_prefix;
  // The old AB is deleted before XY is typed, so the box ends up holding XY alone.
  ui_.On("frmPrefixes")
      .Tab("SSTab1", 1)
      .Do("read the own prefix",
          [&](forms::Form& f) {
            shown_prefix = static_cast<frmPrefixes&>(f).lblThePrefix.Caption();
            return true;
          })
      .Click("cmdChangePrefix")
      .Do("clear the box", [](forms::Form& f) { return ClearBox(f, "txtChangePrefix"); })
      .Type("txtChangePrefix", "XY")
      .Click("cmdOK");
  Run<frmPrefixes>();
  EXPECT_EQ(g().ownPrefix, "XY");
  EXPECT_THAT(LogWith("frmPrefixes.cmdOK"),
              ElementsAre(::testing::HasSubstr(
                  "frmPrefixes.cmdOK: prefix from this computer will be changed in the "
                  "CnfComputers.txt files from 'AB' to 'XY'")));
  // The whole file is compared: the partner's line, the order of the lines and their ends must
  // survive, and only the prefix on the PC1 line changes.
  EXPECT_EQ(os::testing::ReadFile(list),
            "L001=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix=P2\r\n"
            "L000=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=XY\r\n");
  EXPECT_EQ(shown_prefix, "AB");

  // An empty own prefix is allowed; a list that cannot be rewritten is
  // reported and the dialog still closes.
  std::filesystem::remove(list);
  ui_.On("frmPrefixes")
      .Tab("SSTab1", 1)
      .Click("cmdChangePrefix")
      .Do("clear the box", [](forms::Form& f) { return ClearBox(f, "txtChangePrefix"); })
      .Click("cmdOK");
  ui_.On("frmMessage").Click("cmdOk");
  Run<frmPrefixes>();
  // The new prefix counts on this computer even though it could not be written to the list.
  EXPECT_EQ(g().ownPrefix, "");
  EXPECT_THAT(Messages(), ElementsAre(g().lang->GetStr(1236, "LAN")));
}

TEST_F(PrefixesTest, PeerToPeerOkAlwaysSwitchesToTheUsersPrefixes) {
  g().geConnectMode = 3;
  // This dialog has no options to choose from, so OK is all it takes to switch. Selecting PC3
  // leaves the box and stores A]B for PC2 as AB.
  ui_.On("frmPrefixesP2P").Type("txtPrefix", "A]B").Select("lstComps", 1).Click("cmdOK");
  auto f = Run<frmPrefixesP2P>();
  EXPECT_EQ(Prefix(0), "AB");
  EXPECT_EQ(UseSetByMe(), 1);
  EXPECT_TRUE(g().settings.PrefixUseSetByMe);
  EXPECT_TRUE(f->PrefixesAreSet);
  const auto shown = ui_.ShownNamed("frmPrefixesP2P").at(0);
  EXPECT_EQ(shown.caption, g().lang->GetStr(953));
  EXPECT_EQ(shown.Text("lblComp"), g().lang->GetStr(949));

  // Enter in the box is OK, and keeps what the box holds.
  ui_.On("frmPrefixesP2P").Select("lstComps", 1).Type("txtPrefix", "CD").PressEnter();
  EXPECT_TRUE(Run<frmPrefixesP2P>()->PrefixesAreSet);
  EXPECT_EQ(Prefix(1), "CD");

  ui_.On("frmPrefixesP2P").Click("cmdCancel");
  // The setting is still on from the runs before, but PrefixesAreSet tells only of this dialog,
  // which was cancelled.
  EXPECT_FALSE(Run<frmPrefixesP2P>()->PrefixesAreSet);
}

}  // namespace
}  // namespace tov
