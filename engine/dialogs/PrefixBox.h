// What both subject prefix dialogs share: the partner lists, the partner a
// row stands for, and the prefix box that takes no "#", "[", "]" or control
// character and stores its text for a partner as it is left.
#pragma once

#include <memory>
#include <string>

#include "platform/forms/Controls.h"
#include "platform/forms/ListBox.h"

namespace tov {

class SrvGlobals;
class clsComputer;

// Drops those characters as they are typed (KeyPress) and from a text set
// from code.
void KeepPrefixCharacters(forms::TextBox& box);
// One row a partner of the engine's computer array, in its order, the row's
// item data its place there; with `others` the row layout of lstOthers.
void FillPartnerList(SrvGlobals& g, forms::ListBox& list, bool others);
// The partner of the list's selected row; null when none is.
std::shared_ptr<clsComputer> PartnerAtRow(SrvGlobals& g, const forms::ListBox& list);
// Leaving the prefix box: a text is stored as the partner's prefix at once;
// an empty one clears a prefix only when there is one. Nothing without a
// partner.
void StorePrefixSetByMe(clsComputer* partner, const std::string& text);

}  // namespace tov
