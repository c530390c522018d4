// The traffic soak: many seeds of the causeway tests' soak (SoakDrives.h)
// on the sample level, each in a process of its own, several at a time, and
// a table of how every vehicle ended. Each seed's mission is started as the
// product starts one and its world stepped at 0.05 s under the unit
// invariants' observer (SoakRun.h); every give-up is judged by replaying the
// vehicle alone from where it gave up, with the vehicles that stood then.
//
//   traffic_soak [--mix 60/2,80/3] [--seeds 1-500] [-j 5] [--timeout 600]
//                [--seconds 600] [--keep DIR] [-v]
//
// --mix: vehicles / one pair in how many crossing the river (60/2: sixty,
// half over the river); all four of 60 and 80, 1/2 and 1/3 by default.
// A seed's crash (a signal) or a run past the wall-clock --timeout is that
// seed's outcome. --keep keeps the working folders (AI.log, the record) of
// the failing seeds under DIR. One seed with -v prints its record.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scripting/SoakRun.h"
#include "tests/support/UnitInvariants.h"

namespace {

namespace fs = std::filesystem;
using soakrun::End;

// ---- the child: one seed in its own working folder, its record written
// line by line to soak.rec there (what was seen before a crash stays).

struct ChildArgs {
    uint32_t seed = 1;
    soakdrives::Mix mix;
    double seconds = 600.0;
} gChild;

// Stays null in the parent. RunChild opens it before the tests start, and Record writes nothing
// while it is null.
FILE* gRecord = nullptr;
// What the world is doing, for the failures the observer reports.
std::string gPhase = "setup";

// Flushes after every call, so what was written before a signal kills the child is still in the
// file for the parent. A text may hold several lines; ReadRecord treats each by its first word.
void Record(const std::string& line) {
    if (!gRecord) return;
    std::fputs((line + "\n").c_str(), gRecord);
    std::fflush(gRecord);
}

// Failure messages and verdict details can span lines, and ReadRecord takes the first word of a
// line as its kind, so a newline inside one would cut off its tail or pass for another kind of
// record.
std::string Flat(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Hears every assertion result, including those raised inside the soak's own code, and writes the
// failed ones as "failure", the phase, then the message. The phase must be one word without
// spaces, since ReadRecord extracts it with >>.
class FailureRecorder : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& r) override {
        if (r.failed()) Record("failure " + gPhase + " " + Flat(r.message()));
    }
};

class TrafficSoak : public soakrun::SoakRunEnv {};

