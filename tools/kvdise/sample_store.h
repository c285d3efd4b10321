// A small satellite store in the host's file layout: the sample that
// "kvdise satellites --write-sample" writes and the demo walks, and the check
// that a file has that layout before the library is given it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvdise::cli {

// The sample store's bytes, in the host's file layout.
std::vector<uint8_t> SampleStoreBytes();

// Writes the sample store at `path`; false with errno set when it cannot.
bool WriteSampleStore(const std::string& path);

// Empty when the file walks as a store (counts that fit its size, labels of
// text, nothing after the last group); else what is wrong with it.
std::string StoreLayoutProblem(const std::string& path);

}  // namespace kvdise::cli
