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
    // A loaded machine can take well over half a minute to start the web process.
    if (wait_for("return document.readyState === 'complete' && window.__JEQ__ !== undefined;", std::chrono::seconds(180)))
      steps_(*this);
    app_->exit(0);
  });
}

namespace {

// Waits for a callback-style result; a timeout or an error fails the test.
template <typename T, typename Start>
std::optional<T> await_result(Start start, std::chrono::seconds timeout, const std::string& what) {
  auto done = std::make_shared<std::promise<std::expected<T, std::string>>>();
  auto result = done->get_future();
  start([done](std::expected<T, std::string> r) { done->set_value(std::move(r)); });
  if (result.wait_for(timeout) != std::future_status::ready) {
    ADD_FAILURE() << "no answer: " << what;
    return std::nullopt;
  }
  auto r = result.get();
  if (!r) {
    ADD_FAILURE() << r.error() << "\nin: " << what;
    return std::nullopt;
  }
  return std::move(*r);
}

}  // namespace

std::optional<Json> Driver::eval(const std::string& body, std::chrono::seconds timeout) {
  return await_result<Json>([&](auto done) { app_->run_script("main", body, done); }, timeout, body);
}

bool Driver::wait_for(const std::string& body, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    auto done = std::make_shared<std::promise<std::expected<Json, std::string>>>();
    auto result = done->get_future();
    app_->run_script("main", body, [done](std::expected<Json, std::string> r) { done->set_value(std::move(r)); });
    // A script sent while the page is replaced may fail or never answer: ask again.
    if (result.wait_for(std::chrono::seconds(2)) == std::future_status::ready) {
      auto r = result.get();
      if (r && *r == true) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "never true: " << body;
  return false;
}

std::optional<Image> Driver::snapshot() {
  return await_result<Image>([&](auto done) { app_->snapshot("main", done); }, std::chrono::seconds(30), "snapshot");
}

}  // namespace app_shell::testing
