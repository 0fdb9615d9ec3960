// Forced ahead of every C++ source by g++ 12 (see cmake/Tovimer.cmake): the
// standard string headers are read first with -Wrestrict off, so the false
// overlap reports that compiler's optimiser gives for std::string copies
// inlined from them stay silent, while a call in our own code that really
// overlaps is still reported where it is written.
#pragma once
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include <string>
#include <string_view>
#pragma GCC diagnostic pop
