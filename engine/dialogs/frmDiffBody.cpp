/*
 * Asks what to do when the notes of an item were changed on both sides, and keeps the one window
 * that asks it. The caller takes the window from DiffBodyWindows, fills its public fields and
 * shows it; Form_Load turns the fields into texts, the click handlers write the answer, and
 * unloading lets the two items go. The answer fields survive the unload, so the caller reads them
 * afterwards.
 */
#include "engine/dialogs/frmDiffBody.h"

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmCntShowBoth.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Date.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"
#include "platform/ol/Mapi.h"

namespace tov {
namespace {

// Both notes boxes share this design. They are locked, so the texts can be read and scrolled but
// not edited.
forms::TextBoxDesign Notes() {
  forms::TextBoxDesign d;
  d.at = {120, 240, 7575, 1215};
  d.multi_line = true;
  d.locked = true;
  return d;
}

}  // namespace

frmDiffBody::frmDiffBody(SrvGlobals& g)
    : ConflictDialog(g, "frmDiffBody", ConflictWindow(8175, 7470)),
      lblExplain(*this, "lblExplain", LabelAt(120, 120, 7695, 675)),
      frmThis(*this, "frmThis", {.at = {120, 840, 7815, 1575}}),
      txtPropThis(*this, "txtPropThis", Notes()),
      frmOther(*this, "frmOther", {.at = {120, 2520, 7815, 1575}}),
      txtPropOther(*this, "txtPropOther", Notes()),
      lblTodo(*this, "lblTodo", LabelAt(120, 4200, 7695)),
      optUpdThis(*this, "optUpdThis", {.at = {240, 4500, 7695, 435}}),
      optUpdOther(*this, "optUpdOther", {.at = {240, 4980, 7695, 435}}),
      optAppend(*this, "optAppend", {.at = {240, 5460, 7695, 615}, .value = true}),
      chkOtherImp(*this, "chkOtherImp", {.at = {240, 6180, 7695, 255}}),
      cmdShowBothCnts(*this, "cmdShowBothCnts", {.at = {120, 6600, 2400, 375}}),
      lblTellMore(*this, "lblTellMore",
                  [] {
                    forms::LabelDesign d = LabelAt(2640, 6660, 1800);
                    d.font = {.bold = true, .underline = true};
                    d.fore_color = forms::vbBlue;
                    return d;
                  }()),
      cmdClose(*this, "cmdClose", {.at = {6600, 6600, 1215, 375}, .default_button = true}) {
  // The two boxes have the same coordinates, which count from their frame; without this they would
  // lie on top of each other.
  txtPropThis.PlaceIn(frmThis);
  txtPropOther.PlaceIn(frmOther);
  chkOtherImp.OnClick = [this] {
    // Each click sets the value anew, so one click gives 14, a second gives 15, and 0 remains only
    // when the box was not touched.
    IsSameForNextImports = chkOtherImp.Value() == forms::vbChecked ? 14 : 15;
  };
  cmdClose.OnClick = [this] {
    // The options are read only here. A window closed in another way keeps the kAppend that
    // Form_Load set, whatever option is marked.
    Choice = optUpdThis.Value() ? kImport : optUpdOther.Value() ? kKeepThis : kAppend;
    UserClosedDialog = true;
    Unload();
  };
  cmdShowBothCnts.OnClick = [this] {
    try {
      frmCntShowBoth::Open(this->g(), redObjOnThis, redObjOnOther, CompName);
    } catch (...) {
      if (this->g().errHandler)
        this->g().errHandler->HandleError("frmDiffBody.cmdShowBothCnts_Click");
    }
  };
  lblTellMore.OnClick = [this] {
    kxOpenInBrowser(this->g(), this->g().makerWebSite + "faq#checkbody");
  };
}

void frmDiffBody::Form_Load() {
  Choice = kAppend;
  IsSameForNextImports = 0;
  UserClosedDialog = false;

  const ol::mapi::Message item = ol::mapi::Message::From(redObjOnThis);
  const std::string kind = g().gofldmon ? g().gofldmon->GetItemDesc(item) : std::string();
  // The title takes the bare subject; the times added below go into the explanation only.
  Caption(Text(544, kind) + ItemSubject);
  cmdClose.Caption(Text(6));
  std::string subject = ItemSubject;
  if (ItemGeneral::IsAppointmentItem(redObjOnThis)) {
    const std::string& locale = g().machine().Locale();
    auto shown = [&](const char* name) {
      return os::date::FormatUser(item.Get(name).ToDate(), os::date::UserForm::GeneralDate, locale);
    };
    subject += " (" + shown("Start") + " - " + shown("End") + ")";
  }
  lblExplain.Caption(Text(541, kind, subject, CompName));
  frmThis.Caption(Text(542) + DateThis);
  txtPropThis.Text(AsText(PropThis));
  frmOther.Caption(Text(543, CompName) + DateOther);
  txtPropOther.Text(AsText(PropOther));
  lblTodo.Caption(Text(545));
  optUpdThis.Caption(Text(546, CompName));
  optUpdOther.Caption(Text(1152, CompName));
  optAppend.Caption(Text(548, CompName));
  chkOtherImp.Caption(Text(631));
  cmdShowBothCnts.Caption(Text(556));
  cmdShowBothCnts.Visible(ItemGeneral::IsContactItem(redObjOnThis));
  lblTellMore.Caption(Text(270));
}

void frmDiffBody::Form_QueryUnload(bool& /*cancel*/, int16_t /*unload_mode*/) {
  // The items are let go here on each way of closing, so the caller has to set both again before
  // the next showing.
  UserClosedDialog = true;
  redObjOnThis = ol::Object();
  redObjOnOther = ol::Object();
}

std::shared_ptr<frmDiffBody> DiffBodyWindows::Window(SrvGlobals& g) {
  // A window belongs to the SrvGlobals it was made with, so one made for another is released
  // before a new one is built.
  if (instance_ && &instance_->g() != &g) Release(instance_->g());
  if (!instance_) instance_ = std::make_shared<frmDiffBody>(g);
  return instance_;
}

void DiffBodyWindows::Release(const SrvGlobals& g) {
  if (!instance_ || &instance_->g() != &g) return;
  // The member is emptied first, so code that runs during the unload finds no window here, while
  // the local pointer keeps the object alive until the end.
  const std::shared_ptr<frmDiffBody> window = std::move(instance_);
  if (window->IsLoaded()) window->Unload();
}

TOV_WINDOW_CLASS(frmDiffBody);

}  // namespace tov
