// The cache file: its exact bytes, reopening and adding to it, damaged and
// foreign files (which give way to an empty cache), a table that shrinks,
// failures that detach the cache or forget a key, and threads sharing it.
#include "io_test_util.h"

#include <thread>

#include "core/Cache.h"
#include "core/File.h"

namespace cache_test {

using io_test::LogCapture;
using io_test::MemoryStream;
using io_test::TempDir;
using Vexa::Cache;
using Vexa::String;

// Builds a byte string from small integers, for writing file images by hand.
std::string bytes(std::initializer_list<int> list) {
	std::string s;
	for (int b : list) s.push_back((char)b);
	return s;
}

// Saves the blob under key through an in-memory stream and returns what Cache::save reports.
bool save(Cache &cache, const char *key, const std::string &blob) {
	MemoryStream src(blob);
	return cache.save(String(key), src);
}

// the blob under key, or "<none>"
std::string load(Cache &cache, const String &key) {
	MemoryStream dst;
	if (!cache.load(key, dst)) return "<none>";
	// A successful load must rewind the destination, so a reader starts at the blob.
	EXPECT_EQ(dst.tell(), 0u) << "left at the start";
	return dst.bytes;
}

std::string load(Cache &cache, const char *key) {
	return load(cache, String(key));
}

// Every table begins with these 12 bytes; a table that starts VexaShader02 is rejected as foreign
// below.
const std::string magic = "VexaShader01";

// a cache file with the key "a" on the blob "xyz"
const std::string one_blob = "xyz" + magic + bytes({1, 0, 0, 0, 0x81, 'a', 0x80, 0x80, 0x83, 0x19, 0, 0, 0});

TEST(Cache, ExactBytesOfASmallBlob) {
	TempDir dir;
	std::string path = dir.path("c.cache");
	Cache cache;
	EXPECT_FALSE(cache.isOpened());
	// open succeeds on a missing path without writing anything; the file first appears with the
	// first save.
	ASSERT_TRUE(cache.open(path.c_str())) << "a missing file is an empty cache";
	EXPECT_TRUE(cache.isOpened());
	EXPECT_FALSE(Vexa::File::isFile(path.c_str())) << "created by the first save";
	ASSERT_TRUE(save(cache, "a", "xyz"));
	EXPECT_EQ(io_test::readFile(path), one_blob);
	// 3 blob bytes, 12 magic, a 4-byte entry count, 3 entry bytes, 2 slot-record bytes and a
	// 4-byte trailer make 28.
	EXPECT_EQ(one_blob.size(), 28u);
	EXPECT_TRUE(cache.has(String("a")));
	EXPECT_EQ(load(cache, "a"), "xyz");

	// the same key again: one entry on slot 1, both slot records kept
	ASSERT_TRUE(save(cache, "a", "pq"));
	// The second blob follows the first and the table is written anew behind both; two more table
	// bytes raise the trailer from 0x19 to 0x1b.
	EXPECT_EQ(io_test::readFile(path),
		"xyzpq" + magic + bytes({1, 0, 0, 0, 0x81, 'a', 0x81, 0x80, 0x83, 0x83, 0x82, 0x1b, 0, 0, 0}));
	EXPECT_EQ(load(cache, "a"), "pq");
}

TEST(Cache, ReopenAndAddToIt) {
	TempDir dir;
	std::string path = dir.path("c.cache");
	std::string big(100000, 0);
	// A 100000-byte blob whose bytes vary, so data read from the wrong place would show.
	for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 131);
	{
		Cache cache;
		ASSERT_TRUE(cache.open(path.c_str()));
		ASSERT_TRUE(save(cache, "first", "1111"));
		ASSERT_TRUE(save(cache, "big", big));
	}
	{
		Cache cache;
		ASSERT_TRUE(cache.open(path.c_str()));
		EXPECT_TRUE(load(cache, "big") == big);
		EXPECT_EQ(load(cache, "first"), "1111");
		EXPECT_FALSE(cache.has(String("other")));
		EXPECT_EQ(load(cache, "other"), "<none>");
		// the first save after open reopens the file for update
		ASSERT_TRUE(save(cache, "third", "333"));
	}
	Cache cache;
	ASSERT_TRUE(cache.open(path.c_str()));
	EXPECT_EQ(load(cache, "first"), "1111");
	EXPECT_TRUE(load(cache, "big") == big);
	EXPECT_EQ(load(cache, "third"), "333");
	// Blobs stay at the front in save order, so the file still begins with the first one.
	EXPECT_EQ(io_test::readFile(path).substr(0, 4), "1111");
}

