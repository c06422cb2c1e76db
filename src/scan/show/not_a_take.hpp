// A name among the recordings that is not a recording of the tape but, most likely, the image the
// user meant to write and gave without -o: one that does not exist, or a tape image. It is
// caught wherever it stands, the first name included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/takes/takes.hpp"

namespace ferrite {

// Before anything is read, of several takes: the line that refuses the first that does not
// exist, suggesting -o unless `image_asked` (-o was given); empty when every one exists. (A single
// recording that does not exist is refused by the reader, as any file that can't be opened.)
std::string missing_take(const std::vector<std::string>& paths, bool image_asked);

// What tells a tape image from a recording: no border decodes a record from it, and its name
// (.cas, .p2000t) or content says what it is: not audio, and a whole number of 256-byte blocks,
// as the records of every tape image make. A recording as it comes off a deck, which is not cut to
// such a length, is never taken for one.
struct Candidate {
  std::string path;
  bool audio = false;
  std::uint64_t frames = 0;
  // A border decodes a record from it.
  bool decodes = false;
};

// The line that refuses `c` when it is a tape image, suggesting -o unless `image_asked` or it is
// `alone`, the only name given; empty when it is not one.
std::string image_given_as_recording(const Candidate& c, bool image_asked, bool alone = false);

// Once the takes are scanned: the same for the first of them that is a tape image.
std::string image_among_takes(const Takes& takes, bool image_asked);

}  // namespace ferrite
