/*
 * Carries run-time failures as one exception type and maps error numbers to their standard English
 * text. Raise settles the description before it throws, so a handler finds a text even where the
 * caller gave only a number. StandardErrorText depends on nothing but its argument and can be
 * called without raising anything.
 */
#include "platform/core/Error.h"

#include <utility>

namespace tov {

Error::Error(int32_t number, std::string source, std::string description)
    : number_(number), source_(std::move(source)), description_(std::move(description)) {}

void Raise(int32_t number, std::string source, std::string description) {
  // Only an empty description is replaced: Raise(94, "Variant") arrives with "Invalid use of
  // Null", and what() returns the same text. A description given by the caller is kept, whatever
  // the number.
  if (description.empty()) description = StandardErrorText(number);
  throw Error(number, std::move(source), std::move(description));
}

std::string StandardErrorText(int32_t number) {
  switch (number) {
    case 3:
      return "Return without GoSub";
    case 5:
      return "Invalid procedure call or argument";
    case 6:
      return "Overflow";
    case 7:
      return "Out of memory";
    case 9:
      return "Subscript out of range";
    case 11:
      return "Division by zero";
    case 13:
      return "Type mismatch";
    case 52:
      return "Bad file name or number";
    case 53:
      return "File not found";
    case 54:
      return "Bad file mode";
    case 55:
      return "File already open";
    case 57:
      return "Device I/O error";
    case 58:
      return "File already exists";
    case 61:
      return "Disk full";
    case 62:
      return "Input past end of file";
    case 67:
      return "Too many files";
    case 68:
      return "Device unavailable";
    case 70:
      return "Permission denied";
    case 71:
      return "Disk not ready";
    case 74:
      return "Can't rename with different drive";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    case 91:
      return "Object variable or With block variable not set";
    case 94:
      return "Invalid use of Null";
    // The cases from here on are not in strict numeric order; the order has no effect on the
    // result.
    case 380:
      return "Invalid property value";
    case 381:
      return "Invalid property array index";
    case 364:
      return "Object was unloaded";
    case 400:
      return "Form already displayed; can't show modally";
    case 401:
      return "Can't show non-modal form when modal form is displayed";
    case 424:
      return "Object required";
    case 429:
      return "ActiveX component can't create object";
    case 438:
      return "Object doesn't support this property or method";
    case 453:
      return "Specified DLL function not found";
    case 457:
      return "This key is already associated with an element of this collection";
    case 32755:
      return "Cancel was selected.";
    // A number without a case is no failure: 1000, for example, gets this general text, so the
    // result is never empty.
    default:
      return "Application-defined or object-defined error";
  }
}

}  // namespace tov
