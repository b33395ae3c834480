#pragma once

#include <memory>
#include <string>

#include "commands/command_registry.hpp"
#include "helpers/recording_emitter.hpp"
#include "helpers/tag_catalogue.hpp"
#include "support/events.hpp"
#include "support/runtime.hpp"

namespace quillmoor::testing {

// A command registry over a temp catalogue ("db") and a recording event sink ("app").
struct CommandFixture {
    support::Runtime runtime{2, 1};
    TagCatalogue cat;
    std::shared_ptr<RecordingEmitter> sink = std::make_shared<RecordingEmitter>();
    std::shared_ptr<SharedState> state = make_state();
    CommandRegistry registry{runtime, state};

    std::shared_ptr<SharedState> make_state() {
        auto s = std::make_shared<SharedState>();
        s->manage(std::make_shared<persistence::store::Database>(cat.db()));
        s->manage<events::EventEmitter>(sink);
        return s;
    }

    // The answer as compact JSON text, or "error: <message>".
    std::string call(std::string_view name, std::string_view args = "{}") {
        auto out = invoke_and_wait(registry, name, support::json::Json::parse(args));
        return out ? out->dump() : "error: " + out.error();
    }
};

} // namespace quillmoor::testing
