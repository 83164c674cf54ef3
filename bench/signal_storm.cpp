// signal_storm PROGRAM SIGNAL...: for each SIGNAL (INT or TERM), 9,000 runs
// of PROGRAM, six at a time, with the manual page's four example answers on
// a pipe as standard input, each sent SIGNAL at a random moment from 0.3 to
// 1.5 times the time that an unsignalled run takes, from its start to its
// end.
//
// A run may end in three ways, and must within 3 seconds: completed (exit 0,
// the whole dialogue, nothing on standard error); by the handler (exit 1,
// the signal's message alone on standard error, and on standard output a
// run of the dialogue's records, each whole and once); or by the signal
// itself, before the program's first instruction, with nothing written.
// The dialogue is what the unsignalled runs write, all alike.  Prints how
// many runs ended each way, and the first few that ended otherwise; exits 1
// when any did, or when fewer than 50 of a signal's runs were ended by the
// handler, too few to have tried the moments that matter.  (Under the
// sanitizers, their start and leak check take most of a run, and about one
// run in a hundred ends by the handler.)
//
// Each run has all its input, so a run that this program leaves, when a
// signal ends it, ends within its own run time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int runs = 9000, at_a_time = 6, least_by_the_handler = 50;
constexpr auto time_limit = std::chrono::seconds(3);
const std::string answers = "7\n-3\n0\n46341\n";

struct Run {
	int status = 0;
	bool hung = false;
	std::string out, err;
};

// Starts PROGRAM with INPUT on a pipe, sends `signal` `delay` after the
// start (none for 0), and collects its output and how it ended.
Run run(const char *program, const std::string &input, int signal, Clock::duration delay)
{
	int in[2], out[2], err[2];
	if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
		perror("signal_storm: pipe");
		exit(2);
	}
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, in[0], 0);
	posix_spawn_file_actions_adddup2(&actions, out[1], 1);
	posix_spawn_file_actions_adddup2(&actions, err[1], 2);
	// Every signal at its default and none blocked, whatever this program has.
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t all, none;
	sigfillset(&all);
	sigemptyset(&none);
	posix_spawnattr_setsigdefault(&attributes, &all);
	posix_spawnattr_setsigmask(&attributes, &none);
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

	char *argv[] = {const_cast<char *>(program), nullptr};
	auto start = Clock::now();
	pid_t pid;
	int spawned = posix_spawn(&pid, program, &actions, &attributes, argv, environ);
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attributes);
	if (spawned != 0) {
		fprintf(stderr, "signal_storm: cannot start %s: %s\n", program, strerror(spawned));
		exit(2);
	}
	close(in[0]);
	close(out[1]);
	close(err[1]);
	if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
		perror("signal_storm: write");
		exit(2);
	}
	close(in[1]);

	if (signal != 0) {
		auto at = std::chrono::duration_cast<std::chrono::nanoseconds>((start + delay).time_since_epoch());
		timespec when = {static_cast<time_t>(at.count() / 1000000000), static_cast<long>(at.count() % 1000000000)};
		while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
		}
		kill(pid, signal); // not reaped yet: at worst a zombie, never another process
	}

	Run result;
	pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
	std::string *texts[] = {&result.out, &result.err};
	int open_ends = 2;
	while (open_ends > 0) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + time_limit - Clock::now());
		if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) == 0) {
			result.hung = true;
			kill(pid, SIGKILL);
			break;
		}
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd < 0 || fds[i].revents == 0)
				continue;
			char buffer[4096];
			ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
			if (n > 0) {
				texts[i]->append(buffer, static_cast<size_t>(n));
			} else {
				close(fds[i].fd);
				fds[i].fd = -1;
				open_ends--;
			}
		}
	}
	for (pollfd &fd : fds)
		if (fd.fd >= 0)
			close(fd.fd);
	waitpid(pid, &result.status, 0);
	return result;
}

enum Way { completed, by_the_handler, by_the_signal, otherwise, ways };
const char *const way_names[ways] = {"completed", "by the handler", "by the signal", "otherwise"};

