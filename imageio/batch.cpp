/*
 * Converts the files below an input folder that carry the wanted extensions into an output folder
 * with the same subfolders, on several threads. A run first lists the inputs of all extensions,
 * then handles one extension per pass, and finally hands over its summary. In a pass, files that
 * lead to the same target form one task; workers claim tasks through an atomic counter and add
 * their results to the shared summary under a mutex, while the calling thread waits and reports
 * progress. The listing has to come first, because each conversion checks its target against the
 * complete set of inputs.
 */
#include "imageio/batch.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include <sys/stat.h>

#include "common/ascii.h"
#include "common/pending_file.h"
#include "imageio/save.h"

namespace fs = std::filesystem;

namespace imageio {

namespace {

// `ext` comes without its dot. For "a.pgm" and "pgm", start is 2 and name[1] must be the dot, so
// "apgm" does not match, while a file named just ".pgm" does.
bool ends_with_extension(const std::string &name, const std::string &ext) {
    if (name.size() < ext.size() + 1) return false;
    const std::size_t start = name.size() - ext.size();
    if (name[start - 1] != '.') return false;
    return common::ascii_equal_folded(std::string_view(name).substr(start), ext);
}

// Same file, whatever the spelling: device and inode.
struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator<(const FileId &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// stat follows links, so a link and its target give the same id. False when nothing can be reached
// under the name, the usual case for an output not yet written.
bool file_id(const fs::path &p, FileId &id) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// One unit of work: the files of a pass that share a target, converted one
// after the other in list order so that the later one wins, as in a
// sequential run.
struct Task {
    fs::path target;
    std::vector<fs::path> files;
};

// Keeps references to the settings and callbacks, so both must outlive it. Call scan() once, then
// pass() for each index, and take() last, since it moves the summary out.
class Run {
public:
    Run(const BatchSettings &settings, const BatchCallbacks &callbacks) : settings_(settings), callbacks_(callbacks) {}

    void scan() {
        // The output folder inside the input folder holds earlier outputs, not inputs.
        std::error_code ec;
        const fs::path in = fs::weakly_canonical(settings_.input, ec);
        const fs::path out = fs::weakly_canonical(settings_.output, ec);
        // With input /d, an output of /d/out is "out" relative to it and is skipped; /e gives
        // "../e" and needs no skipping. When both are the same folder nothing is skipped, and the
        // check in convert_one protects the inputs.
        if (!ec && out != in && out.lexically_relative(in).native().rfind("..", 0) != 0) skip_ = out;
        for (const std::string &ext : settings_.extensions) {
            std::vector<std::pair<fs::path, std::string>> unlisted;
            passes_.push_back(find_files(settings_.input, ext, settings_.recursive, unlisted, skip_));
            for (auto &[dir, why] : unlisted) summary_.failures.push_back({dir, "cannot list folder: " + why});
            for (const fs::path &f : passes_.back()) {
                FileId id{};
                if (file_id(f, id)) inputs_.insert(id);
            }
        }
    }

    void pass(std::size_t index) {
        const std::vector<fs::path> &files = passes_[index];
        if (files.empty()) return;
        const std::string out_ext = settings_.output_extension.empty()
                                        ? save_type_extension(settings_.conversion.type).toStdString()
                                        : settings_.output_extension;
        std::vector<Task> tasks;
        // Maps a target to its index in `tasks`. If a.TIF, a.tif and b.tif yield two targets, the
        // indexes are 0, 0 and 1: two tasks, but three files for the progress count.
        std::map<fs::path, std::size_t> by_target;
        for (const fs::path &f : files) {
            fs::path target = target_for(f, settings_.input, settings_.output, out_ext);
            auto [it, fresh] = by_target.try_emplace(target, tasks.size());
            if (fresh) tasks.push_back({std::move(target), {}});
            tasks[it->second].files.push_back(f);
        }

        next_ = 0;
        done_ = 0;
        finished_workers_ = 0;
        if (callbacks_.pass_started) callbacks_.pass_started(settings_.extensions[index], files.size());
        // A jobs value of zero or less still gives one worker, and there are never more workers
        // than tasks.
        const int wanted = std::clamp(settings_.jobs, 1, kMaxBatchJobs);
        const int workers_wanted = static_cast<int>(std::min<std::size_t>(wanted, tasks.size()));
        {
            std::vector<std::jthread> pool;
            // The system may refuse threads (limits, memory): go on with the
            // ones it gave, or on this thread when it gave none.
            try {
                pool.reserve(static_cast<std::size_t>(workers_wanted));
                for (int i = 0; i < workers_wanted; ++i) pool.emplace_back([this, &tasks] { work(tasks); });
            } catch (const std::system_error &) {
            } catch (const std::bad_alloc &) {
            }
            const int workers = static_cast<int>(pool.size());
            if (workers == 0) work(tasks);
            std::unique_lock lock(mutex_);
            auto reported = std::chrono::steady_clock::now();
            // After a stop, done_ may never reach the file count, so the number of finished
            // workers ends the wait too. The lock is declared after the pool and therefore
            // released before the pool joins its threads, which still need the mutex to finish.
            while (workers > 0 && done_ < files.size() && finished_workers_ != workers) {
                changed_.wait_for(lock, std::chrono::milliseconds(200));
                // A few reports a second are enough, however fast files finish.
                const auto now = std::chrono::steady_clock::now();
                if (callbacks_.progress && now - reported >= std::chrono::milliseconds(100)) {
                    const std::size_t done = done_;
                    // The callback runs without the mutex, so a slow one does not hold up workers
                    // recording their results.
                    lock.unlock();
                    callbacks_.progress(done, files.size());
                    lock.lock();
                    reported = now;
                }
            }
        }
        // The workers have been joined, so done_ can be read without the lock. After a stop this
        // last report may stay below the total.
        if (callbacks_.progress) callbacks_.progress(done_, files.size());
    }

    std::size_t passes() const { return passes_.size(); }
    bool stop() {
        if (!summary_.stopped && callbacks_.stop_requested && callbacks_.stop_requested()) summary_.stopped = true;
        return summary_.stopped;
    }
    BatchSummary take() { return std::move(summary_); }

private:
    bool stop_requested() const { return callbacks_.stop_requested && callbacks_.stop_requested(); }

    ConvertOutcome convert_one(const fs::path &file, const fs::path &target) {
        FileId id{};
        // inputs_ covers the files of later passes as well, so an early pass cannot overwrite
        // something still to be read.
        if (file_id(target, id) && inputs_.count(id) != 0) {
            ConvertOutcome refused;
            refused.reason = "the output " + target.string() + " is one of this run's input files; not written";
            return refused;
        }
        std::vector<fs::path> created;
        // Saves share the folder lock; taking away folders of a failed save waits for them.
        std::shared_lock folders(folders_);
        ConvertOutcome outcome = convert_file(file, target, settings_.conversion,
                                              [&] { return make_parent_folders(target, created); });
        if (!outcome.ok && !created.empty()) {
            folders.unlock();
            std::unique_lock only(folders_);
            std::error_code ec;
            // `created` lists outer folders first; going backwards empties the inner ones before
            // their parents are tried. A folder that another file has since been written into
            // stays.
            for (auto it = created.rbegin(); it != created.rend(); ++it) fs::remove(*it, ec);  // only when empty
        }
        return outcome;
    }

    // No exception may leave a worker: it would end the whole process.
    ConvertOutcome convert_guarded(const fs::path &file, const fs::path &target) {
        ConvertOutcome failed;
        // The handlers for bad_alloc and filesystem_error must precede the one for std::exception,
        // their base class, or they would never be reached.
        try {
            return convert_one(file, target);
        } catch (const std::bad_alloc &) {
            failed.reason = "not enough memory to convert the file";
        } catch (const fs::filesystem_error &e) {
            failed.reason = e.path1().empty() ? e.code().message() : e.path1().string() + ": " + e.code().message();
        } catch (const std::exception &e) {
            failed.reason = e.what();
        } catch (...) {
            failed.reason = "unexpected failure";
        }
        return failed;
    }

    // Runs on each pool thread, or on the calling thread when there is no pool. The stop callback
    // is called from here without a lock, so it must bear calls from several threads at once.
    void work(const std::vector<Task> &tasks) {
        // Each output folder of this worker is flushed once, at the end.
        common::FolderFlushes flushes;
        for (;;) {
            if (stop_requested()) break;
            const std::size_t i = next_.fetch_add(1);
            if (i >= tasks.size()) break;
            const Task &task = tasks[i];
            for (const fs::path &file : task.files) {
                // Leaves only this task's files; the check at the top of the outer loop then ends
                // the worker.
                if (stop_requested()) break;
                const ConvertOutcome outcome = convert_guarded(file, task.target);
                std::lock_guard lock(mutex_);
                for (const std::string &w : outcome.warnings) summary_.warnings.push_back({file, w});
                if (outcome.ok) {
                    ++summary_.converted;
                    // written_ outlives a pass, so a collision between extensions is noted too: if
                    // a.pgm and later a.tif yield the same target, the entry names a.pgm as the
                    // replaced source and a.tif as the new one.
                    auto [it, fresh] = written_.try_emplace(task.target, file);
                    if (!fresh) {
                        summary_.replaced.push_back({task.target, it->second, file});
                        it->second = file;
                    }
                } else {
                    summary_.failures.push_back({file, outcome.reason});
                }
                ++done_;
                changed_.notify_one();
            }
        }
        // Flushing can be slow and is done before taking the mutex. A failure here is listed under
        // the folder's name; the files in it remain counted as converted.
        const std::vector<common::FolderFlushes::Failure> unflushed = flushes.flush();
        std::lock_guard lock(mutex_);
        for (const auto &f : unflushed)
            summary_.failures.push_back({f.folder, f.reason()});
        ++finished_workers_;
        changed_.notify_one();
    }

    const BatchSettings &settings_;
    const BatchCallbacks &callbacks_;
    fs::path skip_;
    std::vector<std::vector<fs::path>> passes_;
    // Filled by scan() and only read afterwards, so workers look things up in it without a lock.
    std::set<FileId> inputs_;
    std::map<fs::path, fs::path> written_;  // target -> the source that last wrote it
    std::shared_mutex folders_;
    std::atomic<std::size_t> next_{0};
    // Guards done_, finished_workers_, written_ and summary_ while workers are running.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t done_ = 0;
    int finished_workers_ = 0;
    BatchSummary summary_;
};

}  // namespace

// Returns an empty string on success, else the reason. `created` receives only folders this call
// made itself, including those made before a failure, so the caller can remove them without
// touching anyone else's.
std::string make_parent_folders(const fs::path &target, std::vector<fs::path> &created) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path dir = target.parent_path(); !dir.empty() && !fs::exists(dir, ec); dir = dir.parent_path()) {
        missing.push_back(dir);
        // The root is its own parent; without this check the walk upwards would not end if even
        // the root could not be found.
        if (dir == dir.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Another worker may create it at the same moment.
        if (fs::create_directory(*it, ec)) created.push_back(*it);
        std::error_code is_dir_ec;
        if (ec && !fs::is_directory(*it, is_dir_ec)) return "cannot create folder " + it->string() + ": " + ec.message();
    }
    return {};
}

std::vector<fs::path> find_files(const fs::path &root, const std::string &extension, bool recursive,
                                 std::vector<std::pair<fs::path, std::string>> &unlisted, const fs::path &skip) {
    std::vector<fs::path> found;
    auto consider = [&](const fs::directory_entry &entry) {
        std::error_code ec;
        if (entry.is_regular_file(ec) && ends_with_extension(entry.path().filename().string(), extension))
            found.push_back(entry.path());
    };
    std::error_code ec;
    if (recursive) {
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code dir_ec;
            if (!skip.empty() && it->is_directory(dir_ec) && fs::equivalent(it->path(), skip, dir_ec)) {
                // Without this the iterator would still descend into the skipped folder on the
                // next increment.
                it.disable_recursion_pending();
                continue;
            }
            consider(*it);
        }
    } else {
        fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) consider(*it);
    }
    // An error ends the listing, but the files found so far are kept and returned. Folders closed
    // to the user are passed over without an entry here.
    if (ec) unlisted.emplace_back(root, ec.message());
    // Folders list their files in no particular order: sort by path, letter
    // case ignored, so that runs (and which of two colliding files wins) repeat.
    auto folded = [](const fs::path &p) { return common::ascii_lower(p.native()); };
    std::stable_sort(found.begin(), found.end(), [&](const fs::path &a, const fs::path &b) {
        const std::string fa = folded(a), fb = folded(b);
        // Names that differ only in case fall back to byte order: a.PGM sorts before a.pgm, so
        // a.pgm is converted later and wins their common target.
        return fa != fb ? fa < fb : a.string() < b.string();
    });
    return found;
}

// `extension` must bring its own dot, unlike the one given to find_files. With ".png",
// in/x/scan.01.tif becomes out/x/scan.01.png; a name without a dot just gets the extension
// appended.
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

BatchSummary run_batch(const BatchSettings &settings, const BatchCallbacks &callbacks) {
    Run run(settings, callbacks);
    run.scan();
    for (std::size_t i = 0; i < run.passes(); ++i) {
        if (run.stop()) break;
        run.pass(i);
    }
    // Asks once more, so that a stop requested during the last pass also shows in the summary.
    run.stop();
    return run.take();
}

}  // namespace imageio