TEST(Cache, DamagedOrForeignFilesGiveWayToAnEmptyCache) {
	// a file of the blobs "xyz" and a table made of the given parts
	auto file = [](uint32_t count, const std::string &entries, const std::string &slots, const std::string &text = magic) {
		// The entry count follows the magic as four little-endian bytes.
		std::string table = text + bytes({(int)(count & 0xff), (int)(count >> 8 & 0xff), (int)(count >> 16 & 0xff), (int)(count >> 24)}) + entries + slots;
		// The trailer is the table size plus its own 4 bytes, the distance from the end of the
		// file back to the magic.
		uint32_t trailer = (uint32_t)table.size() + 4;
		return "xyz" + table + bytes({(int)trailer, 0, 0, 0});
	};
	const std::string entry = bytes({0x81, 'a', 0x80});
	const std::string slot = bytes({0x80, 0x83});
	ASSERT_EQ(file(1, entry, slot), one_blob);
	std::string small_trailer = one_blob;
	// Byte 24 is the trailer's low byte; 4 would mean a table of no bytes.
	small_trailer[24] = 4;
	struct Case {
		const char *what;
		std::string file;
		std::string message;
	} cases[] = {
		{"shorter than 16 bytes", std::string(15, 'c'), ""},
		{"trailer beyond the file", std::string(20, 'z'), "Cache::open(): can't seek to the header\n"},
		{"trailer too small for a table", small_trailer, "Cache::open(): can't seek to the header\n"},
		{"foreign magic", file(1, entry, slot, "VexaShader02"), "Cache::open(): invalid magic 0x61786556 0x64616853 0x32307265\n"},
		{"entry count beyond the table", file(0xffffffff, entry, slot), "Cache::open(): can't read indices\n"},
		{"entries cut short", file(2, entry, slot), "Cache::open(): can't read indices\n"},
		{"slot number beyond the table", file(1, bytes({0x81, 'a', 0x7f, 0x7f, 0x7f, 0x7f, 0x87}), slot), "Cache::open(): can't read indices\n"},
		{"key longer than the table", file(1, bytes({0xff, 'a', 0x80}), slot), "Cache::open(): can't read indices\n"},
		{"slot records missing", file(1, bytes({0x81, 'a', 0x83}), slot), "Cache::open(): can't read indices\n"},
		{"blob beyond the blob area", file(1, entry, bytes({0x80, 0x84})), "Cache::open(): can't read offsets\n"},
		{"blob offset beyond the blob area", file(1, entry, bytes({0x84, 0x80})), "Cache::open(): can't read offsets\n"},
	};
	std::string good = one_blob;
	for (const Case &c : cases) {
		TempDir dir;
		std::string path = dir.path("c.cache");
		io_test::writeFile(path, c.file);
		LogCapture log;
		Cache cache;
		// Every damaged file still opens: open logs the given message, or nothing for the first
		// case, truncates the file to 0 bytes and starts empty.
		EXPECT_TRUE(cache.open(path.c_str())) << c.what;
		EXPECT_EQ(log.text(), c.message) << c.what;
		EXPECT_TRUE(cache.isOpened());
		EXPECT_EQ(Vexa::File::size(path.c_str()), 0u) << c.what;
		EXPECT_FALSE(cache.has(String("a"))) << c.what;
		// and the emptied file works as a cache
		EXPECT_TRUE(save(cache, "k", "v")) << c.what;
		Cache again;
		ASSERT_TRUE(again.open(path.c_str()));
		EXPECT_EQ(load(again, "k"), "v") << c.what;
	}
	// the untouched file opens as it is
	TempDir dir;
	// The unmodified image, under another name, must load its blob.
	io_test::writeFile(dir.path("ok"), good);
	Cache cache;
	ASSERT_TRUE(cache.open(dir.path("ok").c_str()));
	EXPECT_EQ(load(cache, "a"), "xyz");
}

