// harvella-desktop: one window with a web view showing the Harvella web
// interface, either a hosted deployment or a server started inside this program.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/embedded_server.h"
#include "shell/packaged_frontend.h"
#include "shell/shell_config.h"

// Xlib defines macros (Success, None, Status) that break C++ headers: keep it last.
#include <gdk/gdkx.h>

using namespace harvella::shell;

namespace {

// An unset variable comes back as an empty string, so callers can't tell it from one set to
// nothing; report mode, for instance, stays off in both cases.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// ---- the packaged front-end under the program's own scheme ----

void finishWithError(WebKitURISchemeRequest* request, int code, const std::string& message) {
  // The request makes its own use of the error and does not take it over, so it is freed here once
  // the request has been finished.
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers one request under the program's own scheme from the packaged files. The path arrives
// percent-encoded, so "/a%20b.js" is looked up as "/a b.js". Unescaping gives null for a malformed
// escape, and the lookup then runs with an empty path. A missing file or a failed decompression
// finishes the request with an error, so the page is not left waiting.
void servePackaged(WebKitURISchemeRequest* request, gpointer) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  char* path = g_uri_unescape_string(raw ? raw : "/", nullptr);
  const std::string wanted = path ? path : "";
  g_free(path);
  const PackagedFile* file = findPackaged(packagedFrontend(), wanted);
  if (!file) return finishWithError(request, G_IO_ERROR_NOT_FOUND, wanted + " is not packaged");
  // A raw pointer, because ownership passes to the GBytes below, whose free function deletes the
  // string. WebKit can go on reading the stream after this function returns, so a local string
  // would be gone too early. If decompress throws, nothing has been assigned and there is nothing
  // to delete.
  std::string* body;
  try {
    body = new std::string(decompress(*file));
  } catch (const std::exception& e) {
    return finishWithError(request, G_IO_ERROR_FAILED, e.what());
  }
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   std::string(file->contentType).c_str());
  // These drop this function's own references; the stream holds one on the bytes, and the request
  // holds one on the stream until it has been read.
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Must run before the first page load, or WebKit would not know the scheme. Marking it secure lets
// pages under it count as a secure context, and marking it CORS-enabled lets cross-origin requests
// be made to it.
void registerAppScheme(WebKitWebContext* context) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), servePackaged, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void setWindowIcon(GtkWindow* window) {
  // Tries the larger icons first and stops at the first one that decodes. A missing or damaged
  // file just moves on to the next name, and with none usable the window keeps the default icon.
  for (const char* name :
       {"/icon-512.png", "/brand/icon-512.png", "/icon-192.png", "/brand/icon-192.png"}) {
    const PackagedFile* file = findPackaged(packagedFrontend(), name);
    if (!file) continue;
    try {
      const std::string png = decompress(*file);
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
      // The loader is closed only after a successful write, since a failed write already closes
      // it. Closing also completes the decoding, so the pixbuf is fetched afterwards. The pixbuf
      // belongs to the loader, and the window takes its own reference before the loader is
      // released.
      const bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                              png.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
      if (ok) gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
      g_object_unref(loader);
      if (ok) return;
    } catch (const std::exception& e) {
      spdlog::warn("{}", e.what());
    }
  }
}

// ---- downloads: exports and documents the pages offer as attachments ----

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer) {
  // Returning FALSE leaves the decision to WebKit's default handling; navigations and new windows
  // go that way.
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition =
      headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  // Compares the first ten characters without regard to case, so "Attachment; filename=x.csv"
  // counts while "inline" does not.
  const bool attachment = disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
  // A response that is not an attachment still becomes a download when the view cannot display its
  // type.
  if (!attachment && webkit_response_policy_decision_is_mime_type_supported(responseDecision))
    return FALSE;
  webkit_policy_decision_download(decision);
  return TRUE;
}

void downloadFinished(WebKitDownload* download, gpointer) {
  if (const char* to = webkit_download_get_destination(download)) spdlog::info("saved {}", to);
}

void downloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "finished", G_CALLBACK(downloadFinished), nullptr);
}

// ---- the window ----

