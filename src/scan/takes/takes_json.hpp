// The JSON document of several takes: each take as the scan of one recording gives it, how the
// takes were matched and which were left out, and the merged records with the verdict.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "scan/takes/takes.hpp"

namespace ferrite {

// `image` as written, empty when none was.
nlohmann::ordered_json takes_json(const Takes& takes, const std::string& image, int exit_status);

}  // namespace ferrite