// The record's order is what the parent relies on: drives first, then "at" and "giveup" lines
// while the world runs, the vehicles' ends with "last", the verdicts, and "end". A failed ASSERT
// leaves the body early, so "end" is missing and the parent counts the seed as a crash.
TEST_F(TrafficSoak, OneSeed) {
    gPhase = "soak";
    const std::vector<soakdrives::Drive> drives = Drives(gChild.seed, gChild.mix);
    ASSERT_EQ(drives.size(), size_t(gChild.mix.units)) << "no room for the drives on the banks";
    std::ostringstream head;
    head.precision(6);
    for (size_t i = 0; i < drives.size(); ++i) {
        const auto& d = drives[i];
        head << "drive " << i << " " << d.type << (d.towed ? "(towed)" : "") << " " << d.from.x << " " << d.from.y
             << " " << d.to.x << " " << d.to.y << "\n";
    }
    // The head already ends in a newline after each drive, so "started" gets a line of its own.
    // ReadRecord skips it, as it does any word it doesn't know.
    Record(head.str() + "started");
    // Read before the run so that the check afterwards looks at the growth of the count, not at
    // its absolute value.
    const int64_t watched = unitinvariants::StepsWatched();
    // Both callbacks write to the record while the world is running, so a crash or a kill still
    // leaves the last time and the give-ups seen so far. Times are cut to whole seconds: 12.95 is
    // written as "at 12".
    const soakrun::Outcome out = Run(
        drives, gChild.seconds, [](double t) { Record("at " + std::to_string(int(t))); },
        [](const soakrun::GiveUp& g) {
            std::ostringstream s;
            s.precision(6);
            // The "| " before the line's text is the mark ReadRecord searches for to take the free
            // text off the numeric fields.
            s << "giveup " << g.index << " " << g.time << " " << g.pose.at.x << " " << g.pose.at.y << " "
              << g.pose.heading << " standing " << g.standing.size() << " | " << g.line;
            Record(s.str());
        });
    ASSERT_TRUE(out.started) << "the soak's mission did not start";
    EXPECT_GT(unitinvariants::StepsWatched(), watched) << "the invariants' observer watched no step";
    std::ostringstream ends;
    ends.precision(6);
    ends << "ended " << out.ended << "\n";
    for (size_t i = 0; i < out.vehicles.size(); ++i) {
        const soakrun::VehicleEnd& e = out.vehicles[i];
        // The field order index, end, time, x, y is what ReadRecord extracts. The time is the
        // moment of loss for a lost vehicle and the arrival time for every other end; the reader
        // shows it for lost ones only.
        ends << "vehicle " << i << " " << soakrun::Name(e.end) << " " << (e.end == End::kLost ? e.lostAt : e.arrivedAt)
             << " " << e.pose.at.x << " " << e.pose.at.y << " " << e.pose.heading << (e.busy ? " busy" : "");
        if (e.wait.kind != traffic::Wait::Kind::kNone)
            ends << " waits " << soakrun::WaitText(e.wait);
        ends << "\n";
    }
    // Must follow the vehicle lines: reading "last" is what marks the soak as finished, so that a
    // later crash is reported as one while judging.
    ends << "last " << out.lastArrival;
    Record(ends.str());
    // Each vehicle that ended given up, judged from its last give-up.
    for (size_t i = 0; i < out.vehicles.size(); ++i) {
        if (out.vehicles[i].end != End::kGaveUp) continue;
        // A vehicle can have several give-ups in the list. The scan runs to the end so that the
        // latest entry wins, the same one ReadRecord keeps for its notes.
        const soakrun::GiveUp* last = nullptr;
        for (const auto& g : out.giveUps)
            if (g.index == i) last = &g;
        if (!last) continue;
        // ReadRecord sorts failures by the prefix "judge", so those raised in a replay are kept
        // apart from the soak's own. The index makes it, for example, "judge-12".
        gPhase = "judge-" + std::to_string(i);
        const soakrun::Verdict v = Judge(drives, *last, gChild.seconds);
        Record("judge " + std::to_string(i) + " " + (v.untrue ? "untrue" : "true") + " " + Flat(v.detail));
    }
    gPhase = "teardown";
    Record("end");
}

// Runs in the seed's folder, which Spawn has already made the working directory, so the relative
// file name lands there. Returns 2 if the record can't be opened, otherwise the result of the test
// run.
int RunChild(int argc, char** argv) {
    gRecord = std::fopen("soak.rec", "w");
    if (!gRecord) {
        std::fprintf(stderr, "cannot write soak.rec\n");
        return 2;
    }
    // The test library gets a command line made of the program name and the filter alone, so the
    // child's own options never reach it. The filter string has to outlive the call, as the vector
    // holds a pointer into it.
    std::vector<char*> args{argv[0]};
    std::string filter = "--gtest_filter=TrafficSoak.OneSeed";
    args.push_back(filter.data());
    int n = int(args.size());
    testing::InitGoogleTest(&n, args.data());
    // The listener list takes ownership of the recorder and deletes it. It has to be appended
    // before the tests run to hear their results.
    testing::UnitTest::GetInstance()->listeners().Append(new FailureRecorder);
    (void)argc;
    const int rc = RUN_ALL_TESTS();
    std::fclose(gRecord);
    return rc;
}

// ---- the parent

// Set by an interrupt: the running seeds are stopped and the table printed
// of those that finished.
volatile sig_atomic_t gStop = 0;
// Only sets the flag, which is all a signal handler may do portably; the loop in RunParent looks
// at it on each pass.
void OnStop(int) { gStop = 1; }

