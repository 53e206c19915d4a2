// The Linux desktop against real D-Bus and a real GIO launch: a private session bus on which
// this test plays the notification service and the file manager, and a scratch default-program
// set-up whose handler writes down the address it was given.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop.hpp"

namespace {

constexpr const char* FAKE_INTERFACES = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

struct Recorded {
  std::mutex mutex;
  std::vector<std::vector<std::string>> notifications;  // app name, summary, body, icon
  std::vector<std::vector<std::string>> shown_items;
};

void on_method_call(GDBusConnection*, const char*, const char*, const char* interface, const char* method,
                    GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* recorded = static_cast<Recorded*>(data);
  std::lock_guard lock(recorded->mutex);
  const std::string m = method;
  if (m == "Notify") {
    const char *app, *icon, *summary, *body;
    guint32 replaces;
    g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr, nullptr);
    recorded->notifications.push_back({app, summary, body, icon});
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
  } else if (m == "GetCapabilities") {
    const char* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (m == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "recorder", "test", "1", "1.2"));
  } else if (m == "ShowItems") {
    GVariantIter* iter;
    const char* startup;
    g_variant_get(params, "(as&s)", &iter, &startup);
    std::vector<std::string> uris;
    const char* uri;
    while (g_variant_iter_next(iter, "&s", &uri)) uris.emplace_back(uri);
    g_variant_iter_free(iter);
    recorded->shown_items.push_back(std::move(uris));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  (void)interface;
}

// Owns a name on the private bus and answers its calls on a thread of its own.
class FakeService {
 public:
  FakeService(const char* name, const char* path, const char* interface, Recorded& recorded) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    connection_ =
        g_dbus_connection_new_for_address_sync(g_getenv("DBUS_SESSION_BUS_ADDRESS"),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    EXPECT_TRUE(connection_) << (error ? error->message : "");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(FAKE_INTERFACES, nullptr);
    static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_, path, g_dbus_node_info_lookup_interface(node, interface), &vtable,
                                      &recorded, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    EXPECT_TRUE(reply);
    if (reply) g_variant_unref(reply);
    g_main_context_pop_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~FakeService() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_main_loop_quit(loop_);
    thread_.join();
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

 private:
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
};

std::string scratch;
GTestDBus* bus = nullptr;

void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

class LinuxDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/velnor-desktop-XXXXXX";
    scratch = mkdtemp(dir);
    // The default-program lookup reads these directories once, so set them before any GIO use.
    for (const char* sub : {"/data/applications", "/config", "/runtime"})
      g_mkdir_with_parents((scratch + sub).c_str(), 0700);
    g_setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), TRUE);
    g_setenv("XDG_RUNTIME_DIR", (scratch + "/runtime").c_str(), TRUE);
    write_file(scratch + "/record.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + scratch + "/opened.txt\"\n", 0755);
    write_file(scratch + "/data/applications/velnor-recorder.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + scratch +
                   "/record.sh %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n");
    write_file(scratch + "/config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/https=velnor-recorder.desktop\n"
               "x-scheme-handler/mailto=velnor-recorder.desktop\n");
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);  // a private session bus; sets DBUS_SESSION_BUS_ADDRESS
  }
  static void TearDownTestSuite() {
    // libnotify keeps its bus connection for the life of the process, so do not wait for it to go.
    // (Releasing the GTestDBus object would wait for it all the same.)
    g_test_dbus_stop(bus);
    std::filesystem::remove_all(scratch);
  }

  std::shared_ptr<velnor::desktop::Desktop> desktop = velnor::desktop::system_desktop();
};

std::vector<std::string> wait_for_lines(const std::string& path, std::size_t count) {
  // The handler runs as a separate process; give it a generous while to write.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::string> lines;
  while (std::chrono::steady_clock::now() < deadline) {
    lines.clear();
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return lines;
}

TEST_F(LinuxDesktop, WithoutServicesEveryRequestFailsClearly) {
  auto reveal = desktop->reveal_paths({"/tmp"});
  ASSERT_FALSE(reveal);
  EXPECT_NE(reveal.error().find("no file manager"), std::string::npos) << reveal.error();
  auto notify = desktop->notify({"Title", "Body", ""});
  EXPECT_FALSE(notify);
  auto open = desktop->open_uri("tel:12345");  // no program is set up for tel:
  ASSERT_FALSE(open);
  EXPECT_NE(open.error().find("could not open address"), std::string::npos) << open.error();
}

TEST_F(LinuxDesktop, RevealsItemsThroughTheFileManagerInterface) {
  Recorded recorded;
  FakeService file_manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", recorded);
  auto reveal = desktop->reveal_paths({"/tmp/a b#c", "/home"});
  ASSERT_TRUE(reveal) << reveal.error();
  std::lock_guard lock(recorded.mutex);
  ASSERT_EQ(recorded.shown_items.size(), 1u);
  EXPECT_EQ(recorded.shown_items[0], (std::vector<std::string>{"file:///tmp/a%20b%23c", "file:///home"}));
}

TEST_F(LinuxDesktop, ShowsNotificationsThroughTheNotificationService) {
  Recorded recorded;
  FakeService notifications("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                            "org.freedesktop.Notifications", recorded);
  auto shown = desktop->notify({"Task due", "Ship the release", "dialog-information"});
  ASSERT_TRUE(shown) << shown.error();
  std::lock_guard lock(recorded.mutex);
  ASSERT_EQ(recorded.notifications.size(), 1u);
  EXPECT_EQ(recorded.notifications[0],
            (std::vector<std::string>{"Velnor", "Task due", "Ship the release", "dialog-information"}));
}

TEST_F(LinuxDesktop, OpensAddressesWithTheDefaultProgram) {
  ASSERT_TRUE(desktop->open_uri("https://example.com/a?b=c#d"));
  ASSERT_TRUE(desktop->open_uri("mailto:someone@example.com"));
  auto lines = wait_for_lines(scratch + "/opened.txt", 2);
  std::sort(lines.begin(), lines.end());  // two handler processes, in no particular order
  EXPECT_EQ(lines, (std::vector<std::string>{"https://example.com/a?b=c#d", "mailto:someone@example.com"}));
}

// Some mail programs attach the local file a mailto: address names; the desktop never hands one
// over with such a field.
TEST_F(LinuxDesktop, AMailAddressLeavesWithoutItsAttachments) {
  std::filesystem::remove(scratch + "/opened.txt");  // the tests before waited for what they opened
  ASSERT_TRUE(desktop->open_uri("mailto:a@example.com?subject=Map&attach=/etc/passwd&ATTACHMENT=%2Fetc%2Fshadow"));
  EXPECT_EQ(wait_for_lines(scratch + "/opened.txt", 1), (std::vector<std::string>{"mailto:a@example.com?subject=Map"}));
}

}  // namespace
