// The one source of "now" for the whole server. Tests install a fixed clock;
// nothing reads the system clock directly.
#pragma once
#include <chrono>
#include <memory>

namespace harvella {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

// The clock in force (the system clock unless a test replaced it).
const Clock& clock();
TimePoint now();

// Replaces the clock in force; pass nullptr to go back to the system clock.
void setClock(std::shared_ptr<const Clock> c);

class FixedClock : public Clock {
 public:
  explicit FixedClock(TimePoint t) : t_(t) {}
  TimePoint now() const override { return t_; }

 private:
  TimePoint t_;
};

// Sets a fixed clock for the lifetime of the object (tests).
class ScopedClock {
 public:
  explicit ScopedClock(TimePoint t);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

// Parses "YYYY-MM-DDTHH:MM:SS[.fff][Z|±HH:MM]" (UTC when no zone) — handy for
// tests and for reading stored timestamps. Throws std::invalid_argument.
TimePoint parseUtc(const std::string& iso);

// "YYYY-MM-DDTHH:MM:SS.mmmZ", the form every stored timestamp takes.
std::string toIsoUtc(TimePoint t);

}  // namespace harvella
