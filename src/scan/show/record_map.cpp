/*
 * Gives each record status its word and colour, and turns records, doubts and parts into text for
 * the CSV map and the screen. One table backs the lookups, so a status reads the same wherever
 * they are used. Offsets stay relative to the record, except where doubt_text adds the record's
 * place in the image.
 */
#include "scan/show/record_map.hpp"

#include <cinttypes>
#include <cmath>

namespace ferrite {

namespace {

constexpr StatusLook looks[] = {
    {RecordStatus::accepted, "accepted", "#1f77b4"},
    {RecordStatus::verified, "verified", "#1a7f37"},
    {RecordStatus::uncertain, "uncertain", "#ff7f0e"},
    {RecordStatus::conflict, "conflict", "#9467bd"},
    {RecordStatus::rejected, "rejected", "#d62728"},
    {RecordStatus::left_out, "left out", "#bbbbbb"},
    {RecordStatus::echo, "echo", "#bbbbbb"},
};

const StatusLook& look_of(RecordStatus status) {
  for (const StatusLook& look : looks) {
    if (look.status == status) return look;
  }
  // A status without a row gets the look of rejected. The index counts on the order of the table,
  // so a row put in before it changes this fallback.
  return looks[4];
}

}  // namespace

std::span<const StatusLook> status_looks() {
  return looks;
}

const char* status_name(RecordStatus status) {
  return look_of(status).name;
}

const char* colour_of(RecordStatus status) {
  return look_of(status).colour;
}

std::string clock_time(double seconds) {
  // Rounding to whole milliseconds comes before the split, so that the carry reaches the minutes:
  // 59.9996 s becomes 60000 ms and prints 1:00.000, not 0:60.000. The value is unsigned, so
  // seconds must not be negative.
  const auto millis = static_cast<std::uint64_t>(std::llround(seconds * 1000));
  char text[40];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%03" PRIu64, millis / 60000,
                millis / 1000 % 60, millis % 1000);
  return text;
}

void write_map_csv(std::FILE* out, std::span<const ScanRecord> records) {
  std::fprintf(out, "record,start,end,bytes,status,doubt,from\n");
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ScanRecord& e = records[i];
    std::fprintf(out, "%zu,%.3f,%.3f,%" PRIu64 ",%s,%s,%s\n", i + 1, e.start, e.end, e.length,
                 status_name(e.status), doubt_items(e.doubts).c_str(), part_items(e.parts).c_str());
  }
}

std::string part_items(const std::vector<Part>& parts) {
  std::string items;
  for (const Part& p : parts) {
    items += (items.empty() ? "" : " ") + p.reading + ":" + std::to_string(p.offset) + "+" +
             std::to_string(p.count);
  }
  return items;
}

std::string doubt_items(const std::vector<Doubt>& doubts) {
  std::string items;
  for (const Doubt& d : doubts) {
    char item[64];
    std::snprintf(item, sizeof item, "%s%" PRIu64 "+%" PRIu64 "@%.3f", items.empty() ? "" : " ",
                  d.offset, d.count, d.seconds);
    items += item;
  }
  return items;
}

std::string doubt_text(const Doubt& doubt, std::uint64_t first) {
  // The last byte is inclusive, so count must be at least 1. Offset 870 with count 5 ends at 874;
  // with first at 1280 that is 2150 to 2154 of the image.
  const std::uint64_t last = doubt.offset + doubt.count - 1;
  const std::string where =
      doubt.count == 1 ? "byte " + std::to_string(doubt.offset) + " (" +
                             std::to_string(first + doubt.offset) + " of the image)"
                       : "bytes " + std::to_string(doubt.offset) + " to " + std::to_string(last) +
                             " (" + std::to_string(first + doubt.offset) + " to " +
                             std::to_string(first + last) + " of the image)";
  return where + " at " + clock_time(doubt.seconds);
}

}  // namespace ferrite
