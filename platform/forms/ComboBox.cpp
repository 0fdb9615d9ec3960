/*
 * Adds rows to a list and keeps the choice as a row index, negative when nothing is chosen. The
 * text is looked up from that index, and both assigning text and a user's choice end in ListIndex.
 */
#include "platform/forms/ComboBox.h"

#include <algorithm>

#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov::forms {

ComboBox::ComboBox(Form& parent, std::string name, const Design& design, int16_t index)
    : ListRows(parent, std::move(name), design, index) {}

void ComboBox::AddItem(const std::string& item, int32_t at) {
  size_t pos = AddPlace(at);
  const ComboBoxDesign& s = state();
  // An explicit position wins over sorting. Otherwise the row goes before the first one that folds
  // greater, so equals keep their order of arrival: "b" added to "A", "B", "C" lands at index 2.
  if (at < 0 && s.sorted) {
    const auto after = std::find_if(s.rows.begin(), s.rows.end(), [&](const std::string& row) {
      return os::text::Fold(row) > os::text::Fold(item);
    });
    pos = static_cast<size_t>(after - s.rows.begin());
  }
  InsertRow(pos, item);
}

std::string ComboBox::Text() const {
  const ComboBoxDesign& s = state();
  return s.list_index < 0 ? std::string() : s.rows[static_cast<size_t>(s.list_index)];
}

void ComboBox::Text(const std::string& value) {
  const ComboBoxDesign& s = state();
  // The match is exact, case included, and the first of several equal rows is chosen.
  const auto it = std::find(s.rows.begin(), s.rows.end(), value);
  if (it == s.rows.end()) Raise(err::kInvalidPropertyValue, Name());
  ListIndex(static_cast<int32_t>(it - s.rows.begin()));
}

bool ComboBox::UserChoose(int32_t row) {
  if (!CanTakeInput() || row < 0 || row >= static_cast<int32_t>(raw().rows.size())) return false;
  // Without the focus the choice stays unchanged, yet the input counts as handled.
  if (!TakeFocus()) return true;
  ListIndex(row);
  return true;
}

std::string ComboBox::ShownText() const {
  const ComboBoxDesign& s = raw();
  return s.list_index < 0 ? std::string() : s.rows[static_cast<size_t>(s.list_index)];
}

}  // namespace tov::forms
