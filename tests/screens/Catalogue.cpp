/*
 * Builds the list of windows to show, each with its named states. A state holds functions rather
 * than a window, so nothing is made or shown while the list is built; a form appears only when a
 * caller runs the state's show with the globals of one machine. Each helper makes the form, gives
 * it its texts from the language object and then shows it. Message boxes take another path: they
 * have no show and only return a request. Catalogue puts these entries first and appends the
 * groups of the other parts in an order that matters, because their scenes share the machine's
 * profiles.
 */
#include "tests/screens/Catalogue.h"

#include "engine/dialogs/frmAbout.h"
#include "engine/dialogs/frmProgress.h"
#include "engine/dialogs/frmPsw.h"
#include "engine/dialogs/frmSelProfiles.h"
#include "engine/dialogs/frmSelStores.h"
#include "engine/foundation/frmMessage.h"
#include "lang/clsAddinLang.h"

namespace tov::screens {
namespace {

std::string Text(SrvGlobals& g, int16_t nr, const std::string& a = "", const std::string& b = "") {
  return g.lang->GetStr(nr, a, b);
}

// The style and whatever fill sets are in place before Show, so the form loads with its final
// texts. The call to fill ends before this returns, which is why the callers' lambdas may capture
// g by reference.
std::shared_ptr<forms::Form> Message(SrvGlobals& g, int16_t style,
                                     const std::function<void(frmMessage&)>& fill) {
  auto frm = std::make_shared<frmMessage>(g);
  frm->MsgStyle = style;
  fill(*frm);
  frm->Show();
  return frm;
}

// For windows that need no input beyond the globals.
template <typename F>
std::shared_ptr<forms::Form> Plain(SrvGlobals& g) {
  auto frm = std::make_shared<F>(g);
  frm->Show();
  return frm;
}

// The password window as its callers open it: to set the password, or to
// ask for it with the explanation the asking action gives.
std::shared_ptr<forms::Form> Password(SrvGlobals& g, bool set, int16_t explain = 0) {
  auto frm = std::make_shared<frmPsw>(g);
  frm->IsInitialPsw(set);
  frm->FormCaption(Text(g, set ? 50 : 694));
  // Zero means no explanation. The state "ask" passes 691, so it gets caption 694 and explanation
  // 691, while "set" gets caption 50 and no explanation.
  if (explain) frm->Explain(Text(g, explain));
  frm->Show();
  return frm;
}

}  // namespace

std::vector<Entry> BasicEntries() {
  return {
      {"frmMessage",
       {{"information",
         [](SrvGlobals& g) {
           return Message(g, frmMessage::kInformation,
                          [&](frmMessage& f) { f.Message = Text(g, 281); });
         }},
        {"yesno",
         [](SrvGlobals& g) {
           return Message(g, frmMessage::kYesNo, [&](frmMessage& f) {
             f.Message = Text(g, 428, "PC2", "\\\\Personal Folders\\Calendar");
             f.CaptionCheckBox = Text(g, 164);
           });
         }},
        {"options",
         [](SrvGlobals& g) {
           return Message(g, frmMessage::kOptions, [&](frmMessage& f) {
             f.Message = Text(g, 188);
             f.CaptionOption1 = Text(g, 583);
             f.CaptionOption2 = Text(g, 610);
           });
         }},
        {"busy",
         [](SrvGlobals& g) {
           return Message(g, frmMessage::kBusy, [&](frmMessage& f) { f.Message = Text(g, 281); });
         }}}},
      {"frmPsw",
       {{"set", [](SrvGlobals& g) { return Password(g, true); }},
        {"ask", [](SrvGlobals& g) { return Password(g, false, 691); }},
        {"ask-1086", [](SrvGlobals& g) { return Password(g, false, 1086); }},
        {"ask-1087", [](SrvGlobals& g) { return Password(g, false, 1087); }},
        {"ask-1007", [](SrvGlobals& g) { return Password(g, false, 1007); }}}},
      {"frmAbout",
       {{"",
         [](SrvGlobals& g) {
           auto frm = std::make_shared<frmAbout>(g);
           frm->Show();
           return std::shared_ptr<forms::Form>(frm);
         }}}},
      {"frmProgress",
       {{"ftp",
         [](SrvGlobals& g) {
           auto frm = std::make_shared<frmProgress>(g);
           frm->DoNotShowVar("ShowFTPprogress");
           frm->CaptionForm(Text(g, 849));
           frm->CaptionCancel(Text(g, 851));
           frm->LabelExplain(Text(g, 850, "ftp.example.com"));
           frm->LabelBusy1(Text(g, 864));
           frm->ShowNoActivate();
           return std::shared_ptr<forms::Form>(frm);
         }}}},
      {"frmSelProfiles", {{"", [](SrvGlobals& g) { return Plain<frmSelProfiles>(g); }}}},
      {"frmSelStores", {{"", [](SrvGlobals& g) { return Plain<frmSelStores>(g); }}}},
      {"MsgBox",
       {{"critical", nullptr,
         [](SrvGlobals& g) {
           // The fields are the text, the icon and button flags joined in one value, and the
           // title. The null before this function is the state's empty show, so a caller has to
           // test which of the two functions is set.
           return forms::MsgBoxRequest{Text(g, 281), forms::vbCritical | forms::vbOKOnly,
                                       Text(g, 50)};
         }},
        {"question", nullptr,
         [](SrvGlobals& g) {
           return forms::MsgBoxRequest{Text(g, 428, "PC2", "Calendar"),
                                       forms::vbQuestion | forms::vbYesNo, Text(g, 50)};
         }}}},
  };
}

// The basic entries come first, then the groups in the order of the loop's list. A new group whose
// windows leave a profile behind belongs after SyncWizard.
std::vector<Entry> Catalogue() {
  std::vector<Entry> all = BasicEntries();
  // The folder-sync wizard's scene wants the machine's first profile: the
  // tool windows open one that stays, so they come last.
  for (const Group& group : {SyncWizard(), ConflictWindows(), ConnectionWizard(), ToolWindows()})
    all.insert(all.end(), group.entries.begin(), group.entries.end());
  return all;
}

}  // namespace tov::screens
