// A stream that logs every write it gets, unbuffered so that each block write of the tape image
// arrives as one.
#pragma once

#include <cstdio>
#include <vector>

namespace ferrite::test {

class WriteLog {
 public:
  WriteLog() {
    file = fopencookie(this, "wb", {nullptr, &WriteLog::write, nullptr, nullptr});
    std::setvbuf(file, nullptr, _IONBF, 0);
  }
  ~WriteLog() { std::fclose(file); }
  WriteLog(const WriteLog&) = delete;
  WriteLog& operator=(const WriteLog&) = delete;

  std::FILE* file;
  std::vector<std::size_t> writes;
  std::vector<unsigned char> bytes;

 private:
  static ssize_t write(void* cookie, const char* data, std::size_t size) {
    auto* log = static_cast<WriteLog*>(cookie);
    log->writes.push_back(size);
    log->bytes.insert(log->bytes.end(), data, data + size);
    return static_cast<ssize_t>(size);
  }
};

}  // namespace ferrite::test
