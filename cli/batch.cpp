#include "cli/batch.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "cli/progress.h"
#include "imageio/save.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void request_stop(int) { g_stop.store(true); }

// Ctrl-C (or SIGTERM) lets the files in hand finish and then ends the run with
// its summary, so no half-written file is left behind; a second one kills.
void install_stop_handlers() {
    struct sigaction sa {};
    sa.sa_handler = request_stop;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool ends_with_extension(const std::string &name, const std::string &ext) {
    if (name.size() < ext.size() + 1) return false;
    const std::size_t start = name.size() - ext.size();
    if (name[start - 1] != '.') return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(name[start + i]) != lower(ext[i])) return false;
    }
    return true;
}

struct Failure {
    fs::path file;
    std::string reason;
};

// One unit of work: the files of a pass that share a target, converted one
// after the other in list order so that the later one wins, as in a
// sequential run.
struct Task {
    fs::path target;
    std::vector<fs::path> files;
};

bool make_parent(const fs::path &target, std::string &reason) {
    const fs::path dir = target.parent_path();
    if (dir.empty()) return true;
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Another worker may have created it at the same moment.
    if (ec && !fs::is_directory(dir)) {
        reason = "cannot create folder " + dir.string() + ": " + ec.message();
        return false;
    }
    return true;
}

class Run {
public:
    Run(const BatchSettings &settings, int err_fd, bool tty)
        : settings_(settings), bar_(err_fd, tty) {}

    void pass(const std::string &ext) {
        std::vector<std::pair<fs::path, std::string>> unlisted;
        const std::vector<fs::path> files = find_files(settings_.input, ext, settings_.recursive, unlisted);
        for (auto &[dir, why] : unlisted) failures_.push_back({dir, "cannot list folder: " + why});

        const std::string out_ext = imageio::save_type_extension(settings_.type).toStdString();
        std::vector<Task> tasks;
        std::map<fs::path, std::size_t> by_target;
        for (const fs::path &f : files) {
            fs::path target = target_for(f, settings_.input, settings_.output, out_ext);
            auto [it, fresh] = by_target.try_emplace(target, tasks.size());
            if (fresh) tasks.push_back({std::move(target), {}});
            tasks[it->second].files.push_back(f);
        }
        if (files.empty()) return;

        next_ = 0;
        done_ = 0;
        bar_.start(ext, files.size());
        const int workers = std::max(1, std::min<int>(settings_.jobs, static_cast<int>(tasks.size())));
        {
            std::vector<std::jthread> pool;
            for (int i = 0; i < workers; ++i) pool.emplace_back([this, &tasks] { work(tasks); });
            std::unique_lock lock(mutex_);
            auto drawn = std::chrono::steady_clock::now();
            while (done_ < files.size() && !all_idle(workers)) {
                changed_.wait_for(lock, std::chrono::milliseconds(200));
                // A few redraws a second are enough, however fast files finish.
                const auto now = std::chrono::steady_clock::now();
                if (now - drawn >= std::chrono::milliseconds(100)) {
                    bar_.update(done_);
                    drawn = now;
                }
            }
        }
        bar_.update(done_);
        bar_.clear();
        finished_workers_ = 0;
    }

    bool stopped() const { return g_stop.load(); }
    std::size_t converted() const { return converted_; }
    const std::vector<Failure> &failures() const { return failures_; }

private:
    bool all_idle(int workers) const { return finished_workers_ == workers; }

    void work(const std::vector<Task> &tasks) {
        for (;;) {
            if (g_stop.load()) break;
            const std::size_t i = next_.fetch_add(1);
            if (i >= tasks.size()) break;
            const Task &task = tasks[i];
            for (const fs::path &file : task.files) {
                if (g_stop.load()) break;
                Outcome outcome;
                std::string reason;
                if (make_parent(task.target, reason))
                    outcome = convert_file(file, task.target, settings_.type, settings_.wsq, false);
                else
                    outcome = {false, reason, false};
                std::lock_guard lock(mutex_);
                if (outcome.ok)
                    ++converted_;
                else
                    failures_.push_back({file, outcome.reason});
                ++done_;
                changed_.notify_one();
            }
        }
        std::lock_guard lock(mutex_);
        ++finished_workers_;
        changed_.notify_one();
    }

    const BatchSettings &settings_;
    ProgressBar bar_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t done_ = 0;
    int finished_workers_ = 0;
    std::size_t converted_ = 0;
    std::vector<Failure> failures_;
};

}  // namespace

std::vector<fs::path> find_files(const fs::path &root, const std::string &extension, bool recursive,
                                 std::vector<std::pair<fs::path, std::string>> &unlisted) {
    std::vector<fs::path> found;
    auto consider = [&](const fs::directory_entry &entry) {
        std::error_code ec;
        if (entry.is_regular_file(ec) && ends_with_extension(entry.path().filename().string(), extension))
            found.push_back(entry.path());
    };
    std::error_code ec;
    if (recursive) {
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) consider(*it);
    } else {
        fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) consider(*it);
    }
    if (ec) unlisted.emplace_back(root, ec.message());
    return found;
}

fs::path target_for(const fs::path &file, const fs::path &input_root, const fs::path &output_root,
                    const std::string &extension) {
    fs::path target = output_root / file.lexically_relative(input_root);
    // replace_extension would keep a name like ".pgm" whole; the new extension
    // replaces whatever follows the last dot of the name.
    const std::string name = target.filename().string();
    const std::size_t dot = name.rfind('.');
    target.replace_filename((dot == std::string::npos ? name : name.substr(0, dot)) + extension);
    return target;
}

int run_batch(const BatchSettings &settings) {
    const bool tty = ::isatty(2) == 1;
    std::fflush(stderr);
    const int err_fd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);

    // The library writes its own diagnostic lines to stderr from every worker;
    // they cannot be told apart, and each failed file gets its reason in the
    // summary anyway.
    int quiet_fd = -1;
    if (!settings.verbose && err_fd >= 0) {
        quiet_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet_fd >= 0) ::dup2(quiet_fd, 2);
    }

    g_stop.store(false);
    install_stop_handlers();
    Run run(settings, err_fd >= 0 ? err_fd : 2, tty);
    for (const std::string &ext : settings.extensions) {
        if (run.stopped()) break;
        run.pass(ext);
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);

    if (quiet_fd >= 0) {
        ::dup2(err_fd, 2);
        ::close(quiet_fd);
    }
    if (err_fd >= 0) ::close(err_fd);

    std::printf("converted: %zu\nfailed: %zu\n", run.converted(), run.failures().size());
    for (const Failure &f : run.failures()) std::printf("  %s: %s\n", f.file.c_str(), f.reason.c_str());
    if (run.stopped()) std::printf("stopped before the end\n");
    std::fflush(stdout);
    if (run.stopped()) return 130;
    return run.failures().empty() ? 0 : 1;
}

}  // namespace cli
