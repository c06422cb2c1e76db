// The whole result as one JSON document, for programs: what was read, the setting, every record
// with what backs it, and the verdict with the exit status. doc/ferrite-scan.schema.json holds
// its schema and man/ferrite-scan.1 says what each field means.
//
// The document is versioned by its format number: within a number, fields are only ever added,
// so that a program that reads one document of a number reads every other of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "scan/input/recording.hpp"
#include "scan/pipeline/scan.hpp"

namespace ferrite {

inline constexpr int json_format = 1;

// Objects keep their fields in the order written, so that the document reads from what was read
// to the verdict.
using Json = nlohmann::ordered_json;

// A moment of a recording of `rate` frames a second: its seconds, and its frame in the file.
Json moment_json(double seconds, double rate);

// A file read: its name as given, how it was read and how long it is.
Json recording_json(const std::string& path, const Recording& recording);

// The setting a scan chose, null when none accepts a record.
Json setting_json(const Scan& scan);

// A record's stretches in doubt, the record's first byte at `first` in the image.
Json doubt_json(std::span<const Doubt> doubt, std::uint64_t first);

// Which readings gave which bytes of a record put together from several.
Json parts_json(std::span<const Part> parts);

// Each record of the scan's map, in order, with its span in seconds and in frames of the
// recording at `rate` frames a second.
Json records_json(const Scan& scan, double rate);

// The verdict on `statuses`, the records of the tape in order: their counts by status, the image
// (`image` as written, empty when none was, and `bytes`, its length either way) and the exit
// status.
Json verdict_json(const std::vector<RecordStatus>& statuses, const std::string& image,
                  std::uint64_t bytes, int exit_status);

// The document of one recording.
Json scan_json(const std::string& path, const Recording& recording, const Scan& scan,
               const std::string& image, int exit_status);

// The document's opening fields: its format and what it is of ("recording" or "takes").
Json document_json(const char* of);

// Writes `document` and a newline. Names that are not UTF-8 (a file name is any bytes) have
// their stray bytes replaced by U+FFFD, so that the document stays valid JSON.
void write_json(std::FILE* out, const Json& document);

}  // namespace ferrite
