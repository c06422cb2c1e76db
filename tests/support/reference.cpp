/*
 * Decodes a recording into a tape image and a gap report one sample and one cell at a time, and
 * runs the converter and its separate stages on the same kind of input so that the results can be
 * compared. In the reference, samples become levels, runs of one level become cells, and cells
 * become bytes or count towards a gap. The step table comes from driving that same cell rule from
 * each state. The other two paths write to in-memory streams, which are closed before their
 * contents are read.
 */
#include "reference.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "stages.hpp"
#include "tape_writer.hpp"

namespace ferrite::test {

namespace {

struct Reference {
  std::span<const std::uint8_t> samples;
  int border;
  std::size_t next = 0;

  int busy = 0, bits = 0, a = 0;
  std::uint64_t count = 0, old = 0, reports = 0;
  Conversion out{};

  // A sample equal to the border reads as 0: with border 128, 127 gives 1 and 128 gives 0.
  int getbit() {
    if (next == samples.size()) return -1;
    return border > samples[next++] ? 1 : 0;
  }

  void putint(std::uint64_t length, int level) {
    // Rounds to the nearest whole cell of 18.375 samples: a run of 9 gives 43650 / 44100 = 0 cells
    // and vanishes, 10 give 1 and 28 give 2. Limiting the length keeps the product from
    // overflowing.
    std::uint64_t n = (2400 * std::min<std::uint64_t>(length, 44100) + 22050) / 44100;
    if (n > 10) n = 10;
    for (std::uint64_t i = 0; i < n; ++i) putbit(level);
  }

  void putbit(int cell) {
    if (!busy && cell == 0) {
      // Tested for equality, so a longer idle stretch is reported once; the next 1-cell resets the
      // count.
      if (++count == 10) report();
      return;
    }
    count = 0;
    if (!busy) {
      busy = 1;
    } else {
      // Bits arrive inverted, lowest first: the cells 0 1 0 1 1 1 1 1 give 5.
      if (cell == 0) a |= 1 << bits;
      if (++bits == 8) {
        out.image.push_back(static_cast<std::uint8_t>(a));
        busy = bits = a = 0;
      }
    }
  }

  void report() {
    const std::uint64_t total = out.image.size();
    const std::uint64_t length = total - old;
    char line[100];
    // Judges only the bytes since the last report: 1536 leave a rest of 256 and pass, 1000 print
    // an error.
    const std::uint64_t rest = length % 1280;
    if (rest == 0 || rest == 256 || rest == 1024) {
      std::snprintf(line, sizeof line, "%" PRIu64 "\n", total);
    } else {
      std::snprintf(line, sizeof line,
                    "%" PRIu64 " Error in block %" PRIu64 " - %" PRIu64 " bytes\n", total,
                    reports / 2, length);
    }
    out.report += line;
    old = total;
    ++reports;
  }

  void run() {
    std::uint64_t length = 0;
    int level;
    for (;;) {
      while ((level = getbit()) == 0) ++length;
      putint(length, 0);
      if (level < 0) return;
      // The sample that ended the last run is already consumed and belongs to this one.
      length = 1;
      while ((level = getbit()) == 1) ++length;
      putint(length, 1);
      if (level < 0) return;
      length = 1;
    }
  }
};

}  // namespace

Conversion reference_convert(std::span<const std::uint8_t> samples, int border) {
  Reference reference{samples, border};
  reference.run();
  return reference.out;
}

std::vector<Step> reference_steps(int zero_cells) {
  const int row_size = (zero_cells + 1) * run_symbols;
  std::vector<Step> table;
  for (int state = 0; state < frame_states; ++state) {
    for (int zeros = 0; zeros <= zero_cells; ++zeros) {
      for (int ones = 0; ones < run_symbols; ++ones) {
        // No samples are needed, as the cells are fed in directly.
        Reference cells{{}, 0};
        cells.busy = state >= idle_states;
        cells.bits = cells.busy ? state - idle_states : 0;
        cells.count = cells.busy ? 0 : static_cast<std::uint64_t>(state);
        for (int i = 0; i < zeros; ++i) cells.putbit(0);
        for (int i = 0; i < ones; ++i) cells.putbit(1);
        const auto& bytes = cells.out.image;
        const int next =
            cells.busy
                ? frame_state(cells.bits)
                : idle_state(static_cast<int>(std::min<std::uint64_t>(cells.count, gap_cells)));
        // Only the 0-run can bring the count to a gap, and the gap notes the bytes before it.
        const bool gap = cells.reports != 0, after_byte = gap && cells.old != 0;
        // Rows are pushed in index order, and the next state is stored already multiplied by the
        // row size, so a lookup only adds the offset of its zeros and ones.
        table.push_back({static_cast<std::uint16_t>(next * row_size),
                         static_cast<std::uint8_t>(bytes.empty() ? cells.a : bytes.front()),
                         static_cast<std::uint8_t>(bytes.size() | (gap ? Step::gap : 0) |
                                                   (after_byte ? Step::after_byte : 0))});
      }
    }
  }
  return table;
}

namespace {

// A recording in memory as a stream, and the image and report as text, as the converter sees
// them.
class Streams {
 public:
  explicit Streams(std::span<const std::uint8_t> samples)
      // fmemopen wants a buffer even for an empty recording.
      : infile(fmemopen(const_cast<std::uint8_t*>(samples.empty() ? &nothing : samples.data()),
                        samples.size(), "rb")),
        outfile(open_memstream(&image, &image_size)),
        report_file(open_memstream(&text, &text_size)) {}
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;

  // Call exactly once: it closes the streams first, which brings the buffer pointers and sizes up
  // to date, then frees the buffers, which open_memstream leaves to its caller.
  Conversion close() {
    std::fclose(infile);
    std::fclose(outfile);
    std::fclose(report_file);
    Conversion out{{text, text + text_size}, {image, image + image_size}};
    std::free(image);
    std::free(text);
    return out;
  }

  static constexpr std::uint8_t nothing = 0;
  // Declared before the streams: members initialise in this order, and open_memstream keeps the
  // addresses of these four.
  char* image = nullptr;
  std::size_t image_size = 0;
  char* text = nullptr;
  std::size_t text_size = 0;
  std::FILE* infile;
  std::FILE* outfile;
  std::FILE* report_file;
};

}  // namespace

Conversion convert(std::span<const std::uint8_t> samples, int border, std::size_t chunk,
                   EdgeFinder finder) {
  Streams streams{samples};
  GapPrinter report{streams.report_file};
  // Too large for the stack of a fuzzing thread.
  auto converter = std::make_unique<Converter<GapPrinter>>(streams.infile, border, streams.outfile,
                                                           report, chunk);
  if (finder) converter->with(finder);
  converter->run();
  return streams.close();
}

Conversion convert_by_stages(std::span<const std::uint8_t> samples, int border) {
  Streams streams{samples};
  LevelReader reader{samples, border};
  TapeWriter writer{streams.outfile};
  GapPrinter report{streams.report_file};
  decode(reader, writer, report);
  return streams.close();
}

}  // namespace ferrite::test
