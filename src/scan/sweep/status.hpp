// The status of a record: as the scan of one recording gives it, or as the merge of takes judges
// it. It becomes a word only where it is shown, so that every word keeps its colour.
#pragma once

namespace ferrite {

enum class RecordStatus {
  // What the scan of one recording gives: of an accepted length or not, or uncertain, of an
  // accepted length but another decode just as good gives other bytes. The merge gives them
  // too, in its own sense.
  accepted,
  rejected,
  uncertain,
  // Verdicts that only the merge gives. merge.hpp says when it gives each.
  verified,
  conflict,
  // A record of a take that the merge left out, as the picture of the takes shows it.
  left_out,
  // Not a record of the tape: print-through of a record after it (see echo.hpp), left out of
  // the image.
  echo,
};

// Whether an image can stand on a record of this status: accepted or verified, or an echo,
// which it leaves out.
inline bool backed(RecordStatus status) {
  return status == RecordStatus::accepted || status == RecordStatus::verified ||
         status == RecordStatus::echo;
}

}  // namespace ferrite
