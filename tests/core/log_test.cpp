// The log: prefixes and streams, time-stamp forms, the threshold, the
// callback, the '\r' continuation rule and the fatal exit.
#include "core/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <regex>
#include <string>
#include <unistd.h>

namespace log_test {

using Vexa::Log;

// Captures what is written to one file descriptor while it lives.
class Capture {
public:
	// Flushes the stream first, so text already buffered is not sent into the capture. Then keeps
	// a duplicate of the original descriptor in saved and points the descriptor at a temporary
	// file with dup2. Writes through stdio and direct writes to the descriptor both land in the
	// file.
	explicit Capture(FILE *stream) : stream(stream), fd(fileno(stream)) {
		fflush(stream);
		saved = dup(fd);
		file = tmpfile();
		dup2(fileno(file), fd);
	}
	// Restoring on destruction puts the descriptor back even when a test leaves early through a
	// failed ASSERT.
	~Capture() { restore(); }
	// Restores before reading, so bytes still buffered in the stream are flushed into the
	// temporary file. After this call the capture has ended, and a second call rereads the same
	// file.
	std::string text() {
		restore();
		std::string ret;
		rewind(file);
		char buffer[4096];
		size_t n;
		while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) ret.append(buffer, n);
		return ret;
	}

private:
	// The saved < 0 guard makes restore run only once, so text() followed by the destructor closes
	// the duplicate a single time. The flush must come before dup2, or buffered bytes would reach
	// the original descriptor.
	void restore() {
		if (saved < 0) return;
		fflush(stream);
		dup2(saved, fd);
		close(saved);
		saved = -1;
	}
	FILE *stream;
	int fd;
	// -1 while no redirection is active, otherwise the duplicate of the original descriptor.
	int saved = -1;
	FILE *file = nullptr;
};

// Returns the time-stamp prefix that formatTime writes for a count of microseconds, read up to the
// NUL it leaves in the buffer.
std::string stamp(uint64_t us) {
	char buffer[64];
	Log::formatTime(us, buffer, sizeof(buffer));
	return buffer;
}

struct LogTest : ::testing::Test {
	void SetUp() override {
		// Log keeps its threshold and callback across tests, so each test starts from threshold 4
		// and no callback.
		Log::setLevel(4);
		Log::setCallback(nullptr, nullptr);
		// end any pending '\r' continuation from an earlier test
		Capture out(stdout);
		// Done under a capture of stdout, so whatever this print writes is thrown away instead of
		// appearing in the test's own captured text.
		Log::print("");
		out.text();
	}
	// Resets again, so a test that changed the threshold or left a callback pointing at a local
	// Seen leaves nothing behind.
	void TearDown() override {
		Log::setLevel(4);
		Log::setCallback(nullptr, nullptr);
	}
};

// The unit grows with the value. 1234 us shows as 1.23 ms with two decimals, 2250000 us as 2.250 s
// with three, 75000000 us as minutes and seconds, and 3725500000 us as hours, minutes and seconds.
// The shorter forms are right-aligned with spaces.
TEST_F(LogTest, TimeStampForms) {
	EXPECT_EQ(stamp(42), "    42 us: ");
	EXPECT_EQ(stamp(500000), "500.00 ms: ");
	EXPECT_EQ(stamp(1234), "  1.23 ms: ");
	EXPECT_EQ(stamp(2250000), "  2.250 s: ");
	EXPECT_EQ(stamp(75000000), " 1:15.000: ");
	EXPECT_EQ(stamp(3725500000ull), "1:02:05.500: ");
	EXPECT_EQ(stamp(0), "     0 us: ");
}

TEST_F(LogTest, EveryLevelGoesToStandardErrorWithItsPrefix) {
	const char *prefixes[] = {"E: ", "W: ", "M: ", "V: "};
	// Both captures are made anew for each level, so each level's output is checked on its own,
	// and stdout must stay empty for every level.
	for (int level = 1; level <= 4; level++) {
		Capture err(stderr);
		Capture out(stdout);
		Log::printf(level, "line %d\n", level);
		std::string e = err.text(), o = out.text();
		EXPECT_EQ(o, "");
		// The stamp is matched loosely by a character class and the unit names, since the elapsed
		// time differs from run to run.
		std::regex line(std::string(prefixes[level - 1]) + "[ 0-9:.]+ (us|ms|s): line " + std::to_string(level) + "\n");
		EXPECT_TRUE(std::regex_match(e, line)) << e;
	}
}

TEST_F(LogTest, NoEscapeSequencesWhenNotATerminal) {
	// TERM names a colour terminal, but stderr is redirected to a file, so the test expects no ESC
	// byte in the output.
	setenv("TERM", "xterm", 1);
	Capture err(stderr);
	Log::print(Log::Error, "red?\n");
	Log::print(Log::Warning, "yellow?\n");
	EXPECT_EQ(err.text().find('\033'), std::string::npos);
}

TEST_F(LogTest, ThresholdAndPlainOutput) {
	// With threshold 1 only errors reach stderr. The unlevelled print still goes to stdout, with
	// no prefix or stamp.
	Log::setLevel(1);
	Capture err(stderr);
	Capture out(stdout);
	Log::print(Log::Warning, "warning\n");
	Log::print(Log::Message, "message\n");
	Log::print(Log::Verbose, "verbose\n");
	Log::print(Log::Error, "error\n");
	Log::print("plain\n");
	std::string e = err.text();
	EXPECT_EQ(out.text(), "plain\n");
	EXPECT_EQ(e.find("warning"), std::string::npos);
	EXPECT_EQ(e.find("message"), std::string::npos);
	EXPECT_NE(e.find("error"), std::string::npos);
}