// Empty mixes or seeds mean that none were given, and main fills in the defaults. The timeout is
// measured by the parent on the wall clock, while seconds is handed through to the child's Run and
// Judge.
struct Options {
    std::vector<soakdrives::Mix> mixes;
    std::vector<uint32_t> seeds;
    int jobs = 5;
    double timeout = 600.0;
    double seconds = 600.0;
    std::string keep;
    bool verbose = false;
};

std::string MixName(const soakdrives::Mix& m) { return std::to_string(m.units) + "/" + std::to_string(m.crossEvery); }

// The leading fields of a "vehicle" line. The heading, the busy mark and the wait text come after
// them and aren't parsed here.
struct VehicleLine {
    size_t index = 0;
    std::string end;
    double time = 0.0;
    double x = 0.0, y = 0.0;
};

// What the parent knows of one finished child, from its exit status and its record. A seed counts
// as failing exactly when classes isn't empty; notes alone don't make it fail.
struct SeedResult {
    soakdrives::Mix mix;
    uint32_t seed = 0;
    bool complete = false;  // the record's end was reached
    bool soaked = false;    // the soak's ends were recorded
    int signal = 0;         // the child died of it
    bool hang = false;      // killed at the wall-clock bound
    int exitCode = 0;
    double wall = 0.0;
    double lastAt = 0.0;    // the last time the record heard
    double lastArrival = 0.0;
    std::map<std::string, int> ends;  // per End name
    int trueGiveUps = 0, untrueGiveUps = 0, unjudged = 0;
    std::vector<std::string> notes;   // what a failing seed's list shows
    std::vector<std::string> failures, judgeFailures;
    std::set<std::string> classes;
};

// A file that can't be opened gives an empty list, so a child that died before writing a record
// reads as one without an end.
std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One forward pass over the record, which may stop at any point if the child died. Drive and
// give-up lines are remembered first, because the notes made for later vehicle and judge lines
// quote them by vehicle index.
void ReadRecord(const fs::path& dir, SeedResult& r) {
    std::map<size_t, std::string> drive, giveUp;
    std::set<size_t> judged;
    for (const std::string& line : Lines(dir / "soak.rec")) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "drive") {
            size_t i;
            in >> i;
            std::string rest;
            std::getline(in, rest);
            // The text keeps its leading space, which is why the notes append it straight after ";
            // drive".
            drive[i] = rest;
        } else if (word == "at") {
            in >> r.lastAt;
        } else if (word == "giveup") {
            size_t i;
            in >> i;
            // A later give-up of the same vehicle replaces the earlier one, matching the child,
            // which judges the last.
            giveUp[i] = line;
        } else if (word == "vehicle") {
            VehicleLine v;
            in >> v.index >> v.end >> v.time >> v.x >> v.y;
            // Counts every end, arrivals and give-ups included. Give-ups get no note here, since
            // whether one is a failure depends on the judge line that follows.
            ++r.ends[v.end];
            std::ostringstream s;
            s.precision(5);
            if (v.end == "stuck" || v.end == "driving" || v.end == "short" || v.end == "lost") {
                r.classes.insert(v.end == "stuck" ? "stuck busy" : v.end == "driving" ? "busy driving" : v.end);
                s << "vehicle " << v.index << " " << v.end << " at (" << v.x << ", " << v.y << ")"
                  << (v.end == "lost" ? " at " + std::to_string(int(v.time)) + " s" : "") << "; drive"
                  << drive[v.index];
                // The wait is present only if the vehicle was waiting for something. It is copied
                // as text, from " waits " to the end of the line.
                const size_t waits = line.find(" waits ");
                if (waits != std::string::npos) s << ";" << line.substr(waits);
                r.notes.push_back(s.str());
            }
        } else if (word == "last") {
            in >> r.lastArrival;
            r.soaked = true;
        } else if (word == "judge") {
            size_t i;
            std::string verdict, detail;
            in >> i >> verdict;
            std::getline(in, detail);
            judged.insert(i);
            if (verdict == "untrue") {
                ++r.untrueGiveUps;
                r.classes.insert("untrue give-up");
                r.notes.push_back("vehicle " + std::to_string(i) + " untrue give-up (judged:" + detail + "); " +
                                  giveUp[i].substr(giveUp[i].find("| ") + 2) + "; drive" + drive[i]);
            } else {
                ++r.trueGiveUps;
            }
        } else if (word == "failure") {
            std::string phase, text;
            in >> phase;
            std::getline(in, text);
            // Failures during judging go to their own list, which adds a note but no class, so
            // they don't make a seed fail by themselves.
            if (phase.rfind("judge", 0) == 0)
                r.judgeFailures.push_back(phase + ":" + text);
            else
                r.failures.push_back(phase + ":" + text);
        } else if (word == "end") {
            r.complete = true;
        }
    }
    // Give-ups left without a verdict, as when the child died while judging: 5 gave up, 3 true and
    // 1 untrue leave 1.
    r.unjudged = r.ends["gave-up"] - r.trueGiveUps - r.untrueGiveUps;
    if (!r.failures.empty()) {
        r.classes.insert("invariant or failure");
        // At most four failures are quoted, since a broken invariant can repeat on many steps; the
        // class is set however many there are.
        for (size_t k = 0; k < r.failures.size() && k < 4; ++k) r.notes.push_back(r.failures[k]);
    }
}

