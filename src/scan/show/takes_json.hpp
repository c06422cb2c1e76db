// The JSON document of several takes: each take as the scan of one recording gives it, how the
// takes were matched and which were left out, and the merged records with the verdict.
#pragma once

#include <string>

#include "scan/show/json.hpp"
#include "scan/takes/takes.hpp"

namespace ferrite {

// `image` as written, empty when none was.
Json takes_json(const Takes& takes, const std::string& image, int exit_status);

}  // namespace ferrite