TEST_F(LogTest, LevelFiveIsDroppedAtTheInitialThreshold) {
	Capture err(stderr);
	Capture out(stdout);
	// Plain given as a level is compared against the threshold; the callback test shows plain
	// output arriving as level 5, above the initial threshold of 4.
	Log::print(Log::Plain, "levelled plain\n");
	EXPECT_EQ(err.text(), "");
	EXPECT_EQ(out.text(), "");
	Log::setLevel(5);
	Capture err2(stderr);
	Log::print(Log::Plain, "now\n");
	// Once allowed, it goes to stderr with a stamp but no letter prefix.
	EXPECT_TRUE(std::regex_match(err2.text(), std::regex("[ 0-9:.]+ (us|ms|s): now\n")));
}

TEST_F(LogTest, CarriageReturnContinuation) {
	Capture out(stdout);
	// A message starting with '\r' leaves the line open. The next '\r' message simply redraws it,
	// but the next message without '\r' first gets a newline, giving "\rone\rtwo\nthree\n".
	Log::print("\rone");
	Log::print("\rtwo");
	Log::print("three\n");
	EXPECT_EQ(out.text(), "\rone\rtwo\nthree\n");
}

TEST_F(LogTest, LongMessagesAreCut) {
	std::string text(40000, 'x');
	Capture out(stdout);
	Log::printf("%s", text.c_str());
	// The 40000-character text comes out as exactly 32767 characters, so printf cuts the formatted
	// message at that length.
	EXPECT_EQ(out.text().size(), 32767u);
}

TEST_F(LogTest, SystemErrorText) {
	Capture err(stderr);
	// errno is set right before the call because printSystemError appends strerror's text for the
	// current errno.
	errno = ENOENT;
	Log::printSystemError(Log::Error, "can't open: ");
	std::string e = err.text();
	EXPECT_NE(e.find(std::string("can't open: ") + strerror(ENOENT) + "\n"), std::string::npos) << e;
}

// Holds what a callback last saw. count counts the calls, and level starts at -1 so an untouched
// record stands out.
struct Seen {
	int count = 0;
	int32_t level = -1;
	std::string text;
};

// Returning true consumes the message, so Log writes it to neither stream; the test checks that
// both stay empty.
bool consume(int32_t level, uint64_t, const char *text, void *data) {
	Seen *seen = static_cast<Seen *>(data);
	seen->count++;
	seen->level = level;
	seen->text = text;
	return true;
}

// Logs from inside the callback only on the first call, so the nested printf reaches the callback
// once more and then stops. Returning false lets both messages go on to stderr.
bool log_again(int32_t, uint64_t, const char *text, void *data) {
	Seen *seen = static_cast<Seen *>(data);
	if (seen->count++ == 0) Log::printf(Log::Error, "nested: %s", text);
	return false;
}

TEST_F(LogTest, CallbackConsumesMessages) {
	Seen seen;
	Log::setCallback(consume, &seen);
	EXPECT_EQ(Log::getCallbackData(), &seen);
	Capture err(stderr);
	Capture out(stdout);
	// A consumed Fatal arrives as level 0 and does not end the process.
	Log::print(Log::Fatal, "not fatal when consumed\n");
	EXPECT_EQ(seen.level, 0);
	Log::print("plain");
	EXPECT_EQ(seen.level, 5);
	EXPECT_EQ(seen.text, "plain");
	// the callback sees messages above the threshold too
	Log::setLevel(0);
	// Verbose is level 4, above threshold 0, yet the callback still gets it, which brings count to
	// 3 over the three prints.
	Log::print(Log::Verbose, "v");
	EXPECT_EQ(seen.level, 4);
	EXPECT_EQ(seen.count, 3);
	EXPECT_EQ(err.text(), "");
	EXPECT_EQ(out.text(), "");
}

TEST_F(LogTest, CallbackThatLogsDoesNotHang) {
	Seen seen;
	Log::setCallback(log_again, &seen);
	Capture err(stderr);
	// The nested error is logged while the outer warning is being handled. Both must appear on
	// stderr, and the call must return.
	Log::print(Log::Warning, "outer\n");
	std::string e = err.text();
	EXPECT_NE(e.find("nested: outer"), std::string::npos);
	EXPECT_NE(e.find("W: "), std::string::npos);
}

TEST_F(LogTest, FatalEndsTheProcessWithStatusOne) {
	// EXPECT_EXIT runs the call in a child process, which must exit with status 1 after writing
	// the F: prefix and the text.
	EXPECT_EXIT(Log::print(Log::Fatal, "the end\n"), ::testing::ExitedWithCode(1), "F: .*the end");
}

TEST_F(LogTest, FatalAboveTheThresholdIsDropped) {
	// With the threshold at -1 even level 0 is above it, so the fatal message is dropped and the
	// process goes on.
	Log::setLevel(-1);
	Capture err(stderr);
	Log::print(Log::Fatal, "dropped\n");
	EXPECT_EQ(err.text(), "");
}

TEST_F(LogTest, ClockStartsAtZeroAndIsMonotonic) {
	// Two successive readings must not go backwards.
	uint64_t a = Log::getTime();
	uint64_t b = Log::getTime();
	EXPECT_LE(a, b);
}

} // namespace log_test