// A child's working folder: the seed's record and logs, and the copy of
// the sample tree it ran on.
fs::path ChildDir(const fs::path& base, const soakdrives::Mix& mix, uint32_t seed) {
    // Mix and seed together make the name, for example soak_60_2_17. RunParent calls this again
    // when the child ends, so the result must depend on nothing else.
    return base / ("soak_" + std::to_string(mix.units) + "_" + std::to_string(mix.crossEvery) + "_" +
                   std::to_string(seed));
}

// Returns the child's pid to the parent, or a negative value if fork failed. The child's side
// never returns: it either becomes a new run of this program or exits.
pid_t Spawn(const std::string& self, const fs::path& dir, const soakdrives::Mix& mix, uint32_t seed,
            double seconds) {
    fs::create_directories(dir);
    const std::vector<std::string> args{self,          "--child",
                                        "--units",     std::to_string(mix.units),
                                        "--cross",     std::to_string(mix.crossEvery),
                                        "--seed",      std::to_string(seed),
                                        "--seconds",   std::to_string(seconds)};
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child: a process group of its own (a hang is killed whole), no
    // core file, its output into its folder.
    setpgid(0, 0);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // The codes 126 and 127 mark a failed chdir and a failed exec; they reach the parent's note as
    // "exited with 126 before the record's end". _exit is used so the child doesn't flush stdio
    // buffers copied from the parent.
    if (chdir(dir.c_str()) != 0) _exit(126);
    // Relative, so it must come after chdir. If it can't be opened, the child keeps writing to the
    // parent's output.
    const int out = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
        close(out);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer. The other pointers refer to the
    // strings in args, which live until the call.
    argv.push_back(nullptr);
    execv(self.c_str(), argv.data());
    _exit(127);
}

std::string Replay(const std::string& self, const soakdrives::Mix& mix, uint32_t seed) {
    return self + " --mix " + MixName(mix) + " --seeds " + std::to_string(seed) + " -v";
}

// Takes single seeds and inclusive ranges, separated by commas: "1-3,7" gives 1, 2, 3, 7. A range
// whose end is below its start adds nothing, and std::stoul throws on a part without a number.
std::vector<uint32_t> ParseSeeds(const std::string& text) {
    std::vector<uint32_t> seeds;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        const size_t dash = part.find('-');
        if (dash == std::string::npos) {
            seeds.push_back(uint32_t(std::stoul(part)));
        } else {
            const uint32_t a = uint32_t(std::stoul(part.substr(0, dash))), b = uint32_t(std::stoul(part.substr(dash + 1)));
            for (uint32_t s = a; s <= b; ++s) seeds.push_back(s);
        }
    }
    return seeds;
}

