// ferrite-scan: finds the setting at which ferrite decodes a recording of a P2000 tape best,
// maps its records, and writes the tape image and the samples ferrite is to read.
//
// ferrite-scan <recording> [-o IMAGE] [--pcm FILE] [--map FILE] [--svg FILE] [--json FILE]
//              [--report FILE] [--verbose|--table]
// ferrite-scan <take> <take> [<take> ...] [-o IMAGE] [--map FILE] [--svg FILE] [--json FILE]
//              [--report FILE] [--verbose]
//
// Results go to standard output (to standard error where a file is written there, as "-"; not
// at all where the JSON is, in their place), errors and progress to standard error; the last
// paragraph is the verdict on the records. Status 0: every record accepted or verified; 3: one
// is not, or a take is of another tape (either way with the image written, or none asked for);
// 1: bad input or a write that failed (one line on standard error); 2: no setting finds a single
// record (of any take).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ferrite/version.hpp"
#include "scan/input/first_look.hpp"
#include "scan/input/recording.hpp"
#include "scan/options.hpp"
#include "scan/output.hpp"
#include "scan/parallel.hpp"
#include "scan/pipeline/scan.hpp"
#include "scan/pipeline/scan_takes.hpp"
#include "scan/progress.hpp"
#include "scan/show/json.hpp"
#include "scan/show/not_a_take.hpp"
#include "scan/show/paragraph.hpp"
#include "scan/show/report.hpp"
#include "scan/show/report_page.hpp"
#include "scan/show/svg.hpp"
#include "scan/show/takes_json.hpp"
#include "scan/show/takes_map.hpp"
#include "scan/show/takes_page.hpp"
#include "scan/show/takes_picture.hpp"
#include "scan/show/takes_report.hpp"
#include "scan/show/verdict_line.hpp"

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "ferrite-scan: %s\n", what.c_str());
  return 1;
}

// An empty file is bad input, not a tape in which nothing was found: said before anything is
// read, whatever its name, and after, of an audio file that holds no samples (or a pipe that
// gave nothing).
std::string empty_file(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
      return path + " is empty";
    }
  }
  return "";
}

std::string empty(const std::string& path, const ferrite::Recording& recording) {
  if (recording.frames > 0) return "";
  return path + (recording.audio ? " holds no sound" : " is empty");
}

void warn(const std::string& what) {
  std::fprintf(stderr, "ferrite-scan: warning: %s\n", what.c_str());
}

// The output files asked for, each opened before any work, so that a name that can't be
// written is refused at once and no file is replaced unless all of it is complete.
struct Outputs {
  std::unique_ptr<ferrite::OutputFile> image, pcm, map, svg, json, report;

  // Where the report goes: standard output, but standard error where a file is written there,
  // and nowhere where the JSON is, which holds it all.
  std::FILE* results() const {
    if (json && json->is_standard_output()) return nullptr;
    for (const auto* f : {&image, &pcm, &map, &svg, &report}) {
      if (*f && (*f)->is_standard_output()) return stderr;
    }
    return stdout;
  }

  void open(const ferrite::Options& o) {
    const struct {
      const std::string& path;
      std::unique_ptr<ferrite::OutputFile>& file;
      const char* option;
    } asked[] = {{o.image, image, "-o"}, {o.pcm, pcm, "--pcm"},    {o.map, map, "--map"},
                 {o.svg, svg, "--svg"},  {o.json, json, "--json"}, {o.report, report, "--report"}};
    for (std::size_t i = 0; i < std::size(asked); ++i) {
      const auto& a = asked[i];
      if (a.path.empty()) continue;
      for (const std::string& recording : o.recordings) {
        if ((a.path == recording && a.path != ferrite::standard_output) ||
            ferrite::same_file(a.path, recording)) {
          throw ferrite::OutputError("won't write " + a.path + " (" + a.option +
                                     "): it is the recording " + recording);
        }
      }
      for (std::size_t j = 0; j < i; ++j) {
        const auto& b = asked[j];
        if (!b.path.empty() && (a.path == b.path || ferrite::same_file(a.path, b.path))) {
          throw ferrite::OutputError(a.path + " is given for both " + b.option + " and " +
                                     a.option);
        }
      }
      a.file = std::make_unique<ferrite::OutputFile>(a.path);
    }
  }

  // Finishes every file still open, then puts them all in place.
  void commit() {
    for (auto* f : {&image, &pcm, &map, &svg, &json, &report}) {
      if (*f) (*f)->finish();
    }
    for (auto* f : {&image, &pcm, &map, &svg, &json, &report}) {
      if (*f) (*f)->commit();
    }
  }
};

// The document into its file, before the files are put in place.
void write_json(Outputs& outputs, const ferrite::Json& document) {
  if (outputs.json) ferrite::write_json(outputs.json->stream(), document);
}