struct Shell {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Report mode (HARVELLA_SHELL_REPORT): once the first page has loaded, the
  // shell records what it shows in this file and quits.
  std::string reportPath;
  nlohmann::json report = nlohmann::json::object();
  bool loaded = false;
  int exitCode = 0;
};

// Each inner pair starts with a string, so the JSON library builds an object such as {"width":
// 300, "height": 200} and not an array of arrays.
nlohmann::json size(int width, int height) { return {{"width", width}, {"height", height}}; }

// What the X server knows of the window: its size, the minimum size the
// window manager is told to keep, its role and class.
void describeX11Window(GtkWidget* window, nlohmann::json& out, const char* sizeKey) {
  // The GDK window is null until the widget is realized, and under another backend such as Wayland
  // it is not an X11 window. In both cases the report simply lacks these keys.
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdkWindow);
  const Window xid = GDK_WINDOW_XID(gdkWindow);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, xid, &attributes))
    out[sizeKey] = size(attributes.width, attributes.height);
  // The minimum counts only if PMinSize is set, as the fields mean nothing without that flag. The
  // structure is allocated by Xlib and must go back through XFree.
  XSizeHints* hints = XAllocSizeHints();
  long supplied = 0;
  if (hints && XGetWMNormalHints(display, xid, hints, &supplied) && (hints->flags & PMinSize))
    out["minSize"] = size(hints->min_width, hints->min_height);
  if (hints) XFree(hints);
  XClassHint classHint{};
  if (XGetClassHint(display, xid, &classHint)) {
    out["wmClass"] = {classHint.res_name ? classHint.res_name : "",
                      classHint.res_class ? classHint.res_class : ""};
    if (classHint.res_name) XFree(classHint.res_name);
    if (classHint.res_class) XFree(classHint.res_class);
  }
}

// One-shot timer callback that completes the report. It reads the view and the X window before
// destroying the window, because both are gone afterwards. The destroy signal ends gtk_main, and
// main then returns exitCode.
gboolean finishReport(gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // Exceptions must not pass through GLib's C frames, so a failed write or text that cannot be
  // dumped as JSON becomes exit code 1.
  try {
    // The title can reach the view a moment after the load has finished.
    const char* uri = webkit_web_view_get_uri(shell->view);
    shell->report["uri"] = uri ? uri : "";
    const char* title = webkit_web_view_get_title(shell->view);
    shell->report["pageTitle"] = title ? title : "";
    describeX11Window(shell->window, shell->report, "sizeAfterShrink");
    std::ofstream out(shell->reportPath, std::ios::trunc);
    out << shell->report.dump(2) << "\n";
    if (!out.flush()) throw std::runtime_error("cannot write " + shell->reportPath);
  } catch (const std::exception& e) {
    std::cerr << "harvella-desktop: " << e.what() << "\n";
    shell->exitCode = 1;
  }
  gtk_widget_destroy(shell->window);
  return G_SOURCE_REMOVE;
}

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // Later loads, such as a redirect made by the page, must not start a second report, hence the
  // loaded flag.
  if (event != WEBKIT_LOAD_FINISHED || shell->loaded || shell->reportPath.empty()) return;
  shell->loaded = true;
  auto& r = shell->report;
  r["title"] = gtk_window_get_title(GTK_WINDOW(shell->window));
  const char* role = gtk_window_get_role(GTK_WINDOW(shell->window));
  r["role"] = role ? role : "";
  describeX11Window(shell->window, r, "size");
  // Ask for a size below the minimum; the report shows what the window became.
  gtk_window_resize(GTK_WINDOW(shell->window), 300, 200);
  // The resize is asynchronous: the window manager needs time to answer before finishReport
  // measures the result.
  g_timeout_add(800, finishReport, shell);
}

gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (!shell->reportPath.empty())
    shell->report["loadError"] = std::string(uri ? uri : "") + ": " + error->message;
  // FALSE lets WebKit show its own error page. The load still ends with a finished event, so in
  // report mode the file is written with loadError in it.
  return FALSE;
}

// SIGINT and SIGTERM close the window, so the program ends as if the user had
// closed it (the embedded server stops cleanly).
gboolean closeOnSignal(gpointer data) {
  // GLib runs this from the main loop and not inside the signal handler itself, which is why GTK
  // calls are allowed here.
  auto* shell = static_cast<Shell*>(data);
  if (shell->window) gtk_widget_destroy(shell->window);
  return G_SOURCE_REMOVE;
}

