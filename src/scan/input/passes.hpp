// The two passes over an audio file: the first finds each channel's range, the second
// resamples each channel and scales that range onto 0..255. Where the file's frames can be
// sought exactly, both run in stretches of the file on all cores; else straight through.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "scan/input/audio_file.hpp"
#include "scan/input/channels.hpp"
#include "scan/input/layout.hpp"
#include "scan/input/resampler.hpp"
#include "scan/input/source.hpp"

namespace ferrite::input {

// What the passes read: the file, and where each of its channels goes.
struct ReadPlan {
  const Source& source;
  const Layout& layout;
  // Whether to take the first look at the channels of a file of more than one.
  bool look;
};

// The channels prepared, and for each of the file's, whether the first look left it out.
struct Prepared {
  Channels channels;
  std::vector<bool> left_out;
};

// The passes in stretches on all cores; none when a stretch is shorter than libsndfile said it
// would be, for then the file must be read straight through. Where the frames were counted
// from the data that is there, room for the channels is taken before the file is read, so that
// one too large for the disk fails at once; a count from a header is only held to once the first
// pass has found the frames. `resampler`, where the file is resampled, is used and given back.
std::optional<Prepared> in_stretches(const ReadPlan& plan, bool counted,
                                     std::unique_ptr<Resampler>& resampler);

// The passes straight through `file`, from its start: the first also counts the frames there
// are, and `layout` is planned anew for them. Sets `cut_short` where reading stopped on an error
// or the file holds fewer frames than its header says.
Prepared straight_through(const Source& source, AudioFile& file, Layout& layout, bool look,
                          std::unique_ptr<Resampler> resampler, bool& cut_short);

}  // namespace ferrite::input
