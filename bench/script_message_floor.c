/* The floor of a page call's round trip: a window with one web view, made as Velnor makes its
 * own (sandboxed web process, no accelerated compositing without a GPU, the same size), whose page
 * posts to a bare script message handler that answers at once with what it was sent. Nothing of
 * Velnor's is in the path: no relay, no call primitive, no bridge, no permission check.
 *
 *   script_message_floor URL
 *
 * The page finds the handler as window.webkit.messageHandlers.floor; its postMessage resolves
 * with the reply. The program ends when its window is closed or it is signalled. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gboolean on_message(WebKitUserContentManager *ucm, JSCValue *message, WebKitScriptMessageReply *reply,
                           gpointer data) {
  (void)ucm;
  (void)data;
  char *text = jsc_value_to_string(message);
  JSCValue *answer = jsc_value_new_string(jsc_value_get_context(message), text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(text);
  return TRUE;
}

static gboolean has_gpu_render_node(void) {
  GDir *dir = g_dir_open("/dev/dri", 0, NULL);
  gboolean found = FALSE;
  if (!dir) return FALSE;
  for (const char *name; !found && (name = g_dir_read_name(dir));) found = g_str_has_prefix(name, "renderD");
  g_dir_close(dir);
  return found;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    g_printerr("usage: %s URL\n", argv[0]);
    return 2;
  }
  /* Drawn as Velnor draws: without a GPU, by the CPU from the start (see shell/gtk/rendering_gtk.cpp). */
  const gboolean gpu = has_gpu_render_node();
  if (!gpu) {
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  }
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);

  WebKitUserContentManager *ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-with-reply-received::floor", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "floor", NULL);

  WebKitSettings *settings = webkit_settings_new();
  if (!gpu)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                            "user-content-manager", ucm, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