// Appends to the list, so a repeated --mix adds to the earlier ones. On false, pairs read before
// the bad one remain in it; main exits in that case.
bool ParseMixes(const std::string& text, std::vector<soakdrives::Mix>& mixes) {
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        soakdrives::Mix m;
        if (std::sscanf(part.c_str(), "%d/%d", &m.units, &m.crossEvery) != 2 || m.units < 1 || m.crossEvery < 1)
            return false;
        mixes.push_back(m);
    }
    return !mixes.empty();
}

// One row for each mix, built from the seeds that finished. Vehicles are counted from recorded
// ends, so a seed that crashed during the soak adds to the seeds and crashes but not to the
// vehicles run.
void PrintTable(const std::vector<SeedResult>& results, const std::vector<soakdrives::Mix>& mixes) {
    std::printf("\n| vehicles / crossing | seeds | vehicles run | arrived | true give-ups | untrue give-ups | "
                "stuck busy | busy driving | idle short | lost | crashes | hangs | seeds with failures | "
                "worst time to last arrival | mean wall time a seed |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const soakdrives::Mix& m : mixes) {
        int seeds = 0, crashes = 0, hangs = 0, failing = 0;
        std::map<std::string, int> ends;
        int trueG = 0, untrueG = 0;
        double worst = 0.0, wall = 0.0;
        for (const SeedResult& r : results) {
            if (r.mix.units != m.units || r.mix.crossEvery != m.crossEvery) continue;
            ++seeds;
            wall += r.wall;
            // A child that exited by itself without reaching the record's end counts as a crash
            // too. A killed one is left out here, as it is counted under hangs.
            crashes += r.signal != 0 || (!r.complete && !r.hang);
            hangs += r.hang;
            failing += !r.failures.empty();
            for (const auto& [k, v] : r.ends) ends[k] += v;
            trueG += r.trueGiveUps;
            untrueG += r.untrueGiveUps;
            // A seed whose soak didn't finish has no arrival time worth comparing, only the
            // initial zero.
            if (r.soaked) worst = std::max(worst, r.lastArrival);
        }
        // A mix with no finished seed, as after an interrupt, gets no row; this also keeps the
        // mean below from dividing by zero.
        if (!seeds) continue;
        int run = 0;
        for (const auto& [k, v] : ends) run += v;
        std::printf("| %d / 1 in %d | %d | %d | %d | %d | %d | %d | %d | %d | %d | %d | %d | %d | %.0f s | %.0f s |\n",
                    m.units, m.crossEvery, seeds, run, ends["arrived"], trueG, untrueG, ends["stuck"], ends["driving"],
                    ends["short"], ends["lost"], crashes, hangs, failing, worst, wall / seeds);
    }
}

