// vistrel <input-path> <output-path> <max-size>: writes a PNG thumbnail of one
// file. Exit status 0 exactly when the PNG was written; messages go to
// standard error, nothing to standard output.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "limits.hpp"
#include "max_size.hpp"
#include "png_output.hpp"
#include "render.hpp"

#include "platform/private_temp.hpp"

namespace {

constexpr auto TIME_LIMIT = std::chrono::seconds(20);

// The render thread's outcome, handed to the main thread once.
struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int status = 1;
};

// _Exit skips exit handlers, so the private folder a thumbnailer wrote in goes here.
[[noreturn]] void end_with(int status) {
    quillmoor::platform::remove_private_temp_dirs();
    std::fflush(stderr);
    std::_Exit(status);
}

[[noreturn]] void stop_with(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    end_with(1);
}

void say(const std::string& message) {
    if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
}

int render_and_write(const std::string& input, const std::string& output, int edge) {
    auto png = vistrel::render_thumbnail(input, edge);
    if (!png) return say(png.error()), 1;
    std::string failure = vistrel::write_png(output, *png);
    if (!failure.empty()) return say(failure), 1;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) stop_with("usage: vistrel <input-path> <output-path> <max-size>");
    std::string input = argv[1], output = argv[2];
    auto max_size = vistrel::parse_max_size(argv[3]);
    if (!max_size) stop_with(std::string("invalid max-size: ") + argv[3]);
    vistrel::apply_resource_limits();

    auto* outcome = new Outcome; // outlives a render thread that is given up on
    int edge = vistrel::edge_pixels(*max_size);
    std::thread([outcome, input, output, edge] {
        int status = render_and_write(input, output, edge);
        std::lock_guard lock(outcome->mutex);
        outcome->status = status;
        outcome->finished = true;
        outcome->done.notify_one();
    }).detach();

    std::unique_lock lock(outcome->mutex);
    if (!outcome->done.wait_for(lock, TIME_LIMIT, [&] { return outcome->finished; })) {
        vistrel::abandon_partial_output();
        stop_with("timed out");
    }
    end_with(outcome->status);
}
