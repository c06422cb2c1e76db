// The record map of several takes merged, as CSV.
#pragma once

#include <cstdio>

#include "scan/takes/takes.hpp"

namespace ferrite {

// Header record,bytes,status,agree,source,doubt,from; source as FILE@SECONDS.
void write_takes_csv(std::FILE* out, const Takes& takes);

}  // namespace ferrite
