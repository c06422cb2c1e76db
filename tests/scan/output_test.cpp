// The files ferrite-scan writes (-o, --pcm, --map, --svg, --json), on every kind of target a
// user may name, run as a user runs it: the right bytes land where they should, nothing else in
// the folder changes, and what can't be written is refused in one line with status 1. A device
// is made for the test with mknod in its own folder, never the system's own node, which a fault
// would replace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process.hpp"

namespace ferrite::test {
namespace {

namespace fs = std::filesystem;

const std::string recording = FERRITE_EXAMPLES "/demo.pcm";

// The outputs, and what each holds for the recording, as written to a plain new file.
struct Option {
  std::string name;
  std::string bytes;
};

const std::vector<Option>& options() {
  static const std::vector<Option> all = [] {
    const TempDir dir;
    // The JSON names the image where there is one: on its own, as the table runs it.
    for (const auto& args : {std::vector<std::string>{"-o", dir / "o", "--map", dir / "map",
                                                      "--svg", dir / "svg", "--pcm", dir / "pcm"},
                             std::vector<std::string>{"--json", dir / "json"}}) {
      std::vector<std::string> run_args{FERRITE_SCAN_BINARY, recording};
      run_args.insert(run_args.end(), args.begin(), args.end());
      const Outcome o = run(run_args);
      EXPECT_EQ(o.status, 0) << o.err;
    }
    std::vector<Option> options;
    for (const auto& [option, file] : {std::pair{"-o", "o"},
                                       {"--map", "map"},
                                       {"--svg", "svg"},
                                       {"--pcm", "pcm"},
                                       {"--json", "json"}}) {
      const Bytes b = read_file(dir / file);
      options.push_back({option, std::string(b.begin(), b.end())});
    }
    return options;
  }();
  return all;
}

std::string contents(const fs::path& path) {
  const Bytes b = read_file(path.string());
  return {b.begin(), b.end()};
}

// What a file holds, short enough to show: its length and a hash of its bytes.
std::string digest(const std::string& bytes) {
  return std::to_string(bytes.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>{}(bytes));
}

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 0777));
  return text;
}

// Everything in a folder, each entry by its kind and what it holds: a file's permissions and
// bytes, a link's target, a device's numbers.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info;
    if (lstat(entry.path().c_str(), &info) != 0) continue;
    const std::string name = fs::relative(entry.path(), folder).string();
    const std::string mode = mode_text(info.st_mode);
    if (S_ISLNK(info.st_mode)) {
      seen[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (S_ISREG(info.st_mode)) {
      seen[name] = "file " + mode + ": " + digest(contents(entry.path()));
    } else if (S_ISDIR(info.st_mode)) {
      seen[name] = "folder " + mode;
    } else if (S_ISFIFO(info.st_mode)) {
      seen[name] = "pipe";
    } else {
      seen[name] = (S_ISCHR(info.st_mode) ? "character device " : "block device ") +
                   std::to_string(major(info.st_rdev)) + "," + std::to_string(minor(info.st_rdev));
    }
  }
  return seen;
}

std::string new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return mode_text(0666 & ~mask);
}

