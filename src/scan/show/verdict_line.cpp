/*
 * Turns the statuses of a run's records into the closing text and the exit status. The verdict is
 * put together as one string, with the same judgement worded either for an image that was written
 * or for one that would be. The advice printed before it and the exit status both rest on
 * all_backed, but the exit status also depends on the takes left out.
 */
#include "scan/show/verdict_line.hpp"

#include <algorithm>

#include "scan/show/paragraph.hpp"
#include "scan/show/record_map.hpp"
#include "scan/show/report.hpp"

namespace ferrite {

namespace {

// "1 record is", "2 records are", and the like for other verbs.
std::string records(std::size_t n, const char* one, const char* more) {
  return records_of(n) + " " + (n == 1 ? one : more);
}

// How far the records let the image be trusted, as "complete, but 2 records are uncertain".
std::string judgement(const VerdictLine& line) {
  const auto count = [&](RecordStatus s) {
    return static_cast<std::size_t>(std::ranges::count(line.statuses, s));
  };
  // The order of the tests below is the order of gravity: one rejected record decides the wording,
  // however many others are uncertain. Conflict and accepted are weighed only for takes; echoes
  // are never weighed.
  const std::size_t rejected = count(RecordStatus::rejected);
  const std::size_t uncertain = count(RecordStatus::uncertain);
  const std::size_t doubtful = uncertain + count(RecordStatus::conflict);
  const std::size_t accepted = count(RecordStatus::accepted);
  if (rejected > 0) {
    return "not complete, for " +
           (line.takes ? records(rejected, "has", "have") + " no copy of a length a tape holds"
                       : records(rejected, "is", "are") + " of a length no tape holds");
  }
  if (!line.takes) {
    return uncertain == 0 ? "complete"
                          : "complete, but " + records(uncertain, "is", "are") + " uncertain";
  }
  if (doubtful > 0) {
    return "complete but not verified, for " + records(doubtful, "rests", "rest") +
           " on one take or on takes that disagree";
  }
  if (accepted > 0) return "complete; " + records(accepted, "rests", "rest") + " on one take alone";
  return "complete and verified";
}

// "a.wav", "a.wav and b.wav", "a.wav, b.wav and c.wav".
std::string listed(const std::vector<std::string>& items) {
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Of three items, the second gets a comma and the third "and"; of two, the second is already
    // the last and gets "and".
    if (i > 0) list += i + 1 == items.size() ? " and " : ", ";
    list += items[i];
  }
  return list;
}

// "record 3", "records 1 and 4": the records not backed, counting from 1.
std::string unbacked(const std::vector<RecordStatus>& statuses) {
  std::vector<std::string> numbers;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    // An echo takes up a number too, so that the numbers match the rows of the map. Verified,
    // conflict, accepted, rejected gives "records 2 and 4".
    if (!backed(statuses[i])) numbers.push_back(std::to_string(i + 1));
  }
  return (numbers.size() > 1 ? "records " : "record ") + listed(numbers);
}

}  // namespace

bool all_backed(const std::vector<RecordStatus>& statuses) {
  // True of an empty list as well.
  return std::ranges::all_of(statuses, backed);
}

int verdict_status(const VerdictLine& line) {
  // A take left out gives 3 even when every record is backed.
  return all_backed(line.statuses) && line.left_out.empty() ? 0 : 3;
}

void print_verdict_line(std::FILE* out, const VerdictLine& line) {
  if (!all_backed(line.statuses)) {
    const std::string svg =
        line.svg.empty()
            ? "--svg " +
                  quoted(unused_name(split_extension(base_name(line.recording)).first + ".svg"))
            : quoted(line.svg);
    // True when exactly one record is not backed: with 3 of 4 backed, 3 + 1 == 4. The count is
    // signed, hence the cast of the size.
    const bool one = std::ranges::count_if(line.statuses, backed) + 1 ==
                     static_cast<std::ptrdiff_t>(line.statuses.size());
    print_wrapped(out, "To settle " + unbacked(line.statuses) +
                           ", record the tape again and give ferrite-scan " +
                           (line.takes ? "the new take with these" : "both takes") + "; " + svg +
                           (line.svg.empty() ? " draws" : " shows") +
                           (one ? " where it lies." : " where they lie."));
    std::fprintf(out, "\n");
  }
  for (const WrittenFile& file : line.written) {
    print_wrapped(out, file.what + " written to " + quoted(file.path) + ".");
  }
  if (!line.written.empty()) std::fprintf(out, "\n");
  std::string counts;
  for (const RecordStatus s :
       {RecordStatus::verified, RecordStatus::accepted, RecordStatus::uncertain,
        RecordStatus::conflict, RecordStatus::rejected}) {
    // Statuses that no record has are skipped, so the first one printed must go without a comma,
    // whichever it is.
    const auto n = std::ranges::count(line.statuses, s);
    if (n > 0) counts += (counts.empty() ? "" : ", ") + std::to_string(n) + " " + status_name(s);
  }
  const auto echoes = std::ranges::count(line.statuses, RecordStatus::echo);
  // Echoes are among the statuses, so they come off the total: five statuses with one echo read as
  // 4 records, then "1 echo left out".
  std::string text =
      records_of(line.statuses.size() - static_cast<std::size_t>(echoes)) + ": " + counts +
      (echoes > 0 ? "; " + std::to_string(echoes) + (echoes > 1 ? " echoes" : " echo") + " left out"
                  : "") +
      ". ";
  if (line.image.empty()) {
    // "it would be complete", "it would not be complete, for ...".
    std::string would = judgement(line);
    // Relies on judgement starting with "not " when the image is incomplete: the four characters
    // are cut and put back before "be".
    would = would.starts_with("not ") ? "not be " + would.substr(4) : "be " + would;
    text += "No image written: add -o " + quoted(unused_name(image_name(line.recording))) +
            " to write it; it would " + would + ".";
  } else {
    text += "Image written to " + quoted(line.image) + ", " + std::to_string(line.bytes) +
            " bytes: " + judgement(line) + ".";
  }
  if (!line.left_out.empty()) {
    text += " Not of this tape, so left out: " + listed(line.left_out) + ".";
  }
  print_wrapped(out, text);
}

}  // namespace ferrite
