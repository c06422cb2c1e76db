/*
 * Builds the JSON document that describes a scan, and writes it out as text. scan_json() assembles
 * it from the recording, the chosen setting, the records and the verdict, each made by a function
 * of its own; the records in turn gather their readings, the reasons against them, the doubtful
 * stretches and the parts they were joined from. Values that do not apply become null or an empty
 * array, so that their keys stay in place; the recording's warning is the exception and is left
 * out when empty. Channels and records count from 1 here, but from 0 in the scan.
 */
#include "scan/show/json.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "scan/show/record_map.hpp"
#include "scan/show/verdict_line.hpp"

namespace ferrite {

namespace {

const char* preparation_name(Preparation preparation) {
  return preparation == Preparation::restored ? "restored" : "plain";
}

const char* polarity_name(Polarity polarity) {
  return polarity == inverted ? "inverted" : "as recorded";
}

bool holds(const std::vector<std::size_t>& list, std::size_t i) {
  return std::ranges::find(list, i) != list.end();
}

Json borders_json(int from, int to) {
  return {{"from", from}, {"to", to}};
}

// Null marks what a reading cannot give: the borders when its width is not above 0, the margin
// when it is negative. `index` must be the reading's place in the record's own list, since the
// judgement names the best reading and the rivals by that place.
Json reading_json(const WeighedReading& r, std::size_t index, const Judgement& judgement) {
  return {{"bytes", r.length},
          {"restored", r.restored},
          {"borders", r.width() > 0 ? borders_json(r.from, r.to) : Json()},
          {"margin", r.margin >= 0 ? Json(r.margin) : Json()},
          {"firm", r.firm()},
          {"wide", r.wide()},
          {"backed", r.backed()},
          {"best", index == judgement.best},
          {"rival", holds(judgement.rivals, index)}};
}

// Why a record is not accepted, as words a program can test for; none for an accepted one.
Json reasons_json(const ScanRecord& record) {
  const RecordEvidence& e = record.evidence;
  Json reasons = Json::array();
  // This case and the next return at once with a single reason: the judgement is not consulted for
  // a record that has no readings or was not read again.
  if (e.readings.empty()) {
    reasons.push_back("no-reading-of-accepted-length");
    return reasons;
  }
  if (record.doubted == Doubted::not_read_again) {
    reasons.push_back("not-read-again");
    return reasons;
  }
  if (!e.judgement.stands) {
    // A judgement that does not stand gives one reason: the rivals if there are any, otherwise the
    // lack of backing.
    reasons.push_back(e.judgement.rivals.empty() ? "best-reading-not-backed" : "rival-readings");
  }
  // Tested apart from the judgement, so a record can carry this reason beside one of those above,
  // or alone.
  if (record.disputed_by_polarity) reasons.push_back("other-polarity");
  return reasons;
}

}  // namespace

Json moment_json(double seconds, double rate) {
  // Rounded to the nearest sample: 1.5 seconds at a rate of 44100 gives sample 66150.
  return {{"seconds", seconds}, {"sample", std::llround(seconds * rate)}};
}

Json recording_json(const std::string& path, const Recording& recording) {
  Json r = {{"path", path},
            {"audio", recording.audio},
            {"format", recording.audio ? recording.format : "raw unsigned 8-bit mono"},
            {"rate", recording.rate},
            {"frames", recording.frames},
            {"seconds", static_cast<double>(recording.frames) / recording.rate}};
  if (!recording.warning.empty()) r["warning"] = recording.warning;
  return r;
}

Json setting_json(const Scan& scan) {
  // This must come first, as the signal's choice is dereferenced below; without a chosen setting
  // the whole entry is null.
  if (!scan.chosen) return nullptr;
  const Signal& signal = scan.signal();
  const Choice& choice = *signal.choice;
  // Stays null unless the scan has a rival setting.
  Json rival;
  if (scan.rival) {
    rival = {{"polarity", polarity_name(scan.rival->polarity)},
             {"border", scan.rival->border},
             {"borders", borders_json(scan.rival->from, scan.rival->to)}};
  }
  // The speed is given for either preparation, but speed_corrected is true only when the restored
  // samples were chosen and their speed was put right.
  return {
      {"channel", signal.channel + 1},
      {"preparation", preparation_name(signal.preparation)},
      {"polarity", polarity_name(choice.polarity)},
      {"border", choice.border},
      {"borders", borders_json(choice.from, choice.to)},
      {"found", {{"accepted", choice.records.accepted}, {"rejected", choice.records.rejected}}},
      {"speed", scan.speed()},
      {"speed_corrected", signal.preparation == Preparation::restored && signal.restored.corrected},
      {"rival", rival}};
}

Json doubt_json(std::span<const Doubt> doubt, std::uint64_t first) {
  Json stretches = Json::array();
  for (const Doubt& d : doubt) {
    // The first offset counts from the start of the record, the second from the start of the
    // image: offset 10 in a record at 512 gives 522.
    stretches.push_back({{"offset", d.offset},
                         {"image_offset", first + d.offset},
                         {"bytes", d.count},
                         {"seconds", d.seconds}});
  }
  return stretches;
}

Json parts_json(std::span<const Part> parts) {
  Json list = Json::array();
  for (const Part& p : parts) {
    list.push_back({{"offset", p.offset}, {"bytes", p.count}, {"reading", p.reading}});
  }
  return list;
}

Json records_json(const Scan& scan, double rate) {
  Json records = Json::array();
  if (!scan.chosen) return records;
  for (std::size_t i = 0; i < scan.records.size(); ++i) {
    const ScanRecord& m = scan.records[i];
    const RecordEvidence& e = m.evidence;
    Json readings = Json::array();
    for (std::size_t k = 0; k < e.readings.size(); ++k) {
      readings.push_back(reading_json(e.readings[k], k, e.judgement));
    }
    // The source is where this record was read, which can differ from the chosen setting. Evidence
    // without bytes is reported as not standing, whatever its judgement says.
    records.push_back({{"number", i + 1},
                       {"start", moment_json(m.start, rate)},
                       {"end", moment_json(m.end, rate)},
                       {"offset", m.offset},
                       {"bytes", m.bytes.size()},
                       {"status", status_name(m.status)},
                       {"source",
                        {{"channel", m.read_at.channel + 1},
                         {"preparation", preparation_name(m.read_at.preparation)},
                         {"polarity", polarity_name(m.read_at.setting.polarity)},
                         {"border", m.read_at.setting.border},
                         {"read_elsewhere", m.read_elsewhere}}},
                       {"evidence",
                        {{"stands", !e.bytes.empty() && e.judgement.stands},
                         {"reasons", reasons_json(m)},
                         {"readings", readings}}},
                       {"doubt", doubt_json(m.doubts, m.offset)},
                       {"from", parts_json(m.parts)}});
  }
  return records;
}

Json verdict_json(const std::vector<RecordStatus>& statuses, const std::string& image,
                  std::uint64_t bytes, int exit_status) {
  std::map<std::string, std::size_t> counts;
  // Only statuses that occur get a key, so a reader of the document must take a missing one as
  // zero.
  for (const RecordStatus s : statuses) ++counts[status_name(s)];
  return {{"records", statuses.size()},
          {"counts", counts},
          {"backed", all_backed(statuses)},
          {"image", image.empty() ? Json() : Json(image)},
          {"bytes", bytes},
          {"exit_status", exit_status}};
}

Json document_json(const char* of) {
  return {{"format", json_format}, {"program", "ferrite-scan"}, {"of", of}};
}

Json scan_json(const std::string& path, const Recording& recording, const Scan& scan,
               const std::string& image, int exit_status) {
  Json document = document_json("recording");
  document["recordings"] = Json::array({recording_json(path, recording)});
  document["setting"] = setting_json(scan);
  document["records"] = records_json(scan, recording.rate);
  Json joined = Json::array();
  // The groups hold indices into the records; adding 1 makes them match the "number" of each
  // record.
  for (const auto& group : joined_in_report(scan.records)) {
    Json numbers = Json::array();
    for (const std::size_t i : group) numbers.push_back(i + 1);
    joined.push_back(numbers);
  }
  document["joined_in_ferrite_report"] = joined;
  std::vector<RecordStatus> statuses;
  for (const ScanRecord& e : scan.records) statuses.push_back(e.status);
  document["verdict"] = verdict_json(statuses, image, scan.image().size(), exit_status);
  return document;
}

void write_json(std::FILE* out, const Json& document) {
  // Bytes that are not valid UTF-8, which a path may hold, are replaced; with the library's
  // default handler dump() would throw on them.
  const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace ferrite
