// The designs and small helpers every wizard page shares: its labels,
// links and options, its colours, the focus and the help pages.
#pragma once

#include <cstdint>
#include <string>

#include "engine/control/SrvGlobals.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/core/Error.h"
#include "platform/forms/Control.h"
#include "platform/forms/Controls.h"
#include "platform/os/Registry.h"

namespace tov::pages {

inline constexpr os::HKEY kHkcu = os::HKEY_CURRENT_USER;
inline constexpr forms::Color kWhite = 0xFFFFFF;
inline constexpr forms::Color kNavy = 0x800000;
inline constexpr forms::Color kRed = 0x0000FF;
inline constexpr int32_t kNoObject = 91;

inline forms::Font Bold(double size = 8.25) {
  forms::Font f;
  f.bold = true;
  f.size = size;
  return f;
}

// A page's text. No back colour of its own: it shows its container's, the
// white header band or the grey page.
inline forms::LabelDesign Body(forms::Rect at, bool visible = true) {
  return {.at = at, .visible = visible, .word_wrap = true};
}

inline forms::LabelDesign BoldBody(forms::Rect at) {
  forms::LabelDesign d = Body(at);
  d.font = Bold();
  return d;
}

inline forms::LabelDesign BoldOf(forms::LabelDesign d) {
  d.font.bold = true;
  return d;
}

inline forms::LabelDesign Hidden(forms::LabelDesign d) {
  d.visible = false;
  return d;
}

// A "Tell me more..." link.
inline forms::LabelDesign Link(forms::Rect at, bool bold = false) {
  forms::LabelDesign d = Body(at);
  d.fore_color = forms::vbBlue;
  d.font.underline = true;
  d.font.bold = bold;
  return d;
}

inline forms::OptionButtonDesign Option(forms::Rect at, bool value = false, bool bold = false) {
  forms::OptionButtonDesign d;
  d.at = at;
  d.value = value;
  d.font.bold = bold;
  return d;
}

// The focus where the person types next; a page not on screen yet takes none.
inline void Focus(forms::Control& c) {
  try {
    c.SetFocus();
  } catch (const Error&) {
  }
}

inline void OpenHelp(SrvGlobals& g, const std::string& page) {
  kxOpenInBrowser(g, g.makerWebSite + page);
}

}  // namespace tov::pages
