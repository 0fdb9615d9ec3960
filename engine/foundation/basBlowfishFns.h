// Whole texts through the engine's Blowfish under the key last set: padding to
// 8-byte blocks and back. Texts here are byte strings, one byte per character
// in the ANSI code page (Windows-1252).
#pragma once

#include <string>
#include <string_view>

namespace tov {

// Pads with 1 to 8 bytes of the pad's own length, then enciphers block by block.
std::string BlfEncryptString(std::string_view bytes);
// Deciphers every whole block and drops the padding that the last byte names;
// bytes after the last whole block come back as blanks.
std::string BlfDecryptString(std::string_view bytes);

}  // namespace tov
