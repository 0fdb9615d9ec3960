/*
 * Ties a text box to the prefix character rule and links the rows of a partner list to the
 * engine's computer array. A row carries its partner's array index as item data, which
 * PartnerAtRow uses to find the partner again.
 */
#include "engine/dialogs/PrefixBox.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/MakerPages.h"
#include "engine/dialogs/frmPrefixes.h"

namespace tov {

void KeepPrefixCharacters(forms::TextBox& box) {
  box.OnKeyPress = [](int32_t& key) {
    // Backspace still edits the box.
    constexpr int32_t kBackspace = 8;
    // Setting the key to 0 swallows it.
    if (key > 0 && key != kBackspace && !IsPrefixCharacter(static_cast<char32_t>(key))) key = 0;
  };
  box.OnChange = [&box] {
    const std::string clean = PrefixWithoutBadCharacters(box.Text());
    // Writing back only a changed text ends the recursion: a change raised by this assignment
    // finds clean text.
    if (clean != box.Text()) box.Text(clean);
  };
}

void FillPartnerList(SrvGlobals& g, forms::ListBox& list, bool others) {
  list.Clear();
  for (size_t i = 0; i < g.gaComputers.size(); ++i) {
    const std::shared_ptr<clsComputer>& comp = g.gaComputers[i];
    if (!comp) continue;
    list.AddItem(others ? OthersRow(comp->Name(), comp->PrefixOnOther()) : comp->Name());
    // Empty places are skipped, so row and index can differ: with A, null, B the second row
    // carries 2.
    list.ItemData(list.ListCount() - 1, static_cast<int32_t>(i));
  }
}

std::shared_ptr<clsComputer> PartnerAtRow(SrvGlobals& g, const forms::ListBox& list) {
  const int32_t row = list.ListIndex();
  if (row < 0) return nullptr;
  const auto at = static_cast<size_t>(list.ItemData(row));
  // The array may have become shorter since the list was filled.
  return at < g.gaComputers.size() ? g.gaComputers[at] : nullptr;
}

void StorePrefixSetByMe(clsComputer* partner, const std::string& text) {
  if (!partner) return;
  if (!text.empty()) {
    if (text != partner->PrefixSetByMe()) partner->PrefixSetByMe(text);
  } else if (!partner->PrefixSetByMe().empty()) {
    partner->PrefixSetByMe("");
  }
}

}  // namespace tov
