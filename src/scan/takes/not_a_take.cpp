/*
 * Two checks that each return a finished line of refusal, or an empty string to let the paths
 * pass. The first needs only the paths and asks the file system; the second reads the results of
 * finished scans. Both begin at index 1, so the first path is never judged here.
 */
#include "scan/takes/not_a_take.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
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
  return image_asked ? "leave it out of the takes"
                     : "to write the image there, give -o " + quoted(path);
}

}  // namespace

std::string missing_take(const std::vector<std::string>& paths, bool image_asked) {
  for (std::size_t i = 1; i < paths.size(); ++i) {
    struct stat info;
    // Only ENOENT counts: a path that exists but can't be examined passes here.
    if (stat(paths[i].c_str(), &info) != 0 && errno == ENOENT) {
      const std::string line = "can't open " + paths[i] + ": " + std::strerror(ENOENT);
      return image_asked ? line : line + "; " + meant(paths[i], false);
    }
  }
  return "";
}

std::string image_among_takes(const Takes& takes, bool image_asked) {
  for (std::size_t i = 1; i < takes.takes.size(); ++i) {
    const TakeScan& t = takes.takes[i];
    if (t.scan.chosen) continue;
    const Recording& r = t.recording;
    // Zero frames must be excluded first, since 0 % 256 is 0. A file of 512 frames counts, one of
    // 700 does not.
    const bool image_bytes = !r.audio && r.frames > 0 && r.frames % block_bytes == 0;
    if (named_as_image(t.path) || image_bytes) {
      return t.path + " is a tape image, not a recording: no border decodes a record from it; " +
             meant(t.path, image_asked);
    }
  }
  return "";
}

}  // namespace ferrite