TEST(Cache, EmptyBlobsAreNotThere) {
	TempDir dir;
	Cache cache;
	ASSERT_TRUE(cache.open(dir.path("c").c_str()));
	// Saving an empty blob reports success but stores no key, and a reopen finds none either.
	ASSERT_TRUE(save(cache, "empty", ""));
	EXPECT_FALSE(cache.has(String("empty")));
	EXPECT_EQ(load(cache, "empty"), "<none>");
	ASSERT_TRUE(save(cache, "full", "F"));
	Cache again;
	ASSERT_TRUE(again.open(dir.path("c").c_str()));
	EXPECT_FALSE(again.has(String("empty")));
	EXPECT_EQ(load(again, "full"), "F");
}

TEST(Cache, AShorterTableLeavesNoStaleBytes) {
	TempDir dir;
	std::string path = dir.path("c");
	// A 200-byte key makes the first table much longer than the one written later.
	String long_key(200, 'k');
	{
		Cache cache;
		ASSERT_TRUE(cache.open(path.c_str()));
		MemoryStream src("L");
		ASSERT_TRUE(cache.save(long_key, src));
		ASSERT_TRUE(save(cache, "b", "B"));
	}
	{
		Cache cache;
		ASSERT_TRUE(cache.open(path.c_str()));
		// a failed load forgets the key, so the next table is shorter
		LogCapture log;
		MemoryStream full;
		// With capacity 0 the destination cannot take the blob, so the load fails.
		full.capacity = 0;
		EXPECT_FALSE(cache.load(long_key, full));
		EXPECT_NE(log.text().find("Cache::load(): can't read \"kkk"), std::string::npos) << log.text();
		EXPECT_FALSE(cache.has(long_key));
		// This save writes a table without the long key.
		ASSERT_TRUE(save(cache, "c", "C"));
	}
	std::string file = io_test::readFile(path);
	uint32_t trailer;
	memcpy(&trailer, &file[file.size() - 4], 4);
	// The last four bytes must be the new trailer and lead to the new magic; bytes left over from
	// the longer table would break this.
	EXPECT_EQ(file.substr(file.size() - trailer, magic.size()), magic) << "the trailer finds the table";
	Cache cache;
	LogCapture log;
	ASSERT_TRUE(cache.open(path.c_str()));
	// A sound file reopens without logging.
	EXPECT_TRUE(log.lines.empty());
	EXPECT_EQ(load(cache, "b"), "B");
	EXPECT_EQ(load(cache, "c"), "C");
	EXPECT_FALSE(cache.has(long_key));
}

