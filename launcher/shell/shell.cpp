/*
 * Runs a GTK window whose WebKit view shows the embedded pages, and carries calls, dialogs and
 * events between page and native code. A page's message reaches OnInvoke or OnDialog, which checks
 * the page's address, keeps references to the reply and its context, and leaves the answer to a
 * later callback. Events go the other way, as scripts that PostEvent builds and DeliverEvent
 * evaluates in the view. Signal handlers hold Shell::State as a raw pointer, queued events as a
 * weak one. Open must come before RunUntilClosed, which otherwise has no window whose closing ends
 * the loop.
 */
#include "launcher/shell/shell.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "launcher/args.h"
#include "launcher/shell/assets.h"
#include "launcher/shell/bridge_script.h"

namespace launcher {
namespace {

// Everything our own pages load comes from our scheme; inline styles are allowed for the
// front end's components, nothing else inline.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'self'; form-action 'none'; frame-ancestors 'none'";

constexpr size_t kContextStackBytes = 8u * 1024u * 1024u;

// A null string matches nothing, and a string shorter than the prefix compares unequal, because
// substr stops at its end.
bool StartsWith(const char* s, std::string_view prefix) {
  return s && std::string_view(s).substr(0, prefix.size()) == prefix;
}

// Null and non-string values give an empty string, so callers treat a missing field and a wrongly
// typed one alike. The C string must be released with g_free.
std::string Utf8Of(JSCValue* v) {
  if (!v || !jsc_value_is_string(v)) return {};
  char* s = jsc_value_to_string(v);
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// Returns a new reference that the caller must drop, hence GPtr at the call sites. A message that
// is not an object gives nullptr.
JSCValue* Property(JSCValue* obj, const char* name) {
  return jsc_value_is_object(obj) ? jsc_value_object_get_property(obj, name) : nullptr;
}

struct Unref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref>;

}  // namespace

// What the signal handlers share. launcher is declared after host, so it is destroyed first.
// content keeps its own reference until ~Shell, while window and view belong to GTK and are
// cleared by OnDestroy.
struct Shell::State : std::enable_shared_from_this<Shell::State> {
  ShellOptions options;
  std::shared_ptr<LauncherHost> host;
  std::unique_ptr<Launcher> launcher;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool closed = false;
  bool looping = false;

  // Both flags are needed: a release build asked for the dev server still loads the embedded
  // pages.
  bool DevServer() const { return options.development_build && options.use_dev_server; }

  // Whether the page now shown may use the bridge.
  bool TrustedPage() const {
    // Reads the view's address at the moment of the call. Both prefixes end in a slash, so a port
    // that merely starts with the same digits, such as 14200 for 1420, does not match.
    if (!view) return false;
    const char* uri = webkit_web_view_get_uri(view);
    return StartsWith(uri, kAppOrigin) || (DevServer() && StartsWith(uri, kDevServerUri));
  }

