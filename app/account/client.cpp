// The account service over libcurl. Each request runs on a thread of its
// own so that a race can abandon it; the thread holds everything the
// request needs and wipes it when the last holder lets go.
#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

#include "app/account/account.hpp"

extern char** environ;

namespace app_lib::account {
namespace {

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr long kTotalMs = 15000;

std::string http_message(long status) { return "jeq returned HTTP " + std::to_string(status) + ". Please retry."; }

bool has_control(std::string_view text) {
  // The cast keeps bytes of 0x80 and above, such as those of UTF-8 text, from comparing as
  // negative and being taken for controls.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

std::string scheme_of(std::string_view base) {
  const auto colon = base.find("://");
  return colon == std::string_view::npos ? std::string() : std::string(base.substr(0, colon));
}

// Shared between the waiting coroutine and the request thread. The plain fields need no lock:
// inputs are filled before the thread starts, and results are read after done, an atomic the
// thread sets last, has been seen as true.
struct Job {
  std::string url;
  std::string scheme;
  std::string ca_bundle;
  bool post = false;
  Secret authorization;  // the whole header line
  Secret body;
  bool json = false;

  std::atomic<bool> abandoned{false};
  std::atomic<bool> done{false};
  bool answered = false;
  long status = 0;
  Secret reply;
  std::function<void()> finished;

  static size_t on_data(char* data, size_t size, size_t count, void* self) {
    auto* job = static_cast<Job*>(self);
    job->reply.append({data, size * count});
    return size * count;
  }
  // A non-zero return makes curl end the transfer, which is how an abandoned request stops.
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Job*>(self)->abandoned.load() ? 1 : 0;
  }

  // Reports through the job's fields: answered stays false when curl cannot start or the transfer
  // fails, and is true when an HTTP status arrived, a 500 included.
  void perform() {
    CURL* h = curl_easy_init();
    if (h == nullptr) return;
    curl_slist* headers = nullptr;
    if (!authorization.empty()) headers = curl_slist_append(headers, authorization.c_str());
    if (json) headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kTotalMs);
    // A redirect comes back as its own status, so the bearer token is not carried to another
    // address and a 302 ends as an HTTP error in the callers.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, scheme.c_str());
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme.c_str());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_bundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_bundle.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Job::on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    // Without this curl does not call the progress function, and an abandoned request would run
    // until its timeout.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Job::on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    if (headers != nullptr) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (post) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // curl keeps a pointer to the body rather than a copy, so the bytes have to live in the job
      // until the transfer ends.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    if (curl_easy_perform(h) == CURLE_OK) {
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      answered = status != 0;
    }
    curl_easy_cleanup(h);
    // curl's copies of the header lines carry the token.
    for (curl_slist* l = headers; l != nullptr; l = l->next) OPENSSL_cleanse(l->data, std::strlen(l->data));
    curl_slist_free_all(headers);
  }
};

}  // namespace

Result<Shared> AccountState::make(Options options) {
  // The static runs curl's global set-up once per process and keeps the result for later calls;
  // the probe then shows that a handle can be made.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* probe = global == CURLE_OK ? curl_easy_init() : nullptr;
  if (probe == nullptr) return std::unexpected(std::string("Could not initialize account networking."));
  curl_easy_cleanup(probe);
  return Shared(new AccountState(std::move(options)));
}

// Request holds borrowed pointers, so the caller keeps the token and body alive until they are
// copied into the job. An HTTP error status is still a Response; the error side means that no
// reply came or nothing was sent.
asio::awaitable<Result<Response>> AccountState::send(Request request) {
  auto job = std::make_shared<Job>();
  job->url = std::move(request.url);
  job->post = request.post;
  job->ca_bundle = options_.ca_bundle;
  const bool identity = job->url.starts_with(options_.identity_base);
  job->scheme = scheme_of(identity ? options_.identity_base : options_.web_base);
  if (job->scheme.empty() || !job->url.starts_with(job->scheme + "://")) co_return std::unexpected(kCannotReach);
  if (request.bearer != nullptr) {
    // A control character would split or end the header line.
    if (has_control(request.bearer->view())) co_return std::unexpected(kCannotReach);
    // "Authorization: Bearer " is 22 bytes, so with 24 reserved beyond the token the appends do
    // not outgrow the buffer.
    job->authorization.reserve(request.bearer->size() + 24);
    job->authorization += "Authorization: Bearer ";
    job->authorization += request.bearer->view();
  }
  if (request.json_body != nullptr) {
    job->json = true;
    job->body = Secret(request.json_body->view());
  }

  const auto ex = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
  std::weak_ptr<asio::steady_timer> weak = timer;
  // The request thread must not touch the timer itself, so it posts the cancel to the coroutine's
  // executor. The weak pointer lets an abandoned request finish after the timer is gone.
  job->finished = [ex, weak] {
    asio::post(ex, [weak] {
      if (auto t = weak.lock()) t->cancel();
    });
  };
  std::thread([job] {
    job->perform();
    job->done = true;
    job->finished();
  }).detach();
  // If the thread finishes first, the flag skips the wait; a wait that ends without the flag was
  // cancelled from outside.
  while (!job->done) {
    co_await timer->async_wait(kTuple);
    if (job->done) break;
    // The race dropped this request: curl gives up at its next progress call.
    job->abandoned = true;
    throw std::system_error(asio::error::operation_aborted);
  }
  if (!job->answered) co_return std::unexpected(kCannotReach);
  co_return Response{job->status, std::move(job->reply)};
}