// Reads a named pipe on a thread of its own, as a reader started before the program would.
class PipeReader {
 public:
  // Holds the pipe open from the start, so that it can be reached when its name no longer is.
  explicit PipeReader(const std::string& path)
      : held(open(path.c_str(), O_RDONLY | O_NONBLOCK)),
        reader([this, path] { got = contents(path); }) {}
  // What came through, once the program has ended; a writer that never came is stood in for.
  std::string read() {
    const int fd = open(("/proc/self/fd/" + std::to_string(held)).c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    reader.join();
    close(held);
    return got;
  }
  ~PipeReader() {
    if (reader.joinable()) read();
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

 private:
  int held;
  std::string got;
  std::thread reader;
};

bool root() {
  return geteuid() == 0;
}

// Why the device nodes of these tests can't be made and written here, or "".
std::string devices_unavailable() {
  if (!root()) return "the device targets need root, for mknod";
  struct statvfs mount;
  if (statvfs(fs::temp_directory_path().c_str(), &mount) == 0 && (mount.f_flag & ST_NODEV)) {
    return "the temporary folder is mounted nodev: set TMPDIR to a folder that is not";
  }
  return "";
}

// The targets, each made under the name "out" in a fresh folder. Where the bytes land: under
// that name, in the file a link leads to, out of the pipe, nowhere (a device that drops them),
// on standard output, or refused with the given end of the line.
enum class Lands { at_name, through_link, out_of_pipe, dropped, on_standard_output, refused };
struct Target {
  std::string name;
  std::function<void(const TempDir&)> make;
  Lands lands;
  std::string why = "";
  std::string name_given = "out";
};

void make_node(const std::string& path, mode_t kind, unsigned major, unsigned minor) {
  ASSERT_EQ(mknod(path.c_str(), kind | 0666, makedev(major, minor)), 0) << path;
}

// A block device number set aside for local use, which no driver here answers: were the node
// written in place after all, nothing real would be.
constexpr unsigned local_major = 60;

const std::vector<Target>& targets() {
  static const std::vector<Target> all = {
      {"a regular file",
       [](const TempDir& d) {
         write_file(d / "out", {'o', 'l', 'd'});
         chmod((d / "out").c_str(), 0640);
       },
       Lands::at_name},
      {"a name that is new", [](const TempDir&) {}, Lands::at_name},
      {"a symbolic link",
       [](const TempDir& d) {
         write_file(d / "real", {'o', 'l', 'd'});
         fs::create_symlink("real", d / "out");
       },
       Lands::through_link},
      {"a dangling symbolic link",
       [](const TempDir& d) { fs::create_symlink("nowhere", d / "out"); }, Lands::refused,
       "it is a symbolic link to nowhere, which does not exist"},
      {"a named pipe", [](const TempDir& d) { ASSERT_EQ(mkfifo((d / "out").c_str(), 0600), 0); },
       Lands::out_of_pipe},
      {"a directory", [](const TempDir& d) { fs::create_directory(d / "out"); }, Lands::refused,
       "it is a directory"},
      {"a file in a read-only folder",
       [](const TempDir& d) {
         fs::create_directory(d / "ro");
         chmod((d / "ro").c_str(), 0555);
       },
       root() ? Lands::at_name : Lands::refused, root() ? "" : "Permission denied", "ro/out"},
      {"standard output", [](const TempDir&) {}, Lands::on_standard_output, "", "-"},
      // A link to the file the test sends standard output to: replaced, it would take that
      // file from under the results.
      {"standard output by name", [](const TempDir&) {}, Lands::on_standard_output, "",
       "/dev/stdout"},
  };
  return all;
}

// Needs root, for mknod.
const std::vector<Target>& devices() {
  static const std::vector<Target> all = {
      {"a null device", [](const TempDir& d) { make_node(d / "out", S_IFCHR, 1, 3); },
       Lands::dropped},
      {"a full device", [](const TempDir& d) { make_node(d / "out", S_IFCHR, 1, 7); },
       Lands::refused, "No space left on device"},
      {"a link to a null device",
       [](const TempDir& d) {
         make_node(d / "null", S_IFCHR, 1, 3);
         fs::create_symlink("null", d / "out");
       },
       Lands::dropped},
      {"a block device", [](const TempDir& d) { make_node(d / "out", S_IFBLK, local_major, 0); },
       Lands::refused, "it is a block device, which ferrite-scan won't write"},
  };
  return all;
}

void check(const Target& t) {
  for (const Option& option : options()) {
    SCOPED_TRACE(t.name + ", " + option.name);
    const TempDir dir;
    t.make(dir);
    std::map<std::string, std::string> expected = snapshot(dir / "");
    const std::string path = t.name_given.starts_with('-') || t.name_given.starts_with('/')
                                 ? t.name_given
                                 : dir / t.name_given;
    std::optional<PipeReader> pipe;
    if (t.lands == Lands::out_of_pipe) pipe.emplace(path);
    const Outcome o = run({FERRITE_SCAN_BINARY, recording, option.name, path});
    const std::string through_pipe = pipe ? pipe->read() : "";

    // A file replaced keeps its permissions; a new one has what the umask leaves.
    const auto kept_mode = [&](const std::string& name) {
      return expected.contains(name) ? expected[name].substr(5, 3) : new_file_mode();
    };
    if (t.lands == Lands::at_name) {
      expected[t.name_given] = "file " + kept_mode(t.name_given) + ": " + digest(option.bytes);
    }
    if (t.lands == Lands::through_link) {
      expected["real"] = "file " + kept_mode("real") + ": " + digest(option.bytes);
    }
    EXPECT_EQ(snapshot(dir / ""), expected);
    if (t.lands == Lands::out_of_pipe) {
      EXPECT_EQ(digest(through_pipe), digest(option.bytes));
    }
    if (t.lands == Lands::refused) {
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, "ferrite-scan: can't write " + path + ": " + t.why + "\n");
      continue;
    }
    EXPECT_EQ(o.status, 0) << o.err;
    if (t.lands == Lands::on_standard_output) {
      EXPECT_EQ(digest(o.out), digest(option.bytes));
    }
    // The report, on standard error where a file took standard output; none where the JSON did,
    // which holds it all.
    if (t.lands == Lands::on_standard_output && option.name == "--json") {
      EXPECT_EQ(o.err, "");
      continue;
    }
    // The verdict, the last paragraph of the results.
    const std::string verdict = verdict_of(t.lands == Lands::on_standard_output ? o.err : o.out);
    ASSERT_FALSE(verdict.empty()) << o.err;
    EXPECT_NE(verdict.find("2 records: 2 accepted."), std::string::npos) << verdict;
  }
}

TEST(Outputs, EachLandsWhereItShouldAndNothingElseChanges) {
  for (const Target& t : targets()) check(t);
}

// The devices of this test, and the folder they are in, only: run as root in CI. Where the
// variable FERRITE_DEVICE_TESTS is set, devices that can't be had fail rather than skip.
TEST(Outputs, DevicesAreWrittenInPlaceAndNeverReplaced) {
  if (const std::string why = devices_unavailable(); !why.empty()) {
    if (std::getenv("FERRITE_DEVICE_TESTS")) FAIL() << why;
    GTEST_SKIP() << why;
  }
  for (const Target& t : devices()) check(t);
}

TEST(Outputs, TwoCantBothBeStandardOutput) {
  const Outcome o = run({FERRITE_SCAN_BINARY, recording, "-o", "-", "--map", "-"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "ferrite-scan: - is given for both -o and --map\n");
}

// Runs ferrite-scan as `run` does, but with every regular file it writes held to `limit`
// bytes, standard output into `out` (held too where it is a regular file) and standard error
// through a pipe, which is not. Gives what standard error shows, the status, and standard
// output where it is a regular file.
Outcome run_to(const std::vector<std::string>& args, int out, rlim_t limit = RLIM_INFINITY) {
  int err[2];
  if (pipe(err) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit held{limit, limit};
    const int in = open("/dev/null", O_RDONLY);
    if (in < 0 || setrlimit(RLIMIT_FSIZE, &held) != 0) _exit(126);
    // A write past the limit fails with EFBIG instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err[1], 2);
    close(err[0]);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(err[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string shown;
  // A device such as a full one reads without end.
  if (struct stat info; fstat(out, &info) == 0 && S_ISREG(info.st_mode)) {
    shown = contents("/proc/self/fd/" + std::to_string(out));
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), shown, text};
}

Outcome run_to(const std::vector<std::string>& args, const std::string& out, rlim_t limit) {
  const int fd = open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("can't open " + out);
  const Outcome o = run_to(args, fd, limit);
  close(fd);
  return o;
}

// Every output, and standard output, on a disk that fills up part way: status 1, the reason in
// one line, and the file it was to replace as it was, with nothing left beside it.
TEST(Outputs, AFullDiskPartWayLeavesWhatWasThere) {
  constexpr rlim_t limit = 64;  // bytes: less than any output holds
  for (const Option& option : options()) {
    SCOPED_TRACE(option.name);
    const TempDir dir, elsewhere;
    write_file(dir / "out", {'o', 'l', 'd'});
    const auto before = snapshot(dir / "");
    const Outcome o = run_to({FERRITE_SCAN_BINARY, recording, option.name, dir / "out"},
                             elsewhere / "stdout", limit);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "ferrite-scan: can't write " + dir / "out" + ": File too large\n");
    EXPECT_EQ(snapshot(dir / ""), before);
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{FERRITE_SCAN_BINARY, recording},
        std::vector<std::string>{FERRITE_SCAN_BINARY, recording, "-o", "-"}}) {
    const TempDir dir;
    const Outcome o = run_to(args, dir / "stdout", limit);
    EXPECT_EQ(o.status, 1) << args.back();
    EXPECT_EQ(o.err, "ferrite-scan: can't write standard output: File too large\n");
  }
}

// Standard output on a full device, as `ferrite-scan x.wav > /dev/full` gives it.
TEST(Outputs, AFullStandardOutputEndsWithStatusOne) {
  if (const std::string why = devices_unavailable(); !why.empty()) {
    if (std::getenv("FERRITE_DEVICE_TESTS")) FAIL() << why;
    GTEST_SKIP() << why;
  }
  const TempDir dir;
  make_node(dir / "full", S_IFCHR, 1, 7);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{FERRITE_SCAN_BINARY, recording},
        std::vector<std::string>{FERRITE_SCAN_BINARY, "--help"}}) {
    const Outcome o = run_to(args, dir / "full", RLIM_INFINITY);
    EXPECT_EQ(o.status, 1) << args.back();
    EXPECT_EQ(o.err, "ferrite-scan: can't write standard output: No space left on device\n");
  }
}

// A reader that goes away, as `| head` does, ends the run as a closed pipe ends any program:
// quietly, by SIGPIPE, and with nothing left beside the files that were not finished.
TEST(Outputs, AClosedPipeEndsTheRunQuietly) {
  const TempDir dir;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  const Outcome o =
      run_to({FERRITE_SCAN_BINARY, recording, "--pcm", "-", "-o", dir / "out"}, ends[1]);
  close(ends[1]);
  EXPECT_EQ(o.status, 128 + SIGPIPE);
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(snapshot(dir / "").empty());
}

}  // namespace
}  // namespace ferrite::test
