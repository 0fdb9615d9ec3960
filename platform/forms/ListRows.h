// What a list box and a drop-down list share: rows of text, each with a
// 32-bit item data, and the picked row (ListIndex). Setting ListIndex from
// code raises Click, as the person's pick does. A design with a per-row
// selection (`selected`) keeps it row for row with the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/Error.h"
#include "platform/forms/Control.h"

namespace tov::forms {

namespace err {
inline constexpr int32_t kInvalidArrayIndex = 381;
}  // namespace err

template <class D>
class ListRows : public ControlOf<D> {
 public:
  // 5 for a row that is not there.
  void RemoveItem(int32_t at);
  void Clear();
  int32_t ListCount() const { return static_cast<int32_t>(this->state().rows.size()); }
  // 381 for a row that is not there.
  std::string List(int32_t at) const { return this->state().rows[Row(at)]; }
  void List(int32_t at, const std::string& value) { this->state().rows[Row(at)] = value; }
  int32_t ItemData(int32_t at) const { return this->state().item_data[Row(at)]; }
  void ItemData(int32_t at, int32_t value) { this->state().item_data[Row(at)] = value; }
  // -1 when no row is picked.
  int32_t ListIndex() const { return this->state().list_index; }
  // 380 outside -1 to ListCount - 1; raises Click when it changes.
  void ListIndex(int32_t value);
  const forms::Font& Font() const { return this->state().font; }
  void Font(forms::Font value) { this->state().font = std::move(value); }

  std::string ShownValue() const override { return std::to_string(this->raw().list_index); }

  std::function<void()> OnClick;

 protected:
  ListRows(Form& parent, std::string name, const D& design, int16_t index)
      : ControlOf<D>(parent, std::move(name), index, design) {
    Fill();
  }

  size_t Row(int32_t at) const {
    if (at < 0 || at >= ListCount()) Raise(err::kInvalidArrayIndex, this->Name());
    return static_cast<size_t>(at);
  }
  // Where AddItem puts a row: before `at` (0 to ListCount), at the end for
  // -1; 5 outside that.
  size_t AddPlace(int32_t at) {
    const auto count = static_cast<int32_t>(this->state().rows.size());
    if (at < -1 || at > count) Raise(5, this->Name());
    return at < 0 ? this->state().rows.size() : static_cast<size_t>(at);
  }
  void InsertRow(size_t pos, const std::string& item);

  bool Focusable() const override { return true; }
  void Reset() override {
    ControlOf<D>::Reset();
    Fill();
  }

 private:
  static constexpr bool kSelects = requires(D d) { d.selected; };
  // Every row has its item data (0 unless the design says otherwise) and
  // its selection.
  void Fill() {
    D& s = this->raw();
    s.item_data.resize(s.rows.size(), 0);
    if constexpr (kSelects) s.selected.resize(s.rows.size(), false);
  }
};

template <class D>
void ListRows<D>::InsertRow(size_t pos, const std::string& item) {
  D& s = this->state();
  const auto at = static_cast<std::ptrdiff_t>(pos);
  s.rows.insert(s.rows.begin() + at, item);
  s.item_data.insert(s.item_data.begin() + at, 0);
  if constexpr (kSelects) s.selected.insert(s.selected.begin() + at, false);
  if (s.list_index >= static_cast<int32_t>(pos)) ++s.list_index;
}

template <class D>
void ListRows<D>::RemoveItem(int32_t at) {
  D& s = this->state();
  if (at < 0 || at >= static_cast<int32_t>(s.rows.size())) Raise(5, this->Name());
  s.rows.erase(s.rows.begin() + at);
  s.item_data.erase(s.item_data.begin() + at);
  if constexpr (kSelects) s.selected.erase(s.selected.begin() + at);
  if (s.list_index == at)
    s.list_index = -1;
  else if (s.list_index > at)
    --s.list_index;
}

template <class D>
void ListRows<D>::Clear() {
  D& s = this->state();
  s.rows.clear();
  s.item_data.clear();
  if constexpr (kSelects) s.selected.clear();
  s.list_index = -1;
}

template <class D>
void ListRows<D>::ListIndex(int32_t value) {
  D& s = this->state();
  if (value < -1 || value >= static_cast<int32_t>(s.rows.size()))
    Raise(err::kInvalidPropertyValue, this->Name());
  if (value == s.list_index) return;
  s.list_index = value;
  this->Fire(OnClick);
}

}  // namespace tov::forms