  bool AllowedNavigation(const char* uri) const {
    return StartsWith(uri, kAppOrigin) || (DevServer() && StartsWith(uri, kDevServerUri));
  }
};

namespace {

using State = Shell::State;

// Answers a bridge call on the main thread: "1" + JSON value or "0" + failure text.
void Answer(WebKitScriptMessageReply* reply, JSCContext* ctx, bool ok, const std::string& text) {
  // For example, ok with the text {"a":1} sends 1{"a":1}, and a failure "busy" sends 0busy. The
  // value is built from bytes with a length, so a zero byte inside the text does not cut it short.
  std::string packed = (ok ? "1" : "0") + text;
  GBytes* bytes = g_bytes_new(packed.data(), packed.size());
  JSCValue* value = jsc_value_new_string_from_bytes(ctx, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// What an answer needs after OnInvoke has returned. It owns references to reply and ctx and has no
// pointer to State, so a late answer does not touch a shell that is gone.
struct PendingAnswer {
  WebKitScriptMessageReply* reply;
  JSCContext* ctx;
  Reply answer;
};

// Releases both references and the struct, so it must run once: without G_SOURCE_REMOVE it would
// be called again with a deleted pointer.
gboolean DeliverAnswer(gpointer data) {
  auto* p = static_cast<PendingAnswer*>(data);
  Answer(p->reply, p->ctx, p->answer.ok, p->answer.text);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->ctx);
  delete p;
  return G_SOURCE_REMOVE;
}

// Starts one command and returns before its answer is known; TRUE tells WebKit that the reply is
// taken care of. Missing or unparsable arguments leave args an empty object, and a missing name is
// dispatched as an empty string.
gboolean OnInvoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                  gpointer data) {
  auto* state = static_cast<State*>(data);
  if (!state->TrustedPage()) {
    webkit_script_message_reply_return_error_message(reply, "calls are accepted only from the launcher's own pages");
    return TRUE;
  }
  GPtr<JSCValue> name_value(Property(message, "name"));
  GPtr<JSCValue> args_value(Property(message, "args"));
  std::string name = Utf8Of(name_value.get());
  Json args = Json::object();
  if (args_value && !jsc_value_is_undefined(args_value.get())) {
    char* json = jsc_value_to_json(args_value.get(), 0);
    if (json) {
      if (auto parsed = ParseArgsText(json)) args = std::move(*parsed);
      g_free(json);
    }
  }
  auto* pending = new PendingAnswer{webkit_script_message_reply_ref(reply),
                                    JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), {}};
  state->launcher->DispatchCommand(name, args, [pending](Reply r) {
    pending->answer = std::move(r);
    // While the main loop runs it owns the default context, so a call from another thread is
    // queued for it, and a call on the loop's own thread runs DeliverAnswer at once.
    g_main_context_invoke(nullptr, DeliverAnswer, pending);
  });
  return TRUE;
}

struct DialogCall {
  WebKitScriptMessageReply* reply;
  JSCContext* ctx;
};

// Takes over both arguments: after this call neither value nor call may be used.
void FinishDialog(DialogCall* call, JSCValue* value) {
  webkit_script_message_reply_return_value(call->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(call->reply);
  g_object_unref(call->ctx);
  delete call;
}

// Cancelling, closing, and accepting without a local file name all answer null. The chooser is not
// owned by a container, so its creator's reference is dropped here.
void OnFolderChosen(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  JSCValue* value = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file) {
      value = jsc_value_new_string(call->ctx, file);
      g_free(file);
    }
  }
  if (!value) value = jsc_value_new_null(call->ctx);
  FinishDialog(call, value);
  g_object_unref(dialog);
}

// Only OK counts as yes; Cancel and closing the box by its frame both answer false.
void OnConfirmed(GtkDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  FinishDialog(call, jsc_value_new_boolean(call->ctx, response == GTK_RESPONSE_OK));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Shows the dialog without waiting for it: call passes to the response handler, which answers the
// page and frees it. An unknown kind has no such handler, so that branch releases everything
// itself.
gboolean OnDialog(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                  gpointer data) {
  auto* state = static_cast<State*>(data);
  if (!state->TrustedPage()) {
    webkit_script_message_reply_return_error_message(reply, "dialogs are available only to the launcher's own pages");
    return TRUE;
  }
  GPtr<JSCValue> kind_value(Property(message, "kind"));
  GPtr<JSCValue> title_value(Property(message, "title"));
  std::string kind = Utf8Of(kind_value.get());
  std::string title = Utf8Of(title_value.get());
  auto* call = new DialogCall{webkit_script_message_reply_ref(reply),
                              JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  GtkWindow* parent = GTK_WINDOW(state->window);
  if (kind == "open") {
    GPtr<JSCValue> dir_value(Property(message, "directory"));
    bool directory = dir_value && jsc_value_to_boolean(dir_value.get());
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), parent,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    g_signal_connect(chooser, "response", G_CALLBACK(OnFolderChosen), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  } else if (kind == "confirm") {
    GPtr<JSCValue> text_value(Property(message, "message"));
    GPtr<JSCValue> type_value(Property(message, "type"));
    std::string type = Utf8Of(type_value.get());
    GtkMessageType mtype = type == "warning" ? GTK_MESSAGE_WARNING
                           : type == "error" ? GTK_MESSAGE_ERROR
                                             : GTK_MESSAGE_INFO;
    // The page's text is an argument of "%s", so a message such as "50% done" is shown as written
    // and not read as a format.
    GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            mtype, GTK_BUTTONS_OK_CANCEL, "%s",
                                            Utf8Of(text_value.get()).c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    g_signal_connect(box, "response", G_CALLBACK(OnConfirmed), call);
    gtk_widget_show(box);
  } else {
    webkit_script_message_reply_return_error_message(call->reply, "unknown dialog");
    webkit_script_message_reply_unref(call->reply);
    g_object_unref(call->ctx);
    delete call;
  }
  return TRUE;
}

void FinishWithStatus(WebKitURISchemeRequest* request, guint status, const char* reason,
                      std::string body, std::string_view mime) {
  // The body is copied into memory owned by the GBytes, because the stream can be read after this
  // function has returned. The response takes over headers, which is why they are not released
  // here.
  gsize size = body.size();
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), body.size()), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Type", std::string(mime).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Answers 404 for an address outside the app origin or a path without a file, and 500 when the
// stored bytes do not unpack. The type comes from asset->path, since a request for "/" has no
// extension while its asset "/index.html" does.
void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = StartsWith(uri, kAppOrigin) ? FindAsset(path ? path : "/") : nullptr;
  if (!asset) {
    FinishWithStatus(request, 404, "Not Found", "Not found", "text/plain; charset=utf-8");
    return;
  }
  auto bytes = DecompressAsset(*asset);
  if (!bytes) {
    FinishWithStatus(request, 500, "Internal Server Error", "Damaged asset", "text/plain; charset=utf-8");
    return;
  }
  FinishWithStatus(request, 200, "OK", std::move(*bytes), MimeTypeFor(asset->path));
}

// TRUE means the decision was made here, FALSE leaves it to WebKit's default handling. New windows
// are refused whatever their address; navigations are refused unless AllowedNavigation accepts the
// target.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  auto* state = static_cast<State*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    if (!state->AllowedNavigation(webkit_uri_request_get_uri(req))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Clears the pointers before GTK frees the widgets, so later events find a null view and are
// dropped. The loop is quit only if RunUntilClosed has entered it.
void OnDestroy(GtkWidget*, gpointer data) {
  auto* state = static_cast<State*>(data);
  state->closed = true;
  state->window = nullptr;
  state->view = nullptr;
  if (state->looping) gtk_main_quit();
}

// Refers to State weakly, so an event still queued neither keeps a destroyed shell alive nor
// touches it.
struct PendingEvent {
  std::weak_ptr<State> state;
  std::string script;
};

gboolean DeliverEvent(gpointer data) {
  std::unique_ptr<PendingEvent> e(static_cast<PendingEvent*>(data));
  if (auto state = e->state.lock(); state && state->view) {
    webkit_web_view_evaluate_javascript(state->view, e->script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

// The name is quoted as a JSON string, but payload is pasted in as it stands and must already be
// one JSON value. Name game-status with payload {} calls window.__ZQR_EMIT__("game-status", {}).
// The test before && makes the script do nothing on a page without the bridge.
void PostEvent(const std::weak_ptr<State>& state, std::string_view name, const std::string& payload) {
  std::string quoted;
  AppendJsonString(quoted, name);
  auto* e = new PendingEvent{state, "window.__ZQR_EMIT__ && window.__ZQR_EMIT__(" + quoted + ", " +
                                        payload + ");"};
  g_main_context_invoke(nullptr, DeliverEvent, e);
}

// Events of the system host go to the page of the shell that owns it, while it lives.
class ShellHost : public SystemHost {
 public:
  // State owns the host, so the lambda must hold State weakly; a shared pointer would form a cycle
  // that keeps both alive.
  explicit ShellHost(std::weak_ptr<State> state)
      : SystemHost([state](std::string_view n, const std::string& p) { PostEvent(state, n, p); }) {}
};

}  // namespace

Shell::Shell(ShellOptions options, std::shared_ptr<LauncherHost> host)
    : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  // The state has to exist by now, because the default host points back to it, and the launcher
  // below needs the host.
  state_->host = host ? std::move(host) : std::make_shared<ShellHost>(state_);
  LauncherOptions lo;
  lo.development_build = state_->options.development_build;
  lo.releases_url = state_->options.releases_url;
  state_->launcher = std::make_unique<Launcher>(state_->host, lo);
}

// Handlers are disconnected first, so destroying the window does not run OnDestroy on a state that
// is going away. After a close by the user window is already null, and only content is left to
// release.
Shell::~Shell() {
  if (state_->window) {
    g_signal_handlers_disconnect_by_data(state_->window, state_.get());
    gtk_widget_destroy(state_->window);
  }
  if (state_->content) {
    g_signal_handlers_disconnect_by_data(state_->content, state_.get());
    g_object_unref(state_->content);
  }
}

// Call it once, since a second call would overwrite window and content without releasing them. The
// scheme is registered before the view exists, and loading comes last, when the bridge script and
// all handlers are in place.
void Shell::Open() {
  State* s = state_.get();
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, kAppScheme, OnSchemeRequest, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

  s->content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(s->content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(s->content, "zqrInvoke", nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(s->content, "zqrDialog", nullptr);
  g_signal_connect(s->content, "script-message-with-reply-received::zqrInvoke", G_CALLBACK(OnInvoke), s);
  g_signal_connect(s->content, "script-message-with-reply-received::zqrDialog", G_CALLBACK(OnDialog), s);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", s->content, nullptr));
  g_object_unref(context);
  s->view = WEBKIT_WEB_VIEW(view);
  WebKitSettings* settings = webkit_web_view_get_settings(s->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, s->DevServer());
  // The same colour as #050e24 in the window's CSS below; change both together, or the shade
  // shifts between window and view.
  GdkRGBA background = {0x05 / 255.0, 0x0e / 255.0, 0x24 / 255.0, 1.0};
  webkit_web_view_set_background_color(s->view, &background);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), s);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), s);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  s->window = window;
  gtk_widget_set_name(window, "main");
  gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(window), 1080, 640);
  GdkGeometry hints{};
  hints.min_width = 920;
  hints.min_height = 560;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "#main { background-color: #050e24; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), s);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));

  webkit_web_view_load_uri(s->view, s->DevServer() ? kDevServerUri : kEntryUri);
}

