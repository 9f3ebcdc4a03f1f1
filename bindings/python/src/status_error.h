// Failures on their way to Python: a status an export returned, or one the binding detects
// itself. module.cpp turns both into kelm.KelmError subclasses (kelm/_errors.py).
#pragma once

#include <stdexcept>
#include <string>

namespace kelm::python {

// An export refused: its status and what the binding was doing ("capturing a frame").
class StatusError : public std::runtime_error {
 public:
  StatusError(int status, const std::string& doing) : std::runtime_error(doing), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// A failure without a status of its own: `kind` names the kelm exception class.
class BindingError : public std::runtime_error {
 public:
  BindingError(std::string kind, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)) {}
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
};

inline void check(int status, const std::string& doing) {
  if (status != 0) throw StatusError(status, doing);
}

}  // namespace kelm::python
