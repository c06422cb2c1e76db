// A name given after the recording that is not a take of the tape but, most likely, the image
// the user meant to write and gave without -o: one that does not exist, or a tape image.
#pragma once

#include <string>
#include <vector>

#include "scan/takes/takes.hpp"

namespace ferrite {

// Before anything is read: the line that refuses the first take after the first that does not
// exist, suggesting -o unless `image_asked` (-o was given); empty when every one exists.
std::string missing_take(const std::vector<std::string>& paths, bool image_asked);

// Once the takes are scanned: the line that refuses the first take after the first that is a
// tape image, suggesting -o unless `image_asked`; empty when there is none. A tape image is a file
// that no border decodes a record from and whose name (.cas, .p2000t) or content says what it is:
// not audio, and a whole number of 256-byte blocks, as the records of every tape image make. A
// recording as it comes off a deck, which is not cut to such a length, is never taken for one.
std::string image_among_takes(const Takes& takes, bool image_asked);

}  // namespace ferrite
