#include "engine/foundation/clsEncrypt.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "engine/foundation/basBlowfish.h"
#include "engine/foundation/basBlowfishFns.h"
#include "engine/foundation/basConvert.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr std::string_view kInvalidString = "invalid string";
constexpr std::string_view kSelfTestText = "kTrWbnsLEQX57!?*(;_mv";
constexpr int kNewKeyLetters = 9;
constexpr int kOldKeyLetters = 10;
constexpr size_t kNewKeyDigits = 18;
constexpr size_t kCipherBlock = 8;
// The old format's output buffer, as the library's callers always sized it.
constexpr size_t kOldOutputBytes = 1000;
constexpr size_t kOldLengthDigits = 2;
// Its length digits, the value and the terminator in whole blocks that fit.
constexpr size_t kOldLongestValue = kOldOutputBytes - kOldLengthDigits - 1;

// The cipher library's entry points.
using InitKeyFn = int32_t(const char* key, const int32_t* keyLength);
using EncryptStringFn = int32_t(const char* text, char* out);
using DecryptStringFn = int32_t(const char* cipher, char* out, const int32_t* count);

bool IsNewFormat(std::string_view stored) {
  return !stored.empty() && stored.front() == 'G' && stored.find('-') == std::string_view::npos;
}

bool IsOldFormat(std::string_view stored) { return stored.find('-') != std::string_view::npos; }

// A value outside Windows-1252 kept whole as UTF-8: the marker, then the
// current or the older format. No other form begins so: the current one
// begins with "G", the older one's key is letters only.
constexpr std::string_view kWideMarker = "U8";
bool IsWideFormat(std::string_view stored) { return stored.starts_with(kWideMarker); }

bool FitsWindows1252(std::string_view value) {
  return os::text::FromWindows1252(os::text::ToWindows1252(value)) == value;
}

// VB's Mid$ from a 0-based position: empty past the end.
std::string_view From(std::string_view s, size_t pos) {
  return pos < s.size() ? s.substr(pos) : std::string_view();
}