// Skips the loop when the window is already closed, because OnDestroy would not run again to end
// it.
int Shell::RunUntilClosed() {
  if (!state_->closed) {
    state_->looping = true;
    gtk_main();
    state_->looping = false;
  }
  return 0;
}

void Shell::SendEvent(std::string_view name, const std::string& payload) {
  PostEvent(state_, name, payload);
}

GtkWindow* Shell::window() const { return state_->window ? GTK_WINDOW(state_->window) : nullptr; }
WebKitWebView* Shell::view() const { return state_->view; }
Launcher& Shell::launcher() { return *state_->launcher; }
bool Shell::closed() const { return state_->closed; }

namespace {

// Written by the thread and read after pthread_join, so it needs no lock; an empty error means
// success.
struct ContextJob {
  size_t assets = 0;
  std::string error;
};

void* BuildContext(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  // The context: the embedded front end must hold its entry page.
  job->assets = EmbeddedAssets().size();
  if (!FindAsset("/index.html")) job->error = "the embedded front end has no index.html";
  return nullptr;
}

}  // namespace

// Ends with status 2 for bad arguments and 101 for a missing entry page or display. Arguments come
// first, so a wrong option is reported even without a display. releases_url must not be null, as
// it is assigned to a std::string.
void RunLauncher(int argc, char** argv, bool development_build, const char* releases_url) {
  auto args = ParseShellArguments(argc, argv, development_build);
  if (!args) {
    std::fprintf(stderr, "zqr_vexo_launcher_pc: %s\n", args.error().c_str());
    std::exit(2);
  }
  const char* dev_env = std::getenv("ZQR_LAUNCHER_DEV_URL");
  ShellOptions options;
  options.development_build = development_build;
  // An empty environment value counts as unset. The value only switches the dev server on; the
  // address loaded is kDevServerUri.
  options.use_dev_server = args->dev || (dev_env && dev_env[0]);
  options.releases_url = releases_url;

  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  if (pthread_create(&thread, &attr, BuildContext, &job) != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.error.empty()) {
    std::fprintf(stderr, "failed to build the launcher context: %s\n", job.error.c_str());
    std::exit(101);
  }

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while running Quorvane PC Launcher: cannot open the display\n");
    std::exit(101);
  }
  // Lives until the process ends: unfinished command tasks are abandoned, not awaited.
  auto* shell = new Shell(options);
  shell->Open();
  int status = shell->RunUntilClosed();
  // _exit runs no exit handlers or static destructors, so they cannot pull objects from under
  // unfinished tasks. It does not flush stdio either, hence this call before it.
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace launcher
