// The process runner against real child processes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"

namespace vn::platform {
namespace {

namespace fs = std::filesystem;

// mkdtemp fills in the six X's in place, which is why the pattern is a mutable string; the
// directory and everything in it are removed when the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vn-process-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Replaces PATH for one test and puts the old value back.
class PathOverride {
 public:
  // Records whether PATH existed at all, so the destructor can unset it instead of setting it
  // empty.
  explicit PathOverride(const std::string& value) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~PathOverride() {
    if (old_) {
      ::setenv("PATH", old_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  // Empty when PATH was unset before the override.
  std::optional<std::string> old_;
};

// printf reuses its format for each remaining argument, so every argument comes back as its own
// bracketed line; text a shell would expand, split or read as an option arrives literally, and the
// empty argument still gives "[]".
TEST(Process, PassesEveryArgumentAsGivenWithNoShell) {
  const auto run = run_captured(
      "printf", {"[%s]\n", "two words", "$HOME", "", "*", "a;b|c", "'\"`", "-n", "\xC3\xA9"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "[two words]\n[$HOME]\n[]\n[*]\n[a;b|c]\n['\"`]\n[-n]\n[\xC3\xA9]\n");
  EXPECT_EQ(run->err, "");
  EXPECT_EQ(run->exit_code, 0);
}

TEST(Process, StandardInputIsEmpty) {
  // wc -c counts standard input's bytes; "0" shows the child saw end of input at once instead of
  // waiting.
  const auto run = run_captured("wc", {"-c"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "0\n");
}

TEST(Process, KeepsBothOutputsApartAndWhole) {
  // Both outputs far beyond a pipe's buffer, written alternately: a runner that read one to the
  // end before the other would wait forever.
  const auto run = run_captured(
      "sh", {"-c",
             "i=0; while [ $i -lt 2000 ]; do "
             "printf 'out %0200d\\n' $i; printf 'err %0200d\\n' $i >&2; i=$((i+1)); done"});
  ASSERT_TRUE(run.ok()) << run.error();
  // Each line is a four-byte prefix, 200 zero-padded digits and a newline: 4 + 200 + 1 = 205
  // bytes, times 2000 lines.
  EXPECT_EQ(run->out.size(), 2000u * 205);
  EXPECT_EQ(run->err.size(), 2000u * 205);
  EXPECT_TRUE(run->out.starts_with("out 0") && run->out.ends_with("1999\n"));
  EXPECT_TRUE(run->err.starts_with("err 0") && run->err.ends_with("1999\n"));
  // No standard-error line was mixed into the captured standard output.
  EXPECT_EQ(run->out.find("err"), std::string::npos);
}

TEST(Process, KeepsRawBytes) {
  // printf expands these escapes itself; the expected string is built with an explicit length of 6
  // so its NUL byte is not taken as the end.
  const auto run = run_captured("printf", {"a\\r\\n\\377\\000b"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, std::string("a\r\n\xFF\0b", 6));
}

TEST(Process, ReportsHowTheChildEnded) {
  const auto exited = run_captured("sh", {"-c", "echo partial; exit 3"});
  ASSERT_TRUE(exited.ok()) << exited.error();
  EXPECT_EQ(exited->exit_code, 3);
  EXPECT_EQ(exited->out, "partial\n");

  // The shell kills itself with signal 9, so there is no exit status and exit_code stays empty.
  const auto killed = run_captured("sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(killed.ok()) << killed.error();
  EXPECT_EQ(killed->exit_code, std::nullopt);
}

// PATH holds only the temporary directory, so neither lookup can find a program anywhere else; the
// script exists but has no execute permission, which the runner reports as errno 13 in this exact
// form.
TEST(Process, StartFailures) {
  TempDir dir;
  const fs::path plain = dir.path() / "vn-not-executable";
  std::ofstream(plain) << "#!/bin/sh\necho ran\n";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  PathOverride path(dir.path().string());

  const auto missing = run_captured("vn-no-such-program", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "program not found");

  const auto refused = run_captured("vn-not-executable", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");

  const auto detached = start_detached("vn-no-such-program", {});
  ASSERT_FALSE(detached.ok());
  EXPECT_EQ(detached.error(), "program not found");
}

TEST(Process, FindsTheProgramThroughPath) {
  TempDir dir;
  const fs::path tool = dir.path() / "vn-test-tool";
  std::ofstream(tool) << "#!/bin/sh\necho \"tool $1\"\n";
  fs::permissions(tool, fs::perms::owner_all);
  // The temporary directory is searched first, so the script placed there is the one found.
  PathOverride path(dir.path().string() + ":/usr/bin:/bin");

  // "x y" arrives as a single $1, so the space survives into the output.
  const auto run = run_captured("vn-test-tool", {"x y"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "tool x y\n");
}

TEST(Process, DetachedChildRunsOnItsOwn) {
  TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto started =
      start_detached("sh", {"-c", "echo started \"$1\" > \"$0\"", fifo.string(), "a b"});
  ASSERT_TRUE(started.ok()) << started.error();
  // Opening the FIFO waits for the child to open its end: no sleeping, no clock.
  std::ifstream in(fifo);
  std::string line;
  // Reading the line also waits for the child's write, so the test passes only if the detached
  // child actually ran.
  std::getline(in, line);
  EXPECT_EQ(line, "started a b");
}

}  // namespace
}  // namespace vn::platform
