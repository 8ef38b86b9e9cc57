#include "driver.hpp"

#include <gtest/gtest.h>

#include <future>

namespace app_shell::testing {

Driver::~Driver() {
  if (thread_.joinable()) thread_.join();
}

void Driver::begin(App app) {
  app_.emplace(app);
  thread_ = std::thread([this] {
    if (wait_for("return document.readyState === 'complete' && window.__JEQ__ !== undefined;")) steps_(*this);
    app_->exit(0);
  });
}

std::optional<Json> Driver::eval(const std::string& body, std::chrono::seconds timeout) {
  auto done = std::make_shared<std::promise<std::expected<Json, std::string>>>();
  auto result = done->get_future();
  app_->run_script("main", body, [done](std::expected<Json, std::string> r) { done->set_value(std::move(r)); });
  if (result.wait_for(timeout) != std::future_status::ready) {
    ADD_FAILURE() << "the page did not answer: " << body;
    return std::nullopt;
  }
  auto r = result.get();
  if (!r) {
    ADD_FAILURE() << r.error() << "\nin: " << body;
    return std::nullopt;
  }
  return *r;
}

bool Driver::wait_for(const std::string& body, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    auto done = std::make_shared<std::promise<std::expected<Json, std::string>>>();
    auto result = done->get_future();
    app_->run_script("main", body, [done](std::expected<Json, std::string> r) { done->set_value(std::move(r)); });
    if (result.wait_for(timeout) == std::future_status::ready) {
      auto r = result.get();
      if (r && *r == true) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "never true: " << body;
  return false;
}

std::optional<Image> Driver::snapshot() {
  auto done = std::make_shared<std::promise<std::expected<Image, std::string>>>();
  auto result = done->get_future();
  app_->snapshot("main", [done](std::expected<Image, std::string> r) { done->set_value(std::move(r)); });
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "no snapshot";
    return std::nullopt;
  }
  auto r = result.get();
  if (!r) {
    ADD_FAILURE() << r.error();
    return std::nullopt;
  }
  return std::move(*r);
}

}  // namespace app_shell::testing
