/*
 * Lays out the about box, fills in its texts when it loads and opens the support address on a
 * click. The website label gets its text once, at construction; the other captions are set in
 * Form_Load. The support address exists in two forms: the label shows a readable text fixed at
 * load, while the click handler asks SupportAddress again and opens a full address.
 */
#include "engine/dialogs/frmAbout.h"

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/MakerPages.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

forms::Form::Design AboutWindow() {
  forms::Form::Design d;
  d.at = {0, 0, 5025, 4770};
  d.centred = true;
  d.max_button = false;
  return d;
}

forms::Font Large() { return forms::Font{.size = 9.75}; }

forms::LabelDesign Centred(forms::Rect at, forms::Font font = {}, std::string caption = {},
                           forms::Color colour = forms::vbButtonText) {
  return {.at = at,
          .caption = std::move(caption),
          .alignment = forms::vbCenter,
          .font = std::move(font),
          .fore_color = colour};
}

// The address without its scheme (and a closing "/"), as a link shows it.
std::string WithoutScheme(const std::string& address) {
  const size_t at = address.find("://");
  std::string shown = at == std::string::npos ? address : address.substr(at + 3);
  if (!shown.empty() && shown.back() == '/') shown.pop_back();
  return shown;
}

bool HasWebScheme(const std::string& address) {
  return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

}  // namespace

// The initialisers read the parameter g because the member g_ is declared after the controls and
// is bound last.
frmAbout::frmAbout(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmAbout", AboutWindow()),
      lblTovimer(*this, "lblTovimer", Centred({120, 240, 4695, 255}, Large())),
      lblVersion(
          *this, "lblVersion",
          {.at = {120, 660, 2295, 255}, .alignment = forms::vbRightJustify, .font = Large()}),
      lblVersionInfo(*this, "lblVersionInfo", {.at = {2535, 660, 2280, 255}, .font = Large()}),
      lblCompany(*this, "lblCompany", Centred({120, 1200, 4695, 255})),
      Image1(*this, "Image1",
             {.at = {1756, 1560, 1512, 624}, .picture = "logo.png", .stretch = true}),
      lblWebsite(*this, "lblWebsite",
                 Centred({120, 2280, 4695, 255}, {}, WithoutScheme(g.makerWebSite))),
      lblTechSup(*this, "lblTechSup", Centred({120, 2880, 4695, 255})),
      lblTMbackup(*this, "lblTMbackup",
                  Centred({120, 3180, 4695, 255}, forms::Font{.bold = true, .underline = true}, {},
                          forms::vbBlue)),
      cmdClose(*this, "cmdClose", {.at = {1905, 3720, 1215, 375}, .default_button = true}),
      g_(g) {
  lblTMbackup.OnClick = [this] {
    OpenWebAddress(g_, SupportAddress(), "frmAbout.lblTMbackup_Click");
  };
  cmdClose.OnClick = [this] { Unload(); };
}

std::string frmAbout::SupportAddress() const {
  const std::string& stored = g_.techSupportURL;
  if (stored.empty()) return MakerPageAddress(g_, MakerPage::kSupport);
  return HasWebScheme(stored) ? stored : "http://" + stored;
}

void frmAbout::Form_Load() {
  // Cleared at each load, so a window loaded a second time does not still count as closed.
  UserClosedDialog = false;
  clsAddinLang& lang = *g_.lang;
  Caption(lang.GetStr(152));
  lblVersion.Caption(lang.GetStr(154));
  lblVersionInfo.Caption(std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
                         std::to_string(kVersionRevision));
  lblCompany.Caption(lang.GetStr(155));
  cmdClose.Caption(lang.GetStr(6));
  lblTovimer.Caption(lang.GetStr(153, " PRO"));
  lblTechSup.Caption(lang.GetStr(424) + ":");
  // A stored address is shown unchanged, with its scheme if it has one; the maker's own address
  // loses its scheme for display.
  const std::string& stored = g_.techSupportURL;
  lblTMbackup.Caption(stored.empty() ? WithoutScheme(MakerPageAddress(g_, MakerPage::kSupport))
                                     : stored);
}

void frmAbout::Form_Unload(bool& /*cancel*/) { UserClosedDialog = true; }

TOV_WINDOW_CLASS(frmAbout);

}  // namespace tov
