// A local folder of 5,000 small files (50 folders of 100) copied onto an S3
// bucket on moto through the "copy_folder_to" command, beside
// `rclone copy` of the same folder into the same bucket in the same run.
// Counters: our seconds and rclone's, their ratio, the files placed, and our
// resident memory before and after.
//
// The share's secret lives in the Secret Service: run it as the tests run,
// under dbus-run-session with an unlocked gnome-keyring.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "cloud/credentials/credentials.hpp"
#include "commands/command_registry.hpp"
#include "commands/file_operations/register.hpp"
#include "helpers/catalogue.hpp"
#include "helpers/recording_emitter.hpp"
#include "helpers/temp_dir.hpp"
#include "network/registry/registry.hpp"
#include "network/s3/connector.hpp"
#include "network/s3/s3_peers.hpp"
#include "operations/lock.hpp"
#include "persistence/sources/write.hpp"
#include "platform/child_process.hpp"

namespace {

namespace fs = std::filesystem;
namespace qm = quillmoor;
using Clock = std::chrono::steady_clock;

// Together these give 50 x 100 = 5,000 files. The file names pad the folder to two digits and the
// file to three, and each content number is d * 1000 + f, so contents stay distinct only while a
// folder holds at most 1,000 files.
constexpr int FOLDERS = 50;
constexpr int FILES_PER_FOLDER = 100;
constexpr const char* BUCKET = "folders";

// Finds the VmRSS line, drops its six-character label and lets stol skip the blanks and stop
// before the unit: "VmRSS:   20480 kB" gives 20480. Without such a line the answer is 0.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The file operation commands over a temporary catalogue with a local
// source and an S3 source on moto, as the application wires them.
struct Setup {
    // The order of the members matters: the registry is built from the runtime and the state, and
    // ctx needs moto's port. Destruction runs backwards, so the runtime outlives everything that
    // uses its pools.
    qm::support::Runtime runtime{4, 4};
    std::shared_ptr<qm::SharedState> state = std::make_shared<qm::SharedState>();
    qm::CommandRegistry registry{runtime, state};
    qm::testing::TempCatalogue catalogue;
    qm::testing::TempDir disk;
    std::unique_ptr<qm::testing::PeerProcess> moto = qm::testing::PeerProcess::moto();
    qm::network::connector::ConnectionContext ctx = qm::testing::s3_context(moto->port(), BUCKET);
    // The process id keeps two runs at the same time from overwriting or deleting each other's
    // secret.
    std::string credential_key = fmt::format("bench-share-folder-{}", ::getpid());
    std::int64_t local_id = 0, share_id = 0;

    Setup() {
        qm::commands::file_operations::register_file_operation_commands(registry);
        auto connectors = std::make_shared<qm::network::registry::ConnectorRegistry>();
        connectors->register_connector(qm::network::s3::make_s3_connector(runtime.blocking_pool().get_executor()));
        state->manage(std::make_shared<qm::persistence::store::Database>(catalogue.db()));
        state->manage<qm::events::EventEmitter>(std::make_shared<qm::testing::RecordingEmitter>());
        state->manage(std::make_shared<qm::operations::lock::FileOperationLock>());
        state->manage(connectors);
        // The bucket has to exist before either copy starts, so any status but 200 ends the set-up
        // here.
        if (qm::testing::signed_request(runtime, ctx, "PUT", "").status != 200)
            throw std::runtime_error("cannot make the bucket");
        if (!qm::cloud::credentials::store_secret_json(credential_key, ctx.secrets))
            throw std::runtime_error("no Secret Service: run under dbus-run-session with gnome-keyring");
        auto local = qm::persistence::sources::insert_local_source(catalogue.db(), "Local", disk.path().string(), {});
        // The source row takes the plain settings and the credential key, not the secret itself,
        // which was stored under that key just above.
        auto share = qm::persistence::sources::insert_network_source(
            catalogue.db(),
            {"Bucket", "s3", fmt::format("s3-bench-{}", moto->port()), "bucket", ctx.config, credential_key});
        if (!local || !share) throw std::runtime_error("cannot add the sources");
        local_id = local->id;
        share_id = share->id;
        // Every file is exactly 512 bytes: its number, right-aligned in blanks. Folder 3, file 7
        // becomes d03/f007.txt and ends in 3007.
        for (int d = 0; d < FOLDERS; ++d) {
            fs::create_directories(tree() / fmt::format("d{:02}", d));
            for (int f = 0; f < FILES_PER_FOLDER; ++f)
                std::ofstream(tree() / fmt::format("d{:02}/f{:03}.txt", d, f)) << fmt::format("{:>512}", d * 1000 + f);
        }
    }
    // The keyring outlives the process, unlike the temporary folders, so the secret must be
    // removed explicitly.
    ~Setup() { qm::cloud::credentials::delete_credential(credential_key); }