// The last two digits of the length, with a leading zero below 10.
std::string LengthDigits(size_t length) {
  const auto n = static_cast<int>(length % 100);
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

clsEncrypt::clsEncrypt(EncryptFailureSink& sink, os::Library& ciphlet, bool oldEncryptionUsed)
    : clsEncrypt(sink, ciphlet, oldEncryptionUsed, std::random_device{}()) {}

clsEncrypt::clsEncrypt(EncryptFailureSink& sink, os::Library& ciphlet, bool oldEncryptionUsed,
                       uint32_t seed)
    : sink_(sink), ciphlet_(ciphlet), oldEncryptionUsed_(oldEncryptionUsed), letters_(seed) {}

std::string clsEncrypt::Encrypt(std::string_view psStrToEncrypt) {
  return oldEncryptionUsed_ ? EncryptOld(psStrToEncrypt) : EncryptNew(psStrToEncrypt);
}

std::string clsEncrypt::EncryptNew(std::string_view psStrToEncrypt) {
  return EncryptNewBytes(os::text::ToWindows1252(psStrToEncrypt));
}

std::string clsEncrypt::EncryptNewBytes(const std::string& bytes) {
  try {
    std::string keyDigits;
    for (const char letter : KeyLetters(kNewKeyLetters)) keyDigits += HexFromByte(letter);
    BlfSetKey(BytesFromHex(keyDigits));
    const std::string cipher = BlfEncryptString(bytes);
    return "G" + keyDigits + HexFromString(cipher);
  } catch (...) {
    ReportFailure("clsEncrypt.EncryptNew");
    return {};
  }
}

std::string clsEncrypt::EncryptKeepingText(std::string_view psStrToEncrypt) {
  if (FitsWindows1252(psStrToEncrypt)) return Encrypt(psStrToEncrypt);
  const std::string bytes(psStrToEncrypt);
  const std::string body = oldEncryptionUsed_ ? EncryptOldBytes(bytes) : EncryptNewBytes(bytes);
  return body.empty() ? body : std::string(kWideMarker) + body;
}

std::string clsEncrypt::EncryptUtf8(std::string_view psStrToEncrypt) {
  const std::string bytes(psStrToEncrypt);
  const std::string body = oldEncryptionUsed_ ? EncryptOldBytes(bytes) : EncryptNewBytes(bytes);
  return body.empty() ? body : std::string(kWideMarker) + body;
}

std::string clsEncrypt::Decrypt(std::string_view psEncryptedStr) {
  if (!IsNewFormat(psEncryptedStr) && !IsOldFormat(psEncryptedStr) &&
      !IsWideFormat(psEncryptedStr)) {
    return std::string(kInvalidString);
  }
  return ReadStored(psEncryptedStr).value_or(std::string());
}

std::string clsEncrypt::EncryptOld(std::string_view psStrToEncrypt) {
  return EncryptOldBytes(os::text::ToWindows1252(psStrToEncrypt));
}

std::string clsEncrypt::EncryptOldBytes(const std::string& value) {
  try {
    const std::string key = KeyLetters(kOldKeyLetters);
    const auto keyLength = static_cast<int32_t>(key.size());
    ciphlet_.Function<InitKeyFn>("InitKey")(key.c_str(), &keyLength);

    // The library stops at a NUL and its callers read back at most 1,000
    // bytes: refuse what could never be read back rather than store it.
    if (value.find('\0') != std::string::npos)
      Raise(err::kInvalidCall, "clsEncrypt.EncryptOld",
            "The older format cannot hold a value with a NUL character");
    if (value.size() >= kOldLongestValue + 1)
      Raise(err::kInvalidCall, "clsEncrypt.EncryptOld",
            "The older format cannot hold a value of 998 characters or more");
    std::string data = LengthDigits(value.size()) + value;
    const size_t size = (data.size() / kCipherBlock + 1) * kCipherBlock;
    data.resize(size, '\0');
    std::string out(size, '\0');
    const int32_t written =
        ciphlet_.Function<EncryptStringFn>("EncryptString")(data.c_str(), out.data());

    // Never more than the buffer holds, whatever the library answers.
    const auto count =
        static_cast<size_t>(std::clamp<int64_t>(written, 0, static_cast<int64_t>(size)));
    std::string stored = key + "-";
    for (size_t i = 0; i < count; ++i) stored += HexFromByte(static_cast<uint8_t>(out[i]));
    return stored;
  } catch (...) {
    ReportFailure("clsEncrypt.EncryptOld");
    return {};
  }
}

bool clsEncrypt::Check(std::string_view psStrToCheck, std::string_view psEncryptedStr) {
  if (IsWideFormat(psEncryptedStr)) {
    const std::optional<std::string> value = ReadStored(psEncryptedStr);
    return value && *value == psStrToCheck;
  }
  if (!IsNewFormat(psEncryptedStr) && !IsOldFormat(psEncryptedStr)) return false;
  const std::optional<std::string> value = ReadStored(psEncryptedStr);
  // The stored value went through Windows-1252 ("?" for what it lacks), so
  // the typed text is compared the same way, or it could never match again.
  return value && *value == os::text::FromWindows1252(os::text::ToWindows1252(psStrToCheck));
}

bool clsEncrypt::IsOldEncryptionUsed() {
  return Decrypt(EncryptNew(kSelfTestText)) != kSelfTestText;
}

std::optional<std::string> clsEncrypt::ReadStored(std::string_view psEncryptedStr) {
  if (IsWideFormat(psEncryptedStr)) {
    const std::string_view body = psEncryptedStr.substr(kWideMarker.size());
    return IsNewFormat(body) ? DecryptNew(body.substr(1), true) : DecryptOld(body, true);
  }
  return IsNewFormat(psEncryptedStr) ? DecryptNew(psEncryptedStr.substr(1), false)
                                     : DecryptOld(psEncryptedStr, false);
}

std::optional<std::string> clsEncrypt::DecryptNew(std::string_view psEncryptedStr, bool utf8) {
  try {
    BlfSetKey(BytesFromHex(psEncryptedStr.substr(0, kNewKeyDigits)));
    const std::string cipher = StringFromHex(From(psEncryptedStr, kNewKeyDigits));
    const std::string bytes = BlfDecryptString(cipher);
    return utf8 ? bytes : os::text::FromWindows1252(bytes);
  } catch (...) {
    ReportFailure("clsEncrypt.DecryptNew");
    return std::nullopt;
  }
}

std::optional<std::string> clsEncrypt::DecryptOld(std::string_view psEncryptedStr, bool utf8) {
  try {
    const size_t dash = psEncryptedStr.find('-');
    const std::string key = os::text::ToWindows1252(psEncryptedStr.substr(0, dash));
    std::string_view digits = psEncryptedStr.substr(dash + 1);
    digits = digits.substr(0, digits.find('-'));
    const std::string cipher = StringFromHex(digits);
    // The library would write past the buffer.
    if (cipher.size() / kCipherBlock * kCipherBlock > kOldOutputBytes) {
      Raise(err::kSubscript, "clsEncrypt.DecryptOld");
    }

    const auto keyLength = static_cast<int32_t>(key.size());
    ciphlet_.Function<InitKeyFn>("InitKey")(key.c_str(), &keyLength);
    std::string out(kOldOutputBytes, ' ');
    const auto count = static_cast<int32_t>(cipher.size());
    ciphlet_.Function<DecryptStringFn>("DecryptString")(cipher.data(), out.data(), &count);

    // The length digits are skipped unread; the enciphered terminator ends the value.
    const size_t end = out.find('\0', kOldLengthDigits);
    if (end == std::string::npos) Raise(err::kInvalidCall, "clsEncrypt.DecryptOld");
    const std::string_view bytes =
        std::string_view(out).substr(kOldLengthDigits, end - kOldLengthDigits);
    return utf8 ? std::string(bytes) : os::text::FromWindows1252(bytes);
  } catch (...) {
    sink_.LogLine("clsEncrypt.DecryptOld: string to decrypt: ");
    ReportFailure("clsEncrypt.DecryptOld");
    return std::nullopt;
  }
}

std::string clsEncrypt::KeyLetters(int count) {
  // 65 + 25r rounded half to even: "A" and "Z" come up half as often.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::string letters;
  for (int i = 0; i < count; ++i) {
    letters += static_cast<char>('A' + std::lrint(25.0 * unit(letters_)));
  }
  return letters;
}

void clsEncrypt::ReportFailure(const std::string& proc) {
  try {
    throw;
  } catch (const Error& e) {
    sink_.HandleError(proc, e.Number(), e.Description());
  } catch (const std::bad_alloc&) {
    sink_.HandleError(proc, err::kOutOfMemory, StandardErrorText(err::kOutOfMemory));
  } catch (...) {
    sink_.HandleError(proc, err::kInvalidCall, StandardErrorText(err::kInvalidCall));
  }
}

}  // namespace tov
