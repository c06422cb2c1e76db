// A record of one recording as the scan knows it: where it lies, the bytes the image holds for
// it, its status and why, the readings behind it and where it was read best. Every output
// (the map, the screen, the pictures, the JSON, the report page and the merge of takes) reads
// it from here; judge_records alone gives it its status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scan/sweep/map.hpp"
#include "scan/sweep/readings.hpp"
#include "scan/sweep/signal.hpp"
#include "scan/sweep/status.hpp"

namespace ferrite {

// Where a record's bytes were read.
struct ReadAt {
  // From 0.
  std::size_t channel = 0;
  Preparation preparation = Preparation::plain;
  Setting setting;
};

// Why a record of one recording is not accepted, as the scan found it.
enum class Doubted {
  // Accepted, or an echo.
  not_at_all,
  // Nothing reads it at a length a record of a tape has.
  no_reading,
  // Some setting reads it at such a length, but it could not be read there again to weigh its
  // bytes: what it holds is as the decode gives it, and nothing backs that.
  not_read_again,
  // Its bytes are weighed and some of them are not backed, or another reading of it is backed
  // nearly as well.
  not_backed,
  // The signal the other way up reads it just as well, with other bytes.
  other_polarity,
};

struct ScanRecord : TapeRecord {
  // What the scan found, before the record is judged.

  // Seconds from the start of the recording: its first start cell, the end of its last frame.
  double start = 0, end = 0;
  // Its bytes as the chosen decode gives them.
  std::vector<std::uint8_t> decoded;
  // Its readings and what backs them.
  RecordEvidence evidence;
  // The other polarity reads it, of an accepted length as the decode is, with other bytes.
  bool disputed_by_polarity = false;
  // It is a faint copy of a record after it (see echo.hpp).
  bool print_through = false;
  // ferrite's gap report runs it together with the next record (see merged_in_report).
  bool joined_with_next = false;

  // What judge_records gives it.

  // Its status, its bytes (none for an echo), its doubt and its parts (see TapeRecord); why it
  // is not accepted, and where the first of its bytes lies in the image.
  Doubted doubted = Doubted::no_reading;
  std::uint64_t offset = 0;
  // Its length as the map gives it: the best reading's, where its bytes were weighed.
  std::uint64_t length = 0;
  // Where the image's bytes of it were read, and whether that is not the chosen decode itself.
  ReadAt read_at;
  bool read_elsewhere = false;
};

// Gives every record, found as `chosen` decodes it, its status, its bytes and what the map
// shows of it. A record is:
//  - an echo when it is print-through, whatever else holds of it; the image leaves it out;
//  - rejected when nothing reads it at an accepted length;
//  - uncertain when it was read at such a length but could not be weighed there, when some of
//    its bytes are not backed, or when the other polarity reads it just as well;
//  - accepted otherwise.
// The image holds the weighed bytes of an accepted record, and of an uncertain one whose own
// decode is of no accepted length; every other record keeps the decode's own bytes, which
// ferrite gives.
void judge_records(std::vector<ScanRecord>& records, const ReadAt& chosen);

// The tape image: every record's bytes one after another.
std::vector<std::uint8_t> image_of(std::span<const ScanRecord> records);

// The runs of records that ferrite's gap report shows as one, each as the indices of two or
// more neighbouring records.
std::vector<std::vector<std::size_t>> joined_in_report(std::span<const ScanRecord> records);

}  // namespace ferrite
