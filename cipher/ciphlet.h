// The cipher library's three exports: Blowfish in electronic-codebook mode
// under one process-wide key, for the older stored format of setting values.
// Block halves are loaded least significant byte first. Arguments are not
// checked; buffers and counts are the caller's to get right.
#pragma once

#include <cstdint>

extern "C" {

// Schedules the key from its first *keyLength bytes, used cyclically (a length
// below 1 counts as 1). Returns 0xFFFF when a key had been set before, else 0.
[[gnu::visibility("default")]] int32_t InitKey(const char* key, const int32_t* keyLength);

// Enciphers the zero-terminated text with its terminator and zero bytes to the
// end of the block: n div 8 + 1 blocks for n bytes. Returns the bytes written,
// or 0, writing nothing, before any key.
[[gnu::visibility("default")]] int32_t EncryptString(const char* text, char* out);

// Deciphers *count div 8 blocks of cipher into out. Returns 0, writing
// nothing, before any key; otherwise the bytes written.
[[gnu::visibility("default")]] int32_t DecryptString(const char* cipher, char* out,
                                                     const int32_t* count);
}
