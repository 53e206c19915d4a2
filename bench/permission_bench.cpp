// The permission check the command bridge asks before every page call, on the table the program
// really runs with: a granted call from the window `main` on the own origin, calls that are
// refused for their command, their window or their page's origin, and the whole check including
// parsing the caller's address as the bridge does for each call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "shell/permission_check.hpp"
#include "url/url.hpp"

namespace {

using velnor::shell::PermissionCheck;
using velnor::url::Url;

struct Call {
  std::string command;
  std::string window;
  Url page;
};

const velnor::config::PermissionTable& table() {
  static const velnor::config::PermissionTable t = velnor::config::resolve_grant();
  return t;
}

const PermissionCheck& check() {
  static const PermissionCheck c(table(), velnor::config::APP_CONFIG.frontend_location);
  return c;
}

Url parsed(const char* text) {
  auto u = Url::parse(text);
  if (!u) throw std::runtime_error(std::string("bad URL in the benchmark: ") + text);
  return *u;
}

void run_calls(benchmark::State& state, const std::vector<Call>& calls, bool expected) {
  std::size_t i = 0;
  for (auto _ : state) {
    const Call& c = calls[i++ % calls.size()];
    const bool allowed = check().allows(c.command, c.window, c.page);
    if (allowed != expected) state.SkipWithError("unexpected answer");
    benchmark::DoNotOptimize(allowed);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// What the service's pages call in everyday use.
void BM_PermissionGranted(benchmark::State& state) {
  static const std::vector<Call> calls = {
      {"notification.notify", "main", parsed("https://velnor.app/app/maps/7f3a9c2e?view=tree")},
      {"window.inner_size", "main", parsed("https://velnor.app/app")},
      {"opener.open_url", "main", parsed("https://velnor.app/")},
      {"shell.open", "main", parsed("https://velnor.app/app#settings")},
      {"event.listen", "main", parsed("https://velnor.app/app")},
  };
  run_calls(state, calls, true);
}
BENCHMARK(BM_PermissionGranted);

// Refusals: a command kept only to be refused, one that does not exist, another window, and
// pages of other origins (a partner the allow-list admits, a look-alike host, another port).
void BM_PermissionRefused(benchmark::State& state) {
  static const std::vector<Call> calls = {
      {"shell.execute", "main", parsed("https://velnor.app/app")},
      {"fs.read_file", "main", parsed("https://velnor.app/app")},
      {"notification.notify", "other", parsed("https://velnor.app/app")},
      {"notification.notify", "main", parsed("https://accounts.google.com/signin/v2")},
      {"opener.open_url", "main", parsed("https://velnor.app.evil.example/")},
      {"window.inner_size", "main", parsed("https://velnor.app:8443/app")},
  };
  run_calls(state, calls, false);
}
BENCHMARK(BM_PermissionRefused);

// The bridge's whole per-call work up to the decision: parse the caller's address, then check.
void BM_PermissionWithParse(benchmark::State& state) {
  const std::string page = "https://velnor.app/app/maps/7f3a9c2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b?view=tree";
  for (auto _ : state) {
    auto url = Url::parse(page);
    const bool allowed = url && check().allows("notification.notify", "main", *url);
    benchmark::DoNotOptimize(allowed);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PermissionWithParse);

// Resolving the grant against the catalogue: done once, at start-up, on the context thread.
void BM_ResolveGrant(benchmark::State& state) {
  for (auto _ : state) {
    auto t = velnor::config::resolve_grant();
    benchmark::DoNotOptimize(t.allowed_commands.size());
  }
}
BENCHMARK(BM_ResolveGrant);

}  // namespace

BENCHMARK_MAIN();