// The files besides the image that were written, each named in a line of its own.
std::vector<ferrite::WrittenFile> written(const Outputs& outputs) {
  std::vector<ferrite::WrittenFile> files;
  const struct {
    const std::unique_ptr<ferrite::OutputFile>& file;
    const char* what;
  } outputs_of[] = {{outputs.pcm, "Samples for ferrite"},
                    {outputs.map, "Map"},
                    {outputs.svg, "Picture"},
                    {outputs.json, "JSON"}};
  for (const auto& o : outputs_of) {
    if (o.file && !o.file->is_standard_output()) files.push_back({o.what, o.file->path()});
  }
  return files;
}

// What the progress line says of the sweeps of signal `i` of a recording of `channels`: the
// samples as they are, swept while they are restored beside, then the restored samples.
std::string sweeping(std::size_t i, std::size_t channels) {
  const std::string channel =
      channels > 1 ? "channel " + std::to_string(i / 2 + 1) + ": " : std::string();
  return channel +
         (i % 2 == 0 ? "sweeping the samples as they are" : "restoring them, sweeping those");
}

// One recording: what was read, its best setting, its records and the verdict.
int scan_one(const ferrite::Options& options, Outputs& outputs, ferrite::ProgressLine& line) {
  std::FILE* const results = outputs.results();
  const std::string& path = options.recordings.front();
  ferrite::Recording recording;
  line.phase("reading " + ferrite::base_name(path));
  try {
    // The table of every border sweeps every channel.
    recording = ferrite::read_recording(
        path, options.table ? ferrite::Prepare::every_channel : ferrite::Prepare::after_a_look);
  } catch (const ferrite::RecordingError& e) {
    line.clear();
    return fail(e.what());
  }
  if (const std::string why = empty(path, recording); !why.empty()) {
    line.clear();
    return fail(why);
  }
  if (!recording.warning.empty()) {
    line.clear();
    warn(recording.warning);
  }
  ferrite::ReportContext context{
      path,        recording.audio, recording.format, recording.rate,  recording.frames,
      options.pcm, options.image,   options.svg,      options.verbose, options.table,
      {}};
  const std::size_t signals = 2 * recording.channels.size();
  const std::size_t channels = recording.channels.size();
  ferrite::Scan scan;
  try {
    // The table of every border shows each border's own decode. The work runs on the cores the
    // process may use, no more threads than those.
    scan = ferrite::scan(
        std::move(recording),
        [&](std::size_t done, std::size_t total) {
          const std::size_t i = total ? std::min(signals - 1, done * signals / total) : 0;
          line.update(done, total, done == total ? "weighing the records" : sweeping(i, channels));
        },
        ferrite::available_cores(),
        options.table ? ferrite::Borders::every : ferrite::Borders::as_needed);
  } catch (const std::bad_alloc&) {
    line.clear();
    return fail(path + " is too large for the memory there is");
  }
  line.finish();
  for (const std::size_t channel : scan.left_out) {
    std::fprintf(stderr, "ferrite-scan: %s\n", ferrite::input::left_out_text(channel).c_str());
  }
  if (const std::string why = ferrite::image_given_as_recording(
          {path, context.audio, context.frames, scan.chosen.has_value()}, !options.image.empty(),
          true);
      !why.empty()) {
    return fail(why);
  }

  std::vector<ferrite::RecordStatus> statuses;
  for (const ferrite::ScanRecord& e : scan.records) statuses.push_back(e.status);
  const int status = !scan.chosen ? 2 : ferrite::all_backed(statuses) ? 0 : 3;
  // The whole result as JSON, for the files that hold it: of a long recording, tens of MB.
  const ferrite::Json document =
      outputs.json || outputs.report
          ? ferrite::scan_json(path, recording, scan, scan.chosen ? options.image : "", status)
          : ferrite::Json();
  try {
    write_json(outputs, document);
    if (outputs.report) {
      ferrite::write_report_page(
          outputs.report->stream(), path, document,
          ferrite::scan_page_json(path, scan, static_cast<double>(context.frames) / context.rate));
    }
    if (outputs.svg) {
      ferrite::write_scan_svg(outputs.svg->stream(), path, scan,
                              static_cast<double>(context.frames) / context.rate);
    }
    if (scan.chosen) {
      if (outputs.image) outputs.image->write(scan.image());
      if (outputs.pcm) {
        std::vector<std::uint8_t> samples = scan.signal().samples;
        if (scan.signal().choice->polarity == ferrite::inverted) {
          for (auto& s : samples) s = static_cast<std::uint8_t>(255 - s);
        }
        outputs.pcm->write(samples);
      }
      if (outputs.map) ferrite::write_map_csv(outputs.map->stream(), scan.records);
    } else {
      // Nothing to stand behind: only the picture, which shows why.
      outputs.image.reset();
      outputs.pcm.reset();
      outputs.map.reset();
    }
    outputs.commit();
  } catch (const ferrite::OutputError& e) {
    return fail(e.what());
  }
  context.written = written(outputs);
  if (results) ferrite::print_scan(results, scan, context);
  return status;
}

