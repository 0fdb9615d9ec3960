// The engine's Blowfish: 16 rounds over 8-byte blocks whose halves are packed
// most significant byte first, keyed through one process-wide P-array and set
// of S-boxes. Every user sets its key and runs its whole text within one call.
#pragma once

#include <cstdint>
#include <span>

namespace tov {

// Resets the P-array and S-boxes to the published initial values.
void BlfInitTables();
// The round function.
uint32_t BlfF(uint32_t x);
void BlfEncipher(uint32_t& xl, uint32_t& xr);
void BlfDecipher(uint32_t& xl, uint32_t& xr);
// Runs the key schedule from the initial tables, the key bytes used
// cyclically. An empty key raises error 9.
void BlfKeySchedule(std::span<const uint8_t> key);
// False, leaving the current schedule in force, for a key over 56 bytes.
bool BlfSetKey(std::span<const uint8_t> key);
void BlfEncryptBlock(std::span<uint8_t, 8> block);
void BlfDecryptBlock(std::span<uint8_t, 8> block);

}  // namespace tov
