// Child processes through CreateProcessW. The program is looked up here, not by CreateProcessW:
// in the executable's folder, the system folders and then PATH, never in the current folder, so
// a file of that name left in whatever folder the application was started from is never run.
// Arguments are quoted by the rules CommandLineToArgvW (and the C runtime) read back, so each
// reaches the child exactly as given. Each child inherits exactly the handles meant for it.

#include "platform/process.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system_error.hpp"
#include "platform/this_process.hpp"
#include "platform/win32/wide_text.hpp"

namespace vn::platform {

namespace {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return h_; }
  void reset() {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

base::Error last_error() { return base::fail(system_error_text(static_cast<int>(GetLastError()))); }

std::string start_error_text(DWORD code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return "program not found";
  return system_error_text(static_cast<int>(code));
}

std::wstring environment_variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the size needed, terminator included
  }
}

std::wstring folder_from(UINT (WINAPI* query)(LPWSTR, UINT)) {
  std::wstring folder(MAX_PATH, L'\0');
  UINT length = query(folder.data(), static_cast<UINT>(folder.size()));
  if (length >= folder.size()) {
    folder.resize(length);
    length = query(folder.data(), static_cast<UINT>(folder.size()));
  }
  if (length == 0 || length >= folder.size()) return {};
  folder.resize(length);
  return folder;
}

bool is_file(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The folders searched for a bare program name, in order.
std::vector<std::filesystem::path> search_folders() {
  std::vector<std::filesystem::path> folders;
  if (auto own = executable_dir()) folders.push_back(std::move(*own));
  if (auto system = folder_from(&GetSystemDirectoryW); !system.empty()) folders.emplace_back(system);
  if (auto windows = folder_from(&GetWindowsDirectoryW); !windows.empty()) folders.emplace_back(windows);
  const std::wstring path = environment_variable(L"PATH");
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring entry = path.substr(start, end - start);
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') entry = entry.substr(1, entry.size() - 2);
    // A relative entry would name a folder under the current one.
    if (!entry.empty() && std::filesystem::path(entry).is_absolute()) folders.emplace_back(entry);
    start = end + 1;
  }
  return folders;
}

// The executable `program` names: as given when it holds a folder, else the first match in the
// search folders. A name without an extension means the ".exe" of that name.
std::optional<std::filesystem::path> find_program(const std::wstring& program) {
  if (program.empty()) return std::nullopt;
  std::filesystem::path name(program);
  if (!name.has_extension()) name += L".exe";
  if (program.find_first_of(L"\\/:") != std::wstring::npos) {
    if (is_file(name)) return name;
    return std::nullopt;
  }
  for (const auto& folder : search_folders()) {
    auto candidate = folder / name;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// Appends one argument so that CommandLineToArgvW gives it back unchanged: quoted when empty or
// holding a blank or a quote; inside quotes each quote is escaped, and the backslashes before a
// quote (or before the closing quote) are doubled.
void append_argument(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The program's own name comes first, read up to the next quote with no escapes.
base::Result<std::wstring> command_line_for(const std::wstring& program, const std::vector<std::string>& args) {
  std::wstring line = L"\"" + program + L"\"";
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) return base::fail("nul byte found in provided data");
    line += L' ';
    append_argument(line, win32::to_wide(arg));
  }
  return line;
}

// The standard handles a child gets; each inheritable, and the only handles it inherits.
struct ChildHandles {
  std::array<HANDLE, 3> standard{};  // input, output, error; null for none
};

class AttributeList {
 public:
  // Limits inheritance to `handles` (none of them null, no repeats).
  base::Result<void> init(const std::vector<HANDLE>& handles) {
    handles_ = handles;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<unsigned char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      storage_.reset();
      return last_error();
    }
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      return last_error();
    return {};
  }
  AttributeList() = default;
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<unsigned char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

base::Result<PROCESS_INFORMATION> spawn(const std::string& program, const std::vector<std::string>& args,
                                        const ChildHandles& handles) {
  const std::wstring wide_program = win32::to_wide(program);
  const auto found = find_program(wide_program);
  if (!found) return base::fail("program not found");
  auto line = command_line_for(wide_program, args);
  if (!line) return std::move(line).take_error();

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  std::vector<HANDLE> inherited;
  for (HANDLE h : handles.standard) {
    if (h != nullptr && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
  }
  AttributeList attributes;
  DWORD flags = 0;
  if (!inherited.empty()) {
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.standard[0];
    startup.StartupInfo.hStdOutput = handles.standard[1];
    startup.StartupInfo.hStdError = handles.standard[2];
    auto ready = attributes.init(inherited);
    if (!ready) return std::move(ready).take_error();
    startup.lpAttributeList = attributes.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION info{};
  if (!CreateProcessW(found->c_str(), line->data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE, flags,
                      nullptr, nullptr, &startup.StartupInfo, &info))
    return base::fail(start_error_text(GetLastError()));
  CloseHandle(info.hThread);
  return info;
}

// A started child that is always waited for: one nobody waited for is ended first.
class Child {
 public:
  explicit Child(HANDLE process) : process_(process) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (!waited_) {
      terminate();
      WaitForSingleObject(process_.get(), INFINITE);
    }
  }

  void terminate() { TerminateProcess(process_.get(), 1); }

  DWORD wait() {
    WaitForSingleObject(process_.get(), INFINITE);
    waited_ = true;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }

 private:
  UniqueHandle process_;
  bool waited_ = false;
};

struct Pipe {
  UniqueHandle read;
  UniqueHandle write;
};

// Only the write end, the child's, can be inherited.
base::Result<Pipe> make_pipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0)) return last_error();
  Pipe pipe{UniqueHandle(read), UniqueHandle(write)};
  if (!SetHandleInformation(write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return last_error();
  return pipe;
}

// Reads until the child's end is closed. Zero, or the error that stopped the reading.
DWORD read_all(HANDLE pipe, std::string& sink) {
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(pipe, buf, sizeof buf, &n, nullptr)) {
      const DWORD error = GetLastError();
      return error == ERROR_BROKEN_PIPE ? 0 : error;
    }
    sink.append(buf, n);
  }
}

