/*
 * Settles one record of the tape from the copies the takes hold, and ranks takes by what they
 * hold. Each take's entries in the slot become one copy, and the first case that applies decides:
 * a byte-by-byte vote among backed copies of one length, a conflict where lengths tie, an
 * uncertain whole copy, or a rejected one. The vote counts passes, so two takes of one pass add no
 * support to each other.
 */
#include "scan/takes/verdicts.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <tuple>
#include <utility>

#include "ferrite/gap.hpp"
#include "scan/sweep/fingerprint.hpp"

namespace ferrite::merging {

namespace {

// One take's copy of a record of the tape.
struct Copy {
  std::size_t take;
  std::size_t record;
  View bytes;
  bool whole;
  // Whole, and its take backs at least one of its bytes: only such a copy votes.
  bool votes;
  // The index of the pass's first take, or the take's own, so copies of one pass share a number.
  std::size_t pass;
  const TakeRecord* first;

  bool backs(std::size_t byte) const { return votes && first->backs(byte); }
};

// The voting copies of the length that the most passes vote with; none where two lengths tie.
std::vector<const Copy*> of_one_length(const std::vector<const Copy*>& voters) {
  std::vector<const Copy*> most;
  std::size_t most_passes = 0;
  bool tie = false;
  for (const Copy* w : voters) {
    // Counts passes, not copies: three copies of 512 bytes from passes 0, 0 and 2 tie with two of
    // 500 from passes 1 and 3.
    std::vector<const Copy*> these;
    std::vector<std::size_t> passes;
    for (const Copy* v : voters) {
      if (v->bytes.size() != w->bytes.size()) continue;
      these.push_back(v);
      if (std::ranges::find(passes, v->pass) == passes.end()) passes.push_back(v->pass);
    }
    if (passes.size() > most_passes) {
      most = std::move(these);
      most_passes = passes.size();
      tie = false;
    } else if (passes.size() == most_passes &&
               these.front()->bytes.size() != most.front()->bytes.size()) {
      tie = true;
    }
  }
  if (tie) most.clear();
  return most;
}

}  // namespace

// Empties the slot of its copies, which must have an entry per take and at least one that is not
// empty: the last case starts from the first copy.
MergedRecord decide(const std::vector<Take>& takes, Slot&& slot) {
  MergedRecord merged;
  merged.copies = std::move(slot.copies);
  // Owns the bytes of copies joined from pieces; those copies only view them, so it has to last as
  // long as they are used.
  std::vector<std::vector<std::uint8_t>> joined;
  joined.reserve(takes.size());
  std::vector<Copy> copies;
  for (std::size_t t = 0; t < takes.size(); ++t) {
    const std::vector<std::size_t>& records = merged.copies[t];
    if (records.empty()) continue;
    const TakeRecord& first = takes[t].records[records.front()];
    const std::size_t pass = takes[t].pass == own_pass ? t : takes[t].pass;
    Copy copy{t, records.front(), first.bytes, false, false, pass, &first};
    if (records.size() == 1) {
      copy.whole = accepted_record(copy.bytes.size());
      bool any = false;
      for (std::size_t x = 0; x < copy.bytes.size() && !any && copy.whole; ++x)
        any = first.backs(x);
      copy.votes = copy.whole && any;
    } else {
      // Pieces are joined in order but stay neither whole nor voting, even if their sum is an
      // accepted length.
      std::vector<std::uint8_t>& bytes = joined.emplace_back();
      for (const std::size_t r : records) {
        bytes.insert(bytes.end(), takes[t].records[r].bytes.begin(),
                     takes[t].records[r].bytes.end());
      }
      copy.bytes = bytes;
    }
    copies.push_back(copy);
  }
  // Counts takes rather than passes, so here two takes of one pass count twice.
  const auto holders = [&](View bytes) {
    return static_cast<std::size_t>(std::count_if(
        copies.begin(), copies.end(), [&](const Copy& c) { return same(c.bytes, bytes); }));
  };

  // These point into `copies`, which must not grow from here on.
  std::vector<const Copy*> voters, wholes;
  for (const Copy& copy : copies) {
    if (copy.votes) voters.push_back(&copy);
    if (copy.whole) wholes.push_back(&copy);
  }
  const std::vector<const Copy*> voting = of_one_length(voters);
  const Copy* source = nullptr;
  if (!voting.empty()) {
    // Byte by byte: the values the passes back, and how many passes back each.
    const std::size_t length = voting.front()->bytes.size();
    merged.bytes.resize(length);
    bool unbacked = false, differ = false, alone = false;
    std::vector<bool> doubtful(length, false);
    // The take each byte comes from.
    std::vector<std::size_t> taken(length, voting.front()->take);
    std::vector<std::pair<std::uint8_t, std::vector<std::size_t>>> values;
    for (std::size_t x = 0; x < length; ++x) {
      values.clear();
      for (const Copy* c : voting) {
        if (!c->backs(x)) continue;
        auto v = std::ranges::find(values, c->bytes[x],
                                   &std::pair<std::uint8_t, std::vector<std::size_t>>::first);
        if (v == values.end()) {
          values.push_back({c->bytes[x], {}});
          v = values.end() - 1;
        }
        if (std::ranges::find(v->second, c->pass) == v->second.end()) v->second.push_back(c->pass);
      }
      // No voting copy backs this byte, so the first one's reading stands and the byte is marked
      // doubtful.
      if (values.empty()) {
        unbacked = doubtful[x] = true;
        merged.bytes[x] = voting.front()->bytes[x];
        continue;
      }
      // Of values backed alike, the one the first take named backs.
      std::size_t best = 0;
      for (std::size_t k = 1; k < values.size(); ++k) {
        if (values[k].second.size() > values[best].second.size()) best = k;
      }
      // A majority picks the byte but does not clear the dispute: 0x41 backed by two passes
      // against 0x43 by one gives 0x41, doubtful, and the record a conflict.
      differ |= values.size() > 1;
      doubtful[x] = values.size() > 1;
      // A single byte with only one pass behind it keeps the whole record from being verified.
      alone |= values[best].second.size() < 2;
      merged.bytes[x] = values[best].first;
      for (const Copy* c : voting) {
        if (c->backs(x) && c->bytes[x] == values[best].first) {
          taken[x] = c->take;
          break;
        }
      }
    }
    // A voting copy of another length that its take backs at every byte reads the record
    // otherwise.
    for (const Copy* c : voters) {
      if (c->bytes.size() == length) continue;
      bool all = true;
      for (std::size_t x = 0; x < c->bytes.size() && all; ++x) all = c->backs(x);
      differ |= all;
    }
    merged.status = differ     ? Verdict::conflict
                    : unbacked ? Verdict::uncertain
                    : alone    ? Verdict::accepted
                               : Verdict::verified;
    // The source is the voting copy that matches the result at the most bytes, the earliest on a
    // tie. If even that one differs somewhere, the record is mended from several takes.
    std::size_t most = 0;
    for (const Copy* c : voting) {
      std::size_t alike = 0;
      for (std::size_t x = 0; x < length; ++x) alike += c->bytes[x] == merged.bytes[x];
      if (alike > most || !source) {
        most = alike;
        source = c;
      }
    }
    merged.mended = most < length;
    if (merged.mended) {
      merged.parts = parts_of(length, [&](std::uint64_t x) { return takes[taken[x]].name; });
    }
    // Times in the first take that holds the record in one piece, its bytes spread evenly.
    const auto one_piece = std::ranges::find_if(copies, [&](const Copy& c) {
      return merged.copies[c.take].size() == 1 && !c.bytes.empty();
    });
    // Neighbouring doubtful bytes become one doubt: bytes 3, 4 and 5 give offset 3, count 3.
    for (std::size_t x = 0; x < length;) {
      if (!doubtful[x]) {
        ++x;
        continue;
      }
      std::size_t to = x;
      while (to < length && doubtful[to]) ++to;
      double seconds = 0;
      if (one_piece != copies.end()) {
        const TakeRecord& r = *one_piece->first;
        // Byte 256 of a 512-byte copy running from 10 s to 12 s lies at 11 s.
        seconds = r.start + (r.end - r.start) * static_cast<double>(x) /
                                static_cast<double>(one_piece->bytes.size());
      }
      merged.doubts.push_back({x, to - x, seconds});
      x = to;
    }
  } else if (!voters.empty()) {
    // Copies vote, but no length has the most passes, so the first voter's bytes are used
    // unmerged.
    merged.status = Verdict::conflict;
    source = voters.front();
  } else if (!wholes.empty()) {
    // Whole copies exist but none has a backed byte; the reading that the most takes share wins,
    // the earliest on a tie.
    merged.status = Verdict::uncertain;
    source = wholes.front();
    for (const Copy* w : wholes) {
      if (holders(w->bytes) > holders(source->bytes)) source = w;
    }
  } else {
    // Nothing is whole, so the longest copy stands, joined pieces included.
    merged.status = Verdict::rejected;
    source = &copies.front();
    for (const Copy& copy : copies) {
      if (copy.bytes.size() > source->bytes.size()) source = &copy;
    }
  }
  // Only the vote has filled the bytes by now; the other cases copy them from the source.
  if (merged.bytes.empty()) merged.bytes.assign(source->bytes.begin(), source->bytes.end());
  merged.take = source->take;
  merged.record = source->record;
  // Counted against the final bytes, so a mended record that no take holds as such gives 0.
  merged.agree = holders(merged.bytes);
  return merged;
}

// `items` must run parallel to the take's records, since one index reads both.
Rank::Rank(const Take& take, const std::vector<Item>& items) : records(items.size()) {
  for (std::size_t r = 0; r < items.size(); ++r) {
    whole += items[r].whole;
    whole_bytes += items[r].whole ? items[r].bytes.size() : 0;
    bytes += items[r].bytes.size();
    for (const std::uint64_t part :
         {hash_of(items[r].bytes), std::bit_cast<std::uint64_t>(take.records[r].start),
          std::uint64_t{take.records[r].backed}}) {
      // Multiplying before each addition makes the order of the records count; overflow just
      // wraps, as the type is unsigned.
      content = content * 1000003u + part;
    }
  }
}

bool Rank::operator<(const Rank& o) const {
  // The sides are swapped for all but `content`, so the larger take sorts first: 40 whole records
  // come before 38. Equal takes fall back to the smaller `content`.
  return std::tie(o.whole, o.whole_bytes, o.bytes, o.records, content) <
         std::tie(whole, whole_bytes, bytes, records, o.content);
}

}  // namespace ferrite::merging
