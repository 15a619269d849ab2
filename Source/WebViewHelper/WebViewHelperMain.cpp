// quorva-webview: one WebKit web view in a GtkPlug, driven by the application over stdin and
// stdout (WebViewProtocol.h). It runs as a process of its own so that GTK and WebKit never
// share the application's threads, and so that the application can end it at any moment.
// It never opens a window of its own and never saves a download: new windows are reported,
// downloads are cancelled.

#include "WebViewHelper/WebViewProtocol.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct Helper
{
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    // Navigations waiting for the application's answer, each holding a reference.
    std::map<std::uint64_t, WebKitPolicyDecision*> pending;
    std::uint64_t nextDecision = 1;
    WebViewProtocol::LineReader input;
    // Set between a failed load and its end, so that the end is not also reported as a
    // finished load.
    bool loadFailed = false;
    bool quitting = false;
};

void Quit(Helper& helper)
{
    if (!helper.quitting)
    {
        helper.quitting = true;
        if (gtk_main_level() > 0)
            gtk_main_quit();
    }
}

// Writes one message; the application gone (EPIPE) ends the helper.
void Send(Helper& helper, const std::vector<std::string>& fields)
{
    const std::string line = WebViewProtocol::Compose(fields);
    std::size_t written = 0;
    while (written < line.size())
    {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            Quit(helper);
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

std::string RequestUri(WebKitNavigationAction* action)
{
    WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto& helper = *static_cast<Helper*>(data);
    switch (type)
    {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const std::uint64_t id = helper.nextDecision++;
            helper.pending[id] = WEBKIT_POLICY_DECISION(g_object_ref(decision));
            Send(helper, { "decide", std::to_string(id), RequestUri(action) });
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            Send(helper, { "newwindow", RequestUri(action) });
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        {
            // What the view cannot show is not shown; it is never saved either.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_mime_type_supported(response))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// window.open and links aimed at other windows: reported, never opened.
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    Send(*static_cast<Helper*>(data), { "newwindow", RequestUri(action) });
    return nullptr;
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto& helper = *static_cast<Helper*>(data);
    if (event == WEBKIT_LOAD_STARTED)
        helper.loadFailed = false;
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    if (!helper.loadFailed)
    {
        const gchar* uri = webkit_web_view_get_uri(view);
        Send(helper, { "finished", uri != nullptr ? uri : "" });
    }
    helper.loadFailed = false;
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
{
    auto& helper = *static_cast<Helper*>(data);
    helper.loadFailed = true;
    // A load that another navigation or "stop" replaced did not fail.
    if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        Send(helper, { "failed", uri != nullptr ? uri : "", error != nullptr ? error->message : "" });
    // Handled: no error page of WebKit's own, which would load (and be reported) as a page.
    return TRUE;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    webkit_download_cancel(download);
}

void Answer(Helper& helper, const std::string& idText, bool allow)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long id = std::strtoull(idText.c_str(), &end, 10);
    if (idText.empty() || errno != 0 || end == nullptr || *end != '\0')
        return;
    const auto found = helper.pending.find(id);
    if (found == helper.pending.end())
        return;
    WebKitPolicyDecision* decision = found->second;
    helper.pending.erase(found);
    if (allow)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    g_object_unref(decision);
}

void Handle(Helper& helper, const std::vector<std::string>& fields)
{
    const std::string& command = fields[0];
    if (command == "go" && fields.size() == 2)
    {
        // An address with a NUL byte cannot be handed to WebKit intact.
        if (fields[1].find('\0') == std::string::npos)
            webkit_web_view_load_uri(helper.view, fields[1].c_str());
    }
    else if (command == "stop" && fields.size() == 1)
    {
        webkit_web_view_stop_loading(helper.view);
    }
    else if (command == "decision" && fields.size() == 3 && (fields[2] == "allow" || fields[2] == "deny"))
    {
        Answer(helper, fields[1], fields[2] == "allow");
    }
    else if (command == "quit")
    {
        Quit(helper);
    }
}

gboolean OnInput(GIOChannel*, GIOCondition, gpointer data)
{
    auto& helper = *static_cast<Helper*>(data);
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return TRUE;
    if (n <= 0)
    {
        // The application is gone or closed our input: nothing more will come.
        Quit(helper);
        return FALSE;
    }
    helper.input.Append(buffer, static_cast<std::size_t>(n));
    std::string line;
    std::vector<std::string> fields;
    while (!helper.quitting && helper.input.Next(line))
        if (WebViewProtocol::Parse(line, fields))
            Handle(helper, fields);
    return TRUE;
}

void OnPlugDestroyed(GtkWidget*, gpointer data)
{
    auto& helper = *static_cast<Helper*>(data);
    helper.plug = nullptr;
    helper.view = nullptr;
    Quit(helper);
}
} // namespace

int main(int argc, char** argv)
{
    // A write to the application after it went away fails with EPIPE instead of killing us.
    std::signal(SIGPIPE, SIG_IGN);

    // Without a display there is nothing to show: end at once, and the application keeps a
    // blank view.
    if (!gtk_init_check(&argc, &argv))
        return 1;

    Helper helper;

    WebKitWebContext* context = webkit_web_context_get_default();
    g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);

    helper.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitSettings* settings = webkit_web_view_get_settings(helper.view);
    // Lets window.open reach "create", where it is reported instead of opened.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);

    g_signal_connect(helper.view, "decide-policy", G_CALLBACK(OnDecidePolicy), &helper);
    g_signal_connect(helper.view, "create", G_CALLBACK(OnCreate), &helper);
    g_signal_connect(helper.view, "load-changed", G_CALLBACK(OnLoadChanged), &helper);
    g_signal_connect(helper.view, "load-failed", G_CALLBACK(OnLoadFailed), &helper);

    helper.plug = gtk_plug_new(0);
    gtk_container_add(GTK_CONTAINER(helper.plug), GTK_WIDGET(helper.view));
    g_signal_connect(helper.plug, "destroy", G_CALLBACK(OnPlugDestroyed), &helper);
    gtk_widget_show_all(helper.plug);

    Send(helper, { "plug", std::to_string(static_cast<unsigned long>(gtk_plug_get_id(GTK_PLUG(helper.plug)))) });

    GIOChannel* channel = g_io_channel_unix_new(STDIN_FILENO);
    g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput, &helper);
    g_io_channel_unref(channel);

    if (!helper.quitting)
        gtk_main();

    for (auto& entry : helper.pending)
    {
        webkit_policy_decision_ignore(entry.second);
        g_object_unref(entry.second);
    }
    helper.pending.clear();
    if (helper.plug != nullptr)
        gtk_widget_destroy(helper.plug);
    return 0;
}
