/*
 * Sends HTTP requests and follows their redirects one hop at a time. Client::create checks the
 * options and joins the shared engine; send then loops: choose the hop's proxy, run one transfer
 * on the engine, and let next_hop decide between a final answer, an error and another hop. The
 * request lives in the loop's coroutine frame and the hops point to it, so it must outlast them.
 * Cancellation is checked before each hop and passed to the engine during one.
 */
#include "http/client.hpp"

#include <stop_token>

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "http/engine.hpp"
#include "http/proxy.hpp"
#include "http/redirect.hpp"
#include "http/transfer.hpp"
#include "http/url.hpp"
#include "support/log.hpp"

namespace quillmoor::http {

namespace {

bool has_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

TransportError cancelled() {
    return make_transport_error(FailureClass::Cancelled, "The request was cancelled", CURLE_ABORTED_BY_CALLBACK);
}

asio::awaitable<std::string> look_up_proxy(std::string origin) { co_return proxy::look_up(origin); }

// The proxy of one hop: nothing (curl reads the environment's variables)
// when the environment names one, none for this machine, else the
// desktop's choice through GIO.
asio::awaitable<std::optional<std::string>> proxy_for(Engine& engine, std::string url) {
    if (proxy::environment_names_proxy()) co_return std::nullopt;
    auto parts = parse_url(url);
    if (!parts) co_return std::nullopt;
    if (proxy::is_loopback_host(parts->host)) co_return std::string();
    std::string origin = parts->origin();
    // An empty cached string is an answer too (go direct), so the test is on the optional, not on
    // the text.
    if (auto cached = proxy::cached_for(origin)) co_return cached;
    // The GIO look-up may block, so it runs on the engine's look-up thread; this coroutine resumes
    // on its own executor.
    auto lookup = asio::co_spawn(engine.lookups().get_executor(), look_up_proxy(origin), asio::use_awaitable);
    std::string found = co_await std::move(lookup);
    co_return found;
}

// One exchange on the engine. request.cancel stops it from any thread.
asio::awaitable<Result<Response>> run_hop(std::shared_ptr<Engine> engine, std::shared_ptr<const ClientOptions> options,
                                          Hop hop) {
    // Refers into the request, not the hop, so it stays valid after the hop is moved away below.
    const std::stop_token& cancel = hop.request->cancel;
    auto made = Transfer::create(std::move(options), std::move(hop));
    if (!made) co_return std::unexpected(std::move(made).error());
    std::unique_ptr<Transfer> transfer = std::move(*made);
    transfer->id = engine->next_id();
    // If a stop was requested already, this callback runs at once, before the engine has the
    // transfer; the flag then ends it on arrival. It holds the id and flag, not the transfer,
    // which may be gone by the time a stop comes.
    std::stop_callback on_stop(
        cancel, [engine, id = transfer->id, flag = transfer->cancel_flag()] { engine->cancel(id, flag); });
    auto operation = engine->perform(std::move(transfer));
    Result<Response> result = co_await std::move(operation);
    co_return result;
}

// Follows redirects itself rather than letting curl do it, so that each hop
// is checked against the policy and the first request's origin before
// anything is sent there.
asio::awaitable<Result<Response>> send_following_redirects(std::shared_ptr<Engine> engine,
                                                           std::shared_ptr<const ClientOptions> options,
                                                           Request request) {
    auto log = support::log::get("quillmoor_lib::http");
    RedirectPolicy policy = request.redirects.value_or(options->redirects);
    auto origin = parse_url(request.url);
    if (!origin) co_return std::unexpected(std::move(origin).error());
    if (origin->has_user_info)
        co_return std::unexpected(make_transport_error(
            FailureClass::Other, "The address carries user information; credentials go separately"));

    Hop hop{&request, request.url, request.method, true, true, true, std::nullopt};
    for (int redirects = 0;; ++redirects) {
        if (request.cancel.stop_requested()) co_return std::unexpected(cancelled());
        // Chosen anew for each hop, since a redirect can lead from this machine to a host behind a
        // proxy.
        auto choose_proxy = proxy_for(*engine, hop.url);
        hop.proxy = co_await std::move(choose_proxy);
        auto exchange = run_hop(engine, options, hop);
        Result<Response> answer = co_await std::move(exchange);
        if (!answer) {
            log->debug("{} {} failed: {}", hop.method, loggable_url(hop.url), answer.error().display());
            co_return answer;
        }
        log->debug("{} {} -> {}", hop.method, loggable_url(hop.url), answer->status);
        auto next = next_hop(*answer, hop, *origin, policy, redirects);
        if (!next) co_return std::unexpected(std::move(next).error());
        if (!*next) co_return answer;
        hop = std::move(**next);
    }
}

} // namespace

Result<Client> Client::create(ClientOptions options) {
    if (has_line_break(options.user_agent))
        return std::unexpected(make_transport_error(FailureClass::Other, "The user agent holds a line break"));
    // The durations are signed, and 0 already means no limit or curl's default, so a negative one
    // has no meaning.
    if (options.connect_timeout.count() < 0 || options.read_timeout.count() < 0 || options.tcp_keepalive.count() < 0 ||
        options.low_speed_window.count() < 0 || options.max_idle.count() < 0)
        return std::unexpected(make_transport_error(FailureClass::Other, "A time limit is negative"));
    auto engine = Engine::shared();
    if (!engine) return std::unexpected(std::move(engine).error());
    return Client(std::move(*engine), std::make_shared<const ClientOptions>(std::move(options)));
}

asio::awaitable<Result<Response>> Client::send(Request request) const {
    // This is no coroutine itself: the call copies engine and options into the new frame, so the
    // awaitable does not need this Client to stay alive.
    return send_following_redirects(m_engine, m_options, std::move(request));
}

} // namespace quillmoor::http
