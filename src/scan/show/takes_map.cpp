/*
 * Writes the merged records as CSV, one row each, numbered from 1 in the order of the merge; the
 * source time is found by taking the merge's record index through `in_map` to the scan's.
 */
#include "scan/show/takes_map.hpp"

#include "scan/show/record_map.hpp"

namespace ferrite {

void write_takes_csv(std::FILE* out, const Takes& takes) {
  std::fprintf(out, "record,bytes,status,agree,source,doubt,from\n");
  for (std::size_t i = 0; i < takes.merge.records.size(); ++i) {
    const MergedRecord& r = takes.merge.records[i];
    const TakeScan& source = takes.takes[r.take];
    std::fprintf(out, "%zu,%zu,%s,%zu,%s@%.3f,%s,%s\n", i + 1, r.bytes.size(),
                 status_name(r.status), r.agree, source.path.c_str(),
                 source.scan.records[takes.in_map[r.take][r.record]].start,
                 doubt_items(r.doubts).c_str(), part_items(r.parts).c_str());
  }
}

}  // namespace ferrite