// Several takes of one tape: what each gave, the merged map and image, and the verdict.
int scan_takes(const ferrite::Options& options, Outputs& outputs, ferrite::ProgressLine& line) {
  std::FILE* const results = outputs.results();
  ferrite::Takes takes;
  // What the report page shows of each take's samples.
  std::vector<ferrite::KeptForPage> for_page;
  const std::string reading =
      "reading and sweeping " + std::to_string(options.recordings.size()) + " takes";
  line.phase(reading);
  try {
    takes = ferrite::scan_takes(
        options.recordings,
        [&](std::size_t done, std::size_t total) {
          line.update(done, total, done == total ? "merging the takes" : reading);
        },
        options.report.empty() ? nullptr : &for_page);
  } catch (const ferrite::RecordingError& e) {
    line.clear();
    return fail(e.what());
  } catch (const std::bad_alloc&) {
    line.clear();
    return fail("the takes are too large together for the memory there is");
  }
  line.finish();
  for (const ferrite::TakeScan& t : takes.takes) {
    if (const std::string why = empty(t.path, t.recording); !why.empty()) return fail(why);
  }
  if (const std::string why = ferrite::image_among_takes(takes, !options.image.empty());
      !why.empty()) {
    return fail(why);
  }
  for (const ferrite::TakeScan& t : takes.takes) {
    if (!t.recording.warning.empty()) warn(t.recording.warning);
  }
  for (const std::size_t i : takes.merge.left_out) {
    warn(takes.takes[i].path + " matches none of the takes the image follows: it is left out");
  }
  const bool found = takes.any_records();
  ferrite::TakesSummary summary =
      ferrite::summary_of(takes, found ? options.image : "", found ? options.svg : "");
  const int status = found ? ferrite::verdict_status(summary.verdict) : 2;
  const ferrite::Json document = ferrite::takes_json(takes, found ? options.image : "", status);
  if (!found) {
    // Only the JSON, which says what each take gave.
    outputs.image.reset();
    outputs.map.reset();
    outputs.svg.reset();
  }
  try {
    write_json(outputs, document);
    if (outputs.report) {
      ferrite::write_report_page(outputs.report->stream(), "takes of one tape", document,
                                 ferrite::takes_page_json(takes, for_page));
    }
    if (outputs.image) outputs.image->write(takes.image());
    if (outputs.map) ferrite::write_takes_csv(outputs.map->stream(), takes);
    if (outputs.svg) {
      const ferrite::TakesPicture picture = ferrite::picture_of(takes);
      ferrite::write_takes_svg(outputs.svg->stream(), picture.seconds, picture.takes,
                               picture.merged, picture.joins);
    }
    outputs.commit();
  } catch (const ferrite::OutputError& e) {
    return fail(e.what());
  }
  summary.verdict.written = written(outputs);
  if (results) ferrite::print_takes(results, summary, options.verbose);
  return status;
}

}  // namespace

static int run(int argc, char** argv) {
  ferrite::Options options;
  try {
    options = ferrite::parse_options(argc, argv);
  } catch (const ferrite::UsageError& e) {
    return fail(std::string(e.what()) + "; ferrite-scan --help shows how it is used");
  }
  if (options.help) {
    std::printf("%s\n\n%s", ferrite::wrapped(ferrite::usage_line, 7).c_str(), ferrite::help_text);
    return 0;
  }
  if (options.version) {
    std::printf("ferrite-scan %s\n", FERRITE_VERSION);
    return 0;
  }

  if (const std::string why = ferrite::missing_take(options.recordings, !options.image.empty());
      !why.empty()) {
    return fail(why);
  }
  if (const std::string why = empty_file(options.recordings); !why.empty()) return fail(why);
  ferrite::remove_unfinished_files_on_signals();
  Outputs outputs;
  try {
    outputs.open(options);
  } catch (const ferrite::OutputError& e) {
    return fail(e.what());
  }
  ferrite::ProgressLine line{isatty(STDERR_FILENO) != 0};
  return options.recordings.size() > 1 ? scan_takes(options, outputs, line)
                                       : scan_one(options, outputs, line);
}

// Standard output is checked too: results lost on a full disk are no results. Status 1 has
// had its line already, for standard output too where an output file was written there.
int main(int argc, char** argv) {
  const int status = run(argc, argv);
  const std::string why = ferrite::close_standard_output();
  return why.empty() || status == 1 ? status : fail(why);
}
