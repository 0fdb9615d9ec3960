// The result window of a reading run, as the run fills it: the text of
// what was found and, when a partner could not be reached, a "tell me
// more" link about that partner's connection.
#pragma once

#include <string>

namespace tov {

namespace forms {
class Form;
}

class frmMsgRemUpdates {
 public:
  virtual ~frmMsgRemUpdates() = default;
  virtual forms::Form& Window() = 0;
  virtual void Message(const std::string& value) = 0;
  // Not empty: the link about the failed connection to that partner.
  virtual void CompName(const std::string& value) = 0;
};

}  // namespace tov
