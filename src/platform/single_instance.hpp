#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

// One running program per user, as the desktop's applications keep it: the
// first launch owns a well-known name on the session bus and serves
// org.freedesktop.Application's Activate there (the interface GtkApplication
// speaks); a later launch asks that owner to show itself and ends.
namespace quillmoor::platform::single_instance {

// The name owned on the bus and the object that answers there.
struct InstanceName {
    std::string bus_name;
    std::string object_path;
};

struct ClaimOptions {
    // An automated run: never hands over, and takes the name from an earlier
    // automated run (whose program may still be ending), never from another.
    bool take_over = false;
    // How long the running program has to answer before the launch gives up on it.
    int answer_timeout_ms = 25'000;
    // The launcher's startup-notification id, handed to the running program.
    std::string startup_id;
    // A bus of the caller's choosing (tests); the session bus otherwise.
    std::optional<std::string> bus_address;
};

// The first program's side: while it lives, the name stays owned (when there
// was a bus to own it on) and each Activate is reported.
class PrimaryInstance {
public:
    using OnActivate = std::function<void(const std::string& startup_id)>;

    ~PrimaryInstance();
    PrimaryInstance(const PrimaryInstance&) = delete;
    PrimaryInstance& operator=(const PrimaryInstance&) = delete;

    bool owns_name() const;
    // Called on the main context of the thread that claimed, once per
    // activation, before the asking launch is answered.
    void on_activate(OnActivate handler);

    struct State;
    explicit PrimaryInstance(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> m_state;
};

struct Claim {
    enum class Outcome {
        Primary,    // this launch runs; `primary` is set
        HandedOver, // the running program took the activation: this launch ends
        Unanswered, // a program owns the name but did not answer: `message` says how
    };
    Outcome outcome = Outcome::Primary;
    std::unique_ptr<PrimaryInstance> primary;
    // Unanswered: why. Primary: why the name is not owned, when it is not
    // (no session bus, or an automated run beside a program of the user's).
    std::string message;
};

// Owns the name, or hands over to its owner. An owner that goes away while
// asked (a program ending or replacing itself) leaves the name to this
// launch; one that stays but does not answer in time is left alone.
Claim claim_instance(const InstanceName& name, const ClaimOptions& options);

} // namespace quillmoor::platform::single_instance
