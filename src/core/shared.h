// A value shared between commands, threads and tasks, behind a lock of its own.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace moskel {

template <typename T>
class Shared {
 public:
  Shared() : cell_(std::make_shared<Cell>()) {}
  explicit Shared(T value) : cell_(std::make_shared<Cell>(std::move(value))) {}

  // Runs `f` on the value while holding its lock; hold it for one read or one update only.
  template <typename F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(cell_->mutex);
    return std::forward<F>(f)(cell_->value);
  }

  T get() const {
    return with([](const T& value) { return value; });
  }

  void set(T value) const {
    with([&](T& held) { held = std::move(value); });
  }

 private:
  struct Cell {
    Cell() = default;
    explicit Cell(T v) : value(std::move(v)) {}
    std::mutex mutex;
    T value{};
  };
  std::shared_ptr<Cell> cell_;
};

}  // namespace moskel
