/*
 * Runs a Python HTTP server as a child process and drives it over loopback. The constructor starts
 * the child, learns its port from the first line of its output and only then sets the environment
 * variables, whose URLs contain that port; the destructor unsets them and ends the child. Every
 * exchange with the server goes through send(), which blocks until the answer is there and turns a
 * failure into an exception.
 */
#include "cloud_fake.hpp"

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "http/client.hpp"

namespace quillmoor::testing {

namespace json = support::json;

namespace {

// These variables take the bare base URL. The Graph one needs the "/v1.0" suffix, so it is set and
// cleared separately; a variable added to the constructor must be cleared in the destructor too.
constexpr const char* TEST_VARIABLES[] = {"QUILLMOOR_TEST_DROPBOX_AUTH", "QUILLMOOR_TEST_DROPBOX_API",
                                          "QUILLMOOR_TEST_DROPBOX_CONTENT", "QUILLMOOR_TEST_MS_LOGIN"};

} // namespace

CloudFake::CloudFake() {
    std::string script = std::string(QM_SOURCE_DIR) + "/tests/peers/cloud_fake.py";
    gchar* python = g_find_program_in_path("python3");
    if (!python) throw std::runtime_error("python3 is not on the PATH");
    const char* argv[] = {python, script.c_str(), nullptr};
    GError* error = nullptr;
    m_process = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    g_free(python);
    if (!m_process) throw std::runtime_error(std::string("cannot start the cloud fake: ") + error->message);
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process));
    // Blocks until the child prints a line, which also makes sure the port is known before
    // anything connects. The result is null when the output ends without a line; that becomes an
    // empty string and fails the check below.
    gchar* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    g_object_unref(lines);
    std::string first = line ? line : "";
    g_free(line);
    // rfind with position 0 tests the prefix alone. "PORT 40123" passes, and substr(5) leaves
    // "40123" for the port.
    if (first.rfind("PORT ", 0) != 0) throw std::runtime_error("the cloud fake did not start");
    m_port = static_cast<unsigned>(std::stoul(first.substr(5)));

    // From here on m_port must be set, since url() builds the addresses from it. The last argument
    // 1 replaces values already in the environment.
    setenv("QUILLMOOR_E2E", "1", 1);
    for (const char* variable : TEST_VARIABLES) setenv(variable, url().c_str(), 1);
    setenv("QUILLMOOR_TEST_GRAPH", url("/v1.0").c_str(), 1);
    setenv("QUILLMOOR_TEST_BROWSER", (std::string(QM_SOURCE_DIR) + "/tests/peers/test_browser.sh").c_str(), 1);
    setenv("QUILLMOOR_DROPBOX_APP_KEY", "fakeappkey12345", 1);
    setenv("QUILLMOOR_ONEDRIVE_CLIENT_ID", "00000000-0000-0000-0000-0000000000aa", 1);
}

CloudFake::~CloudFake() {
    for (const char* variable : TEST_VARIABLES) unsetenv(variable);
    for (const char* variable : {"QUILLMOOR_E2E", "QUILLMOOR_TEST_GRAPH", "QUILLMOOR_TEST_BROWSER",
                                 "QUILLMOOR_DROPBOX_APP_KEY", "QUILLMOOR_ONEDRIVE_CLIENT_ID"})
        unsetenv(variable);
    if (!m_process) return;
    // SIGKILL cannot be handled or ignored by the child, so the wait that follows ends and no
    // process outlives the fixture.
    g_subprocess_send_signal(m_process, SIGKILL);
    g_subprocess_wait(m_process, nullptr, nullptr);
    g_object_unref(m_process);
}

std::string CloudFake::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

// Only a request with a body gets the JSON content type, so the GET routes pass an empty one. A
// transport error and an unsuccessful status both throw, so callers only see the parsed body of a
// successful answer.
json::Json CloudFake::send(std::string method, std::string_view route, std::string body) {
    auto client = http::Client::create({});
    if (!client) throw std::runtime_error("no HTTP client");
    http::Request request;
    request.method = std::move(method);
    request.url = url(route);
    if (!body.empty()) {
        request.headers = {{"Content-Type", "application/json"}};
        request.body = std::move(body);
    }
    auto answer = support::block_on(m_runtime, client->send(std::move(request)));
    if (!answer || !answer->ok()) throw std::runtime_error("the cloud fake refused " + std::string(route));
    return json::Json::parse(answer->body);
}

json::Json CloudFake::control(std::string_view route, const json::Json& body) {
    return send("POST", route, body.dump());
}

json::Json CloudFake::log() { return send("GET", "/_fake/log", ""); }

json::Json CloudFake::entries() { return send("GET", "/_fake/entries", ""); }

// Fetches the whole log anew on each call and keeps its order, so the result covers requests up to
// this moment.
std::vector<json::Json> CloudFake::requests_to(std::string_view prefix) {
    std::vector<json::Json> out;
    for (const auto& entry : log())
        if (entry["path"].get<std::string>().starts_with(prefix)) out.push_back(entry);
    return out;
}

void CloudFake::accept_tokens(const std::vector<std::string>& access, const std::vector<std::string>& refresh) {
    control("/_fake/tokens", json::Json{{"access", access}, {"refresh", refresh}});
}

// The fixed fields are written after `rule_extra` and win over equal keys in it. Anything that is
// not an object, such as the default, starts as an empty rule. The route is sent an array, here
// with a single rule.
void CloudFake::script(std::string method, std::string path, int status, json::Json rule_extra, int times) {
    json::Json rule = rule_extra.is_object() ? rule_extra : json::Json::object();
    rule["method"] = std::move(method);
    rule["path"] = std::move(path);
    rule["status"] = status;
    rule["times"] = times;
    control("/_fake/script", json::Json::array({rule}));
}

} // namespace quillmoor::testing