    fs::path tree() const { return disk.path() / "tree"; }

    // The command's answer: the files it placed.
    std::int64_t copy_to(const std::string& folder) {
        qm::support::json::Json args = {
            {"sourceId", local_id},
            {"folderPath", tree().string()},
            {"destination", {{"type", "network"}, {"sourceId", share_id}, {"folderPath", folder}}},
            {"isCloud", false},
            {"cloudFolderId", nullptr}};
        auto answer = qm::invoke_and_wait(registry, "copy_folder_to", args);
        // A call can fail in two ways: the invocation gives an error, or it gives an answer whose
        // type is not "success". Both throw, so that a failed copy is not timed as a quick one.
        if (!answer) throw std::runtime_error(answer.error());
        if ((*answer)["type"] != "success") throw std::runtime_error(answer->dump());
        return (*answer)["filesProcessed"].get<std::int64_t>();
    }

    // Answers the wall time in seconds, including the start of the rclone process, and throws on
    // failure.
    double rclone_copy(const std::string& prefix) {
        // An rclone connection string carries the whole remote, so no configuration file is
        // needed. The endpoint is quoted because its colons would otherwise end the remote part
        // early.
        std::string remote = fmt::format(":s3,provider=Other,endpoint='http://127.0.0.1:{}',access_key_id={},"
                                         "secret_access_key={},force_path_style=true:{}/{}",
                                         moto->port(), ctx.config["access_key_id"].get<std::string>(),
                                         ctx.secrets["secret_access_key"].get<std::string>(), BUCKET, prefix);
        auto start = Clock::now();
        // A CA bundle named in the environment makes rclone refuse plain http.
        auto run = qm::platform::child::run_child(
            "/usr/bin/env",
            {"-u", "AWS_CA_BUNDLE", "/usr/bin/rclone", "copy", "--config", "/dev/null", tree().string(), remote},
            std::chrono::minutes(20));
        // run is empty when the child could not be run; otherwise it must have exited by itself
        // with code 0. The message comes from rclone's error output in the one case and from the
        // run error in the other.
        if (!run || run->ending != qm::platform::child::Ending::Exited || run->code != 0)
            throw std::runtime_error("rclone failed: " + (run ? run->errors : run.error().message));
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

void BM_S3CopyFolderOfFiveThousandFiles(benchmark::State& state) {
    // Built outside the loop, so that starting moto and writing the 5,000 files are not timed.
    Setup setup;
    double ours = 0, theirs = 0;
    long before = 0, after = 0;
    std::int64_t placed = 0;
    for (auto _ : state) {
        before = resident_kib();
        auto start = Clock::now();
        placed = setup.copy_to("/");
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        after = resident_kib();
        // A prefix of its own keeps our objects out of rclone's way; rclone skips files that are
        // already at the destination and would look faster than it is.
        theirs += setup.rclone_copy("rclone/tree");
    }
    auto n = static_cast<double>(state.iterations());
    state.counters["files"] = static_cast<double>(placed);
    state.counters["ours_s"] = ours / n;
    state.counters["rclone_s"] = theirs / n;
    // Both are sums over the same iterations, so no division by n is needed: 12 s against 8 s
    // gives 1.5, and below 1 we are faster.
    state.counters["ratio"] = ours / theirs;
    state.counters["rss_before_kib"] = static_cast<double>(before);
    state.counters["rss_after_kib"] = static_cast<double>(after);
}
// One iteration, because a second would copy onto the objects left by the first. The iteration's
// own time covers both copies, so compare the counters instead.
BENCHMARK(BM_S3CopyFolderOfFiveThousandFiles)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
