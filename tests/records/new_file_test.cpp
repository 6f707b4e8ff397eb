// Files written whole: refused, numbered or replaced as asked, never seen
// half written, and created by one writer only when several race for a name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "new_file.h"
#include "utf8_text.h"
#include "scratch_dir.h"

using test_support::file_exists;
using test_support::read_file;
using test_support::scratch_dir;

namespace {

// Names in dir that end in ".part": what a writer must never leave behind.
int part_files(const std::filesystem::path& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().extension() == ".part";
  return n;
}

}  // namespace

TEST(write_whole_file, NewNameIsWrittenUnderEveryPolicy) {
  scratch_dir dir("wzk_new_file");
  for (existing_file policy : {existing_file::refuse, existing_file::number, existing_file::replace}) {
    const std::string path = dir.file("new_" + std::to_string(int(policy)) + ".txt");
    EXPECT_EQ(write_whole_file(path, "content\n", policy), path);
    EXPECT_EQ(read_file(path), "content\n");
  }
  EXPECT_EQ(part_files(dir.path()), 0);
}

TEST(write_whole_file, TakenNameIsRefusedNumberedOrReplacedAsAsked) {
  scratch_dir dir("wzk_new_file");
  const std::string path = dir.file("taken.csv");
  test_support::write_file(path, "old");

  try {
    write_whole_file(path, "new", existing_file::refuse);
    ADD_FAILURE() << "a taken name was not refused";
  } catch (const file_exists_error& e) {
    EXPECT_EQ(std::string(e.what()), path + " exists and is not replaced");
  }
  EXPECT_EQ(read_file(path), "old");

  EXPECT_EQ(write_whole_file(path, "numbered", existing_file::number), dir.file("taken_2.csv"));
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(read_file(dir.file("taken_2.csv")), "numbered");

  EXPECT_EQ(write_whole_file(path, "replaced", existing_file::replace), path);
  EXPECT_EQ(read_file(path), "replaced");
  EXPECT_EQ(part_files(dir.path()), 0);
}

