// The language texts of the engine's tool windows, "#$" filled in order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/control/SrvGlobals.h"

namespace tov {

// The search goes on behind each inserted value, so a "#$" inside a value stays: "#$ and #$" with
// "a#$" and "b" gives "a#$ and b". Surplus values are dropped, surplus marks remain.
inline std::string FillText(std::string text, std::initializer_list<std::string> values) {
  size_t at = 0;
  for (const std::string& v : values) {
    at = text.find("#$", at);
    if (at == std::string::npos) break;
    text.replace(at, 2, v);
    at += v.size();
  }
  return text;
}

// Without a language object the text is empty.
inline std::string LangText(const SrvGlobals& g, int16_t number,
                            std::initializer_list<std::string> values = {}) {
  return FillText(g.lang ? g.lang->GetStr(number) : std::string(), values);
}

}  // namespace tov
