/*
 * Catches names given as recordings that cannot be takes of a tape, and builds the line that
 * refuses them. The check for missing files needs only the names, so it can run before anything is
 * read. The check for tape images needs the outcome of a scan, because a file from which a border
 * decodes a record is accepted whatever its name or length. An empty string means there is nothing
 * to refuse.
 */
#include "scan/show/not_a_take.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "scan/show/report.hpp"

namespace ferrite {

namespace {

// Every record of a tape image holds a whole number of these.
constexpr std::uint64_t block_bytes = 256;

bool named_as_image(const std::string& path) {
  std::string extension = split_extension(base_name(path)).second;
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".cas" || extension == ".p2000t";
}

// What the user most likely meant.
std::string meant(const std::string& path, bool image_asked) {
  return image_asked ? "leave it out of the recordings"
                     : "to write the image there, give -o " + quoted(path);
}

}  // namespace

std::string missing_take(const std::vector<std::string>& paths, bool image_asked) {
  if (paths.size() < 2) return "";
  for (const std::string& path : paths) {
    struct stat info;
    // Other failures of stat pass here; only a name that does not exist is refused.
    if (stat(path.c_str(), &info) != 0 && errno == ENOENT) {
      const std::string line = "can't open " + path + ": " + std::strerror(ENOENT);
      return image_asked ? line : line + "; " + meant(path, false);
    }
  }
  return "";
}

std::string image_given_as_recording(const Candidate& c, bool image_asked, bool alone) {
  if (c.decodes) return "";
  // Zero needs its own test, since 0 % 256 is 0 too. 1280 frames make 5 blocks and match; 1300
  // leave 20 over and do not.
  const bool image_bytes = !c.audio && c.frames > 0 && c.frames % block_bytes == 0;
  if (!named_as_image(c.path) && !image_bytes) return "";
  return c.path + " is a tape image, not a recording: no border decodes a record from it; " +
         (alone ? "give ferrite-scan the recording of the tape" : meant(c.path, image_asked));
}

std::string image_among_takes(const Takes& takes, bool image_asked) {
  for (const TakeScan& t : takes.takes) {
    const std::string why = image_given_as_recording(
        {t.path, t.recording.audio, t.recording.frames, t.scan.chosen.has_value()}, image_asked);
    if (!why.empty()) return why;
  }
  return "";
}

}  // namespace ferrite
