// The setting-value cipher: turns a value that must not stand in the registry
// as plain text (the server, partner, option and zip passwords) into its
// stored text and back. Writes the current format ("G", a 9-letter key in hex,
// the engine's Blowfish in hex), or the older format of the cipher library
// when the run's start-up self-test chose it; reads both in every run.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/os/Library.h"

namespace tov {

// Where clsEncrypt reports its failures: the main log and the central error
// handler. Nothing handed over ever holds a value, a key or a stored text.
class EncryptFailureSink {
 public:
  virtual ~EncryptFailureSink() = default;
  virtual void LogLine(const std::string& entry) = 0;
  // The caught error of `proc`, for clsErrHandler.HandleError with an empty
  // action text and step 0.
  virtual void HandleError(const std::string& proc, int32_t number,
                           const std::string& description) = 0;
};

class clsEncrypt {
 public:
  // `ciphlet` is the older format's library ("ciphlet.dll"), bound at its
  // first call; `oldEncryptionUsed` is the run's gbOldEncryptionUsed. Key
  // letters come from a generator seeded from std::random_device.
  clsEncrypt(EncryptFailureSink& sink, os::Library& ciphlet, bool oldEncryptionUsed);
  // The same with the key-letter generator seeded with `seed`.
  clsEncrypt(EncryptFailureSink& sink, os::Library& ciphlet, bool oldEncryptionUsed, uint32_t seed);

  // The stored text in the format the run writes.
  std::string Encrypt(std::string_view psStrToEncrypt);
  // The stored text in the current format; empty on failure.
  std::string EncryptNew(std::string_view psStrToEncrypt);
  // The value; "invalid string" for a text in neither format; empty on failure.
  std::string Decrypt(std::string_view psEncryptedStr);
  // The stored text in the older format; empty on failure.
  std::string EncryptOld(std::string_view psStrToEncrypt);
  // As Encrypt for a value Windows-1252 holds; any other value is kept
  // whole, as UTF-8 behind its own marker, so that no character becomes "?".
  std::string EncryptKeepingText(std::string_view psStrToEncrypt);
  // Always that UTF-8 form behind its marker, whatever the value holds: the
  // stored form of the logon passwords (server, share, partner). The older
  // forms still read; a save writes this one.
  std::string EncryptUtf8(std::string_view psStrToEncrypt);
  // True when the stored text reads back as exactly this value (through
  // Windows-1252 for the forms that went through it). A text in no known
  // format, or one that cannot be read, matches nothing.
  bool Check(std::string_view psStrToCheck, std::string_view psEncryptedStr);
  // True when the current format fails to give the self-test text back.
  bool IsOldEncryptionUsed();

 private:
  // The value of a text in either format, or nothing, the failure reported,
  // when it cannot be read.
  std::optional<std::string> ReadStored(std::string_view psEncryptedStr);
  // `utf8`: the bytes are the value's UTF-8, not Windows-1252.
  std::optional<std::string> DecryptNew(std::string_view psEncryptedStr, bool utf8);
  std::optional<std::string> DecryptOld(std::string_view psEncryptedStr, bool utf8);
  std::string EncryptNewBytes(const std::string& bytes);
  std::string EncryptOldBytes(const std::string& bytes);
  std::string KeyLetters(int count);
  // Hands the exception being handled to the error handler.
  void ReportFailure(const std::string& proc);

  EncryptFailureSink& sink_;
  os::Library& ciphlet_;
  const bool oldEncryptionUsed_;
  std::mt19937 letters_;
};

}  // namespace tov