void createMainWindow(Shell& shell, const std::string& address) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  shell.window = window;
  const std::string label(kMainWindow.label), title(kMainWindow.title);
  gtk_widget_set_name(window, label.c_str());
  gtk_window_set_role(GTK_WINDOW(window), label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), kMainWindow.width, kMainWindow.height);
  // GDK_HINT_MIN_SIZE tells GTK to read just the two minimum fields; the rest of the structure
  // stays zero and is ignored.
  GdkGeometry hints{};
  hints.min_width = kMainWindow.minWidth;
  hints.min_height = kMainWindow.minHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  setWindowIcon(GTK_WINDOW(window));

  shell.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  // The handlers are connected before the load starts, so no event of the first page is missed.
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(loadChanged), &shell);
  g_signal_connect(shell.view, "load-failed", G_CALLBACK(loadFailed), &shell);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_uri(shell.view, address.c_str());
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  // Set before GTK starts, because on X11 the window's WM_CLASS is derived from the program name.
  g_set_prgname(std::string(kPackageName).c_str());
  g_set_application_name(std::string(kProductName).c_str());
  gtk_parse_args(&argc, &argv);  // GTK's own options; opens no display

  CLI::App cli{std::string(kDescription), "harvella-desktop"};
  std::string url;
  bool packaged = false;
  cli.add_option("--url", url,
                 "Base address of the deployment to open (else HARVELLA_URL, else the address "
                 "built in; with none, a server inside this program)");
  cli.add_flag("--packaged", packaged, "Open the front-end packaged in this program instead");
  cli.set_version_flag("--version", std::string(kProductName) + " " + std::string(kVersion) + " (" +
                                        std::string(kBundleIdentifier) + ")");
  // Parsing comes before the display is opened, so --help and --version work without one. The
  // macro returns from main for those and for bad options.
  CLI11_PARSE(cli, argc, argv);

  std::string deployment;
  try {
    // Checked even with --packaged, so an invalid address ends the program with code 2 in that
    // case too.
    deployment = chooseDeploymentUrl(url, env("HARVELLA_URL"), builtInDeploymentUrl());
  } catch (const std::invalid_argument& e) {
    std::cerr << "harvella-desktop: " << e.what() << "\n";
    return 2;
  }

  // Comes before any server is started, so a missing display leaves no storage opened and no port
  // bound.
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "error while running " << kProductName << ": cannot open the display\n";
    return 1;
  }

  std::string address;
  std::unique_ptr<EmbeddedServer> embedded;
  // The packaged front-end wins over a deployment address, and the embedded server is started when
  // neither is given.
  if (packaged) {
    if (!findPackaged(packagedFrontend(), "/index.html")) {
      std::cerr << "harvella-desktop: this build has no packaged front-end (no /index.html)\n";
      return 2;
    }
    address = packagedAddress("/index.html");
  } else if (!deployment.empty()) {
    address = startAddress(deployment);
  } else {
    try {
      embedded =
          std::make_unique<EmbeddedServer>(userDataDirectory(env("XDG_DATA_HOME"), env("HOME")));
    } catch (const std::exception& e) {
      std::cerr << "error while running " << kProductName << ": " << e.what() << "\n";
      return 1;
    }
    address = startAddress(embedded->baseUrl());
  }

  // The view created later uses this same default context, so the scheme and the download handler
  // set here apply to it.
  WebKitWebContext* context = webkit_web_context_get_default();
  registerAppScheme(context);
  g_signal_connect(context, "download-started", G_CALLBACK(downloadStarted), nullptr);

  // The callbacks keep a pointer to this object, so it has to live in main until gtk_main returns.
  Shell shell;
  shell.reportPath = env("HARVELLA_SHELL_REPORT");
  createMainWindow(shell, address);
  g_unix_signal_add(SIGINT, closeOnSignal, &shell);
  g_unix_signal_add(SIGTERM, closeOnSignal, &shell);
  gtk_main();

  // The server outlives the window and is stopped here, after the loop has ended; its destructor
  // waits for the serving thread.
  embedded.reset();
  return shell.exitCode;
}