// Keeps up to o.jobs children running, reaps them as they end, turns each into a SeedResult and
// prints the summary. Returns 0 if no finished seed failed, 1 if one did, and 2 if the working
// folder or a fork fails.
int RunParent(const Options& o) {
    // An absolute path is needed because each child changes directory before it executes the
    // program again.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string pattern = (fs::temp_directory_path() / "traffic_soak_XXXXXX").string();
    // mkdtemp replaces the six X's in place, so the string must be writable and holds the real
    // folder name afterwards.
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a working folder\n");
        return 2;
    }
    const fs::path base = pattern;
    struct Job {
        soakdrives::Mix mix;
        uint32_t seed;
    };
    std::deque<Job> queue;
    // Seed by seed, so that every mix has its share of a run cut short.
    for (uint32_t s : o.seeds)
        for (const auto& m : o.mixes) queue.push_back({m, s});
    const size_t total = queue.size();
    struct Running {
        Job job;
        std::chrono::steady_clock::time_point started;
        bool killed = false;
    };
    std::map<pid_t, Running> running;
    std::vector<SeedResult> results;
    const auto begun = std::chrono::steady_clock::now();
    signal(SIGINT, OnStop);
    signal(SIGTERM, OnStop);
    while (!queue.empty() || !running.empty()) {
        if (gStop) {
            queue.clear();
            // Each child leads its own process group, so an interrupt typed at the terminal
            // doesn't reach it and the parent has to kill it. The negative pid addresses the whole
            // group. All are killed before the first wait, so none runs on while another is
            // reaped.
            for (const auto& [pid, r] : running) kill(-pid, SIGKILL);
            for (const auto& [pid, r] : running) waitpid(pid, nullptr, 0);
            running.clear();
            std::printf("interrupted: the seeds that finished follow\n");
            break;
        }
        while (!queue.empty() && int(running.size()) < o.jobs) {
            const Job job = queue.front();
            queue.pop_front();
            const pid_t pid = Spawn(self, ChildDir(base, job.mix, job.seed), job.mix, job.seed, o.seconds);
            if (pid < 0) {
                std::fprintf(stderr, "fork failed: %s\n", std::strerror(errno));
                return 2;
            }
            running[pid] = {job, std::chrono::steady_clock::now()};
        }
        int status = 0;
        // Doesn't block: zero means no child has ended yet. The loop has to stay awake to notice
        // an interrupt and the timeouts.
        const pid_t done = waitpid(-1, &status, WNOHANG);
        const auto now = std::chrono::steady_clock::now();
        // Overdue children are looked for only when none has ended. A killed one stays in the map,
        // marked so that it isn't killed twice, until a later waitpid reaps it and it goes through
        // the same reporting as the rest.
        if (done <= 0) {
            for (auto& [pid, r] : running)
                if (!r.killed && std::chrono::duration<double>(now - r.started).count() > o.timeout) {
                    kill(-pid, SIGKILL);
                    r.killed = true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        const auto found = running.find(done);
        if (found == running.end()) continue;
        // Copied before the erase, which would invalidate a reference to the map's entry.
        const Running r = found->second;
        running.erase(found);
        SeedResult result;
        result.mix = r.job.mix;
        result.seed = r.job.seed;
        result.wall = std::chrono::duration<double>(now - r.started).count();
        result.hang = r.killed;
        // The signal of a child killed at the timeout is the parent's own SIGKILL, so it isn't
        // recorded as a crash.
        if (WIFSIGNALED(status) && !r.killed) result.signal = WTERMSIG(status);
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        const fs::path dir = ChildDir(base, r.job.mix, r.job.seed);
        ReadRecord(dir, result);
        // The hang is tested first, because a killed child usually has an incomplete record as
        // well and would otherwise be called a crash.
        if (result.hang) {
            result.classes.insert("hang");
            result.notes.push_back("killed after " + std::to_string(int(o.timeout)) + " s of wall time, the world at " +
                                   std::to_string(int(result.lastAt)) + " s");
        } else if (result.signal) {
            result.classes.insert("crash");
            result.notes.push_back(std::string("died of ") + strsignal(result.signal) + (result.soaked ? " while judging" : "") +
                                   ", the world at " + std::to_string(int(result.lastAt)) + " s");
        } else if (!result.complete) {
            result.classes.insert("crash");
            result.notes.push_back("exited with " + std::to_string(result.exitCode) + " before the record's end");
        }
        if (!result.judgeFailures.empty())
            result.notes.push_back(std::to_string(result.judgeFailures.size()) +
                                   " failures while judging, the first: " + result.judgeFailures.front());
        results.push_back(result);
        std::printf("[%zu/%zu] %s seed %u: %d arrived, %d gave up (%d untrue), %d stuck, %d driving, %d short, %d lost%s "
                    "(%.0f s)\n",
                    results.size(), total, MixName(result.mix).c_str(), result.seed, result.ends["arrived"],
                    result.ends["gave-up"], result.untrueGiveUps, result.ends["stuck"], result.ends["driving"],
                    result.ends["short"], result.ends["lost"],
                    result.hang ? ", HANG" : result.signal || !result.complete ? ", CRASH" : "", result.wall);
        // The drive and time lines are left out of the printed record, as they are long or
        // frequent and say little about how the vehicles ended.
        if (o.verbose)
            for (const std::string& line : Lines(dir / "soak.rec"))
                if (line.rfind("drive ", 0) != 0 && line.rfind("at ", 0) != 0) std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
        std::error_code ec;
        // Only seeds with a class are kept, and their copy of the assets is dropped first. Once
        // the folder has been moved, the removal below finds nothing at the old path.
        if (!o.keep.empty() && !result.classes.empty()) {
            fs::remove_all(dir / "mission_assets", ec);
            fs::create_directories(o.keep, ec);
            fs::rename(dir, fs::path(o.keep) / dir.filename(), ec);
        }
        fs::remove_all(dir, ec);
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    // Children finish in no fixed order, so sorting makes the report repeatable. It has to come
    // before byClass is filled, which holds pointers into this vector.
    std::sort(results.begin(), results.end(), [](const SeedResult& a, const SeedResult& b) {
        return std::tie(a.mix.units, a.mix.crossEvery, a.seed) < std::tie(b.mix.units, b.mix.crossEvery, b.seed);
    });
    PrintTable(results, o.mixes);
    std::printf("\n%.0f s of wall time, %d at a time\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count(), o.jobs);
    // The failing seeds, by class.
    std::map<std::string, std::vector<const SeedResult*>> byClass;
    // A seed with several classes appears under each, so the counts of the classes can add up to
    // more than the number of failing seeds.
    for (const SeedResult& r : results)
        for (const std::string& c : r.classes) byClass[c].push_back(&r);
    int failing = 0;
    for (const SeedResult& r : results) failing += !r.classes.empty();
    for (const auto& [c, list] : byClass) {
        std::printf("\n%s (%zu seeds):", c.c_str(), list.size());
        for (const SeedResult* r : list) std::printf(" %s:%u", MixName(r->mix).c_str(), r->seed);
        std::printf("\n");
    }
    if (failing) std::printf("\nThe failing seeds:\n");
    for (const SeedResult& r : results) {
        if (r.classes.empty()) continue;
        std::printf("\n%s seed %u:", MixName(r.mix).c_str(), r.seed);
        for (const std::string& c : r.classes) std::printf(" [%s]", c.c_str());
        std::printf("\n  replay: %s\n", Replay(self, r.mix, r.seed).c_str());
        for (const std::string& n : r.notes) std::printf("  %s\n", n.c_str());
    }
    return failing ? 1 : 0;
}

}  // namespace

// The same program serves as parent and child; --child, which Spawn passes, selects the role.
int main(int argc, char** argv) {
    Options o;
    bool child = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop doesn't read the value as an
        // option. A missing value ends the program with 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // The --seconds value goes to both roles, since the parent passes its own copy on to the
        // children. A -j below 1 becomes 1, as with no jobs allowed the parent's loop would never
        // start a child.
        if (a == "--child") child = true;
        else if (a == "--units") gChild.mix.units = std::stoi(value());
        else if (a == "--cross") gChild.mix.crossEvery = std::stoi(value());
        else if (a == "--seed") gChild.seed = uint32_t(std::stoul(value()));
        else if (a == "--seconds") o.seconds = gChild.seconds = std::stod(value());
        else if (a == "--mix") {
            if (!ParseMixes(value(), o.mixes)) {
                std::fprintf(stderr, "--mix takes vehicles/one-in-n pairs, e.g. 60/2,80/3\n");
                return 2;
            }
        } else if (a == "--seeds") o.seeds = ParseSeeds(value());
        else if (a == "-j") o.jobs = std::max(1, std::stoi(value()));
        else if (a == "--timeout") o.timeout = std::stod(value());
        else if (a == "--keep") o.keep = value();
        else if (a == "-v") o.verbose = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--mix 60/2,60/3,80/2,80/3] [--seeds 1-500] [-j 5] [--timeout 600] "
                         "[--seconds 600] [--keep DIR] [-v]\n",
                         argv[0]);
            return 2;
        }
    }
    // Decided after the whole command line is read, so the seed and mix are set wherever --child
    // stands among the options.
    if (child) return RunChild(argc, argv);
    if (o.mixes.empty()) o.mixes = {{60, 2}, {60, 3}, {80, 2}, {80, 3}};
    if (o.seeds.empty()) o.seeds = ParseSeeds("1-10");
    return RunParent(o);
}
