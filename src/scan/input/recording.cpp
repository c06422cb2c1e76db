#include "scan/input/recording.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "scan/input/audio_file.hpp"
#include "scan/input/layout.hpp"
#include "scan/input/passes.hpp"
#include "scan/input/raw.hpp"
#include "scan/input/resampler.hpp"
#include "scan/input/source.hpp"

namespace ferrite {

namespace {

using input::AudioFile;
using input::claims_more_than_it_holds;
using input::Count;
using input::count_of;
using input::describe;
using input::in_stretches;
using input::Layout;
using input::plan;
using input::raw;
using input::read_whole;
using input::Resampler;
using input::Source;
using input::spool;
using input::straight_through;

Recording read_audio(const Source& source, AudioFile& file, const std::string& name,
                     std::uint64_t stretch, Prepare prepare) {
  const SF_INFO& info = file.info();
  if (info.channels < 1) throw RecordingError("can't read " + name + ": it has no channels");
  if (info.samplerate < lowest_rate) {
    throw RecordingError("can't read " + name + ": " + std::to_string(info.samplerate) +
                         " Hz is too low a rate for a tape signal (at least " +
                         std::to_string(lowest_rate) + " Hz)");
  }
  Recording recording;
  recording.audio = true;
  recording.format = describe(file);
  recording.rate = info.samplerate;
  bool cut_short = claims_more_than_it_holds(file.handle());

  Layout layout =
      plan(info, static_cast<std::uint64_t>(std::max<sf_count_t>(info.frames, 0)), stretch);
  // Made before anything is read: a rate that libsoxr cannot convert says so at once.
  std::unique_ptr<Resampler> resampler =
      layout.resampled() ? std::make_unique<Resampler>(layout, layout.channels, name) : nullptr;

  const bool look = prepare == Prepare::after_a_look;
  std::optional<input::Prepared> prepared;
  if (const Count count = count_of(info); count != Count::none) {
    prepared = in_stretches({source, layout, look}, count == Count::counted, resampler);
  }
  if (!prepared) {
    prepared = straight_through(source, file, layout, look, std::move(resampler), cut_short);
  }
  if (source.error()) {
    throw RecordingError("can't read " + name + ": " + std::strerror(source.error()));
  }
  recording.channels = std::move(prepared->channels);
  recording.left_out = std::move(prepared->left_out);
  recording.frames = layout.frames;
  if (cut_short) {
    recording.warning = name + " is shorter than its header says; reading the " +
                        std::to_string(layout.frames) + " samples per channel it holds";
  }
  return recording;
}

// Whether the name says the file is audio: then a file libsndfile can't read is refused with its
// reason, not read as raw samples, which would decode to noise without a word.
bool named_as_audio(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
  std::string extension = name.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* audio : {".wav", ".flac", ".aiff", ".aif", ".mp3", ".ogg", ".opus"}) {
    if (extension == audio) return true;
  }
  return false;
}

// Eleven set bits, the sync that opens an MPEG frame.
bool begins_like_an_mpeg_frame(const Source& source) {
  std::uint8_t head[2] = {};
  return source.read(0, head, sizeof head) == sizeof head && head[0] == 0xFF &&
         (head[1] & 0xE0) == 0xE0;
}

// The audio in `source`, or none when libsndfile does not recognise it as audio and its name
// does not say it is.
//
// libsndfile also takes a file that begins like an MPEG frame for an MP3, which it then fails
// to open, with an error its interface leaves unnamed: such bytes start a raw recording too,
// one that begins with a loud 1-cell.
std::optional<Recording> audio_in(const Source& source, const std::string& name,
                                  std::uint64_t stretch, Prepare prepare) {
  // A failed open leaves its error in one place for the whole process, so opens take turns:
  // takes are read at once.
  static std::mutex opening;
  std::unique_lock lock{opening};
  AudioFile file{source};
  if (!file) {
    if ((sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT || begins_like_an_mpeg_frame(source)) &&
        !named_as_audio(name)) {
      return std::nullopt;
    }
    std::string why = sf_strerror(nullptr);
    if (!why.empty() && why.back() == '.') why.pop_back();
    throw RecordingError("can't read " + name + ": " + why);
  }
  lock.unlock();
  return read_audio(source, file, name, stretch, prepare);
}

// Runs `read`, and puts what stops it in the user's words.
template <class Read>
Recording for_the_user(const std::string& name, Read read) {
  // RecordingError is itself a runtime_error, so it is caught first, or its message would get a
  // second "can't read" prefix. The two empty handlers fall through to the throw at the end.
  try {
    return read();
  } catch (const RecordingError&) {
    throw;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  } catch (const std::runtime_error& e) {
    throw RecordingError("can't read " + name + ": " + e.what());
  }
  throw RecordingError(name + " is too large for the memory there is");
}

// Owns a file descriptor and closes it on every way out, exceptions included. It cannot be copied,
// as two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd; }

 private:
  int fd;
};

}  // namespace

Recording read_recording(std::span<const std::uint8_t> file, const std::string& name,
                         std::uint64_t stretch, Prepare prepare) {
  return for_the_user(name, [&] {
    const Source source{file};
    if (std::optional<Recording> audio = audio_in(source, name, stretch, prepare)) {
      return std::move(*audio);
    }
    return raw({file.begin(), file.end()});
  });
}

Recording read_recording(std::span<const std::uint8_t> file, const std::string& name,
                         Prepare prepare) {
  return read_recording(file, name, stretch_frames, prepare);
}

Recording read_recording(const std::string& path, Prepare prepare) {
  const Descriptor fd{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fd.get() < 0) throw RecordingError("can't open " + path + ": " + std::strerror(errno));
  struct stat info;
  if (fstat(fd.get(), &info) != 0) {
    throw RecordingError("can't read " + path + ": " + std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) throw RecordingError("can't open " + path + ": it is a directory");
  return for_the_user(path, [&] {
    // What cannot be sought, such as a pipe, is read from a temporary file that holds it all.
    auto size = static_cast<std::uint64_t>(info.st_size);
    std::optional<input::TemporaryFile> spooled;
    if (!S_ISREG(info.st_mode)) spooled = spool(fd.get(), path, size);
    const Source source{spooled ? spooled->descriptor() : fd.get(), size};
    if (std::optional<Recording> audio = audio_in(source, path, stretch_frames, prepare)) {
      return std::move(*audio);
    }
    return raw(read_whole(source, size, path));
  });
}

}  // namespace ferrite
