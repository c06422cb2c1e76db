/*
 * Runs a program in a child process and gathers its exit status and both output streams, with
 * helpers that read what it printed or wrote. Both ways of running it prepare a standard input and
 * pass it to one fork-and-exec routine, which owns those descriptors from then on. Output goes to
 * files in a temporary directory, read back once the child has ended.
 */
#include "process.hpp"

#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ferrite::test {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>(in), {}};
}

// Starts the program with standard input from `in`, which the child takes over, and feeds
// `input` into `feed` if that is open.
Outcome start(const std::vector<std::string>& args, int in, int feed, const Bytes& input) {
  // Files, unlike pipes, can't fill up and block the child while the parent is still feeding it
  // input. The directory lives until the returned outcome has been built from them.
  const TempDir dir;
  const std::string out = dir / "out", err = dir / "err";
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0) _exit(126);
    // A child holding its own copy of the write end would never see the end of its input.
    if (feed >= 0) close(feed);
    // An ignored signal stays ignored across execv, so the default is put back for the program.
    std::signal(SIGPIPE, SIG_DFL);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With the parent's read end closed, a write fails once the child is gone instead of blocking on
  // a full pipe.
  if (in >= 0) close(in);
  if (feed >= 0) {
    // A write may take only part of the bytes, so each round resumes at the first unsent one.
    for (std::size_t at = 0; at < input.size();) {
      const ssize_t n = write(feed, input.data() + at, input.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    close(feed);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal gives 128 plus its number: signal 11 becomes 139.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurp(out), slurp(err)};
}

}  // namespace

Outcome run(const std::vector<std::string>& args, const std::string& input) {
  return start(args, open(input.c_str(), O_RDONLY), -1, {});
}

Outcome run_piped(const std::vector<std::string>& args, const Bytes& input) {
  // A program that stops reading early must not take the test down with it.
  std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  return start(args, ends[0], ends[1], input);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ferrite-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out{path, std::ios::binary};
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in{text};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Several blank lines in a row end a paragraph once: "a\nb\n\n\nc\n" becomes "a b\nc\n".
std::string unwrapped(const std::string& out) {
  std::string text;
  bool open = false;
  for (const std::string& line : lines_of(out)) {
    if (line.empty()) {
      if (open) text += "\n";
      open = false;
    } else {
      text += (open ? " " : "") + line;
      open = true;
    }
  }
  return open ? text + "\n" : text;
}

std::string verdict_of(const std::string& out) {
  const std::vector<std::string> paragraphs = lines_of(unwrapped(out));
  return paragraphs.empty() ? "" : paragraphs.back();
}

std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    names.push_back(file.path());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<MapRow> map_rows(const Bytes& csv, bool takes) {
  std::vector<MapRow> rows;
  const std::vector<std::string> lines = lines_of({csv.begin(), csv.end()});
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields;
    std::istringstream row{lines[i]};
    for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
    // getline yields no field after a trailing comma, so "3,1024,verified,2,,," gives six; padding
    // keeps the fixed indexes valid.
    fields.resize(7);
    rows.push_back({std::stoull(fields[takes ? 1 : 3]), fields[takes ? 2 : 4], fields[5]});
  }
  return rows;
}

}  // namespace ferrite::test
