/*
 * Gives modules named spdlog loggers that share one distributing sink, so the destination can be
 * installed or swapped without touching the loggers. Until send_records_to installs a sink,
 * records have nowhere to go and are dropped.
 */
#include "support/log.hpp"

#include <mutex>

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/spdlog.h>

#include "support/dirs.hpp"

namespace quillmoor::support::log {

namespace {

// Every logger writes through this one sink, so a log file opened after some
// loggers exist still receives their records.
std::shared_ptr<spdlog::sinks::dist_sink_mt> shared_sink() {
    static auto sink = [] {
        auto s = std::make_shared<spdlog::sinks::dist_sink_mt>();
        s->set_level(spdlog::level::info);
        return s;
    }();
    return sink;
}

// Held across lookup and registration in get: register_logger throws when a name is already taken,
// which two threads asking for the same new name could otherwise cause.
std::mutex g_loggers_mutex;

} // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    std::lock_guard lock(g_loggers_mutex);
    std::string name(target);
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name, shared_sink());
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::warn);
    spdlog::register_logger(logger);
    return logger;
}

void send_records_to(std::shared_ptr<spdlog::sinks::sink> sink) {
    sink->set_level(spdlog::level::info);
    shared_sink()->set_sinks({std::move(sink)});
    static std::once_flag periodic;
    // The periodic flusher is started once, however often the sink is replaced.
    std::call_once(periodic, [] { spdlog::flush_every(std::chrono::seconds(2)); });
}

std::filesystem::path default_log_path() { return dirs::app_state_dir() / "quillmoor.log"; }

void flush() { shared_sink()->flush(); }

} // namespace quillmoor::support::log