asio::awaitable<Result<Secret>> AccountState::complete_flow(Secret code, Secret verifier, bool& answered) {
  answered = false;
  Secret body;
  body.reserve(code.size() + verifier.size() + 32);
  body += R"({"code":")";
  body += code.view();
  body += R"(","verifier":")";
  body += verifier.view();
  body += R"("})";
  code.wipe();
  verifier.wipe();
  Request response_request{true, options_.identity_base + "/auth/desktop/token", nullptr, &body};
  auto response = co_await send(std::move(response_request));
  body.wipe();
  if (!response) co_return std::unexpected(response.error());
  // A 5xx or no reply at all leaves this false, and sign_in() then sends the offline page; a 400
  // or a 302 counts as a verdict.
  answered = response->status < 500 || response->status > 599;
  if (response->status < 200 || response->status > 299) co_return std::unexpected(http_message(response->status));
  auto token = read_token(response->body.view());
  if (!token) co_return std::unexpected(kUnreadable);
  // The length counts bytes: 512 pass, 513 do not. send() would refuse a token with a control
  // character later on, so it is not accepted here either.
  if (token->empty() || token->size() > 512 || has_control(token->view())) co_return std::unexpected(kInvalidSession);
  co_return std::move(*token);
}

asio::awaitable<Result<Me>> AccountState::me(const Secret& token) {
  Request response_request{false, options_.identity_base + "/auth/me", &token, nullptr};
  auto response = co_await send(std::move(response_request));
  if (!response) co_return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299) co_return std::unexpected(http_message(response->status));
  auto me = read_me(response->body.view());
  if (!me) co_return std::unexpected(kUnreadable);
  co_return std::move(*me);
}

// An error return leaves the view as it was, and the caller decides what to show; restore() and
// sign_in() call this with the flow lock held.
asio::awaitable<Result<View>> AccountState::identify(const Secret& token) {
  auto me_reply = co_await me(token);
  if (!me_reply) co_return std::unexpected(me_reply.error());
  if (!me_reply->signed_in) {
    // The stored token goes before the view changes, so the view does not say signed out while the
    // entry is still there.
    if (auto cleared = vault_->clear(); !cleared) co_return std::unexpected(cleared.error());
    co_return replace(View::blank(Status::signed_out));
  }
  if (!me_reply->identity) co_return std::unexpected(std::string("jeq did not return the account. Please retry."));
  View next = View::blank(Status::signed_in);
  next.identity = me_reply->identity;
  Request repos_request{false, options_.web_base + "/api/repos", &token, nullptr};
  auto repos = co_await send(std::move(repos_request));
  // A failure to list repositories goes into repos_error, and the account still counts as signed
  // in.
  if (!repos) {
    next.repos_error = repos.error();
  } else if (repos->status < 200 || repos->status > 299) {
    next.repos_error = http_message(repos->status);
  } else if (auto list = read_repos(repos->body.view()); !list) {
    next.repos_error = kUnreadable;
  } else {
    next.repos = std::move(*list);
  }
  co_return replace(std::move(next));
}

asio::awaitable<Result<void>> AccountState::revoke(const Secret& token) {
  Request response_request{true, options_.identity_base + "/auth/signout", &token, nullptr};
  auto response = co_await send(std::move(response_request));
  if (!response) co_return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299) co_return std::unexpected(http_message(response->status));
  co_return Result<void>{};
}

Opener program_opener(std::string program) {
  return [program](std::string_view address) {
    int in[2];
    // Close-on-exec keeps the write end out of the child; if the child held it, it would not see
    // the end of its input.
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    // The address is left out of the arguments, where other processes could read it.
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (spawned != 0) {
      ::close(in[1]);
      return false;
    }
    // Written straight from the caller's wiped buffer, then the line's end.
    std::signal(SIGPIPE, SIG_IGN);
    // A write may take part of the text: of 10 bytes with 4 written, 6 remain for the next round.
    for (std::string_view rest = address; !rest.empty();) {
      const ssize_t n = ::write(in[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    [[maybe_unused]] const ssize_t nl = ::write(in[1], "\n", 1);
    ::close(in[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
}

}  // namespace app_lib::account
