// Merging takes of one tape, from lists of records as the takes decoded them: which copy each
// record of the tape gets, with what verdict, and which records of each take went into it.
#include "scan/takes/merge.hpp"
#include "scan/takes/one_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scan/show/record_map.hpp"
#include "synth.hpp"

namespace ferrite {
namespace {

using test::Bytes;
using test::random_bytes;

constexpr std::size_t record_bytes = 1280;
constexpr double record_seconds = 6;
constexpr double byte_seconds = 1.0 / 240;

// A record of a tape, at its time on the tape.
struct Rec {
  Bytes bytes;
  double start;
};

Rec tape_record(std::size_t k, Bytes bytes) {
  return {std::move(bytes), record_seconds * static_cast<double>(k)};
}

// The tape most cases take their records from.
Rec R(std::size_t k) {
  return tape_record(k, random_bytes(record_bytes, static_cast<std::uint32_t>(k + 1)));
}

// What a take holds of a record of the tape.
struct Part {
  Bytes bytes;
  double start;
  // Its take on its own called it accepted.
  bool backed = true;
  // The bytes its take backs, where it doubts some.
  std::vector<bool> firm = {};
};

Part whole(const Rec& r) {
  return {r.bytes, r.start};
}

// Bytes [from, to) of the record: what is left beside a dropout.
Part piece(const Rec& r, std::size_t from, std::size_t to) {
  return {Bytes(r.bytes.begin() + from, r.bytes.begin() + to),
          r.start + static_cast<double>(from) * byte_seconds};
}

// The record with bytes [from, to) lost.
Part lost(const Rec& r, std::size_t from, std::size_t to) {
  Bytes bytes = r.bytes;
  bytes.erase(bytes.begin() + from, bytes.begin() + to);
  return {bytes, r.start};
}

// The record with `n` bytes of noise decoded at `at`.
Part gained(const Rec& r, std::size_t at, std::size_t n) {
  Bytes bytes = r.bytes;
  const Bytes noise = random_bytes(n, 99);
  bytes.insert(bytes.begin() + at, noise.begin(), noise.end());
  return {bytes, r.start};
}

// The record with byte `at` read wrong.
Part changed(const Rec& r, std::size_t at, std::uint8_t flip = 0x10) {
  Part p = whole(r);
  p.bytes[at] ^= flip;
  return p;
}

Part unbacked(Part p) {
  p.backed = false;
  return p;
}

// The record read wrong at byte `at` by a glitch there, which its take doubts, with the frames
// before and after it.
Part glitched(const Rec& r, std::size_t at) {
  Part p = changed(r, at);
  p.backed = false;
  p.firm.assign(p.bytes.size(), true);
  for (std::size_t x = at > 1 ? at - 1 : 0; x < std::min(at + 3, p.bytes.size()); ++x) {
    p.firm[x] = false;
  }
  return p;
}

// The take's records at its own times: started `late` seconds into the recording, played at
// `speed`.
Take take(std::vector<Part> parts, double late = 0, double speed = 1) {
  Take t{"take", {}};
  for (Part& p : parts) {
    const double start = late + p.start / speed;
    const double end = start + static_cast<double>(p.bytes.size()) * byte_seconds / speed;
    t.records.push_back({std::move(p.bytes), start, end, p.backed, std::move(p.firm)});
  }
  return t;
}

Bytes image_of(const std::vector<Bytes>& records) {
  return test::joined(records);
}
Bytes image_of(const Merge& merge) {
  Bytes image;
  for (const MergedRecord& r : merge.records) {
    image.insert(image.end(), r.bytes.begin(), r.bytes.end());
  }
  return image;
}

using Copies = std::vector<std::vector<std::size_t>>;

struct Want {
  Verdict verdict;
  std::size_t agree;
  // The source: its take and record.
  std::size_t take, record;
  Copies copies;
};

struct Case {
  std::string name;
  std::vector<Take> takes;
  Bytes image;
  std::vector<Want> records;
  std::vector<std::size_t> left_out = {};
  // Where the first take named decides which of two copies held as often an uncertain record
  // takes, the takes in the opposite order give the other.
  bool order_free = true;
};

constexpr Verdict verified = Verdict::verified, accepted = Verdict::accepted,
                  uncertain_ = Verdict::uncertain, conflict = Verdict::conflict,
                  rejected = Verdict::rejected;

// The same takes in the opposite order give the same tape, but for what the first take named
// decides.
void expect_order_free(const Case& c, const Merge& merge) {
  const std::size_t n = c.takes.size();
  std::vector<Take> reversed(c.takes.rbegin(), c.takes.rend());
  const Merge other = merge_takes(reversed);
  std::vector<std::size_t> left_out;
  for (const std::size_t t : other.left_out) left_out.insert(left_out.begin(), n - 1 - t);
  EXPECT_EQ(left_out, merge.left_out) << c.name;
  ASSERT_EQ(other.records.size(), merge.records.size()) << c.name;
  for (std::size_t r = 0; r < merge.records.size(); ++r) {
    const MergedRecord& a = merge.records[r];
    const MergedRecord& b = other.records[r];
    EXPECT_EQ(b.status, a.status) << c.name << ", record " << r;
    for (std::size_t t = 0; t < n; ++t) {
      EXPECT_EQ(b.copies[n - 1 - t], a.copies[t]) << c.name << ", record " << r;
    }
    // Where the first take named picks the copy, the takes that agree with it follow.
    if (a.status == rejected) {
      EXPECT_EQ(b.bytes.size(), a.bytes.size()) << c.name << ", record " << r;
    } else if (a.status != conflict) {
      EXPECT_EQ(b.bytes, a.bytes) << c.name << ", record " << r;
      EXPECT_EQ(b.agree, a.agree) << c.name << ", record " << r;
    }
  }
}

void expect_merge(const Case& c) {
  const Merge merge = merge_takes(c.takes);
  EXPECT_EQ(image_of(merge), c.image) << c.name;
  EXPECT_EQ(merge.left_out, c.left_out) << c.name;
  ASSERT_EQ(merge.records.size(), c.records.size()) << c.name;
  for (std::size_t r = 0; r < c.records.size(); ++r) {
    const MergedRecord& got = merge.records[r];
    const Want& want = c.records[r];
    EXPECT_STREQ(status_name(got.status), status_name(want.verdict)) << c.name << ", record " << r;
    EXPECT_EQ(got.agree, want.agree) << c.name << ", record " << r;
    EXPECT_EQ(got.take, want.take) << c.name << ", record " << r;
    EXPECT_EQ(got.record, want.record) << c.name << ", record " << r;
    EXPECT_EQ(got.copies, want.copies) << c.name << ", record " << r;
  }
  if (c.order_free) expect_order_free(c, merge);
}

std::vector<Bytes> tape_bytes(std::size_t n) {
  std::vector<Bytes> records;
  for (std::size_t k = 0; k < n; ++k) records.push_back(R(k).bytes);
  return records;
}

// Each take lost a different record to a dropout; the other take holds it whole.
TEST(Merge, DropoutInADifferentRecordOfEachTake) {
  struct Dropout {
    std::string name;
    // What the dropout leaves of a record.
    std::vector<Part> (*left)(const Rec&);
  };
  const std::vector<Dropout> dropouts = {
      {"split in two",
       [](const Rec& r) {
         return std::vector{piece(r, 0, 600), piece(r, 620, 1280)};
       }},
      {"one piece left", [](const Rec& r) { return std::vector{piece(r, 0, 700)}; }},
      {"the end left", [](const Rec& r) { return std::vector{piece(r, 500, 1280)}; }},
      {"bytes lost", [](const Rec& r) { return std::vector{lost(r, 600, 611)}; }},
      {"noise gained", [](const Rec& r) { return std::vector{gained(r, 900, 5)}; }},
  };
  for (const Dropout& d : dropouts) {
    std::vector<Part> a{whole(R(0))}, b{whole(R(0)), whole(R(1)), whole(R(2))};
    for (Part& p : d.left(R(1))) a.push_back(p);
    a.insert(a.end(), {whole(R(2)), whole(R(3)), whole(R(4))});
    for (Part& p : d.left(R(3))) b.push_back(p);
    b.push_back(whole(R(4)));
    // Where each take's records of the tape begin.
    const std::size_t pieces = d.left(R(1)).size();
    Copies copies_1{{}, {1}}, copies_3{{3 + pieces - 1}, {}};
    for (std::size_t p = 0; p < pieces; ++p) {
      copies_1[0].push_back(1 + p);
      copies_3[1].push_back(3 + p);
    }
    expect_merge({d.name,
                  {take(a), take(b, 2.5, 1.03)},
                  image_of(tape_bytes(5)),
                  {{verified, 2, 0, 0, {{0}, {0}}},
                   {accepted, 1, 1, 1, copies_1},
                   {verified, 2, 0, pieces + 1, {{pieces + 1}, {2}}},
                   {accepted, 1, 0, pieces + 2, copies_3},
                   {verified, 2, 0, pieces + 3, {{pieces + 3}, {3 + pieces}}}}});
  }
}

const Rec zeros = tape_record(1, Bytes(record_bytes, 0));
const Rec zeros_again = tape_record(3, Bytes(record_bytes, 0));

// Records alike but for a header, as the blocks of one file are.
Rec padded(std::size_t k, std::uint32_t tape) {
  Bytes bytes(record_bytes, 0);
  const Bytes header = random_bytes(48, tape * 100 + static_cast<std::uint32_t>(k));
  std::copy(header.begin(), header.end(), bytes.begin());
  return tape_record(k, bytes);
}

// Blocks of one file: the same header, different data.
Rec block(std::size_t k) {
  Bytes bytes = random_bytes(256, 77);
  const Bytes data = random_bytes(record_bytes - 256, 700 + static_cast<std::uint32_t>(k));
  bytes.insert(bytes.end(), data.begin(), data.end());
  return tape_record(k, bytes);
}

// A record of another tape.
Rec other(std::size_t k) {
  return tape_record(k, random_bytes(record_bytes, 500 + static_cast<std::uint32_t>(k)));
}

void expect_merges(const std::vector<Case>& cases) {
  for (const Case& c : cases) expect_merge(c);
}

// Which copy the image takes, and the verdict, as the copies agree or not.
TEST(Merge, VerdictsFollowTheCopies) {
  const Part r1_conflict = changed(R(1), 640);
  const Part r1_three = changed(R(1), 3, 1), r1_three_b = changed(R(1), 3, 2),
             r1_three_c = changed(R(1), 3, 3);
  const Part r1_short = lost(R(1), 900, 901);
  expect_merges({
      {"three takes, one wrong byte each in a different record",
       {take({changed(R(0), 5), whole(R(1)), whole(R(2))}),
        take({whole(R(0)), changed(R(1), 700), whole(R(2))}, 1),
        take({whole(R(0)), whole(R(1)), changed(R(2), 1279)}, 0.5, 0.97)},
       image_of(tape_bytes(3)),
       // Each take backs its wrong byte: the takes back different values there, and the image
       // takes the one two of them back.
       {{conflict, 2, 1, 0, {{0}, {0}, {0}}},
        {conflict, 2, 0, 1, {{1}, {1}, {1}}},
        {conflict, 2, 0, 2, {{2}, {2}, {2}}}}},

      {"three copies, each with a wrong byte in another place",
       {take({whole(R(0)), changed(R(1), 3), whole(R(2))}),
        take({whole(R(0)), changed(R(1), 600), whole(R(2))}),
        take({whole(R(0)), changed(R(1), 1200), whole(R(2))})},
       image_of(tape_bytes(3)),
       {{verified, 3, 0, 0, {{0}, {0}, {0}}},
        {conflict, 0, 0, 1, {{1}, {1}, {1}}},
        {verified, 3, 0, 2, {{2}, {2}, {2}}}}},

      // No copy is right, but two takes back each byte: the record mended byte by byte.
      {"three copies, each doubted where a glitch made it wrong",
       {take({whole(R(0)), glitched(R(1), 3), whole(R(2))}),
        take({whole(R(0)), glitched(R(1), 600), whole(R(2))}),
        take({whole(R(0)), glitched(R(1), 1200), whole(R(2))})},
       image_of(tape_bytes(3)),
       {{verified, 3, 0, 0, {{0}, {0}, {0}}},
        {verified, 0, 0, 1, {{1}, {1}, {1}}},
        {verified, 3, 0, 2, {{2}, {2}, {2}}}}},

      {"two copies doubted at the same byte",
       {take({whole(R(0)), glitched(R(1), 600)}), take({whole(R(0)), glitched(R(1), 600)})},
       image_of({R(0).bytes, changed(R(1), 600).bytes}),
       {{verified, 2, 0, 0, {{0}, {0}}}, {uncertain_, 2, 0, 1, {{1}, {1}}}}},

      {"a copy doubted at a byte, another backed there",
       {take({whole(R(0)), glitched(R(1), 600)}), take({whole(R(0)), whole(R(1))})},
       image_of({R(0).bytes, R(1).bytes}),
       {{verified, 2, 0, 0, {{0}, {0}}}, {accepted, 1, 1, 1, {{1}, {1}}}}},

      {"three copies that differ at one byte",
       {take({whole(R(0)), r1_three}), take({whole(R(0)), r1_three_b}),
        take({whole(R(0)), r1_three_c})},
       image_of({R(0).bytes, r1_three.bytes}),
       {{verified, 3, 0, 0, {{0}, {0}, {0}}}, {conflict, 1, 0, 1, {{1}, {1}, {1}}}}},

      {"two takes that disagree on one byte",
       {take({whole(R(0)), r1_conflict, whole(R(2))}),
        take({whole(R(0)), whole(R(1)), whole(R(2))})},
       image_of({R(0).bytes, r1_conflict.bytes, R(2).bytes}),
       {{verified, 2, 0, 0, {{0}, {0}}},
        {conflict, 1, 0, 1, {{1}, {1}}},
        {verified, 2, 0, 2, {{2}, {2}}}}},

      {"two pairs of takes that agree on different copies",
       {take({whole(R(0)), r1_conflict}), take({whole(R(0)), r1_conflict}),
        take({whole(R(0)), whole(R(1))}), take({whole(R(0)), whole(R(1))})},
       image_of({R(0).bytes, r1_conflict.bytes}),
       {{verified, 4, 0, 0, {{0}, {0}, {0}, {0}}}, {conflict, 2, 0, 1, {{1}, {1}, {1}, {1}}}}},

      {"a copy its take doubts, backed by another take, and one alone",
       {take({unbacked(whole(R(0))), unbacked(whole(R(1))), whole(R(2))}),
        take({whole(R(0)), whole(R(2))}, 1)},
       image_of(tape_bytes(3)),
       {{accepted, 2, 1, 0, {{0}, {0}}},
        {uncertain_, 1, 0, 1, {{1}, {}}},
        {verified, 2, 0, 2, {{2}, {1}}}}},

      {"no copy of an accepted length",
       {take({whole(R(0)), lost(R(1), 100, 103), whole(R(2))}),
        take({whole(R(0)), r1_short, whole(R(2))})},
       image_of({R(0).bytes, r1_short.bytes, R(2).bytes}),
       {{verified, 2, 0, 0, {{0}, {0}}},
        {rejected, 1, 1, 1, {{1}, {1}}},
        {verified, 2, 0, 2, {{2}, {2}}}}},
  });
}

// A copy votes only where its take on its own backs it, and only at an accepted length. Each
// case gives the takes' copies of record 1, between two records every take holds whole and
// backed; the verdict, agreement and source are those of record 1.
TEST(Merge, OnlyCopiesTheirTakesBackVote) {
  const Part wrong = changed(R(1), 640);
  const Part at_3 = changed(R(1), 3), at_600 = changed(R(1), 600), at_1200 = changed(R(1), 1200);
  // A byte too many before the record, as a lead-in read as a frame gives.
  const Part too_long = gained(R(1), 0, 1);
  const struct {
    std::string name;
    std::vector<Part> copies;
    // The copy the image takes.
    Bytes bytes;
    Verdict verdict;
    std::size_t agree, take;
    bool order_free = true;
  } cases[] = {
      {"two backed copies agree, two unbacked ones agree on other bytes",
       {whole(R(1)), unbacked(wrong), whole(R(1)), unbacked(wrong)},
       R(1).bytes,
       verified,
       2,
       0},
      {"three backed copies with a wrong byte each, an unbacked one equal to one of them",
       {unbacked(at_3), at_3, at_600, at_1200},
       R(1).bytes,
       conflict,
       0,
       1},
      {"two backed copies with a wrong byte each, an unbacked third",
       {at_3, at_600, unbacked(at_1200)},
       at_3.bytes,
       conflict,
       1,
       0},
      {"one backed copy, an unbacked one that differs",
       {unbacked(wrong), whole(R(1))},
       R(1).bytes,
       accepted,
       1,
       1},
      {"one backed copy, unbacked ones that agree on other bytes",
       {unbacked(wrong), unbacked(wrong), unbacked(wrong), whole(R(1))},
       R(1).bytes,
       accepted,
       1,
       3},
      {"one backed copy, an unbacked one equal to it",
       {unbacked(whole(R(1))), whole(R(1))},
       R(1).bytes,
       accepted,
       2,
       1},
      {"unbacked copies that all agree",
       {unbacked(whole(R(1))), unbacked(whole(R(1))), unbacked(whole(R(1)))},
       R(1).bytes,
       uncertain_,
       3,
       0},
      {"no backed copy: the one most takes hold",
       {unbacked(wrong), unbacked(whole(R(1))), unbacked(whole(R(1)))},
       R(1).bytes,
       uncertain_,
       2,
       1},
      {"no backed copy, two held as often: the first take named's",
       {unbacked(wrong), unbacked(whole(R(1)))},
       wrong.bytes,
       uncertain_,
       1,
       0,
       false},
      {"backed copies that differ, an unbacked one beside the second",
       {wrong, whole(R(1)), unbacked(whole(R(1)))},
       wrong.bytes,
       conflict,
       1,
       0},
      {"three takes read a byte too many alike",
       {too_long, too_long, too_long},
       too_long.bytes,
       rejected,
       3,
       0},
      {"two takes read a byte too many, the third the record whole",
       {too_long, too_long, whole(R(1))},
       R(1).bytes,
       accepted,
       1,
       2},
      {"two takes read a byte too many, the third the record whole but unbacked",
       {too_long, too_long, unbacked(whole(R(1)))},
       R(1).bytes,
       uncertain_,
       1,
       2},
  };
  for (const auto& c : cases) {
    const std::size_t n = c.copies.size();
    std::vector<Take> takes;
    for (std::size_t t = 0; t < n; ++t) {
      takes.push_back(take({whole(R(0)), c.copies[t], whole(R(2))}, 0.5 * static_cast<double>(t)));
    }
    expect_merge({c.name,
                  takes,
                  image_of({R(0).bytes, c.bytes, R(2).bytes}),
                  {{verified, n, 0, 0, Copies(n, {0})},
                   {c.verdict, c.agree, c.take, 1, Copies(n, {1})},
                   {verified, n, 0, 2, Copies(n, {2})}},
                  {},
                  c.order_free});
  }
}

// Takes of one pass of the tape count as one: their agreement verifies nothing.
TEST(Merge, TakesOfOnePassCountAsOne) {
  const auto second_of = [](Take t, std::size_t first) {
    t.pass = first;
    return t;
  };
  expect_merges({
      {"a recording and a copy of it",
       {take({whole(R(0)), whole(R(1))}), second_of(take({whole(R(0)), whole(R(1))}), 0)},
       image_of(tape_bytes(2)),
       {{accepted, 2, 0, 0, {{0}, {0}}}, {accepted, 2, 0, 1, {{1}, {1}}}},
       {},
       false},
      {"two copies of one pass and another pass",
       {take({whole(R(0)), glitched(R(1), 9)}),
        second_of(take({whole(R(0)), glitched(R(1), 9)}), 0), take({whole(R(0)), whole(R(1))}, 2)},
       image_of(tape_bytes(2)),
       {{verified, 3, 0, 0, {{0}, {0}, {0}}}, {accepted, 1, 2, 1, {{1}, {1}, {1}}}},
       {},
       false},
  });
}

// Which takes are one pass, from where the merge put their records: a copy or a resample keeps
// every record where the recording has it, while passes drift apart.
TEST(Merge, PassesAreToldByHowTheirRecordsDrift) {
  const struct {
    std::string name;
    double late, speed;
    bool one_pass;
  } cases[] = {
      {"a copy", 0, 1, true},
      {"a resample, half a millisecond off", 0.0005, 1, true},
      {"a copy cut a second shorter at the start", -1, 1, true},
      {"another pass, 0.2 % faster", 0, 1.002, false},
      {"another pass, started later", 3, 1.003, false},
  };
  for (const auto& c : cases) {
    const std::vector<Take> takes = {
        take({whole(R(0)), whole(R(1)), whole(R(2))}),
        take({whole(R(0)), whole(R(1)), whole(R(2))}, c.late, c.speed)};
    const auto passes = passes_of(takes, merge_takes(takes));
    EXPECT_EQ(passes[0], own_pass) << c.name;
    EXPECT_EQ(passes[1], c.one_pass ? 0 : own_pass) << c.name;
  }
}

// Takes that start late, stop early, hold another tape or nothing.
TEST(Merge, TakesThatHoldPartOfTheTapeOrNone) {
  expect_merges({
      {"a take that starts after the first record",
       {take({whole(R(0)), whole(R(1)), whole(R(2))}), take({whole(R(1)), whole(R(2))}, -4)},
       image_of(tape_bytes(3)),
       {{accepted, 1, 0, 0, {{0}, {}}},
        {verified, 2, 0, 1, {{1}, {0}}},
        {verified, 2, 0, 2, {{2}, {1}}}}},

      {"a take that starts inside the first record",
       {take({whole(R(0)), whole(R(1)), whole(R(2))}),
        take({piece(R(0), 900, 1280), whole(R(1)), whole(R(2))}, -3)},
       image_of(tape_bytes(3)),
       {{accepted, 1, 0, 0, {{0}, {0}}},
        {verified, 2, 0, 1, {{1}, {1}}},
        {verified, 2, 0, 2, {{2}, {2}}}}},

      {"a take that stops early",
       {take({whole(R(0)), whole(R(1)), whole(R(2)), whole(R(3)), whole(R(4))}),
        take({whole(R(0)), whole(R(1)), piece(R(2), 0, 300)}, 1)},
       image_of(tape_bytes(5)),
       {{verified, 2, 0, 0, {{0}, {0}}},
        {verified, 2, 0, 1, {{1}, {1}}},
        {accepted, 1, 0, 2, {{2}, {2}}},
        {accepted, 1, 0, 3, {{3}, {}}},
        {accepted, 1, 0, 4, {{4}, {}}}}},

      {"a take of another tape",
       {take({whole(R(0)), whole(R(1)), whole(R(2)), whole(R(3))}),
        take({whole(other(0)), whole(other(1)), whole(other(2)), whole(other(3))}),
        take({whole(R(0)), whole(R(1)), whole(R(2))}, 2)},
       image_of(tape_bytes(4)),
       {{verified, 2, 0, 0, {{0}, {}, {0}}},
        {verified, 2, 0, 1, {{1}, {}, {1}}},
        {verified, 2, 0, 2, {{2}, {}, {2}}},
        {accepted, 1, 0, 3, {{3}, {}, {}}}},
       {1}},

      {"a take of another tape whose records are as empty as ours",
       {take({whole(padded(0, 1)), whole(padded(1, 1))}),
        take({whole(padded(0, 1)), whole(padded(1, 1))}),
        take({whole(padded(0, 2)), whole(padded(1, 2))})},
       image_of({padded(0, 1).bytes, padded(1, 1).bytes}),
       {{verified, 2, 0, 0, {{0}, {0}, {}}}, {verified, 2, 0, 1, {{1}, {1}, {}}}},
       {2}},

      {"two takes of different tapes, as good: the same one is kept in either order",
       {take({whole(R(0)), whole(R(1))}), take({whole(other(0)), whole(other(1))})},
       image_of(tape_bytes(2)),
       {{accepted, 1, 0, 0, {{0}, {}}}, {accepted, 1, 0, 1, {{1}, {}}}},
       {1}},

      {"two takes of different tapes: the one whose records are backed is kept, named second",
       {take({whole(other(0)), lost(other(1), 900, 901)}), take({whole(R(0)), whole(R(1))})},
       image_of(tape_bytes(2)),
       {{accepted, 1, 1, 0, {{}, {0}}}, {accepted, 1, 1, 1, {{}, {1}}}},
       {0}},

      {"a take without records",
       {take({whole(R(0)), whole(R(1))}), take({}), take({whole(R(0))})},
       image_of(tape_bytes(2)),
       {{verified, 2, 0, 0, {{0}, {}, {0}}}, {accepted, 1, 0, 1, {{1}, {}, {}}}}},

      {"the same take twice, an empty record in it",
       {take({whole(R(0)), {{}, R(0).start + 5}, whole(R(1))}),
        take({whole(R(0)), {{}, R(0).start + 5}, whole(R(1))})},
       image_of(tape_bytes(2)),
       {{verified, 2, 0, 0, {{0}, {0}}},
        {rejected, 2, 0, 1, {{1}, {1}}},
        {verified, 2, 0, 2, {{2}, {2}}}}},
  });
}

// Records that dropouts split, or whose gap a take lost, are one record of the tape.
TEST(Merge, PiecesOfOneRecordMakeOneCopy) {
  const Part r1_b_split = piece(R(1), 0, 900), r1_b_split_end = piece(R(1), 905, 1280);
  expect_merges({
      {"a dropout that split a record between two bytes",
       {take({whole(R(0)), piece(R(1), 0, 600), piece(R(1), 600, 1280), whole(R(2))}),
        take({whole(R(0)), whole(R(1)), whole(R(2))})},
       image_of(tape_bytes(3)),
       {{verified, 2, 0, 0, {{0}, {0}}},
        {accepted, 2, 1, 1, {{1, 2}, {1}}},
        {verified, 2, 0, 3, {{3}, {2}}}}},

      {"a record split in three",
       {take({whole(R(0)), piece(R(1), 0, 400), piece(R(1), 410, 800), piece(R(1), 815, 1280),
              whole(R(2))}),
        take({whole(R(0)), whole(R(1)), whole(R(2))})},
       image_of(tape_bytes(3)),
       {{verified, 2, 0, 0, {{0}, {0}}},
        {accepted, 1, 1, 1, {{1, 2, 3}, {1}}},
        {verified, 2, 0, 4, {{4}, {2}}}}},

      {"both takes split one record, in different places",
       {take({whole(R(0)), piece(R(1), 0, 500), piece(R(1), 520, 1280), whole(R(2))}),
        take({whole(R(0)), r1_b_split, r1_b_split_end, whole(R(2))})},
       image_of({R(0).bytes, r1_b_split.bytes, r1_b_split_end.bytes, R(2).bytes}),
       {{verified, 2, 0, 0, {{0}, {0}}},
        {rejected, 1, 1, 1, {{1, 2}, {1, 2}}},
        {verified, 2, 0, 3, {{3}, {3}}}}},

      {"a take that lost the gap between two records",
       {take({whole(R(0)),
              {image_of({R(1).bytes, random_bytes(7, 5), R(2).bytes}), R(1).start},
              whole(R(3))}),
        take({whole(R(0)), whole(R(1)), whole(R(2)), whole(R(3))})},
       image_of(tape_bytes(4)),
       {{verified, 2, 0, 0, {{0}, {0}}},
        {accepted, 1, 1, 1, {{}, {1}}},
        {accepted, 1, 1, 2, {{1}, {2}}},
        {verified, 2, 0, 2, {{2}, {3}}}}},

      {"a take that lost the gap between two records, merged first",
       {take({whole(R(0)),
              {image_of({R(1).bytes, random_bytes(7, 5), R(2).bytes}), R(1).start},
              whole(R(3)),
              whole(R(4)),
              whole(R(5))}),
        take({whole(R(0)), whole(R(1)), whole(R(2)), whole(R(3))})},
       image_of(tape_bytes(6)),
       {{verified, 2, 0, 0, {{0}, {0}}},
        {accepted, 1, 1, 1, {{}, {1}}},
        {accepted, 1, 1, 2, {{1}, {2}}},
        {verified, 2, 0, 2, {{2}, {3}}},
        {accepted, 1, 0, 3, {{3}, {}}},
        {accepted, 1, 0, 4, {{4}, {}}}}},
  });
}

// Takes with every record damaged share no equal record to anchor the alignment: the whole
// take is matched through windows and bytes alone. Each record of the second take has a wrong
// byte and of the third lost a byte in two places, which lines up with the other copies at three
// shifts; the first take named holds the tape as it is.
TEST(Merge, TakesWithoutAnEqualRecord) {
  constexpr std::size_t n = 40;
  std::vector<Part> exact, wrong, short_twice;
  std::vector<Want> want;
  for (std::size_t k = 0; k < n; ++k) {
    exact.push_back(whole(R(k)));
    wrong.push_back(changed(R(k), 7 * k % record_bytes));
    Part p = lost(R(k), 1000 + k, 1001 + k);
    p.bytes.erase(p.bytes.begin() + 60 + static_cast<std::ptrdiff_t>(k));
    short_twice.push_back(p);
    want.push_back({conflict, 1, 0, k, {{k}, {k}, {k}}});
  }
  expect_merge({"",
                {take(exact), take(wrong, 1.5, 1.02), take(short_twice, 3)},
                image_of(tape_bytes(n)),
                want});
}

// Records that only some takes hold, and records alike, stay in the order of the tape.
TEST(Merge, RecordsKeepTheirPlace) {
  expect_merges({
      {"records new to the tape from each take go in the order of their times",
       {take({whole(R(0)), whole(R(1)), whole(R(3)), whole(R(4))}),
        take({whole(R(0)), whole(R(2)), whole(R(4))}, 3, 1.05)},
       image_of(tape_bytes(5)),
       {{verified, 2, 0, 0, {{0}, {0}}},
        {accepted, 1, 0, 1, {{1}, {}}},
        {accepted, 1, 1, 1, {{}, {1}}},
        {accepted, 1, 0, 2, {{2}, {}}},
        {verified, 2, 0, 3, {{3}, {2}}}}},

      {"a record of zeros twice on the tape, lost once",
       {take({whole(R(0)), whole(zeros), whole(R(2)), whole(zeros_again), whole(R(4))}),
        take({whole(R(0)), whole(R(2)), whole(zeros_again), whole(R(4))})},
       image_of({R(0).bytes, zeros.bytes, R(2).bytes, zeros.bytes, R(4).bytes}),
       {{verified, 2, 0, 0, {{0}, {0}}},
        {accepted, 1, 0, 1, {{1}, {}}},
        {verified, 2, 0, 2, {{2}, {1}}},
        {verified, 2, 0, 3, {{3}, {2}}},
        {verified, 2, 0, 4, {{4}, {3}}}}},

      {"a record of zeros is no copy of another record",
       {take({whole(R(0)), whole(R(1)), whole(R(2))}),
        take({whole(R(0)), {zeros.bytes, R(1).start + 1}, whole(R(2))})},
       image_of({R(0).bytes, R(1).bytes, zeros.bytes, R(2).bytes}),
       {{verified, 2, 0, 0, {{0}, {0}}},
        {accepted, 1, 0, 1, {{1}, {}}},
        {accepted, 1, 1, 1, {{}, {1}}},
        {verified, 2, 0, 2, {{2}, {2}}}}},

      {"blocks alike but for their data, one lost and one with a wrong byte",
       {take({whole(block(0)), whole(block(1)), whole(block(2)), whole(block(3))}),
        take({whole(block(0)), whole(block(1)), changed(block(3), 700)})},
       image_of({block(0).bytes, block(1).bytes, block(2).bytes, block(3).bytes}),
       {{verified, 2, 0, 0, {{0}, {0}}},
        {verified, 2, 0, 1, {{1}, {1}}},
        {accepted, 1, 0, 2, {{2}, {}}},
        {conflict, 1, 0, 3, {{3}, {2}}}}},

      {"one record twice in a row, once in the other take",
       {take({whole(R(0)), whole(R(1)), {R(1).bytes, R(2).start}, whole(R(3))}),
        take({whole(R(0)), whole(R(1)), whole(R(3))})},
       image_of({R(0).bytes, R(1).bytes, R(1).bytes, R(3).bytes}),
       {{verified, 2, 0, 0, {{0}, {0}}},
        {accepted, 1, 0, 1, {{1}, {}}},
        {verified, 2, 0, 2, {{2}, {1}}},
        {verified, 2, 0, 3, {{3}, {2}}}}},
  });
}

}  // namespace
}  // namespace ferrite