// Whatever stands at the name counts as taken; only replace looks through a
// link, and only to a regular file.
TEST(write_whole_file, WhatStandsAtTheNameDecides) {
  scratch_dir dir("wzk_new_file");
  test_support::write_file(dir.file("real.txt"), "old");
  ASSERT_EQ(symlink("real.txt", dir.file("link.txt").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.txt", dir.file("dangling.txt").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("folder.txt").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo.txt").c_str(), 0600), 0);
  const struct {
    const char* name;
    existing_file policy;
    const char* message;  // empty: written
  } cases[] = {
      {"link.txt", existing_file::refuse, "link.txt exists and is not replaced"},
      {"dangling.txt", existing_file::refuse, "dangling.txt exists and is not replaced"},
      {"folder.txt", existing_file::refuse, "folder.txt exists and is not replaced"},
      {"fifo.txt", existing_file::refuse, "fifo.txt exists and is not replaced"},
      {"dangling.txt", existing_file::replace, "dangling.txt: it is a symbolic link that leads to no file"},
      {"folder.txt", existing_file::replace, "folder.txt: it is a directory, not a regular file"},
      {"fifo.txt", existing_file::replace, "fifo.txt: it is a FIFO, not a regular file"},
      {"link.txt", existing_file::replace, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(int(c.policy)));
    try {
      write_whole_file(dir.file(c.name), "new", c.policy);
      EXPECT_STREQ(c.message, "");
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_STRNE(c.message, "");
    }
    EXPECT_EQ(part_files(dir.path()), 0);
  }
  struct stat st;
  ASSERT_EQ(lstat(dir.file("link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link stays, the file it leads to is replaced
  EXPECT_EQ(read_file(dir.file("real.txt")), "new");
  EXPECT_FALSE(file_exists(dir.file("nowhere.txt")));
}

// Writers racing for one new name: exactly one creates it, whole; the others
// are refused and leave nothing behind.
TEST(write_whole_file, OneOfSeveralRacingWritersCreatesTheFile) {
  scratch_dir dir("wzk_new_file");
  const std::string path = dir.file("race.txt");
  constexpr int writers = 8;
  std::vector<std::string> contents;
  for (int i = 0; i < writers; ++i) contents.push_back(std::string(200000, char('a' + i)));
  std::atomic<int> created{0}, refused{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i)
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      try {
        write_whole_file(path, contents[i], existing_file::refuse);
        ++created;
      } catch (const file_exists_error&) {
        ++refused;
      }
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(created, 1);
  EXPECT_EQ(refused, writers - 1);
  const std::string written = read_file(path);
  EXPECT_EQ(written.size(), 200000u);
  EXPECT_EQ(written, std::string(written.size(), written[0]));
  EXPECT_EQ(part_files(dir.path()), 0);
}

TEST(write_whole_file, UnwritableFolderIsNamedAndLeavesNothing) {
  scratch_dir dir("wzk_new_file");
  try {
    write_whole_file(dir.file("missing/x.txt"), "data", existing_file::refuse);
    ADD_FAILURE() << "no error for a missing folder";
  } catch (const file_exists_error&) {
    ADD_FAILURE() << "a missing folder is no taken name";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot create " + dir.file("missing/x.txt") + ": No such file or directory");
  }
}

// Names made of record texts fit the file system with room for a number, a
// ".part" and a recovery file's ending; the suffix survives, and no
// character is cut in half.
TEST(fitted_file_name, LongStemIsCutAtACharacterBoundaryAndTheSuffixKept) {
  const std::string long_ascii(300, 'a');
  const std::string umlauts = std::string(longest_made_file_name - 7, 'b') + "\xC3\xBC\xC3\xBC\xC3\xBC";  // "üüü"
  const struct {
    const char* name;
    std::string stem, suffix, expected;
  } cases[] = {
      {"short stays", "2021_S1_M_X", "_ISO6789.pdf", "2021_S1_M_X_ISO6789.pdf"},
      {"exactly the longest stays",
       std::string(longest_made_file_name - 4, 'c'), ".log", std::string(longest_made_file_name - 4, 'c') + ".log"},
      {"one byte over is cut", std::string(longest_made_file_name - 3, 'c'), ".log",
       std::string(longest_made_file_name - 4, 'c') + ".log"},
      {"long ascii", long_ascii, "_like_ISO6789.pdf", long_ascii.substr(0, longest_made_file_name - 17) + "_like_ISO6789.pdf"},
      // The cut falls inside the second "ü": it goes whole, the first stays.
      {"multi-byte", umlauts, ".xml", umlauts.substr(0, longest_made_file_name - 7 + 2) + ".xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = fitted_file_name(c.stem, c.suffix);
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size(), longest_made_file_name);
    EXPECT_TRUE(is_valid_utf8(name));
  }
}

// The longest name leaves room for what the station adds: numbered far
// into the numbers, its ".part" numbered as well, and a raw log's
// recovery file numbered twice; each such file can be created.
TEST(fitted_file_name, LongestNameLeavesRoomForNumbersAndEndings) {
  scratch_dir dir("wzk_new_file");
  const std::string log = fitted_file_name(std::string(400, 'n'), ".log");
  ASSERT_EQ(log.size(), longest_made_file_name);
  const std::string numbered_log = numbered_file_name(log, 10000);
  const std::string recovery = numbered_file_name(numbered_log.substr(0, numbered_log.size() - 4) + ".unsaved-run", 10000);
  const std::string pdf = numbered_file_name(fitted_file_name(std::string(400, 'n'), "_ISO6789.pdf"), 10000);
  const std::string dcc_part = numbered_file_name(pdf.substr(0, pdf.size() - 4) + ".xml.part", 10000);
  for (const std::string& name : {log, numbered_log, recovery, pdf, dcc_part}) {
    SCOPED_TRACE(name.size());
    std::string created;
    const int fd = create_new_file(dir.file(name), created);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(created, dir.file(name));
    if (fd >= 0) ::close(fd);
  }
}
