/*
 * Copies each log line to the terminal, a file emptied on opening, a capped in-memory list and an
 * optional collector, each independent of the others. When the file can't be opened, the
 * constructor returns early and logging goes on without it.
 */
#include "bv_engine/logging/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "bv_base/user_file.hpp"

namespace bv_engine::log {

namespace {

void write_line(std::FILE* out, std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

}  // namespace

Logger::Logger(std::optional<std::filesystem::path> data_dir, bool echo_) : echo(echo_) {
  if (!data_dir) return;
  const std::filesystem::path path = *data_dir / "logs" / "console.log";
  // The log names players and their addresses: private, like every user file.
  if (!bv_base::user_file::create_folder(path.parent_path(), bv_base::user_file::kUserFolder)) return;
  // The mode here applies only to a newly created file; the fchmod below also narrows one left by
  // an earlier run.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, bv_base::user_file::kPrivateFile);
  if (fd < 0) return;
  (void)::fchmod(fd, bv_base::user_file::kPrivateFile);
  std::FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) {
    ::close(fd);
    return;
  }
  file_.reset(f);
}

void Logger::log(Level level, std::string_view text) {
  if (echo) write_line(stdout, text);
  if (file_) write_line(file_.get(), text);
  if (lines_.size() < kMaxLines) lines_.emplace_back(level, std::string(text));
  if (collect) collect->emplace_back(text);
}

}  // namespace bv_engine::log