TEST(Cache, FailuresDetachOrForget) {
	TempDir dir;
	{
		LogCapture log;
		Cache cache;
		// A cache that was never opened refuses saves and loads without logging.
		EXPECT_FALSE(save(cache, "k", "v")) << "never opened";
		EXPECT_EQ(load(cache, "k"), "<none>");
		EXPECT_FALSE(cache.has(String("k")));
		EXPECT_TRUE(log.lines.empty());
	}
	{
		// a directory is no file: open takes it for a missing cache, and the
		// save that cannot create it detaches the cache
		LogCapture log;
		Cache cache;
		std::string path = dir.path("sub");
		ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
		ASSERT_TRUE(cache.open(path.c_str()));
		// The save cannot create a file over the directory, logs it and detaches the cache.
		EXPECT_FALSE(save(cache, "k", "v"));
		EXPECT_FALSE(cache.isOpened());
		std::string text = log.text();
		EXPECT_NE(text.find("Cache::save(): can't open \"" + path + "\" file\n"), std::string::npos) << text;
		size_t lines = log.lines.size();
		EXPECT_FALSE(save(cache, "k", "v")) << "silently: nothing is attached";
		EXPECT_EQ(log.lines.size(), lines);
	}
	{
		// a blob the file no longer holds is forgotten when it fails to load
		std::string path = dir.path("cut");
		Cache cache;
		ASSERT_TRUE(cache.open(path.c_str()));
		// larger than any stdio buffer, so the load must go to the disk
		ASSERT_TRUE(save(cache, "k", std::string(100000, 'v')));
		Cache reader;
		ASSERT_TRUE(reader.open(path.c_str()));
		// Shrinking the file under the second cache leaves its table pointing past the end.
		ASSERT_EQ(truncate(path.c_str(), 10), 0);
		LogCapture log;
		// The failed read drops only that key and the cache stays attached.
		EXPECT_TRUE(load(reader, "k") == "<none>");
		EXPECT_FALSE(reader.has(String("k")));
		EXPECT_TRUE(reader.isOpened()) << "only the key is forgotten";
		EXPECT_NE(log.text().find("Cache::load(): can't read \"k\" cache\n"), std::string::npos) << log.text();
	}
	{
		Cache cache;
		std::string path = dir.path("missing/dir/c");
		LogCapture log;
		// With missing directories create fails, logs the system error text and leaves the cache
		// detached.
		EXPECT_FALSE(cache.create(path.c_str()));
		EXPECT_FALSE(cache.isOpened());
		EXPECT_NE(log.text().find("Cache::create(): can't create \"" + path + "\" file\nNo such file or directory\n"), std::string::npos) << log.text();
		ASSERT_TRUE(cache.create(dir.path("new").c_str()));
		EXPECT_TRUE(save(cache, "k", "v"));
		// clear detaches the cache and forgets its keys.
		cache.clear();
		EXPECT_FALSE(cache.isOpened());
		EXPECT_FALSE(cache.has(String("k")));
	}
}

TEST(Cache, ThreadsShareOneCache) {
	TempDir dir;
	std::string path = dir.path("shared");
	Cache cache;
	ASSERT_TRUE(cache.open(path.c_str()));
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		// Four threads each save 40 keys through the same Cache object and load each one right
		// away.
		threads.emplace_back([&cache, t] {
			for (int i = 0; i < 40; i++) {
				std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
				// Blobs run from 1 to 40 bytes, never empty, since an empty blob is not stored.
				std::string blob(i + 1, (char)('a' + t));
				MemoryStream src(blob);
				EXPECT_TRUE(cache.save(String(key.c_str()), src));
				EXPECT_EQ(load(cache, key.c_str()), blob);
			}
		});
	}
	for (std::thread &thread : threads) thread.join();
	// A fresh instance must find all 160 blobs, so the concurrent saves lost no table entry.
	Cache again;
	ASSERT_TRUE(again.open(path.c_str()));
	for (int t = 0; t < 4; t++) {
		for (int i = 0; i < 40; i++) {
			std::string key = "t" + std::to_string(t) + "_" + std::to_string(i);
			EXPECT_EQ(load(again, key.c_str()), std::string(i + 1, (char)('a' + t)));
		}
	}
}

TEST(Cache, ProcessWideCache) {
	// global gives the same instance on every call, and it starts detached.
	EXPECT_EQ(&Cache::global(), &Cache::global());
	EXPECT_FALSE(Cache::global().isOpened());
}

} // namespace cache_test