// This process's standard handles as inheritable copies; none where it has none.
class InheritedStandardHandles {
 public:
  InheritedStandardHandles() {
    const std::array<DWORD, 3> which{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (std::size_t i = 0; i < which.size(); ++i) {
      HANDLE own = GetStdHandle(which[i]);
      HANDLE copy = nullptr;
      if (own != nullptr && own != INVALID_HANDLE_VALUE &&
          DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        copies_[i] = UniqueHandle(copy);
    }
  }
  ChildHandles handles() const { return {{copies_[0].get(), copies_[1].get(), copies_[2].get()}}; }

 private:
  std::array<UniqueHandle, 3> copies_;
};

}  // namespace

base::Result<ProcessOutput> run_captured(const std::string& program, const std::vector<std::string>& args) {
  auto out_pipe = make_pipe();
  if (!out_pipe) return std::move(out_pipe).take_error();
  auto err_pipe = make_pipe();
  if (!err_pipe) return std::move(err_pipe).take_error();
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  UniqueHandle empty_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                       OPEN_EXISTING, 0, nullptr));
  if (!empty_input.get()) return last_error();

  auto started = spawn(program, args, {{empty_input.get(), out_pipe->write.get(), err_pipe->write.get()}});
  if (!started) return std::move(started).take_error();
  Child child(started->hProcess);
  // Only the child may hold the write ends, so its exit closes the pipes.
  out_pipe->write.reset();
  err_pipe->write.reset();
  empty_input.reset();

  // Both outputs are read at once, so a child that fills one pipe never waits on a reader busy
  // with the other. A failed read ends the child, which closes the other pipe too.
  ProcessOutput output;
  DWORD err_error = 0;
  std::thread err_reader([&] {
    err_error = read_all(err_pipe->read.get(), output.err);
    if (err_error != 0) child.terminate();
  });
  const DWORD out_error = read_all(out_pipe->read.get(), output.out);
  if (out_error != 0) child.terminate();
  err_reader.join();
  if (out_error != 0 || err_error != 0)
    return base::fail(system_error_text(static_cast<int>(out_error != 0 ? out_error : err_error)));

  output.exit_code = static_cast<int>(child.wait());
  return output;
}

base::Result<void> start_detached(const std::string& program, const std::vector<std::string>& args) {
  const InheritedStandardHandles standard;
  auto started = spawn(program, args, standard.handles());
  if (!started) return std::move(started).take_error();
  // The child runs on its own; nothing here waits for it.
  CloseHandle(started->hProcess);
  return {};
}

}  // namespace vn::platform