Way way(const Run &r, int signal, const std::string &message, const std::string &dialogue)
{
	bool whole_records = r.out.empty() || (dialogue.compare(0, r.out.size(), r.out) == 0 && r.out.back() == '\n');
	if (r.hung)
		return otherwise;
	if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0 && r.out == dialogue && r.err.empty())
		return completed;
	if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1 && r.err == message + "\n" && whole_records)
		return by_the_handler;
	if (WIFSIGNALED(r.status) && WTERMSIG(r.status) == signal && r.out.empty() && r.err.empty())
		return by_the_signal;
	return otherwise;
}

std::string describe(const Run &r)
{
	std::string how = r.hung                    ? "no end within 3 s"
			  : WIFEXITED(r.status)     ? "exit " + std::to_string(WEXITSTATUS(r.status))
			  : WIFSIGNALED(r.status)   ? std::string("signal ") + sigabbrev_np(WTERMSIG(r.status))
						    : "status " + std::to_string(r.status);
	return how + ", " + std::to_string(r.out.size()) + " bytes of output, standard error: \"" + r.err + "\"";
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: signal_storm PROGRAM SIGNAL...\n");
		return 2;
	}
	const char *program = argv[1];

	// The time of an unsignalled run, the median of a few; and the dialogue.
	std::vector<Clock::duration> times;
	std::string dialogue;
	for (int i = 0; i < 21; i++) {
		auto start = Clock::now();
		Run r = run(program, answers, 0, {});
		times.push_back(Clock::now() - start);
		if (r.hung || !WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0 || !r.err.empty() || (i > 0 && r.out != dialogue)) {
			fprintf(stderr, "signal_storm: an unsignalled run did not complete as the others: %s\n", describe(r).c_str());
			return 2;
		}
		dialogue = r.out;
	}
	std::nth_element(times.begin(), times.begin() + 10, times.end());
	auto run_time = times[10];
	auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };

	bool passed = true;
	for (int a = 2; a < argc; a++) {
		int signal = strcmp(argv[a], "INT") == 0 ? SIGINT : strcmp(argv[a], "TERM") == 0 ? SIGTERM : 0;
		if (signal == 0) {
			fprintf(stderr, "signal_storm: INT or TERM, not %s\n", argv[a]);
			return 2;
		}
		std::string message = signal == SIGINT ? "Interrupt" : "Killed";
		std::atomic<int> counts[ways] = {};
		std::mutex lock;
		std::vector<std::string> examples;
		std::vector<std::thread> workers;
		for (int worker = 0; worker < at_a_time; worker++) {
			workers.emplace_back([&, worker] {
				std::mt19937 random(std::random_device{}());
				std::uniform_real_distribution<double> factor(0.3, 1.5);
				for (int i = worker; i < runs; i += at_a_time) {
					auto delay = std::chrono::duration_cast<Clock::duration>(run_time * factor(random));
					Run r = run(program, answers, signal, delay);
					Way ended = way(r, signal, message, dialogue);
					counts[ended]++;
					if (ended == otherwise) {
						std::lock_guard<std::mutex> guard(lock);
						if (examples.size() < 5)
							examples.push_back(describe(r));
					}
				}
			});
		}
		for (std::thread &worker : workers)
			worker.join();
		printf("SIG%s: %d runs, %d at a time, each signalled %.2f to %.2f ms after its start (an unsignalled run: %.2f ms)\n",
		       argv[a], runs, at_a_time, ms(run_time) * 0.3, ms(run_time) * 1.5, ms(run_time));
		for (int w = 0; w < ways; w++)
			printf("  %-16s %6d\n", way_names[w], counts[w].load());
		for (const std::string &example : examples)
			printf("  otherwise: %s\n", example.c_str());
		if (counts[otherwise] > 0 || counts[by_the_handler] < least_by_the_handler)
			passed = false;
	}
	puts(passed ? "every run ended as it may" : "SOME RUNS ENDED OTHERWISE, or too few by the handler");
	return passed ? 0 : 1;
}
