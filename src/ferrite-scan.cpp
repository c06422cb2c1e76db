// ferrite-scan: finds the border, and the polarity, at which ferrite decodes a recording best.
//
// ferrite-scan <pcm file> [--svg FILE]
//
// Decodes the recording with every border from 1 to 255, as recorded and inverted, prints what
// ferrite would report for each, and the command to run. Status 0: a command was suggested;
// 1: bad input (a message on standard error); 2: no border accepts a single record.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "level.hpp"
#include "scan.hpp"

namespace {

constexpr const char* usage = "usage: ferrite-scan <pcm file> [--svg FILE]";

// Returns the status for bad input, so that main can report and leave in one statement.
int fail(const std::string& what) {
  std::fprintf(stderr, "ferrite-scan: %s (%s)\n", what.c_str(), usage);
  return 1;
}

// A path as the shell takes it back: as it stands when it holds nothing the shell would read
// as more than a name, else in single quotes.
std::string quoted(const std::string& path) {
  // An empty path is not plain: unquoted it would vanish from the command, so it comes out as a
  // pair of quotes.
  const bool plain = !path.empty() && path.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_./+-,:@%") == std::string::npos;
  if (plain) return path;
  std::string out = "'";
  // Nothing can be escaped within single quotes, so a quote in the path closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// tape.pcm gives tape-inverted.pcm; a name without an extension gets .pcm.
std::string inverted_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // The dot must come after the first character of the file name. In dir.d/tape the dot is at 3
  // and the slash at 5, so it belongs to the directory; a name such as .pcm has no extension
  // either.
  const bool has_extension =
      dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
  if (!has_extension) return path + "-inverted.pcm";
  return path.substr(0, dot) + "-inverted" + path.substr(dot);
}

void show_progress(std::size_t done, std::size_t total) {
  constexpr int bar = 40;
  // A total of 0 counts as finished, which also avoids dividing by zero. Otherwise the division
  // rounds down: 64 of 255 gives 40 * 64 / 255 = 10 marks.
  const auto filled = static_cast<int>(total ? bar * done / total : bar);
  std::fprintf(stderr, "\rscanning [%.*s%.*s] %3d%%", filled,
               "########################################", bar - filled,
               "........................................",
               static_cast<int>(total ? 100 * done / total : 100));
  // The finished line is 56 columns wide, so 60 spaces wipe it and the last \r leaves the cursor
  // at the start for what follows.
  if (done == total) std::fprintf(stderr, "\r%*s\r", bar + 20, "");
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pcm_path, svg_path;
  bool have_pcm = false, want_svg = false, options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // After "--" an argument that begins with a dash is taken as the file name.
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--svg") {
      if (i + 1 == argc) return fail("--svg needs a file name");
      svg_path = argv[++i];
      want_svg = true;
    } else if (!options_done && arg.starts_with("--svg=")) {
      svg_path = arg.substr(6);
      want_svg = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return fail("unknown option " + std::string(arg));
    } else if (have_pcm) {
      return fail("more than one PCM file given");
    } else {
      pcm_path = arg;
      have_pcm = true;
    }
  }
  if (!have_pcm) return fail("no PCM file given");
  // Catches an empty name from either form, "--svg=" or "--svg" with an empty argument.
  if (want_svg && svg_path.empty()) return fail("--svg needs a file name");

  std::FILE* in = std::fopen(pcm_path.c_str(), "rb");
  if (!in) return fail("can't open " + pcm_path + ": " + std::strerror(errno));
  struct stat info;
  // Opening a directory for reading can succeed, with only the reads failing, so it is ruled out
  // here with a clear message.
  if (fstat(fileno(in), &info) == 0 && S_ISDIR(info.st_mode)) {
    return fail("can't open " + pcm_path + ": it is a directory");
  }
  std::vector<std::uint8_t> samples;
  std::uint8_t chunk[1 << 16];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
    samples.insert(samples.end(), chunk, chunk + n);
  }
  // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
  if (std::ferror(in)) return fail("can't read " + pcm_path + ": " + std::strerror(errno));
  std::fclose(in);

  std::FILE* svg = nullptr;
  // Opened before the sweep, so that a path that can't be written fails before the long work. An
  // existing file is emptied at this point.
  if (want_svg && !(svg = std::fopen(svg_path.c_str(), "w"))) {
    return fail("can't write " + svg_path + ": " + std::strerror(errno));
  }

  // The progress bar redraws its line with \r, which would only clutter a log, so it is shown on a
  // terminal alone.
  const bool terminal = isatty(STDERR_FILENO);
  const ferrite::Sweep sweep =
      ferrite::sweep(samples, [terminal](std::size_t done, std::size_t total) {
        if (terminal) show_progress(done, total);
      });
  const std::optional<ferrite::Choice> choice = ferrite::choose(sweep);

  const double seconds = static_cast<double>(samples.size()) / ferrite::samples_per_second;
  // Minutes, then the seconds left over, padded to two digits before the point: 65 seconds print
  // as 1:05.0.
  std::printf("%s: %zu samples, %d:%04.1f at 44100 Hz\n\n", pcm_path.c_str(), samples.size(),
              static_cast<int>(seconds / 60), seconds - 60 * static_cast<int>(seconds / 60));
  std::printf("polarity  border      bytes    gaps  accepted  rejected\n");
  for (const ferrite::Polarity polarity : {ferrite::as_recorded, ferrite::inverted}) {
    for (int b = ferrite::first_border; b <= ferrite::last_border; ++b) {
      const ferrite::Score& s = sweep.scores[polarity][static_cast<std::size_t>(b)];
      std::printf("%-8s  %6d  %9" PRIu64 "  %6" PRIu64 "  %8" PRIu64 "  %8" PRIu64 "\n",
                  polarity == ferrite::inverted ? "inverted" : "recorded", b, s.bytes, s.gaps,
                  s.accepted, s.rejected);
    }
  }
  std::printf("\n");

  if (svg) {
    ferrite::write_svg(svg, pcm_path, sweep, choice);
    // The error flag must be read before fclose, which ends the stream. fclose is checked as well,
    // since it writes out what is still buffered and may fail only then.
    const bool failed = std::ferror(svg) != 0;
    if (std::fclose(svg) != 0 || failed) return fail("can't write " + svg_path);
  }

  // The table and the SVG are already written here, so both are there even when no border is
  // suggested. Below this point choice holds a value and may be dereferenced.
  if (!choice) {
    std::printf(
        "No border accepts a single record, as recorded or inverted: this does not look like a "
        "P2000 tape recorded as raw unsigned 8-bit mono samples at 44100 Hz.\n");
    return 2;
  }
  const ferrite::Score& best =
      sweep.scores[choice->polarity][static_cast<std::size_t>(choice->border)];
  std::printf("Best border: %d, on the signal %s: %" PRIu64 " records accepted, %" PRIu64
              " rejected; borders %d to %d do as well.\n",
              choice->border, choice->polarity == ferrite::inverted ? "inverted" : "as recorded",
              best.accepted, best.rejected, choice->from, choice->to);
  std::string input = pcm_path;
  if (choice->polarity == ferrite::inverted) {
    input = inverted_name(pcm_path);
    constexpr const char* raw = "-t raw -e unsigned-integer -b 8 -c 1 -r 44100";
    // sox takes a sample s as (s - 128) / 128, so negating alone would give 256 - s; the shift of
    // -1/128 makes it 255 - s. For s = 200: 0.5625, then -0.5625, then -0.5703125, which is 55. -D
    // turns off dither, which would add noise.
    std::printf(
        "The inverted signal decodes better; invert the recording first (each sample s becomes "
        "255 - s): sox -D %s %s %s %s vol -1 dcshift -0.0078125\n",
        raw, quoted(pcm_path).c_str(), raw, quoted(input).c_str());
  }
  // For an inverted signal, input now names the file that the sox command makes, so the two
  // commands work in the order printed.
  std::printf("ferrite %s <tape image> %d\n", quoted(input).c_str(), choice->border);
  return 0;
}
