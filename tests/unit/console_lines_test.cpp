// Console lines as Windows carries them: each arrives whole, ending in CR LF, and a stream that
// nobody reads, or that is not there, never ends the program. (Read back through GoogleTest's
// capture, which reads in text mode, the same lines end in LF as on Linux.)
#include <gtest/gtest.h>

#include <string>

#include "console/console.hpp"

#ifdef _WIN32
#include <windows.h>

namespace velnor::console {
namespace {

// Standard output swapped for the write end of a pipe while a test runs.
class RedirectedOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_TRUE(CreatePipe(&read_, &write_, nullptr, 1 << 16));
    SetStdHandle(STD_OUTPUT_HANDLE, write_);
  }
  void TearDown() override {
    SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    if (read_) CloseHandle(read_);
    CloseHandle(write_);
  }
  std::string drain() {
    CloseHandle(write_);
    write_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // something TearDown may close
    std::string out;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
    return out;
  }
  HANDLE saved_ = nullptr;
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

TEST_F(RedirectedOutput, EachLineArrivesWholeWithCarriageReturnAndLineFeed) {
  info("Window created");
  info("Auth tokens received, injecting into WebView");
  EXPECT_EQ(drain(), "[Velnor] Window created\r\n[Velnor] Auth tokens received, injecting into WebView\r\n");
}

TEST_F(RedirectedOutput, APipeWhoseReaderIsGoneLosesTheLineQuietly) {
  CloseHandle(read_);
  read_ = nullptr;
  info("nobody reads this");  // ERROR_NO_DATA, no exception, no exit
  info("nor this");
  SUCCEED();
}

TEST(NoOutput, AProgramWithoutStandardHandlesDropsItsLines) {
  HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, nullptr);
  warn("goes nowhere");
  SetStdHandle(STD_ERROR_HANDLE, saved);
  SUCCEED();
}

}  // namespace
}  // namespace velnor::console
#endif
