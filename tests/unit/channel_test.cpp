#include "base/channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace velnor {
namespace {

TEST(Channel, ItemsSentBeforeTheReceiverRunsWaitAndArriveInOrder) {
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_TRUE(tx.send("#a"));
  EXPECT_TRUE(tx.send(""));
  EXPECT_TRUE(tx.send("#a"));  // nothing is de-duplicated
  std::vector<std::string> got;
  std::thread reader([&, rx = std::move(rx)]() mutable {
    while (auto item = rx.receive()) got.push_back(*item);
  });
  { auto gone = std::move(tx); }  // the sender's owner ends
  reader.join();
  EXPECT_EQ(got, (std::vector<std::string>{"#a", "", "#a"}));
}

TEST(Channel, ReceiverBlocksUntilSendOrClose) {
  auto [tx, rx] = make_channel<int>();
  std::thread writer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 1000; ++i) tx.send(i);
  });
  int expected = 0;
  while (auto item = rx.receive()) EXPECT_EQ(*item, expected++);
  writer.join();
  EXPECT_EQ(expected, 1000);
}

TEST(Channel, SendAfterReceiverIsGoneReportsIt) {
  auto [tx, rx] = make_channel<std::string>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send("#dropped"));
}

TEST(Channel, MovedFromSenderDoesNotCloseTheChannel) {
  auto [tx, rx] = make_channel<int>();
  Sender<int> moved = std::move(tx);
  moved.send(7);
  EXPECT_EQ(rx.receive(), 7);
  { auto gone = std::move(moved); }
  EXPECT_EQ(rx.receive(), std::nullopt);
}

}  // namespace
}  // namespace velnor
