// --json: machine-readable output, one JSON object per line on standard
// output, written with nlohmann-json.
#pragma once

#include <nlohmann/json.hpp>

#include "command.h"

namespace kvdise::cli {

using Json = nlohmann::ordered_json;  // keys in the order written

void AddJsonFlag(CLI::App& command, bool& json);

// One line; flushed, so that a reader of a watch sees each sample at once.
void PrintJson(const Json& object);

}  // namespace kvdise::cli
