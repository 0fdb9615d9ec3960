// The synchronised fields of a contact, one row each: its key (the
// property's name, its changed flag, its name in the change list and its
// data-file key), its mirror, how it is compared and mirrored, and the host
// versions that know it. The change test walks the rows in table order;
// the mirror writer and the data file take their own orders over the same
// rows, and the import takes a text field's line as it comes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tov::contact_fields {

enum class Kind {
  kText,       // as read, exactly; CR LF pairs do not count
  kTextLines,  // a street or city: line breaks moved, added or removed do not count
  kNumber,     // 0 is mirrored as the empty text
  kDate,       // whole minutes; the no-date is no date
  kBoolean,
  kCategories,   // without the marker categories
  kPictureSize,  // the size of each "ContactPicture" attachment
  kAttachments,  // the signature of the attachments but the picture
  kLinks,        // the linked contacts' names
  kFlags,        // the follow-up flag group
  kReminders,    // the reminder group
  kBody,         // its checksum
  kUserFields,
  kSubject,  // its mirror is refreshed, nothing more
};

struct Field {
  std::string_view key;
  std::string_view mirror;
  Kind kind;
  // Tested and mirrored from this host version year on, and before the
  // other one.
  int32_t from_year = 0;
  int32_t before_year = 9999;
  // The change test's step for its error report.
  int16_t step = 7;
  // The data file carries no line for it (the mailing address), and the
  // import takes none.
  bool no_line = false;
};

// In the order the change test makes its tests.
std::span<const Field> Fields();
// The row of that key; null when there is none.
const Field* Find(std::string_view key);
// The fields whose mirrors SetPropsInNamedProps writes, in its order, after
// the special mirrors.
std::span<const std::string_view> MirrorOrder();
// The keys of the data file's lines, in its order: rows of the table, and
// "MessageClass" and the three address lines ("BusinessAddress", ...),
// which have none.
std::span<const std::string_view> LineOrder();

inline bool InYear(const Field& f, int32_t year) {
  return year >= f.from_year && year < f.before_year;
}

}  // namespace tov::contact_fields
