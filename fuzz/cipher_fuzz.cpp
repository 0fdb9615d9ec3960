// Stored forms of the setting-value cipher, as read back from a registry that
// anyone with the user's rights may have edited, and values round trips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/foundation/clsEncrypt.h"
#include "platform/core/Text.h"
#include "platform/os/Library.h"

namespace {

class QuietSink : public tov::EncryptFailureSink {
 public:
  void LogLine(const std::string&) override {}
  void HandleError(const std::string&, int32_t, const std::string&) override {}
};

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietSink sink;
  static tov::os::Library ciphlet("ciphlet.dll");
  static tov::clsEncrypt encrypt(sink, ciphlet, false, 1);

  const std::string input(reinterpret_cast<const char*>(data), size);
  encrypt.Decrypt(input);
  encrypt.Check(input, input);

  if (!tov::os::text::IsValidUtf8(input)) return 0;
  // What is stored is what Windows-1252 keeps of the value.
  const std::string value = tov::os::text::FromWindows1252(tov::os::text::ToWindows1252(input));
  const std::string fresh = encrypt.EncryptNew(input);
  if (value.find('\0') == std::string::npos) {
    Require(encrypt.Decrypt(fresh) == value);
    Require(encrypt.Check(input, fresh));
  }
  const std::string old = encrypt.EncryptOld(input);
  if (!old.empty()) {
    Require(encrypt.Decrypt(old) == value);
    Require(encrypt.Check(input, old));
  }
  return 0;
}
