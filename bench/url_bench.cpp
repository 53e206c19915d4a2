// URL parsing speed in URLs per second, against a loop that only copies the same bytes, and
// the navigation predicate. The long-run benchmarks report their complexity: parsing must stay
// linear in the input's length whatever the input repeats.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "conformance.hpp"
#include "navigation/allow_list.hpp"
#include "url/url.hpp"

namespace {

using velnor::url::Url;

// One URL to parse, with the base it is resolved against; an empty base means the text is parsed
// on its own.
struct Input {
  std::string text;
  std::optional<Url> base;
};

// Built on the first call and kept, so reading the test data happens before the timing loop
// starts, and repeated runs of a benchmark share one list.
const std::vector<Input>& wpt_inputs() {
  static const std::vector<Input> inputs = [] {
    std::vector<Input> out;
    for (const auto& c : velnor::url::conformance::load_cases(VELNOR_WPT_DATA)) {
      Input in{c["input"].get<std::string>(), std::nullopt};
      if (c["base"].is_string()) {
        in.base = Url::parse(c["base"].get<std::string>());
        if (!in.base) continue;  // the constructor would throw before parsing
      }
      out.push_back(std::move(in));
    }
    return out;
  }();
  return inputs;
}

// What the shell sees in everyday use: the service, the sign-in partners, the return address.
const std::vector<Input>& typical_inputs() {
  static const std::vector<Input> inputs = [] {
    const char* texts[] = {
        "https://velnor.app/",
        "https://velnor.app/app",
        "https://velnor.app/app#access_token=eyDuzGxeQrFEGjM9VoQyRnC8jPN6VmxYFDQ1.eyJzdWIiOiIxMjM0NTY3ODkwIn0.abc"
        "&expires_in=3600&refresh_token=r3fr3sh&token_type=bearer",
        "https://velnor.app/app/maps/7f3a9c2e-1b4d-4e8f-9a6b-2c5d8e1f0a3b?view=tree&zoom=1.25",
        "https://abcdefghijklmnop.supabase.co/auth/v1/authorize?provider=google&redirect_to="
        "http%3A%2F%2Flocalhost%3A19543%2Fauth%2Fcallback",
        "https://accounts.google.com/o/oauth2/v2/auth?client_id=1234567890-abc.apps.googleusercontent.com"
        "&redirect_uri=https%3A%2F%2Fabcdefghijklmnop.supabase.co%2Fauth%2Fv1%2Fcallback&response_type=code"
        "&scope=email%20profile&state=xyz",
        "https://fonts.gstatic.com/s/inter/v13/UcCO3FwrK3iLTeHuS_fvQtMwCp50KnMw2boKoduKmMEVuLyfAZ9hiA.woff2",
        "https://www.googleapis.com/oauth2/v3/userinfo",
        "https://appleid.apple.com/auth/authorize?client_id=app.velnor&response_mode=form_post",
        "http://localhost:19543/auth/callback#access_token=abc&refresh_token=def",
        "http://127.0.0.1:19543/auth/complete",
        "about:blank",
    };
    std::vector<Input> out;
    for (const char* t : texts) out.push_back({t, std::nullopt});
    return out;
  }();
  return inputs;
}

// Cases that fail to parse are timed and counted like the others, since the result is never looked
// at.
void parse_all(benchmark::State& state, const std::vector<Input>& inputs) {
  std::size_t bytes = 0;
  // Only the text is counted, not the base, so the bytes per second compare directly with copy_all
  // over the same list.
  for (const auto& in : inputs) bytes += in.text.size();
  for (auto _ : state) {
    for (const auto& in : inputs) {
      auto url = Url::parse(in.text, in.base ? &*in.base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  // One iteration is a pass over the whole list: 1000 iterations over the 12 typical URLs report
  // 12000 items.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The floor: touching every byte once and allocating a string per URL.
void copy_all(benchmark::State& state, const std::vector<Input>& inputs) {
  std::size_t bytes = 0;
  for (const auto& in : inputs) bytes += in.text.size();
  for (auto _ : state) {
    for (const auto& in : inputs) {
      std::string copy;
      // Appended one character at a time, as a parser builds its output, instead of as one block
      // copy.
      for (char c : in.text) copy += c;
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Each parse benchmark has a copy twin over the same list; the ratio of the two rates is what
// parsing costs above the floor.
void BM_ParseWpt(benchmark::State& state) { parse_all(state, wpt_inputs()); }
void BM_CopyWptBytes(benchmark::State& state) { copy_all(state, wpt_inputs()); }
void BM_ParseTypical(benchmark::State& state) { parse_all(state, typical_inputs()); }
void BM_CopyTypicalBytes(benchmark::State& state) { copy_all(state, typical_inputs()); }
BENCHMARK(BM_ParseWpt);
BENCHMARK(BM_CopyWptBytes);
BENCHMARK(BM_ParseTypical);
BENCHMARK(BM_CopyTypicalBytes);

void BM_IsNavigationAllowed(benchmark::State& state) {
  std::vector<Url> urls;
  for (const auto& in : typical_inputs()) {
    auto url = Url::parse(in.text);
    // about:blank has no host and drops out here, which is why the item count below uses
    // urls.size() and not the size of the input list.
    if (url && url->has_host()) urls.push_back(*url);  // the allowed ones: no log line in the loop
  }
  for (auto _ : state) {
    for (const auto& url : urls) benchmark::DoNotOptimize(velnor::navigation::is_navigation_allowed(url));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * urls.size()));
}
BENCHMARK(BM_IsNavigationAllowed);

// A refused host walks all eleven entries; the log line is left out here (it is a write).
void BM_RefusedHostCheck(benchmark::State& state) {
  const std::string hosts[] = {"evil.example", "xvelnor.app", "velnor.app.evil.example", "127.0.0.2", "[::1]", ""};
  for (auto _ : state) {
    for (const auto& h : hosts) benchmark::DoNotOptimize(velnor::navigation::is_host_allowed(h));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * std::size(hosts)));
}
BENCHMARK(BM_RefusedHostCheck);

// Long runs: N repetitions of one pattern inside a URL. Complexity(oN) fits the time to N.
template <class Make>
void long_run(benchmark::State& state, Make make) {
  // Built before the loop, so only the parse is timed.
  const std::string input = make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto url = Url::parse(input);
    benchmark::DoNotOptimize(url);
  }
  // N is the input's length in bytes, not the repetition count, so the fitted cost is per byte for
  // every pattern. For BM_LongDotSegments a count of 1024 gives 9 + 2048 + 3072 = 5129.
  state.SetComplexityN(static_cast<std::int64_t>(input.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// The path grows to n segments and each "../" takes one back, ending at the root; removing a
// segment must not cost a walk over the whole path.
void BM_LongDotSegments(benchmark::State& s) {
  long_run(s, [](std::size_t n) { return "http://a/" + repeat("b/", n) + repeat("../", n); });
}
// Percent-encoded dots in either case count as "..", here with nothing left to remove.
void BM_LongEncodedDots(benchmark::State& s) {
  long_run(s, [](std::size_t n) { return "http://a/" + repeat("%2e%2E/", n); });
}
void BM_LongSlashes(benchmark::State& s) {
  long_run(s, [](std::size_t n) { return "http://a" + repeat("/", n); });
}
// Backslashes act as slashes in a file URL, so this is a run of empty segments, a segment shaped
// like a drive letter, and a run of ".." climbing back.
void BM_LongBackslashesFile(benchmark::State& s) {
  long_run(s, [](std::size_t n) { return "file:" + repeat("\\", n) + "C|" + repeat("\\..", n); });
}
// No percent sign here is followed by two hex digits, so the lookahead fails at each one, in path,
// query and fragment alike.
void BM_LongPercents(benchmark::State& s) {
  long_run(s, [](std::size_t n) { return "http://a/" + repeat("%", n) + "?" + repeat("%", n) + "#" + repeat("%", n); });
}
// Only the last "@" ends the credentials. A parser that went back over the earlier text at each
// "@" would turn quadratic.
void BM_LongAtSigns(benchmark::State& s) {
  long_run(s, [](std::size_t n) { return "http://" + repeat("@:", n) + "h/"; });
}
void BM_LongHostLabels(benchmark::State& s) {
  long_run(s, [](std::size_t n) { return "http://" + repeat("a.", n) + "com/"; });
}
void BM_LongIpv4Digits(benchmark::State& s) {
  long_run(s, [](std::size_t n) { return "http://0x" + repeat("0", n) + "1/"; });
}
// Each label is a two-byte UTF-8 letter, which sends the host through the conversion for
// international names.
void BM_LongNonAsciiHost(benchmark::State& s) {
  long_run(s, [](std::size_t n) { return "http://" + repeat("\xC3\xA9.", n) + "com/"; });
}
// With no colon the scan for a scheme runs the full length in vain, and without a base the parse
// then fails; this times the failure path.
void BM_LongScheme(benchmark::State& s) {
  long_run(s, [](std::size_t n) { return repeat("a", n) + "/b"; });
}
// Each pair is the start of a three-byte UTF-8 character cut short, so the decoder meets an error
// every two bytes.
void BM_LongInvalidUtf8(benchmark::State& s) {
  long_run(s, [](std::size_t n) { return "http://a/" + repeat("\xE2\x82", n); });
}

// Repetition counts 1024, 4096, 16384, 65536 and 262144: five points, wide enough apart for
// quadratic growth to show as a poor linear fit.
#define LONG_RUN(name) BENCHMARK(name)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity(benchmark::oN)
LONG_RUN(BM_LongDotSegments);
LONG_RUN(BM_LongEncodedDots);
LONG_RUN(BM_LongSlashes);
LONG_RUN(BM_LongBackslashesFile);
LONG_RUN(BM_LongPercents);
LONG_RUN(BM_LongAtSigns);
LONG_RUN(BM_LongHostLabels);
LONG_RUN(BM_LongIpv4Digits);
LONG_RUN(BM_LongNonAsciiHost);
LONG_RUN(BM_LongScheme);
LONG_RUN(BM_LongInvalidUtf8);

}  // namespace

BENCHMARK_MAIN();
