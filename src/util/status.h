// The outcome of a step: success, or the first fault met with the console line that tells it.
#pragma once

#include <string>
#include <utility>

namespace xm2t {

class Status {
 public:
  Status() = default;  // success
  static Status fault(std::string line) { return Status(std::move(line)); }

  bool ok() const { return line_.empty(); }
  // The whole console line, "Error: " and line end included; empty on success.
  const std::string& line() const { return line_; }

 private:
  explicit Status(std::string line) : line_(std::move(line)) {}
  std::string line_;
};

}  // namespace xm2t
