// Levelled log output: threshold, prefixes, time stamps, colours, the
// callback and the '\r' continuation rule, all under one spin lock.
#include "core/Log.h"

#include "core/SpinLock.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace Vexa {

namespace {

constexpr size_t BufferSize = 32768;

const char *const prefixes[] = {"F: ", "E: ", "W: ", "M: ", "V: ", ""};
const char *const colours[] = {"\033[01;35m", "\033[01;31m", "\033[01;33m"};

struct State {
	std::atomic<int32_t> threshold{4};
	SpinLock lock;
	Log::Callback callback = nullptr;
	void *data = nullptr;
	bool continuation = false;
	bool terminal_checked = false;
	bool colour = false;
	bool clock_started = false;
	uint64_t clock_origin = 0;
};

State &state() {
	static State s;
	return s;
}

// The thread that holds the log lock, so that a callback which logs again
// prints directly instead of spinning on its own lock forever.
thread_local bool holds_lock = false;

class LogLock {
public:
	LogLock() : nested(holds_lock) {
		if (!nested) {
			state().lock.lock();
			holds_lock = true;
		}
	}
	~LogLock() { unlock(); }
	void unlock() {
		if (!nested && holds_lock) {
			holds_lock = false;
			state().lock.unlock();
		}
	}
	bool isNested() const { return nested; }

private:
	bool nested;
};

uint64_t clock_us() {
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

// Colour only on a terminal whose type is known to take escape sequences.
void check_terminal() {
	State &s = state();
	if (s.terminal_checked) return;
	s.terminal_checked = true;
	const char *term = getenv("TERM");
	s.colour = term != nullptr && *term != 0 && strcmp(term, "dumb") != 0 && isatty(fileno(stderr));
}

// writes one message; the lock is held by the caller. Standard error is
// unbuffered: the line goes out in one write where it fits the buffer.
void write_message(FILE *stream, int32_t level, const char *text, uint64_t elapsed, bool levelled) {
	State &s = state();
	char line[1024];
	size_t used = 0;
	// The previous message began with '\r' and left its line open, so any message that does not
	// also start with '\r' first ends that line. For example, "\r50%" then "done" gives
	// "\r50%\ndone", while "\r60%" overwrites it.
	if (s.continuation && text[0] != '\r') line[used++] = '\n';
	if (levelled) {
		// Levels outside 0..Plain use the empty Plain prefix, so a bad level never indexes past
		// the table.
		const char *prefix = prefixes[level >= 0 && level <= Log::Plain ? level : Log::Plain];
		size_t length = strlen(prefix);
		memcpy(line + used, prefix, length);
		used += length;
		// At most 4 bytes come before this (LF plus a 3-byte prefix), so 64 bytes for the time
		// always fit in the 1024-byte line.
		Log::formatTime(elapsed, line + used, 64);
		used += strlen(line + used);
	}
	size_t length = strlen(text);
	// Only when prefix and text fit together does the message leave in one fwrite. A longer text
	// follows its header in a second call.
	if (length < sizeof(line) - used) {
		memcpy(line + used, text, length);
		fwrite(line, 1, used + length, stream);
	} else {
		fwrite(line, 1, used, stream);
		fputs(text, stream);
	}
	fflush(stream);
	// Set only by a leading '\r', so exactly one message is treated as continuing the line.
	s.continuation = text[0] == '\r';
}

} // namespace

void Log::print(int32_t level, const char *text) {
	if (text == nullptr) text = "";
	State &s = state();
	LogLock lock;
	uint64_t elapsed = getTime();
	// A nested call comes from inside the callback, so it skips the callback and prints directly.
	// A callback returning true consumes the message, and nothing is printed.
	if (s.callback && !lock.isNested()) {
		if (s.callback(level, elapsed, text, s.data)) return;
	}
	FILE *stream = getStream(level);
	// A null stream means the level is above the threshold, and the message is dropped.
	if (stream == nullptr) return;
	write_message(stream, level, text, elapsed, true);
	// The lock is released before endMessage calls exit, so a log call made during exit's cleanup
	// can take the lock instead of spinning on it.
	if (level == Fatal) lock.unlock();
	endMessage(level);
}

void Log::print(const char *text) {
	if (text == nullptr) text = "";
	State &s = state();
	LogLock lock;
	uint64_t elapsed = getTime();
	if (s.callback && !lock.isNested()) {
		if (s.callback(Plain, elapsed, text, s.data)) return;
	}
	// Plain text ignores the threshold and goes to standard output without prefix, time stamp or
	// colour.
	write_message(stdout, Plain, text, elapsed, false);
}

void Log::printf(int32_t level, const char *format, ...) {
	char buffer[BufferSize];
	va_list args;
	va_start(args, format);
	vsnprintf(buffer, sizeof(buffer), format ? format : "", args);
	va_end(args);
	print(level, buffer);
}

void Log::printf(const char *format, ...) {
	char buffer[BufferSize];
	va_list args;
	va_start(args, format);
	vsnprintf(buffer, sizeof(buffer), format ? format : "", args);
	va_end(args);
	print(buffer);
}

void Log::printSystemError(int32_t level, const char *text) {
	if (text == nullptr) text = "";
	// errno is read before anything else can overwrite it. An errno of 0 prints the text
	// unchanged.
	int error = errno;
	if (error == 0) {
		print(level, text);
		return;
	}
	// a message longer than the buffer is cut at its end
	char buffer[BufferSize];
	// The error description follows the text directly, so the text carries its own separator
	// before it.
	if (snprintf(buffer, sizeof(buffer), "%s%s\n", text, strerror(error)) < 0) buffer[0] = 0;
	print(level, buffer);
}

void Log::printfSystemError(int32_t level, const char *format, ...) {
	// errno is saved before formatting and restored afterwards, so printSystemError reports the
	// caller's error, not one set by vsnprintf.
	int error = errno;
	char buffer[BufferSize];
	va_list args;
	va_start(args, format);
	vsnprintf(buffer, sizeof(buffer), format ? format : "", args);
	va_end(args);
	errno = error;
	printSystemError(level, buffer);
}

void Log::setLevel(int32_t level) {
	state().threshold = level;
}

int32_t Log::getLevel() {
	return state().threshold;
}

void Log::setCallback(Callback func, void *data) {
	state().callback = func;
	state().data = data;
}

Log::Callback Log::getCallback() {
	return state().callback;
}

void *Log::getCallbackData() {
	return state().data;
}

uint64_t Log::getTime() {
	State &s = state();
	uint64_t now = clock_us();
	// The first call sets the origin, so the first message reads as zero time.
	if (!s.clock_started) {
		s.clock_started = true;
		s.clock_origin = now;
	}
	return now - s.clock_origin;
}

FILE *Log::getStream(int32_t level) {
	State &s = state();
	if (level > s.threshold) return nullptr;
	check_terminal();
	// The colour code goes out before the prefix. endMessage resets it after the text, and only
	// for Fatal, Error and Warning.
	if (s.colour && level >= Fatal && level <= Warning) fputs(colours[level], stderr);
	return stderr;
}

void Log::endMessage(int32_t level) {
	State &s = state();
	if (s.colour && level >= Fatal && level <= Warning) {
		fputs("\033[m", stderr);
		fflush(stderr);
	}
	if (level == Fatal) {
		fflush(stdout);
		exit(1);
	}
}

void Log::formatTime(uint64_t elapsed, char *buffer, size_t size) {
	// For example, 3723004500 us splits into s=3723 and us=4500, giving h=1, m=2, sec=3, ms=4,
	// rest=500 and the stamp "1:02:03.004: ".
	uint32_t s = (uint32_t)(elapsed / 1000000u);
	uint32_t us = (uint32_t)(elapsed % 1000000u);
	uint32_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
	uint32_t ms = us / 1000, rest = us % 1000;
	// The format is chosen by the largest non-zero unit. For example, 1250 us reaches the ms
	// branch and prints "  1.25 ms: ".
	if (h != 0) snprintf(buffer, size, "%u:%02u:%02u.%03u: ", h, m, sec, ms);
	else if (m != 0) snprintf(buffer, size, "%2u:%02u.%03u: ", m, sec, ms);
	else if (sec != 0) snprintf(buffer, size, " %2u.%03u s: ", sec, ms);
	else if (ms != 0) snprintf(buffer, size, "%3u.%02u ms: ", ms, rest / 10);
	else snprintf(buffer, size, "   %3u us: ", rest);
}

void Log::printTime(uint64_t elapsed, FILE *stream) {
	char buffer[64];
	formatTime(elapsed, buffer, sizeof(buffer));
	fputs(buffer, stream);
}

} // namespace Vexa
